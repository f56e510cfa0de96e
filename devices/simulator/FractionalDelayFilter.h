#pragma once

#include <array>

/** The loop-back device's delay by a fraction of a sample: a 96-tap FIR, sin (pi x) / (pi x)
    under a seven-term Blackman-Harris window (a cosine sum with side lobes near -180 dB).

    The sub-sample latency estimate is judged against this delay, so it shares nothing with
    the estimate's interpolation: its own window, length and code. A fault in either then
    shows as a difference instead of cancelling out.

    An FIR rather than a frequency-domain shift, because the device delays a running stream
    block by block with no latency of its own; 96 multiply-adds per sample and input cost
    little at any rate the device offers. Up to 0.4 times the sample rate its phase delay
    is the fraction to within 1e-10 sample and its gain 1 to within 1e-9; the device's
    32-bit samples, not the filter, limit what a recording shows (about 1e-7 sample).
*/
namespace FractionalDelayFilter
{
inline constexpr int halfWidth = 48;
inline constexpr int numTaps = 2 * halfWidth;

/** The highest frequency, as a fraction of the sample rate, up to which the delay holds. */
inline constexpr double bandEdge = 0.4;

/** The output at index n is the sum over t of taps[t] * source[n + halfWidth - 1 - t]:
    the filter reads halfWidth - 1 samples ahead of n and halfWidth behind.
*/
using Taps = std::array<double, numTaps>;

/** The taps of a delay by fraction (in [0, 1)) of a sample, with a gain of exactly 1 at DC. */
Taps design (double fraction);
}
