/*
 * Simulates an audio device whose inputs hear its own outputs through set routes. A high-priority
 * thread runs the callback block by block, paced by the sample rate times the setup's speed. Each
 * input reads the outputs' past samples from a ring-buffer history, with a whole-sample,
 * fractional or drifting delay, plus gain, inversion and noise. open sizes every buffer, works out
 * each input's delay and taps, and starts the thread. start and stop swap the callback under
 * callbackLock, which processBlock also holds, so the callback never changes in the middle of a
 * block.
 */
#include "LoopbackDevice.h"

LoopbackDevice::LoopbackDevice (const juce::String& deviceName, const LoopbackSetup& deviceSetup)
    : AudioIODevice (deviceName, deviceSetup.typeName)
    , Thread ("Loopback test device")
    , setup (deviceSetup)
    , noise (deviceSetup.noiseSeed)
{
}

LoopbackDevice::~LoopbackDevice() { close(); }

void LoopbackDevice::restart()
{
    // This hands the same callback audioDeviceStopped and then audioDeviceAboutToStart; start
    // alone would ignore an unchanged callback.
    if (auto* current = callback)
    {
        stop();
        start (current);
    }
}

float LoopbackDevice::getOutputPeak (int outputChannel) const
{
    const juce::ScopedLock sl (callbackLock);
    return outputPeaks[outputChannel];
}

void LoopbackDevice::resetOutputPeaks()
{
    const juce::ScopedLock sl (callbackLock);
    outputPeaks.fill (0.0f);
}

int LoopbackDevice::getOutputLatencyInSamples()
{
    // With latencyFollowsBuffer, one block is added to each side's fixed latency: an inputLatency
    // of 10 with 256-sample blocks reports 266.
    return setup.outputLatency + (setup.latencyFollowsBuffer ? bufferSize : 0);
}

int LoopbackDevice::getInputLatencyInSamples()
{
    return setup.inputLatency + (setup.latencyFollowsBuffer ? bufferSize : 0);
}

//==============================================================================
juce::String LoopbackDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
    double sampleRate, int bufferSizeSamples)
{
    // Reopening closes first, stopping the callback and the thread, because run uses the buffers
    // set up below.
    close();

    // As a real driver's device without channels does (an ALSA plug-in whose server is
    // not there).
    if (setup.inputNames.isEmpty() && setup.outputNames.isEmpty())
        return "no channels";

    activeInputs = inputChannels;
    // Requested channels beyond the setup's names are cleared: a mask of 0b1111 over two inputs
    // becomes 0b11.
    activeInputs.setRange (setup.inputNames.size(), activeInputs.getHighestBit() + 1, false);
    activeOutputs = outputChannels;
    activeOutputs.setRange (setup.outputNames.size(), activeOutputs.getHighestBit() + 1, false);

    // An unsupported rate falls back to the first listed rate, and an unsupported size to the
    // default size, with no error.
    currentSampleRate = setup.sampleRates.contains (sampleRate) ? sampleRate : setup.sampleRates.getFirst();
    bufferSize = setup.bufferSizes.contains (bufferSizeSamples) ? bufferSizeSamples : setup.defaultBufferSize;

    inputNumbers.clear();
    outputNumbers.clear();

    for (int ch = 0; ch < setup.inputNames.size(); ++ch)
        if (activeInputs[ch])
            inputNumbers.add (ch);

    for (int ch = 0; ch < setup.outputNames.size(); ++ch)
        if (activeOutputs[ch])
            outputNumbers.add (ch);

    // At least one channel is allocated even when none is active. The history keeps every output
    // channel, active or not.
    inputBuffer.setSize (juce::jmax (1, inputNumbers.size()), bufferSize);
    outputBuffer.setSize (juce::jmax (1, outputNumbers.size()), bufferSize);
    history.setSize (juce::jmax (1, setup.outputNames.size()), historyLength);
    history.clear();

    inputPointers.clearQuick();
    outputPointers.clearQuick();

    for (int i = 0; i < inputNumbers.size(); ++i)
        inputPointers.add (inputBuffer.getReadPointer (i));

    for (int i = 0; i < outputNumbers.size(); ++i)
        outputPointers.add (outputBuffer.getWritePointer (i));

    outputPeaks.clearQuick();
    outputPeaks.insertMultiple (0, 0.0f, setup.outputNames.size());

    // The reported latency of both sides becomes part of each path's delay. Latencies of 10 and 20
    // with 256-sample blocks add 10 + 256 + 20 + 256 = 542 samples.
    const auto bufferLatency =
        setup.latencyFollowsBuffer ? getInputLatencyInSamples() + getOutputLatencyInSamples() : 0;
    inputPaths.clear();

    for (const auto input : inputNumbers)
    {
        InputPath path;
        path.route = setup.getRoute (input);
        // The air delay is rounded to whole samples at the current rate: 0.001 s at 48000 Hz adds
        // 48.
        path.delay =
            path.route.delaySamples + bufferLatency + juce::roundToInt (path.route.airDelaySeconds * currentSampleRate);
        // A fractional route gets its own fixed taps; a drifting route interpolates from tapTable
        // instead.
        path.fractional = path.route.fractionalDelaySamples != 0.0;

        if (path.fractional)
            path.taps = FractionalDelayFilter::design (path.route.fractionalDelaySamples);

        if (path.route.driftPartsPerMillion != 0.0)
        {
            // A drift of 50 ppm gives 5e-5 samples per sample. A turn of at least one sample keeps
            // the modulo in getDriftingDelay from dividing by zero.
            path.driftPerSample = path.route.driftPartsPerMillion * 1.0e-6;
            path.driftTurnSamples = juce::jmax (
                (juce::int64) 1, (juce::int64) std::llround (path.route.driftTurnSeconds * currentSampleRate));
        }

        inputPaths.push_back (path);
    }

    const bool drifts =
        std::any_of (inputPaths.begin(), inputPaths.end(), [] (const InputPath& p) { return p.driftPerSample != 0.0; });

    // The table holds fractionSteps + 1 designs, for fractions from 0 to 1 inclusive. It is built
    // only when some path drifts, and it is kept across reopenings.
    if (drifts && tapTable.empty())
        for (int i = 0; i <= fractionSteps; ++i)
            tapTable.push_back (FractionalDelayFilter::design ((double) i / fractionSteps));

    // Reseeding makes every opening replay the same noise.
    noise.setSeed (setup.noiseSeed);
    soundStarts = 0;
    outputsSounding = false;

    samplesProcessed = 0;
    opened = true;
    // The thread starts with no callback, so until start its blocks record silence into the
    // history.
    startThread (juce::Thread::Priority::high);
    return {};
}

void LoopbackDevice::close()
{
    if (! opened)
        return;

    stop();
    stopThread (2000);
    opened = false;
}

void LoopbackDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    // A second start with the current callback is ignored, which is why restart stops first.
    if (! opened || newCallback == nullptr || newCallback == callback)
        return;

    stop();
    // audioDeviceAboutToStart runs outside the lock while blocks keep running; the callback takes
    // effect only once it is assigned under callbackLock.
    newCallback->audioDeviceAboutToStart (this);

    const juce::ScopedLock sl (callbackLock);
    callback = newCallback;
}

void LoopbackDevice::stop()
{
    juce::AudioIODeviceCallback* old = nullptr;

    {
        const juce::ScopedLock sl (callbackLock);
        // The callback is taken out under the lock, so no block can still be using it when
        // audioDeviceStopped is called outside the lock.
        std::swap (old, callback);
    }

    if (old != nullptr)
        old->audioDeviceStopped();
}

bool LoopbackDevice::isPlaying()
{
    const juce::ScopedLock sl (callbackLock);
    return callback != nullptr;
}

//==============================================================================
void LoopbackDevice::run()
{
    const auto startTime = juce::Time::getMillisecondCounterHiRes();
    juce::int64 blocks = 0;

    while (! threadShouldExit())
    {
        {
            const juce::ScopedLock sl (callbackLock);
            processBlock();
        }

        ++blocks;
        // Deadlines count from the start time, not from the last block, so late blocks catch up
        // instead of the lag adding up. Blocks of 256 samples at 48000 Hz and speed 2 fall due
        // every 2.67 ms.
        const auto due = startTime + 1000.0 * (double) (blocks * bufferSize) / (currentSampleRate * setup.speed);
        const auto wait = due - juce::Time::getMillisecondCounterHiRes();

        // A wait below 1 ms would be cut to 0 ms by the cast.
        if (wait >= 1.0)
        {
            Thread::wait ((int) wait);
        }
        else
        {
            // Behind its clock (a busy machine, or a speed the machine cannot keep up):
            // the lock was just let go, and taking it again at once would keep the message
            // thread out of start, stop and isPlaying for as long as this lasts.
            juce::Thread::yield();
        }
    }
}

void LoopbackDevice::processBlock()
{
    const auto now = samplesProcessed;
    // Blocks count from 1, so with blocksBetweenGlitches of 4 the 4th, 8th, … blocks are lost, and
    // their inputs carry only noise.
    const bool blockLost = setup.blocksBetweenGlitches > 0 && (now / bufferSize + 1) % setup.blocksBetweenGlitches == 0;

    if (blockLost)
        ++xRunCount;

    for (size_t i = 0; i < inputPaths.size(); ++i)
    {
        const auto& path = inputPaths[i];
        const auto& route = path.route;
        // A route to an output outside the history is silent. Channel 0 is then pointed at, but
        // hasSource keeps its samples out.
        const bool hasSource = juce::isPositiveAndBelow (route.sourceOutput, history.getNumChannels());
        const float gain = route.inverted ? -route.gain : route.gain;
        const auto* source = history.getReadPointer (hasSource ? route.sourceOutput : 0);
        auto* in = inputBuffer.getWritePointer ((int) i);

        for (int s = 0; s < bufferSize; ++s)
        {
            // from is the absolute output sample that this input sample hears, moved further back
            // by the route's delay step at that moment.
            auto from = now + s - path.delay - route.getDelayStep (now + s);
            float value = 0.0f;

            if (path.driftPerSample != 0.0)
            {
                // The other clock: a delay that moves a little with every sample.
                const auto delay = getDriftingDelay (path, now + s);
                // The drifting delay is split into whole samples and a fraction whose taps are
                // interpolated for each sample. from is rebuilt from the whole part alone, so the
                // route's delay step does not enter this path.
                const auto whole = (juce::int64) std::floor (delay);
                FractionalDelayFilter::Taps taps;
                interpolateTaps (delay - (double) whole, taps);
                from = now + s - whole;

                if (! blockLost && hasSource)
                    value = gain * readFractional (source, from, now, taps);
            }
            else if (path.fractional)
            {
                if (! blockLost && hasSource)
                    value = gain * readFractional (source, from, now, path.taps);
            }
            else
            {
                // Only samples already written and still in the ring are heard. The history gets
                // this block's outputs only after the callback, so a source inside the current
                // block reads as silence.
                const bool audible = ! blockLost && hasSource && from >= 0 && from < now && now - from <= historyLength;
                value = audible ? gain * source[from & (historyLength - 1)] : 0.0f;
            }

            if (route.noiseAmplitude > 0.0f)
                value += route.noiseAmplitude * (2.0f * noise.nextFloat() - 1.0f);

            in[s] = value;
        }
    }

    // Outputs start silent in each block, so a callback that writes nothing, or no callback at
    // all, records silence.
    outputBuffer.clear();

    if (callback != nullptr)
        callback->audioDeviceIOCallbackWithContext (inputPointers.getRawDataPointer(), inputNumbers.size(),
            outputPointers.getRawDataPointer(), outputNumbers.size(), bufferSize, {});

    // Inactive outputs play nothing, so their history is silence.
    bool sounding = false;

    for (int ch = 0; ch < history.getNumChannels(); ++ch)
    {
        // Every output channel's history is written; channels missing from outputNumbers get
        // zeros.
        const int index = outputNumbers.indexOf (ch);
        auto* dest = history.getWritePointer (ch);

        for (int s = 0; s < bufferSize; ++s)
        {
            const float value = index >= 0 ? outputBuffer.getSample (index, s) : 0.0f;
            dest[(now + s) & (historyLength - 1)] = value;
            // Peaks only grow until resetOutputPeaks is called.
            outputPeaks.getReference (ch) = juce::jmax (outputPeaks[ch], std::abs (value));
            sounding = sounding || value != 0.0f;
        }
    }

    // A measurement begins where the outputs start to sound; from the next block on its
    // noise comes from a seed of its own.
    if (sounding && ! outputsSounding)
        noise.setSeed (setup.noiseSeed + ++soundStarts);

    // Only a rise from silence to sound reseeds the noise: the second such rise uses noiseSeed +
    // 2.
    outputsSounding = sounding;

    samplesProcessed = now + bufferSize;
}

double LoopbackDevice::getDriftingDelay (const InputPath& path, juce::int64 sample) noexcept
{
    // A triangle: up for driftTurnSamples, down as long, and again.
    const auto turn = path.driftTurnSamples;
    // With driftTurnSamples of 100, samples 0 to 100 drift up to 100 steps, samples 101 to 199
    // come back down to 1, and sample 200 starts again at 0.
    const auto phase = sample % (2 * turn);
    const auto drifted = phase <= turn ? phase : 2 * turn - phase;
    return (double) path.delay + path.route.fractionalDelaySamples + path.driftPerSample * (double) drifted;
}

void LoopbackDevice::interpolateTaps (double fraction, FractionalDelayFilter::Taps& taps) const noexcept
{
    // Were fractionSteps 64, a fraction of 0.3 would give position 19.2, blending entries 19 and
    // 20 with weight 0.2. The clamp keeps below + 1 inside the table.
    const auto position = fraction * fractionSteps;
    const auto below = juce::jlimit (0, fractionSteps - 1, (int) position);
    const auto weight = position - below;
    const auto& lower = tapTable[(size_t) below];
    const auto& upper = tapTable[(size_t) below + 1];

    for (size_t t = 0; t < taps.size(); ++t)
        taps[t] = lower[t] + weight * (upper[t] - lower[t]);
}

float LoopbackDevice::readFractional (
    const float* source, juce::int64 from, juce::int64 now, const FractionalDelayFilter::Taps& taps)
{
    // The taps weigh source samples from from + 47 down to from - 48, as the Taps layout lays out.
    // Samples not yet written, or older than the ring, are left out rather than wrapped, so their
    // taps add nothing.
    constexpr auto ahead = FractionalDelayFilter::halfWidth - 1;
    double value = 0.0;

    for (size_t t = 0; t < taps.size(); ++t)
    {
        const auto index = from + ahead - (juce::int64) t;

        if (index >= 0 && index < now && now - index <= historyLength)
            value += taps[t] * (double) source[index & (historyLength - 1)];
    }

    return (float) value;
}
