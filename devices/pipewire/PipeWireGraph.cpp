/*
 * Answers questions about one snapshot of a PipeWire graph. It finds which nodes can serve as the
 * program's inputs or outputs by their media class, and which of their ports carry channels. It
 * also works out which rates and quanta the clock settings allow, and converts the snapshot to a
 * JackPortGraph whose connections are named "node:port". The program's inputs come from nodes that
 * give audio out, and its outputs go to nodes that take audio in, so each lookup flips asInput
 * against the node's or port's own direction.
 */
#include "PipeWireGraph.h"

namespace
{
bool takesAudioIn (const juce::String& mediaClass)
{
    return mediaClass == "Audio/Sink" || mediaClass == "Audio/Duplex";
}

bool givesAudioOut (const juce::String& mediaClass)
{
    // Audio/Source/Virtual counts as a source; the sink side matches no virtual class.
    return mediaClass == "Audio/Source" || mediaClass == "Audio/Duplex" || mediaClass == "Audio/Source/Virtual";
}
}

std::vector<std::uint32_t> PipeWireGraph::getDeviceNodes (bool asInput) const
{
    std::vector<std::uint32_t> found;

    for (const auto& [id, node] : nodes)
        if (asInput ? givesAudioOut (node.mediaClass) : takesAudioIn (node.mediaClass))
            found.push_back (id);

    return found;
}

std::uint32_t PipeWireGraph::findDeviceNode (const juce::String& name, bool asInput) const
{
    const auto candidates = getDeviceNodes (asInput);

    // Display names are tried on every candidate before any node name. So a node whose node name
    // equals another node's description loses to that other node.
    for (const bool byDisplayName : { true, false })
        for (const auto id : candidates)
            if ((byDisplayName ? nodes.at (id).getDisplayName() : nodes.at (id).name) == name)
                return id;

    return 0;
}

std::vector<std::uint32_t> PipeWireGraph::getChannelPorts (std::uint32_t nodeId, bool asInput) const
{
    std::vector<std::uint32_t> found;

    // The program's inputs hear the node's outputs; a sink's monitors are not among them,
    // while a duplex node's outputs, which PipeWire marks as monitors too, are its capture side.
    const auto node = nodes.find (nodeId);
    const bool monitorsCount = node != nodes.end() && node->second.mediaClass == "Audio/Duplex";

    // port.isInput != asInput: a program input takes the node's output ports, and a program output
    // takes its input ports.
    for (const auto& [id, port] : ports)
        if (port.nodeId == nodeId && port.isInput != asInput && (monitorsCount || ! port.isMonitor))
            found.push_back (id);

    return found;
}

juce::StringArray PipeWireGraph::getChannelNames (std::uint32_t nodeId, bool asInput) const
{
    juce::StringArray names;

    for (const auto id : getChannelPorts (nodeId, asInput))
    {
        const auto& port = ports.at (id);
        names.add (port.channel.isNotEmpty() ? port.channel : port.name);
    }

    return names;
}

juce::Array<double> PipeWireGraph::getAllowedRates() const
{
    juce::Array<double> rates;

    // A forced rate is the only rate offered, whatever the allowed list holds.
    if (clock.forceRate > 0)
        return { (double) clock.forceRate };

    for (const auto rate : clock.allowedRates)
        rates.addIfNotAlreadyThere ((double) rate);

    // The running rate is added even when it is not in the allowed list; the result has no
    // duplicates and is sorted in ascending order.
    if (clock.rate > 0)
        rates.addIfNotAlreadyThere ((double) clock.rate);

    rates.sort();
    return rates;
}

juce::Array<int> PipeWireGraph::getAllowedQuanta() const
{
    if (clock.forceQuantum > 0)
        return { clock.forceQuantum };

    juce::Array<int> quanta;

    // Doubling from 1 up to maxQuantum keeps the powers of two at or above minQuantum. A minimum
    // of 32 and a maximum of 8192 give 32, 64, …, 8192, and a maximum of 0 gives none.
    for (int quantum = 1; quantum <= clock.maxQuantum && quantum > 0; quantum *= 2)
        if (quantum >= clock.minQuantum)
            quanta.add (quantum);

    return quanta;
}

JackPortGraph PipeWireGraph::toPortGraph() const
{
    std::vector<JackPortGraph::Port> converted;
    std::map<std::uint32_t, size_t> indexOf;

    // A port whose node is not in the snapshot is named by its node id as a number.
    const auto fullName = [this] (const Port& port)
    {
        const auto node = nodes.find (port.nodeId);
        return (node != nodes.end() ? node->second.name : juce::String (port.nodeId)) + ":" + port.name;
    };

    for (const auto& [id, port] : ports)
    {
        const auto node = nodes.find (port.nodeId);
        // Every port gets its index, in map order, before any link is read, so a link can refer to
        // either end.
        indexOf[id] = converted.size();
        converted.push_back ({ node != nodes.end() ? node->second.name : juce::String (port.nodeId), port.name,
            port.isInput, port.isTerminal, {} });
    }

    for (const auto& [id, link] : links)
    {
        const auto out = indexOf.find (link.outputPort), in = indexOf.find (link.inputPort);

        // Links to ports missing from the snapshot are skipped. Each kept link is recorded on both
        // ends, and each end lists the other by its full name.
        if (out == indexOf.end() || in == indexOf.end())
            continue;

        converted[out->second].connections.add (fullName (ports.at (link.inputPort)));
        converted[in->second].connections.add (fullName (ports.at (link.outputPort)));
    }

    return JackPortGraph (std::move (converted), clock.rate, clock.quantum);
}
