#include "BenchFailures.h"
#include "BenchRecords.h"
#include "cli/MeasureRunner.h"
#include "devices/simulator/LoopbackSimulator.h"
#include "support/MessageLoop.h"
#include "tabs/TabComponent.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
/** A series of N measurements on the simulator's cable loop at 48 kHz and a buffer of 256
    should take at most this many times N recordings' length, in either program.
*/
constexpr double targetRatio = 1.05;
constexpr int numMeasurements = 10;
constexpr int logRows = 1000;
constexpr double sampleRate = 48000.0;
constexpr int bufferSize = 256;

double recordingsSeconds (int count) { return count * CaptureRecorder::getCaptureLengthFor (sampleRate) / sampleRate; }

void judge (benchmark::State& state, double seconds, int count)
{
    const auto ratio = seconds / recordingsSeconds (count);
    state.counters["ratio"] = ratio;

    if (ratio > targetRatio)
        BenchFailures::report (state,
            "took " + std::to_string (ratio) + " times the recordings' length, target " + std::to_string (targetRatio));
}

/** HOME in a fresh folder while it lives, with a log table of logRows rows waiting there. */
struct BenchHome
{
    BenchHome()
    {
        if (const auto* old = std::getenv ("HOME"))
            previous = old;

        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        const auto applicationFolder = folder.getChildFile (".config").getChildFile (VEQ_PRODUCT_NAME);
        applicationFolder.createDirectory();
        BenchRecords::writeArchive (applicationFolder.getChildFile (LogTableArchive::fileName), logRows);
    }

    ~BenchHome()
    {
        setenv ("HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    juce::String previous;
    juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("veq-series-bench", {}, false) };
};
}

// The window: the Series tab's runner measuring N times at one setting, every measurement
// reaching the panel, the table (saved each time), the results file and the Signal tab.
void BM_SeriesInWindow (benchmark::State& state)
{
    const BenchHome home;
    std::vector<std::unique_ptr<juce::AudioIODeviceType>> types;
    types.push_back (LoopbackSimulator::createType());
    TabComponent container (std::move (types));

    auto setup = container.getDeviceManager().getAudioDeviceSetup();
    setup.sampleRate = sampleRate;
    setup.bufferSize = bufferSize;
    container.getDeviceManager().setAudioDeviceSetup (setup, true);
    MessageLoop::runUntil ([] { return false; }, 300);

    SeriesRunner::Plan plan;
    plan.perSetting = numMeasurements;

    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto& runner = container.getSeriesRunner();

        if (const auto started = runner.start (plan); started.failed())
        {
            BenchFailures::report (state, started.getErrorMessage().toStdString());
            return;
        }

        MessageLoop::runUntil ([&] { return ! runner.isRunning(); }, 60000);
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

        if (runner.getMeasurements().size() != (size_t) numMeasurements)
        {
            BenchFailures::report (state, runner.getStatus().toStdString());
            return;
        }

        state.SetIterationTime (seconds);
        judge (state, seconds, numMeasurements);
    }
}

// veq-measure run --repeat N on the same device. The progress line of each measurement
// marks its end (progress goes to standard error only when it is a terminal, so it costs
// nothing there).
void BM_SeriesOnCommandLine (benchmark::State& state)
{
    MeasureCommandLine::Options options;
    options.command = MeasureCommandLine::Command::run;
    options.typeName = LoopbackSimulator::typeName;
    options.deviceName = LoopbackSimulator::cableLoop;
    options.sampleRate = sampleRate;
    options.bufferSize = bufferSize;
    options.repeat = numMeasurements;

    for (auto _ : state)
    {
        std::vector<std::unique_ptr<juce::AudioIODeviceType>> types;
        types.push_back (LoopbackSimulator::createType());
        VeqDeviceManager manager (std::move (types));
        MeasureRunner runner (manager, options);

        if (const auto prepared = runner.prepare(); prepared.failed())
        {
            BenchFailures::report (state, prepared.getErrorMessage().toStdString());
            return;
        }

        // From the end of the first measurement to the end of the last: N - 1 measurements
        // one after the other, leaving out the opening of the device and its settling.
        std::vector<double> ends;
        const auto ran =
            runner.run ([&] (const juce::String&) { ends.push_back (juce::Time::getMillisecondCounterHiRes()); });

        if (ran.failed() || ends.size() != (size_t) numMeasurements)
        {
            BenchFailures::report (state, ran.getErrorMessage().toStdString());
            return;
        }

        const auto seconds = (ends.back() - ends.front()) / 1000.0;
        state.SetIterationTime (seconds);
        judge (state, seconds, numMeasurements - 1);
    }
}

BENCHMARK (BM_SeriesInWindow)->UseManualTime()->Iterations (2)->Unit (benchmark::kSecond);
BENCHMARK (BM_SeriesOnCommandLine)->UseManualTime()->Iterations (2)->Unit (benchmark::kSecond);
