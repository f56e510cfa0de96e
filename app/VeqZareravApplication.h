#pragma once

#include "MainAppWindow.h"
#include "UserInstanceGuard.h"
#include "XEventQueueDrain.h"
#include "support/QuitSignals.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** The program's entry and outermost owner: the settings, the application log and the
    main window, opened in that order and closed in the reverse one.
*/
class VeqZareravApplication : public juce::JUCEApplication
{
public:
    VeqZareravApplication() = default;
    ~VeqZareravApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    //==============================================================================
    /** The running application object, or nullptr when there is none. */
    static VeqZareravApplication* getApp();

    /** Where the settings file goes and how it is written. */
    static juce::PropertiesFile::Options getSettingsOptions();

    /** The user settings; the file opens on first use. */
    juce::ApplicationProperties& getSettings() { return settings; }

    /** The application log, or nullptr before initialise. */
    juce::FileLogger* getApplicationLogger() const { return applicationLogger.get(); }

    MainAppWindow* getMainWindow() const { return mainWindow.get(); }

    /** The line of asterisks that also opens each run's block in the log. */
    static const juce::String logRule;

private:
    std::unique_ptr<UserInstanceGuard> instanceGuard;
    std::unique_ptr<QuitSignals> quitSignals;
    juce::ApplicationProperties settings;
    std::unique_ptr<juce::FileLogger> applicationLogger;
    std::unique_ptr<MainAppWindow> mainWindow;
    std::unique_ptr<XEventQueueDrain> xEventQueueDrain;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeqZareravApplication)
};
