#include "FractionalDelayFilter.h"

#include <cmath>

namespace FractionalDelayFilter
{

namespace
{
    constexpr double pi = 3.141592653589793238;

    /** The seven-term minimum-side-lobe cosine sum; it reaches zero at +/- halfWidth. */
    constexpr std::array<double, 7> windowTerms { 0.27105140069342, 0.43329793923448, 0.21812299954311,
        0.06592544638803, 0.01081174209837, 0.00077658482522, 0.00001388721735 };

    double window (double x)
    {
        double sum = 0.0;

        for (size_t k = 0; k < windowTerms.size(); ++k)
            sum += windowTerms[k] * std::cos (pi * (double) k * x / halfWidth);

        return sum;
    }
}

Taps design (double fraction)
{
    Taps taps;
    double sum = 0.0;

    for (size_t t = 0; t < taps.size(); ++t)
    {
        // From the sample this tap weighs to the instant the output reads, in samples.
        const double x = (double) t - (halfWidth - 1) - fraction;
        const double sinc = x == 0.0 ? 1.0 : std::sin (pi * x) / (pi * x);
        taps[t] = sinc * window (x);
        sum += taps[t];
    }

    for (auto& tap : taps)
        tap /= sum;

    return taps;
}

}
