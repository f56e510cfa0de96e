#include "cli/MeasureRunner.h"
#include "devices/LoopbackDeviceType.h"
#include "engine/SignalMath.h"
#include "engine/SilentLogger.h"
#include "devices/VeqDeviceManager.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr int loopDelay = 530;
constexpr int repeatsPerFraction = 4;
constexpr int noNoise = -1;

/** Peak of uniform noise whose RMS lies snrDb below the test pattern's RMS (the pattern
    is ten full half-sine periods at its level, so its RMS is its peak over the root of two).
*/
float noiseAmplitudeFor (int snrDb)
{
    if (snrDb == noNoise)
        return 0.0f;

    const double patternRms = SignalMath::dbToGain (SweepTester::testPatternLevelDb) / std::sqrt (2.0);
    return (float) (std::sqrt (3.0) * patternRms * std::pow (10.0, -snrDb / 20.0));
}

/** The command line's sub-sample latency against loops delayed by 530 samples and fractions
    from 0.0 to 0.9, through the simulator's fractional-delay filter, with white noise at the
    given signal-to-noise ratio; each fraction is measured repeatsPerFraction times, each
    time with noise of its own.
*/
void BM_SubSampleError (benchmark::State& state)
{
    const auto snrDb = (int) state.range (0);
    SilentLogger logger;
    juce::Logger::setCurrentLogger (&logger);

    double sumOfSquares = 0.0, maximum = 0.0;
    int count = 0, failures = 0;

    for (auto _ : state)
    {
        for (int tenths = 0; tenths <= 9; ++tenths)
        {
            const double fraction = tenths / 10.0;

            LoopbackSetup setup;
            setup.typeName = "Bench Loop";
            setup.speed = 50.0;
            setup.noiseSeed = 1000 * tenths + snrDb;
            setup.defaultRoute.delaySamples = loopDelay;
            setup.defaultRoute.fractionalDelaySamples = fraction;
            setup.defaultRoute.noiseAmplitude = noiseAmplitudeFor (snrDb);

            VeqDeviceManager manager (LoopbackDeviceType::createTypes ({ setup }));

            MeasureCommandLine::Options options;
            options.command = MeasureCommandLine::Command::run;
            options.typeName = setup.typeName;
            options.sampleRate = 48000.0;
            options.repeat = repeatsPerFraction;

            MeasureRunner runner (manager, options);

            if (runner.prepare().failed() || runner.run().failed())
            {
                state.SkipWithError ("the loop could not be measured");
                break;
            }

            for (const auto& m : runner.getMeasurements())
            {
                if (! m.subSampleLatency.has_value())
                {
                    ++failures;
                    continue;
                }

                const double error = *m.subSampleLatency - (loopDelay + fraction);
                sumOfSquares += error * error;
                maximum = juce::jmax (maximum, std::abs (error));
                ++count;
            }
        }
    }

    juce::Logger::setCurrentLogger (nullptr);

    state.counters["rms_error"] = count > 0 ? std::sqrt (sumOfSquares / count) : -1.0;
    state.counters["max_error"] = maximum;
    state.counters["measurements"] = count;
    state.counters["not_valid"] = failures;
}
}

// snr_db -1 stands for no noise at all.
BENCHMARK (BM_SubSampleError)->ArgName ("snr_db")->Args ({ noNoise })->Args ({ 60 })->Args ({ 50 })->Args ({ 40 })->Args ({ 30 })->Iterations (1)->Unit (benchmark::kSecond);
