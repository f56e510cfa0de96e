#pragma once

#include <juce_core/juce_core.h>

/** Implemented by audio devices that can tell when the latency they report is no claim
    about the loop being measured, as a JACK device can when the loop runs back to it
    through the JACK graph. Such a device then reports a latency of 0.
*/
class ReportedLatencyNoteSource
{
public:
    virtual ~ReportedLatencyNoteSource() = default;

    /** Why the reported latency says nothing about the loop right now; empty when it is the
        driver's claim about it. Message thread.
    */
    virtual juce::String getReportedLatencyNote() = 0;
};
