#include "AudioStackLoop.h"
#include "DesktopTest.h"
#include "EngineTestHelpers.h"
#include "JackGraphWatcher.h"
#include "JackTestLoop.h"
#include "ResultsTestHelpers.h"
#include "ScopedEnvironment.h"
#include "TemporaryHome.h"
#include "app/MainAppWindow.h"
#include "devices/jack/JackDeviceType.h"
#include "devices/simulator/LoopbackSimulator.h"
#include "devices/pipewire/PipeWireDeviceType.h"
#include "devices/VeqDeviceManager.h"
#include "engine/UnfinishedMeasurement.h"
#include "gui/VeqComponent.h"
#include "gui/VeqLookAndFeel.h"
#include "resources/VeqTheme.h"
#include "support/ApplicationFolder.h"
#include "storage/LogTableArchive.h"
#include "tabs/MeasuringOverlay.h"
#include "tabs/TabComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <set>
#include <unistd.h>

namespace
{
using namespace DesktopSession;

/** The centre of the "Measure VEQ" button, in the window's pixels at scale 1. */
const juce::Point<int> measureButton { 16 + 288 / 2, VeqComponent::bannerHeight + 352 + 32 / 2 };

/** The centre of the "Next buffer size" button. */
const juce::Point<int> nextBufferSizeButton { 168 + 136 / 2, VeqComponent::bannerHeight + 396 + 24 / 2 };

/** A spot on that button clear of its text, whose colour tells enabled from disabled. */
const juce::Point<int> measureButtonFace { 30, measureButton.y };

/** The last-measurement panel in the window, and the bar of the overlay that covers it while
    the program measures.
*/
const juce::Rectangle<int> resultPanel { 16, VeqComponent::bannerHeight + 8, 288, 334 };
const auto progressBar = MeasuringOverlay::barAreaFor (resultPanel);

/** The figure boxes of the last-measurement panel. */
const juce::Rectangle<int> panelFigures { 130, VeqComponent::bannerHeight + 50, 100, 200 };

/** The measurements in the results file: per line, the value under each column name. */
std::vector<juce::StringPairArray> readResults (const juce::File& file)
{
    std::vector<juce::StringPairArray> records;
    juce::StringArray header;

    for (const auto& line : juce::StringArray::fromLines (file.loadFileAsString()))
    {
        auto fields = juce::StringArray::fromTokens (line, ",", "\"");

        for (auto& field : fields)
            field = field.trim().unquoted();

        if (fields.contains ("Measured VEQ"))
        {
            header = fields;
            continue;
        }

        if (header.isEmpty() || fields.size() != header.size())
            continue;

        juce::StringPairArray record;

        for (int i = 0; i < fields.size(); ++i)
            record.set (header[i], fields[i]);

        records.push_back (record);
    }

    return records;
}

/** A run of the program in a fresh home, with the files it writes there. */
struct ProgramRun
{
    /** Starts the program in the home given (a fresh one by default). */
    explicit ProgramRun (
        const juce::File& program, std::unique_ptr<TemporaryHome> preparedHome = std::make_unique<TemporaryHome>())
        : ownedHome (std::move (preparedHome))
        , home (*ownedHome)
        , process (program.getFullPathName())
        , window (waitForWindow (process.getPid()))
    {
        movePointerAway(); // no tooltip may cover the panel in screenshots
    }

    juce::File getResultsFile() const { return home.getApplicationFile (ApplicationFolder::resultsFileSuffix); }
    juce::File getArchive() const { return home.getApplicationFolder().getChildFile (LogTableArchive::fileName); }

    /** Waits until the results file holds that many measurements. */
    std::vector<juce::StringPairArray> waitForResults (size_t count, int timeoutMs = 15000) const
    {
        auto results = readResults (getResultsFile());

        for (int waited = 0; results.size() < count && waited < timeoutMs; waited += 100)
        {
            juce::Thread::sleep (100);
            results = readResults (getResultsFile());
        }

        return results;
    }

    /** Waits until the application log holds a line that starts so; false on time-out. */
    bool waitForLogLine (const juce::String& start, int timeoutMs = 10000) const
    {
        const auto logged = [&]
        {
            for (const auto& line : juce::StringArray::fromLines (home.getApplicationLog().loadFileAsString()))
                if (line.startsWith (start))
                    return true;

            return false;
        };

        for (int waited = 0; ! logged() && waited < timeoutMs; waited += 100)
            juce::Thread::sleep (100);

        return logged();
    }

    /** Waits for the log line that starts so and for the message box that goes with it,
        keeps a screenshot of the screen with the box, and closes the box.
    */
    void expectMessage (const juce::String& logLineStart, const juce::String& screenshotName) const
    {
        EXPECT_TRUE (waitForLogLine (logLineStart)) << home.getApplicationLog().loadFileAsString();
        juce::Thread::sleep (500); // the box follows the log line
        takeScreenshot ("root", screenshotName);
        EXPECT_TRUE (dismissMessageBox()) << "no message box";
    }

    /** The button's colour with the pointer elsewhere, so that no hover highlight shows. */
    juce::Colour getMeasureButtonColour() const
    {
        movePointerAway();
        return takeScreenshot (window, "measure-button.png").getPixelAt (measureButtonFace.x, measureButtonFace.y);
    }

    /** Waits until the button, with the pointer elsewhere, shows a colour that passes the
        check; false on time-out.
    */
    bool waitForMeasureButton (std::function<bool (juce::Colour)> check, int timeoutMs) const
    {
        movePointerAway();
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        do
        {
            if (const auto colour = readPixel (window, measureButtonFace); colour && check (*colour))
                return true;
        } while (juce::Time::getMillisecondCounter() < deadline);

        return false;
    }

    /** Answers the message box that the program shows over its window (after a glitch, for
        one) with Return, as a user does, and waits until it has gone; false when there was
        none or it stayed.
    */
    bool dismissMessageBox() const
    {
        const auto otherWindows = [this]
        {
            const auto ids =
                runCommand ({ "xdotool", "search", "--onlyvisible", "--pid", juce::String (process.getPid()) });
            auto list = juce::StringArray::fromLines (ids.value_or (juce::String()).trim());
            list.removeString (window);
            list.removeEmptyStrings();
            return list;
        };

        const auto boxes = otherWindows();

        if (boxes.isEmpty()
            || ! runCommand ({ "xdotool", "windowactivate", "--sync", boxes[0], "key", "--clearmodifiers", "Return" }))
            return false;

        for (int waited = 0; waited < 5000; waited += 100)
        {
            if (otherWindows().isEmpty())
                return true;

            juce::Thread::sleep (100);
        }

        return false;
    }

    /** Clicks "Measure VEQ" once and waits until the results file holds that many
        measurements. A click that reaches the button always writes to the log: the
        measurement's lines, or why there is none; one that left nothing is a fault.
    */
    std::vector<juce::StringPairArray> clickMeasure (size_t count) const
    {
        const auto log = home.getApplicationLog();
        const auto logged = log.getSize();
        EXPECT_TRUE (clickAt (window, measureButton));
        auto results = waitForResults (count, 7000);

        if (results.size() < count)
        {
            EXPECT_NE (log.getSize(), logged) << "the click on \"Measure VEQ\" left no trace in the log";
            results = waitForResults (count, 8000);
        }

        return results;
    }

    juce::StringArray getArchivedLatencies() const { return readArchivedAttribute (getArchive(), "latencySamples"); }

    /** Presses "Measure VEQ" until that many results are in, measuring again after a
        glitch (an honest outcome on a busy machine, but it is the latency that is checked)
        once its message is answered; stops when a click brought no result, for the caller
        to fail on.
    */
    std::vector<juce::StringPairArray> measure (size_t count) const
    {
        std::vector<juce::StringPairArray> results;

        for (size_t attempt = 0; attempt < 5; ++attempt)
        {
            results = clickMeasure (count + attempt);

            if (results.size() < count + attempt || results.back()["Audio Glitch"] != "True")
                break;

            // The glitch's message box holds the window until it is answered.
            std::cout << "A measurement glitched on the busy machine; measuring again (attempt " << attempt + 2 << ")"
                      << std::endl;
            EXPECT_TRUE (dismissMessageBox()) << "the glitch's message box did not go";
        }

        return results;
    }

    std::unique_ptr<TemporaryHome> ownedHome;
    TemporaryHome& home;
    ProgramProcess process;
    juce::String window; // found again by a test whose start takes longer than most
};

/** True when the two images differ anywhere inside the area. */
bool differInside (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return true;

    return false;
}

/** Where the controls that a test drives lie in the program's window at 100 %: the same
    content, laid out here with the program's look and feel at the window's first size.
*/
struct WindowGeometry
{
    juce::Point<int> typeChoice, deviceChoice, mainTab, signalTab;
    juce::Rectangle<float> picture; // the Signal page's picture
    juce::Point<int> seriesTab, seriesVary, seriesStart;
    juce::Rectangle<float> seriesPicture;
};

WindowGeometry findWindowGeometry()
{
    TemporaryHome home;
    Gui::VeqLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    WindowGeometry geometry;

    {
        VeqComponent root;
        root.setSize (MainAppWindow::minimumWidth, MainAppWindow::minimumHeight);
        auto& container = root.getTabContainer();

        const auto centreOf = [&] (juce::Component& c)
        { return root.getLocalArea (&c, c.getLocalBounds()).getCentre(); };

        // The device selector's choice whose list holds the item.
        const auto choiceListing = [&] (const juce::String& item)
        {
            std::function<juce::Point<int> (juce::Component&)> search = [&] (juce::Component& parent)
            {
                for (auto* child : parent.getChildren())
                {
                    if (auto* box = dynamic_cast<juce::ComboBox*> (child); box != nullptr && box->isVisible())
                        for (int i = 0; i < box->getNumItems(); ++i)
                            if (box->getItemText (i) == item)
                                return centreOf (*box);

                    if (const auto found = search (*child); found != juce::Point<int>())
                        return found;
                }

                return juce::Point<int>();
            };

            return search (container.getMainTab().getDeviceSelector());
        };

        auto& bar = container.getTabs().getTabbedButtonBar();
        const auto signalIndex = container.getTabs().getTabNames().indexOf ("Signal");
        geometry.mainTab = centreOf (*bar.getTabButton (0));
        geometry.signalTab = centreOf (*bar.getTabButton (signalIndex));
        geometry.typeChoice = choiceListing (LoopbackSimulator::typeName);

        container.getDeviceManager().setCurrentAudioDeviceType (LoopbackSimulator::typeName, true);
        pumpFor (300);
        geometry.deviceChoice = choiceListing (LoopbackSimulator::cableLoop);

        container.getTabs().setCurrentTabIndex (signalIndex);
        geometry.picture = root.getLocalArea (&container.getSignalTab(), container.getSignalTab().getPictureArea());

        auto& series = container.getSeriesTab();
        container.getTabs().setCurrentTabIndex (container.getTabs().getTabNames().indexOf ("Series"));
        geometry.seriesTab = centreOf (*bar.getTabButton (container.getTabs().getTabNames().indexOf ("Series")));
        geometry.seriesVary = centreOf (series.getVaryChoice());
        geometry.seriesStart = centreOf (series.getStartButton());
        geometry.seriesPicture = root.getLocalArea (&series, series.getPictureArea());
    }

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return geometry;
}

bool pressKeys (const juce::String& key, int times)
{
    for (int i = 0; i < times; ++i)
    {
        if (! runCommand ({ "xdotool", "key", key }))
            return false;

        juce::Thread::sleep (400); // each step may open another device
    }

    return true;
}

/** Opens a device of the simulator through the Main tab's device selector, as a user does
    with the keyboard: the simulator is the last device type, and its devices are listed in
    the order given.
*/
bool chooseSimulatorDevice (const juce::String& window, const WindowGeometry& geometry, int deviceIndex)
{
    const auto focus = [&] (juce::Point<int> choice)
    {
        // A click opens the list; Escape closes it and leaves the choice focused for the arrow keys.
        const auto clicked = clickAt (window, choice);
        juce::Thread::sleep (400);
        return clicked && pressKeys ("Escape", 1);
    };

    return focus (geometry.typeChoice) && pressKeys ("Down", 4) && focus (geometry.deviceChoice) && pressKeys ("Up", 4)
        && pressKeys ("Down", deviceIndex);
}

/** The number of pixel rows on which the recording shows in the noise-floor stretch (the
    first tenth of the plot): one for a silent loop, a band for a noisy one.
*/
int rowsOfNoise (const juce::Image& shot, const WindowGeometry& geometry)
{
    const auto plot = MeasurementPicture::getLayout (geometry.picture).plots[0].getSmallestIntegerContainer();
    std::set<int> rows;

    for (int y = plot.getY(); y < plot.getBottom(); ++y)
        for (int x = plot.getX() + 60; x < plot.getX() + plot.getWidth() / 10; ++x)
            if (shot.getPixelAt (x, y).getARGB() == VeqTheme::Picture::recordingArgb)
                rows.insert (y);

    return (int) rows.size();
}

/** True when some pixel inside the area has exactly the colour. */
bool showsColour (const juce::Image& shot, juce::Rectangle<float> area, juce::uint32 argb)
{
    const auto r = area.getSmallestIntegerContainer();

    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            if (shot.getPixelAt (x, y).getARGB() == argb)
                return true;

    return false;
}

using ProgramMeasurement = DesktopTest;

class ProgramMeasurementWithParam : public DesktopTest, public ::testing::WithParamInterface<AudioStack>
{
};
}

TEST_F (ProgramMeasurement, OnTheLoopbackSimulatorWithoutAnyAudioServer)
{
    // No JACK server answers under this name, and a machine without a sound card offers
    // no ALSA device, so the program opens the simulator's first device by itself.
    const auto serverName = "veq-absent-" + juce::String (getpid());
    setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);

    ProgramRun run (program);
    ASSERT_TRUE (run.window.isNotEmpty()) << "no window appeared";

    const auto before = takeScreenshot (run.window, "simulator-before.png");
    ASSERT_TRUE (clickAt (run.window, measureButton));

    // While it measures, a bar over the panel shows how far the capture has come: both of
    // its ends show one of the bar's colours.
    {
        Gui::VeqLookAndFeel lookAndFeel;
        const auto isBarColour = [&lookAndFeel] (juce::Colour c)
        {
            return c == lookAndFeel.findColour (juce::ProgressBar::foregroundColourId)
                || c == lookAndFeel.findColour (juce::ProgressBar::backgroundColourId);
        };

        bool barShown = false;

        for (int attempt = 0; attempt < 20 && ! barShown; ++attempt)
        {
            const auto shot = takeScreenshot (run.window, "simulator-measuring.png");
            barShown = isBarColour (shot.getPixelAt (progressBar.getX() + 1, progressBar.getCentreY()))
                && isBarColour (shot.getPixelAt (progressBar.getRight() - 2, progressBar.getCentreY()));
        }

        EXPECT_TRUE (barShown) << "no progress bar while measuring";
    }

    const auto results = run.waitForResults (1);
    ASSERT_EQ (results.size(), 1u) << run.getResultsFile().loadFileAsString();

    const auto& r = results.front();
    EXPECT_EQ (r["Type"], LoopbackSimulator::typeName) << "a machine with an audio device opens that one first";
    EXPECT_EQ (r["Device"], LoopbackSimulator::cableLoop);
    EXPECT_EQ (r["Measured VEQ"].getIntValue(), r["Reported VEQ"].getIntValue() + LoopbackSimulator::converterDelay);
    EXPECT_EQ (run.getArchivedLatencies(), juce::StringArray (r["Measured VEQ"]));

    juce::Thread::sleep (500);
    const auto after = takeScreenshot (run.window, "simulator-measurement.png");
    EXPECT_TRUE (differInside (before, after, panelFigures)) << "the panel shows no figures";

    EXPECT_EQ (closeAndWait (run.process, run.window), std::optional<int> (0));
    EXPECT_TRUE (run.home.getApplicationLog().loadFileAsString().contains ("Shutting down app"));
    EXPECT_TRUE (run.home.getSettingsFile().existsAsFile());
}

TEST_F (ProgramMeasurement, OnJackAgreesWithJackIoDelayAndOutlivesItsServer)
{
    auto loop = std::make_unique<JackTestLoop>();

    if (loop->getSkipReason().isNotEmpty())
        VEQ_SKIP_OR_FAIL (TestRequirements::jack, loop->getSkipReason());

    ASSERT_TRUE (loop->isReady());
    const auto expected = juce::roundToInt (loop->measureWithJackIoDelay());
    ASSERT_GE (expected, JackTestLoop::loopDelay) << loop->getIoDelayOutput();

    auto watcher = std::make_unique<JackGraphWatcher>();
    ASSERT_TRUE (watcher->isWatching());

    ProgramRun run (program);
    ASSERT_TRUE (run.window.isNotEmpty()) << "no window appeared";

    // With a JACK server running and no sound card the program opens JACK by itself, and
    // appears there under its own name. Its loop runs through the latent client.
    auto routeThroughLoop = []
    {
        ASSERT_TRUE (JackTestLoop::loopProgramThrough (10000)) << "the program did not open its JACK device";
        juce::Thread::sleep (500);
    };

    routeThroughLoop();

    // It opened its device once: one client of its name came.
    const auto clients = watcher->getClientsRegistered();
    EXPECT_EQ (std::count (clients.begin(), clients.end(), juce::String (VEQ_PRODUCT_NAME)), 1)
        << clients.joinIntoString (", ");
    watcher.reset();
    const auto enabled = run.getMeasureButtonColour();

    auto results = run.measure (1);
    ASSERT_GE (results.size(), 1u) << run.getResultsFile().loadFileAsString();
    EXPECT_EQ (results.back()["Type"], "JACK");
    EXPECT_EQ (results.back()["Measured VEQ"].getIntValue(), expected)
        << run.home.getApplicationLog().loadFileAsString();
    EXPECT_EQ (run.getArchivedLatencies().size(), (int) results.size());
    EXPECT_TRUE (run.getArchivedLatencies().contains (juce::String (expected)));
    takeScreenshot (run.window, "jack-measurement.png");

    // The server goes away in the middle of a measurement: as soon as the window shows it
    // busy, well before its half-second capture ends.
    const auto countBefore = results.size();
    const auto busy = [&] (juce::Colour c) { return c != enabled; };
    const auto idle = [&] (juce::Colour c) { return c == enabled; };

    ASSERT_TRUE (clickAt (run.window, measureButton));
    ASSERT_TRUE (run.waitForMeasureButton (busy, 2000)) << "the window did not look busy while measuring";
    loop->stopServer();
    takeScreenshot (run.window, "jack-server-gone.png");
    loop.reset();

    // The program carries on, with no result from the cut measurement, and says why on the
    // screen and in its log; once its box is answered (it may lie over the button) the
    // window is out of its busy state.
    run.expectMessage (UnfinishedMeasurement::logPrefix
            + juce::String ("The audio device \"system\" (JACK) stopped during the measurement"),
        "jack-server-gone-message.png");
    EXPECT_TRUE (run.waitForMeasureButton (idle, 3000)) << "the window still looks busy";
    EXPECT_TRUE (run.process.isRunning());
    EXPECT_EQ (readResults (run.getResultsFile()).size(), countBefore);

    // Once the server is back the program opens its device again and measures as before.
    loop = std::make_unique<JackTestLoop>();
    ASSERT_TRUE (loop->isReady());
    routeThroughLoop();

    results = run.measure (countBefore + 1);
    ASSERT_GT (results.size(), countBefore);
    EXPECT_EQ (results.back()["Type"], "JACK");
    EXPECT_EQ (results.back()["Measured VEQ"].getIntValue(), expected)
        << results.back().getDescription() << "\n"
        << run.home.getApplicationLog().loadFileAsString();

    // The device came back once: a second opening would have dropped the loop's connections.
    const auto log = run.home.getApplicationLog().loadFileAsString();
    EXPECT_EQ (log.indexOf ("Audio device \"system\" reopened"), log.lastIndexOf ("Audio device \"system\" reopened"))
        << log;

    EXPECT_EQ (closeAndWait (run.process, run.window), std::optional<int> (0));
    EXPECT_TRUE (run.home.getApplicationLog().loadFileAsString().contains ("Shutting down app"));
}

using ProgramOnAudioStack = ProgramMeasurementWithParam;

TEST_P (ProgramOnAudioStack, StartsOnTheSavedDeviceAndAgreesWithJackIoDelay)
{
    auto home = std::make_unique<TemporaryHome>();
    AudioStackLoop loop (GetParam(), home->getFolder());

    if (loop.skipReason.isNotEmpty())
        VEQ_SKIP_OR_FAIL (loop.requirement, loop.skipReason);

    ASSERT_TRUE (loop.isReady()) << loop.getLogs();
    ASSERT_GT (loop.getJackIoDelayReading(), 0.0) << loop.getLogs();

    // The device set-up the user chose in an earlier run.
    ASSERT_TRUE (home->writeSetting (TabComponent::deviceSetupKey, *loop.createDeviceSetup()));

    auto watch = loop.watchAlsaStreams();
    ProgramRun run (program, std::move (home));
    watch.reset(); // the program carries the probe; what the test starts later does not
    ASSERT_TRUE (run.window.isNotEmpty()) << "no window appeared";

    auto results = run.measure (1);

    // A torn return says nothing about the loop's latency, so it is measured again; its log
    // must say that it gave no sub-sample figure.
    if (! results.empty() && ! AudioStackLoop::cameBackWhole (results.back()["Correlation Factor"].getDoubleValue()))
    {
        const auto log = run.home.getApplicationLog().loadFileAsString();
        EXPECT_TRUE (log.contains ("Ch = 0, no sub-sample VEQ: ")) << log;
        results = run.measure (results.size() + 1);
    }

    ASSERT_FALSE (results.empty()) << run.home.getApplicationLog().loadFileAsString();

    const auto& r = results.back();
    EXPECT_EQ (r["Type"], loop.getTypeName());
    EXPECT_EQ (r["Device"], loop.getDeviceName());
    EXPECT_EQ (r["Valid"], "True") << run.home.getApplicationLog().loadFileAsString();
    EXPECT_TRUE (loop.agreesWithJackIoDelay (r["Measured VEQ"].getIntValue()));

    if (loop.loopsInsideTheJackGraph())
    {
        EXPECT_EQ (r["Reported VEQ"], "0");
        EXPECT_EQ (r["Suspect Result"], "True");
        EXPECT_TRUE (run.home.getApplicationLog().loadFileAsString().contains (
            "Note on the reported VEQ: the loop runs back to the program inside the JACK graph"));
    }

    takeScreenshot (run.window, "measurement-" + audioStackName ({ GetParam(), 0 }) + ".png");

    EXPECT_EQ (closeAndWait (run.process, run.window), std::optional<int> (0));

    // Through ALSA, every whole return measured exactly the frames between the pattern
    // leaving the program and coming back.
    if (loop.getTypeName() == "ALSA")
    {
        const auto streamLatencies = loop.getAlsaStreamLatencies();
        ASSERT_EQ (streamLatencies.size(), results.size());

        for (size_t i = 0; i < results.size(); ++i)
            if (results[i]["Audio Glitch"] != "True"
                && AudioStackLoop::cameBackWhole (results[i]["Correlation Factor"].getDoubleValue()))
                EXPECT_EQ (results[i]["Measured VEQ"].getIntValue(), streamLatencies[i]) << "measurement " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Linux, ProgramOnAudioStack,
    ::testing::Values (AudioStack::jackThroughPipeWire, AudioStack::alsaThroughJack, AudioStack::alsaThroughPipeWire),
    audioStackName);

/** The set-up a user saved who chose PipeWire's ALSA device for input and output. */
static juce::XmlElement savedPipeWireAlsaSetUp()
{
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "ALSA");
    setup.setAttribute ("audioOutputDeviceName", PipeWireTestServer::alsaDeviceName);
    setup.setAttribute ("audioInputDeviceName", PipeWireTestServer::alsaDeviceName);
    return setup;
}

TEST_F (ProgramMeasurement, SurvivesAnAlsaDeviceThatNeverStartsAndSaysWhy)
{
    // Without a session manager nothing connects PipeWire's ALSA streams: the device
    // opens but never moves audio. It is both the saved device and ALSA's default.
    PipeWireTestServer server (false);

    if (server.getSkipReason().isNotEmpty())
        VEQ_SKIP_OR_FAIL (TestRequirements::pipewire, server.getSkipReason());

    ASSERT_TRUE (server.isReady()) << server.getLogs();

    const auto setup = savedPipeWireAlsaSetUp();

    // Closing such a device used to abort the program in most tries.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        SCOPED_TRACE (attempt);
        auto home = std::make_unique<TemporaryHome>();
        ASSERT_TRUE (home->writeSetting (TabComponent::deviceSetupKey, setup));

        ProgramRun run (program, std::move (home));
        ASSERT_TRUE (run.window.isNotEmpty()) << "no window appeared";

        // The program says in its log which device failed and why, and what it opened instead.
        const auto refusal =
            juce::String (PipeWireTestServer::alsaDeviceName).quoted() + " did not start: its input delivered no audio";
        juce::String log;

        for (int waited = 0; waited < 30000 && ! log.contains (VeqDeviceManager::startDeviceLogPrefix); waited += 250)
        {
            juce::Thread::sleep (250);
            log = run.home.getApplicationLog().loadFileAsString();
        }

        EXPECT_TRUE (log.contains (refusal)) << log;

        // It opened another device and measures there (its window may have been made anew
        // while the devices were tried).
        EXPECT_TRUE (clickAt (waitForWindow (run.process.getPid()), measureButton));
        const auto results = run.waitForResults (1);
        ASSERT_EQ (results.size(), 1u) << run.home.getApplicationLog().loadFileAsString();
        EXPECT_NE (results.front()["Device"], PipeWireTestServer::alsaDeviceName);

        EXPECT_TRUE (run.process.isRunning());
        EXPECT_EQ (closeAndWait (run.process, waitForWindow (run.process.getPid())), std::optional<int> (0));
    }
}

TEST_F (ProgramMeasurement, ClosesAnAlsaDeviceThatStoppedMovingAudioWhileOpen)
{
    auto home = std::make_unique<TemporaryHome>();
    PipeWireTestServer server (true);

    if (server.getSkipReason().isNotEmpty())
        VEQ_SKIP_OR_FAIL (TestRequirements::pipewire, server.getSkipReason());

    ASSERT_TRUE (server.isReady()) << server.getLogs();

    const auto setup = savedPipeWireAlsaSetUp();
    ASSERT_TRUE (home->writeSetting (TabComponent::deviceSetupKey, setup));

    ProgramRun run (program, std::move (home));
    ASSERT_TRUE (run.window.isNotEmpty()) << "no window appeared";

    const auto results = run.measure (1);
    ASSERT_FALSE (results.empty()) << run.home.getApplicationLog().loadFileAsString();
    EXPECT_EQ (results.back()["Device"], PipeWireTestServer::alsaDeviceName);

    // The framework's audio thread now waits for audio that never comes; letting the
    // device go used to abort the program.
    server.stopSessionManager();
    juce::Thread::sleep (1000);
    EXPECT_EQ (closeAndWait (run.process, run.window), std::optional<int> (0));
}

TEST_F (ProgramMeasurement, AnAlsaDeviceWhoseSessionManagerStopsDuringAMeasurementSaysSo)
{
    auto home = std::make_unique<TemporaryHome>();
    PipeWireTestServer server (true);

    if (server.getSkipReason().isNotEmpty())
        VEQ_SKIP_OR_FAIL (TestRequirements::pipewire, server.getSkipReason());

    ASSERT_TRUE (server.isReady()) << server.getLogs();
    ASSERT_TRUE (home->writeSetting (TabComponent::deviceSetupKey, savedPipeWireAlsaSetUp()));

    ProgramRun run (program, std::move (home));
    ASSERT_TRUE (run.window.isNotEmpty()) << "no window appeared";
    ASSERT_FALSE (run.measure (1).empty()) << run.home.getApplicationLog().loadFileAsString();

    const auto enabled = run.getMeasureButtonColour();
    ASSERT_TRUE (clickAt (run.window, measureButton));
    ASSERT_TRUE (run.waitForMeasureButton ([&] (juce::Colour c) { return c != enabled; }, 2000));
    server.stopSessionManager();

    // Whether the device delivered part of the recording or none, the window says so.
    run.expectMessage (UnfinishedMeasurement::logPrefix + juce::String ("The audio device \"")
            + PipeWireTestServer::alsaDeviceName + "\" (ALSA)",
        "alsa-session-manager-gone-message.png");
    EXPECT_EQ (readResults (run.getResultsFile()).size(), 1u);
    EXPECT_EQ (closeAndWait (run.process, run.window), std::optional<int> (0));

    // Its thread stuck inside ALSA, the device was left open rather than closed under it
    // (which took seconds and freed the PCM under the thread).
    EXPECT_TRUE (run.home.getApplicationLog().loadFileAsString().contains (
        "its thread is stuck inside ALSA, so the device is left open and idle"))
        << run.home.getApplicationLog().loadFileAsString();
}

TEST_F (ProgramMeasurement, AnOpenDeviceGoesWithThePipeWireDaemonAndComesBackWithIt)
{
    // PipeWire's own type, and JACK through PipeWire's JACK library, as under pw-jack.
    const std::pair<const char*, const char*> cases[] { { "PipeWire", "The PipeWire daemon has gone away" },
        { "JACK", "The JACK server has gone away" } };

    for (const auto& c : cases)
    {
        // Named copies, since a lambda cannot capture a structured binding in C++17.
        const auto* const typeName = c.first;
        const auto* const reason = c.second;
        SCOPED_TRACE (typeName);
        PipeWireTestServer server (false);

        if (server.getSkipReason().isNotEmpty())
            VEQ_SKIP_OR_FAIL (TestRequirements::pipewire, server.getSkipReason());

        ASSERT_TRUE (server.isReady()) << server.getLogs();
        const auto expected = juce::roundToInt (server.measureWithJackIoDelay());
        ASSERT_GT (expected, 0) << server.getLogs();

        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", typeName);
        setup.setAttribute ("audioOutputDeviceName", PipeWireTestServer::loopClient);
        setup.setAttribute ("audioInputDeviceName", PipeWireTestServer::loopClient);
        auto home = std::make_unique<TemporaryHome>();
        ASSERT_TRUE (home->writeSetting (TabComponent::deviceSetupKey, setup));

        ProgramRun run (program, std::move (home));
        ASSERT_TRUE (run.window.isNotEmpty()) << "no window appeared";

        // A measurement glitched by the busy machine is taken again, and its row stays.
        size_t rows = 0;
        const auto measuredAs = [&]
        {
            const auto results = run.measure (rows + 1);
            ASSERT_GT (results.size(), rows) << run.home.getApplicationLog().loadFileAsString();
            rows = results.size();
            EXPECT_NE (results.back()["Audio Glitch"], "True");
            EXPECT_EQ (results.back()["Type"], typeName);
            EXPECT_EQ (results.back()["Measured VEQ"].getIntValue(), expected)
                << run.home.getApplicationLog().loadFileAsString();
        };

        measuredAs();

        const auto waitForLog = [&] (const juce::String& text)
        {
            for (int waited = 0; waited < 15000; waited += 100)
            {
                if (run.home.getApplicationLog().loadFileAsString().contains (text))
                    return true;

                juce::Thread::sleep (100);
            }

            return false;
        };

        const auto device = "Audio device " + juce::String (PipeWireTestServer::loopClient).quoted();
        server.killDaemon();
        EXPECT_TRUE (waitForLog (device + " has stopped: " + reason))
            << run.home.getApplicationLog().loadFileAsString();
        EXPECT_TRUE (run.process.isRunning());

        ASSERT_TRUE (server.restartDaemon()) << server.getLogs();
        ASSERT_TRUE (waitForLog (device + " reopened")) << run.home.getApplicationLog().loadFileAsString();
        run.dismissMessageBox(); // what the window said of the loss, if it still shows
        measuredAs();

        EXPECT_EQ (closeAndWait (run.process, run.window), std::optional<int> (0));
    }
}

TEST_F (ProgramMeasurement, ASecondStartRestoresTheDeviceSetUpTheUserChose)
{
    const auto serverName = "veq-absent-" + juce::String (getpid());
    setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);

    std::unique_ptr<TemporaryHome> home;
    juce::String chosenBufferSize;

    {
        ProgramRun first (program);
        ASSERT_TRUE (first.window.isNotEmpty()) << "no window appeared";

        // The first start found no usable real device; the user steps the buffer size on.
        ASSERT_TRUE (clickAt (first.window, nextBufferSizeButton));
        juce::Thread::sleep (500);
        EXPECT_EQ (closeAndWait (first.process, first.window), std::optional<int> (0));

        const auto saved = first.home.readSetting (TabComponent::deviceSetupKey);
        ASSERT_NE (saved, nullptr) << first.home.getSettingsFile().loadFileAsString();
        EXPECT_EQ (saved->getStringAttribute ("deviceType"), LoopbackSimulator::typeName);
        EXPECT_EQ (saved->getStringAttribute ("audioOutputDeviceName"), LoopbackSimulator::cableLoop);
        chosenBufferSize = saved->getStringAttribute ("audioDeviceBufferSize");
        EXPECT_NE (chosenBufferSize, "");

        // The window's own state sits beside the device set-up.
        EXPECT_NE (first.home.readWindowState(), nullptr);
        home = std::move (first.ownedHome);
    }

    ProgramRun second (program, std::move (home));
    ASSERT_TRUE (second.window.isNotEmpty()) << "no window appeared";

    const auto results = second.measure (1);
    ASSERT_FALSE (results.empty()) << second.home.getApplicationLog().loadFileAsString();
    EXPECT_EQ (results.back()["Device"], LoopbackSimulator::cableLoop);
    EXPECT_EQ (results.back()["Buffer Size"], chosenBufferSize);

    EXPECT_EQ (closeAndWait (second.process, second.window), std::optional<int> (0));
}

TEST_F (ProgramMeasurement, JackWithoutAServerSaysWhyWhereItsDevicesWouldBe)
{
    // No JACK server answers under the name this process and the program use.
    JackTestLoop::useServerName();

    const auto geometry = findWindowGeometry();
    ASSERT_NE (geometry.typeChoice, juce::Point<int>());

    // The type list's names in order.
    const auto typeNames = []
    {
        VeqDeviceManager manager;
        juce::StringArray names;

        for (auto* type : manager.getAvailableDeviceTypes())
            names.add (type->getTypeName());

        return names;
    }();

    ASSERT_TRUE (typeNames.contains (JackDeviceType::typeName));

    struct Case
    {
        bool pipeWireRuns;
        const char* startType; // where the program starts: the simulator on a machine without a sound card
        const char* advice;
        const char* screenshot;
    };

    const Case cases[] {
        { false, LoopbackSimulator::typeName, "JACK needs a running jackd or PipeWire: start jackd",
            "jack-without-server.png" },
        { true, PipeWireDeviceType::typeName,
            "No JACK server answers, but PipeWire runs here: choose the type \"PipeWire\"",
            "jack-without-pw-jack.png" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.screenshot);

        // PipeWire's own server, with the program holding jackd's libjack as it does
        // without pw-jack, and no session manager, so that PipeWire's ALSA devices are
        // refused at start.
        std::unique_ptr<PipeWireTestServer> pipeWire;
        std::unique_ptr<ScopedEnvironment> jackdLibrary, absentJack;

        if (c.pipeWireRuns)
        {
            pipeWire = std::make_unique<PipeWireTestServer> (false);

            if (pipeWire->getSkipReason().isNotEmpty())
                VEQ_SKIP_OR_FAIL (TestRequirements::pipewire, pipeWire->getSkipReason());

            jackdLibrary = std::make_unique<ScopedEnvironment> ("LD_LIBRARY_PATH", juce::String());
            absentJack =
                std::make_unique<ScopedEnvironment> ("JACK_DEFAULT_SERVER", "veq-absent-" + juce::String (getpid()));
        }

        ProgramRun run (program);
        ASSERT_TRUE (run.window.isNotEmpty()) << "no window appeared";

        // JACK chosen from the opened list, which opens on the type in use.
        const int stepsUp = typeNames.indexOf (c.startType) - typeNames.indexOf (JackDeviceType::typeName);
        ASSERT_GT (stepsUp, 0);
        ASSERT_TRUE (clickAt (run.window, geometry.typeChoice));
        juce::Thread::sleep (400);
        ASSERT_TRUE (pressKeys ("Up", stepsUp) && pressKeys ("Return", 1));
        movePointerAway();

        const auto said = juce::String ("The type \"JACK\" lists no devices. ") + c.advice;
        EXPECT_TRUE (run.waitForLogLine (said)) << run.home.getApplicationLog().loadFileAsString();
        juce::Thread::sleep (300);
        takeScreenshot (run.window, c.screenshot);

        // "Measure VEQ" says the same in its box.
        ASSERT_TRUE (clickAt (run.window, measureButton));
        run.expectMessage ("Measure VEQ: No audio device selected! " + said, juce::String ("measure-") + c.screenshot);
        EXPECT_EQ (closeAndWait (run.process, run.window), std::optional<int> (0));
    }
}

TEST_F (ProgramMeasurement, OnPipeWireAFirstStartOpensItsTypeAtTheGraphsRateAndBothTypesOutliveTheDaemon)
{
    struct Case
    {
        const char* name;
        int graphRate;
        const char* type;
        bool savedJack; // else a first start
    };

    // At 44.1 kHz ALSA's devices would open at 48 kHz and resample; JACK through
    // PipeWire's JACK library, as under pw-jack, on the set-up a user saved.
    const Case cases[] {
        { "first start", 44100, PipeWireDeviceType::typeName, false },
        { "JACK under pw-jack", 48000, JackDeviceType::typeName, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto home = std::make_unique<TemporaryHome>();
        PipeWireTestServer server (false, c.graphRate);

        if (server.getSkipReason().isNotEmpty())
            VEQ_SKIP_OR_FAIL (TestRequirements::pipewire, server.getSkipReason());

        ASSERT_TRUE (server.isReady()) << server.getLogs();
        const auto expected = juce::roundToInt (server.measureWithJackIoDelay());
        ASSERT_GT (expected, 0) << server.getLogs();

        if (c.savedJack)
        {
            juce::XmlElement setup ("DEVICESETUP");
            setup.setAttribute ("deviceType", JackDeviceType::typeName);
            setup.setAttribute ("audioOutputDeviceName", PipeWireTestServer::loopClient);
            setup.setAttribute ("audioInputDeviceName", PipeWireTestServer::loopClient);
            ASSERT_TRUE (home->writeSetting (TabComponent::deviceSetupKey, setup));
        }

        ProgramRun run (program, std::move (home));
        ASSERT_TRUE (run.window.isNotEmpty()) << "no window appeared";
        juce::Thread::sleep (1000); // a first start opens the device twice: with the type, then with both channels

        // A measurement glitched by the busy machine is taken again, and its row stays.
        auto results = run.measure (1);
        ASSERT_FALSE (results.empty()) << run.home.getApplicationLog().loadFileAsString();
        EXPECT_NE (results.back()["Audio Glitch"], "True");
        EXPECT_EQ (results.back()["Type"], c.type);
        EXPECT_EQ (results.back()["Device"], PipeWireTestServer::loopClient);
        EXPECT_EQ (results.back()["Sample Rate"].getIntValue(), c.graphRate);
        EXPECT_EQ (results.back()["Measured VEQ"].getIntValue(), expected);
        takeScreenshot (run.window, juce::String (c.type).toLowerCase() + "-on-pipewire.png");

        // The daemon goes away in the middle of a measurement.
        const auto enabled = run.getMeasureButtonColour();
        ASSERT_TRUE (clickAt (run.window, measureButton));
        ASSERT_TRUE (run.waitForMeasureButton ([&] (juce::Colour colour) { return colour != enabled; }, 2000));
        server.killDaemon();

        const auto prefix = juce::String (c.type).toLowerCase() + "-pipewire-daemon-gone";
        run.expectMessage (UnfinishedMeasurement::logPrefix + juce::String ("The audio device \"")
                + PipeWireTestServer::loopClient + "\" (" + c.type + ") stopped during the measurement",
            prefix + "-message.png");

        // Where the devices were, the window says why there are none.
        EXPECT_TRUE (run.waitForLogLine ("The type \"" + juce::String (c.type) + "\" lists no devices. "))
            << run.home.getApplicationLog().loadFileAsString();
        takeScreenshot (run.window, prefix + ".png");

        // Once the daemon is back the device opens again by itself and measures as before.
        ASSERT_TRUE (server.restartDaemon()) << server.getLogs();
        EXPECT_TRUE (
            run.waitForLogLine ("Audio device \"" + juce::String (PipeWireTestServer::loopClient) + "\" reopened"))
            << run.home.getApplicationLog().loadFileAsString();
        juce::Thread::sleep (500);

        const auto before = results.size();
        results = run.measure (before + 1);
        ASSERT_GT (results.size(), before) << run.home.getApplicationLog().loadFileAsString();
        EXPECT_NE (results.back()["Audio Glitch"], "True");
        EXPECT_EQ (results.back()["Type"], c.type);
        EXPECT_EQ (results.back()["Measured VEQ"].getIntValue(), expected);
        EXPECT_EQ (closeAndWait (run.process, run.window), std::optional<int> (0));
    }
}

TEST_F (ProgramMeasurement, SignalPageShowsWhatTheSimulatorsLoopsRecorded)
{
    const auto serverName = "veq-absent-" + juce::String (getpid());
    setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);

    const auto geometry = findWindowGeometry();
    ASSERT_NE (geometry.typeChoice, juce::Point<int>());
    ASSERT_NE (geometry.deviceChoice, juce::Point<int>());

    ProgramRun run (program);
    ASSERT_TRUE (run.window.isNotEmpty()) << "no window appeared";

    struct Case
    {
        const char* device;
        int index;
        const char* screenshot;
        bool noisy;
    };

    const Case cases[] {
        { LoopbackSimulator::cableLoop, 0, "signal-cable-loop.png", false },
        { LoopbackSimulator::speakerAndMicrophone, 1, "signal-speaker-and-microphone.png", true },
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.device);

        ASSERT_TRUE (clickAt (run.window, geometry.mainTab));
        ASSERT_TRUE (chooseSimulatorDevice (run.window, geometry, c.index));
        ASSERT_TRUE (clickAt (run.window, measureButton));

        const auto results = run.waitForResults (i + 1);
        ASSERT_EQ (results.size(), i + 1) << run.getResultsFile().loadFileAsString();
        EXPECT_EQ (results.back()["Device"], c.device);

        ASSERT_TRUE (clickAt (run.window, geometry.signalTab));
        movePointerAway();
        juce::Thread::sleep (500);
        const auto shot = takeScreenshot (run.window, c.screenshot);
        ASSERT_TRUE (shot.isValid());

        EXPECT_TRUE (showsColour (shot, geometry.picture, VeqTheme::Picture::peakArgb)) << "no return marked";
        EXPECT_TRUE (showsColour (shot, geometry.picture, VeqTheme::Picture::patternArgb))
            << "no pattern laid over the return";
        EXPECT_EQ (rowsOfNoise (shot, geometry) > 3, c.noisy) << rowsOfNoise (shot, geometry) << " rows";
    }

    EXPECT_EQ (closeAndWait (run.process, run.window), std::optional<int> (0));
}

TEST_F (ProgramMeasurement, SeriesPageSweepsBufferSizesAndWatchesTwoClocksDrift)
{
    const auto serverName = "veq-absent-" + juce::String (getpid());
    setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);

    const auto geometry = findWindowGeometry();
    ASSERT_NE (geometry.seriesStart, juce::Point<int>());

    ProgramRun run (program);
    ASSERT_TRUE (run.window.isNotEmpty()) << "no window appeared";

    // The page's first choice: three measurements at every buffer size of the cable loop.
    ASSERT_TRUE (clickAt (run.window, geometry.mainTab));
    ASSERT_TRUE (chooseSimulatorDevice (run.window, geometry, 0));
    ASSERT_TRUE (clickAt (run.window, geometry.seriesTab));
    ASSERT_TRUE (clickAt (run.window, geometry.seriesStart));

    const juce::StringArray buffers { "64", "128", "256", "512", "1024" };
    const auto swept = run.waitForResults (15, 60000);
    ASSERT_EQ (swept.size(), 15u) << run.getResultsFile().loadFileAsString();

    for (size_t i = 0; i < swept.size(); ++i)
    {
        EXPECT_EQ (swept[i]["Buffer Size"], buffers[(int) i / 3]);
        EXPECT_EQ (swept[i]["Measured VEQ"].getIntValue(), 2 * (32 + buffers[(int) i / 3].getIntValue()) + 18);
    }

    movePointerAway();
    juce::Thread::sleep (1000);
    const auto sweepShot = takeScreenshot (run.window, "series-buffer-sweep.png");
    ASSERT_TRUE (sweepShot.isValid());
    EXPECT_TRUE (showsColour (sweepShot, geometry.seriesPicture, VeqTheme::Picture::patternArgb)) << "no medians";
    EXPECT_TRUE (showsColour (sweepShot, geometry.seriesPicture, VeqTheme::Picture::recordingArgb)) << "no points";

    // A watch of the clocks 10 ppm apart: a measurement every 5 s for a minute (the page's
    // first choice of times), whose latency climbs 28.8 samples a minute at 48 kHz.
    ASSERT_TRUE (clickAt (run.window, geometry.mainTab));
    ASSERT_TRUE (chooseSimulatorDevice (run.window, geometry, 3));
    ASSERT_TRUE (clickAt (run.window, geometry.seriesTab));
    ASSERT_TRUE (clickAt (run.window, geometry.seriesVary));
    juce::Thread::sleep (400);
    ASSERT_TRUE (pressKeys ("Escape", 1) && pressKeys ("Down", 3));
    ASSERT_TRUE (clickAt (run.window, geometry.seriesStart));

    const auto watched = run.waitForResults (15 + 13, 120000);
    ASSERT_EQ (watched.size(), 28u) << run.getResultsFile().loadFileAsString();
    EXPECT_EQ (watched[15]["Device"], LoopbackSimulator::twoClocks);
    const auto climb = watched.back()["Measured VEQ"].getIntValue() - watched[15]["Measured VEQ"].getIntValue();
    EXPECT_NEAR (climb, 28.8, 3.0);

    movePointerAway();
    juce::Thread::sleep (1000);
    const auto watchShot = takeScreenshot (run.window, "series-watch.png");
    ASSERT_TRUE (watchShot.isValid());
    EXPECT_TRUE (showsColour (watchShot, geometry.seriesPicture, VeqTheme::Picture::correlationArgb))
        << "no drift line";

    EXPECT_EQ (closeAndWait (run.process, run.window), std::optional<int> (0));
}
