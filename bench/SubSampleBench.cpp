#include "BenchFailures.h"
#include "cli/MeasureRunner.h"
#include "devices/LoopbackDeviceType.h"
#include "devices/VeqDeviceManager.h"
#include "engine/SignalMath.h"
#include "engine/SilentLogger.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int loopDelay = 530;
constexpr int repeatsPerFraction = 4;
constexpr int noNoise = -1;

/** What the estimate must achieve at each noise level, in samples: RMS and largest error
    over all measurements. The run fails when a level misses either. The figures are
    reproducible (seeded noise, a simulated device), so the targets lie close above today's:
    about 1.5 times the RMS and twice the largest error (no noise: RMS 0.00017 and at most
    0.00037, most of it a whole-sample bias of the estimator; 40 dB: RMS 0.0032 and at most
    0.0077). A kernel stretched by 2 % already misses the first.
*/
struct Target
{
    int snrDb;
    double rms, maximum;
};

constexpr Target targets[] {
    { noNoise, 0.00025, 0.0005 },
    { 60, 0.0006, 0.002 },
    { 50, 0.0016, 0.0045 },
    { 40, 0.005, 0.015 },
    { 30, 0.015, 0.045 },
};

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
    from 0.0 to 0.9, through the simulator's fractional-delay filter (which shares no code
    with the estimate, and is exact to far below these errors), with white noise at the
    given signal-to-noise ratio; each fraction is measured repeatsPerFraction times, each
    time with noise of its own. Fails the run when it misses its level's target.
*/
void BM_SubSampleError (benchmark::State& state)
{
    const auto snrDb = (int) state.range (0);
    const auto& target = *std::find_if (std::begin (targets), std::end (targets), [snrDb] (const Target& t)
        { return t.snrDb == snrDb; });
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
                BenchFailures::report (state, "the loop could not be measured");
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

    const auto rms = count > 0 ? std::sqrt (sumOfSquares / count) : -1.0;
    state.counters["rms_error"] = rms;
    state.counters["max_error"] = maximum;
    state.counters["measurements"] = count;
    state.counters["not_valid"] = failures;

    const auto level = snrDb == noNoise ? juce::String ("no noise") : juce::String (snrDb) + " dB SNR";

    if (failures > 0 || count == 0)
        BenchFailures::report (state, (level + ": " + juce::String (failures) + " of " + juce::String (count + failures) + " measurements gave no sub-sample latency").toStdString());
    else if (rms > target.rms || maximum > target.maximum)
        BenchFailures::report (state, (level + ": RMS error " + juce::String (rms, 5) + " (target " + juce::String (target.rms) + "), largest " + juce::String (maximum, 5) + " (target " + juce::String (target.maximum) + ")").toStdString());
}

// snr_db -1 stands for no noise at all.
void targetLevels (benchmark::internal::Benchmark* b)
{
    b->ArgName ("snr_db");

    for (const auto& target : targets)
        b->Arg (target.snrDb);
}
}

BENCHMARK (BM_SubSampleError)->Apply (targetLevels)->Iterations (1)->Unit (benchmark::kSecond);
