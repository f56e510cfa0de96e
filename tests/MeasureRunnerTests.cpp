#include "EngineTestHelpers.h"
#include "dsp/ReturnShape.h"
#include "ResultsTestHelpers.h"
#include "analysis/SequenceDetector.h"
#include "cli/MeasureRunner.h"
#include "devices/VeqDeviceManager.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
/** The runner on a manager that offers one fast loop-back test type. */
struct RunnerFixture
{
    explicit RunnerFixture (const LoopbackSetup& setup, MeasureCommandLine::Options runOptions)
        : manager (LoopbackDeviceType::createTypes ({ setup }))
        , runner (manager, withType (runOptions, setup.typeName))
    {
    }

    static MeasureCommandLine::Options withType (MeasureCommandLine::Options o, const juce::String& typeName)
    {
        o.command = MeasureCommandLine::Command::run;
        o.typeName = typeName;
        o.sampleRate = 48000.0;
        return o;
    }

    /** Prepares and runs; the measurements, or a failure of the test. */
    const std::vector<MeasureRunner::Measurement>& measure()
    {
        const auto prepared = runner.prepare();
        EXPECT_TRUE (prepared.wasOk()) << prepared.getErrorMessage();

        const auto ran = runner.run();
        EXPECT_TRUE (ran.wasOk()) << ran.getErrorMessage();
        return runner.getMeasurements();
    }

    LogCapture log;
    VeqDeviceManager manager;
    MeasureRunner runner;
};
}

TEST (MeasureRunner, TellsTheReturnsPolarityAndSubSampleDelayWithEitherSignal)
{
    // Input 2 hears output 1 upside down, and louder than input 1 does; both inputs are
    // delayed by a fraction of a sample. With both recorded, the louder one is chosen.
    struct Case
    {
        juce::StringArray inputs;
        double fraction;
        const char* chosen;
        bool inverted;
    };

    const Case cases[] { { { "In 1" }, 0.0, "In 1", false }, { { "In 2" }, 0.0, "In 2", true },
        { { "In 1" }, 0.3, "In 1", false }, { { "In 2" }, 0.7, "In 2", true },
        { { "In 1", "In 2" }, 0.45, "In 2", true } };

    for (const auto signal : { TestSignal::burst, TestSignal::sequence })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (MeasureCommandLine::getSignalName (signal)) + ", "
                + c.inputs.joinIntoString (" and ") + ", fraction " + juce::String (c.fraction));

            auto setup = fastSetup();
            setup.defaultRoute.fractionalDelaySamples = c.fraction;
            setup.defaultRoute.gain = 0.5f;
            setup.inputRoutes[1] = setup.getRoute (0);
            setup.inputRoutes[1].inverted = true;
            setup.inputRoutes[1].gain = 0.9f;

            MeasureCommandLine::Options options;
            options.inputChannels = c.inputs;
            options.signal = signal;
            RunnerFixture f (setup, options);

            const auto& measurements = f.measure();
            ASSERT_EQ (measurements.size(), 1u);
            const auto& m = measurements.front();

            EXPECT_EQ (m.record.activeInput, c.chosen);
            EXPECT_TRUE (m.record.validMeasurement);
            EXPECT_EQ (m.record.latencySamples, juce::roundToInt (530 + c.fraction));
            ASSERT_TRUE (m.inverted.has_value());
            EXPECT_EQ (*m.inverted, c.inverted);
            ASSERT_TRUE (m.subSampleLatency.has_value());
            EXPECT_NEAR (*m.subSampleLatency, 530 + c.fraction, 0.001);
            EXPECT_FALSE (m.clipping);
            EXPECT_EQ (m.peakOverNoiseDb.has_value(), signal == TestSignal::sequence);
            EXPECT_EQ (MeasureRunner::getExitStatus (measurements), MeasureCommandLine::allGood);
        }
    }
}

TEST (MeasureRunner, ASequenceThatOnlyNoiseAnswersGivesNoLatency)
{
    // Nothing of the outputs reaches the input: silence, faint hiss, or noise louder than
    // any return would be. The correlation still has a largest value somewhere; it must not
    // pass for a return.
    for (const float noise : { 0.0f, 0.0001f, 0.3f })
    {
        SCOPED_TRACE (noise);
        auto setup = fastSetup();
        setup.defaultRoute.sourceOutput = -1;
        setup.defaultRoute.noiseAmplitude = noise;
        setup.inputRoutes[0] = setup.defaultRoute;

        MeasureCommandLine::Options options;
        options.signal = TestSignal::sequence;
        options.repeat = 3;
        RunnerFixture f (setup, options);

        for (const auto& m : f.measure())
        {
            EXPECT_FALSE (m.record.validMeasurement);
            EXPECT_EQ (m.record.latencySamples, -1);
            EXPECT_FALSE (m.subSampleLatency.has_value());
            ASSERT_TRUE (m.peakOverNoiseDb.has_value());
            EXPECT_LT (*m.peakOverNoiseDb, SequenceDetector::minimumPeakOverNoiseDb);
        }
    }
}

TEST (MeasureRunner, KeepsTheRecordingOfAnInvalidMeasurement)
{
    // An input that hears nothing gives no valid latency.
    auto setup = fastSetup();
    setup.defaultRoute.sourceOutput = -1;
    setup.inputRoutes[0] = setup.defaultRoute;

    TempFolder temp;
    MeasureCommandLine::Options options;
    options.captureFolder = temp.folder.getChildFile ("new folder");
    options.repeat = 2;
    RunnerFixture f (setup, options);

    const auto& measurements = f.measure();
    ASSERT_EQ (measurements.size(), 2u);
    EXPECT_EQ (MeasureRunner::getExitStatus (measurements), MeasureCommandLine::someNotTrusted);

    for (const auto& m : measurements)
    {
        EXPECT_FALSE (m.record.validMeasurement);
        EXPECT_FALSE (m.subSampleLatency.has_value());
        EXPECT_FALSE (m.inverted.has_value());

        juce::WavAudioFormat wav;
        const std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (m.captureFile.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr) << m.captureFile.getFullPathName();
        EXPECT_EQ (reader->sampleRate, 48000.0);
        EXPECT_EQ (reader->numChannels, 1u);
        EXPECT_EQ (reader->lengthInSamples, 24200);
        EXPECT_TRUE (reader->usesFloatingPointData);
    }

    EXPECT_NE (measurements[0].captureFile, measurements[1].captureFile);
}

TEST (MeasureRunner, FlagsAReturnThatReachesFullScale)
{
    auto setup = fastSetup();
    setup.defaultRoute.gain = 2.0f; // the -3 dB pattern comes back above full scale
    RunnerFixture f (setup, {});

    const auto& measurements = f.measure();
    ASSERT_EQ (measurements.size(), 1u);
    EXPECT_TRUE (measurements.front().clipping);
}

TEST (MeasureRunner, RepeatsHearNoiseOfTheirOwnThatAReopenedDeviceHearsAgain)
{
    auto setup = fastSetup();
    setup.defaultRoute.noiseAmplitude = 0.01f;

    std::vector<double> first, second;

    for (auto* estimates : { &first, &second })
    {
        MeasureCommandLine::Options options;
        options.repeat = 3;
        RunnerFixture f (setup, options);

        for (const auto& m : f.measure())
        {
            ASSERT_TRUE (m.subSampleLatency.has_value());
            estimates->push_back (*m.subSampleLatency);
        }
    }

    EXPECT_EQ (first, second);
    EXPECT_NE (first[0], first[1]);
    EXPECT_NE (first[1], first[2]);
}

TEST (MeasureRunner, APathThatRepeatsAndDropsSamplesGivesNoFigureBetweenItsDelays)
{
    // Every 150 samples the simulator's path steps between 530 and 531 samples, so each burst
    // holds a step: a figure, where one is given, is one of the two delays, and a latency
    // without one says why.
    auto setup = fastSetup();
    setup.defaultRoute.delayStepPeriod = 150;

    MeasureCommandLine::Options options;
    options.repeat = 4;
    RunnerFixture f (setup, options);

    for (const auto& m : f.measure())
    {
        ASSERT_TRUE (m.record.validMeasurement);
        EXPECT_TRUE (m.record.latencySamples == 530 || m.record.latencySamples == 531) << m.record.latencySamples;

        if (m.subSampleLatency.has_value())
            EXPECT_LT (juce::jmin (std::abs (*m.subSampleLatency - 530.0), std::abs (*m.subSampleLatency - 531.0)),
                ReturnShape::promisedPrecision)
                << *m.subSampleLatency;
        else
            EXPECT_TRUE (m.subSampleLatencyNote.startsWith ("the return does not have the test pattern's shape"))
                << m.subSampleLatencyNote;
    }
}
