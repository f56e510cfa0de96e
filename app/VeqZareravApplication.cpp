#include "VeqZareravApplication.h"

#include "results/ApplicationFolder.h"

const juce::String VeqZareravApplication::logRule = juce::String::repeatedString ("*", 58);

VeqZareravApplication::~VeqZareravApplication()
{
    // Never leave the framework holding a logger that is about to go.
    if (juce::Logger::getCurrentLogger() == applicationLogger.get())
        juce::Logger::setCurrentLogger (nullptr);

    mainWindow = nullptr;
}

const juce::String VeqZareravApplication::getApplicationName()
{
    return VEQ_PRODUCT_NAME;
}

const juce::String VeqZareravApplication::getApplicationVersion()
{
    return VEQ_PRODUCT_VERSION;
}

bool VeqZareravApplication::moreThanOneInstanceAllowed()
{
    return false;
}

void VeqZareravApplication::initialise (const juce::String&)
{
    applicationLogger = ApplicationFolder::createLogger (ApplicationFolder::applicationLogSuffix);
    juce::Logger::setCurrentLogger (applicationLogger.get());

    settings.setStorageParameters (getSettingsOptions());

    mainWindow = std::make_unique<MainAppWindow>();
}

void VeqZareravApplication::shutdown()
{
    mainWindow = nullptr;

    if (juce::Logger::getCurrentLogger() != nullptr)
    {
        juce::Logger::writeToLog ("Shutting down app");
        juce::Logger::writeToLog (logRule + "\n\n");
    }

    juce::Logger::setCurrentLogger (nullptr);
}

void VeqZareravApplication::anotherInstanceStarted (const juce::String&)
{
    // A second start is ignored: it hands over its (unused) command line and exits.
}

void VeqZareravApplication::systemRequestedQuit()
{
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
