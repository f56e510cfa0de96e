#include "EngineTestHelpers.h"
#include "ResultsTestHelpers.h"
#include "TemporaryHome.h"
#include "cli/MeasureRunner.h"
#include "devices/simulator/LoopbackDeviceType.h"
#include "storage/LogTableArchive.h"
#include "tabs/TabComponent.h"

#include <gtest/gtest.h>

namespace
{
/** A fast loop whose latency follows the buffer size, as a real driver's does. */
LoopbackSetup sweepSetup()
{
    auto setup = fastSetup();
    setup.latencyFollowsBuffer = true;
    setup.inputLatency = setup.outputLatency = 32;
    setup.defaultRoute.delaySamples = 18;
    return setup;
}

/** The window's content on a fast loop, with the user's set-up chosen and saved. */
struct SeriesFixture
{
    SeriesFixture()
    {
        container->setSize (1000, 600);
        auto setup = container->getDeviceManager().getAudioDeviceSetup();
        setup.sampleRate = 48000.0;
        setup.bufferSize = 256;
        EXPECT_EQ (container->getDeviceManager().setAudioDeviceSetup (setup, true), "");
        pumpFor (50);
        savedSetup = settings.getXmlValue (TabComponent::deviceSetupKey);
    }

    SeriesTab& tab() { return container->getSeriesTab(); }
    SeriesRunner& runner() { return container->getSeriesRunner(); }
    juce::AudioIODevice& device() { return *container->getDeviceManager().getCurrentAudioDevice(); }

    /** The device is at the user's set-up, and the saved set-up is still the user's. */
    void expectUserSetUp()
    {
        ASSERT_NE (container->getDeviceManager().getCurrentAudioDevice(), nullptr);
        EXPECT_EQ (device().getCurrentBufferSizeSamples(), 256);
        EXPECT_EQ (device().getCurrentSampleRate(), 48000.0);
        ASSERT_NE (savedSetup, nullptr);
        EXPECT_TRUE (settings.getXmlValue (TabComponent::deviceSetupKey)->isEquivalentTo (savedSetup.get(), false));
        EXPECT_FALSE (container->getMainTab().isBusy());
    }

    LogCapture log;
    TemporaryHome home;
    juce::PropertiesFile settings { home.getSettingsFile(), {} };
    std::optional<TabComponent> container { std::in_place, LoopbackDeviceType::createTypes ({ sweepSetup() }),
        &settings };
    std::unique_ptr<juce::XmlElement> savedSetup;
};
}

TEST (SeriesTab, BufferSweepCountsEveryMeasurementAsTheWindowsOwnAndMatchesTheCommandLine)
{
    SeriesFixture f;
    const auto resultsFile = f.container->getLogTab().getResultsFile();
    const int linesBefore = linesOf (resultsFile).size();

    f.tab().getSignalChoice().setSelectedId (2); // the long sweep
    f.tab().getVaryChoice().setSelectedId (2); // every buffer size
    f.tab().getPerSetting().setValue (2);
    click (f.tab().getStartButton());

    ASSERT_TRUE (f.runner().isRunning()) << f.tab().getStatusLabel().getText();
    EXPECT_TRUE (f.container->getMainTab().isBusy());
    EXPECT_TRUE (f.tab().getStatusLabel().getText().startsWith ("Measurement 1 of 8"))
        << f.tab().getStatusLabel().getText();

    ASSERT_TRUE (pumpUntil ([&] { return ! f.runner().isRunning(); }, 60000));
    pumpFor (50);

    // One row, one line and one record per measurement, each at a buffer size the device lists.
    const auto& measured = f.runner().getMeasurements();
    ASSERT_EQ (measured.size(), 8u) << f.runner().getStatus();
    EXPECT_EQ (f.container->getLogTab().getTableData().getNumRows(), 8);
    EXPECT_EQ (linesOf (resultsFile).size(), linesBefore + 8);

    for (size_t i = 0; i < measured.size(); ++i)
    {
        EXPECT_EQ (measured[i].record.bufferSizeSamples, sweepSetup().bufferSizes[(int) i / 2]);
        EXPECT_TRUE (measured[i].isTrusted());
        EXPECT_TRUE (measured[i].peakOverNoiseDb.has_value()) << "measured with the long sweep";
        EXPECT_FALSE (measured[i].missedAskedSetting());
    }

    f.expectUserSetUp();
    EXPECT_TRUE (
        f.tab().getStatusLabel().getText().contains ("Set-up from before the series restored: 48000 Hz, buffer 256."))
        << f.tab().getStatusLabel().getText();

    // The picture's fit is the command line's on the same device.
    const auto& fits = f.tab().getPicture().getBufferFits();
    ASSERT_EQ (fits.size(), 1u);

    MeasureCommandLine::Options options;
    options.command = MeasureCommandLine::Command::run;
    options.typeName = sweepSetup().typeName;
    options.sampleRate = 48000.0;
    options.sweepBuffers = true;
    VeqDeviceManager manager (LoopbackDeviceType::createTypes ({ sweepSetup() }));
    MeasureRunner commandLine (manager, options);
    ASSERT_TRUE (commandLine.prepare().wasOk());
    ASSERT_TRUE (commandLine.run().wasOk());
    const auto expected = SeriesStatistics::bufferFits (commandLine.getMeasurements());
    ASSERT_EQ (expected.size(), 1u);
    EXPECT_DOUBLE_EQ (fits[0].fit.slope, expected[0].fit.slope);
    EXPECT_DOUBLE_EQ (fits[0].fit.offset, expected[0].fit.offset);
    EXPECT_DOUBLE_EQ (fits[0].fit.slope, 2.0);
    EXPECT_DOUBLE_EQ (fits[0].fit.offset, 82.0);

    // "Copy" gives the table the picture shows: a header and a line per buffer size.
    EXPECT_EQ (juce::StringArray::fromLines (f.tab().getStatisticsCsv().trim()).size(), 5);

    // "Measure VEQ" plays the burst again, and the page starts with this series' choices next time.
    click (f.container->getMainTab().getMeasureButton());
    ASSERT_TRUE (pumpUntil ([&] { return f.container->getLogTab().getTableData().getNumRows() == 9; }));
    EXPECT_FALSE (f.container->getSweepTester().getLastAnalysis().peakOverNoiseDb.has_value());

    const SeriesTab again (f.runner(), &f.settings);
    EXPECT_EQ (again.getSignalChoice().getSelectedId(), 2);
    EXPECT_EQ (again.getVaryChoice().getSelectedId(), 2);
    EXPECT_EQ (again.getPerSetting().getValue(), 2.0);
}

TEST (SeriesTab, StoppingOrLosingTheDeviceKeepsWhatWasMeasuredAndPutsTheSetUpBack)
{
    struct Case
    {
        const char* name;
        std::function<void (SeriesFixture&)> interrupt;
        bool deviceLost;
    };

    const Case cases[] {
        { "stop", [] (SeriesFixture& f) { click (f.tab().getStopButton()); }, false },
        { "device fails",
            [] (SeriesFixture& f)
            {
                // As a driver that dies: the device closes under the manager.
                f.device().close();
            },
            true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SeriesFixture f;
        f.tab().getVaryChoice().setSelectedId (2);
        f.tab().getPerSetting().setValue (3);
        f.tab().startSeries();

        // Into the second buffer size, a stepped setting, before the interruption.
        ASSERT_TRUE (pumpUntil ([&] { return f.runner().getMeasurements().size() >= 4; }, 30000));
        c.interrupt (f);
        ASSERT_TRUE (pumpUntil ([&] { return ! f.runner().isRunning(); }, 20000));

        const auto kept = f.runner().getMeasurements().size();
        EXPECT_GE (kept, 4u);
        EXPECT_LT (kept, 15u);
        EXPECT_EQ (f.container->getLogTab().getTableData().getNumRows(), (int) kept);

        if (c.deviceLost)
        {
            // The manager reopens the device when it is back: with the user's set-up.
            EXPECT_TRUE (f.runner().getStatus().startsWith ("The device stopped during the series."))
                << f.runner().getStatus();
            ASSERT_TRUE (pumpUntil (
                [&]
                {
                    auto* device = f.container->getDeviceManager().getCurrentAudioDevice();
                    return device != nullptr && device->isOpen();
                },
                5000));
        }
        else
        {
            EXPECT_TRUE (f.runner().getStatus().startsWith ("Stopped after")) << f.runner().getStatus();
        }

        f.expectUserSetUp();
    }
}

TEST (SeriesTab, ClosingTheWindowMidSeriesKeepsEveryFinishedMeasurementAndTheUsersSetUp)
{
    SeriesFixture f;
    const auto resultsFile = f.container->getLogTab().getResultsFile();
    const int linesBefore = linesOf (resultsFile).size();

    f.tab().getVaryChoice().setSelectedId (2);
    f.tab().startSeries();
    ASSERT_TRUE (pumpUntil ([&]
        { return f.runner().getMeasurements().size() >= 4 && f.device().getCurrentBufferSizeSamples() != 256; },
        30000));
    const auto finished = (int) f.runner().getMeasurements().size();

    // Counts the device's starts: quitting must close it, not set it back and open it again.
    struct StartCounter : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (
            const float* const*, int, float* const*, int, int, const juce::AudioIODeviceCallbackContext&) override
        {
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override { ++starts; }
        void audioDeviceStopped() override {}
        std::atomic<int> starts { 0 };
    } counter;

    f.container->getDeviceManager().addAudioCallback (&counter);
    const int startsBefore = counter.starts;

    // The window closes while a stepped setting is open and a measurement runs.
    f.container.reset();
    EXPECT_EQ (counter.starts, startsBefore) << "the device was opened again on the way out";

    EXPECT_EQ (linesOf (resultsFile).size(), linesBefore + finished);
    EXPECT_EQ (countArchivedRows (f.home.getApplicationFolder().getChildFile (LogTableArchive::fileName)), finished);
    ASSERT_NE (f.savedSetup, nullptr);
    EXPECT_TRUE (juce::PropertiesFile (f.home.getSettingsFile(), {})
                     .getXmlValue (TabComponent::deviceSetupKey)
                     ->isEquivalentTo (f.savedSetup.get(), false));
    EXPECT_TRUE (f.log.lines.contains ("Series: The series ended with the window. The set-up kept for the next "
                                       "start is the one from before the series: 48000 Hz, buffer 256."))
        << f.log.lines.joinIntoString ("\n");
}
