#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

/** Hands a device's callback between the message thread (start, stop) and the device's
    process thread (a cycle's begin and end) without a lock on the process thread: stop()
    returns only once no cycle is inside the old callback.
*/
class CallbackHandover
{
public:
    /** Tells the new callback that it is about to start, then hands it to the cycles. */
    void start (juce::AudioIODevice& device, juce::AudioIODeviceCallback* newCallback);

    /** Takes the callback from the cycles, waits for one still inside it, and tells it. */
    void stop();

    juce::AudioIODeviceCallback* getCallback() const noexcept { return callback.load(); }

    /** On the process thread: the callback for this cycle, or nullptr; endCycle() after it.
        Raised before the callback is read, so that stop() either finds the cycle under way
        or the cycle finds no callback.
    */
    juce::AudioIODeviceCallback* beginCycle() noexcept
    {
        processing.store (true);
        return callback.load();
    }

    void endCycle() noexcept { processing.store (false); }

    /** How long stop() waits for a cycle before it says so in the log. */
    static constexpr juce::uint32 slowCycleMs = 2000;

private:
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    std::atomic<bool> processing { false };
};
