#include "DesktopTest.h"
#include "JackTestLoop.h"
#include "ResultsTestHelpers.h"
#include "TemporaryHome.h"
#include "devices/LoopbackSimulator.h"
#include "gui/VeqComponent.h"
#include "gui/VeqLookAndFeel.h"
#include "results/ApplicationFolder.h"
#include "results/LogTableData.h"
#include "tabs/MeasuringOverlay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <unistd.h>

namespace
{
using namespace DesktopSession;

/** The centre of the "Measure VEQ" button, in the window's pixels at scale 1. */
const juce::Point<int> measureButton { 16 + 288 / 2, VeqComponent::bannerHeight + 352 + 32 / 2 };

/** A spot on that button clear of its text, whose colour tells enabled from disabled. */
const juce::Point<int> measureButtonFace { 30, measureButton.y };

/** The last-measurement panel in the window, and the bar of the overlay that covers it while
    the program measures.
*/
const juce::Rectangle<int> resultPanel { 16, VeqComponent::bannerHeight + 8, 288, 334 };
const auto progressBar = MeasuringOverlay::barAreaFor (resultPanel);

/** The figure boxes of the last-measurement panel. */
const juce::Rectangle<int> panelFigures { 130, VeqComponent::bannerHeight + 50, 100, 200 };

/** The measurements in the results file: per line, the value under each column name. */
std::vector<juce::StringPairArray> readResults (const juce::File& file)
{
    std::vector<juce::StringPairArray> records;
    juce::StringArray header;

    for (const auto& line : juce::StringArray::fromLines (file.loadFileAsString()))
    {
        auto fields = juce::StringArray::fromTokens (line, ",", "\"");

        for (auto& field : fields)
            field = field.trim().unquoted();

        if (fields.contains ("Measured VEQ"))
        {
            header = fields;
            continue;
        }

        if (header.isEmpty() || fields.size() != header.size())
            continue;

        juce::StringPairArray record;

        for (int i = 0; i < fields.size(); ++i)
            record.set (header[i], fields[i]);

        records.push_back (record);
    }

    return records;
}

/** A run of the program in a fresh home, with the files it writes there. */
struct ProgramRun
{
    explicit ProgramRun (const juce::File& program)
        : process (program.getFullPathName())
        , window (waitForSettledWindow (process.getPid()))
    {
        movePointerAway(); // no tooltip may cover the panel in screenshots
    }

    juce::File getResultsFile() const { return home.getApplicationFile (ApplicationFolder::resultsFileSuffix); }
    juce::File getArchive() const { return home.getApplicationFolder().getChildFile (LogTableData::archiveFileName); }

    /** Waits until the results file holds that many measurements. */
    std::vector<juce::StringPairArray> waitForResults (size_t count, int timeoutMs = 15000) const
    {
        auto results = readResults (getResultsFile());

        for (int waited = 0; results.size() < count && waited < timeoutMs; waited += 100)
        {
            juce::Thread::sleep (100);
            results = readResults (getResultsFile());
        }

        return results;
    }

    /** The button's colour with the pointer elsewhere, so that no hover highlight shows. */
    juce::Colour getMeasureButtonColour() const
    {
        movePointerAway();
        return takeScreenshot (window, "measure-button.png").getPixelAt (measureButtonFace.x, measureButtonFace.y);
    }

    juce::StringArray getArchivedLatencies() const { return readArchivedAttribute (getArchive(), "latencySamples"); }

    TemporaryHome home;
    ProgramProcess process;
    const juce::String window;
};

/** True when the two images differ anywhere inside the area. */
bool differInside (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return true;

    return false;
}

using ProgramMeasurement = DesktopTest;
}

TEST_F (ProgramMeasurement, OnTheLoopbackSimulatorWithoutAnyAudioServer)
{
    // No JACK server answers under this name, and a machine without a sound card offers
    // no ALSA device, so the program opens the simulator's first device by itself.
    const auto serverName = "veq-absent-" + juce::String (getpid());
    setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);

    ProgramRun run (program);
    ASSERT_TRUE (run.window.isNotEmpty()) << "no window appeared";

    const auto before = takeScreenshot (run.window, "simulator-before.png");
    ASSERT_TRUE (clickAt (run.window, measureButton));

    // While it measures, a bar over the panel shows how far the capture has come: both of
    // its ends show one of the bar's colours.
    {
        Gui::VeqLookAndFeel lookAndFeel;
        const auto isBarColour = [&lookAndFeel] (juce::Colour c)
        { return c == lookAndFeel.findColour (juce::ProgressBar::foregroundColourId) || c == lookAndFeel.findColour (juce::ProgressBar::backgroundColourId); };

        bool barShown = false;

        for (int attempt = 0; attempt < 20 && ! barShown; ++attempt)
        {
            const auto shot = takeScreenshot (run.window, "simulator-measuring.png");
            barShown = isBarColour (shot.getPixelAt (progressBar.getX() + 1, progressBar.getCentreY()))
                && isBarColour (shot.getPixelAt (progressBar.getRight() - 2, progressBar.getCentreY()));
        }

        EXPECT_TRUE (barShown) << "no progress bar while measuring";
    }

    const auto results = run.waitForResults (1);
    ASSERT_EQ (results.size(), 1u) << run.getResultsFile().loadFileAsString();

    const auto& r = results.front();
    EXPECT_EQ (r["Type"], LoopbackSimulator::typeName) << "a machine with an audio device opens that one first";
    EXPECT_EQ (r["Device"], LoopbackSimulator::cableLoop);
    EXPECT_EQ (r["Measured VEQ"].getIntValue(), r["Reported VEQ"].getIntValue() + LoopbackSimulator::converterDelay);
    EXPECT_EQ (run.getArchivedLatencies(), juce::StringArray (r["Measured VEQ"]));

    juce::Thread::sleep (500);
    const auto after = takeScreenshot (run.window, "simulator-measurement.png");
    EXPECT_TRUE (differInside (before, after, panelFigures)) << "the panel shows no figures";

    EXPECT_EQ (closeAndWait (run.process, run.window), std::optional<int> (0));
    EXPECT_TRUE (run.home.getApplicationLog().loadFileAsString().contains ("Shutting down app"));
    EXPECT_TRUE (run.home.getSettingsFile().existsAsFile());
}

TEST_F (ProgramMeasurement, OnJackAgreesWithJackIoDelayAndOutlivesItsServer)
{
    auto loop = std::make_unique<JackTestLoop>();

    if (loop->getSkipReason().isNotEmpty())
        VEQ_SKIP_OR_FAIL (TestRequirements::jack, loop->getSkipReason());

    ASSERT_TRUE (loop->isReady());
    const auto expected = juce::roundToInt (loop->measureWithJackIoDelay());
    ASSERT_GE (expected, JackTestLoop::loopDelay) << loop->getIoDelayOutput();

    ProgramRun run (program);
    ASSERT_TRUE (run.window.isNotEmpty()) << "no window appeared";

    // With a JACK server running and no sound card the program opens JACK by itself, and
    // appears there under its own name. Its loop runs through the latent client.
    auto routeThroughLoop = []
    {
        ASSERT_TRUE (JackTestLoop::loopProgramThrough (10000)) << "the program did not open its JACK device";
        juce::Thread::sleep (500);
    };

    routeThroughLoop();
    const auto enabled = run.getMeasureButtonColour();

    // A glitch is an honest outcome on a busy machine; it is the latency that must agree.
    auto measure = [&] (size_t count)
    {
        std::vector<juce::StringPairArray> results;

        for (int attempt = 0; attempt < 5 && (attempt == 0 || results.back()["Audio Glitch"] == "True"); ++attempt)
        {
            EXPECT_TRUE (clickAt (run.window, measureButton));
            results = run.waitForResults (count + (size_t) attempt);
        }

        return results;
    };

    auto results = measure (1);
    ASSERT_FALSE (results.empty()) << run.getResultsFile().loadFileAsString();
    EXPECT_EQ (results.back()["Type"], "JACK");
    EXPECT_EQ (results.back()["Measured VEQ"].getIntValue(), expected) << run.home.getApplicationLog().loadFileAsString();
    EXPECT_EQ (run.getArchivedLatencies().size(), (int) results.size());
    EXPECT_TRUE (run.getArchivedLatencies().contains (juce::String (expected)));
    takeScreenshot (run.window, "jack-measurement.png");

    // The server goes away in the middle of a measurement.
    const auto countBefore = results.size();
    ASSERT_TRUE (clickAt (run.window, measureButton));
    juce::Thread::sleep (100);
    EXPECT_NE (run.getMeasureButtonColour(), enabled) << "the window did not look busy while measuring";
    loop.reset();

    // The program carries on and leaves its busy state, with no result from the cut measurement.
    bool leftBusyState = false;

    for (int waited = 0; ! leftBusyState && waited < 8000; waited += 250)
    {
        juce::Thread::sleep (250);
        leftBusyState = run.getMeasureButtonColour() == enabled;
    }

    EXPECT_TRUE (run.process.isRunning());
    EXPECT_TRUE (leftBusyState);
    EXPECT_EQ (readResults (run.getResultsFile()).size(), countBefore);

    // Once the server is back the program opens its device again and measures as before.
    loop = std::make_unique<JackTestLoop>();
    ASSERT_TRUE (loop->isReady());
    routeThroughLoop();

    results = measure (countBefore + 1);
    ASSERT_GT (results.size(), countBefore);
    EXPECT_EQ (results.back()["Type"], "JACK");
    EXPECT_EQ (results.back()["Measured VEQ"].getIntValue(), expected) << run.home.getApplicationLog().loadFileAsString();

    EXPECT_EQ (closeAndWait (run.process, run.window), std::optional<int> (0));
    EXPECT_TRUE (run.home.getApplicationLog().loadFileAsString().contains ("Shutting down app"));
}
