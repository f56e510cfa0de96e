/*
 * Wraps the framework's ALSA device type and forwards most calls to it. It changes two things: in
 * the input list the default-output entries are renamed, and the devices it makes are
 * GuardedAlsaDevices. createDevice therefore maps a shown input name back to the framework's name
 * before opening.
 */
#include "GuardedAlsaDeviceType.h"
#include "GuardedAlsaDevice.h"

GuardedAlsaDeviceType::GuardedAlsaDeviceType (std::unique_ptr<juce::AudioIODeviceType> frameworkType)
    : AudioIODeviceType (frameworkType->getTypeName())
    , type (std::move (frameworkType))
{
    // Listens to the framework type so that its list changes reach this type's own listeners; the
    // destructor removes the listener.
    type->addListener (this);
}

GuardedAlsaDeviceType::~GuardedAlsaDeviceType() { type->removeListener (this); }

juce::String GuardedAlsaDeviceType::nameAsInput (const juce::String& name)
{
    static const juce::String outputLabel ("Default ALSA Output");

    // For example, "Default ALSA Output (x)" becomes "Default ALSA Input (x)"; other names pass
    // through unchanged.
    if (name.startsWith (outputLabel))
        return "Default ALSA Input" + name.substring (outputLabel.length());

    return name;
}

juce::StringArray GuardedAlsaDeviceType::getDeviceNames (bool wantInputNames) const
{
    auto names = type->getDeviceNames (wantInputNames);

    if (wantInputNames)
        for (auto& name : names)
            name = nameAsInput (name);

    return names;
}

int GuardedAlsaDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    // The framework type knows only its own devices, so a guarded one is looked up by the device
    // it wraps.
    if (auto* guarded = dynamic_cast<GuardedAlsaDevice*> (device))
        return type->getIndexOfDevice (&guarded->getWrappedDevice(), asInput);

    return type->getIndexOfDevice (device, asInput);
}

juce::AudioIODevice* GuardedAlsaDeviceType::createDevice (
    const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    // The framework knows the input by its own name, at the same place in its list.
    auto frameworkInputName = inputDeviceName;

    // Renaming keeps the list's order and length, so the same index finds the framework's name. A
    // name not in the list is passed on as given.
    if (const auto index = getDeviceNames (true).indexOf (inputDeviceName); index >= 0)
        frameworkInputName = type->getDeviceNames (true)[index];

    std::unique_ptr<juce::AudioIODevice> device (type->createDevice (outputDeviceName, frameworkInputName));

    if (device == nullptr)
        return nullptr;

    // The caller takes ownership, as the framework's interface requires.
    // A device left behind stuck inside ALSA is replaced by another of the same PCMs.
    auto makeDevice = [frameworkType = type.get(), outputDeviceName, frameworkInputName] {
        // The factory holds the framework type by raw pointer, so it is only valid while this type
        // lives.
        return std::unique_ptr<juce::AudioIODevice> (
            frameworkType->createDevice (outputDeviceName, frameworkInputName));
    };

    return std::make_unique<GuardedAlsaDevice> (
        std::move (device), frameworkInputName, outputDeviceName, std::move (makeDevice))
        .release();
}
