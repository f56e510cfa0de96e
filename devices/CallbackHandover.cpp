#include "CallbackHandover.h"

void CallbackHandover::start (juce::AudioIODevice& device, juce::AudioIODeviceCallback* newCallback)
{
    if (newCallback == callback.load())
        return;

    if (newCallback != nullptr)
        newCallback->audioDeviceAboutToStart (&device);

    stop();
    callback.store (newCallback);
}

void CallbackHandover::stop()
{
    auto* old = callback.exchange (nullptr);

    if (old == nullptr)
        return;

    // A cycle that took the old callback before the exchange may still be in it. A cycle
    // lasts a period at most; one that takes far longer is said in the log, so that a stop
    // that hangs names where.
    const auto started = juce::Time::getMillisecondCounter();
    bool told = false;

    for (int spins = 0; processing.load(); ++spins)
    {
        if (spins < 1000)
        {
            juce::Thread::yield();
            continue;
        }

        juce::Thread::sleep (1);

        if (! told && juce::Time::getMillisecondCounter() - started > slowCycleMs)
        {
            juce::Logger::writeToLog ("The audio device's process cycle has not ended "
                + juce::String (slowCycleMs / 1000) + " s after the device was asked to stop; still waiting for it");
            told = true;
        }
    }

    old->audioDeviceStopped();
}
