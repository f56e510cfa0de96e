#include "ShutdownLog.h"

#include <atomic>

namespace
{
// 0: no quit has begun. Steps may come from any thread that ends something.
std::atomic<double> beganMs { 0.0 };
}

void ShutdownLog::begin (const juce::String& why)
{
    auto expected = 0.0;

    // The clock time, to set the way out beside what the user or a test did.
    const auto now = juce::Time::getCurrentTime();
    const auto at = now.formatted ("%H:%M:%S.") + juce::String (now.getMilliseconds()).paddedLeft ('0', 3);

    if (beganMs.compare_exchange_strong (expected, juce::Time::getMillisecondCounterHiRes()))
        step ("quit requested (" + why + ") at " + at);
    else
        step ("quit requested again (" + why + ")");
}

void ShutdownLog::step (const juce::String& what)
{
    const auto began = beganMs.load();

    if (began <= 0.0)
        return;

    juce::Logger::writeToLog (
        prefix + juce::String (juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - began)) + " ms: " + what);
}

bool ShutdownLog::hasBegun() noexcept { return beganMs.load() > 0.0; }
