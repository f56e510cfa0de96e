#pragma once

/** The band-limited interpolation kernel of the sub-sample latency estimate:
    sin (pi x) / (pi x) under a Kaiser window that reaches zero at +/- halfWidth samples.
*/
namespace WindowedSinc
{
/** Kaiser shape parameter: stop-band rejection of about 80 dB. */
inline constexpr double kaiserBeta = 8.0;

/** The kernel's value at x samples from its centre; 0 outside (-halfWidth, halfWidth). */
double kernel (double x, int halfWidth) noexcept;
}
