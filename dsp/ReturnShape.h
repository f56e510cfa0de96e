#pragma once

/** Whether a recorded return has the shape of the pattern played: the pattern delayed by the
    estimated fractional offset, with its gain and polarity fitted by least squares, against
    the recording around that offset. What the fit leaves unexplained must be no more than
    the recording's noise accounts for.

    A path that repeats or drops a sample inside the return (a graph that skips a beat without
    counting an under-run) hands back two copies of parts of the pattern a sample apart: the
    correlation peaks between them, and the sub-sample estimate is a figure of no delay the
    path ever had. Such a return leaves much more unexplained than its noise: at least a few
    per mille of its energy for the burst, far more for the sweep. So does a return that a room
    filtered or echoed, whose peak says little about the fraction of a sample either.
*/
namespace ReturnShape
{
/** What a noise-free return may leave unexplained, as a share of its energy (-40 dB): the
    float recording, the interpolation of the pattern, and converter and simulator filters that
    pass the pattern's band with a ripple leave far less; a sample repeated or dropped within
    the return leaves more wherever it moves the estimate by a hundredth of a sample or more.
*/
inline constexpr double unexplainedFloor = 1.0e-4;

/** How far (in samples) a sub-sample figure of a return that passes may lie from a delay the
    path had: a repeated or dropped sample that moves it further is caught.
*/
inline constexpr double promisedPrecision = 0.01;

/** How many standard deviations above its expected value the noise's energy over the return
    may lie, counting the uncertainty of the noise level measured before the return.
*/
inline constexpr double noiseDeviations = 5.0;

struct Fit
{
    double gain = 0.0; // of the pattern in the recording, negative when it is upside down
    double returnEnergy = 0.0; // sum of squares of the recording over the samples fitted
    double unexplainedEnergy = 0.0; // what remains of it after the fitted pattern is taken off
    int numSamples = 0; // the samples fitted: the delayed pattern's extent within the recording
    double noiseShare = 0.0; // of white noise's energy that the band compared keeps
};

/** Fits the pattern, delayed so that its first sample lies at the fractional index offset
    of the recording, to the recording over the delayed pattern's extent, both within the
    band of the interpolation's low-pass (WindowedSinc): what lies above it, where a delay by
    a fraction of a sample is no longer defined and converters filter, is left out of both.
*/
Fit fit (const float* pattern, int patternLength, const float* samples, int numSamples, double offset);

/** The unexplained energy that noise of this mean square (measured over numNoiseSamples
    samples) accounts for, at most, in a fit over fitted samples, beside the floor.
*/
double allowedUnexplained (const Fit& fit, double noiseMeanSquare, int numNoiseSamples) noexcept;

/** Whether the fit leaves no more unexplained than allowedUnexplained. */
bool isExplained (const Fit& fit, double noiseMeanSquare, int numNoiseSamples) noexcept;
}
