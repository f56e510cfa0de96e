#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>

/** The framework's ALSA device, opened only once a probe has seen it move audio.

    A device that opens but never starts (a sound server's PCM that nothing connects)
    would leave the framework's audio thread stuck, and closing it then aborts the
    program: the framework cancels the stuck thread by force, and the cancellation's
    unwinding ends in a catch-all that does not rethrow it. This device refuses such a
    device instead, with a message that names it and says what it did not do. A device
    that stops moving audio while open (its session manager restarted) leaves its thread
    stuck all the same; that thread is kept from being cancelled and from handling
    signals, so that closing the device leaves it waiting, idle, instead of aborting.

    Closing such a device would still wait seconds for that thread and then free the PCM
    under it. A device whose thread has not come back from ALSA for a while (stuckAfterMs,
    or a few periods) is therefore not closed: it is stopped, kept open and idle for the
    rest of the program's life, and a fresh framework device takes its place for the next
    open. Everything else goes to the framework's device.
*/
class GuardedAlsaDevice : public juce::AudioIODevice
{
public:
    using DeviceFactory = std::function<std::unique_ptr<juce::AudioIODevice>()>;

    /** makeDevice makes a framework device like the first, for when one is left behind. */
    GuardedAlsaDevice (std::unique_ptr<juce::AudioIODevice> frameworkDevice, const juce::String& inputDeviceName,
        const juce::String& outputDeviceName, DeviceFactory makeDevice = {});
    ~GuardedAlsaDevice() override;

    juce::AudioIODevice& getWrappedDevice() const noexcept { return *device; }

    //==============================================================================
    juce::StringArray getOutputChannelNames() override { return device->getOutputChannelNames(); }
    juce::StringArray getInputChannelNames() override { return device->getInputChannelNames(); }
    juce::Array<double> getAvailableSampleRates() override { return device->getAvailableSampleRates(); }
    juce::Array<int> getAvailableBufferSizes() override { return device->getAvailableBufferSizes(); }
    int getDefaultBufferSize() override { return device->getDefaultBufferSize(); }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate,
        int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return device->isOpen(); }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return device->isPlaying(); }
    juce::String getLastError() override { return refusal.isNotEmpty() ? refusal : device->getLastError(); }

    int getCurrentBufferSizeSamples() override { return device->getCurrentBufferSizeSamples(); }
    double getCurrentSampleRate() override { return device->getCurrentSampleRate(); }
    int getCurrentBitDepth() override { return device->getCurrentBitDepth(); }
    juce::BigInteger getActiveOutputChannels() const override { return device->getActiveOutputChannels(); }
    juce::BigInteger getActiveInputChannels() const override { return device->getActiveInputChannels(); }
    int getOutputLatencyInSamples() override { return device->getOutputLatencyInSamples(); }
    int getInputLatencyInSamples() override { return device->getInputLatencyInSamples(); }
    bool hasControlPanel() const override { return device->hasControlPanel(); }
    bool showControlPanel() override { return device->showControlPanel(); }
    bool setAudioPreprocessingEnabled (bool shouldBeEnabled) override
    {
        return device->setAudioPreprocessingEnabled (shouldBeEnabled);
    }
    int getXRunCount() const noexcept override { return device->getXRunCount(); }

    /** How long a running device's thread may stay away from its callback before it counts
        as stuck inside ALSA (at least four periods).
    */
    static constexpr double stuckAfterMs = 2000.0;

    /** How many framework devices this program has left behind, stuck; for tests. */
    static int getNumAbandoned();

private:
    /** True while the device runs and its thread has not called back for too long. */
    bool isStuck() const;

    /** Leaves the framework device open and idle for good, and makes a fresh one. */
    void abandonDevice();

    /** Why the device would not start with these settings, or empty when it starts. */
    juce::String findStartProblem (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
        double sampleRate, int bufferSizeSamples);

    /** Hands the framework's calls on to the caller's callback, from the audio thread
        that it first makes safe to abandon.
    */
    struct CallbackRelay : public juce::AudioIODeviceCallback
    {
        explicit CallbackRelay (GuardedAlsaDevice& d)
            : owner (d)
        {
        }

        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
            int numOutputs, int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
        void audioDeviceAboutToStart (juce::AudioIODevice*) override
        {
            owner.callback->audioDeviceAboutToStart (&owner);
        }
        void audioDeviceStopped() override { owner.callback->audioDeviceStopped(); }
        void audioDeviceError (const juce::String& message) override { owner.callback->audioDeviceError (message); }

        GuardedAlsaDevice& owner;
    };

    std::unique_ptr<juce::AudioIODevice> device;
    const juce::String inputName, outputName;
    const DeviceFactory makeDevice;
    std::atomic<double> lastCycleMs { 0.0 };
    std::atomic<bool> running { false };
    bool stuckAtStop = false;
    juce::String refusal;
    CallbackRelay relay { *this };
    juce::AudioIODeviceCallback* callback = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuardedAlsaDevice)
};
