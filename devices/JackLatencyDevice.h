#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** The framework's JACK device with the latencies that JACK really reports.

    The framework asks JACK for the old "total latency" of its ports, which JACK only
    computes for clients that request it, so it reads 0 for every connection. This
    device forwards everything to the framework's device but answers the latency
    queries from the ports' current latency ranges: the capture latency of the program's
    input ports and the playback latency of its output ports, as JACK propagates them
    through every client in the chain.
*/
class JackLatencyDevice : public juce::AudioIODevice,
                          private juce::AudioIODeviceCallback
{
public:
    explicit JackLatencyDevice (std::unique_ptr<juce::AudioIODevice> frameworkDevice);
    ~JackLatencyDevice() override;

    juce::AudioIODevice& getWrappedDevice() const noexcept { return *device; }

    //==============================================================================
    juce::StringArray getOutputChannelNames() override { return device->getOutputChannelNames(); }
    juce::StringArray getInputChannelNames() override { return device->getInputChannelNames(); }
    juce::Array<double> getAvailableSampleRates() override { return device->getAvailableSampleRates(); }
    juce::Array<int> getAvailableBufferSizes() override { return device->getAvailableBufferSizes(); }
    int getDefaultBufferSize() override { return device->getDefaultBufferSize(); }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
        double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return device->isOpen(); }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return device->isPlaying(); }
    juce::String getLastError() override { return device->getLastError(); }

    int getCurrentBufferSizeSamples() override { return device->getCurrentBufferSizeSamples(); }
    double getCurrentSampleRate() override { return device->getCurrentSampleRate(); }
    int getCurrentBitDepth() override { return device->getCurrentBitDepth(); }
    juce::BigInteger getActiveOutputChannels() const override { return device->getActiveOutputChannels(); }
    juce::BigInteger getActiveInputChannels() const override { return device->getActiveInputChannels(); }
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;
    bool hasControlPanel() const override { return device->hasControlPanel(); }
    bool showControlPanel() override { return device->showControlPanel(); }
    bool setAudioPreprocessingEnabled (bool shouldBeEnabled) override { return device->setAudioPreprocessingEnabled (shouldBeEnabled); }
    int getXRunCount() const noexcept override { return device->getXRunCount(); }

private:
    // The framework's device calls these; they pass this device on to the real callback.
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
        float* const* outputChannelData, int numOutputChannels,
        int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String& errorMessage) override;

    std::unique_ptr<juce::AudioIODevice> device;
    juce::AudioIODeviceCallback* callback = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackLatencyDevice)
};
