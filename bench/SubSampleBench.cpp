#include "BenchFailures.h"
#include "BenchReport.h"
#include "cli/MeasureRunner.h"
#include "devices/simulator/LoopbackDeviceType.h"
#include "devices/VeqDeviceManager.h"
#include "dsp/TestSignal.h"
#include "support/SilentLogger.h"
#include "tests/PrecisionFigures.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

namespace
{
constexpr int loopDelay = 530;
constexpr int numFractions = 10; // 0.0 to 0.9
constexpr int repeatsPerFraction = 4;

/** Stands for no noise at all where a signal-to-noise ratio in dB is expected. */
constexpr int noNoise = 999;

/** The share of measurements that must be valid with the exact whole-sample latency for a
    signal to count as working at a noise level.
*/
constexpr double workingShare = 0.95;

/** What one signal achieved at one noise level, over all fractions and repeats. */
using Figures = PrecisionFigures;

const char* signalName (TestSignal signal) { return MeasureCommandLine::getSignalName (signal); }

juce::String levelName (int snrDb)
{
    return snrDb == noNoise ? juce::String ("no noise") : juce::String (snrDb) + " dB SNR";
}

/** Both signals hear the same noise at a level: uniform, from the same seeds. */
float noiseAmplitudeFor (int snrDb) { return snrDb == noNoise ? 0.0f : uniformNoisePeakForSnr (snrDb); }

/** Every level measured so far, by signal and level; a level is measured once per run. */
std::map<std::pair<TestSignal, int>, Figures>& measuredLevels()
{
    static std::map<std::pair<TestSignal, int>, Figures> levels;
    return levels;
}

/** The table of every level measured so far, for the report at the end of the run. */
void updateTable()
{
    std::ostringstream text;
    text << "  SNR dB    signal     valid %  exact %  RMS error   max error   (samples; "
         << numFractions * repeatsPerFraction << " measurements a row)\n";

    for (const auto signal : { TestSignal::burst, TestSignal::sequence })
    {
        std::vector<std::pair<int, Figures>> rows;

        for (const auto& [key, figures] : measuredLevels())
            if (key.first == signal)
                rows.emplace_back (key.second, figures);

        std::sort (rows.begin(), rows.end(), [] (const auto& a, const auto& b) { return a.first > b.first; });

        for (const auto& [snrDb, f] : rows)
        {
            text << "  " << (snrDb == noNoise ? juce::String ("none") : juce::String (snrDb)).paddedLeft (' ', 6)
                 << "    " << juce::String (signalName (signal)).paddedRight (' ', 9) << "  "
                 << juce::String (100.0 * f.share (f.valid), 1).paddedLeft (' ', 7) << "  "
                 << juce::String (100.0 * f.share (f.exact), 1).paddedLeft (' ', 7) << "  "
                 << (f.estimates > 0 ? juce::String (f.rms(), 7) : juce::String ("--")).paddedRight (' ', 10) << "  "
                 << (f.estimates > 0 ? juce::String (f.largest, 7) : juce::String ("--")) << "\n";
        }
    }

    BenchReport::setTable ("Sub-sample latency by signal and signal-to-noise ratio, " + std::to_string (loopDelay)
            + " samples and 0.0 to 0.9 of a sample through the simulator's fractional delay:",
        text.str());
}

/** The command line's measurements of loops delayed by 530 samples and fractions from 0.0
    to 0.9, through the simulator's fractional-delay filter (which shares no code with the
    estimate, and is exact to far below these errors), with white noise at the given
    signal-to-noise ratio; each fraction is measured repeatsPerFraction times, each time with
    noise of its own. Returns false when the loop could not be measured at all.
*/
bool measureLevel (TestSignal signal, int snrDb, Figures& figures)
{
    if (const auto found = measuredLevels().find ({ signal, snrDb }); found != measuredLevels().end())
    {
        figures = found->second;
        return true;
    }

    SilentLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    figures = {};
    bool measured = true;

    for (int tenths = 0; tenths < numFractions && measured; ++tenths)
    {
        const double delay = loopDelay + tenths / 10.0;

        LoopbackSetup setup;
        setup.typeName = "Bench Loop";
        setup.speed = 50.0;
        setup.noiseSeed = 1000 * tenths + snrDb;
        setup.defaultRoute.delaySamples = loopDelay;
        setup.defaultRoute.fractionalDelaySamples = tenths / 10.0;
        setup.defaultRoute.noiseAmplitude = noiseAmplitudeFor (snrDb);

        VeqDeviceManager manager (LoopbackDeviceType::createTypes ({ setup }));

        MeasureCommandLine::Options options;
        options.command = MeasureCommandLine::Command::run;
        options.typeName = setup.typeName;
        options.sampleRate = 48000.0;
        options.repeat = repeatsPerFraction;
        options.signal = signal;

        MeasureRunner runner (manager, options);
        measured = runner.prepare().wasOk() && runner.run().wasOk();

        for (const auto& m : runner.getMeasurements())
            figures.add (m.record.validMeasurement, m.record.latencySamples, m.subSampleLatency, delay);
    }

    juce::Logger::setCurrentLogger (nullptr);

    if (measured)
    {
        measuredLevels()[{ signal, snrDb }] = figures;
        updateTable();
    }

    return measured;
}

/** What the estimate must achieve at each noise level, in samples: RMS and largest error
    over all measurements, each of which must be valid. The run fails when a level misses
    either. The figures are reproducible (seeded noise, a simulated device), so the targets
    lie close above today's: about 1.5 times the RMS and twice the largest error (burst, no
    noise: RMS 0.0000005 and at most 0.0000008, where a sinc kernel cut off at half the
    sample rate gave 0.00017 and 0.00037; burst at 40 dB: RMS 0.0031 and at most 0.0078;
    sequence with no noise: RMS 0.00000003 and at most 0.00000003; at 40 dB: RMS 0.000061
    and at most 0.00011, where the RMS may not exceed 0.0003, jack_iodelay's on such a loop,
    in any case).
*/
struct Target
{
    TestSignal signal;
    int snrDb;
    double rms, maximum;
};

constexpr Target targets[] {
    { TestSignal::burst, noNoise, 0.000001, 0.000002 },
    { TestSignal::burst, 60, 0.0006, 0.002 },
    { TestSignal::burst, 50, 0.0016, 0.0045 },
    { TestSignal::burst, 40, 0.005, 0.015 },
    { TestSignal::burst, 30, 0.015, 0.045 },
    { TestSignal::sequence, noNoise, 0.0000001, 0.0000001 },
    { TestSignal::sequence, 40, 0.0001, 0.0002 },
    { TestSignal::sequence, 20, 0.0009, 0.004 },
    { TestSignal::sequence, 0, 0.01, 0.036 },
};

void BM_SubSampleError (benchmark::State& state)
{
    const auto signal = (TestSignal) state.range (0);
    const auto snrDb = (int) state.range (1);
    const auto& target = *std::find_if (std::begin (targets), std::end (targets),
        [&] (const Target& t) { return t.signal == signal && t.snrDb == snrDb; });
    Figures f;

    for (auto _ : state)
    {
        if (! measureLevel (signal, snrDb, f))
        {
            BenchFailures::report (state, "the loop could not be measured");
            return;
        }
    }

    state.counters["rms_error"] = f.rms();
    state.counters["max_error"] = f.largest;
    state.counters["measurements"] = f.measurements;
    state.counters["not_valid"] = f.measurements - f.valid;

    const auto level = juce::String (signalName (signal)) + ", " + levelName (snrDb);

    if (f.estimates < f.measurements || f.measurements == 0)
        BenchFailures::report (state,
            (level + ": " + juce::String (f.measurements - f.estimates) + " of " + juce::String (f.measurements)
                + " measurements gave no sub-sample latency")
                .toStdString());
    else if (f.rms() > target.rms || f.largest > target.maximum)
        BenchFailures::report (state,
            (level + ": RMS error " + juce::String (f.rms(), 7) + " (target " + juce::String (target.rms)
                + "), largest " + juce::String (f.largest, 7) + " (target " + juce::String (target.maximum) + ")")
                .toStdString());
}

void targetLevels (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "signal", "snr_db" });

    for (const auto& target : targets)
        b->Args ({ (int) target.signal, target.snrDb });
}

/** Sensitivity: the lowest signal-to-noise ratio, in steps of 3 dB down from 30 dB, at
    which workingShare of the measurements are valid with the exact whole-sample latency,
    and every step above it too. The steps go on until two in a row fall short, so the
    table shows how the signal gives out. Each signal must reach its target, one step above
    today's figure (burst 9 dB, sequence -21 dB); the sequence must work at 0 dB in any case.
*/
struct SensitivityTarget
{
    TestSignal signal;
    int snrDb;
};

constexpr SensitivityTarget sensitivityTargets[] {
    { TestSignal::burst, 12 },
    { TestSignal::sequence, -18 },
};

constexpr int firstSensitivityLevel = 30;
constexpr int sensitivityStep = 3;
constexpr int lowestSensitivityLevel = -60;

void BM_SubSampleSensitivity (benchmark::State& state)
{
    const auto signal = (TestSignal) state.range (0);
    const auto& target = *std::find_if (std::begin (sensitivityTargets), std::end (sensitivityTargets),
        [&] (const SensitivityTarget& t) { return t.signal == signal; });
    int sensitivity = noNoise;

    for (auto _ : state)
    {
        int shortInARow = 0;
        bool allAboveWork = true;

        for (int snrDb = firstSensitivityLevel; shortInARow < 2 && snrDb >= lowestSensitivityLevel;
             snrDb -= sensitivityStep)
        {
            Figures f;

            if (! measureLevel (signal, snrDb, f))
            {
                BenchFailures::report (state, "the loop could not be measured");
                return;
            }

            const bool works = f.share (f.exact) >= workingShare;
            shortInARow = works ? 0 : shortInARow + 1;
            allAboveWork = allAboveWork && works;

            if (allAboveWork)
                sensitivity = snrDb;
        }
    }

    state.counters["sensitivity_snr_db"] = sensitivity;
    const auto name = juce::String (signalName (signal));

    if (sensitivity == noNoise)
        BenchFailures::report (
            state, (name + " does not work even at " + juce::String (firstSensitivityLevel) + " dB SNR").toStdString());
    else if (sensitivity > target.snrDb)
        BenchFailures::report (state,
            (name + " works down to " + juce::String (sensitivity) + " dB SNR (target " + juce::String (target.snrDb)
                + " dB)")
                .toStdString());
}

void sensitivitySignals (benchmark::internal::Benchmark* b)
{
    b->ArgName ("signal");

    for (const auto& target : sensitivityTargets)
        b->Arg ((int) target.signal);
}
}

BENCHMARK (BM_SubSampleError)->Apply (targetLevels)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (BM_SubSampleSensitivity)->Apply (sensitivitySignals)->Iterations (1)->Unit (benchmark::kSecond);
