#pragma once

/** Refines an integer correlation peak to a fraction of a sample.

    The test pattern is broadband, so a parabola through three correlation values is biased
    towards the nearest sample. Instead the correlation sequence is interpolated with a
    windowed sinc, which reconstructs the band-limited correlation between its samples, and
    the largest magnitude of that reconstruction is searched within one sample of the peak.
*/
namespace SubSampleEstimator
{
/** Correlation values on each side of the peak that the interpolation uses. */
inline constexpr int interpolationHalfWidth = 32;

/** The best match of a pattern in a recording near a known whole-sample offset. */
struct Match
{
    double offset = 0.0; // fractional index of the recording at which the pattern starts
    bool inverted = false; // the recording holds the pattern upside down
};

/** The fractional index within one sample of peakIndex at which the interpolated
    correlation has its largest magnitude (of the sign that the value at peakIndex has).
*/
double interpolatePeak (const float* correlation, int numValues, int peakIndex) noexcept;

/** Correlates the pattern with the recording around integerOffset (the index at which
    the pattern's first sample lies in the recording) and refines that offset.
*/
Match refine (const float* pattern, int patternLength, const float* samples, int numSamples, int integerOffset);
}
