#pragma once

#include "PipeWireConnection.h"
#include "engine/ReportedLatencyNoteSource.h"

#include "devices/CallbackHandover.h"
#include <juce_audio_devices/juce_audio_devices.h>

#include <spa/param/latency-utils.h>

#include <atomic>
#include <vector>

class PipeWireDeviceType;

/** A device of the "PipeWire" type: one node of the program's, "VEQ Zarerav", with a port for
    each channel asked for, linked to the chosen nodes' ports, running in the graph's cycle
    where a JACK client runs. It has no Stream media class and does not connect itself, so
    a session manager leaves it alone; its links are made and removed here.

    Rate and buffer size are requests (node.rate, and node.latency over the rate asked for,
    with the quantum locked as JACK clients lock it): the graph decides. The device reports
    the rate and quantum its cycles run at, and tells the device manager when they change.

    The reported latencies are what the graph declares for the paths to the device's ports,
    converted to samples as PipeWire's JACK library converts them. When a loop runs from the
    device's outputs back to its inputs inside the graph they are no claim about the loop,
    and the device reports 0 with a note that says why.

    PipeWire gives a node no under-run count of its own: a glitch is a jump of the graph's
    clock between two of the device's cycles, or a change of quantum or rate while it runs.

    When the daemon goes away the device stops, says so (its last error, the callback's
    audioDeviceError and the log) and reports that it is no longer open.
*/
class PipeWireDevice : public juce::AudioIODevice, public ReportedLatencyNoteSource, private juce::Timer
{
public:
    PipeWireDevice (PipeWireDeviceType& type, const juce::String& outputDeviceName, const juce::String& inputDeviceName,
        const juce::String& outputNodeName, const juce::String& inputNodeName);
    ~PipeWireDevice() override;

    const juce::String& getInputDeviceName() const noexcept { return inputDeviceName; }
    const juce::String& getOutputDeviceName() const noexcept { return outputDeviceName; }

    /** The node's name in the graph. */
    static constexpr const char* nodeName = VEQ_PRODUCT_NAME;

    //==============================================================================
    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override;

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate,
        int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override;
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return handover.getCallback() != nullptr; }
    juce::String getLastError() override;

    int getCurrentBufferSizeSamples() override;
    double getCurrentSampleRate() override;
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;
    int getXRunCount() const noexcept override { return glitches.load(); }

    juce::String getReportedLatencyNote() override;

    /** A latency as the graph declares it, in samples at a quantum and rate: the smallest
        of its range, as PipeWire's JACK library reads it.
    */
    static int toSamples (const spa_latency_info& latency, int quantum, int rate);

private:
    struct Port
    {
        PipeWireDevice* owner = nullptr;
        bool isInput = false;
        int channel = 0;
        spa_latency_info latency[2] {}; // by direction; under the connection's lock
    };

    static void onProcess (void* device, spa_io_position* position);
    static void onParamChanged (void* device, void* portData, std::uint32_t id, const spa_pod* param);
    static void onStateChanged (void* device, pw_filter_state old, pw_filter_state state, const char* error);

    void process (spa_io_position* position);
    juce::String makeNode (const PipeWireGraph& graph, double sampleRate, int bufferSize);
    juce::String linkPorts (const PipeWireGraph& graph);
    void destroyNode();
    bool waitFor (const std::function<bool()>& condition, int timeoutMs);
    PipeWireGraph readGraph() const;
    int readLatency (bool ofInputs);
    juce::String findLoopBack() const;
    void timerCallback() override;

    PipeWireDeviceType& type;
    const juce::String outputDeviceName, inputDeviceName, outputNodeName, inputNodeName;

    std::shared_ptr<PipeWireConnection> connection;
    pw_filter* filter = nullptr;
    spa_hook filterListener {};
    std::vector<Port*> inputPorts, outputPorts; // owned by the filter
    std::vector<pw_proxy*> links;
    std::atomic<pw_filter_state> state { PW_FILTER_STATE_UNCONNECTED };

    /** The nodes the device links to, for messages. */
    juce::String describeNodes() const;

    /** Why the device stopped when its daemon went away. */
    juce::String describeLoss() const;

    juce::String lastError;
    juce::BigInteger activeInputs, activeOutputs;
    bool lossReported = false;

    // The process thread's own: buffers for the callback, a silent input and a discarded output.
    std::vector<const float*> inputBuffers;
    std::vector<float*> outputBuffers;
    std::vector<float> silence, discarded;
    std::uint64_t lastPosition = 0, lastDuration = 0;

    CallbackHandover handover;
    std::atomic<int> glitches { 0 }, cycles { 0 };
    std::atomic<int> quantum { 0 }, rate { 0 };
    int announcedQuantum = 0, announcedRate = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PipeWireDevice)
};
