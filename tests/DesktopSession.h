#pragma once

#include "ProgramProcess.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

/** Driving the built program on the test's X display as a user does: finding its window,
    clicking, taking screenshots and asking the window to close.
*/
namespace DesktopSession
{
/** Runs a command and returns what it printed, or nothing when it failed. */
std::optional<juce::String> runCommand (const juce::StringArray& arguments);

/** Why the program cannot be driven here (no display, a tool or the window manager
    missing); empty when it can.
*/
juce::String getSkipReason();

/** The program's visible top-level window, found by its process id; empty on time-out. */
juce::String waitForWindow (pid_t pid, int timeoutMs = 20000);

/** The window's content area on the screen, from the X server; empty when it is gone. */
juce::Rectangle<int> getWindowArea (const juce::String& windowId);

/** The frame that the window manager says it drew round the window; empty before it has. */
juce::BorderSize<int> getFrameExtents (const juce::String& windowId);

/** The screen's work area as the window manager gives it. */
juce::Rectangle<int> getWorkArea();

/** A left click at a position inside the window, in its own pixels. */
bool clickAt (const juce::String& windowId, juce::Point<int> position);

/** Moves the pointer off every window, so that no hover highlight or tooltip shows. */
bool movePointerAway();

/** The colour of one pixel of the window as the screen shows it; quicker than a screenshot. */
std::optional<juce::Colour> readPixel (const juce::String& windowId, juce::Point<int> position);

/** The window as the screen shows it, kept as a file among the test artefacts. */
juce::Image takeScreenshot (const juce::String& windowId, const juce::String& artefactName);

/** Closes the program's window of that title (a message box answers as with its button);
    false when there is none.
*/
bool closeWindowTitled (pid_t pid, const juce::String& title);

/** Asks the window to close as a desktop's close button does, and waits for the end. */
std::optional<int> closeAndWait (ProgramProcess& program, const juce::String& windowId);
}
