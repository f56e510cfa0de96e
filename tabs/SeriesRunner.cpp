#include "SeriesRunner.h"
#include "support/NumberText.h"

namespace
{
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

juce::String describeStep (double sampleRate, int bufferSize)
{
    return NumberText::fixed (sampleRate, 0) + " Hz, buffer " + juce::String (bufferSize);
}
}

SeriesRunner::SeriesRunner (VeqDeviceManager& manager, SweepTester& tester, std::function<bool()> start)
    : deviceManager (manager)
    , engine (tester)
    , startMeasurement (std::move (start))
{
}

SeriesRunner::~SeriesRunner()
{
    onChange = nullptr;

    // Quitting closes the device once: it is not set back first, which on a server's device
    // means another open that can take seconds. The set-up kept for the next start is the
    // user's already, since the series never made its settings a choice.
    if (isRunning())
        finish ("The series ended with the window.", false);
}

std::vector<SeriesRunner::Step> SeriesRunner::planSteps (
    Vary vary, const juce::Array<double>& rates, const juce::Array<int>& sizes)
{
    const bool stepRates = vary == Vary::sampleRates || vary == Vary::both;
    const bool stepSizes = vary == Vary::bufferSizes || vary == Vary::both;
    return SeriesPlan::steps (stepRates ? rates : juce::Array<double>(), stepSizes ? sizes : juce::Array<int>());
}

juce::Result SeriesRunner::start (const Plan& newPlan)
{
    jassert (! isRunning());
    auto* device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr)
        return juce::Result::fail ("No audio device is open. Choose one on the Main tab, then start the series.");

    const auto setup = deviceManager.getAudioDeviceSetup();

    if (setup.inputChannels.isZero() || setup.outputChannels.isZero())
        return juce::Result::fail (
            "A series needs at least one input and one output channel. Tick them on the Main tab, then start again.");

    if (engine.isMeasurementRunning())
        return juce::Result::fail ("A measurement is under way. Start the series when it has finished.");

    plan = newPlan;
    plan.perSetting = juce::jmax (1, plan.perSetting);
    plan.everySeconds = juce::jmax (1.0, plan.everySeconds);
    userSetup = setup;

    steps = plan.watch ? std::vector<Step> { Step {} }
                       : planSteps (plan.vary, device->getAvailableSampleRates(), device->getAvailableBufferSizes());
    stepIndex = 0;
    measuredInStep = 0;
    stopAsked = false;
    settingsNotOpened.clear();
    measurements.clear();
    secondsPerMeasurement = engine.getCaptureLength() / juce::jmax (1.0, device->getCurrentSampleRate()) + 0.05;

    engine.setTestSignal (plan.signal);
    engine.setCompletionPollInterval (completionPollMs);
    juce::Logger::writeToLog ("Series started on \"" + device->getName() + "\": " + juce::String (getTotal())
        + " measurements" + (plan.watch ? ", a watch" : ""));

    startedMs = nowMs();
    applyStep();
    return juce::Result::ok();
}

void SeriesRunner::stop()
{
    if (! isRunning())
        return;

    stopAsked = true;

    // Nothing is under way: end now rather than at the next measurement.
    if (state != State::measuring)
        finish ("Stopped after " + juce::String (measurements.size()) + " measurements.");
    else
        changed();
}

int SeriesRunner::getTotal() const noexcept
{
    if (plan.watch)
        return plan.forMinutes > 0.0 ? SeriesPlan::watchCount (plan.everySeconds, plan.forMinutes * 60.0) : 0;

    return (int) steps.size() * plan.perSetting;
}

double SeriesRunner::getSecondsLeft() const
{
    if (! isRunning())
        return 0.0;

    const auto total = getTotal();

    if (total == 0)
        return -1.0;

    const auto left = total - (int) measurements.size();

    if (plan.watch)
        return juce::jmax (0.0, (startedMs + (total - 1) * plan.everySeconds * 1000.0 - nowMs()) / 1000.0)
            + secondsPerMeasurement;

    const auto stepsLeft = (int) steps.size() - (int) stepIndex - 1;
    return left * secondsPerMeasurement + juce::jmax (0, stepsLeft) * settleMs / 1000.0;
}

//==============================================================================
void SeriesRunner::applyStep()
{
    const auto& step = steps[stepIndex];
    measuredInStep = 0;

    if (step.sampleRate > 0.0 || step.bufferSize > 0)
    {
        auto setup = deviceManager.getAudioDeviceSetup();

        if (step.sampleRate > 0.0)
            setup.sampleRate = step.sampleRate;

        if (step.bufferSize > 0)
            setup.bufferSize = step.bufferSize;

        // Not the user's choice: the manager keeps the user's set-up as the one to save.
        if (const auto error = deviceManager.setAudioDeviceSetup (setup, false); error.isNotEmpty())
        {
            const auto asked = describeStep (setup.sampleRate, setup.bufferSize);
            settingsNotOpened.add (asked);
            juce::Logger::writeToLog ("Series: the device did not open at " + asked + ": " + error);
        }
    }

    state = State::settling;
    dueMs = nowMs() + (stepIndex == 0 && (steps[0].sampleRate <= 0.0 && steps[0].bufferSize <= 0) ? 0 : settleMs);
    startTimer (10);
    changed();
}

void SeriesRunner::measureNext()
{
    auto* device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr || ! device->isOpen() || ! device->isPlaying())
    {
        finish ("The device stopped during the series.");
        return;
    }

    evidenceBefore = engine.getEvidence();

    if (! startMeasurement())
    {
        finish ("The measurement could not start: the device needs an input and an output channel.");
        return;
    }

    state = State::measuring;
    measuringSinceMs = nowMs();
    startTimer (20);
    changed();
}

void SeriesRunner::measurementFinished (const Analysis& analysis)
{
    if (state != State::measuring)
        return;

    const auto& step = steps[stepIndex];
    measurements.push_back (SeriesMeasurement::of (analysis, step.sampleRate, step.bufferSize));
    ++measuredInStep;

    // What one measurement takes, for the time left.
    secondsPerMeasurement = 0.8 * secondsPerMeasurement + 0.2 * (nowMs() - measuringSinceMs) / 1000.0;

    const auto total = getTotal();

    if (stopAsked)
    {
        finish ("Stopped after " + juce::String (measurements.size()) + " measurements.");
        return;
    }

    if (total > 0 && (int) measurements.size() >= total)
    {
        finish ("Finished: " + juce::String (measurements.size()) + " measurements.");
        return;
    }

    if (plan.watch)
    {
        state = State::waiting;
        dueMs = startedMs + (double) measurements.size() * plan.everySeconds * 1000.0;
        startTimer (10);
        changed();
        return;
    }

    if (measuredInStep < plan.perSetting)
    {
        measureNext();
        return;
    }

    ++stepIndex;
    applyStep();
}

void SeriesRunner::timerCallback()
{
    switch (state)
    {
        case State::idle: stopTimer(); return;

        case State::settling:
        case State::waiting:
            if (nowMs() >= dueMs)
                measureNext();

            return;

        case State::measuring:
        {
            // A measurement the engine abandoned (the device restarted or stopped) brings no
            // result; a finished one has new evidence while its message is on the way.
            const bool abandoned = ! engine.isMeasurementRunning() && engine.getEvidence() == evidenceBefore;
            const auto capture = engine.getCaptureLength() / juce::jmax (1.0, userSetup.sampleRate) * 1000.0;

            if (abandoned || nowMs() - measuringSinceMs > measurementTimeoutMs + capture)
                finish ("The device stopped during the series.");

            return;
        }
    }
}

void SeriesRunner::finish (const juce::String& why, bool restoreSetup)
{
    stopTimer();
    state = State::idle;
    stopAsked = false;

    engine.setTestSignal (TestSignal::burst);
    engine.setCompletionPollInterval (SweepTester::completionTimerIntervalMs);

    // The user's set-up again, without making it a new choice; a device that has gone
    // comes back with it.
    auto* device = deviceManager.getCurrentAudioDevice();
    juce::String after;

    if (! restoreSetup)
    {
        after = " The set-up kept for the next start is the one from before the series: " + describeUserSetup() + ".";
    }
    else if (device != nullptr && device->isOpen() && device->isPlaying())
    {
        const auto current = deviceManager.getAudioDeviceSetup();

        if (current.sampleRate != userSetup.sampleRate || current.bufferSize != userSetup.bufferSize)
            deviceManager.setAudioDeviceSetup (userSetup, false);

        after = " Set-up from before the series restored: " + describeUserSetup() + ".";
    }
    else
    {
        deviceManager.reopenLostDeviceWith (userSetup);
        after = " The device will be reopened with its set-up from before the series (" + describeUserSetup()
            + ") when it is back.";
    }

    if (! settingsNotOpened.isEmpty())
        after << " It did not open at " << settingsNotOpened.joinIntoString ("; ") << ".";

    status = why + after;
    juce::Logger::writeToLog ("Series: " + status);
    changed();
}

void SeriesRunner::changed()
{
    if (onChange)
        onChange();
}

juce::String SeriesRunner::describeUserSetup() const
{
    return describeStep (userSetup.sampleRate, userSetup.bufferSize);
}
