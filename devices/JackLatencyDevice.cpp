#include "JackLatencyDevice.h"

#include <jack/jack.h>

namespace
{
/** The largest latency JACK reports for the program's own ports of one direction, or
    -1 when JACK cannot be asked (no server, or the ports are gone).
*/
int getLargestPortLatency (bool inputs)
{
    // A short-lived client of our own: the framework keeps its client to itself.
    auto* client = jack_client_open (VEQ_PRODUCT_NAME " latency query",
        JackNoStartServer, nullptr);

    if (client == nullptr)
        return -1;

    const auto pattern = "^" + juce::String (JUCE_JACK_CLIENT_NAME) + (inputs ? ":in_[0-9]+$" : ":out_[0-9]+$");
    int largest = -1;

    if (const char** ports = jack_get_ports (client, pattern.toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE,
            inputs ? JackPortIsInput : JackPortIsOutput))
    {
        for (auto** name = ports; *name != nullptr; ++name)
        {
            if (auto* port = jack_port_by_name (client, *name))
            {
                jack_latency_range_t range {};
                jack_port_get_latency_range (port, inputs ? JackCaptureLatency : JackPlaybackLatency, &range);
                largest = juce::jmax (largest, (int) range.max);
            }
        }

        jack_free (ports);
    }

    jack_client_close (client);
    return largest;
}
}

JackLatencyDevice::JackLatencyDevice (std::unique_ptr<juce::AudioIODevice> frameworkDevice)
    : AudioIODevice (frameworkDevice->getName(), frameworkDevice->getTypeName())
    , device (std::move (frameworkDevice))
{
}

JackLatencyDevice::~JackLatencyDevice()
{
    close();
}

juce::String JackLatencyDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
    double sampleRate, int bufferSizeSamples)
{
    return device->open (inputChannels, outputChannels, sampleRate, bufferSizeSamples);
}

void JackLatencyDevice::close()
{
    stop();
    device->close();
}

void JackLatencyDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (newCallback == callback)
        return;

    stop();
    callback = newCallback;

    if (callback != nullptr)
        device->start (this);
}

void JackLatencyDevice::stop()
{
    device->stop();
    callback = nullptr;
}

int JackLatencyDevice::getOutputLatencyInSamples()
{
    const auto latency = getLargestPortLatency (false);
    return latency >= 0 ? latency : device->getOutputLatencyInSamples();
}

int JackLatencyDevice::getInputLatencyInSamples()
{
    const auto latency = getLargestPortLatency (true);
    return latency >= 0 ? latency : device->getInputLatencyInSamples();
}

//==============================================================================
void JackLatencyDevice::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
    float* const* outputChannelData, int numOutputChannels,
    int numSamples, const juce::AudioIODeviceCallbackContext& context)
{
    // The callback only changes while the framework's device is stopped.
    callback->audioDeviceIOCallbackWithContext (inputChannelData, numInputChannels,
        outputChannelData, numOutputChannels,
        numSamples, context);
}

void JackLatencyDevice::audioDeviceAboutToStart (juce::AudioIODevice*)
{
    callback->audioDeviceAboutToStart (this);
}

void JackLatencyDevice::audioDeviceStopped()
{
    if (callback != nullptr)
        callback->audioDeviceStopped();
}

void JackLatencyDevice::audioDeviceError (const juce::String& errorMessage)
{
    if (callback != nullptr)
        callback->audioDeviceError (errorMessage);
}
