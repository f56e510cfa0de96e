#pragma once

#include <juce_core/juce_core.h>

#include <jack/jack.h>

#include <vector>

/** The audio ports of a JACK server at one moment, as one client reads them: who has
    which ports, which are connected, and the server's rate and period.
*/
class JackPortGraph
{
public:
    struct Port
    {
        juce::String clientName, shortName;
        bool isInput = false; // audio goes into it: a playback port or a client's input
        bool isTerminal = false; // audio ends here (an input) or starts here (an output), as at a converter
        juce::StringArray connections; // full names of the ports it is connected to

        juce::String getFullName() const { return clientName + ":" + shortName; }
    };

    JackPortGraph() = default;
    JackPortGraph (std::vector<Port> ports, double sampleRate, int bufferSize);

    /** What the client sees now. Connections cost a query per port, so they are read only
        when asked for. Not on a process thread.
    */
    static JackPortGraph read (jack_client_t* client, bool withConnections);

    const std::vector<Port>& getPorts() const noexcept { return ports; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getBufferSize() const noexcept { return bufferSize; }

    /** The clients that have ports of one direction, in the order of their first such port. */
    juce::StringArray getClientNames (bool withInputPorts) const;

    /** One client's ports of one direction, by their short names, in JACK's order. */
    juce::StringArray getPortNames (const juce::String& clientName, bool inputPorts) const;

    /** A way by which audio that leaves the client's output ports comes back to its input
        ports through the graph, as "client:out_1 -> other -> client:in_1"; empty when there
        is none.

        As JACK assumes when it carries latency through a client, every client is taken to
        pass what its inputs hear on to all of its outputs; a terminal port ends the way
        (the audio leaves the graph there, as at a sound card's playback port).
    */
    juce::String findLoopBack (const juce::String& clientName) const;

private:
    std::vector<Port> ports;
    double sampleRate = 0.0;
    int bufferSize = 0;
};
