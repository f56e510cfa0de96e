#include "PipeWireDevice.h"
#include "PipeWireDeviceType.h"

#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>

namespace
{
/** The channels asked for that the device has. */
juce::BigInteger limitChannels (const juce::BigInteger& asked, int available)
{
    auto channels = asked;
    channels.setRange (available, juce::jmax (0, channels.getHighestBit() + 1 - available), false);
    return channels;
}

// Longer than any quantum the graph allows (PipeWire's limit is 8192).
constexpr size_t longestQuantum = 16384;

constexpr int settleTimeoutMs = 3000;
constexpr int cleanCyclesBeforeUse = 4;
constexpr int lossCheckIntervalMs = 100;
}

PipeWireDevice::PipeWireDevice (PipeWireDeviceType& deviceType, const juce::String& outputName,
    const juce::String& inputName, const juce::String& outputNode, const juce::String& inputNode)
    : AudioIODevice (outputName.isEmpty() ? inputName : outputName, PipeWireDeviceType::typeName)
    , type (deviceType)
    , outputDeviceName (outputName)
    , inputDeviceName (inputName)
    , outputNodeName (outputNode)
    , inputNodeName (inputNode)
{
    silence.assign (longestQuantum, 0.0f);
    discarded.assign (longestQuantum, 0.0f);
}

PipeWireDevice::~PipeWireDevice() { close(); }

//==============================================================================
PipeWireGraph PipeWireDevice::readGraph() const
{
    if (connection != nullptr && connection->isAlive())
        return connection->getGraph();

    return type.getLastScan();
}

juce::StringArray PipeWireDevice::getOutputChannelNames()
{
    const auto graph = readGraph();
    return graph.getChannelNames (graph.findDeviceNode (outputNodeName, false), false);
}

juce::StringArray PipeWireDevice::getInputChannelNames()
{
    const auto graph = readGraph();
    return graph.getChannelNames (graph.findDeviceNode (inputNodeName, true), true);
}

juce::Array<double> PipeWireDevice::getAvailableSampleRates()
{
    auto rates = readGraph().getAllowedRates();

    if (const auto current = rate.load(); isOpen() && current > 0)
        rates.addIfNotAlreadyThere ((double) current);

    rates.sort();
    return rates;
}

juce::Array<int> PipeWireDevice::getAvailableBufferSizes()
{
    auto quanta = readGraph().getAllowedQuanta();

    if (const auto current = quantum.load(); isOpen() && current > 0)
        quanta.addIfNotAlreadyThere (current);

    quanta.sort();
    return quanta;
}

int PipeWireDevice::getDefaultBufferSize()
{
    const auto graph = readGraph();
    return graph.clock.forceQuantum > 0 ? graph.clock.forceQuantum : graph.clock.quantum;
}

int PipeWireDevice::getCurrentBufferSizeSamples()
{
    if (const auto current = quantum.load(); isOpen() && current > 0)
        return current;

    return getDefaultBufferSize();
}

double PipeWireDevice::getCurrentSampleRate()
{
    if (const auto current = rate.load(); isOpen() && current > 0)
        return current;

    const auto graph = readGraph();
    return graph.clock.forceRate > 0 ? graph.clock.forceRate : graph.clock.rate;
}

//==============================================================================
juce::String PipeWireDevice::open (
    const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate, int bufferSize)
{
    close();
    lastError.clear();
    lossReported = false;

    connection = type.getConnection (lastError);

    if (connection == nullptr)
        return lastError;

    const auto graph = connection->getGraph();
    const auto inputNode = graph.findDeviceNode (inputNodeName, true);
    const auto outputNode = graph.findDeviceNode (outputNodeName, false);

    if ((inputNodeName.isNotEmpty() && inputNode == 0) || (outputNodeName.isNotEmpty() && outputNode == 0))
        return lastError =
                   "PipeWire has no node " + (inputNode == 0 ? inputNodeName : outputNodeName).quoted() + " now";

    activeInputs = limitChannels (inputChannels, (int) graph.getChannelPorts (inputNode, true).size());
    activeOutputs = limitChannels (outputChannels, (int) graph.getChannelPorts (outputNode, false).size());

    if (lastError = makeNode (graph, sampleRate, bufferSize); lastError.isEmpty())
        lastError = linkPorts (graph);

    if (lastError.isNotEmpty())
    {
        destroyNode();
        return lastError;
    }

    // The node moves to the linked nodes' driver, which disturbs its first cycles there. It
    // is ready once a few cycles in a row have run undisturbed; they tell the rate and
    // quantum in force, which the caller reads next.
    connection->sync();
    int glitchesSeen = glitches.load(), cleanFrom = cycles.load();

    waitFor (
        [&]
        {
            if (glitches.load() != glitchesSeen)
            {
                glitchesSeen = glitches.load();
                cleanFrom = cycles.load();
            }

            return cycles.load() - cleanFrom >= cleanCyclesBeforeUse;
        },
        settleTimeoutMs);

    // A node that no driver runs would open with no rate and no quantum, and every
    // measurement would wait in vain for its audio.
    if (cycles.load() == 0)
    {
        destroyNode();
        return lastError = "The program's PipeWire node did not run within " + juce::String (settleTimeoutMs / 1000)
            + " s of being linked to " + describeNodes() + ": no driver of the graph runs it";
    }

    announcedQuantum = quantum.load();
    announcedRate = rate.load();
    startTimer (lossCheckIntervalMs);
    return {};
}

juce::String PipeWireDevice::describeNodes() const
{
    if (inputNodeName == outputNodeName || outputNodeName.isEmpty())
        return inputNodeName.quoted();

    if (inputNodeName.isEmpty())
        return outputNodeName.quoted();

    return outputNodeName.quoted() + " and " + inputNodeName.quoted();
}

juce::String PipeWireDevice::makeNode (const PipeWireGraph& graph, double sampleRate, int bufferSize)
{
    // Requests over the rate they are to run at: the one asked for where the graph allows
    // it, else the graph's.
    const auto rates = graph.getAllowedRates();
    const int requestedRate = rates.contains (sampleRate) ? (int) sampleRate : graph.clock.rate;
    const int requestedQuantum = bufferSize > 0 ? bufferSize : graph.clock.quantum;

    auto* props = pw_properties_new (PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Duplex", PW_KEY_MEDIA_ROLE,
        "DSP", PW_KEY_NODE_NAME, nodeName, PW_KEY_NODE_DESCRIPTION, nodeName, PW_KEY_NODE_AUTOCONNECT, "false",
        PW_KEY_NODE_LOCK_QUANTUM, "true", nullptr);

    if (requestedRate > 0)
    {
        pw_properties_setf (props, PW_KEY_NODE_RATE, "1/%d", requestedRate);

        if (requestedQuantum > 0)
            pw_properties_setf (props, PW_KEY_NODE_LATENCY, "%d/%d", requestedQuantum, requestedRate);
    }

    static const pw_filter_events events = []
    {
        pw_filter_events e {};
        e.version = PW_VERSION_FILTER_EVENTS;
        e.process = onProcess;
        e.param_changed = onParamChanged;
        e.state_changed = onStateChanged;
        return e;
    }();

    cycles = 0;
    glitches = 0;
    quantum = 0;
    rate = 0;
    lastPosition = lastDuration = 0;

    const PipeWireConnection::ScopedLock sl (*connection);
    filter = pw_filter_new (connection->getCore(), nodeName, props);

    if (filter == nullptr)
        return "PipeWire would not make the node " + juce::String (nodeName).quoted();

    pw_filter_add_listener (filter, &filterListener, &events, this);

    const auto addPorts = [this] (std::vector<Port*>& ports, const juce::BigInteger& channels, bool inputs)
    {
        ports.clear();

        for (int channel = 0; channel <= channels.getHighestBit(); ++channel)
        {
            if (! channels[channel])
                continue;

            const auto portName = juce::String (inputs ? "in_" : "out_") + juce::String (channel + 1);
            auto* portProps = pw_properties_new (
                PW_KEY_FORMAT_DSP, "32 bit float mono audio", PW_KEY_PORT_NAME, portName.toRawUTF8(), nullptr);
            auto* port =
                static_cast<Port*> (pw_filter_add_port (filter, inputs ? PW_DIRECTION_INPUT : PW_DIRECTION_OUTPUT,
                    PW_FILTER_PORT_FLAG_MAP_BUFFERS, sizeof (Port), portProps, nullptr, 0));

            if (port == nullptr)
                return false;

            *port = Port();
            port->owner = this;
            port->isInput = inputs;
            port->channel = channel;
            ports.push_back (port);
        }

        return true;
    };

    if (! addPorts (inputPorts, activeInputs, true) || ! addPorts (outputPorts, activeOutputs, false))
        return "PipeWire would not add the node's ports";

    inputBuffers.assign (inputPorts.size(), nullptr);
    outputBuffers.assign (outputPorts.size(), nullptr);

    // In the graph's own cycle, as a JACK client; the latencies are ours to read, not to pass on.
    if (pw_filter_connect (
            filter, (pw_filter_flags) (PW_FILTER_FLAG_RT_PROCESS | PW_FILTER_FLAG_CUSTOM_LATENCY), nullptr, 0)
        < 0)
        return "PipeWire would not start the node " + juce::String (nodeName).quoted();

    return {};
}

bool PipeWireDevice::waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (connection == nullptr || ! connection->isAlive() || juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::Thread::sleep (2);
    }

    return true;
}

juce::String PipeWireDevice::linkPorts (const PipeWireGraph& before)
{
    const auto ready = [this]
    {
        const auto s = state.load();
        return s == PW_FILTER_STATE_PAUSED || s == PW_FILTER_STATE_STREAMING || s == PW_FILTER_STATE_ERROR;
    };

    if (! waitFor (ready, settleTimeoutMs) || state.load() == PW_FILTER_STATE_ERROR)
        return "PipeWire did not take the node " + juce::String (nodeName).quoted() + " into its graph";

    std::uint32_t ownId = 0;

    {
        const PipeWireConnection::ScopedLock sl (*connection);
        ownId = pw_filter_get_node_id (filter);
    }

    // Our ports, once the registry has told of all of them.
    PipeWireGraph graph;
    const auto portsKnown = [&]
    {
        connection->sync();
        graph = connection->getGraph();
        return graph.getChannelPorts (ownId, true).size() == outputPorts.size()
            && graph.getChannelPorts (ownId, false).size() == inputPorts.size();
    };

    if (! waitFor (portsKnown, settleTimeoutMs))
        return "PipeWire did not show the ports of the node " + juce::String (nodeName).quoted();

    const auto portId = [&graph] (std::uint32_t node, const juce::String& portName)
    {
        for (const auto& [id, port] : graph.ports)
            if (port.nodeId == node && port.name == portName)
                return id;

        return (std::uint32_t) 0;
    };

    const auto sources = before.getChannelPorts (before.findDeviceNode (inputNodeName, true), true);
    const auto destinations = before.getChannelPorts (before.findDeviceNode (outputNodeName, false), false);

    const PipeWireConnection::ScopedLock sl (*connection);

    // A link that exists already, or that the graph refuses, leaves the port as it is; the
    // user can link it by hand. Outputs first, as jack_iodelay links: where a loop runs inside
    // the graph, the link that closes it is the one PipeWire carries a cycle late, and with a
    // node in the loop closing it at our outputs would cost one quantum more than JACK's figure.
    for (auto* port : outputPorts)
        if (auto* link = connection->createLink (
                portId (ownId, "out_" + juce::String (port->channel + 1)), destinations[(size_t) port->channel]))
            links.push_back (link);

    for (auto* port : inputPorts)
        if (auto* link = connection->createLink (
                sources[(size_t) port->channel], portId (ownId, "in_" + juce::String (port->channel + 1))))
            links.push_back (link);

    return {};
}

void PipeWireDevice::close()
{
    stopTimer();
    stop();
    destroyNode();
    activeInputs.clear();
    activeOutputs.clear();
}

void PipeWireDevice::destroyNode()
{
    if (connection == nullptr)
        return;

    {
        const PipeWireConnection::ScopedLock sl (*connection);

        for (auto* link : links)
            pw_proxy_destroy (link);

        links.clear();

        if (filter != nullptr)
        {
            spa_hook_remove (&filterListener);
            pw_filter_destroy (filter);
            filter = nullptr;
        }

        inputPorts.clear();
        outputPorts.clear();
    }

    state = PW_FILTER_STATE_UNCONNECTED;
}

bool PipeWireDevice::isOpen() { return filter != nullptr && connection != nullptr && connection->isAlive(); }

juce::String PipeWireDevice::getLastError()
{
    // The manager may find the device closed before the device's own timer has seen why:
    // the reason is the same either way.
    if (lastError.isEmpty() && connection != nullptr && ! connection->isAlive())
        return describeLoss();

    return lastError;
}

juce::String PipeWireDevice::describeLoss() const
{
    return "The PipeWire daemon has gone away (" + connection->getError()
        + "); the device is back once PipeWire runs again";
}

//==============================================================================
void PipeWireDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (isOpen())
        handover.start (*this, newCallback);
}

void PipeWireDevice::stop() { handover.stop(); }

void PipeWireDevice::timerCallback()
{
    if (connection != nullptr && ! connection->isAlive())
    {
        if (! lossReported)
        {
            lossReported = true;
            lastError = describeLoss();

            if (auto* current = handover.getCallback())
                current->audioDeviceError (lastError);

            // The manager logs it with the reason, lets the device go and tells its listeners.
            type.deviceChanged();
        }

        return;
    }

    // The graph changed its rate or quantum under the device: the manager reads them again.
    if (quantum.load() != announcedQuantum || rate.load() != announcedRate)
    {
        announcedQuantum = quantum.load();
        announcedRate = rate.load();
        type.deviceChanged();
    }
}

//==============================================================================
void PipeWireDevice::onProcess (void* device, spa_io_position* position)
{
    static_cast<PipeWireDevice*> (device)->process (position);
}

void PipeWireDevice::process (spa_io_position* position)
{
    if (position == nullptr)
        return;

    const auto duration = position->clock.duration;
    const auto numFrames = (int) juce::jmin ((std::uint64_t) longestQuantum, duration);

    // A cycle that is not the one after our last, or a quantum or rate of its own, is a glitch.
    if (cycles.load() > 0
        && (position->clock.position != lastPosition + lastDuration || (int) duration != quantum.load()
            || (int) position->clock.rate.denom != rate.load()))
        ++glitches;

    lastPosition = position->clock.position;
    lastDuration = duration;
    quantum = (int) duration;
    rate = (int) position->clock.rate.denom;

    auto* current = handover.beginCycle();

    for (size_t i = 0; i < inputPorts.size(); ++i)
    {
        auto* buffer = static_cast<const float*> (pw_filter_get_dsp_buffer (inputPorts[i], (std::uint32_t) numFrames));
        inputBuffers[i] = buffer != nullptr ? buffer : silence.data();
    }

    for (size_t i = 0; i < outputPorts.size(); ++i)
    {
        auto* buffer = static_cast<float*> (pw_filter_get_dsp_buffer (outputPorts[i], (std::uint32_t) numFrames));
        outputBuffers[i] = buffer != nullptr ? buffer : discarded.data();
    }

    if (current != nullptr)
    {
        current->audioDeviceIOCallbackWithContext (inputBuffers.data(), (int) inputBuffers.size(), outputBuffers.data(),
            (int) outputBuffers.size(), numFrames, {});
    }
    else
    {
        for (auto* out : outputBuffers)
            juce::FloatVectorOperations::clear (out, numFrames);
    }

    handover.endCycle();
    ++cycles;
}

void PipeWireDevice::onParamChanged (void*, void* portData, std::uint32_t id, const spa_pod* param)
{
    // On the loop's thread, under its lock, which readers of the latencies hold too.
    if (portData == nullptr || id != SPA_PARAM_Latency || param == nullptr)
        return;

    spa_latency_info info {};

    if (spa_latency_parse (param, &info) >= 0 && info.direction <= SPA_DIRECTION_OUTPUT)
        static_cast<Port*> (portData)->latency[info.direction] = info;
}

void PipeWireDevice::onStateChanged (void* device, pw_filter_state, pw_filter_state newState, const char*)
{
    static_cast<PipeWireDevice*> (device)->state = newState;
}

//==============================================================================
int PipeWireDevice::toSamples (const spa_latency_info& latency, int quantumFrames, int rateHz)
{
    // The range's longest end, as the JACK type reads JACK's ranges: the claim is the
    // longest way a sound may take, the same figure whichever type measures the path.
    return (int) (latency.max_quantum * (float) quantumFrames) + (int) latency.max_rate
        + (int) ((std::int64_t) latency.max_ns * rateHz / (std::int64_t) SPA_NSEC_PER_SEC);
}

int PipeWireDevice::readLatency (bool ofInputs)
{
    if (! isOpen() || findLoopBack().isNotEmpty())
        return 0;

    const auto q = getCurrentBufferSizeSamples();
    const auto r = (int) getCurrentSampleRate();
    int largest = 0;

    const PipeWireConnection::ScopedLock sl (*connection);

    // What arrives at our inputs has come the capture way (the graph's output direction);
    // what leaves our outputs goes the playback way (its input direction).
    for (auto* port : ofInputs ? inputPorts : outputPorts)
        largest = juce::jmax (
            largest, toSamples (port->latency[ofInputs ? SPA_DIRECTION_OUTPUT : SPA_DIRECTION_INPUT], q, r));

    return largest;
}

int PipeWireDevice::getInputLatencyInSamples() { return readLatency (true); }

int PipeWireDevice::getOutputLatencyInSamples() { return readLatency (false); }

juce::String PipeWireDevice::findLoopBack() const
{
    if (filter == nullptr || connection == nullptr || ! connection->isAlive())
        return {};

    return connection->getGraph().toPortGraph().findLoopBack (nodeName);
}

juce::String PipeWireDevice::getReportedLatencyNote()
{
    const auto loop = findLoopBack();

    if (loop.isEmpty())
        return {};

    return "the loop runs back to the program inside the PipeWire graph (" + loop
        + "), where PipeWire's latency figures are no claim about it; the reported latency is 0";
}
