#include "JackDevice.h"
#include "JackDeviceType.h"

namespace
{
/** The channels asked for that the device has. */
juce::BigInteger limitChannels (const juce::BigInteger& asked, int available)
{
    auto channels = asked;
    channels.setRange (available, juce::jmax (0, channels.getHighestBit() + 1 - available), false);
    return channels;
}
}

JackDevice::JackDevice (JackDeviceType& deviceType, const juce::String& outputName, const juce::String& inputName)
    : AudioIODevice (outputName.isEmpty() ? inputName : outputName, JackDeviceType::typeName)
    , type (deviceType)
    , inputClientName (inputName)
    , outputClientName (outputName)
{
}

JackDevice::~JackDevice()
{
    close();
    closeClient();
}

jack_client_t* JackDevice::getLiveClient() const noexcept { return serverGone.load() ? nullptr : client; }

//==============================================================================
JackPortGraph JackDevice::readGraph() const
{
    if (auto* live = getLiveClient())
        return JackPortGraph::read (live, false);

    return type.getLastScan();
}

juce::StringArray JackDevice::getOutputChannelNames() { return readGraph().getPortNames (outputClientName, true); }

juce::StringArray JackDevice::getInputChannelNames() { return readGraph().getPortNames (inputClientName, false); }

juce::Array<double> JackDevice::getAvailableSampleRates()
{
    if (const auto rate = getCurrentSampleRate(); rate > 0.0)
        return { rate };

    return {};
}

juce::Array<int> JackDevice::getAvailableBufferSizes()
{
    if (const auto size = getCurrentBufferSizeSamples(); size > 0)
        return { size };

    return {};
}

int JackDevice::getCurrentBufferSizeSamples()
{
    if (auto* live = getLiveClient())
        return (int) jack_get_buffer_size (live);

    return type.getLastScan().getBufferSize();
}

double JackDevice::getCurrentSampleRate()
{
    if (auto* live = getLiveClient())
        return (double) jack_get_sample_rate (live);

    return type.getLastScan().getSampleRate();
}

//==============================================================================
juce::String JackDevice::open (
    const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double, int)
{
    close();
    lastError.clear();

    if (client != nullptr && serverGone.load())
        closeClient(); // of no more use: its server went away

    if (client == nullptr)
        if (lastError = openClient(); lastError.isNotEmpty())
            return lastError;

    const auto graph = JackPortGraph::read (client, false);
    const auto inputs = limitChannels (inputChannels, graph.getPortNames (inputClientName, false).size());
    const auto outputs = limitChannels (outputChannels, graph.getPortNames (outputClientName, true).size());

    {
        const juce::ScopedLock sl (portLock);
        lastError = registerPorts (inputPorts, inputs, true);

        if (lastError.isEmpty())
            lastError = registerPorts (outputPorts, outputs, false);
    }

    if (lastError.isNotEmpty())
        return lastError;

    inputBuffers.assign (inputPorts.size(), nullptr);
    outputBuffers.assign (outputPorts.size(), nullptr);
    activeInputs = inputs;
    activeOutputs = outputs;
    xRuns = 0;

    // JACK calls back with the latencies once the client runs, and again whenever a
    // connection changes them.
    captureLatency = 0;
    playbackLatency = 0;

    if (jack_activate (client) != 0)
    {
        lastError =
            "JACK would not start the client " + juce::String::fromUTF8 (jack_get_client_name (client)).quoted();
        return lastError;
    }

    active = true;
    connectPorts (graph);
    return {};
}

juce::String JackDevice::openClient()
{
    jack_status_t status {};
    client = jack_client_open (JUCE_JACK_CLIENT_NAME, JackNoStartServer, &status);

    if (client == nullptr)
        return (status & JackServerFailed) != 0
            ? "No JACK server is running"
            : "The JACK server refused a client (status 0x" + juce::String::toHexString ((int) status) + ")";

    serverGone = false;

    // Set before the client runs: JACK accepts callbacks only from an inactive client.
    jack_set_process_callback (client, processCallback, this);
    jack_set_xrun_callback (client, xRunCallback, this);
    jack_set_latency_callback (client, latencyCallback, this);
    // jackd2 calls only the info variant, PipeWire's JACK library only the plain one.
    jack_on_info_shutdown (client, infoShutdownCallback, this);
    jack_on_shutdown (client, shutdownCallback, this);

    type.clientOpened (*this);
    return {};
}

void JackDevice::closeClient()
{
    if (client == nullptr)
        return;

    type.clientClosed (*this);

    {
        const juce::ScopedLock sl (portLock);
        inputPorts.clear();
        outputPorts.clear();
    }

    // A client whose server went away still needs closing, to free what libjack holds for it.
    jack_client_close (client);
    client = nullptr;
}

juce::String JackDevice::registerPorts (std::vector<Port>& ports, const juce::BigInteger& channels, bool inputs)
{
    std::vector<Port> kept;

    for (const auto& port : ports)
    {
        if (channels[port.channel])
            kept.push_back (port);
        else
            jack_port_unregister (client, port.port);
    }

    ports.clear();

    for (int channel = 0; channel <= channels.getHighestBit(); ++channel)
    {
        if (! channels[channel])
            continue;

        const auto existing =
            std::find_if (kept.begin(), kept.end(), [channel] (const Port& p) { return p.channel == channel; });

        if (existing != kept.end())
        {
            ports.push_back (*existing);
            continue;
        }

        // Our inputs hand nothing on and our outputs carry nothing they heard: terminal ports.
        const auto portName = juce::String (inputs ? "in_" : "out_") + juce::String (channel + 1);
        const auto flags = (inputs ? JackPortIsInput : JackPortIsOutput) | JackPortIsTerminal;

        auto* port =
            jack_port_register (client, portName.toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, (unsigned long) flags, 0);

        if (port == nullptr)
            return "JACK would not register the port " + portName.quoted();

        ports.push_back ({ channel, port });
    }

    return {};
}

void JackDevice::connectPorts (const JackPortGraph& graph)
{
    // An existing connection, or one the server refuses (it may restrict self-connections),
    // leaves the port as it is; the user can connect it by hand.
    const auto sources = graph.getPortNames (inputClientName, false);

    for (const auto& port : inputPorts)
        jack_connect (client, (inputClientName + ":" + sources[port.channel]).toRawUTF8(), jack_port_name (port.port));

    const auto destinations = graph.getPortNames (outputClientName, true);

    for (const auto& port : outputPorts)
        jack_connect (
            client, jack_port_name (port.port), (outputClientName + ":" + destinations[port.channel]).toRawUTF8());
}

void JackDevice::close()
{
    stop();

    if (active && ! serverGone.load())
        jack_deactivate (client);

    active = false;
    activeInputs.clear();
    activeOutputs.clear();
}

bool JackDevice::isOpen() { return active && ! serverGone.load(); }

//==============================================================================
void JackDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (isOpen())
        handover.start (*this, newCallback);
}

void JackDevice::stop() { handover.stop(); }

int JackDevice::processCallback (jack_nframes_t numFrames, void* device)
{
    static_cast<JackDevice*> (device)->process (numFrames);
    return 0;
}

void JackDevice::process (jack_nframes_t numFrames)
{
    auto* current = handover.beginCycle();

    for (size_t i = 0; i < inputPorts.size(); ++i)
        inputBuffers[i] = static_cast<const float*> (jack_port_get_buffer (inputPorts[i].port, numFrames));

    for (size_t i = 0; i < outputPorts.size(); ++i)
        outputBuffers[i] = static_cast<float*> (jack_port_get_buffer (outputPorts[i].port, numFrames));

    if (current != nullptr)
    {
        current->audioDeviceIOCallbackWithContext (inputBuffers.data(), (int) inputBuffers.size(), outputBuffers.data(),
            (int) outputBuffers.size(), (int) numFrames, {});
    }
    else
    {
        for (auto* out : outputBuffers)
            juce::FloatVectorOperations::clear (out, (int) numFrames);
    }

    handover.endCycle();
}

int JackDevice::xRunCallback (void* device)
{
    ++static_cast<JackDevice*> (device)->xRuns;
    return 0;
}

void JackDevice::infoShutdownCallback (jack_status_t, const char*, void* device) { shutdownCallback (device); }

void JackDevice::shutdownCallback (void* device)
{
    // From a thread of libjack's: the client may not be closed here. The device manager
    // sees the device closed and lets it go.
    static_cast<JackDevice*> (device)->serverGone = true;
}

//==============================================================================
void JackDevice::latencyCallback (jack_latency_callback_mode_t mode, void* device)
{
    // Our ports' ranges are JACK's to fill, from the connections; the device only reads them.
    // Leaving the other direction alone (our outputs' capture latency, our inputs' playback
    // latency) declares that nothing passes through the program.
    static_cast<JackDevice*> (device)->readLatency (mode);
}

void JackDevice::readLatency (jack_latency_callback_mode_t mode)
{
    // JACK calls back on its notification thread, never the process thread, and only while
    // the client runs; the ports change only while it does not, so the lock is never held
    // here long. Should it be, this skips rather than waits: JACK calls again on activation.
    const juce::ScopedTryLock sl (portLock);

    if (! sl.isLocked())
        return;

    const bool capture = mode == JackCaptureLatency;
    int largest = 0;

    for (const auto& port : capture ? inputPorts : outputPorts)
    {
        jack_latency_range_t range {};
        jack_port_get_latency_range (port.port, mode, &range);
        largest = juce::jmax (largest, (int) range.max);
    }

    (capture ? captureLatency : playbackLatency).store (largest);
}

juce::String JackDevice::findLoopBack() const
{
    if (auto* live = getLiveClient(); live != nullptr && active)
        return JackPortGraph::read (live, true).findLoopBack (juce::String::fromUTF8 (jack_get_client_name (live)));

    return {};
}

int JackDevice::getInputLatencyInSamples() { return isOpen() && findLoopBack().isEmpty() ? captureLatency.load() : 0; }

int JackDevice::getOutputLatencyInSamples()
{
    return isOpen() && findLoopBack().isEmpty() ? playbackLatency.load() : 0;
}

juce::String JackDevice::getReportedLatencyNote()
{
    const auto loop = findLoopBack();

    if (loop.isEmpty())
        return {};

    return "the loop runs back to the program inside the JACK graph (" + loop
        + "), where JACK's latency figures are no claim about it; the reported latency is 0";
}
