#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** The framework's ALSA device type, handing out GuardedAlsaDevices. */
class GuardedAlsaDeviceType : public juce::AudioIODeviceType, private juce::AudioIODeviceType::Listener
{
public:
    explicit GuardedAlsaDeviceType (std::unique_ptr<juce::AudioIODeviceType> frameworkType);
    ~GuardedAlsaDeviceType() override;

    void scanForDevices() override { type->scanForDevices(); }
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override { return type->getDefaultDeviceIndex (forInput); }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return type->hasSeparateInputsAndOutputs(); }
    juce::AudioIODevice* createDevice (
        const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

    /** A device name as the input list shows it. ALSA describes its "default" PCM, which
        also records, as "Default ALSA Output (…)"; in the input list it is the input.
    */
    static juce::String nameAsInput (const juce::String& name);

private:
    void audioDeviceListChanged() override { callDeviceChangeListeners(); }

    std::unique_ptr<juce::AudioIODeviceType> type;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuardedAlsaDeviceType)
};
