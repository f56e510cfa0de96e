#pragma once

#include "LoopbackSetup.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <vector>

/** A device type whose devices are LoopbackDevices, each with a setup of its own.
    Its name is free, so tests can pose as "ASIO", "CoreAudio" or "Windows Audio".
*/
class LoopbackDeviceType : public juce::AudioIODeviceType
{
public:
    /** A type named after the setup, with one device of that setup per device name. */
    explicit LoopbackDeviceType (const LoopbackSetup& setup);

    /** A type with the given devices, in this order. */
    LoopbackDeviceType (const juce::String& typeName, std::vector<std::pair<juce::String, LoopbackSetup>> devices);

    /** One type per setup, for a device manager that is to offer only these. */
    static std::vector<std::unique_ptr<juce::AudioIODeviceType>> createTypes (const std::vector<LoopbackSetup>& setups);

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (
        const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    std::vector<std::pair<juce::String, LoopbackSetup>> devices;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopbackDeviceType)
};
