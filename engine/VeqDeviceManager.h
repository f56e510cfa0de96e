#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** The program's audio device manager: the framework's device types, with JACK devices
    that report the latency JACK knows of, followed by the loop-back simulator.
*/
class VeqDeviceManager : public juce::AudioDeviceManager
{
public:
    VeqDeviceManager() = default;

    /** A manager offering only the given device types (tests use it for devices of their own). */
    explicit VeqDeviceManager (std::vector<std::unique_ptr<juce::AudioIODeviceType>> deviceTypes);

    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeqDeviceManager)
};
