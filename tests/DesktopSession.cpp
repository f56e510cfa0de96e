#include "DesktopSession.h"
#include "ScopedProcess.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <iostream>

namespace DesktopSession
{
std::optional<juce::String> runCommand (const juce::StringArray& arguments)
{
    auto output = ScopedProcess::capture (arguments);

    if (output.status != 0)
        return {};

    return output.text;
}

juce::String getSkipReason()
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return "needs an X display";

    for (const auto* tool : { "xdotool", "wmctrl", "xprop", "import" })
        if (! ScopedProcess::isInstalled (tool))
            return juce::String (tool) + " is not installed";

    if (! runCommand ({ "wmctrl", "-m" }))
        return "needs a window manager to deliver close requests";

    return {};
}

juce::String waitForWindow (pid_t pid, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (juce::Time::getMillisecondCounter() < deadline)
    {
        // --all: xdotool would otherwise take any window that has the name.
        if (const auto ids = runCommand ({ "xdotool", "search", "--all", "--onlyvisible", "--pid", juce::String (pid),
                "--name", "^" VEQ_PRODUCT_NAME "$" }))
            if (ids->trim().isNotEmpty())
                return ids->trim().upToFirstOccurrenceOf ("\n", false, false);

        juce::Thread::sleep (100);
    }

    return {};
}

juce::Rectangle<int> getWindowArea (const juce::String& windowId)
{
    const auto info = runCommand ({ "xwininfo", "-id", windowId }).value_or ("");
    const auto field = [&info] (const char* name)
    { return info.fromFirstOccurrenceOf (name, false, false).trim().getIntValue(); };

    return { field ("Absolute upper-left X:"), field ("Absolute upper-left Y:"), field ("Width:"), field ("Height:") };
}

/** The numbers of a CARDINAL property of a window (or of the root window, for "-root"). */
static juce::StringArray readCardinals (const juce::StringArray& target, const char* property)
{
    auto command = juce::StringArray { "xprop" };
    command.addArray (target);
    command.add (property);
    const auto text = runCommand (command).value_or ("");

    if (! text.contains ("="))
        return {};

    return juce::StringArray::fromTokens (text.fromFirstOccurrenceOf ("=", false, false), ",", "");
}

juce::BorderSize<int> getFrameExtents (const juce::String& windowId)
{
    const auto sides = readCardinals ({ "-id", windowId }, "_NET_FRAME_EXTENTS"); // left, right, top, bottom

    if (sides.size() != 4)
        return {};

    return { sides[2].getIntValue(), sides[0].getIntValue(), sides[3].getIntValue(), sides[1].getIntValue() };
}

juce::Rectangle<int> getWorkArea()
{
    const auto area = readCardinals ({ "-root" }, "_NET_WORKAREA"); // x, y, width, height per desktop
    return { area[0].getIntValue(), area[1].getIntValue(), area[2].getIntValue(), area[3].getIntValue() };
}

bool clickAt (const juce::String& windowId, juce::Point<int> position)
{
    return runCommand ({ "xdotool", "mousemove", "--window", windowId, juce::String (position.x),
                           juce::String (position.y), "click", "1" })
        .has_value();
}

bool movePointerAway() { return runCommand ({ "xdotool", "mousemove", "0", "0" }).has_value(); }

std::optional<juce::Colour> readPixel (const juce::String& windowId, juce::Point<int> position)
{
    const auto area = "1x1+" + juce::String (position.x) + "+" + juce::String (position.y);
    const auto text = runCommand ({ "import", "-window", windowId, "-crop", area, "-depth", "8", "txt:-" });

    // A comment line, then "0,0: (r,g,b)  #RRGGBB  srgb(r,g,b)".
    if (! text || ! text->containsChar ('#'))
        return {};

    const auto hex = text->fromLastOccurrenceOf ("#", false, false).substring (0, 6);

    if (hex.length() != 6 || ! hex.containsOnly ("0123456789ABCDEFabcdef"))
        return {};

    return juce::Colour (0xff000000 | (juce::uint32) hex.getHexValue32());
}

juce::Image takeScreenshot (const juce::String& windowId, const juce::String& artefactName)
{
    const auto artefacts = juce::File (VEQ_TEST_ARTEFACTS_DIR);
    artefacts.createDirectory();
    const auto shot = artefacts.getChildFile (artefactName);
    shot.deleteFile();

    if (! runCommand ({ "import", "-window", windowId, shot.getFullPathName() }))
        return {};

    return juce::ImageFileFormat::loadFrom (shot);
}

bool closeWindowTitled (pid_t pid, const juce::String& title)
{
    const auto ids = runCommand (
        { "xdotool", "search", "--all", "--onlyvisible", "--pid", juce::String (pid), "--name", "^" + title + "$" });

    if (! ids || ids->trim().isEmpty())
        return false;

    return runCommand ({ "wmctrl", "-i", "-c", ids->trim().upToFirstOccurrenceOf ("\n", false, false) }).has_value();
}

/** Where each thread of a process is, for a test that waited in vain for it to end: every
    thread's stack where gdb is installed, else each thread's name and kernel wait channel.
*/
static juce::String describeThreads (pid_t pid)
{
    juce::String text;

    if (ScopedProcess::isInstalled ("gdb"))
    {
        text =
            ScopedProcess::capture ({ "gdb", "-batch", "-nx", "-p", juce::String (pid), "-ex", "thread apply all bt" },
                ScopedProcess::Stream::standardOutput, 60000)
                .text;

        // A debugger that was stopped itself can leave its tracee stopped.
        ::kill (pid, SIGCONT);

        if (text.contains ("Thread "))
            return text;

        text = "(the debugger could not attach)\n";
    }

    for (const auto& task :
        juce::File ("/proc/" + juce::String (pid) + "/task").findChildFiles (juce::File::findDirectories, false))
        text << task.getFileName() << " " << task.getChildFile ("comm").loadFileAsString().trim() << " waits in "
             << task.getChildFile ("wchan").loadFileAsString() << "\n";

    return text;
}

std::optional<int> closeAndWait (ProgramProcess& program, const juce::String& windowId)
{
    if (! runCommand ({ "wmctrl", "-i", "-c", windowId }))
        return {};

    // Generous: a sanitized build on a busy machine takes many seconds to save and end.
    // The request is sent once: a program that lost it fails the test, its threads shown.
    if (const auto status = program.waitForExit (30000); status || ! program.isRunning())
        return status;

    std::cerr << "The program did not end within 30 s of its close request"
              << (waitForWindow (program.getPid(), 100).isNotEmpty() ? ", and its window is still there" : "")
              << "; its threads:\n"
              << describeThreads (program.getPid()) << std::endl;

    return {};
}
}
