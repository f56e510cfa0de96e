#include "BenchFailures.h"
#include "devices/pipewire/PipeWireDeviceType.h"
#include "tests/PipeWireTestServer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace
{
/** The private PipeWire server with its loop, started once for every run of the benchmark. */
PipeWireTestServer& server()
{
    static PipeWireTestServer instance (false);
    return instance;
}

/** Time from starting veq-measure to its figure, on the wall clock (what a user waits for):
    the PipeWire type against the JACK type through PipeWire's JACK library, as under pw-jack,
    on the same loop, quantum 256 at 48 kHz.
*/
void timeToFigure (benchmark::State& state, const char* typeName)
{
    if (server().getSkipReason().isNotEmpty() || ! server().isReady())
    {
        state.SkipWithError ((server().getSkipReason() + server().getLogs()).toRawUTF8());
        return;
    }

    const juce::StringArray command { VEQ_MEASURE_PATH, "run", "--type", typeName, "--device",
        PipeWireTestServer::loopClient, "--format", "json" };

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto run = ScopedProcess::capture (command);
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());

        const auto json = juce::JSON::parse (run.text);

        if (json["measurements"].size() != 1 || ! (bool) json["measurements"][0]["validMeasurement"])
        {
            BenchFailures::report (state, ("no valid figure: " + run.text).toStdString());
            return;
        }
    }
}
}

BENCHMARK_CAPTURE (timeToFigure, PipeWire, PipeWireDeviceType::typeName)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (10);
BENCHMARK_CAPTURE (timeToFigure, JackThroughPipeWire, "JACK")
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (10);
