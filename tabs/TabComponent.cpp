#include "TabComponent.h"
#include "AboutComponent.h"
#include "support/NumberText.h"
#include "support/ShutdownLog.h"
#include "resources/VeqTheme.h"

TabComponent::TabComponent (
    std::vector<std::unique_ptr<juce::AudioIODeviceType>> deviceTypes, juce::PropertiesFile* userSettings)
    : deviceManager (std::move (deviceTypes))
    , settings (userSettings)
{
    addAndMakeVisible (tabs);
    tabs.setTabBarDepth (30);

    const juce::Colour tabColour (VeqTheme::pageColourArgb);
    tabs.addTab ("Main", tabColour, &mainTab, false);
    tabs.addTab ("Log", tabColour, &logTab, false);
    tabs.addTab ("About", tabColour, std::make_unique<AboutComponent>().release(), true);
    tabs.addTab ("Signal", tabColour, &signalTab, false);

    seriesTab = std::make_unique<SeriesTab> (seriesRunner, settings);
    tabs.addTab ("Series", tabColour, seriesTab.get(), false);
    seriesRunner.onChange = [this]
    {
        mainTab.setSeriesRunning (seriesRunner.isRunning());
        seriesTab->update();
    };
    tabs.setCurrentTabIndex (0);
    tabs.setColour (juce::TabbedComponent::outlineColourId, juce::Colours::transparentBlack);

    const auto savedSetup = settings != nullptr ? settings->getXmlValue (deviceSetupKey) : nullptr;
    deviceManager.openStartDevice (savedSetup.get());

    // From here on every set-up the user makes is remembered for the next start.
    deviceManager.addChangeListener (this);

    deviceManager.addAudioCallback (&sweepTester);
    setSize (200, 200);
}

TabComponent::~TabComponent()
{
    // A series ends with the window: the device gets its set-up back before it closes.
    seriesRunner.onChange = nullptr;

    deviceManager.removeChangeListener (this);
    deviceManager.removeAudioCallback (&sweepTester);
    ShutdownLog::step ("measurement engine taken off the audio device");
}

void TabComponent::paint (juce::Graphics&) {}

void TabComponent::resized() { tabs.setBounds (getLocalBounds()); }

void TabComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &deviceManager)
    {
        warnAboutWindowsAudio();
        rememberDeviceSetup();
        return;
    }

    if (source != &sweepTester)
        return;

    const auto result = sweepTester.getResult();
    const auto evidence = sweepTester.getEvidence();

    // A series starts its next measurement first, so that the next recording runs while
    // this one is shown and saved; the engine keeps this one's figures until it completes.
    const bool inSeries = seriesRunner.isMeasuring();

    if (inSeries)
        seriesRunner.measurementFinished (sweepTester.getLastAnalysis());

    mainTab.showNewResult (result);
    logTab.logNewResult (result);
    signalTab.showMeasurement (result, evidence);

    // A series counts its failures on its page rather than in a box each.
    if (inSeries)
        return;

    if (result.xRunOccurred)
        juce::AlertWindow::showMessageBoxAsync (
            juce::MessageBoxIconType::WarningIcon, glitchTitle, glitchMessage, "OK");
    else if (! result.validMeasurement)
        juce::AlertWindow::showMessageBoxAsync (
            juce::MessageBoxIconType::WarningIcon, detectionFailureTitle, getDetectionFailureMessage (result), "OK");
}

void TabComponent::rememberDeviceSetup()
{
    if (settings == nullptr)
        return;

    // Only a set-up that was chosen (by the user, or restored) has a state to keep.
    if (const auto state = deviceManager.createStateXml())
    {
        if (const auto stored = settings->getXmlValue (deviceSetupKey);
            stored != nullptr && stored->isEquivalentTo (state.get(), false))
            return;

        settings->setValue (deviceSetupKey, state.get());
        settings->saveIfNeeded();
    }
}

void TabComponent::warnAboutWindowsAudio()
{
    if (windowsAudioWarningShown)
        return;

    if (auto* current = deviceManager.getCurrentAudioDevice();
        current != nullptr && current->getTypeName().contains ("Windows"))
    {
        juce::AlertWindow::showMessageBoxAsync (
            juce::MessageBoxIconType::WarningIcon, VEQ_PRODUCT_NAME, windowsAudioWarning, "OK");
        windowsAudioWarningShown = true;
    }
}

juce::String TabComponent::getDetectionFailureMessage (const VeqResult& result)
{
    juce::String message ("Check connections and channel gains\n\n");

    if (result.returnLevelDb > -200.0f)
        message << "Return level: " << NumberText::fixed (result.returnLevelDb, 1) << " dB\n";

    message << "Noise floor: " << NumberText::fixed (result.noiseFloorDb, 1) << " dB";
    return message;
}
