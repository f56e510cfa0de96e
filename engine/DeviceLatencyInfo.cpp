#include "DeviceLatencyInfo.h"
#include "LatencyComponentSource.h"

juce::NamedValueSet getDeviceLatencyInfo (juce::AudioIODevice& device)
{
    juce::NamedValueSet info;
    info.set (DeviceLatencyKeys::currentBufferSize, device.getCurrentBufferSizeSamples());
    info.set (DeviceLatencyKeys::inputLatency, device.getInputLatencyInSamples());
    info.set (DeviceLatencyKeys::outputLatency, device.getOutputLatencyInSamples());

    if (device.getTypeName() == coreAudioTypeName)
        if (auto* source = dynamic_cast<LatencyComponentSource*> (&device))
            for (const auto& component : source->getLatencyComponents())
                info.set (component.name, (int) component.value);

    return info;
}
