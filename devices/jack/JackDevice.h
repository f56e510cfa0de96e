#pragma once

#include "devices/JackPortGraph.h"
#include "engine/ReportedLatencyNoteSource.h"

#include "devices/CallbackHandover.h"
#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <vector>

class JackDeviceType;

/** A device of the "JACK" type: one JACK client of the program's, with a port for each
    channel asked for, connected to the chosen clients' ports.

    The client opens with the device's first open and stays, through further opens with
    other channels, until the device goes or its server does. When the server goes away
    the device reports that it is no longer open; a later open starts a new client.

    The reported latencies are the ranges JACK keeps for the device's own ports: the
    capture latency of its inputs and the playback latency of its outputs, as JACK carries
    them along the connections from the hardware, refreshed whenever JACK recomputes them.
    The device declares that nothing passes from its inputs to its outputs, which is true,
    so JACK carries no latency through it. When a loop runs from its outputs back to its
    inputs inside the graph, those figures are no claim about the loop (the loop has no
    hardware end), and the device reports a latency of 0 with a note that says why.

    Everything but the audio runs on the message thread; the JACK callbacks only read their
    own figures, flags and buffers and never lock, allocate or log on the process thread.
*/
class JackDevice : public juce::AudioIODevice, public ReportedLatencyNoteSource
{
public:
    JackDevice (JackDeviceType& type, const juce::String& outputClientName, const juce::String& inputClientName);
    ~JackDevice() override;

    const juce::String& getInputClientName() const noexcept { return inputClientName; }
    const juce::String& getOutputClientName() const noexcept { return outputClientName; }

    /** The device's JACK client while it has one whose server runs. */
    jack_client_t* getLiveClient() const noexcept;

    //==============================================================================
    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override { return getCurrentBufferSizeSamples(); }

    /** JACK's server decides the rate and period; the ones asked for are not checked here. */
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate,
        int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override;
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return handover.getCallback() != nullptr; }
    juce::String getLastError() override
    {
        // Set by libjack's thread, which may not touch the text: the reason the manager logs.
        return serverGone.load() ? "The JACK server has gone away; the device is back once it runs again" : lastError;
    }

    int getCurrentBufferSizeSamples() override;
    double getCurrentSampleRate() override;
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;
    int getXRunCount() const noexcept override { return xRuns.load(); }

    juce::String getReportedLatencyNote() override;

private:
    struct Port
    {
        int channel = 0;
        jack_port_t* port = nullptr;
    };

    static int processCallback (jack_nframes_t numFrames, void* device);
    static int xRunCallback (void* device);
    static void latencyCallback (jack_latency_callback_mode_t mode, void* device);
    static void infoShutdownCallback (jack_status_t code, const char* reason, void* device);
    static void shutdownCallback (void* device);

    void process (jack_nframes_t numFrames);
    void readLatency (jack_latency_callback_mode_t mode);

    juce::String openClient();
    void closeClient();
    juce::String registerPorts (std::vector<Port>& ports, const juce::BigInteger& channels, bool inputs);
    void connectPorts (const JackPortGraph& graph);
    JackPortGraph readGraph() const;
    juce::String findLoopBack() const;

    JackDeviceType& type;
    const juce::String inputClientName, outputClientName;

    jack_client_t* client = nullptr;
    std::atomic<bool> serverGone { false };
    bool active = false;
    juce::String lastError;
    juce::BigInteger activeInputs, activeOutputs;

    // The process thread reads the ports only while the client is active, and they change
    // only while it is not. The latency callback reads them under the lock, without waiting;
    // the figures it finds are the only ones kept, so that no older reading overwrites them.
    std::vector<Port> inputPorts, outputPorts;
    juce::CriticalSection portLock;
    std::vector<const float*> inputBuffers;
    std::vector<float*> outputBuffers;

    CallbackHandover handover;
    std::atomic<int> xRuns { 0 };
    std::atomic<int> captureLatency { 0 }, playbackLatency { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackDevice)
};
