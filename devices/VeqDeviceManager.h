#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <optional>

/** The program's audio device manager: the framework's device types with our own JACK
    type among them, followed by the loop-back simulator.

    A device can close under the manager, as a JACK device does when its server goes
    away. The manager notices, lets the device go, and opens the same set-up again as
    soon as its type lists the device once more. Likewise a type chosen while it had no
    devices (JACK before its server runs) opens its default device once one appears.
*/
class VeqDeviceManager : public juce::AudioDeviceManager,
                         private juce::Timer
{
public:
    VeqDeviceManager();

    /** A manager offering only the given device types (tests use it for devices of their
        own); with none given, the program's own.
    */
    explicit VeqDeviceManager (std::vector<std::unique_ptr<juce::AudioIODeviceType>> deviceTypes);

    ~VeqDeviceManager() override;

    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;

    static constexpr int deviceCheckIntervalMs = 500;

private:
    void timerCallback() override;
    void reopenLostDevice();
    void openFirstArrivingDevice();

    /** Opens the set-up and logs what happened to the device; false when it did not open. */
    bool openAndLog (const AudioDeviceSetup& setup, const juce::String& whatHappened);

    struct LostDevice
    {
        juce::String typeName;
        AudioDeviceSetup setup;
    };

    std::optional<LostDevice> lostDevice;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeqDeviceManager)
};
