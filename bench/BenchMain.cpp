#include "BenchFailures.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <iostream>

namespace BenchFailures
{
namespace
{
    std::atomic<int> failures { 0 };
}

void report (benchmark::State& state, const std::string& reason)
{
    ++failures;
    state.SkipWithError (reason.c_str());
}

int count()
{
    return failures.load();
}
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (const auto failed = BenchFailures::count(); failed > 0)
    {
        std::cerr << failed << " benchmark(s) missed their target\n";
        return 1;
    }

    return 0;
}
