#pragma once

#include "LoopbackTestSetup.h"

#include <juce_audio_devices/juce_audio_devices.h>

/** A device type whose devices are LoopbackTestDevices. Its name comes from the setup,
    so tests can pose as "ASIO", "CoreAudio" or "Windows Audio".
*/
class LoopbackTestDeviceType : public juce::AudioIODeviceType
{
public:
    explicit LoopbackTestDeviceType (const LoopbackTestSetup& setup);

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    LoopbackTestSetup setup;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopbackTestDeviceType)
};
