#include "DeviceLatencyInfo.h"
#include "LatencyComponentSource.h"
#include "ReportedLatencyNoteSource.h"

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

juce::String getReportedLatencyNote (juce::AudioIODevice& device)
{
    if (auto* source = dynamic_cast<ReportedLatencyNoteSource*> (&device))
        return source->getReportedLatencyNote();

    return {};
}
