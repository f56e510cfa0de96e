#include "AudioServers.h"
#include "devices/jack/JackDeviceType.h"
#include "devices/pipewire/PipeWireDeviceType.h"

namespace AudioServers
{
juce::AudioIODeviceType* findPreferredType (const juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    for (auto* type : types)
    {
        if (type->getTypeName() != PipeWireDeviceType::typeName || ! PipeWireDeviceType::isServerRunning())
            continue;

        type->scanForDevices();

        if (! type->getDeviceNames (true).isEmpty() && ! type->getDeviceNames (false).isEmpty())
            return type;
    }

    return nullptr;
}

juce::String explainNoDevices (const juce::String& typeName, const juce::String& programName)
{
    const bool pipeWireRuns = PipeWireDeviceType::isServerRunning();

    if (typeName == JackDeviceType::typeName)
    {
        // Without pw-jack the program holds jackd's libjack, which does not reach PipeWire.
        if (pipeWireRuns)
            return "No JACK server answers, but PipeWire runs here: choose the type "
                + juce::String (PipeWireDeviceType::typeName).quoted()
                + ", which measures the same graph, or start the program under pw-jack (pw-jack " + programName
                + ") to reach PipeWire through JACK.";

        return "JACK needs a running jackd or PipeWire: start jackd (for instance with QjackCtl).";
    }

    if (typeName == PipeWireDeviceType::typeName)
        return "No PipeWire daemon answers: start it (systemctl --user start pipewire wireplumber).";

    return "Connect an interface"
        + (pipeWireRuns ? ", or choose the type " + juce::String (PipeWireDeviceType::typeName).quoted()
                        : juce::String())
        + ".";
}
}
