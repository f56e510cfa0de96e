#include "DesktopSession.h"
#include "ScopedProcess.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace DesktopSession
{
std::optional<juce::String> runCommand (const juce::StringArray& arguments)
{
    juce::ChildProcess process;

    if (! process.start (arguments, juce::ChildProcess::wantStdOut))
        return {};

    // The commands print little, so waiting before reading cannot fill the pipe.
    if (! process.waitForProcessToFinish (10000))
    {
        process.kill();
        return {};
    }

    const auto output = process.readAllProcessOutput();

    if (process.getExitCode() != 0)
        return {};

    return output;
}

juce::String getSkipReason()
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return "needs an X display";

    for (const auto* tool : { "xdotool", "wmctrl", "import" })
        if (! ScopedProcess::isInstalled (tool))
            return juce::String (tool) + " is not installed";

    if (! runCommand ({ "wmctrl", "-m" }))
        return "needs a window manager to deliver close requests";

    return {};
}

juce::InterProcessLock& programLock()
{
    static juce::InterProcessLock lock ("veqRealProgramTests");
    return lock;
}

juce::String waitForWindow (pid_t pid, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (juce::Time::getMillisecondCounter() < deadline)
    {
        if (const auto ids = runCommand ({ "xdotool", "search", "--onlyvisible", "--pid", juce::String (pid), "--name", "^" VEQ_PRODUCT_NAME "$" }))
            if (ids->trim().isNotEmpty())
                return ids->trim().upToFirstOccurrenceOf ("\n", false, false);

        juce::Thread::sleep (100);
    }

    return {};
}

juce::String waitForSettledWindow (pid_t pid)
{
    if (waitForWindow (pid).isEmpty())
        return {};

    juce::Thread::sleep (1500);
    return waitForWindow (pid);
}

bool clickAt (const juce::String& windowId, juce::Point<int> position)
{
    return runCommand ({ "xdotool", "mousemove", "--window", windowId, juce::String (position.x), juce::String (position.y), "click", "1" }).has_value();
}

bool movePointerAway()
{
    return runCommand ({ "xdotool", "mousemove", "0", "0" }).has_value();
}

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
    const auto ids = runCommand ({ "xdotool", "search", "--all", "--onlyvisible", "--pid", juce::String (pid), "--name", "^" + title + "$" });

    if (! ids || ids->trim().isEmpty())
        return false;

    return runCommand ({ "wmctrl", "-i", "-c", ids->trim().upToFirstOccurrenceOf ("\n", false, false) }).has_value();
}

std::optional<int> closeAndWait (ProgramProcess& program, const juce::String& windowId)
{
    if (! runCommand ({ "wmctrl", "-i", "-c", windowId }))
        return {};

    return program.waitForExit (20000);
}
}
