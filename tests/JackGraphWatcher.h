#pragma once

#include <juce_core/juce_core.h>

#include <jack/jack.h>

/** A client of the test's JACK server that notes every client and port that registers
    while it watches, so that a test can count what a program opens.
*/
class JackGraphWatcher
{
public:
    JackGraphWatcher();
    ~JackGraphWatcher();

    /** False when no server answered. */
    bool isWatching() const noexcept { return client != nullptr; }

    /** Each client's name as often as one of that name registered, in order. */
    juce::StringArray getClientsRegistered() const;

    /** The full names of the ports registered, in order. */
    juce::StringArray getPortsRegistered() const;

private:
    static void clientRegistered (const char* name, int registered, void* watcher);
    static void portRegistered (jack_port_id_t port, int registered, void* watcher);

    jack_client_t* client = nullptr;
    juce::CriticalSection lock; // the callbacks come on libjack's notification thread
    juce::StringArray clients, ports;

    JUCE_DECLARE_NON_COPYABLE (JackGraphWatcher)
};
