#include "DesktopTest.h"
#include "TemporaryHome.h"
#include "app/VeqZareravApplication.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
using namespace DesktopSession;

const juce::String& rule = VeqZareravApplication::logRule;

/** A log line of fixed length, so that a line cut in two is easy to see. */
juce::String oldLogLine (int index)
{
    return "old line " + juce::String (index).paddedLeft ('0', 8) + " " + juce::String::repeatedString ("-", 40);
}

bool isOldLogLine (const juce::String& line)
{
    return line.length() == oldLogLine (0).length() && line.startsWith ("old line ");
}

/** The text as an extended regular expression that matches only itself. */
juce::String asPattern (const juce::String& text)
{
    juce::String pattern;

    for (const auto c : text)
    {
        if (juce::String (".[]{}()\\*+?|^$").containsChar (c))
            pattern << "\\";

        pattern << juce::String::charToString (c);
    }

    return pattern;
}

using RealProgramTest = DesktopTest;
}

TEST_F (RealProgramTest, RunsOnceShowsTheBannerQuitsOnCloseAndKeepsItsFiles)
{
    TemporaryHome home;
    const auto folder = home.getApplicationFolder();
    const auto logFile = home.getApplicationLog();

    // A log from earlier runs, a little over 10 MiB.
    {
        folder.createDirectory();
        juce::FileOutputStream out (logFile);
        ASSERT_TRUE (out.openedOk());

        for (int i = 0; out.getPosition() < 10 * 1024 * 1024 + 300000; ++i)
            out << oldLogLine (i) << "\n";
    }

    {
        ProgramProcess first (program.getFullPathName());
        ASSERT_TRUE (first.started());

        const auto window = waitForSettledWindow (first.getPid());
        ASSERT_TRUE (window.isNotEmpty()) << "no window appeared";
        // Keep the pointer off the window, so that no tooltip covers the banner.
        movePointerAway();
        juce::Thread::sleep (1000);

        // The screenshot stays with the build as a record of what the window showed.
        const auto image = takeScreenshot (window, "main-window.png");
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 840);
        EXPECT_EQ (image.getPixelAt (500, 5).getARGB(), 0xff303030);
        EXPECT_EQ (image.getPixelAt (340, 40).getARGB(), 0xff202020);

        // A second start hands over to the first and ends at once: while the test still
        // holds it, the one instance of this build that runs is the first.
        {
            ProgramProcess second (program.getFullPathName());
            ASSERT_TRUE (second.started());
            EXPECT_EQ (second.waitForExit (20000), std::optional<int> (0));

            const auto running = runCommand ({ "pgrep", "-f", "-x", asPattern (program.getFullPathName()) });
            ASSERT_TRUE (running.has_value()) << "pgrep finds no running instance";
            EXPECT_EQ (running->trim(), juce::String (first.getPid())) << "the running instances by process id";
        }

        EXPECT_TRUE (first.isRunning());

        EXPECT_EQ (closeAndWait (first, window), std::optional<int> (0));
    }

    // The settings file beside the log holds the four attributes of the window state.
    const auto state = home.readWindowState();
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getNumAttributes(), 4);
    EXPECT_EQ (state->getIntAttribute ("WindowWidth"), 840);
    EXPECT_EQ (state->getIntAttribute ("WindowHeight"), 640);
    EXPECT_EQ (state->getIntAttribute ("WindowFullScreen", -1), 0);
    EXPECT_EQ (state->getDoubleAttribute ("DesktopScaleFactor"), 1.0);

    // The old log was cut to its last 10 MiB at a line break; the run added one stretch
    // from the opening block to the closing lines (the second start added nothing).
    const auto firstRunLog = logFile.loadFileAsString();
    EXPECT_LE (logFile.getSize(), 10 * 1024 * 1024 + 1000);

    juce::StringArray lines;
    lines.addLines (firstRunLog);
    ASSERT_GT (lines.size(), 12);
    // The cut keeps the line break it was made at, then whole lines.
    EXPECT_EQ (lines[0], "");
    EXPECT_TRUE (isOldLogLine (lines[1])) << lines[1];

    const auto opening = lines.indexOf (rule);
    ASSERT_GT (opening, 0);
    EXPECT_EQ (lines[opening - 1], "");
    EXPECT_TRUE (isOldLogLine (lines[opening - 2]));
    EXPECT_EQ (lines[opening + 1], juce::String (VEQ_PRODUCT_NAME) + " " + VEQ_PRODUCT_VERSION);
    EXPECT_TRUE (lines[opening + 2].startsWith ("Log started: "));
    EXPECT_TRUE (firstRunLog.endsWith ("\r\nShutting down app\r\n" + rule + "\n\n\r\n"));
    EXPECT_EQ (firstRunLog.indexOf (rule), firstRunLog.lastIndexOf ("\r\n" + rule + "\r\n") + 2) << "one opening block only";

    // A log under the limit keeps everything, and the next run adds its own stretch.
    const auto smallLog = firstRunLog.substring (firstRunLog.length() - 2000);
    ASSERT_TRUE (logFile.replaceWithText (smallLog, false, false, nullptr));

    {
        ProgramProcess again (program.getFullPathName());
        const auto window = waitForSettledWindow (again.getPid());
        ASSERT_TRUE (window.isNotEmpty());

        // Real wheel events over the banner: one with Ctrl zooms out a step, one without
        // Ctrl does nothing.
        EXPECT_TRUE (runCommand ({ "xdotool", "mousemove", "--window", window, "400", "90", "keydown", "ctrl", "click", "5", "keyup", "ctrl" }).has_value());
        juce::Thread::sleep (300);
        EXPECT_TRUE (runCommand ({ "xdotool", "mousemove", "--window", window, "400", "50", "click", "5" }).has_value());
        juce::Thread::sleep (300);

        EXPECT_EQ (closeAndWait (again, window), std::optional<int> (0));
    }

    const auto zoomed = home.readWindowState();
    ASSERT_NE (zoomed, nullptr);
    EXPECT_EQ ((float) zoomed->getDoubleAttribute ("DesktopScaleFactor"), 0.9f);

    const auto secondRunLog = logFile.loadFileAsString();
    EXPECT_TRUE (secondRunLog.startsWith (smallLog));
    EXPECT_TRUE (secondRunLog.substring (smallLog.length()).startsWith ("\r\n" + rule + "\r\n"));
    EXPECT_TRUE (secondRunLog.endsWith ("\r\nShutting down app\r\n" + rule + "\n\n\r\n"));
}
