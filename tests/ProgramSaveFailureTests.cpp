#include "DesktopTest.h"
#include "ResultsTestHelpers.h"
#include "TemporaryHome.h"
#include "storage/LogTableArchive.h"
#include "gui/VeqComponent.h"
#include "tabs/LogTab.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace DesktopSession;

/** The centre of the "Measure VEQ" button, in the window's pixels at scale 1. */
const juce::Point<int> measureButton { 16 + 288 / 2, VeqComponent::bannerHeight + 352 + 32 / 2 };

/** Root may write where permissions say no: as root, the program runs as nobody, from a
    copy that user can reach wherever the build lies (a folder only root can enter, say).
*/
struct UnprivilegedProgram
{
    explicit UnprivilegedProgram (const juce::File& built)
    {
        if (geteuid() != 0)
        {
            command.add (built.getFullPathName());
            return;
        }

        folder.createDirectory();
        chmod (folder.getFullPathName().toRawUTF8(), 0755);
        const auto copy = folder.getChildFile (built.getFileName());
        EXPECT_TRUE (built.copyFileTo (copy));
        chmod (copy.getFullPathName().toRawUTF8(), 0755);
        command = { "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", copy.getFullPathName() };
    }

    ~UnprivilegedProgram() { folder.deleteRecursively(); }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("veq-unprivileged", {}, false);
    juce::StringArray command;
};

/** The measurement lines of the results file. */
int countResultLines (const juce::File& resultsFile)
{
    int count = 0;

    for (const auto& line : juce::StringArray::fromLines (resultsFile.loadFileAsString()))
        if (line.startsWithChar ('"') && ! line.startsWith ("\"Date/Time\""))
            ++count;

    return count;
}

/** Waits until the condition holds; false when it didn't within the time. */
bool waitFor (std::function<bool()> condition, int timeoutMs = 15000)
{
    for (int waited = 0; ! condition(); waited += 100)
    {
        if (waited >= timeoutMs)
            return false;

        juce::Thread::sleep (100);
    }

    return true;
}

/** The program's visible box of that title, or an empty id. */
juce::String findBox (const juce::String& title)
{
    if (const auto ids = runCommand ({ "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" }))
        return ids->trim().upToFirstOccurrenceOf ("\n", false, false);

    return {};
}

using ProgramSaveFailure = DesktopTest;
}

TEST_F (ProgramSaveFailure, AnApplicationFolderThatCannotBeWrittenLosesNoRowAndSaysWhatWasNotSaved)
{
    // No audio server answers, and ALSA sees no device as on a machine without a sound
    // card (its plug-ins for sound servers hidden), so the program opens the simulator.
    const auto serverName = "veq-absent-" + juce::String (getpid());
    setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);
    const juce::TemporaryFile emptyAlsaConfiguration;
    ASSERT_TRUE (emptyAlsaConfiguration.getFile().create().wasOk());
    setenv ("ALSA_CONFIG_PATH", emptyAlsaConfiguration.getFile().getFullPathName().toRawUTF8(), 1);

    TemporaryHome home;
    const auto folder = home.getApplicationFolder();
    const auto archive = folder.getChildFile (LogTableArchive::fileName);
    const auto resultsFile = home.getApplicationFile (ApplicationFolder::resultsFileSuffix);

    if (geteuid() == 0)
        ASSERT_TRUE (runCommand ({ "chown", "-R", "nobody:nogroup", home.getFolder().getFullPathName() }).has_value());

    const UnprivilegedProgram unprivileged (program);

    // A first run measures once and keeps the row.
    {
        ProgramProcess program (unprivileged.command);
        const auto window = waitForWindow (program.getPid());
        ASSERT_TRUE (window.isNotEmpty()) << "no window appeared";
        ASSERT_TRUE (clickAt (window, measureButton));
        ASSERT_TRUE (waitFor ([&] { return countArchivedRows (archive) == 1; }));
        EXPECT_EQ (closeAndWait (program, window), std::optional<int> (0));
    }

    // The folder can't be written any more; its files still can.
    ASSERT_TRUE (folder.setReadOnly (true));

    ProgramProcess program (unprivileged.command);
    const auto window = waitForWindow (program.getPid());
    ASSERT_TRUE (window.isNotEmpty()) << "no window appeared";
    movePointerAway();

    // Starting and loading write nothing, so nothing is reported yet.
    EXPECT_TRUE (findBox (LogTab::saveFailureTitle).isEmpty());

    // A measurement that can't be saved: the box says so, the row on disk stays.
    ASSERT_TRUE (clickAt (window, measureButton));
    juce::String box;
    ASSERT_TRUE (waitFor ([&] { return (box = findBox (LogTab::saveFailureTitle)).isNotEmpty(); }));
    takeScreenshot (box, "save-failure-box.png");
    EXPECT_EQ (countArchivedRows (archive), 1);
    EXPECT_EQ (LogTableData (archive).getNumRows(), 1);
    EXPECT_TRUE (waitFor ([&] { return countResultLines (resultsFile) == 2; }));

    // The window goes on: the box closes with Return, and the next measurement is taken
    // without another box.
    ASSERT_TRUE (runCommand ({ "xdotool", "windowactivate", "--sync", box, "key", "Return" }).has_value());
    ASSERT_TRUE (waitFor ([&] { return findBox (LogTab::saveFailureTitle).isEmpty(); }));
    ASSERT_TRUE (clickAt (window, measureButton));
    ASSERT_TRUE (waitFor ([&] { return countResultLines (resultsFile) == 3; }));
    juce::Thread::sleep (1000);
    EXPECT_TRUE (findBox (LogTab::saveFailureTitle).isEmpty());
    takeScreenshot (window, "save-failure-window.png");

    // Once the folder can be written again, the next measurement saves every row.
    ASSERT_TRUE (folder.setReadOnly (false));
    ASSERT_TRUE (clickAt (window, measureButton));
    EXPECT_TRUE (waitFor ([&] { return countArchivedRows (archive) == 4; }));
    EXPECT_EQ (closeAndWait (program, window), std::optional<int> (0));

    const auto log = home.getApplicationLog().loadFileAsString();
    EXPECT_EQ (log.indexOf ("could not be saved"), log.lastIndexOf ("could not be saved"))
        << "one line for the failure";
    EXPECT_TRUE (log.contains ("could not be saved to " + archive.getFullPathName())) << log;
    EXPECT_TRUE (log.contains ("was saved to " + archive.getFullPathName() + " again"));
}
