#pragma once

#include "devices/VeqDeviceManager.h"
#include "engine/SweepTester.h"
#include "series/SeriesMeasurement.h"
#include "series/SeriesPlan.h"

#include <functional>

/** Runs a series of measurements in the window: through every setting asked for, a number
    of measurements each, or one measurement every so many seconds for a while (a watch).

    It never waits: each measurement starts through the same path as a click on "Measure
    VEQ" (the function given), and the next step follows when the window routes the result
    here (measurementFinished). Each measurement keeps the setting asked for beside the one
    in force. At the end, on "Stop" (after the measurement in progress) and on a failure,
    the device gets back the set-up it had before the series; the settings stepped through
    are never the user's chosen set-up, so when the runner goes with the window the device
    is simply closed and the user's set-up is what the next start opens.

    Message thread only.
*/
class SeriesRunner : private juce::Timer
{
public:
    /** What changes from one setting to the next. */
    enum class Vary
    {
        nothing,
        bufferSizes,
        sampleRates,
        both
    };

    struct Plan
    {
        TestSignal signal = TestSignal::burst;
        Vary vary = Vary::nothing;
        int perSetting = 1;
        bool watch = false; // one measurement every everySeconds, for forMinutes (0: until stopped)
        double everySeconds = 5.0;
        double forMinutes = 1.0;
    };

    using Step = SeriesPlan::Step;

    /** startMeasurement starts one measurement as "Measure VEQ" does, false when it cannot. */
    SeriesRunner (VeqDeviceManager& deviceManager, SweepTester& engine, std::function<bool()> startMeasurement);
    ~SeriesRunner() override;

    /** The settings a plan steps through on a device that lists these rates and sizes. */
    static std::vector<Step> planSteps (Vary vary, const juce::Array<double>& rates, const juce::Array<int>& sizes);

    /** Starts a series on the open device; fails, saying why, when there is none to measure on. */
    juce::Result start (const Plan& plan);

    /** Ends the series once the measurement in progress has finished. */
    void stop();

    /** Hands over the engine's finished measurement; ignored unless the series waits for one. */
    void measurementFinished (const Analysis& analysis);

    bool isRunning() const noexcept { return state != State::idle; }
    bool isMeasuring() const noexcept { return state == State::measuring; }
    bool isStopping() const noexcept { return stopAsked; }

    const Plan& getPlan() const noexcept { return plan; }
    const std::vector<SeriesMeasurement>& getMeasurements() const noexcept { return measurements; }

    /** Measurements the series will take in all; 0 for a watch until stopped. */
    int getTotal() const noexcept;

    /** Seconds the series still needs, as far as one can tell; -1 for a watch until stopped. */
    double getSecondsLeft() const;

    /** What the series is doing, or how and why it ended. */
    const juce::String& getStatus() const noexcept { return status; }

    /** Told whenever a measurement arrives, the series starts or ends, or its status changes. */
    std::function<void()> onChange;

    /** How long a freshly set device settles before its first measurement. */
    static constexpr int settleMs = 200;

    /** How often the engine looks for a full capture during a series. */
    static constexpr int completionPollMs = 5;

    /** How long a measurement may take beyond its capture before the series gives up. */
    static constexpr int measurementTimeoutMs = 5000;

private:
    enum class State
    {
        idle,
        settling, // a setting was applied; measuring at dueMs
        waiting, // a watch waits for its next measurement at dueMs
        measuring
    };

    void timerCallback() override;
    void applyStep();
    void measureNext();
    /** Ends the series; restoreSetup puts the user's set-up back on the device. */
    void finish (const juce::String& why, bool restoreSetup = true);
    void changed();
    juce::String describeUserSetup() const;

    VeqDeviceManager& deviceManager;
    SweepTester& engine;
    const std::function<bool()> startMeasurement;

    Plan plan;
    std::vector<Step> steps;
    juce::AudioDeviceManager::AudioDeviceSetup userSetup;

    State state = State::idle;
    bool stopAsked = false;
    size_t stepIndex = 0;
    int measuredInStep = 0;
    double startedMs = 0.0;
    double dueMs = 0.0;
    double measuringSinceMs = 0.0;
    std::shared_ptr<const MeasurementEvidence> evidenceBefore; // the engine's before this measurement
    double secondsPerMeasurement = 0.6; // learned as the series runs
    juce::StringArray settingsNotOpened;

    std::vector<SeriesMeasurement> measurements;
    juce::String status;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeriesRunner)
};
