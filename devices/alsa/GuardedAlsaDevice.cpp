#include "GuardedAlsaDevice.h"
#include "AlsaStartProbe.h"

#include <pthread.h>
#include <utility>
#include <signal.h>

namespace
{
/** The framework devices left behind with a thread stuck inside ALSA. Never freed, not even
    at exit: freeing one would close its PCM under that thread.
*/
std::vector<std::unique_ptr<juce::AudioIODevice>>& abandonedDevices()
{
    static auto* devices = new std::vector<std::unique_ptr<juce::AudioIODevice>>();
    return *devices;
}
}

GuardedAlsaDevice::GuardedAlsaDevice (std::unique_ptr<juce::AudioIODevice> frameworkDevice,
    const juce::String& inputDeviceName, const juce::String& outputDeviceName, DeviceFactory factory)
    : AudioIODevice (frameworkDevice->getName(), frameworkDevice->getTypeName())
    , device (std::move (frameworkDevice))
    , inputName (inputDeviceName)
    , outputName (outputDeviceName)
    , makeDevice (std::move (factory))
{
}

GuardedAlsaDevice::~GuardedAlsaDevice() { close(); }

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
    if (stuckAtStop || isStuck())
        abandonDevice();
    else
        device->close();

    stuckAtStop = false;
}

bool GuardedAlsaDevice::isStuck() const
{
    if (! running.load())
        return false;

    const auto rate = juce::jmax (1.0, device->getCurrentSampleRate());
    const auto periodMs = 1000.0 * device->getCurrentBufferSizeSamples() / rate;
    return juce::Time::getMillisecondCounterHiRes() - lastCycleMs.load() > juce::jmax (stuckAfterMs, 4.0 * periodMs);
}

void GuardedAlsaDevice::abandonDevice()
{
    // The device that takes its place; without one, the framework's close it is.
    auto replacement = makeDevice ? makeDevice() : nullptr;

    if (replacement == nullptr)
    {
        device->close();
        return;
    }

    const auto awayMs = juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - lastCycleMs.load());
    juce::Logger::writeToLog ("The ALSA device " + getName().quoted() + " has not moved audio for "
        + juce::String (awayMs) + " ms: its thread is stuck inside ALSA, so the device is left open and idle "
        + "rather than closed under that thread");

    // Its thread holds no lock of the device while inside ALSA, so this returns at once;
    // and the thread no longer reaches our callback if it ever comes back.
    device->stop();
    running = false;
    abandonedDevices().push_back (std::exchange (device, std::move (replacement)));
}

int GuardedAlsaDevice::getNumAbandoned() { return (int) abandonedDevices().size(); }

void GuardedAlsaDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (newCallback == nullptr)
    {
        stop();
        return;
    }

    // The framework's device tells the callback it starts only when it had none before.
    if (callback != nullptr)
        stop();

    callback = newCallback;
    lastCycleMs = juce::Time::getMillisecondCounterHiRes();
    running = true;
    device->start (&relay);
}

void GuardedAlsaDevice::stop()
{
    // Judged before the stop: a stopped device's thread no longer calls back at all.
    stuckAtStop = stuckAtStop || isStuck();
    running = false;

    // The framework's device calls audioDeviceStopped through the relay, which still
    // needs the callback then.
    device->stop();
    callback = nullptr;
}

void GuardedAlsaDevice::CallbackRelay::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
    float* const* outputs, int numOutputs, int numSamples, const juce::AudioIODeviceCallbackContext& context)
{
    // The framework starts a new audio thread each time the device opens.
    thread_local bool safeToAbandon = false;

    if (! safeToAbandon)
    {
        // A forced cancel would abort the program; a signal would wake the thread inside
        // a PCM that has been closed under it.
        pthread_setcancelstate (PTHREAD_CANCEL_DISABLE, nullptr);
        sigset_t all;
        sigfillset (&all);
        pthread_sigmask (SIG_BLOCK, &all, nullptr);
        safeToAbandon = true;
    }

    owner.lastCycleMs.store (juce::Time::getMillisecondCounterHiRes(), std::memory_order_relaxed);
    owner.callback->audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);
}

juce::String GuardedAlsaDevice::findStartProblem (const juce::BigInteger& inputChannels,
    const juce::BigInteger& outputChannels, double sampleRate, int bufferSizeSamples)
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
        const auto& pcmName = isInput ? inputName : outputName;

        if (channels.isZero() || pcmName.isEmpty())
            continue;

        AlsaStartProbe::Request request;
        request.pcmId = AlsaStartProbe::findPcmId (pcmName, isInput);
        request.isInput = isInput;
        request.sampleRate = (unsigned int) juce::jmax (1.0, sampleRate);
        request.channels = (unsigned int) channels.getHighestBit() + 1;
        request.bufferSize = bufferSizeSamples;

        if (request.pcmId.isEmpty())
            continue;

        if (const auto problem = AlsaStartProbe::check (request, AlsaStartProbe::getTimeoutMs (request));
            problem.isNotEmpty())
            return pcmName.quoted() + " did not start: " + problem
                + "; a sound server's device does this while nothing connects it (PipeWire or PulseAudio without its session manager)";
    }

    return {};
}
