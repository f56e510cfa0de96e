#pragma once

#include <juce_core/juce_core.h>

#include <map>

/** How one input of a loop-back device hears the outputs. */
struct LoopRoute
{
    int sourceOutput = 0; // device output channel number; -1 for a silent input
    int delaySamples = 530; // from an output sample to the input sample that carries it
    float gain = 1.0f;
    bool inverted = false;
    float noiseAmplitude = 0.0f; // peak of uniform white noise added to the input
    double airDelaySeconds = 0.0; // a further delay, as sound through air, in whole samples at the device's rate

    /** A further delay below one sample, in [0, 1), applied by a band-limited
        fractional-delay filter (FractionalDelayFilter) as a real converter's timing would
        shift the signal. 0 leaves the samples untouched.
    */
    double fractionalDelaySamples = 0.0;

    /** A path that now and then repeats a sample and later drops one, as a graph that skips a
        beat without counting an under-run does: from input sample delayStepOffset on (counted
        from when the device opened), its delay is one sample longer for delayStepPeriod
        samples, then back for as many, and so on. 0 keeps the delay steady.
    */
    int delayStepPeriod = 0;
    juce::int64 delayStepOffset = 0;

    /** The samples that the path's delay has grown by at an input sample: 0 or 1. */
    int getDelayStep (juce::int64 inputSample) const noexcept
    {
        if (delayStepPeriod <= 0 || inputSample < delayStepOffset)
            return 0;

        return (inputSample - delayStepOffset) / delayStepPeriod % 2 == 0 ? 1 : 0;
    }

    /** The input's clock runs this many parts per million faster than the output's, so the
        delay grows by that much of every sample played, continuously (resampled through the
        fractional-delay filter). After driftTurnSeconds the clocks trade places and the
        delay shrinks back at the same rate, and so on: it stays within
        driftPartsPerMillion * 1e-6 * driftTurnSeconds seconds of its start. 0 for one clock.
    */
    double driftPartsPerMillion = 0.0;
    double driftTurnSeconds = 300.0;
};

/** Everything a loop-back device reports and does: the simulator's devices and the
    tests' devices are set up with it before they open.
*/
struct LoopbackSetup
{
    juce::String typeName { "Loopback Test" };
    juce::StringArray deviceNames { "Loopback" };
    juce::StringArray inputNames { "In 1", "In 2" };
    juce::StringArray outputNames { "Out 1", "Out 2" };
    juce::Array<double> sampleRates { 44100.0, 48000.0, 96000.0 };
    juce::Array<int> bufferSizes { 64, 128, 256, 512 };
    int defaultBufferSize = 256;
    int bitDepth = 24;
    int inputLatency = 256;
    int outputLatency = 256;

    /** As a real driver does: the current buffer size adds to both reported latencies,
        and every route's delay comes on top of the reported round trip.
    */
    bool latencyFollowsBuffer = false;

    /** Every this many blocks one block is lost (its input hears nothing of the outputs) and the device
        counts an under-run; 0 for a device that never glitches.
    */
    int blocksBetweenGlitches = 0;

    /** Route of every input without an entry in inputRoutes; each such input hears the
        output with its own channel number.
    */
    LoopRoute defaultRoute;
    std::map<int, LoopRoute> inputRoutes;

    /** Reported by devices of this type as their latency components. */
    juce::NamedValueSet latencyComponents;

    /** How many times faster than real time the device runs its blocks. */
    double speed = 1.0;

    /** The noise starts from this seed when the device opens, and from the next one each
        time the outputs start to sound after silence (a new measurement): repeats hear
        different noise, and a run of measurements is reproducible.
    */
    juce::int64 noiseSeed = 1;

    LoopRoute getRoute (int inputChannel) const
    {
        if (const auto it = inputRoutes.find (inputChannel); it != inputRoutes.end())
            return it->second;

        auto route = defaultRoute;
        route.sourceOutput = inputChannel;
        return route;
    }
};
