#pragma once

#include "devices/JackPortGraph.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <vector>

/** The audio part of a PipeWire graph at one moment, as the registry and the metadata
    show it to a client: nodes, their ports, the links between them, the clock settings and
    the session's default devices.
*/
struct PipeWireGraph
{
    struct Node
    {
        juce::String name, description, mediaClass;

        /** What a user knows the node by: its description, else its nick, else its name. */
        juce::String getDisplayName() const { return description.isNotEmpty() ? description : name; }
    };

    struct Port
    {
        std::uint32_t nodeId = 0;
        bool isInput = false, isMonitor = false, isTerminal = false;
        juce::String name, channel; // channel: the position name, such as "FL" or "MONO"
    };

    struct Link
    {
        std::uint32_t outputPort = 0, inputPort = 0;
    };

    /** The graph-wide clock settings, as the "settings" metadata holds them. */
    struct Clock
    {
        int rate = 0, quantum = 0, minQuantum = 0, maxQuantum = 0, forceRate = 0, forceQuantum = 0;
        juce::Array<int> allowedRates;
    };

    std::map<std::uint32_t, Node> nodes;
    std::map<std::uint32_t, Port> ports;
    std::map<std::uint32_t, Link> links;
    Clock clock;
    juce::String defaultSinkName, defaultSourceName; // node names, where a session manager set them

    /** The nodes a device can be made of: sinks and duplex nodes take audio in (outputs of
        the program), sources and duplex nodes give it out (inputs of the program).
    */
    std::vector<std::uint32_t> getDeviceNodes (bool asInput) const;

    /** The device node whose display name or node name is the given one; 0 for none. */
    std::uint32_t findDeviceNode (const juce::String& name, bool asInput) const;

    /** A node's ports that feed the program's inputs (its outputs, monitors left out) or take
        the program's outputs (its inputs), in the registry's order.
    */
    std::vector<std::uint32_t> getChannelPorts (std::uint32_t nodeId, bool asInput) const;

    /** The ports' position names (port names where a port has none). */
    juce::StringArray getChannelNames (std::uint32_t nodeId, bool asInput) const;

    /** The rates the graph may run at: the allowed ones, with the current one among them. */
    juce::Array<double> getAllowedRates() const;

    /** The power-of-two quanta between the graph's smallest and largest. */
    juce::Array<int> getAllowedQuanta() const;

    /** The same graph as ports and connections, named "node name:port name", as JACK would
        show it; terminal ports end a way through the graph there.
    */
    JackPortGraph toPortGraph() const;
};
