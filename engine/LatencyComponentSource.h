#pragma once

#include <juce_core/juce_core.h>

/** Implemented by audio devices whose driver can break its reported latencies down
    into components (device latency, safety offset and stream latency, per direction),
    as CoreAudio does. JUCE has no such query, so our own device layers provide it.
*/
class LatencyComponentSource
{
public:
    virtual ~LatencyComponentSource() = default;

    /** The latency components in samples, under the keys of DeviceLatencyInfo.h.
        A component the driver does not report is simply absent.
    */
    virtual juce::NamedValueSet getLatencyComponents() = 0;
};
