#include "EngineTestHelpers.h"
#include "engine/LoopbackSimulator.h"
#include "engine/VeqDeviceManager.h"

#include <gtest/gtest.h>

TEST (LoopbackSimulator, ComesAfterTheRealDeviceTypes)
{
    VeqDeviceManager manager;
    const auto& types = manager.getAvailableDeviceTypes();

    ASSERT_FALSE (types.isEmpty());
    EXPECT_EQ (types.getLast()->getTypeName(), LoopbackSimulator::typeName);
    EXPECT_EQ (types.getLast()->getDeviceNames(), juce::StringArray ({ LoopbackSimulator::cableLoop, LoopbackSimulator::speakerAndMicrophone, LoopbackSimulator::glitchingDevice }));
}

TEST (LoopbackSimulator, DevicesBehaveLikeTheirRealCounterparts)
{
    struct Case
    {
        const char* device;
        double rate;
        int bufferSize;
        int latency; // -1 when the measurement must fail
        bool suspect, glitch;
    };

    // Reported: 32 + buffer each way; the cable adds the converters, the room one metre of air.
    const Case cases[] {
        { LoopbackSimulator::cableLoop, 48000.0, 256, 2 * (32 + 256) + 18, false, false },
        { LoopbackSimulator::cableLoop, 44100.0, 64, 2 * (32 + 64) + 18, false, false },
        { LoopbackSimulator::speakerAndMicrophone, 48000.0, 256, 2 * (32 + 256) + 18 + 140, true, false },
        { LoopbackSimulator::glitchingDevice, 48000.0, 256, -1, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.device) + " at " + juce::String (c.rate) + " Hz");

        LogCapture log;
        ResultCatcher catcher;
        VeqDeviceManager manager;
        manager.getAvailableDeviceTypes(); // the manager creates its types on first request
        manager.setCurrentAudioDeviceType (LoopbackSimulator::typeName, true);

        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.inputDeviceName = setup.outputDeviceName = c.device;
        setup.sampleRate = c.rate;
        setup.bufferSize = c.bufferSize;
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
        setup.inputChannels = 1;
        setup.outputChannels = 1;
        ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), juce::String());

        SweepTester engine (&catcher, manager);
        manager.addAudioCallback (&engine);

        // The same set-up gives the same figure every time.
        for (int run = 1; run <= 2; ++run)
        {
            engine.startMeasurement();
            ASSERT_TRUE (pumpUntil ([&]
                { return catcher.count == run; }));

            const auto& r = catcher.last;
            EXPECT_EQ (r.deviceTypeName, LoopbackSimulator::typeName);
            EXPECT_EQ (r.validMeasurement, c.latency > 0);
            EXPECT_EQ (r.latencySamples, c.latency);
            EXPECT_EQ (r.suspectResult, c.suspect);
            EXPECT_EQ (r.xRunOccurred, c.glitch);
        }

        manager.removeAudioCallback (&engine);
    }

    EXPECT_EQ (LoopbackSimulator::getAirDelay (48000.0), 140);
}
