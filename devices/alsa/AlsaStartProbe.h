#pragma once

#include <juce_core/juce_core.h>

/** Finds out, without the framework's audio thread, whether an ALSA device really moves
    audio once started.

    A PCM of a sound server (PipeWire, PulseAudio) opens and configures even when the
    server never connects it to anything, for instance while no session manager runs.
    The framework's device then blocks in a read or write that never returns, reports
    "device didn't start" after five seconds, and finally cancels its stuck thread by
    force, which aborts the whole program. Starting the PCM here first, in non-blocking
    mode and on the caller's thread, tells such a device from one that works, and it
    can be refused before the framework ever touches it.
*/
namespace AlsaStartProbe
{
/** The PCM ids behind the framework's ALSA device names, listed as the framework lists
    them; an empty string when the name is not there.
*/
juce::String findPcmId (const juce::String& deviceName, bool isInput);

struct Request
{
    juce::String pcmId;
    bool isInput = false;
    unsigned int sampleRate = 48000;
    unsigned int channels = 1;
    int bufferSize = 512;
};

/** Opens, starts and closes the PCM; empty when audio moved within the time, else what
    went wrong, in a few words ("delivered no audio within 1.5 s"). A PCM that cannot be
    opened or configured the way the framework does it counts as moving: the framework
    then says itself why it cannot open it.
*/
juce::String check (const Request& request, int timeoutMs);

/** How long a device may take to move its first buffer before it counts as stuck. */
int getTimeoutMs (const Request& request);
}
