#include "EngineTestHelpers.h"
#include "JackTestLoop.h"
#include "devices/VeqDeviceManager.h"

#include <gtest/gtest.h>

TEST (JackLoop, EngineMeasuresWhatJackIoDelayMeasures)
{
    JackTestLoop loop;

    if (loop.getSkipReason().isNotEmpty())
        VEQ_SKIP_OR_FAIL (TestRequirements::jack, loop.getSkipReason());

    ASSERT_TRUE (loop.isReady());

    const int expected = juce::roundToInt (loop.measureWithJackIoDelay());
    ASSERT_GE (expected, JackTestLoop::loopDelay) << loop.getIoDelayOutput();

    EngineHarness h ("JACK", "system", 48000.0, 256);
    ASSERT_NE (h.manager.getCurrentAudioDevice(), nullptr);

    // The program appears in JACK under its own name; loop its output back through the latent client.
    ASSERT_TRUE (JackTestLoop::loopProgramThrough());
    pumpFor (500);

    // A glitch is an honest outcome on a busy machine; it is the latency that must agree.
    for (int attempt = 0; attempt < 3 && (attempt == 0 || h.catcher.last.xRunOccurred); ++attempt)
    {
        ASSERT_TRUE (h.measure());
    }

    const auto& r = h.catcher.last;
    EXPECT_EQ (r.deviceTypeName, "JACK");
    EXPECT_FALSE (r.xRunOccurred);
    EXPECT_TRUE (r.validMeasurement) << h.log.lines.joinIntoString ("\n");
    EXPECT_EQ (r.latencySamples, expected) << h.log.lines.joinIntoString ("\n");

    // JACK reports latency for the ports of the loop (the framework alone reports none),
    // so the search window reaches the return.
    EXPECT_GT (r.getReportedRoundTripSamples(), 0);
}
