#include "JackLatencyDeviceType.h"
#include "JackLatencyDevice.h"

#include <jack/jack.h>

JackLatencyDeviceType::JackLatencyDeviceType (std::unique_ptr<juce::AudioIODeviceType> frameworkType)
    : AudioIODeviceType (frameworkType->getTypeName())
    , type (std::move (frameworkType))
{
    type->addListener (this);

    // Without a server libjack complains on standard error at every scan; the device lists
    // and the program's own messages already say that JACK is not running.
    jack_set_error_function ([] (const char*) {});
    jack_set_info_function ([] (const char*) {});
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
