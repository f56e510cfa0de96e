/*
 * Tests the main tab by driving it as a user would: buttons are clicked, the message loop is
 * pumped, and the tab's state, its modal alerts and the captured log are read back. MainTabHarness
 * opens a loopback test device at 48000 Hz with a buffer of 256 and builds the tab on the
 * harness's manager and engine. A result reaches the tab only when a test hands the catcher's last
 * result to showNewResult, so the busy state lasts until then. Tests that need a JACK or PipeWire
 * server build their own servers and skip or fail through VEQ_SKIP_OR_FAIL when none can start.
 */
#include "EngineTestHelpers.h"
#include "FakePipeWireDaemon.h"
#include "JackTestLoop.h"
#include "PipeWireTestServer.h"
#include "devices/jack/JackDeviceType.h"
#include "devices/pipewire/PipeWireDeviceType.h"
#include "tabs/MainTab.h"
#include "engine/UnfinishedMeasurement.h"

#include <gtest/gtest.h>

namespace
{
struct MainTabHarness : EngineHarness
{
    // The output mask is fixed at the first channel; inputMask picks the active inputs, and 0
    // leaves none, which the no-input test relies on.
    explicit MainTabHarness (const LoopbackSetup& setup, int inputMask = 0b1)
        : EngineHarness (setup, 48000.0, 256, inputMask, 0b1)
    {
    }

    // Members are built after the EngineHarness base, so the manager and engine exist by the time
    // the tab takes them.
    MainTab tab { manager, engine };
};
}

TEST (MainTab, MeasureShowsTheBusyStateUntilTheResultArrives)
{
    MainTabHarness h (fastSetup());
    // A fixed size gives the overlay real bounds to compare against the tab's local bounds.
    h.tab.setSize (1000, 466);

    // The busy state begins at the click itself, before any pumping of the message loop.
    click (h.tab.getMeasureButton());

    ASSERT_TRUE (h.tab.isBusy());
    EXPECT_EQ (h.tab.getBusyOverlay()->getBounds(), h.tab.getLocalBounds());
    // As the last child, the overlay is painted above every other control while the tab is busy.
    EXPECT_EQ (h.tab.getChildren().getLast(), h.tab.getBusyOverlay());
    EXPECT_FALSE (h.tab.getMeasureButton().isEnabled());
    EXPECT_FALSE (h.tab.getDeviceSelector().isEnabled());
    // Unlike measure and the device selector, reset stays usable during a measurement.
    EXPECT_TRUE (h.tab.getResetDeviceButton().isEnabled());
    EXPECT_EQ (h.tab.getResultPanel().getLatencySamplesValue().getText(), "--");

    // The engine delivers the result to the harness's catcher; the test passes it to the tab by
    // hand.
    ASSERT_TRUE (pumpUntil ([&] { return h.catcher.count == 1; }));
    h.tab.showNewResult (h.catcher.last);

    EXPECT_FALSE (h.tab.isBusy());
    EXPECT_TRUE (h.tab.getMeasureButton().isEnabled());
    // The panel shows the latency in samples of the loop that fastSetup builds.
    EXPECT_EQ (h.tab.getResultPanel().getLatencySamplesValue().getText(), "530");
}

TEST (MainTab, MeasureWithoutAnActiveInputSaysWhy)
{
    // Input mask 0 opens the device with no active input, so measuring has no channel to record.
    MainTabHarness h (fastSetup(), 0);
    ASSERT_NE (h.manager.getCurrentAudioDevice(), nullptr);

    click (h.tab.getMeasureButton());
    // The loop is pumped so that the alert has appeared before it is read.
    pumpFor (20);

    const auto box = readModalAlert();
    ASSERT_TRUE (box.has_value());
    EXPECT_EQ (box->message, MainTab::noChannelMessage);
    // The same text goes to the log behind the prefix used for measure warnings.
    EXPECT_TRUE (h.log.lines.contains ("Measure VEQ: " + juce::String (MainTab::noChannelMessage)))
        << h.log.lines.joinIntoString ("\n");
    EXPECT_FALSE (h.tab.isBusy());
    EXPECT_FALSE (h.engine.isMeasurementRunning());
    // Each alert is dismissed and the loop pumped so that no modal component carries over into the
    // next case or test.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pumpFor (20);
}

TEST (MainTab, AMeasurementThatCannotFinishEndsTheBusyStateSayingWhy)
{
    struct Case
    {
        const char* name;
        double speed; // of the device against real time
        std::function<void (MainTabHarness&)> meanwhile;
        const char* says;
    };

    // The first two cases disturb the device from outside once the measurement runs; the last two
    // only slow it: at 1.0e-4 of real time it is reported as delivering nothing, at 0.01 as having
    // stopped.
    const Case cases[] {
        { "device set up anew", 1.0,
            [] (MainTabHarness& h) { EXPECT_TRUE (h.openDevice (48000.0, 512, 0b1, 0b1).isEmpty()); },
            "The audio device \"Loopback\" (Loopback Test) started again during the measurement, now at 48000 Hz with a buffer of 512 samples: its sample rate or buffer size changed" },
        // As a server's device does when its server quits: the device manager lets it go.
        { "device stopped", 1.0, [] (MainTabHarness& h) { h.device().close(); },
            "The audio device \"Loopback\" (Loopback Test) stopped during the measurement" },
        // As a sound server's ALSA device whose session manager has gone.
        { "no audio", 1.0e-4, [] (MainTabHarness&) {},
            "The audio device \"Loopback\" (Loopback Test) delivered no audio within 5.0 s: it is open, but does not run." },
        { "audio stops", 0.01, [] (MainTabHarness&) {},
            "The audio device \"Loopback\" (Loopback Test) stopped delivering audio during the measurement." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto setup = fastSetup();
        setup.speed = c.speed;
        MainTabHarness h (setup);
        // The device runs for a moment before measure is clicked.
        pumpFor (30);

        click (h.tab.getMeasureButton());
        pumpFor (30);
        ASSERT_TRUE (h.tab.isBusy());

        // The disturbance comes only after the tab has reported itself busy.
        c.meanwhile (h);
        // Each case must end the busy state within the tab's measurement time-out plus two
        // seconds.
        ASSERT_TRUE (pumpUntil ([&] { return ! h.tab.isBusy(); }, MainTab::measurementTimeoutMs + 2000));
        EXPECT_TRUE (h.tab.getMeasureButton().isEnabled());
        // No result reached the catcher: the measurement ended without one.
        EXPECT_EQ (h.catcher.count, 0);

        pumpFor (20);
        const auto box = readModalAlert();
        ASSERT_TRUE (box.has_value());
        EXPECT_EQ (box->title, UnfinishedMeasurement::title);
        EXPECT_EQ (box->icon, juce::MessageBoxIconType::WarningIcon);
        // startsWith, because advice on what to do follows the cause after a blank line.
        EXPECT_TRUE (box->message.startsWith (c.says)) << box->message;

        // What to do comes after what happened, and the log has the whole of it in one line.
        EXPECT_GT (box->message.fromFirstOccurrenceOf ("\n\n", false, false).length(), 10) << box->message;
        // The log line is the prefix followed by the message with its blank line turned into a
        // space.
        EXPECT_TRUE (h.log.lines.contains (UnfinishedMeasurement::logPrefix + box->message.replace ("\n\n", " ")))
            << h.log.lines.joinIntoString ("\n");

        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpFor (20);
    }
}

TEST (MainTab, WhereTheTypeListsNoDevicesItSaysWhyAndMeasureSaysSo)
{
    // No JACK server runs under the name that this process uses.
    JackTestLoop::useServerName();

    struct Case
    {
        const char* name;
        bool pipeWireRuns;
        const char* advice;
    };

    // Only the advice after the common opening depends on whether PipeWire appears to run.
    const Case cases[] {
        { "no server at all", false, "JACK needs a running jackd or PipeWire: start jackd" },
        { "PipeWire without pw-jack", true,
            "No JACK server answers, but PipeWire runs here: choose the type \"PipeWire\", which measures the same graph, or start the program under pw-jack (pw-jack veq-zarerav)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Whether a PipeWire daemon appears to run here decides which advice the note gives.
        const FakePipeWireDaemon pipeWire (c.pipeWireRuns);
        LogCapture log;
        std::vector<std::unique_ptr<juce::AudioIODeviceType>> types;
        types.push_back (std::make_unique<JackDeviceType>());
        // The manager gets the JACK type alone, so with no server it has nothing to fall back to
        // and no device opens.
        VeqDeviceManager manager (std::move (types));
        manager.openStartDevice (nullptr);
        ASSERT_EQ (manager.getCurrentAudioDevice(), nullptr) << "a JACK server runs under the test's name";

        SweepTester engine;
        MainTab tab (manager, engine);
        tab.setSize (1000, 466);
        // Pumping lets the tab lay out and fill in the note before it is checked.
        pumpFor (50);

        // Below the device boxes, where the devices would be.
        const auto& note = tab.getNoDevicesNote();
        EXPECT_TRUE (note.isVisible());
        EXPECT_TRUE (note.getText().startsWith (juce::String ("The type \"JACK\" lists no devices. ") + c.advice))
            << note.getText();
        const auto selector = tab.getDeviceSelector().getBounds();
        // The note must lie within the selector's width, start more than 20 pixels below the
        // selector's top and end inside the tab.
        EXPECT_TRUE (note.getX() >= selector.getX() && note.getRight() <= selector.getRight()
            && note.getY() > selector.getY() + 20 && note.getBottom() <= tab.getHeight())
            << note.getBounds().toString();

        click (tab.getMeasureButton());
        pumpFor (20);
        const auto box = readModalAlert();
        ASSERT_TRUE (box.has_value());
        // The measure warning is the no-device message, a blank line, then the whole of the note's
        // text.
        EXPECT_EQ (box->message, MainTab::noDeviceMessage + juce::String ("\n\n") + note.getText());
        EXPECT_TRUE (log.lines.contains ("Measure VEQ: " + box->message.replace ("\n\n", " ")))
            << log.lines.joinIntoString ("\n");
        EXPECT_FALSE (tab.isBusy());

        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpFor (20);
    }
}

TEST (MainTab, NextSampleRateAndBufferSizeFollowTheDeviceLists)
{
    struct Case
    {
        const char* name;
        double rate;
        int bufferSize;
        double nextRate;
        int nextBufferSize;
    };

    // The lists hold a duplicate: the entry after its last occurrence is next.
    const Case cases[] {
        { "duplicates", 44100.0, 64, 96000.0, 256 },
        { "last entries wrap round", 96000.0, 256, 44100.0, 64 },
        { "middle entries", 48000.0, 128, 44100.0, 64 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto setup = fastSetup();
        // With duplicates the next entry follows the last occurrence: from 44100 (last at index 2)
        // the next rate is 96000, and 96000, the last entry, wraps round to 44100; the buffers do
        // the same with 64.
        setup.sampleRates = { 44100.0, 48000.0, 44100.0, 96000.0 };
        setup.bufferSizes = { 64, 128, 64, 256 };
        MainTabHarness h (setup);
        // The device selector settles after each change before the user clicks again.
        ASSERT_TRUE (h.openDevice (c.rate, c.bufferSize, 0b1, 0b1).isEmpty());
        pumpFor (50);

        click (h.tab.getNextSampleRateButton());
        EXPECT_EQ (h.manager.getCurrentAudioDevice()->getCurrentSampleRate(), c.nextRate);
        EXPECT_FALSE (h.tab.isBusy());

        // The device is reopened at the case's setting so the buffer step starts from it, not from
        // the rate just chosen.
        ASSERT_TRUE (h.openDevice (c.rate, c.bufferSize, 0b1, 0b1).isEmpty());
        pumpFor (50);
        click (h.tab.getNextBufferSizeButton());
        EXPECT_EQ (h.manager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), c.nextBufferSize);
    }
}

TEST (MainTab, NextWithoutADeviceWarns)
{
    MainTabHarness h (fastSetup());
    // With the device closed, the manager has no current device for next to step.
    h.manager.closeAudioDevice();

    click (h.tab.getNextBufferSizeButton());
    pumpFor (20);

    const auto box = readModalAlert();
    ASSERT_TRUE (box.has_value());
    // The warning's title is the program's name.
    EXPECT_EQ (box->title, "VEQ Zarerav");
    EXPECT_EQ (box->message, MainTab::noDeviceMessage);
    EXPECT_EQ (box->icon, juce::MessageBoxIconType::WarningIcon);
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pumpFor (20);
}

TEST (MainTab, StoreCompareSequence)
{
    MainTabHarness h (fastSetup());
    auto& button = h.tab.getStoreCompareButton();

    VeqResult valid;
    valid.validMeasurement = true;
    valid.latencySamples = 480;
    valid.sampleRateHz = 48000.0;

    VeqResult failed;

    struct Step
    {
        const char* name;
        const VeqResult* result;
        bool comparing;
        const char* samplesTooltip;
    };

    auto later = valid;
    later.latencySamples = 500;

    // Pressing the button turns comparing on only when the latest result is valid, storing that
    // result's latency; a valid result pressed again stores the newer figure and stays on, and a
    // failed one turns comparing off.
    const Step steps[] {
        { "before any valid measurement", &failed, false, "" },
        { "after a valid one", &valid, true, "Stored: 480\nDelta: 0" },
        { "again after another valid one", &later, true, "Stored: 500\nDelta: 0" },
        { "after a failed one", &failed, false, "" },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        h.tab.showNewResult (*s.result);
        click (button);

        EXPECT_EQ (h.tab.isComparing(), s.comparing);
        EXPECT_EQ (button.getToggleState(), s.comparing);

        // The comparison shows with the next result.
        h.tab.showNewResult (*s.result);
        // The same result shown twice gives a delta of 0; without a comparison the tooltip is
        // empty.
        EXPECT_EQ (h.tab.getResultPanel().getLatencySamplesValue().getTooltip(), s.samplesTooltip);
    }
}

TEST (MainTab, ResetSelectsTheFirstInputExplicitly)
{
    // Only the second input is active, so reset must pick input 0 itself.
    MainTabHarness h (fastSetup(), 0b10);

    click (h.tab.getResetDeviceButton());

    const auto setup = h.manager.getAudioDeviceSetup();
    EXPECT_TRUE (setup.inputChannels[0]);
    // The first input is named explicitly instead of leaving the choice to default channels.
    EXPECT_FALSE (setup.useDefaultInputChannels);
    ASSERT_NE (h.manager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (h.manager.getCurrentAudioDevice()->getActiveInputChannels()[0]);
}

TEST (MainTab, WhileMeasuringTheOverlaySaysSoAndItsBarFollowsTheCapture)
{
    // At the speed of real audio, so that the capture takes its half second.
    auto setup = fastSetup();
    setup.speed = 1.0;
    MainTabHarness h (setup);
    h.tab.setSize (1000, 466);

    click (h.tab.getMeasureButton());
    ASSERT_TRUE (h.tab.isBusy());

    auto& overlay = *h.tab.getBusyOverlay();
    EXPECT_TRUE (overlay.isShowingMeasuring());
    EXPECT_EQ (MeasuringOverlay::measuringText, juce::String ("Measuring") + juce::String::charToString (0x2026));
    // The overlay's box sits over the result panel.
    EXPECT_TRUE (h.tab.getResultPanel().getBounds().contains (overlay.getBoxArea()));

    const auto filled = overlay.findColour (juce::ProgressBar::foregroundColourId);
    const auto bar = overlay.getBarArea();
    std::vector<double> shown;

    // The bar follows the engine's capture while the capture fills, and shows it.
    while (h.tab.isBusy() && h.engine.isMeasurementRunning() && shown.size() < 500)
    {
        pumpFor (10);
        const auto progress = overlay.getProgress();
        shown.push_back (progress);

        // Only in the middle range is the fill's end well away from both ends of the bar, so
        // pixels on either side can be told apart.
        if (progress > 0.2 && progress < 0.8)
        {
            const auto snapshot = h.tab.createComponentSnapshot (h.tab.getLocalBounds());
            const auto end = bar.getX() + juce::roundToInt (bar.getWidth() * progress);
            // For a bar 400 pixels wide at progress 0.5, the fill ends 200 pixels in; the pixel
            // 100 in is filled, the one 300 in is not.
            EXPECT_EQ (snapshot.getPixelAt ((bar.getX() + end) / 2, bar.getCentreY()), filled);
            EXPECT_NE (snapshot.getPixelAt ((end + bar.getRight()) / 2, bar.getCentreY()), filled);
        }
    }

    ASSERT_GT (shown.size(), 10u);
    // The progress shown never goes backwards.
    EXPECT_TRUE (std::is_sorted (shown.begin(), shown.end()));
    EXPECT_TRUE (std::any_of (shown.begin(), shown.end(), [] (double p) { return p > 0.2 && p < 0.8; }));

    ASSERT_TRUE (pumpUntil ([&] { return h.catcher.count == 1; }));
    h.tab.showNewResult (h.catcher.last);
    EXPECT_FALSE (h.tab.isBusy());
    EXPECT_FALSE (overlay.isShowingMeasuring());
}

TEST (MainTab, TheBufferSizeShownFollowsTheServersPeriod)
{
    struct Case
    {
        const char* typeName;
        const char* deviceName;
        juce::StringArray changePeriod; // a command that changes it under the program
    };

    const Case cases[] {
        { "JACK", "system", { "jack_bufsize", "512" } },
        { PipeWireDeviceType::typeName, PipeWireTestServer::loopClient,
            { "pw-metadata", "-n", "settings", "0", "clock.force-quantum", "512" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typeName);
        // Only the server matching the case's type is started, and it lives until the end of the
        // case.
        std::unique_ptr<JackTestLoop> jack;
        std::unique_ptr<PipeWireTestServer> pipeWire;

        if (juce::String (c.typeName) == JackDeviceType::typeName)
        {
            jack = std::make_unique<JackTestLoop>();

            if (jack->getSkipReason().isNotEmpty())
                VEQ_SKIP_OR_FAIL (TestRequirements::jack, jack->getSkipReason());
        }
        else
        {
            pipeWire = std::make_unique<PipeWireTestServer> (false);

            if (pipeWire->getSkipReason().isNotEmpty())
                VEQ_SKIP_OR_FAIL (TestRequirements::pipewire, pipeWire->getSkipReason());

            ASSERT_TRUE (pipeWire->isReady()) << pipeWire->getLogs();
        }

        EngineHarness h (c.typeName, c.deviceName, 48000.0, 256);
        MainTab tab (h.manager, h.engine);
        tab.setSize (1000, 466);

        // The manager has looked at the open device once.
        pumpFor (VeqDeviceManager::deviceCheckIntervalMs + 100);

        // Finds the buffer-size box among the selector's grandchildren by its text, which alone
        // ends in " ms)".
        const auto bufferSizeShown = [&tab]
        {
            for (auto* box : tab.getDeviceSelector().getChildren())
                for (auto* child : box->getChildren())
                    if (auto* combo = dynamic_cast<juce::ComboBox*> (child);
                        combo != nullptr && combo->getText().endsWith (" ms)"))
                        return combo->getText();

            return juce::String();
        };

        // 256 samples at 48000 Hz is 5.33 ms, shown to one decimal; 512 samples gives 10.67, shown
        // as 10.7.
        EXPECT_EQ (bufferSizeShown(), "256 samples (5.3 ms)");

        // The period changes outside the program; the shown size and the log must follow within
        // three seconds.
        ASSERT_EQ (ScopedProcess::run (c.changePeriod), 0);
        EXPECT_TRUE (pumpUntil ([&] { return bufferSizeShown() == "512 samples (10.7 ms)"; }, 3000))
            << bufferSizeShown();
        const auto logged =
            "Audio device \"" + juce::String (c.deviceName) + "\" now runs at 48000 Hz with a buffer of 512 samples";
        EXPECT_TRUE (pumpUntil ([&] { return h.log.lines.contains (logged); }, 3000))
            << h.log.lines.joinIntoString ("\n");
    }
}
