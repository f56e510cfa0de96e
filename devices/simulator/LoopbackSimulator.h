#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** The "Loopback Simulator" device type that ships with the program: set-ups that behave
    like real loops, so that the program can be tried, and seen working, on a machine with
    no audio interface.
*/
namespace LoopbackSimulator
{
inline constexpr const char* typeName = "Loopback Simulator";
inline constexpr const char* cableLoop = "Cable loop";
inline constexpr const char* speakerAndMicrophone = "Speaker and microphone 1 m apart";
inline constexpr const char* glitchingDevice = "Glitching device";
inline constexpr const char* twoClocks = "Two clocks 10 ppm apart";

/** The drift of twoClocks: its latency grows by this many parts per million of the time
    played, and turns back after driftTurnSeconds.
*/
inline constexpr double clockDriftPartsPerMillion = 10.0;
inline constexpr double driftTurnSeconds = 300.0;

/** Samples that the simulated converters add beyond what the driver reports. */
inline constexpr int converterDelay = 18;

/** Extra samples of the acoustic loop at a sample rate: one metre of air at 343 m/s. */
int getAirDelay (double sampleRate);

std::unique_ptr<juce::AudioIODeviceType> createType();
}
