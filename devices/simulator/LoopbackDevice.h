#pragma once

#include "FractionalDelayFilter.h"
#include "LoopbackSetup.h"
#include "engine/LatencyComponentSource.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <vector>

/** An audio device that feeds its outputs back to its inputs: the devices of the
    "Loopback Simulator" type and of the tests.

    It runs the registered callback block by block from its own thread, as a driver
    does, and hears every output again after the delay of its route. A delay shorter
    than the buffer size cannot be heard in time and reads as silence.
*/
class LoopbackDevice : public juce::AudioIODevice, public LatencyComponentSource, private juce::Thread
{
public:
    LoopbackDevice (const juce::String& deviceName, const LoopbackSetup& setup);
    ~LoopbackDevice() override;

    //==============================================================================
    /** The under/overrun count the device reports; -1 for a device that cannot count. */
    void setXRunCount (int count) { xRunCount = count; }

    /** Stops and restarts the running callback, as a driver reset does. */
    void restart();

    /** Largest output magnitude per output channel since the last reset. */
    float getOutputPeak (int outputChannel) const;
    void resetOutputPeaks();

    //==============================================================================
    juce::StringArray getOutputChannelNames() override { return setup.outputNames; }
    juce::StringArray getInputChannelNames() override { return setup.inputNames; }
    juce::Array<double> getAvailableSampleRates() override { return setup.sampleRates; }
    juce::Array<int> getAvailableBufferSizes() override { return setup.bufferSizes; }
    int getDefaultBufferSize() override { return setup.defaultBufferSize; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate,
        int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override;
    juce::String getLastError() override { return {}; }

    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return currentSampleRate; }
    int getCurrentBitDepth() override { return setup.bitDepth; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;
    int getXRunCount() const noexcept override { return xRunCount.load(); }

    juce::NamedValueSet getLatencyComponents() override { return setup.latencyComponents; }

private:
    void run() override;
    void processBlock();

    static constexpr int historyLength = 1 << 18;

    /** The source heard through the fractional-delay filter, centred on sample `from`;
        samples not yet played or already forgotten count as silence.
    */
    static float readFractional (
        const float* source, juce::int64 from, juce::int64 now, const FractionalDelayFilter::Taps& taps);

    LoopbackSetup setup;
    juce::BigInteger activeInputs, activeOutputs;
    double currentSampleRate = 0.0;
    int bufferSize = 0;
    bool opened = false;

    juce::CriticalSection callbackLock;
    juce::AudioIODeviceCallback* callback = nullptr;

    juce::AudioBuffer<float> inputBuffer, outputBuffer, history;
    juce::Array<const float*> inputPointers;
    juce::Array<float*> outputPointers;
    juce::Array<int> inputNumbers, outputNumbers;
    juce::Array<float> outputPeaks;
    juce::Random noise;
    juce::int64 soundStarts = 0;
    bool outputsSounding = false;

    /** How one active input hears the outputs, worked out once when the device opens. */
    struct InputPath
    {
        LoopRoute route;
        juce::int64 delay = 0; // whole samples: the route's, the buffer-following latency and the air's
        bool fractional = false;
        FractionalDelayFilter::Taps taps {};

        double driftPerSample = 0.0; // of a drifting route: delay added per sample played
        juce::int64 driftTurnSamples = 0;
    };

    /** The delay that a drifting path has reached at a sample. */
    static double getDriftingDelay (const InputPath& path, juce::int64 sample) noexcept;

    /** The taps of a delay by fraction (in [0, 1)), interpolated between the designed ones. */
    void interpolateTaps (double fraction, FractionalDelayFilter::Taps& taps) const noexcept;

    // Designed taps at fractionSteps + 1 fractions from 0 to 1, for drifting routes only.
    static constexpr int fractionSteps = 1024;
    std::vector<FractionalDelayFilter::Taps> tapTable;

    std::vector<InputPath> inputPaths;

    juce::int64 samplesProcessed = 0; // the device thread's alone once it runs
    std::atomic<int> xRunCount { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopbackDevice)
};
