#include "LoopbackSimulator.h"
#include "LoopbackDeviceType.h"

namespace LoopbackSimulator
{

namespace
{
    constexpr double speedOfSoundMetresPerSecond = 343.0;

    LoopbackSetup cable()
    {
        LoopbackSetup setup;
        setup.inputNames = { "Line In 1", "Line In 2" };
        setup.outputNames = { "Line Out 1", "Line Out 2" };
        setup.sampleRates = { 44100.0, 48000.0, 88200.0, 96000.0 };
        setup.bufferSizes = { 64, 128, 256, 512, 1024 };
        setup.inputLatency = 32;
        setup.outputLatency = 32;
        setup.latencyFollowsBuffer = true;
        setup.defaultRoute.delaySamples = converterDelay;
        return setup;
    }
}

int getAirDelay (double sampleRate) { return juce::roundToInt (sampleRate / speedOfSoundMetresPerSecond); }

std::unique_ptr<juce::AudioIODeviceType> createType()
{
    auto acoustic = cable();
    acoustic.inputNames = { "Microphone" };
    acoustic.outputNames = { "Speaker Left", "Speaker Right" };
    acoustic.defaultRoute.airDelaySeconds = 1.0 / speedOfSoundMetresPerSecond;
    acoustic.defaultRoute.gain = 0.05f; // -26 dB across the room
    acoustic.defaultRoute.noiseAmplitude = 0.002f; // room noise, about -60 dB
    acoustic.inputRoutes[0] = acoustic.defaultRoute;

    auto glitching = cable();
    glitching.blocksBetweenGlitches = 64;

    auto drifting = cable();
    drifting.defaultRoute.driftPartsPerMillion = clockDriftPartsPerMillion;
    drifting.defaultRoute.driftTurnSeconds = driftTurnSeconds;

    std::vector<std::pair<juce::String, LoopbackSetup>> devices;
    devices.emplace_back (cableLoop, cable());
    devices.emplace_back (speakerAndMicrophone, acoustic);
    devices.emplace_back (glitchingDevice, glitching);
    devices.emplace_back (twoClocks, drifting);

    return std::make_unique<LoopbackDeviceType> (typeName, std::move (devices));
}

}
