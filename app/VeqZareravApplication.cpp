#include "VeqZareravApplication.h"

#include "support/ApplicationFolder.h"
#include "support/ShutdownLog.h"

#include <csignal>
#include <iostream>

const juce::String VeqZareravApplication::logRule = juce::String::repeatedString ("*", 58);

VeqZareravApplication::~VeqZareravApplication()
{
    // Never leave the framework holding a logger that is about to go.
    if (juce::Logger::getCurrentLogger() == applicationLogger.get())
        juce::Logger::setCurrentLogger (nullptr);

    mainWindow = nullptr;
}

const juce::String VeqZareravApplication::getApplicationName() { return VEQ_PRODUCT_NAME; }

const juce::String VeqZareravApplication::getApplicationVersion() { return VEQ_PRODUCT_VERSION; }

bool VeqZareravApplication::moreThanOneInstanceAllowed()
{
    // The framework's own lock is one file for the whole machine, which would keep every
    // other user out; initialise takes a lock per user instead.
    return true;
}

void VeqZareravApplication::initialise (const juce::String& commandLine)
{
    instanceGuard =
        std::make_unique<UserInstanceGuard> (UserInstanceGuard::findPrivateFolder (VEQ_PRODUCT_NAME), VEQ_PRODUCT_NAME,
            commandLine, [this] (const juce::String& handedOver) { anotherInstanceStarted (handedOver); });

    switch (instanceGuard->getOutcome())
    {
        case UserInstanceGuard::Outcome::handedOver:
            std::cout << VEQ_PRODUCT_NAME " already runs for this user; its window comes to the front." << std::endl;
            quit();
            return;

        case UserInstanceGuard::Outcome::noAnswer:
            std::cerr << VEQ_PRODUCT_NAME " already runs for this user, but " << instanceGuard->getProblem()
                      << "; end it, or wait until it responds, and start again." << std::endl;
            setApplicationReturnValue (1);
            quit();
            return;

        case UserInstanceGuard::Outcome::claimed:
        case UserInstanceGuard::Outcome::unguarded: break;
    }

    applicationLogger = ApplicationFolder::createLogger (ApplicationFolder::applicationLogSuffix);
    juce::Logger::setCurrentLogger (applicationLogger.get());

    if (instanceGuard->getOutcome() == UserInstanceGuard::Outcome::unguarded)
        juce::Logger::writeToLog (
            "No folder private to this user for the single-instance lock: this copy runs without it");
    else if (instanceGuard->getProblem().isNotEmpty())
        juce::Logger::writeToLog (
            "This copy cannot take later starts, which end at once and say so: " + instanceGuard->getProblem());

    // A log-out, kill or Ctrl-C ends the program as its close button does.
    quitSignals = std::make_unique<QuitSignals> (std::initializer_list<int> { SIGTERM, SIGINT, SIGHUP },
        [this] (int signal)
        {
            juce::Logger::writeToLog ("Quitting on " + QuitSignals::getName (signal));
            ShutdownLog::begin (QuitSignals::getName (signal));
            systemRequestedQuit();
        });

    settings.setStorageParameters (getSettingsOptions());

    mainWindow = std::make_unique<MainAppWindow>();
    xEventQueueDrain = std::make_unique<XEventQueueDrain>();
}

void VeqZareravApplication::shutdown()
{
    if (instanceGuard != nullptr)
        instanceGuard->setClosing();

    xEventQueueDrain = nullptr;
    ShutdownLog::step ("message loop ended; closing the window");
    mainWindow = nullptr;
    ShutdownLog::step ("window closed");

    if (juce::Logger::getCurrentLogger() != nullptr)
    {
        juce::Logger::writeToLog ("Shutting down app");
        juce::Logger::writeToLog (logRule + "\n\n");
    }

    juce::Logger::setCurrentLogger (nullptr);

    quitSignals = nullptr;
    instanceGuard = nullptr;
}

void VeqZareravApplication::anotherInstanceStarted (const juce::String&)
{
    // The command line means nothing to the program; the user who starts it again is
    // looking for its window.
    if (mainWindow == nullptr)
        return;

    if (mainWindow->isMinimised())
        mainWindow->setMinimised (false);

    mainWindow->toFront (true);
}

void VeqZareravApplication::systemRequestedQuit()
{
    if (! ShutdownLog::hasBegun())
        ShutdownLog::begin ("asked by the desktop");

    // A start from now on waits for this copy to end and then runs by itself.
    if (instanceGuard != nullptr)
        instanceGuard->setClosing();

    quit();
}

//==============================================================================
VeqZareravApplication* VeqZareravApplication::getApp()
{
    return dynamic_cast<VeqZareravApplication*> (juce::JUCEApplication::getInstance());
}

juce::PropertiesFile::Options VeqZareravApplication::getSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = VEQ_PRODUCT_NAME;
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";

#if JUCE_LINUX || JUCE_BSD
    // The framework would make a folder directly under the home directory; an absolute
    // folder name puts the file beside the logs instead.
    options.folderName = ApplicationFolder::get().getFullPathName();
#else
    options.folderName = VEQ_PRODUCT_NAME;
#endif

    return options;
}
