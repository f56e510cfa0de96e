#include "JackGraphWatcher.h"

JackGraphWatcher::JackGraphWatcher()
{
    client = jack_client_open ("veq-test-watcher", JackNoStartServer, nullptr);

    if (client == nullptr)
        return;

    jack_set_client_registration_callback (client, clientRegistered, this);
    jack_set_port_registration_callback (client, portRegistered, this);

    // JACK tells only running clients of others.
    if (jack_activate (client) != 0)
    {
        jack_client_close (client);
        client = nullptr;
    }
}

JackGraphWatcher::~JackGraphWatcher()
{
    if (client != nullptr)
        jack_client_close (client);
}

juce::StringArray JackGraphWatcher::getClientsRegistered() const
{
    const juce::ScopedLock sl (lock);
    return clients;
}

juce::StringArray JackGraphWatcher::getPortsRegistered() const
{
    const juce::ScopedLock sl (lock);
    return ports;
}

void JackGraphWatcher::clientRegistered (const char* name, int registered, void* watcher)
{
    auto& self = *static_cast<JackGraphWatcher*> (watcher);

    if (registered != 0)
    {
        const juce::ScopedLock sl (self.lock);
        self.clients.add (juce::String::fromUTF8 (name));
    }
}

void JackGraphWatcher::portRegistered (jack_port_id_t port, int registered, void* watcher)
{
    auto& self = *static_cast<JackGraphWatcher*> (watcher);

    if (registered == 0)
        return;

    if (auto* registeredPort = jack_port_by_id (self.client, port))
    {
        const juce::ScopedLock sl (self.lock);
        self.ports.add (juce::String::fromUTF8 (jack_port_name (registeredPort)));
    }
}
