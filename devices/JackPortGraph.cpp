#include "JackPortGraph.h"

#include <map>

namespace
{
/** A list of names from libjack, freed with it. */
struct JackNames
{
    explicit JackNames (const char** namesToOwn)
        : names (namesToOwn)
    {
    }

    ~JackNames()
    {
        if (names != nullptr)
            jack_free (names);
    }

    juce::StringArray toArray() const
    {
        juce::StringArray result;

        for (auto** name = names; name != nullptr && *name != nullptr; ++name)
            result.add (juce::String::fromUTF8 (*name));

        return result;
    }

    const char** const names;

    JUCE_DECLARE_NON_COPYABLE (JackNames)
};
}

JackPortGraph::JackPortGraph (std::vector<Port> graphPorts, double rate, int periodSize)
    : ports (std::move (graphPorts))
    , sampleRate (rate)
    , bufferSize (periodSize)
{
}

JackPortGraph JackPortGraph::read (jack_client_t* client, bool withConnections)
{
    std::vector<Port> found;

    for (const auto& name : JackNames (jack_get_ports (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, 0)).toArray())
    {
        auto* port = jack_port_by_name (client, name.toRawUTF8());

        if (port == nullptr)
            continue; // gone since the list was made

        // Client names may hold colons too; the short name is the port's own part.
        const auto shortName = juce::String::fromUTF8 (jack_port_short_name (port));
        const auto flags = jack_port_flags (port);

        Port entry;
        entry.clientName = name.dropLastCharacters (shortName.length() + 1);
        entry.shortName = shortName;
        entry.isInput = (flags & JackPortIsInput) != 0;
        entry.isTerminal = (flags & JackPortIsTerminal) != 0;

        if (withConnections)
            entry.connections = JackNames (jack_port_get_all_connections (client, port)).toArray();

        found.push_back (std::move (entry));
    }

    return { std::move (found), (double) jack_get_sample_rate (client), (int) jack_get_buffer_size (client) };
}

juce::StringArray JackPortGraph::getClientNames (bool withInputPorts) const
{
    juce::StringArray names;

    for (const auto& port : ports)
        if (port.isInput == withInputPorts)
            names.addIfNotAlreadyThere (port.clientName);

    return names;
}

juce::StringArray JackPortGraph::getPortNames (const juce::String& clientName, bool inputPorts) const
{
    juce::StringArray names;

    for (const auto& port : ports)
        if (port.clientName == clientName && port.isInput == inputPorts)
            names.add (port.shortName);

    return names;
}

juce::String JackPortGraph::findLoopBack (const juce::String& clientName) const
{
    std::map<juce::String, const Port*> byName;

    for (const auto& port : ports)
        byName[port.getFullName()] = &port;

    // A breadth-first walk over clients, from the client's own outputs; each client
    // reached keeps the client it was reached from, and the own output the way began at.
    struct Reached
    {
        juce::String from, startPort;
    };

    std::map<juce::String, Reached> reached { { clientName, {} } };
    juce::StringArray queue { clientName };

    for (int next = 0; next < queue.size(); ++next)
    {
        const auto current = queue[next];

        for (const auto& port : ports)
        {
            if (port.clientName != current || port.isInput || (port.isTerminal && current != clientName))
                continue;

            const auto startPort = current == clientName ? port.getFullName() : reached[current].startPort;

            for (const auto& connection : port.connections)
            {
                const auto found = byName.find (connection);

                if (found == byName.end() || ! found->second->isInput)
                    continue;

                const auto& destination = *found->second;

                if (destination.clientName == clientName)
                {
                    juce::StringArray way { destination.getFullName() };

                    for (auto client = current; client != clientName; client = reached[client].from)
                        way.insert (0, client);

                    way.insert (0, startPort);
                    return way.joinIntoString (" -> ");
                }

                if (destination.isTerminal || reached.count (destination.clientName) != 0)
                    continue;

                reached[destination.clientName] = { current, startPort };
                queue.add (destination.clientName);
            }
        }
    }

    return {};
}
