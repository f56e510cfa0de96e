#include "EngineTestHelpers.h"
#include "FakePipeWireDaemon.h"
#include "TemporaryHome.h"
#include "devices/pipewire/PipeWireDeviceType.h"
#include "devices/simulator/LoopbackDeviceType.h"
#include "tabs/TabComponent.h"

#include <gtest/gtest.h>

TEST (TabComponent, FourPagesWithTheTabBarAlongTheBottom)
{
    TemporaryHome home;
    TabComponent container (LoopbackDeviceType::createTypes ({ fastSetup() }));
    container.setSize (1000, 600);

    EXPECT_EQ (container.getTabs().getOrientation(), juce::TabbedButtonBar::TabsAtBottom);
    EXPECT_EQ (container.getTabs().getTabBarDepth(), 30);
    EXPECT_EQ (container.getTabs().getTabNames(), juce::StringArray ({ "Main", "Log", "About", "Signal", "Series" }));
    EXPECT_EQ (container.getTabs().getCurrentTabIndex(), 0);
    EXPECT_EQ (container.getTabs().getTabBackgroundColour (2), juce::Colour (0xff303030));
    EXPECT_EQ (container.getTabs().getTabBackgroundColour (3), juce::Colour (0xff303030));
    EXPECT_EQ (
        container.getTabs().findColour (juce::TabbedComponent::outlineColourId), juce::Colours::transparentBlack);
    EXPECT_EQ (container.getTabs().getBounds(), container.getLocalBounds());

    // The default device is open with one input and one output, and the engine is ready.
    ASSERT_NE (container.getDeviceManager().getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (
        container.getDeviceManager().getCurrentAudioDevice()->getActiveInputChannels().countNumberOfSetBits(), 1);
    EXPECT_EQ (
        container.getDeviceManager().getCurrentAudioDevice()->getActiveOutputChannels().countNumberOfSetBits(), 1);
    EXPECT_GT (container.getSweepTester().getCaptureLength(), 0);
}

TEST (TabComponent, PrefersAnAsioDeviceType)
{
    TemporaryHome home;
    TabComponent container (LoopbackDeviceType::createTypes ({ fastSetup ("Loopback Test"), fastSetup ("ASIO") }));
    EXPECT_EQ (container.getDeviceManager().getCurrentAudioDeviceType(), "ASIO");

    TabComponent withoutAsio (
        LoopbackDeviceType::createTypes ({ fastSetup ("Loopback Test"), fastSetup ("Windows Audio") }));
    EXPECT_EQ (withoutAsio.getDeviceManager().getCurrentAudioDeviceType(), "Loopback Test");
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pumpFor (20);
}

TEST (TabComponent, WindowsDeviceTypesGetOneWarning)
{
    struct Case
    {
        const char* typeName;
        int boxes;
    };

    for (const auto& c :
        { Case { "Windows Audio", 1 }, Case { "Windows Audio (Exclusive Mode)", 1 }, Case { "ASIO", 0 } })
    {
        SCOPED_TRACE (c.typeName);
        TemporaryHome home;
        TabComponent container (LoopbackDeviceType::createTypes ({ fastSetup (c.typeName) }));
        pumpFor (50);

        // Further device changes do not repeat it.
        auto setup = container.getDeviceManager().getAudioDeviceSetup();
        setup.sampleRate = 44100.0;
        EXPECT_TRUE (container.getDeviceManager().setAudioDeviceSetup (setup, true).isEmpty());
        pumpFor (50);

        auto* modal = juce::ModalComponentManager::getInstance();
        ASSERT_EQ (modal->getNumModalComponents(), c.boxes);

        if (c.boxes > 0)
        {
            const auto box = readModalAlert();
            ASSERT_TRUE (box.has_value());
            EXPECT_EQ (box->title, "VEQ Zarerav");
            EXPECT_EQ (box->message, TabComponent::windowsAudioWarning);
            EXPECT_EQ (box->icon, juce::MessageBoxIconType::WarningIcon);
            EXPECT_EQ (box->buttons, juce::StringArray ("OK"));
        }

        modal->cancelAllModalComponents();
        pumpFor (20);
    }
}

TEST (TabComponent, StartsOnTheFirstDeviceWithAnInputAndAnOutputWhenTheDefaultHasNone)
{
    auto outputsOnly = fastSetup ("Outputs Only");
    outputsOnly.inputNames.clear();

    // ALSA's default device leads into a sound server that is not there: it lists nothing.
    // Another ALSA device, a plug-in into a running server, has channels, and the server
    // has a type of its own.
    auto nothing = fastSetup();
    nothing.inputNames.clear();
    nothing.outputNames.clear();
    nothing.sampleRates.clear();

    const auto alsaAndServer = [&]
    {
        std::vector<std::pair<juce::String, LoopbackSetup>> alsaDevices;
        alsaDevices.emplace_back ("Default", nothing);
        alsaDevices.emplace_back ("Server plug-in", fastSetup());

        std::vector<std::unique_ptr<juce::AudioIODeviceType>> types;
        types.push_back (std::make_unique<LoopbackDeviceType> ("ALSA", std::move (alsaDevices)));
        types.push_back (std::make_unique<LoopbackDeviceType> (fastSetup ("Server")));
        return types;
    };

    struct Case
    {
        const char* name;
        std::vector<std::unique_ptr<juce::AudioIODeviceType>> types;
        const char* type;
        const char* device;
    };

    Case cases[] {
        { "default type without inputs", LoopbackDeviceType::createTypes ({ outputsOnly, fastSetup ("Loopback Test") }),
            "Loopback Test", "Loopback" },
        { "ALSA plug-in after the server's own type", alsaAndServer(), "Server", "Loopback" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryHome home;
        TabComponent container (std::move (c.types));
        EXPECT_EQ (container.getDeviceManager().getCurrentAudioDeviceType(), c.type);
        EXPECT_TRUE (container.getDeviceManager().hasOpenInputAndOutput());

        if (auto* device = container.getDeviceManager().getCurrentAudioDevice())
        {
            EXPECT_EQ (device->getName(), c.device);
        }
    }
}

TEST (TabComponent, AFirstStartWherePipeWireRunsOpensItsOwnType)
{
    // ALSA first, as the framework lists it, with a device that leads into the server.
    const auto alsaAndPipeWire = []
    {
        std::vector<std::unique_ptr<juce::AudioIODeviceType>> types;
        types.push_back (std::make_unique<LoopbackDeviceType> (fastSetup ("ALSA")));
        types.push_back (std::make_unique<LoopbackDeviceType> (fastSetup (PipeWireDeviceType::typeName)));
        return types;
    };

    struct Case
    {
        const char* name;
        bool daemonAnswers;
        bool alsaSaved;
        const char* type;
    };

    const Case cases[] {
        { "first start, PipeWire runs", true, false, "PipeWire" },
        { "first start, no PipeWire", false, false, "ALSA" },
        { "saved set-up, PipeWire runs", true, true, "ALSA" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const FakePipeWireDaemon pipeWire (c.daemonAnswers);
        TemporaryHome home;
        juce::PropertiesFile settings (home.getSettingsFile(), {});

        if (c.alsaSaved)
        {
            juce::XmlElement saved ("DEVICESETUP");
            saved.setAttribute ("deviceType", "ALSA");
            saved.setAttribute ("audioOutputDeviceName", "Loopback");
            saved.setAttribute ("audioInputDeviceName", "Loopback");
            settings.setValue (TabComponent::deviceSetupKey, &saved);
        }

        TabComponent container (alsaAndPipeWire(), &settings);
        EXPECT_EQ (container.getDeviceManager().getCurrentAudioDeviceType(), c.type);
        EXPECT_TRUE (container.getDeviceManager().hasOpenInputAndOutput());
        pumpFor (50);

        // A first start is no choice of the user's: the next start looks again.
        EXPECT_EQ (settings.getXmlValue (TabComponent::deviceSetupKey) != nullptr, c.alsaSaved);
    }
}

TEST (TabComponent, RemembersTheChosenSetUpAndRestoresItWhileItsDeviceIsThere)
{
    TemporaryHome home;
    juce::PropertiesFile settings (home.getSettingsFile(), {});

    auto twoDevices = fastSetup();
    twoDevices.deviceNames = { "Loopback", "Second" };

    {
        TabComponent first (LoopbackDeviceType::createTypes ({ twoDevices }), &settings);
        EXPECT_EQ (settings.getXmlValue (TabComponent::deviceSetupKey), nullptr) << "a first start chose nothing";

        auto setup = first.getDeviceManager().getAudioDeviceSetup();
        setup.inputDeviceName = setup.outputDeviceName = "Second";
        setup.sampleRate = 96000.0;
        setup.bufferSize = 128;
        ASSERT_EQ (first.getDeviceManager().setAudioDeviceSetup (setup, true), "");
        pumpFor (50);
    }

    const auto saved = juce::PropertiesFile (home.getSettingsFile(), {}).getXmlValue (TabComponent::deviceSetupKey);
    ASSERT_NE (saved, nullptr) << home.getSettingsFile().loadFileAsString();
    EXPECT_EQ (saved->getStringAttribute ("deviceType"), "Loopback Test");
    EXPECT_EQ (saved->getStringAttribute ("audioOutputDeviceName"), "Second");
    EXPECT_EQ (saved->getIntAttribute ("audioDeviceBufferSize"), 128);

    {
        TabComponent second (LoopbackDeviceType::createTypes ({ twoDevices }), &settings);
        auto* device = second.getDeviceManager().getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getName(), "Second");
        EXPECT_EQ (device->getCurrentSampleRate(), 96000.0);
        EXPECT_EQ (device->getCurrentBufferSizeSamples(), 128);
        EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 1);
    }

    // Without the saved device the start is a first start's, and the choice stays saved.
    TabComponent without (LoopbackDeviceType::createTypes ({ fastSetup() }), &settings);
    ASSERT_NE (without.getDeviceManager().getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (without.getDeviceManager().getCurrentAudioDevice()->getName(), "Loopback");
    pumpFor (50);
    EXPECT_TRUE (settings.getXmlValue (TabComponent::deviceSetupKey)->isEquivalentTo (saved.get(), false));
}

TEST (TabComponent, MeasuringThroughTheButtonReachesEveryPlace)
{
    struct Case
    {
        const char* name;
        LoopbackSetup setup;
        std::function<void (TabComponent&)> duringMeasurement;
        juce::String boxTitle;
        juce::String boxMessage;
        juce::String panelLatency;
        bool returnFound;
    };

    auto silent = fastSetup();
    silent.defaultRoute.sourceOutput = -1;
    silent.inputRoutes[0] = silent.defaultRoute;

    auto glitch = [] (TabComponent& c)
    {
        auto* device = dynamic_cast<LoopbackDevice*> (c.getDeviceManager().getCurrentAudioDevice());
        device->setXRunCount (device->getXRunCount() + 1);
    };

    const Case cases[] {
        { "valid", fastSetup(), {}, {}, {}, "530", true },
        { "no signal", silent, {}, TabComponent::detectionFailureTitle,
            "Check connections and channel gains\n\nNoise floor: -250.0 dB", "--", false },
        { "glitch", fastSetup(), glitch, TabComponent::glitchTitle, TabComponent::glitchMessage, "--", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryHome home;
        TabComponent container (LoopbackDeviceType::createTypes ({ c.setup }));
        container.setSize (1000, 600);

        const auto resultsFile = container.getLogTab().getResultsFile();
        const int linesBefore = linesOf (resultsFile).size();

        click (container.getMainTab().getMeasureButton());
        EXPECT_TRUE (container.getMainTab().isBusy());

        if (c.duringMeasurement)
            c.duringMeasurement (container);

        ASSERT_TRUE (pumpUntil ([&] { return ! container.getMainTab().isBusy(); }));
        pumpFor (20);

        EXPECT_EQ (container.getMainTab().getResultPanel().getLatencySamplesValue().getText(), c.panelLatency);
        EXPECT_EQ (container.getLogTab().getTableData().getNumRows(), 1);
        EXPECT_EQ (linesOf (resultsFile).size(), linesBefore + 1);

        ASSERT_NE (container.getSignalTab().getPicture(), nullptr);
        EXPECT_EQ (container.getSignalTab().getPicture()->getNote().startsWith (MeasurementPicture::noReturnHeadline),
            ! c.returnFound);

        const auto box = readModalAlert();
        EXPECT_EQ (box.has_value(), c.boxTitle.isNotEmpty());

        if (box.has_value())
        {
            EXPECT_EQ (box->title, c.boxTitle);
            EXPECT_EQ (box->message, c.boxMessage);
            EXPECT_EQ (box->icon, juce::MessageBoxIconType::WarningIcon);
            EXPECT_EQ (box->buttons, juce::StringArray ("OK"));
        }

        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpFor (20);
    }
}

TEST (TabComponent, DetectionFailureMessage)
{
    struct Case
    {
        float returnLevel, noiseFloor;
        const char* message;
    };

    const Case cases[] {
        { -61.3f, -70.2f, "Check connections and channel gains\n\nReturn level: -61.3 dB\nNoise floor: -70.2 dB" },
        { -200.0f, -250.0f, "Check connections and channel gains\n\nNoise floor: -250.0 dB" },
        { 0.0f, 0.0f, "Check connections and channel gains\n\nReturn level: 0.0 dB\nNoise floor: 0.0 dB" },
    };

    for (const auto& c : cases)
    {
        VeqResult r;
        r.returnLevelDb = c.returnLevel;
        r.noiseFloorDb = c.noiseFloor;
        EXPECT_EQ (TabComponent::getDetectionFailureMessage (r), c.message);
    }
}
