#pragma once

#include "PipeWireGraph.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

// Not its header: the type's users see no libpipewire.
class PipeWireConnection;

/** The "PipeWire" device type, on libpipewire.

    Its output devices are the graph's audio sinks (and duplex nodes), its input devices
    the graph's audio sources (and duplex nodes), named by their descriptions; a sink's
    monitor ports are no input. The defaults are the session manager's default sink and
    source where it set them. The lists follow nodes that come and go.

    The type keeps one connection to the daemon, which its devices share; when the daemon
    goes away, the next scan connects again once it is back.
*/
class PipeWireDeviceType : public juce::AudioIODeviceType, private juce::ChangeListener
{
public:
    PipeWireDeviceType();
    ~PipeWireDeviceType() override;

    static constexpr const char* typeName = "PipeWire";

    /** True when a PipeWire daemon answers on this session's socket (where PipeWire's own
        clients look: PIPEWIRE_REMOTE under PIPEWIRE_RUNTIME_DIR or XDG_RUNTIME_DIR). Fast,
        and keeps no connection: the socket is connected to and closed again.
    */
    static bool isServerRunning();

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (
        const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

    /** The listed device that a name stands for: a device name as listed, or a node's name
        (such as "alsa_output.usb-…"); empty when neither is listed.
    */
    juce::String findDeviceName (const juce::String& name, bool asInput) const;

    /** The connection its devices use: the live one, or a new one when the daemon went away
        and is back; nullptr with the reason when no daemon answers.
    */
    std::shared_ptr<PipeWireConnection> getConnection (juce::String& error);

    /** What the last scan found; what closed devices report. */
    const PipeWireGraph& getLastScan() const noexcept { return lastScan; }

    /** Tells the device manager that a device's rate or quantum changed under it, or that
        the device stopped.
    */
    void deviceChanged() { callDeviceChangeListeners(); }

private:
    struct Entry
    {
        juce::String deviceName, nodeName;
    };

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    bool readLists();

    std::shared_ptr<PipeWireConnection> connection;
    PipeWireGraph lastScan;
    std::vector<Entry> inputs, outputs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PipeWireDeviceType)
};
