#include "JackDeviceType.h"
#include "JackDevice.h"

JackDeviceType::JackDeviceType()
    : AudioIODeviceType (typeName)
{
    // Without a server libjack complains on standard error at every scan; the device lists
    // and the program's own messages already say that JACK is not running.
    jack_set_error_function ([] (const char*) {});
    jack_set_info_function ([] (const char*) {});
}

JackDeviceType::~JackDeviceType()
{
    jassert (devicesWithClients.isEmpty()); // devices go before their type
}

void JackDeviceType::scanForDevices()
{
    jack_client_t* scanner = nullptr;

    for (auto* device : devicesWithClients)
        if ((scanner = device->getLiveClient()) != nullptr)
            break;

    const bool ownScanner = scanner == nullptr;

    if (ownScanner)
        scanner = jack_client_open (JUCE_JACK_CLIENT_NAME " scan", JackNoStartServer, nullptr);

    lastScan = scanner != nullptr ? JackPortGraph::read (scanner, false) : JackPortGraph();

    // Our own clients are no devices: neither this program's nor another instance's by the same name.
    juce::StringArray ownClients { JUCE_JACK_CLIENT_NAME };

    for (auto* device : devicesWithClients)
        if (auto* client = device->getLiveClient())
            ownClients.add (juce::String::fromUTF8 (jack_get_client_name (client)));

    if (ownScanner && scanner != nullptr)
        jack_client_close (scanner);

    inputNames = lastScan.getClientNames (false);
    outputNames = lastScan.getClientNames (true);

    for (const auto& own : ownClients)
    {
        inputNames.removeString (own);
        outputNames.removeString (own);
    }
}

juce::StringArray JackDeviceType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? inputNames : outputNames;
}

int JackDeviceType::getDefaultDeviceIndex (bool) const { return 0; }

int JackDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (auto* jackDevice = dynamic_cast<JackDevice*> (device))
        return asInput ? inputNames.indexOf (jackDevice->getInputClientName())
                       : outputNames.indexOf (jackDevice->getOutputClientName());

    return -1;
}

juce::AudioIODevice* JackDeviceType::createDevice (
    const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    if (! inputNames.contains (inputDeviceName) && ! outputNames.contains (outputDeviceName))
        return nullptr;

    // The caller takes ownership, as the framework's interface requires.
    return new JackDevice (*this, outputDeviceName, inputDeviceName);
}
