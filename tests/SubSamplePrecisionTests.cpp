#include "EngineTestHelpers.h"
#include "dsp/ReturnShape.h"
#include "PrecisionFigures.h"
#include "analysis/SequenceDetector.h"
#include "analysis/SignalDetector.h"
#include "cli/MeasureCommandLine.h"
#include "devices/simulator/FractionalDelayFilter.h"
#include "dsp/TestSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace
{
constexpr int loopDelay = 530;
constexpr int numFractions = 10; // 0.0 to 0.9 of a sample

/** Measures loops of loopDelay samples and every tenth of a sample through the simulator's
    fractional delay, repeats times each with noise of its own (the same noise for both signals),
    and compares every sub-sample latency with the true delay.
*/
PrecisionFigures measureLevel (TestSignal signal, std::optional<double> snrDb, int repeats, int seedBase = 1)
{
    LogCapture quiet;
    SweepTester engine;
    engine.setTestSignal (signal);
    PrecisionFigures f;

    for (int tenths = 0; tenths < numFractions; ++tenths)
    {
        for (int repeat = 0; repeat < repeats; ++repeat)
        {
            LoopRoute route;
            route.delaySamples = loopDelay;
            route.fractionalDelaySamples = tenths / 10.0;
            route.noiseAmplitude = snrDb.has_value() ? uniformNoisePeakForSnr (*snrDb) : 0.0f;
            measureThroughFixedLoops (engine, { route }, 48000.0, 256, seedBase + 100 * tenths + repeat);

            const auto& r = engine.getLastAnalysis();
            f.add (r.record.validMeasurement, r.record.latencySamples, r.subSampleLatency,
                loopDelay + route.fractionalDelaySamples);
        }
    }

    return f;
}

/** One row of the README's precision table, with what it must show. */
struct Row
{
    TestSignal signal;
    std::optional<double> snrDb; // none: no noise at all
    int repeats;
    double leastExactShare, mostValidShare; // of all measurements
    double rmsLimit, largestLimit; // of the sub-sample error, in samples; 0: not checked
};

void checkRows (std::initializer_list<Row> rows)
{
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (MeasureCommandLine::getSignalName (row.signal)) + ", "
            + (row.snrDb.has_value() ? juce::String (*row.snrDb) + " dB SNR" : juce::String ("no noise")));

        const auto f = measureLevel (row.signal, row.snrDb, row.repeats);
        EXPECT_EQ (f.measurements, numFractions * row.repeats);
        EXPECT_GE (f.share (f.exact), row.leastExactShare);
        EXPECT_LE (f.share (f.valid), row.mostValidShare);

        if (row.rmsLimit > 0.0)
        {
            EXPECT_EQ (f.estimates, f.valid) << "every valid measurement has a sub-sample latency";
            EXPECT_LE (f.rms(), row.rmsLimit);
            EXPECT_LE (f.largest, row.largestLimit);
        }

        std::cout << "  " << MeasureCommandLine::getSignalName (row.signal) << ", "
                  << (row.snrDb.has_value() ? juce::String (*row.snrDb) + " dB" : juce::String ("no noise"))
                  << ": valid " << f.share (f.valid) << ", exact " << f.share (f.exact) << ", RMS error " << f.rms()
                  << ", largest " << f.largest << "\n";
    }
}
}

TEST (SubSamplePrecision, NoiseFreeAndAt40dBEveryTenthOfASample)
{
    // The README's figures: with no noise the burst is off by at most 0.0000008 sample and the
    // sequence by 0.00000003, where an interpolation that leans towards whole samples is off by
    // 0.0004, and a kernel shifted or cut short by more than these limits. At 40 dB the RMS
    // error is 0.0031 (burst) and 0.000061 (sequence) over 40 measurements; ten sets of 40
    // with noise of their own gave 0.0023 to 0.0039 (burst) and 0.000046 to 0.000071
    // (sequence), about 14 % either way, so the limits lie four times that above the mean.
    checkRows ({
        { TestSignal::burst, std::nullopt, 1, 1.0, 1.0, 0.000002, 0.000002 },
        { TestSignal::sequence, std::nullopt, 1, 1.0, 1.0, 0.0000001, 0.0000001 },
        { TestSignal::burst, 40.0, 4, 1.0, 1.0, 0.0047, 0.015 },
        { TestSignal::sequence, 40.0, 4, 1.0, 1.0, 0.00009, 0.00025 },
    });
}

TEST (SubSamplePrecision, EachSignalWorksDownToItsSensitivityAndGivesOutBelow)
{
    // The README's sensitivity: 95 % of measurements valid with the exact latency at 9 dB for
    // the burst and -21 dB for the sequence. Ten sets of 40 with noise of their own gave 90 to
    // 100 % (burst) and 95 to 100 % (sequence); 80 measurements here narrow that, and 3 dB
    // less gives 85 % (burst) and 37.5 % (sequence). 6 dB below the sensitivity at most a few
    // measurements are valid, so the noise did reach the return and the validity rules do
    // not call noise a return.
    checkRows ({
        { TestSignal::burst, 9.0, 8, 0.875, 1.0, 0.0, 0.0 },
        { TestSignal::sequence, -21.0, 8, 0.9, 1.0, 0.0, 0.0 },
        { TestSignal::burst, 3.0, 4, 0.0, 0.2, 0.0, 0.0 },
        { TestSignal::sequence, -27.0, 4, 0.0, 0.2, 0.0, 0.0 },
    });
}

TEST (SubSamplePrecision, APathThatStepsBetweenTwoDelaysNeverGivesAFigureBetweenThem)
{
    // The path's delay steps from D to D + 1 (a sample repeated) and a period later back (one
    // dropped), with no under-run counted. A return that straddles a step holds parts of the
    // signal a sample apart and its correlation peaks between the two delays: such a figure
    // must not be given. A return clear of every step keeps its figure.
    struct Case
    {
        TestSignal signal;
        int period; // samples between steps
        std::vector<int> offsets; // the first step's input sample, one measurement each
    };

    std::vector<int> burstOffsets;

    for (int offset = 5500; offset < 6800; offset += 53)
        burstOffsets.push_back (offset);

    const Case cases[] {
        { TestSignal::burst, 1000, burstOffsets },
        { TestSignal::sequence, 30000, { 3000, 6000, 6700, 9000, 15000, 21000, 23900, 24190, 30000 } },
    };

    for (const auto& c : cases)
    {
        LogCapture quiet;
        SweepTester engine;
        engine.setTestSignal (c.signal);
        const int length = CaptureRecorder::getCaptureLengthFor (48000.0);
        const int signalStart = SignalDetector::getSignalStart (length);
        const int sounding = SignalDetector::create (c.signal)->getSoundingLength (length, signalStart);
        int withheld = 0;

        for (const double fraction : { 0.0, 0.4 })
        {
            for (const std::optional<double> snrDb : { std::optional<double>(), std::optional<double> (40.0) })
            {
                for (const int offset : c.offsets)
                {
                    SCOPED_TRACE (juce::String (MeasureCommandLine::getSignalName (c.signal)) + ", fraction "
                        + juce::String (fraction) + (snrDb.has_value() ? ", 40 dB SNR" : ", no noise")
                        + ", first step at " + juce::String (offset));

                    LoopRoute route;
                    route.delaySamples = loopDelay;
                    route.fractionalDelaySamples = fraction;
                    route.noiseAmplitude = snrDb.has_value() ? uniformNoisePeakForSnr (*snrDb) : 0.0f;
                    route.delayStepPeriod = c.period;
                    route.delayStepOffset = offset;
                    measureThroughFixedLoops (engine, { route }, 48000.0, 256, offset);

                    const auto& analysis = engine.getLastAnalysis();
                    const auto& r = analysis.record;

                    // The verdicts stay those of the whole-sample latency found.
                    ASSERT_TRUE (r.validMeasurement);
                    EXPECT_FALSE (r.xRunOccurred);
                    EXPECT_TRUE (r.latencySamples == loopDelay || r.latencySamples == loopDelay + 1)
                        << r.latencySamples;

                    // The return, with the fractional filter's reach, lies clear of every step or not.
                    const juce::Range<int> heard { signalStart + loopDelay - FractionalDelayFilter::halfWidth,
                        signalStart + loopDelay + sounding + 1 + FractionalDelayFilter::halfWidth };
                    bool straddles = false;

                    for (int step = offset; step < length; step += c.period)
                        straddles = straddles || heard.contains (step);

                    if (analysis.subSampleLatency.has_value())
                    {
                        const double figure = *analysis.subSampleLatency - fraction;
                        EXPECT_LT (juce::jmin (std::abs (figure - loopDelay), std::abs (figure - loopDelay - 1)),
                            ReturnShape::promisedPrecision)
                            << *analysis.subSampleLatency;
                        EXPECT_TRUE (analysis.subSampleLatencyNote.isEmpty());
                    }
                    else
                    {
                        EXPECT_TRUE (straddles) << "a return clear of every step keeps its figure";
                        EXPECT_TRUE (analysis.subSampleLatencyNote.startsWith ("the return does not have the "))
                            << analysis.subSampleLatencyNote;
                        EXPECT_TRUE (
                            analysis.logLines.contains ("Ch = 0, no sub-sample VEQ: " + analysis.subSampleLatencyNote));
                        ++withheld;
                    }
                }
            }
        }

        EXPECT_GT (withheld, 0) << "some returns straddled a step";
    }
}

TEST (SubSamplePrecision, TheSweepsPeakOverNoiseIsWhatItsSignalToNoiseRatioImplies)
{
    // A sweep heard through white noise of mean square v correlates, at lag i, to its own
    // correlation s_i plus noise of mean square v P_i, P_i being the energy of the part of the
    // sweep that the recording still holds at that lag. The correlation's noise is the RMS
    // over the lags away from the peak, so the peak over noise that a noise level implies
    // is peak^2 / mean (s_i^2 + v P_i). Noise set to give 18 and 22 dB, either side of the
    // 20 dB rule, must be reported so (the peak itself scatters by about 0.9 dB at this
    // ratio, so the mean of 16 measurements is held to 0.75 dB), and judged by its figure.
    LogCapture quiet;
    SweepTester engine;
    engine.setTestSignal (TestSignal::sequence);

    LoopRoute route;
    route.delaySamples = loopDelay;
    measureThroughFixedLoops (engine, { route });
    const auto clean = engine.getEvidence();
    ASSERT_NE (clean, nullptr);
    const auto& heard = clean->inputs[0];
    ASSERT_EQ (heard.latencySamples, loopDelay);

    const int numSamples = engine.getCaptureLength();
    const int start = clean->searchWindow.getStart();
    const int peakLag = loopDelay - clean->firstLatency;
    const auto& pattern = clean->testSignal;
    double signalSquares = 0.0, patternEnergies = 0.0;
    int numNoiseLags = 0;

    for (int lag = 0; lag < (int) heard.correlation.size(); ++lag)
    {
        if (std::abs (lag - peakLag) <= SequenceDetector::peakLobeHalfWidth)
            continue;

        const double own = (double) heard.correlation[(size_t) lag] * heard.correlationPeak;
        const int held = juce::jmin ((int) pattern.size(), numSamples - start - lag);
        double energy = 0.0;

        for (int n = 0; n < held; ++n)
            energy += (double) pattern[(size_t) n] * pattern[(size_t) n];

        signalSquares += own * own;
        patternEnergies += energy;
        ++numNoiseLags;
    }

    const double peakSquared = (double) heard.correlationPeak * heard.correlationPeak;

    for (const double implied : { 18.0, 22.0 })
    {
        SCOPED_TRACE (juce::String (implied) + " dB implied");

        // Uniform noise of peak a has a mean square of a^2 / 3.
        const double meanSquare = (peakSquared * std::pow (10.0, -implied / 10.0) - signalSquares / numNoiseLags)
            / (patternEnergies / numNoiseLags);
        ASSERT_GT (meanSquare, 0.0);
        route.noiseAmplitude = (float) std::sqrt (3.0 * meanSquare);

        constexpr int numMeasurements = 16;
        double sum = 0.0;
        int valid = 0;

        for (int seed = 1; seed <= numMeasurements; ++seed)
        {
            measureThroughFixedLoops (engine, { route }, 48000.0, 256, seed);
            const auto& analysis = engine.getLastAnalysis();
            ASSERT_TRUE (analysis.peakOverNoiseDb.has_value());

            const float reported = *analysis.peakOverNoiseDb;
            EXPECT_EQ (analysis.record.validMeasurement, reported > SequenceDetector::minimumPeakOverNoiseDb)
                << reported;
            sum += reported;
            valid += analysis.record.validMeasurement ? 1 : 0;
        }

        EXPECT_NEAR (sum / numMeasurements, implied, 0.75);
        EXPECT_EQ (valid >= numMeasurements - 2, implied > SequenceDetector::minimumPeakOverNoiseDb) << valid;
        EXPECT_EQ (valid <= 2, implied < SequenceDetector::minimumPeakOverNoiseDb) << valid;
    }
}
