#pragma once

#include <benchmark/benchmark.h>

#include <string>

/** Benchmarks that hold a target report a miss here: the benchmark shows the reason as its
    error, the others still run, and the program exits with status 1 at the end, so that a
    script that runs it sees the failure.
*/
namespace BenchFailures
{
void report (benchmark::State& state, const std::string& reason);

int count();
}
