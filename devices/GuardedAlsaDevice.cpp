#include "GuardedAlsaDevice.h"
#include "AlsaStartProbe.h"

GuardedAlsaDevice::GuardedAlsaDevice (std::unique_ptr<juce::AudioIODevice> frameworkDevice,
    const juce::String& inputDeviceName, const juce::String& outputDeviceName)
    : AudioIODevice (frameworkDevice->getName(), frameworkDevice->getTypeName())
    , device (std::move (frameworkDevice))
    , inputName (inputDeviceName)
    , outputName (outputDeviceName)
{
}

GuardedAlsaDevice::~GuardedAlsaDevice()
{
    close();
}

juce::String GuardedAlsaDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
    double sampleRate, int bufferSizeSamples)
{
    close();
    refusal = findStartProblem (inputChannels, outputChannels, sampleRate, bufferSizeSamples);

    if (refusal.isNotEmpty())
        return refusal;

    return device->open (inputChannels, outputChannels, sampleRate, bufferSizeSamples);
}

void GuardedAlsaDevice::close()
{
    device->close();
}

juce::String GuardedAlsaDevice::findStartProblem (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
    double sampleRate, int bufferSizeSamples)
{
    // The settings the framework's device falls back to when none are given.
    if (sampleRate <= 0.0)
        for (const auto rate : device->getAvailableSampleRates())
            if (rate >= 44100.0)
            {
                sampleRate = rate;
                break;
            }

    if (bufferSizeSamples <= 0)
        bufferSizeSamples = device->getDefaultBufferSize();

    for (const bool isInput : { true, false })
    {
        const auto& channels = isInput ? inputChannels : outputChannels;
        const auto& name = isInput ? inputName : outputName;

        if (channels.isZero() || name.isEmpty())
            continue;

        AlsaStartProbe::Request request;
        request.pcmId = AlsaStartProbe::findPcmId (name, isInput);
        request.isInput = isInput;
        request.sampleRate = (unsigned int) juce::jmax (1.0, sampleRate);
        request.channels = (unsigned int) channels.getHighestBit() + 1;
        request.bufferSize = bufferSizeSamples;

        if (request.pcmId.isEmpty())
            continue;

        if (const auto problem = AlsaStartProbe::check (request, AlsaStartProbe::getTimeoutMs (request)); problem.isNotEmpty())
            return name.quoted() + " did not start: " + problem
                + "; a sound server's device does this while nothing connects it (PipeWire or PulseAudio without its session manager)";
    }

    return {};
}
