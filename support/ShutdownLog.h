#pragma once

#include <juce_core/juce_core.h>

/** The steps of the program's way out, one log line each with the time since the quit
    began ("Shutdown +12 ms: window state saved"), so that a close that does not end names
    the step it stopped at. Steps are written only once a quit has begun, so that parts
    made and dropped while the program runs (and in tests) stay quiet.
*/
class ShutdownLog
{
public:
    /** Starts the clock and writes the first line; a later call writes a step only. */
    static void begin (const juce::String& why);

    /** Writes one step, when a quit has begun. */
    static void step (const juce::String& what);

    static bool hasBegun() noexcept;

    /** What each line starts with. */
    static constexpr const char* prefix = "Shutdown +";

private:
    ShutdownLog() = delete;
};
