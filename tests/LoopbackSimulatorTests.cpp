#include "EngineTestHelpers.h"
#include "devices/simulator/FractionalDelayFilter.h"
#include "devices/simulator/LoopbackSimulator.h"
#include "devices/VeqDeviceManager.h"
#include "series/SeriesStatistics.h"

#include <gtest/gtest.h>

#include <complex>

TEST (LoopbackSimulator, ComesAfterTheRealDeviceTypes)
{
    VeqDeviceManager manager;
    const auto& types = manager.getAvailableDeviceTypes();

    ASSERT_FALSE (types.isEmpty());
    EXPECT_EQ (types.getLast()->getTypeName(), LoopbackSimulator::typeName);
    EXPECT_EQ (types.getLast()->getDeviceNames(),
        juce::StringArray ({ LoopbackSimulator::cableLoop, LoopbackSimulator::speakerAndMicrophone,
            LoopbackSimulator::glitchingDevice, LoopbackSimulator::twoClocks }));
}

TEST (LoopbackSimulator, DevicesBehaveLikeTheirRealCounterparts)
{
    struct Case
    {
        const char* device;
        double rate;
        int bufferSize;
        int latency; // -1 when the measurement must fail
        bool suspect, glitch;
    };

    // Reported: 32 + buffer each way; the cable adds the converters, the room one metre of air.
    const Case cases[] {
        { LoopbackSimulator::cableLoop, 48000.0, 256, 2 * (32 + 256) + 18, false, false },
        { LoopbackSimulator::cableLoop, 44100.0, 64, 2 * (32 + 64) + 18, false, false },
        { LoopbackSimulator::speakerAndMicrophone, 48000.0, 256, 2 * (32 + 256) + 18 + 140, true, false },
        { LoopbackSimulator::glitchingDevice, 48000.0, 256, -1, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.device) + " at " + juce::String (c.rate) + " Hz");

        EngineHarness h (LoopbackSimulator::typeName, c.device, c.rate, c.bufferSize);

        // The same set-up gives the same figure every time.
        for (int run = 1; run <= 2; ++run)
        {
            ASSERT_TRUE (h.measure());

            const auto& r = h.catcher.last;
            EXPECT_EQ (r.deviceTypeName, LoopbackSimulator::typeName);
            EXPECT_EQ (r.validMeasurement, c.latency > 0);
            EXPECT_EQ (r.latencySamples, c.latency);
            EXPECT_EQ (r.suspectResult, c.suspect);
            EXPECT_EQ (r.xRunOccurred, c.glitch);
        }
    }

    EXPECT_EQ (LoopbackSimulator::getAirDelay (48000.0), 140);
}

namespace
{
/** Plays a sum of sines on the first output and records every input until it has enough. */
class ToneRecorder : public juce::AudioIODeviceCallback
{
public:
    struct Tone
    {
        double cyclesPerSample, amplitude, phase;
    };

    ToneRecorder (std::vector<Tone> tonesToPlay, int numInputs, int numSamples)
        : tones (std::move (tonesToPlay))
        , recording ((size_t) numInputs, std::vector<float> ((size_t) numSamples))
    {
    }

    /** The value played at sample index n, counted from the first block. */
    double played (double n) const
    {
        double value = 0.0;

        for (const auto& tone : tones)
            value +=
                tone.amplitude * std::sin (juce::MathConstants<double>::twoPi * tone.cyclesPerSample * n + tone.phase);

        return value;
    }

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
        int numOutputs, int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        for (int s = 0; s < numSamples; ++s, ++position)
        {
            for (int ch = 0; ch < numInputs && (size_t) ch < recording.size(); ++ch)
                if (position < (juce::int64) recording[(size_t) ch].size())
                    recording[(size_t) ch][(size_t) position] = inputs[ch][s];

            for (int ch = 0; ch < numOutputs; ++ch)
                outputs[ch][s] = ch == 0 ? (float) played ((double) position) : 0.0f;
        }

        if (position >= (juce::int64) recording.front().size())
            full.signal();
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    const std::vector<Tone> tones;
    std::vector<std::vector<float>> recording;
    juce::WaitableEvent full;

private:
    juce::int64 position = 0;
};
}

TEST (LoopbackDevice, DelaysByAFractionOfASampleExactlyAcrossTheBand)
{
    // Each input hears output 1 after 530 samples and a fraction of its own. Every tone
    // completes whole periods in the analysis span, so a sum over that span against a
    // tone's own frequency sees that tone alone; its phase against the played phase gives
    // the delay at that frequency, which must be 530 plus the fraction.
    constexpr int span = 4800; // tones on a grid of 10 Hz at 48 kHz
    constexpr int spanStart = 1024; // after the filter has filled
    constexpr int loopDelay = 530;
    const std::vector<double> fractions { 0.0, 0.001, 0.25, 0.5, 0.77, 0.999 };
    const std::vector<int> periodsInSpan { 3, 25, 200, 960, 1500, 1920 }; // 30 Hz up to 0.4 times the rate

    LoopbackSetup setup;
    setup.speed = 50.0;
    setup.inputNames.clear();

    for (size_t i = 0; i < fractions.size(); ++i)
    {
        setup.inputNames.add ("In " + juce::String ((int) i + 1));
        LoopRoute route;
        route.sourceOutput = 0;
        route.delaySamples = loopDelay;
        route.fractionalDelaySamples = fractions[i];
        setup.inputRoutes[(int) i] = route;
    }

    ASSERT_DOUBLE_EQ (periodsInSpan.back() / (double) span, FractionalDelayFilter::bandEdge);

    std::vector<ToneRecorder::Tone> tones;

    for (size_t k = 0; k < periodsInSpan.size(); ++k)
        tones.push_back ({ periodsInSpan[k] / (double) span, 0.15, 0.7 * (double) k });

    ToneRecorder recorder (tones, (int) fractions.size(), spanStart + span);
    LoopbackDevice device ("Loopback", setup);
    juce::BigInteger inputs;
    inputs.setRange (0, (int) fractions.size(), true);
    ASSERT_TRUE (device.open (inputs, 0b1, 48000.0, 256).isEmpty());
    device.start (&recorder);
    ASSERT_TRUE (recorder.full.wait (10000));
    device.close();

    for (size_t i = 0; i < fractions.size(); ++i)
    {
        for (const auto& tone : tones)
        {
            SCOPED_TRACE ("fraction " + juce::String (fractions[i]) + ", "
                + juce::String (tone.cyclesPerSample * 48000.0) + " Hz");

            // The tone's complex amplitude in the recording, with phases reckoned from
            // sample 0 of the played signal.
            const auto periods = juce::roundToInt (tone.cyclesPerSample * span);
            std::complex<double> sum;

            for (int n = spanStart; n < spanStart + span; ++n)
            {
                const auto turn = (double) (((juce::int64) periods * n) % span) / span;
                sum += (double) recorder.recording[i][(size_t) n]
                    * std::polar (1.0, -juce::MathConstants<double>::twoPi * turn);
            }

            // A sine A sin (w (n - d) + p) sums to A span / 2 * exp (j (p - w d - pi / 2)).
            const double w = juce::MathConstants<double>::twoPi * tone.cyclesPerSample;
            const double delay = loopDelay + fractions[i];
            const auto expected =
                std::polar (tone.amplitude * span / 2.0, tone.phase - w * delay - juce::MathConstants<double>::halfPi);

            EXPECT_NEAR (std::abs (sum) / std::abs (expected), 1.0, 1.0e-5);
            EXPECT_NEAR (-std::arg (sum / expected) / w, 0.0, 1.0e-5) << "samples of delay beyond " << delay;
        }
    }
}

TEST (LoopbackSimulator, TwoClocksDriftAtTheirRateAndStayBounded)
{
    struct Case
    {
        double partsPerMillion, turnSeconds;
        std::optional<double> expectedPpm; // none where the drift turned within the watch
        double tolerancePpm;
    };

    // 10 ppm at 48 kHz is 28.8 samples a minute; turning after 20 s bounds it to 9.6 samples.
    const Case cases[] { { 10.0, 300.0, 10.0, 1.0 }, { 0.0, 300.0, 0.0, 0.1 }, { 10.0, 20.0, std::nullopt, 0.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.partsPerMillion) + " ppm turning after " + juce::String (c.turnSeconds) + " s");

        auto setup = fastSetup();
        setup.speed = 20.0;
        setup.defaultRoute.fractionalDelaySamples = 0.3;
        setup.defaultRoute.driftPartsPerMillion = c.partsPerMillion;
        setup.defaultRoute.driftTurnSeconds = c.turnSeconds;
        EngineHarness h (setup);

        // About a minute on the audio clock, one measurement every ten seconds of it.
        std::vector<SeriesMeasurement> series;

        for (int i = 0; i < 7; ++i)
        {
            ASSERT_TRUE (h.measure());
            const auto& analysis = h.engine.getLastAnalysis();
            ASSERT_TRUE (analysis.record.validMeasurement);
            ASSERT_TRUE (analysis.clockSeconds.has_value());

            series.push_back (SeriesMeasurement::of (analysis, 0.0, 0));

            pumpFor (juce::roundToInt (10000.0 / setup.speed));
        }

        const auto drift = SeriesStatistics::drift (series);
        ASSERT_TRUE (drift.has_value());
        EXPECT_TRUE (drift->onAudioClock);
        EXPECT_GT (drift->minutes, 0.5) << "the device ran too slowly to show the drift";

        if (c.expectedPpm.has_value())
            EXPECT_NEAR (drift->partsPerMillion, *c.expectedPpm, c.tolerancePpm);

        // However long it runs, the latency stays within what the clocks drift before they turn.
        const auto bound = c.partsPerMillion * 1.0e-6 * c.turnSeconds * h.device().getCurrentSampleRate() + 0.05;
        EXPECT_LE (drift->spread.maximum - drift->spread.minimum, bound);
    }
}

TEST (LoopbackSimulator, ACableLoopThatNothingDisturbsFlagsNoGlitch)
{
    // The detector is held to a path that nothing disturbs, the simulator's cable loop: a
    // glitch flagged there is the detector's own.
    constexpr int inARow = 30;
    EngineHarness h (fastSetup());

    for (int i = 0; i < inARow; ++i)
    {
        ASSERT_TRUE (h.measure (20000));
        EXPECT_FALSE (h.catcher.last.xRunOccurred) << "measurement " << i + 1 << " of " << inARow;
    }
}
