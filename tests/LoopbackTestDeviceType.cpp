/*
 * Serves the device names listed in a LoopbackTestSetup as a JUCE device type, and builds a
 * LoopbackTestDevice sharing that setup for any listed name.
 */
#include "LoopbackTestDeviceType.h"
#include "LoopbackTestDevice.h"

LoopbackTestDeviceType::LoopbackTestDeviceType (const LoopbackTestSetup& deviceSetup)
    : AudioIODeviceType (deviceSetup.typeName)
    , setup (deviceSetup)
{
}

juce::StringArray LoopbackTestDeviceType::getDeviceNames (bool) const
{
    return setup.deviceNames;
}

int LoopbackTestDeviceType::getDefaultDeviceIndex (bool) const
{
    return 0;
}

int LoopbackTestDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool) const
{
    // A null device gets -1, and so does a device whose name the setup does not list.
    return device != nullptr ? setup.deviceNames.indexOf (device->getName()) : -1;
}

juce::AudioIODevice* LoopbackTestDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    // The output name wins; the input name is used only when the output name is empty.
    const auto name = outputDeviceName.isNotEmpty() ? outputDeviceName : inputDeviceName;

    if (! setup.deviceNames.contains (name))
        return nullptr;

    // Ownership passes to the caller, as the framework's interface requires.
    return std::make_unique<LoopbackTestDevice> (name, setup).release();
}
