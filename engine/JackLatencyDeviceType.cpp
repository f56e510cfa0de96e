#include "JackLatencyDeviceType.h"
#include "JackLatencyDevice.h"

JackLatencyDeviceType::JackLatencyDeviceType (std::unique_ptr<juce::AudioIODeviceType> frameworkType)
    : AudioIODeviceType (frameworkType->getTypeName())
    , type (std::move (frameworkType))
{
    type->addListener (this);
}

JackLatencyDeviceType::~JackLatencyDeviceType()
{
    type->removeListener (this);
}

int JackLatencyDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (auto* wrapper = dynamic_cast<JackLatencyDevice*> (device))
        return type->getIndexOfDevice (&wrapper->getWrappedDevice(), asInput);

    return type->getIndexOfDevice (device, asInput);
}

juce::AudioIODevice* JackLatencyDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    std::unique_ptr<juce::AudioIODevice> device (type->createDevice (outputDeviceName, inputDeviceName));

    if (device == nullptr)
        return nullptr;

    // The caller takes ownership, as the framework's interface requires.
    return std::make_unique<JackLatencyDevice> (std::move (device)).release();
}
