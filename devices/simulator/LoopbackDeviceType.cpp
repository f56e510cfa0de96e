#include "LoopbackDeviceType.h"
#include "LoopbackDevice.h"

LoopbackDeviceType::LoopbackDeviceType (const LoopbackSetup& setup)
    : AudioIODeviceType (setup.typeName)
{
    for (const auto& name : setup.deviceNames)
        devices.emplace_back (name, setup);
}

LoopbackDeviceType::LoopbackDeviceType (
    const juce::String& typeName, std::vector<std::pair<juce::String, LoopbackSetup>> deviceSetups)
    : AudioIODeviceType (typeName)
    , devices (std::move (deviceSetups))
{
    for (auto& device : devices)
        device.second.typeName = typeName;
}

juce::StringArray LoopbackDeviceType::getDeviceNames (bool) const
{
    juce::StringArray names;

    for (const auto& device : devices)
        names.add (device.first);

    return names;
}

int LoopbackDeviceType::getDefaultDeviceIndex (bool) const { return 0; }

int LoopbackDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    return device != nullptr ? getDeviceNames (asInput).indexOf (device->getName()) : -1;
}

juce::AudioIODevice* LoopbackDeviceType::createDevice (
    const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    const auto name = outputDeviceName.isNotEmpty() ? outputDeviceName : inputDeviceName;

    for (const auto& [deviceName, setup] : devices)
        if (deviceName == name)
            return std::make_unique<LoopbackDevice> (name, setup)
                .release(); // the caller owns it, as the framework's interface requires

    return nullptr;
}

std::vector<std::unique_ptr<juce::AudioIODeviceType>> LoopbackDeviceType::createTypes (
    const std::vector<LoopbackSetup>& setups)
{
    std::vector<std::unique_ptr<juce::AudioIODeviceType>> types;

    for (const auto& setup : setups)
        types.push_back (std::make_unique<LoopbackDeviceType> (setup));

    return types;
}
