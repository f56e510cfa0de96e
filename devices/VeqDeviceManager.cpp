#include "VeqDeviceManager.h"
#include "JackDeviceType.h"
#include "LoopbackSimulator.h"

VeqDeviceManager::VeqDeviceManager()
    : VeqDeviceManager (std::vector<std::unique_ptr<juce::AudioIODeviceType>>())
{
}

VeqDeviceManager::VeqDeviceManager (std::vector<std::unique_ptr<juce::AudioIODeviceType>> deviceTypes)
{
    // The program's own types are made now rather than on first use: the framework scans
    // new types twice, and every JACK scan without an open device is a client that the
    // server sees come and go.
    if (deviceTypes.empty())
    {
        juce::OwnedArray<juce::AudioIODeviceType> types;
        createAudioDeviceTypes (types);

        for (auto* type : types)
            deviceTypes.emplace_back (type);

        types.clear (false);
    }

    // Types added before anyone asks for the list take the place of the system's own.
    for (auto& type : deviceTypes)
        addAudioDeviceType (std::move (type));

    startTimer (deviceCheckIntervalMs);
}

VeqDeviceManager::~VeqDeviceManager()
{
    stopTimer();
}

void VeqDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    juce::AudioDeviceManager::createAudioDeviceTypes (types);

    // Our JACK type where the framework puts its own, after ALSA; then the simulator,
    // after the real types, so that a real interface is still the one opened first.
    int jackIndex = types.size();

    for (int i = 0; i < types.size(); ++i)
        if (types[i]->getTypeName() == "ALSA")
            jackIndex = i + 1;

    types.insert (jackIndex, std::make_unique<JackDeviceType>());
    types.add (LoopbackSimulator::createType());
}

//==============================================================================
void VeqDeviceManager::timerCallback()
{
    auto* device = getCurrentAudioDevice();

    if (device != nullptr && ! device->isOpen())
    {
        // The device closed itself: keep what was chosen, and release the dead device so
        // that nothing goes on using it.
        lostDevice = LostDevice { getCurrentAudioDeviceType(), getAudioDeviceSetup() };
        juce::Logger::writeToLog ("Audio device \"" + device->getName() + "\" has stopped; it will be reopened when it is back");
        closeAudioDevice();
        sendChangeMessage();
        return;
    }

    if (device != nullptr)
        lostDevice.reset(); // something else was opened meanwhile
    else if (lostDevice.has_value())
        reopenLostDevice();
    else
        openFirstArrivingDevice();
}

void VeqDeviceManager::openFirstArrivingDevice()
{
    auto* type = getCurrentDeviceTypeObject();

    // A type that offers devices and has none open was left that way by the user.
    if (type == nullptr || ! type->getDeviceNames (false).isEmpty() || ! type->getDeviceNames (true).isEmpty())
        return;

    type->scanForDevices();

    const auto outputs = type->getDeviceNames (false);
    const auto inputs = type->getDeviceNames (true);

    if (outputs.isEmpty() && inputs.isEmpty())
        return;

    // As choosing the type would have done, had the devices been there then.
    auto setup = getAudioDeviceSetup();
    setup.outputDeviceName = outputs[juce::jmax (0, type->getDefaultDeviceIndex (false))];
    setup.inputDeviceName = inputs[juce::jmax (0, type->getDefaultDeviceIndex (true))];
    openAndLog (setup, "has appeared and is open");
}

bool VeqDeviceManager::openAndLog (const AudioDeviceSetup& setup, const juce::String& whatHappened)
{
    if (setAudioDeviceSetup (setup, true).isNotEmpty() || getCurrentAudioDevice() == nullptr)
        return false;

    juce::Logger::writeToLog ("Audio device \"" + getCurrentAudioDevice()->getName() + "\" " + whatHappened);
    return true;
}

void VeqDeviceManager::reopenLostDevice()
{
    auto* type = getCurrentDeviceTypeObject();
    const auto& setup = lostDevice->setup;
    const auto chosen = getAudioDeviceSetup();

    if (type == nullptr || type->getTypeName() != lostDevice->typeName
        || chosen.outputDeviceName != setup.outputDeviceName || chosen.inputDeviceName != setup.inputDeviceName)
    {
        lostDevice.reset(); // the user has chosen something else since
        return;
    }

    type->scanForDevices();

    const bool listed = (setup.outputDeviceName.isEmpty() || type->getDeviceNames (false).contains (setup.outputDeviceName))
        && (setup.inputDeviceName.isEmpty() || type->getDeviceNames (true).contains (setup.inputDeviceName));

    if (listed && openAndLog (setup, "reopened"))
        lostDevice.reset();
}
