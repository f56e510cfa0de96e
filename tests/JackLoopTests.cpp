#include "EngineTestHelpers.h"
#include "JackTestLoop.h"
#include "engine/VeqDeviceManager.h"

#include <gtest/gtest.h>

TEST (JackLoop, EngineMeasuresWhatJackIoDelayMeasures)
{
    JackTestLoop loop;

    if (loop.getSkipReason().isNotEmpty())
        GTEST_SKIP() << loop.getSkipReason();

    ASSERT_TRUE (loop.isReady());

    const int expected = juce::roundToInt (loop.measureWithJackIoDelay());
    ASSERT_GE (expected, JackTestLoop::loopDelay) << loop.getIoDelayOutput();

    LogCapture log;
    ResultCatcher catcher;
    VeqDeviceManager manager;
    manager.getAvailableDeviceTypes();
    manager.setCurrentAudioDeviceType ("JACK", true);

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.inputDeviceName = setup.outputDeviceName = "system";
    setup.sampleRate = 48000.0;
    setup.bufferSize = 256;
    setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
    setup.inputChannels = 1;
    setup.outputChannels = 1;
    ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), juce::String());
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);

    SweepTester engine (&catcher, manager);
    manager.addAudioCallback (&engine);

    // The program appears in JACK under its own name; loop its output back through the latent client.
    ASSERT_TRUE (waitForPort ("VEQ Zarerav:out_1"));
    EXPECT_EQ (jackConnect ("VEQ Zarerav:out_1", "latent:input"), 0);
    EXPECT_EQ (jackConnect ("latent:output", "VEQ Zarerav:in_1"), 0);
    jackDisconnect ("system:capture_1", "VEQ Zarerav:in_1");
    jackDisconnect ("VEQ Zarerav:out_1", "system:playback_1");
    pumpFor (500);

    // A glitch is an honest outcome on a busy machine; it is the latency that must agree.
    for (int attempt = 0; attempt < 3 && (attempt == 0 || catcher.last.xRunOccurred); ++attempt)
    {
        engine.startMeasurement();
        ASSERT_TRUE (pumpUntil ([&, expectedCount = attempt + 1]
            { return catcher.count == expectedCount; },
            10000));
    }

    const auto& r = catcher.last;
    EXPECT_EQ (r.deviceTypeName, "JACK");
    EXPECT_FALSE (r.xRunOccurred);
    EXPECT_TRUE (r.validMeasurement) << log.lines.joinIntoString ("\n");
    EXPECT_EQ (r.latencySamples, expected) << log.lines.joinIntoString ("\n");

    // JACK reports latency for the ports of the loop (the framework alone reports none),
    // so the search window reaches the return.
    EXPECT_GT (r.getReportedRoundTripSamples(), 0);

    manager.removeAudioCallback (&engine);
    manager.closeAudioDevice();
}
