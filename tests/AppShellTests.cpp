#include "EngineTestHelpers.h"
#include "TemporaryHome.h"
#include "app/VeqZareravApplication.h"
#include "gui/VeqComponent.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
/** Writes a settings file holding the given window-state attributes, as the program
    would have stored them.
*/
void storeWindowState (const TemporaryHome& home, const juce::String& attributes)
{
    const auto file = home.getSettingsFile();
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"Application\">\n    <Application "
        + attributes + "/>\n  </VALUE>\n</PROPERTIES>\n");
}

juce::StringArray attributeNames (const juce::XmlElement& element)
{
    juce::StringArray names;

    for (int i = 0; i < element.getNumAttributes(); ++i)
        names.add (element.getAttributeName (i));

    return names;
}

float globalScale()
{
    return juce::Desktop::getInstance().getGlobalScaleFactor();
}

/** One run of the application object, from initialise to shutdown, inside this process. */
struct AppRun
{
    AppRun()
    {
        app.initialise ({});
        // Let the window appear and any delayed full-screen switch happen.
        pumpFor (100);
    }

    ~AppRun()
    {
        app.shutdown();
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    }

    MainAppWindow& window() const { return *app.getMainWindow(); }

    VeqZareravApplication app;
};
}

TEST (AppShell, FirstStartUsesDefaultsAndStoresTheStateInTheApplicationFolder)
{
    TemporaryHome home;

    {
        AppRun run;
        auto& window = run.window();

        EXPECT_TRUE (window.isVisible());
        EXPECT_TRUE (window.isUsingNativeTitleBar());
        EXPECT_EQ (window.getName(), VEQ_PRODUCT_NAME);
        EXPECT_EQ (window.getWidth(), 840);
        EXPECT_EQ (window.getHeight(), 640);
        EXPECT_FALSE (window.isFullScreen());
        EXPECT_EQ (globalScale(), 1.0f);
        EXPECT_NE (dynamic_cast<Gui::VeqLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
        EXPECT_NE (dynamic_cast<VeqComponent*> (window.getContentComponent()), nullptr);

        // The window is centred on the main display.
        const auto display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        EXPECT_NEAR (window.getScreenBounds().getCentreX(), display.getCentreX(), 30);

        // Resize limits: nothing below 840 x 640, which the framework applies to the whole
        // window, native frame included.
        const auto optionalFrame = window.getPeer()->getFrameSizeIfPresent();
        const auto frame = optionalFrame ? *optionalFrame : juce::BorderSize<int>();
        window.setBoundsConstrained (window.getBounds().withSize (500, 400));
        EXPECT_EQ (window.getWidth(), 840 - frame.getLeftAndRight());
        EXPECT_EQ (window.getHeight(), 640 - frame.getTopAndBottom());
        window.setSize (840, 640);

        EXPECT_TRUE (home.getApplicationLog().existsAsFile());
    }

    // The settings file sits beside the log, not in a folder of its own under the home folder.
    EXPECT_TRUE (home.getSettingsFile().existsAsFile());
    EXPECT_FALSE (home.getFolder().getChildFile (VEQ_PRODUCT_NAME).exists());
    EXPECT_EQ (dynamic_cast<Gui::VeqLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr)
        << "the look and feel must stop being the default when the window goes";

    const auto root = juce::parseXML (home.getSettingsFile());
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getNumChildElements(), 1) << "no other key is written";

    const auto state = home.readWindowState();
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (attributeNames (*state), juce::StringArray ({ "WindowWidth", "WindowHeight", "WindowFullScreen", "DesktopScaleFactor" }));
    EXPECT_EQ (state->getIntAttribute ("WindowWidth"), 840);
    EXPECT_EQ (state->getIntAttribute ("WindowHeight"), 640);
    EXPECT_EQ (state->getIntAttribute ("WindowFullScreen"), 0);
    EXPECT_EQ (state->getDoubleAttribute ("DesktopScaleFactor"), 1.0);
}

TEST (AppShell, StoredWindowStateIsReadAtStartAndWrittenAtQuit)
{
    struct Case
    {
        const char* name;
        const char* stored; // attributes of the stored element; nullptr for a file that is no XML
        int width, height; // while running, when not full screen
        bool fullScreen;
        float scale;
        int storedWidth, storedHeight, storedFullScreen;
    };

    const Case cases[] = {
        { "below the minimum size", "WindowWidth=\"500\" WindowHeight=\"400\"", 840, 640, false, 1.0f, 840, 640, 0 },
        { "a larger size", "WindowWidth=\"1000\" WindowHeight=\"700\"", 1000, 700, false, 1.0f, 1000, 700, 0 },
        { "full screen 1", "WindowWidth=\"1000\" WindowHeight=\"700\" WindowFullScreen=\"1\"", 0, 0, true, 1.0f, 1000, 700, 1 },
        { "full screen 2 counts as windowed", "WindowWidth=\"1000\" WindowHeight=\"700\" WindowFullScreen=\"2\"", 1000, 700, false, 1.0f, 1000, 700, 0 },
        { "scale 1.5", "DesktopScaleFactor=\"1.5\"", 840, 640, false, 1.5f, 840, 640, 0 },
        { "scale of zero", "DesktopScaleFactor=\"0\"", 840, 640, false, 1.0f, 840, 640, 0 },
        { "scale beyond the zoom range", "DesktopScaleFactor=\"40\"", 840, 640, false, 2.0f, 840, 640, 0 },
        { "scale with an exponent too long to read", "DesktopScaleFactor=\"1e99999999999\"", 840, 640, false, 1.0f, 840, 640, 0 },
        { "unparsable file", nullptr, 840, 640, false, 1.0f, 840, 640, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryHome home;

        if (c.stored != nullptr)
        {
            storeWindowState (home, c.stored);
        }
        else
        {
            home.getSettingsFile().create();
            home.getSettingsFile().replaceWithText ("<PROPERTIES><VALUE name=\"Application\"");
        }

        {
            VeqZareravApplication app;
            app.initialise ({});

            // The scale is in force before the first paint; full screen follows a little later.
            EXPECT_EQ (globalScale(), c.scale);
            EXPECT_FALSE (app.getMainWindow()->isFullScreen());

            if (c.fullScreen)
            {
                EXPECT_TRUE (pumpUntil ([&]
                    { return app.getMainWindow()->isFullScreen(); },
                    2000));
            }
            else
            {
                pumpFor (100);
                EXPECT_FALSE (app.getMainWindow()->isFullScreen());
                EXPECT_EQ (app.getMainWindow()->getWidth(), c.width);
                EXPECT_EQ (app.getMainWindow()->getHeight(), c.height);
            }

            app.shutdown();
        }

        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);

        const auto state = home.readWindowState();
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (state->getIntAttribute ("WindowWidth"), c.storedWidth);
        EXPECT_EQ (state->getIntAttribute ("WindowHeight"), c.storedHeight);
        EXPECT_EQ (state->getIntAttribute ("WindowFullScreen"), c.storedFullScreen);
        EXPECT_EQ (state->getDoubleAttribute ("DesktopScaleFactor"), (double) c.scale);
    }
}

TEST (AppShell, SizeAndZoomAtQuitOpenTheNextRun)
{
    TemporaryHome home;
    float scaleAtQuit = 0.0f;

    {
        AppRun run;
        auto& root = dynamic_cast<VeqComponent&> (*run.window().getContentComponent());
        root.buttonClicked (&root.getZoomInButton());
        root.buttonClicked (&root.getZoomInButton());
        scaleAtQuit = globalScale();

        // In logical pixels, at the zoom in force.
        run.window().setSize (1100, 800);
    }

    // Stored as a double; it reads back as the same single-precision scale.
    const auto stored = home.readWindowState();
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ ((float) stored->getDoubleAttribute ("DesktopScaleFactor"), scaleAtQuit);

    AppRun run;
    EXPECT_EQ (globalScale(), scaleAtQuit);
    EXPECT_EQ (run.window().getWidth(), 1100);
    EXPECT_EQ (run.window().getHeight(), 800);
}

TEST (AppShell, QuittingWhileFullScreenKeepsTheWindowedSize)
{
    TemporaryHome home;
    storeWindowState (home, "WindowWidth=\"1000\" WindowHeight=\"700\"");

    {
        AppRun run;
        run.window().setFullScreen (true);
        ASSERT_TRUE (pumpUntil ([&]
            { return run.window().isFullScreen(); },
            2000));
    }

    const auto state = home.readWindowState();
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getIntAttribute ("WindowWidth"), 1000);
    EXPECT_EQ (state->getIntAttribute ("WindowHeight"), 700);
    EXPECT_EQ (state->getIntAttribute ("WindowFullScreen"), 1);
}

TEST (AppShell, ShutdownClosesTheLogAndUninstallsTheLogger)
{
    TemporaryHome home;
    const auto logFile = home.getApplicationLog();

    // No sound card and no audio server: the program starts on the simulator, as the
    // default device, and has nothing to say about it.
    const juce::TemporaryFile noAlsaConfiguration;
    ASSERT_TRUE (noAlsaConfiguration.getFile().create());
    setenv ("ALSA_CONFIG_PATH", noAlsaConfiguration.getFile().getFullPathName().toRawUTF8(), 1);
    setenv ("JACK_DEFAULT_SERVER", ("veq-absent-" + juce::String (getpid())).toRawUTF8(), 1);

    {
        AppRun run;
        EXPECT_EQ (juce::Logger::getCurrentLogger(), run.app.getApplicationLogger());
        EXPECT_EQ (run.app.getApplicationLogger()->getLogFile(), logFile);
        juce::Logger::writeToLog ("a line from the program");
    }

    EXPECT_EQ (juce::Logger::getCurrentLogger(), nullptr);

    // The framework's file logger ends every line with CR LF.
    const auto rule = juce::String::repeatedString ("*", 58);
    const auto text = logFile.loadFileAsString();
    const auto expectedStart = "\r\n" + rule + "\r\n" + VEQ_PRODUCT_NAME + " " + VEQ_PRODUCT_VERSION + "\r\nLog started: ";

    EXPECT_TRUE (text.startsWith (expectedStart)) << text;
    EXPECT_TRUE (text.contains ("\r\n\r\na line from the program\r\n")) << text;

    // The closing lines, and the two empty lines that the asterisk line carries.
    EXPECT_TRUE (text.endsWith ("a line from the program\r\nShutting down app\r\n" + rule + "\n\n\r\n")) << text;
}
