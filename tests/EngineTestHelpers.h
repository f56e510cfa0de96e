#pragma once

#include "devices/simulator/LoopbackDevice.h"
#include "devices/simulator/LoopbackDeviceType.h"
#include "engine/SweepTester.h"
#include "devices/VeqDeviceManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** The burst pattern's energy (the sum of its squares): the correlation peak of a return that
    came back whole at unity gain.
*/
constexpr double burstPatternEnergy = 50.1187;

/** Collects the lines written to the current logger while it is alive. */
class LogCapture : public juce::Logger
{
public:
    LogCapture() { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }

    juce::StringArray lines;

protected:
    void logMessage (const juce::String& message) override { lines.add (message); }
};

/** Counts the engine's finished-measurement messages and copies each result. */
struct ResultCatcher : public juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster* source) override
    {
        ++count;
        last = static_cast<SweepTester*> (source)->getResult();
    }

    int count = 0;
    VeqResult last;
};

/** Runs the message loop until the condition holds or the time runs out. */
bool pumpUntil (std::function<bool()> condition, int timeoutMs = 10000);

/** Runs the message loop for a while. */
void pumpFor (int milliseconds);

/** The lines of a text file that hold something. */
juce::StringArray linesOf (const juce::File& file);

/** A mouse event at a position in the component, as the framework delivers it. */
juce::MouseEvent mouseEventAt (
    juce::Component& component, juce::Point<float> position, juce::ModifierKeys modifiers, int numberOfClicks);

/** Clicks a button as a user does and lets the click, which arrives as a message, happen. */
void click (juce::Button& button);

/** What an alert box shows: its title, its message, its icon and the texts of its buttons. */
struct AlertContents
{
    juce::String title, message;
    juce::MessageBoxIconType icon = juce::MessageBoxIconType::NoIcon;
    juce::StringArray buttons;
};

/** The alert box that is currently modal, if there is one. */
std::optional<AlertContents> readModalAlert();

/** Waits in the background for the next alert box and presses one of its buttons, as a
    user answers a modal confirmation while the code that asked waits for the answer.
*/
class AlertAnswerer : private juce::Timer
{
public:
    explicit AlertAnswerer (const juce::String& buttonToPress);
    ~AlertAnswerer() override;

    /** What the box showed, once it was answered. */
    std::optional<AlertContents> answered;

private:
    void timerCallback() override;

    juce::String buttonText;
};

/** A device manager holding one loop-back test device type, and the engine registered
    as its audio callback, as the program wires them.
*/
struct EngineHarness
{
    explicit EngineHarness (const LoopbackSetup& setup, double sampleRate = 48000.0, int bufferSize = 256,
        int inputMask = 0b1, int outputMask = 0b1);

    /** The program's own device types, with one of their devices opened on its first input and output. */
    EngineHarness (const juce::String& typeName, const juce::String& deviceName, double sampleRate, int bufferSize);

    ~EngineHarness();

    /** Opens the device with new settings; returns the manager's error text. */
    juce::String openDevice (double sampleRate, int bufferSize, int inputMask, int outputMask);

    LoopbackDevice& device() const;

    /** Starts a measurement and waits for its result; false when none arrived. */
    bool measure (int timeoutMs = 10000);

    LogCapture log;
    ResultCatcher catcher;
    VeqDeviceManager manager;
    SweepTester engine { &catcher };
    juce::String deviceName { "Loopback" };
};

/** A loop-back setup that runs faster than real time, for quick tests. */
LoopbackSetup fastSetup (const juce::String& typeName = "Loopback Test");

/** Takes one measurement of the engine through loops worked out here, block by block on
    the calling thread, instead of a device's thread: each route (one per input, as the
    simulator reads it, sourceOutput -1 for a deaf input) hears output 1, and its noise
    comes from a seed of its own, so every sample of the recording is the same on every
    run. The engine's last result and evidence are then that measurement's. Input samples,
    and so the routes' delay steps, count from the capture's first sample.
*/
void measureThroughFixedLoops (SweepTester& engine, const std::vector<LoopRoute>& routes, double sampleRate = 48000.0,
    int bufferSize = 256, juce::int64 noiseSeed = 1);
