#include "VeqDeviceManager.h"
#include "support/ShutdownLog.h"
#include "devices/alsa/AlsaStartProbe.h"
#include "AudioServers.h"
#include "devices/alsa/GuardedAlsaDeviceType.h"
#include "devices/jack/JackDeviceType.h"
#include "devices/simulator/LoopbackSimulator.h"
#include "devices/pipewire/PipeWireDeviceType.h"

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

    for (auto* type : getAvailableDeviceTypes())
        type->addListener (&typeWatcher);

    startTimer (deviceCheckIntervalMs);
}

VeqDeviceManager::~VeqDeviceManager()
{
    stopTimer();
    cancelPendingUpdate();

    for (auto* type : getAvailableDeviceTypes())
        type->removeListener (&typeWatcher);

    // Closed here rather than by the framework's manager, so that the way out names it.
    if (auto* device = getCurrentAudioDevice())
    {
        ShutdownLog::step ("closing the audio device \"" + device->getName() + "\" (" + device->getTypeName() + ")");
        closeAudioDevice();
        ShutdownLog::step ("audio device closed");
    }
}

void VeqDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    juce::AudioDeviceManager::createAudioDeviceTypes (types);

    // Our JACK type where the framework puts its own, after ALSA, and PipeWire's after it;
    // then the simulator, after the real types, so that a real interface is still the one
    // opened first.
    int jackIndex = types.size();

    for (int i = 0; i < types.size(); ++i)
    {
        if (types[i]->getTypeName() == "ALSA")
        {
            std::unique_ptr<juce::AudioIODeviceType> framework (types.removeAndReturn (i));
            types.insert (i, std::make_unique<GuardedAlsaDeviceType> (std::move (framework)));
            jackIndex = i + 1;
        }
    }

    types.insert (jackIndex, std::make_unique<JackDeviceType>());
    types.insert (jackIndex + 1, std::make_unique<PipeWireDeviceType>());
    types.add (LoopbackSimulator::createType());
}

//==============================================================================
void VeqDeviceManager::openStartDevice (const juce::XmlElement* savedSetup)
{
    const bool restored = savedSetup != nullptr && restoreSavedSetup (*savedSetup);
    const bool onDefault = ! restored && openDefaultDevice();

    // Listeners that looked before the choice look again.
    startDeviceChosen = true;
    sendChangeMessage();

    // A plain first start, on the default device, leaves the log alone.
    if (onDefault)
        return;

    if (auto* device = getCurrentAudioDevice())
        juce::Logger::writeToLog (
            startDeviceLogPrefix + device->getName().quoted() + " (" + getCurrentAudioDeviceType() + ")");
    else
        juce::Logger::writeToLog (
            juce::String (startDeviceLogPrefix) + "none; no audio device opens with an input and an output");
}

bool VeqDeviceManager::openDefaultDevice()
{
    // The type the framework starts on: the current one while it lists devices, else the
    // first that does.
    const auto hasDevices = [] (juce::AudioIODeviceType* t)
    { return ! t->getDeviceNames (true).isEmpty() || ! t->getDeviceNames (false).isEmpty(); };

    auto* type = getCurrentDeviceTypeObject();

    // Where PipeWire runs, its own type, rather than an ALSA device that leads into it
    // (and resamples the graph's rate to the device's).
    if (auto* preferred = AudioServers::findPreferredType (getAvailableDeviceTypes()))
    {
        type = preferred;

        // The framework starts on its first type that lists devices: choosing the type
        // opens its default output once, which the defaults below then replace.
        setCurrentAudioDeviceType (type->getTypeName(), false);
    }
    else if (type == nullptr || ! hasDevices (type))
        for (auto* t : getAvailableDeviceTypes())
            if (hasDevices (t))
            {
                type = t;
                break;
            }

    // That type's own default devices. The framework (since JUCE 7) passes over a default
    // device that lists no sample rates for the first device that does, which among ALSA's
    // plug-ins is whichever happens to answer (the JACK plug-in into whatever the server's
    // ports carry), not the system's default.
    AudioDeviceSetup defaults;

    if (type != nullptr)
    {
        defaults.outputDeviceName = type->getDeviceNames (false)[type->getDefaultDeviceIndex (false)];
        defaults.inputDeviceName = type->getDeviceNames (true)[type->getDefaultDeviceIndex (true)];
    }

    const auto error = initialise (1, 1, nullptr, false, {}, &defaults);

    for (auto* t : getAvailableDeviceTypes())
    {
        if (t->getTypeName() == "ASIO")
        {
            setCurrentAudioDeviceType ("ASIO", false);
            break;
        }
    }

    if (hasOpenInputAndOutput())
        return true;

    if (auto* device = getCurrentAudioDevice())
        juce::Logger::writeToLog (
            "Audio device " + device->getName().quoted() + " has no input or no output; looking for one that has both");
    else if (defaults.outputDeviceName.isNotEmpty())
        juce::Logger::writeToLog ("The default audio device " + defaults.outputDeviceName.quoted() + " did not open"
            + (error.isNotEmpty() ? ": " + error : juce::String()) + "; looking for one with an input and an output");
    else
        juce::Logger::writeToLog ("There is no default audio device; looking for one with an input and an output");

    // The default device has had its chance.
    const auto defaultSetup = getAudioDeviceSetup();
    openFirstWorkingDevice (getCurrentAudioDeviceType(), defaultSetup.inputDeviceName, defaultSetup.outputDeviceName);
    return false;
}

bool VeqDeviceManager::hasOpenInputAndOutput()
{
    auto* device = getCurrentAudioDevice();

    // Not the active channels: a JACK device marks its channels active only once its
    // ports are connected, which the server reports some time after opening.
    return device != nullptr && device->isOpen() && ! device->getInputChannelNames().isEmpty()
        && ! device->getOutputChannelNames().isEmpty();
}

bool VeqDeviceManager::restoreSavedSetup (const juce::XmlElement& savedSetup)
{
    const auto typeName = savedSetup.getStringAttribute ("deviceType");
    const auto inputName = savedSetup.getStringAttribute ("audioInputDeviceName");
    const auto outputName = savedSetup.getStringAttribute ("audioOutputDeviceName");
    const auto described = "The saved audio device (" + typeName + ": output " + outputName.quoted() + ", input "
        + inputName.quoted() + ")";

    auto* type = [&]() -> juce::AudioIODeviceType*
    {
        for (auto* t : getAvailableDeviceTypes())
            if (t->getTypeName() == typeName)
                return t;

        return nullptr;
    }();

    if (type == nullptr)
    {
        juce::Logger::writeToLog (described + " is not available: this machine has no such device type");
        return false;
    }

    type->scanForDevices();

    if ((inputName.isNotEmpty() && ! type->getDeviceNames (true).contains (inputName))
        || (outputName.isNotEmpty() && ! type->getDeviceNames (false).contains (outputName)))
    {
        juce::Logger::writeToLog (described + " is not there now");
        return false;
    }

    if (const auto error = initialise (1, 1, &savedSetup, false); error.isNotEmpty())
        juce::Logger::writeToLog (described + " did not open: " + error);
    else if (! hasOpenInputAndOutput())
        juce::Logger::writeToLog (described + " opened without an input or an output");

    return hasOpenInputAndOutput();
}

bool VeqDeviceManager::openFirstWorkingDevice (
    const juce::String& triedType, const juce::String& triedInput, const juce::String& triedOutput)
{
    // Interfaces and servers first: an ALSA plug-in that only leads into a sound server
    // (JACK, PipeWire) comes after the server's own type, and the simulator comes last.
    for (const bool firstPass : { true, false })
    {
        for (auto* type : getAvailableDeviceTypes())
        {
            type->scanForDevices();
            const auto inputs = type->getDeviceNames (true);
            const bool isAlsa = type->getTypeName() == "ALSA";

            if (firstPass && type->getTypeName() == LoopbackSimulator::typeName)
                continue;

            for (const auto& name : type->getDeviceNames (false))
            {
                if (! inputs.contains (name)
                    || (type->getTypeName() == triedType && name == triedInput && name == triedOutput))
                    continue;

                if (isAlsa && firstPass != AlsaStartProbe::findPcmId (name, false).contains ("CARD="))
                    continue;

                // Devices without channels (most ALSA plug-ins) are not worth opening.
                const std::unique_ptr<juce::AudioIODevice> probe (type->createDevice (name, name));

                if (probe == nullptr || probe->getInputChannelNames().isEmpty()
                    || probe->getOutputChannelNames().isEmpty())
                    continue;

                if (getCurrentAudioDeviceType() != type->getTypeName())
                    setCurrentAudioDeviceType (type->getTypeName(), false);

                AudioDeviceSetup setup;
                setup.inputDeviceName = setup.outputDeviceName = name;
                setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
                setup.inputChannels.setBit (0);
                setup.outputChannels.setBit (0);

                if (const auto error = setAudioDeviceSetup (setup, false); error.isNotEmpty())
                    juce::Logger::writeToLog (
                        "Audio device \"" + name + "\" (" + type->getTypeName() + ") did not open: " + error);

                if (hasOpenInputAndOutput())
                    return true;
            }
        }
    }

    return false;
}

//==============================================================================
bool VeqDeviceManager::releaseStoppedDevice()
{
    auto* device = getCurrentAudioDevice();

    if (device == nullptr || device->isOpen())
        return false;

    // The device closed itself: keep what was chosen, and release the dead device so that
    // nothing goes on using it.
    lostDevice = LostDevice { getCurrentAudioDeviceType(), setupForReopening.value_or (getAudioDeviceSetup()) };
    setupForReopening.reset();
    const auto reason = device->getLastError();
    juce::Logger::writeToLog ("Audio device " + device->getName().quoted() + " has stopped"
        + (reason.isNotEmpty() ? ": " + reason : juce::String ("; it will be reopened when it is back")));
    closeAudioDevice();
    sendChangeMessage();
    return true;
}

void VeqDeviceManager::handleAsyncUpdate() { releaseStoppedDevice(); }

void VeqDeviceManager::timerCallback()
{
    if (releaseStoppedDevice())
        return;

    auto* device = getCurrentAudioDevice();

    if (device != nullptr)
    {
        lostDevice.reset(); // something else was opened meanwhile
        noticeSetupChange (*device);
        setupForReopening.reset();
    }
    else if (lostDevice.has_value())
        reopenLostDevice();
    else
        openFirstArrivingDevice();
}

void VeqDeviceManager::noticeSetupChange (juce::AudioIODevice& device)
{
    // The manager's set-up holds what the device ran at when it last started.
    const auto started = getAudioDeviceSetup();

    if (&device != watchedDevice)
    {
        watchedDevice = &device;
        watchedRate = started.sampleRate;
        watchedBufferSize = started.bufferSize;
    }

    const auto rate = device.getCurrentSampleRate();
    const auto bufferSize = device.getCurrentBufferSizeSamples();

    if (rate == watchedRate && bufferSize == watchedBufferSize)
        return;

    watchedRate = rate;
    watchedBufferSize = bufferSize;

    // The manager's own set-up follows a change that the device's type reported, so it
    // cannot tell the server's changes from the user's: both are logged.
    juce::Logger::writeToLog ("Audio device " + device.getName().quoted() + " now runs at "
        + juce::String (juce::roundToInt (rate)) + " Hz with a buffer of " + juce::String (bufferSize) + " samples");

    sendChangeMessage();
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

void VeqDeviceManager::reopenLostDeviceWith (const AudioDeviceSetup& setup)
{
    if (lostDevice.has_value())
        lostDevice->setup = setup;
    else
        setupForReopening = setup;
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

    const auto listedBefore =
        type->getDeviceNames (false).joinIntoString ("\n") + "\n\n" + type->getDeviceNames (true).joinIntoString ("\n");
    type->scanForDevices();

    // What shows the lists follows them while the device is away (they empty when its
    // server goes).
    if (listedBefore
        != type->getDeviceNames (false).joinIntoString ("\n") + "\n\n"
            + type->getDeviceNames (true).joinIntoString ("\n"))
        sendChangeMessage();

    const bool listed =
        (setup.outputDeviceName.isEmpty() || type->getDeviceNames (false).contains (setup.outputDeviceName))
        && (setup.inputDeviceName.isEmpty() || type->getDeviceNames (true).contains (setup.inputDeviceName));

    if (listed && openAndLog (setup, "reopened"))
        lostDevice.reset();
}
