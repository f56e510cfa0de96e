#include "EngineTestHelpers.h"
#include "engine/MessageLoop.h"

#include <gtest/gtest.h>

bool pumpUntil (std::function<bool()> condition, int timeoutMs)
{
    return MessageLoop::runUntil (condition, timeoutMs);
}

juce::StringArray linesOf (const juce::File& file)
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    lines.removeEmptyStrings();
    return lines;
}

juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position, juce::ModifierKeys modifiers, int numberOfClicks)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
        juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
        &component, &component, now, position, now, numberOfClicks, false };
}

void pumpFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

void click (juce::Button& button)
{
    button.triggerClick();
    pumpFor (20);
}

std::optional<AlertContents> readModalAlert()
{
    auto* box = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));

    if (box == nullptr)
        return {};

    AlertContents contents;
    contents.title = box->getName();
    contents.icon = box->getAlertType();

    // The message is held by the box's accessible label, after the title; the buttons
    // are its text buttons.
    for (auto* child : box->getChildren())
    {
        if (auto* label = dynamic_cast<juce::Label*> (child))
            contents.message = label->getText().fromFirstOccurrenceOf (contents.title + ". ", false, false);
        else if (auto* button = dynamic_cast<juce::TextButton*> (child))
            contents.buttons.add (button->getButtonText());
    }

    return contents;
}

AlertAnswerer::AlertAnswerer (const juce::String& buttonToPress)
    : buttonText (buttonToPress)
{
    startTimer (10);
}

AlertAnswerer::~AlertAnswerer()
{
    stopTimer();
}

void AlertAnswerer::timerCallback()
{
    auto* box = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));

    if (box == nullptr)
        return;

    for (auto* child : box->getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == buttonText)
        {
            stopTimer();
            answered = readModalAlert();
            button->triggerClick();
            return;
        }
    }
}

EngineHarness::EngineHarness (const LoopbackSetup& setup, double sampleRate, int bufferSize, int inputMask, int outputMask)
{
    manager.addAudioDeviceType (std::make_unique<LoopbackDeviceType> (setup));
    manager.setCurrentAudioDeviceType (setup.typeName, false);

    const auto error = openDevice (sampleRate, bufferSize, inputMask, outputMask);
    EXPECT_TRUE (error.isEmpty()) << error;

    manager.addAudioCallback (&engine);
}

EngineHarness::EngineHarness (const juce::String& typeName, const juce::String& deviceToOpen, double sampleRate, int bufferSize)
    : deviceName (deviceToOpen)
{
    manager.getAvailableDeviceTypes(); // the manager creates its types on first request
    manager.setCurrentAudioDeviceType (typeName, true);

    const auto error = openDevice (sampleRate, bufferSize, 0b1, 0b1);
    EXPECT_TRUE (error.isEmpty()) << error;

    manager.addAudioCallback (&engine);
}

EngineHarness::~EngineHarness()
{
    manager.removeAudioCallback (&engine);
    manager.closeAudioDevice();
}

juce::String EngineHarness::openDevice (double sampleRate, int bufferSize, int inputMask, int outputMask)
{
    juce::AudioDeviceManager::AudioDeviceSetup deviceSetup;
    deviceSetup.inputDeviceName = deviceSetup.outputDeviceName = deviceName;
    deviceSetup.sampleRate = sampleRate;
    deviceSetup.bufferSize = bufferSize;
    deviceSetup.useDefaultInputChannels = deviceSetup.useDefaultOutputChannels = false;
    deviceSetup.inputChannels = inputMask;
    deviceSetup.outputChannels = outputMask;
    return manager.setAudioDeviceSetup (deviceSetup, true);
}

LoopbackDevice& EngineHarness::device() const
{
    auto* current = dynamic_cast<LoopbackDevice*> (manager.getCurrentAudioDevice());
    jassert (current != nullptr);
    return *current;
}

bool EngineHarness::measure (int timeoutMs)
{
    const int before = catcher.count;
    engine.startMeasurement();
    return pumpUntil ([&]
        { return catcher.count > before; },
        timeoutMs);
}

LoopbackSetup fastSetup (const juce::String& typeName)
{
    LoopbackSetup setup;
    setup.typeName = typeName;
    setup.speed = 8.0;
    return setup;
}
