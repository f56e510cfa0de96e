#include "BusyLoad.h"
#include "DesktopTest.h"
#include "TemporaryHome.h"
#include "app/VeqZareravApplication.h"
#include "gui/VeqComponent.h"
#include "support/ShutdownLog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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

/** The window's area once the window manager has stopped moving and resizing it. */
juce::Rectangle<int> waitForSteadyArea (const juce::String& window)
{
    auto area = getWindowArea (window);

    for (int i = 0; i < 30; ++i)
    {
        juce::Thread::sleep (150);
        const auto next = getWindowArea (window);

        if (next == area)
            return area;

        area = next;
    }

    return area;
}

/** A point of the window's layout (logical pixels) on the screen, at the window's zoom. */
juce::Point<int> onScreen (juce::Rectangle<int> area, juce::Point<float> logical)
{
    const auto scale = (float) area.getWidth() / (float) VeqComponent::minimumWidth;
    return area.getPosition() + (logical * scale).roundToInt();
}

juce::Point<int> pointerPosition()
{
    const auto text = runCommand ({ "xdotool", "getmouselocation" }).value_or ("");
    return { text.fromFirstOccurrenceOf ("x:", false, false).getIntValue(),
        text.fromFirstOccurrenceOf ("y:", false, false).getIntValue() };
}

bool isNear (juce::Colour actual, juce::uint32 expected)
{
    const juce::Colour e (expected);
    return std::abs (actual.getRed() - e.getRed()) <= 12 && std::abs (actual.getGreen() - e.getGreen()) <= 12
        && std::abs (actual.getBlue() - e.getBlue()) <= 12;
}

/** A home folder and runtime folder that belong to another user, with a copy of the program
    that this user can run wherever the build lies.
*/
struct OtherUserHome
{
    explicit OtherUserHome (const passwd& account)
        : user (account)
    {
        root.createDirectory();
        chmod (root.getFullPathName().toRawUTF8(), 0755);

        for (const auto& folder : { home, runtime })
        {
            folder.createDirectory();
            chown (folder.getFullPathName().toRawUTF8(), user.pw_uid, user.pw_gid);
        }

        chmod (runtime.getFullPathName().toRawUTF8(), 0700);
        juce::File (VEQ_APP_PATH).copyFileTo (program);
        program.setExecutePermission (true);
        chmod (program.getFullPathName().toRawUTF8(), 0755);

        // A display that needs a cookie needs it for this user too.
        if (const auto cookie = juce::File (juce::SystemStats::getEnvironmentVariable ("XAUTHORITY", {}));
            cookie.existsAsFile())
        {
            cookie.copyFileTo (home.getChildFile (".Xauthority"));
            chown (home.getChildFile (".Xauthority").getFullPathName().toRawUTF8(), user.pw_uid, user.pw_gid);
        }
    }

    ~OtherUserHome() { root.deleteRecursively(); }

    /** The program started as that user, with that home and runtime folder. */
    juce::StringArray command() const
    {
        return { "setpriv", "--reuid=" + juce::String (user.pw_uid), "--regid=" + juce::String (user.pw_gid),
            "--clear-groups", "env", "HOME=" + home.getFullPathName(), "XDG_RUNTIME_DIR=" + runtime.getFullPathName(),
            "XAUTHORITY=" + home.getChildFile (".Xauthority").getFullPathName(), program.getFullPathName() };
    }

    const passwd user;
    const juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("veq-other-user", {}, false);
    const juce::File home = root.getChildFile ("home");
    const juce::File runtime = root.getChildFile ("runtime");
    const juce::File program = root.getChildFile (VEQ_PRODUCT_NAME);
};

/** This test's own copies of the program (other users' included), by process id. */
juce::StringArray runningCopies()
{
    const auto pids = runCommand ({ "pgrep", "-P", juce::String (getpid()), "-x", VEQ_PRODUCT_NAME }).value_or ("");
    auto list = juce::StringArray::fromLines (pids.trim());
    list.removeEmptyStrings();
    return list;
}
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

        const auto window = waitForWindow (first.getPid());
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
    EXPECT_EQ (firstRunLog.indexOf (rule), firstRunLog.lastIndexOf ("\r\n" + rule + "\r\n") + 2)
        << "one opening block only";

    // A log under the limit keeps everything, and the next run adds its own stretch.
    const auto smallLog = firstRunLog.substring (firstRunLog.length() - 2000);
    ASSERT_TRUE (logFile.replaceWithText (smallLog, false, false, nullptr));

    {
        ProgramProcess again (program.getFullPathName());
        const auto window = waitForWindow (again.getPid());
        ASSERT_TRUE (window.isNotEmpty());

        // Real wheel events over the banner: one with Ctrl zooms out a step, one without
        // Ctrl does nothing.
        EXPECT_TRUE (runCommand ({ "xdotool", "mousemove", "--window", window, "400", "90", "keydown", "ctrl", "click",
                                     "5", "keyup", "ctrl" })
                         .has_value());
        juce::Thread::sleep (300);
        EXPECT_TRUE (
            runCommand ({ "xdotool", "mousemove", "--window", window, "400", "50", "click", "5" }).has_value());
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

TEST_F (RealProgramTest, EveryZoomStepShowsTheWholeWindowOnTheWorkArea)
{
    TemporaryHome home;
    ProgramProcess run (program.getFullPathName());
    const auto window = waitForWindow (run.getPid());
    ASSERT_TRUE (window.isNotEmpty()) << "no window appeared";

    const auto workArea = getWorkArea();
    const auto frame = getFrameExtents (window);
    ASSERT_FALSE (frame.isEmpty()) << "the window manager framed no window";

    // The centres of the zoom buttons and a spot on each face, in logical pixels.
    const juce::Point<float> zoomOut { 780.5f, 625.5f }, zoomIn { 803.5f, 625.5f };
    const juce::Point<float> zoomInFace { 796.0f, 618.0f }, measureFace { 30.0f, 480.0f },
        bottomStrip { 700.0f, 630.0f };

    auto area = waitForSteadyArea (window);
    auto shownScales = juce::StringArray();

    // "-" down to the smallest zoom and once more, then "+" until the zoom no longer grows.
    for (const auto& [button, clicks] : { std::pair (zoomOut, 4), std::pair (zoomIn, 16) })
    {
        for (int i = 0; i < clicks; ++i)
        {
            const auto target = onScreen (area, button);
            ASSERT_TRUE (runCommand (
                { "xdotool", "mousemove", juce::String (target.x), juce::String (target.y), "click", "1" }));
            juce::Thread::sleep (300);

            const auto before = area;
            area = waitForSteadyArea (window);
            const auto scale = (float) area.getWidth() / 840.0f;
            SCOPED_TRACE ("zoom " + juce::String (scale, 2).toStdString());

            // The logical size stays 840 x 640: width and height grow or shrink together.
            EXPECT_NEAR ((float) area.getHeight(), 640.0f * scale, 2.0f);
            EXPECT_GE (scale, VeqComponent::minimumScale - 0.01f);
            EXPECT_LE (scale, VeqComponent::maximumScale + 0.01f);

            // Window and frame lie on the work area.
            const auto framed = frame.addedTo (area);
            EXPECT_TRUE (workArea.contains (framed)) << framed.toString() << " on " << workArea.toString();

            // The button stays under the pointer, unless the window had to stop at an edge.
            const auto atAnEdge = framed.getX() <= workArea.getX() + 1 || framed.getY() <= workArea.getY() + 1
                || framed.getRight() >= workArea.getRight() - 1 || framed.getBottom() >= workArea.getBottom() - 1;

            if (! atAnEdge && area != before)
            {
                const auto pointer = pointerPosition();
                const auto buttonCentre = onScreen (area, button);
                EXPECT_LE (pointer.getDistanceFrom (buttonCentre), 10.5f * scale)
                    << "the button moved away from the pointer";
            }

            if (area == before)
                continue;

            // Every control shows: a screenshot of each step, kept with the build.
            movePointerAway();
            juce::Thread::sleep (300);
            const auto name = "zoom-" + juce::String (scale, 2) + ".png";
            const auto image = takeScreenshot (window, name);
            ASSERT_TRUE (image.isValid());
            EXPECT_EQ (image.getWidth(), area.getWidth());

            auto pixel = [&] (juce::Point<float> logical)
            { return image.getPixelAt (juce::roundToInt (logical.x * scale), juce::roundToInt (logical.y * scale)); };

            EXPECT_TRUE (isNear (pixel (zoomInFace), 0xff202020))
                << name << ": zoom button " << pixel (zoomInFace).toDisplayString (true);
            EXPECT_TRUE (isNear (pixel (bottomStrip), 0xff000000))
                << name << ": tab bar " << pixel (bottomStrip).toDisplayString (true);
            EXPECT_TRUE (isNear (pixel (measureFace), 0xffbbbbcc))
                << name << ": Measure VEQ " << pixel (measureFace).toDisplayString (true);
            shownScales.add (juce::String (scale, 2));
        }
    }

    // From 1.0 down to 0.7, then up to the largest zoom this screen holds.
    EXPECT_EQ (shownScales.joinIntoString (" ").upToFirstOccurrenceOf (" 1.10", false, false),
        "0.90 0.80 0.70 0.80 0.90 1.00");
    const auto largestHere = juce::jmin (2.0f, VeqComponent::getLargestFittingScale (workArea, frame));
    EXPECT_NEAR (shownScales[shownScales.size() - 1].getFloatValue(), largestHere, 0.012f)
        << shownScales.joinIntoString (" ");

    ASSERT_EQ (closeAndWait (run, window), std::optional<int> (0));

    // The size stored is the logical one.
    const auto state = home.readWindowState();
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getIntAttribute ("WindowWidth"), 840);
    EXPECT_EQ (state->getIntAttribute ("WindowHeight"), 640);
    EXPECT_NEAR (
        state->getDoubleAttribute ("DesktopScaleFactor"), shownScales[shownScales.size() - 1].getDoubleValue(), 0.006);
}

TEST_F (RealProgramTest, EachUserHasOneCopyAndAStartAgainBringsItsWindowForward)
{
    const auto* account = getpwnam ("nobody");

    if (! TestRequirements::isRoot() || account == nullptr)
        VEQ_SKIP_OR_FAIL (TestRequirements::root, "starting a copy as another user needs root and the user nobody");

    TemporaryHome home;
    ProgramProcess mine (program.getFullPathName());
    const auto myWindow = waitForWindow (mine.getPid());
    ASSERT_TRUE (myWindow.isNotEmpty()) << "no window appeared";

    // Another user's copy runs beside this one.
    OtherUserHome other (*account);
    ProgramProcess theirs (other.command());
    const auto theirWindow = waitForWindow (theirs.getPid());
    ASSERT_TRUE (theirWindow.isNotEmpty()) << "the other user's copy showed no window";
    EXPECT_TRUE (mine.isRunning());
    EXPECT_EQ (runningCopies().size(), 2);

    // The same user starting the program again: the start hands over and ends, and the
    // window it would have opened, minimised meanwhile, comes to the front.
    ASSERT_TRUE (runCommand ({ "xdotool", "windowminimize", myWindow }));

    for (int i = 0; i < 30 && waitForWindow (mine.getPid(), 100).isNotEmpty(); ++i)
        juce::Thread::sleep (100);

    ASSERT_TRUE (waitForWindow (mine.getPid(), 100).isEmpty()) << "the window did not minimise";

    {
        ProgramProcess again (program.getFullPathName());
        EXPECT_EQ (again.waitForExit (20000), std::optional<int> (0));
    }

    EXPECT_EQ (waitForWindow (mine.getPid(), 5000), myWindow);
    juce::Thread::sleep (300);
    EXPECT_EQ (runCommand ({ "xdotool", "getactivewindow" }).value_or ("").trim(), myWindow);
    EXPECT_EQ (runningCopies().size(), 2);

    EXPECT_EQ (closeAndWait (theirs, theirWindow), std::optional<int> (0));
    EXPECT_EQ (closeAndWait (mine, myWindow), std::optional<int> (0));
    EXPECT_TRUE (other.home.getChildFile (".config").getChildFile (VEQ_PRODUCT_NAME).isDirectory())
        << "the other user's copy kept its files in its own home";
}

TEST_F (RealProgramTest, AStartWhileTheCopyBeforeClosesShowsItsOwnWindowEveryTime)
{
    // Two busy processes' worth of work beside it, as on a loaded machine: the window's
    // events then queue up behind its own requests to the X server.
    const BusyLoad load;

    TemporaryHome home;
    const juce::String quitLine = "Shutdown +0 ms: quit requested (close request to the window)";
    auto current = std::make_unique<ProgramProcess> (program.getFullPathName());
    auto window = waitForWindow (current->getPid());
    ASSERT_TRUE (window.isNotEmpty()) << "no window appeared";

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round + 1));

        // The close request goes to the window as it first appeared, and the next start
        // follows as soon as this copy has begun its way out.
        const auto quitsLogged = [&]
        {
            const auto log = home.getApplicationLog().loadFileAsString();
            int count = 0;

            for (auto at = log.indexOf (quitLine); at >= 0; at = log.indexOf (at + 1, quitLine))
                ++count;

            return count;
        };

        const auto quitsBefore = quitsLogged();
        ASSERT_TRUE (runCommand ({ "wmctrl", "-i", "-c", window }));

        for (int waited = 0; quitsLogged() == quitsBefore && waited < 10000; waited += 20)
            juce::Thread::sleep (20);

        ASSERT_GT (quitsLogged(), quitsBefore) << "the copy did not act on its close request";
        auto next = std::make_unique<ProgramProcess> (program.getFullPathName());

        EXPECT_EQ (current->waitForExit (30000), std::optional<int> (0)) << "the copy did not end on its close request";
        window = waitForWindow (next->getPid(), 30000);
        ASSERT_TRUE (window.isNotEmpty()) << "the start made while the copy before closed was lost";
        current = std::move (next);
    }

    EXPECT_EQ (closeAndWait (*current, window), std::optional<int> (0));

    // Each copy says where its way out went, step by step.
    const auto log = home.getApplicationLog().loadFileAsString();
    EXPECT_TRUE (log.contains (quitLine)) << log;
    EXPECT_TRUE (log.contains ("ms: audio device closed")) << log;
}

TEST_F (RealProgramTest, TermIntAndHupEndTheProgramAsItsCloseButtonDoes)
{
    for (const auto signal : { SIGTERM, SIGINT, SIGHUP })
    {
        const auto name = signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP";
        SCOPED_TRACE (name);
        TemporaryHome home;

        {
            ProgramProcess run (program.getFullPathName());
            const auto window = waitForWindow (run.getPid());
            ASSERT_TRUE (window.isNotEmpty()) << "no window appeared";

            // Something to save: one zoom step out with Ctrl and the wheel over the banner.
            // The signal comes once the window has shrunk to the new zoom.
            const auto before = getWindowArea (window);
            EXPECT_TRUE (runCommand ({ "xdotool", "mousemove", "--window", window, "400", "90", "keydown", "ctrl",
                "click", "5", "keyup", "ctrl" }));

            for (int i = 0; i < 200 && getWindowArea (window).getWidth() >= before.getWidth(); ++i)
                juce::Thread::sleep (50);

            ASSERT_LT (waitForSteadyArea (window).getWidth(), before.getWidth())
                << "the zoom step did not shrink the window";

            ASSERT_EQ (::kill (run.getPid(), signal), 0);
            EXPECT_EQ (run.waitForExit (20000), std::optional<int> (0));
        }

        // The signal, then the steps of the way out, then the closing lines.
        const auto log = home.getApplicationLog().loadFileAsString();
        const auto quitting = "\r\nQuitting on " + juce::String (name) + "\r\n";
        const auto tail = log.fromLastOccurrenceOf (quitting, false, false);
        EXPECT_TRUE (log.contains (quitting) && tail.endsWith ("\r\nShutting down app\r\n" + rule + "\n\n\r\n"))
            << log.substring (log.length() - 600);
        const auto steps =
            juce::StringArray::fromLines (tail.upToLastOccurrenceOf ("\r\nShutting down app", false, false));
        EXPECT_TRUE (steps[0].startsWith ("Shutdown +0 ms: quit requested (" + juce::String (name) + ") at "))
            << steps[0];

        for (const auto& line : steps)
            EXPECT_TRUE (line.startsWith (ShutdownLog::prefix)) << line;

        const auto state = home.readWindowState();
        ASSERT_NE (state, nullptr);
        EXPECT_EQ ((float) state->getDoubleAttribute ("DesktopScaleFactor"), 0.9f);
        EXPECT_EQ (state->getIntAttribute ("WindowWidth"), 840);
    }
}

TEST_F (RealProgramTest, TheDeviceTypeListOpensOnTheFirstClick)
{
    TemporaryHome home;

    // The list of device types, in logical pixels: its box, a row of the list that opens
    // below it, and a spot beside the box that the list never covers.
    const juce::Point<int> box { 640, 146 }, listRow { 640, 192 }, beside { 400, 192 };

    // The pointer waits over the box before the program starts, so that the click is the
    // first thing that reaches the new window: the window manager then focuses and raises
    // the window in answer to the click, which is what closed the list again at once.
    juce::Point<int> boxOnScreen;
    {
        ProgramProcess firstRun (program.getFullPathName());
        const auto window = waitForWindow (firstRun.getPid());
        ASSERT_TRUE (window.isNotEmpty()) << "no window appeared";
        boxOnScreen = waitForSteadyArea (window).getPosition() + box;
        ASSERT_EQ (closeAndWait (firstRun, window), std::optional<int> (0));
    }

    ASSERT_TRUE (runCommand ({ "xdotool", "mousemove", juce::String (boxOnScreen.x), juce::String (boxOnScreen.y) }));

    ProgramProcess run (program.getFullPathName());
    const auto window = waitForWindow (run.getPid());
    ASSERT_TRUE (window.isNotEmpty()) << "no window appeared";
    ASSERT_EQ (waitForSteadyArea (window).getPosition() + box, boxOnScreen) << "the window opened elsewhere this time";

    const auto closed = takeScreenshot (window, "device-type-list-closed.png");
    ASSERT_TRUE (closed.isValid());
    EXPECT_FALSE (isNear (closed.getPixelAt (listRow.x, listRow.y), 0xffffffff));

    ASSERT_TRUE (runCommand ({ "xdotool", "click", "1" }));
    juce::Thread::sleep (1000);

    const auto open = takeScreenshot (window, "device-type-list-open.png");
    ASSERT_TRUE (open.isValid());
    EXPECT_TRUE (isNear (open.getPixelAt (listRow.x, listRow.y), 0xffffffff)) << "one click did not open the list";
    EXPECT_EQ (open.getPixelAt (beside.x, beside.y), closed.getPixelAt (beside.x, beside.y));

    ASSERT_TRUE (runCommand ({ "xdotool", "key", "Escape" }));
    EXPECT_EQ (closeAndWait (run, window), std::optional<int> (0));
}
