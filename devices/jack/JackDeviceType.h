#pragma once

#include "devices/JackPortGraph.h"

#include <juce_audio_devices/juce_audio_devices.h>

class JackDevice;

/** The "JACK" device type, on libjack.

    Its devices are JACK clients: an input device is a client with output ports (such as
    "system", whose capture ports they are), an output device a client with input ports.
    A device opens one JACK client of its own, named JUCE_JACK_CLIENT_NAME, when it first
    opens, with a port "in_N" or "out_N" for each channel N asked for, connected to the
    chosen clients' N-th port. Creating a device, reading its channels or rates and
    scanning open no client when one of our devices already has one, so that a server sees
    few clients come and go (some drop other clients under such churn).
*/
class JackDeviceType : public juce::AudioIODeviceType
{
public:
    JackDeviceType();
    ~JackDeviceType() override;

    static constexpr const char* typeName = "JACK";

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (
        const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

    /** The ports, rate and period the last scan found; what closed devices report. */
    const JackPortGraph& getLastScan() const noexcept { return lastScan; }

private:
    friend class JackDevice;

    // A device tells its type while it holds a JACK client, which scans then read through.
    void clientOpened (JackDevice& device) { devicesWithClients.addIfNotAlreadyThere (&device); }
    void clientClosed (JackDevice& device) { devicesWithClients.removeFirstMatchingValue (&device); }

    juce::Array<JackDevice*> devicesWithClients;
    JackPortGraph lastScan;
    juce::StringArray inputNames, outputNames;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackDeviceType)
};
