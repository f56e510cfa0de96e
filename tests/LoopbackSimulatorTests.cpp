#include "EngineTestHelpers.h"
#include "devices/LoopbackSimulator.h"
#include "devices/VeqDeviceManager.h"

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

        EngineHarness h (LoopbackSimulator::typeName, c.device, c.rate, c.bufferSize);

        // The same set-up gives the same figure every time.
        for (int run = 1; run <= 2; ++run)
        {
            ASSERT_TRUE (h.measure());

            const auto& r = h.catcher.last;
            EXPECT_EQ (r.deviceTypeName, LoopbackSimulator::typeName);
            EXPECT_EQ (r.validMeasurement, c.latency > 0);
            EXPECT_EQ (r.latencySamples, c.latency);
            EXPECT_EQ (r.suspectResult, c.suspect);
            EXPECT_EQ (r.xRunOccurred, c.glitch);
        }
    }

    EXPECT_EQ (LoopbackSimulator::getAirDelay (48000.0), 140);
}
