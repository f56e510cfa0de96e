#include "SequenceRecordings.h"
#include "devices/simulator/FractionalDelayFilter.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <functional>

namespace SequenceRecordings
{

std::vector<Recording> make (const float* sequence, int length, int sequenceStart, int numSamples)
{
    /** The sequence added into a recording at a latency, with a gain and a fraction of a sample. */
    const auto addReturn = [&] (std::vector<float>& recording, int latency, double fraction, float gain)
    {
        const auto taps = FractionalDelayFilter::design (fraction);

        for (int n = 0; n < numSamples; ++n)
        {
            double value = 0.0;

            for (int t = 0; t < FractionalDelayFilter::numTaps; ++t)
                if (const int i = n - sequenceStart - latency + FractionalDelayFilter::halfWidth - 1 - t;
                    i >= 0 && i < length)
                    value += taps[(size_t) t] * sequence[i];

            recording[(size_t) n] += gain * (float) value;
        }
    };

    const auto addNoise = [] (std::vector<float>& recording, float amplitude)
    {
        juce::Random random (7);

        for (auto& s : recording)
            s += amplitude * (2.0f * random.nextFloat() - 1.0f);
    };

    struct Recipe
    {
        const char* name;
        std::function<void (std::vector<float>&)> record;
    };

    const Recipe recipes[] {
        { "half a sample between two lags", [&] (auto& r) { addReturn (r, 700, 0.5, 0.8f); } },
        { "two equal returns",
            [&] (auto& r)
            {
                addReturn (r, 600, 0.0, 0.5f);
                addReturn (r, 900, 0.0, 0.5f);
            } },
        { "inverted, in noise",
            [&] (auto& r)
            {
                addReturn (r, 1000, 0.2, -0.1f);
                addNoise (r, 0.2f);
            } },
        { "late and cut off", [&] (auto& r) { addReturn (r, 12000, 0.9, 1.0f); } },
        { "noise alone", [&] (auto& r) { addNoise (r, 0.3f); } },
        { "a steady tone, many lags near the peak",
            [&] (auto& r)
            {
                for (int n = 0; n < numSamples; ++n)
                    r[(size_t) n] = 0.5f * (float) std::sin (0.02 * n);
            } },
        { "silence", [] (auto&) {} },
    };

    std::vector<Recording> recordings;

    for (const auto& recipe : recipes)
    {
        recordings.push_back ({ recipe.name, std::vector<float> ((size_t) numSamples) });
        recipe.record (recordings.back().samples);
    }

    return recordings;
}

}
