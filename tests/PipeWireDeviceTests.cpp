#include "EngineTestHelpers.h"
#include "PipeWireLatentNode.h"
#include "PipeWireTestServer.h"
#include "ScopedEnvironment.h"
#include "devices/pipewire/PipeWireDevice.h"
#include "devices/pipewire/PipeWireDeviceType.h"
#include "devices/VeqDeviceManager.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
/** Measures until a measurement without a glitch, a few times at most: a glitch is an honest
    outcome on a busy machine, and it is the latency that must agree.
*/
::testing::AssertionResult measureWithoutGlitch (EngineHarness& h)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (! h.measure (20000))
            return ::testing::AssertionFailure() << "no result";

        if (! h.catcher.last.xRunOccurred)
            return ::testing::AssertionSuccess();
    }

    return ::testing::AssertionFailure() << "every measurement glitched";
}

/** How many nodes of the program's the graph holds, as pw-cli lists them. */
int countOwnNodes()
{
    juce::ChildProcess process;

    if (! process.start ({ "pw-cli", "ls", "Node" }, juce::ChildProcess::wantStdOut))
        return -1;

    int count = 0;

    for (const auto& line : juce::StringArray::fromLines (process.readAllProcessOutput()))
        if (line.trim() == "node.name = \"" VEQ_PRODUCT_NAME "\"")
            ++count;

    return count;
}

juce::String describe (const VeqResult& r)
{
    return juce::String (r.latencySamples) + (r.validMeasurement ? " valid" : " not valid")
        + (r.xRunOccurred ? ", glitch" : "");
}
}

TEST (PipeWireDevice, ListsTheGraphsNodesByDescriptionWithTheirChannels)
{
    PipeWireTestServer server (false);

    if (server.getSkipReason().isNotEmpty())
        VEQ_SKIP_OR_FAIL (TestRequirements::pipewire, server.getSkipReason());

    ASSERT_TRUE (server.isReady()) << server.getLogs();
    EXPECT_TRUE (PipeWireDeviceType::isServerRunning());

    PipeWireDeviceType type;
    type.scanForDevices();
    EXPECT_TRUE (type.getDeviceNames (true).contains (PipeWireTestServer::loopClient))
        << type.getDeviceNames (true).joinIntoString (", ");
    EXPECT_TRUE (type.getDeviceNames (false).contains (PipeWireTestServer::loopClient));
    EXPECT_EQ (type.findDeviceName ("veq-loop", true), PipeWireTestServer::loopClient);

    const std::unique_ptr<juce::AudioIODevice> device (
        type.createDevice (PipeWireTestServer::loopClient, PipeWireTestServer::loopClient));
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getInputChannelNames(), juce::StringArray ("MONO"));
    EXPECT_EQ (device->getOutputChannelNames(), juce::StringArray ("MONO"));
    EXPECT_TRUE (device->getAvailableSampleRates().contains (44100.0));
    EXPECT_TRUE (device->getAvailableSampleRates().contains (48000.0));
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), PipeWireTestServer::loopQuantum);

    server.killDaemon();
    EXPECT_FALSE (PipeWireDeviceType::isServerRunning()) << "a socket left behind is no daemon";
}

TEST (PipeWireDevice, MeasuresWhatJackIoDelayMeasuresAtEachRateAndQuantum)
{
    struct Case
    {
        const char* name;
        int rate, quantum;
        bool forcedGraphWide; // else only the program asks for the quantum
    };

    const Case cases[] {
        { "48 kHz, 256 forced", 48000, 256, true },
        { "44.1 kHz, 1024 forced", 44100, 1024, true },
        { "48 kHz, 256 asked for by the program", 48000, 256, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PipeWireTestServer server (false, c.rate, c.forcedGraphWide ? c.quantum : 0);

        if (server.getSkipReason().isNotEmpty())
            VEQ_SKIP_OR_FAIL (TestRequirements::pipewire, server.getSkipReason());

        ASSERT_TRUE (server.isReady()) << server.getLogs();

        double expected = -1.0;

        {
            // jack_iodelay asks for the same quantum as the program will.
            const ScopedEnvironment latency (
                "PIPEWIRE_LATENCY", juce::String (c.quantum) + "/" + juce::String (c.rate));
            expected = server.measureWithJackIoDelay();
        }

        ASSERT_GT (expected, 0.0) << server.getLogs();

        EngineHarness h (PipeWireDeviceType::typeName, PipeWireTestServer::loopClient, c.rate, c.quantum);
        auto* device = h.manager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);

        // The graph follows the program's request, and the device tells what it runs at.
        EXPECT_EQ (device->getCurrentSampleRate(), c.rate);
        EXPECT_EQ (device->getCurrentBufferSizeSamples(), c.quantum);

        for (const auto signal : { TestSignal::burst, TestSignal::sequence })
        {
            h.engine.setTestSignal (signal);

            // A glitch is an honest outcome on a busy machine (a cycle the node missed); the
            // device says so, and every measurement without one must be exact.
            int clean = 0, glitched = 0;

            while (clean < 15 && glitched <= 5)
            {
                ASSERT_TRUE (h.measure (20000));
                const auto& r = h.catcher.last;

                if (r.xRunOccurred)
                {
                    ++glitched;
                    continue;
                }

                ++clean;
                EXPECT_EQ (r.latencySamples, juce::roundToInt (expected)) << describe (r);
                EXPECT_EQ (r.sampleRateHz, c.rate);
                EXPECT_EQ (r.bufferSizeSamples, c.quantum);

                // The loop runs back to the program inside the graph: no claim is reported.
                EXPECT_EQ (r.deviceInputLatencySamples + r.deviceOutputLatencySamples, 0);
                EXPECT_TRUE (r.suspectResult);
            }

            EXPECT_EQ (clean, 15) << glitched << " measurements glitched";
        }

        EXPECT_TRUE (h.engine.getLastAnalysis().reportedLatencyNote.contains ("inside the PipeWire graph"))
            << h.engine.getLastAnalysis().reportedLatencyNote;
        EXPECT_EQ (countOwnNodes(), 1);
    }
}

TEST (PipeWireDevice, GoesWithTheDaemonAndComesBackWithIt)
{
    PipeWireTestServer server (false);

    if (server.getSkipReason().isNotEmpty())
        VEQ_SKIP_OR_FAIL (TestRequirements::pipewire, server.getSkipReason());

    ASSERT_TRUE (server.isReady()) << server.getLogs();
    const auto expected = juce::roundToInt (server.measureWithJackIoDelay());
    ASSERT_GT (expected, 0) << server.getLogs();

    EngineHarness h (PipeWireDeviceType::typeName, PipeWireTestServer::loopClient, 48000.0, 256);
    ASSERT_NE (h.manager.getCurrentAudioDevice(), nullptr);
    ASSERT_TRUE (measureWithoutGlitch (h));
    EXPECT_EQ (h.catcher.last.latencySamples, expected);

    // What listeners (the window) see: a change, with the device let go by then.
    struct DeviceWatcher : public juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster* source) override
        {
            if (static_cast<juce::AudioDeviceManager*> (source)->getCurrentAudioDevice() == nullptr)
                sawDeviceGone = true;
        }

        bool sawDeviceGone = false;
    } watcher;

    h.manager.addChangeListener (&watcher);
    server.killDaemon();
    EXPECT_TRUE (pumpUntil ([&] { return watcher.sawDeviceGone; }, 5000)) << "no change told of the daemon gone";
    h.manager.removeChangeListener (&watcher);

    // One line, with the reason.
    const auto stopped = h.log.lines.joinIntoString ("\n");
    EXPECT_TRUE (stopped.contains (juce::String ("Audio device \"") + PipeWireTestServer::loopClient
        + "\" has stopped: The PipeWire daemon has gone away"))
        << stopped;
    EXPECT_EQ (stopped.indexOf ("gone away"), stopped.lastIndexOf ("gone away")) << stopped;

    ASSERT_TRUE (server.restartDaemon()) << server.getLogs();
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            auto* device = h.manager.getCurrentAudioDevice();
            return device != nullptr && device->isOpen();
        },
        10000))
        << h.log.lines.joinIntoString ("\n");

    ASSERT_TRUE (measureWithoutGlitch (h));
    EXPECT_EQ (h.catcher.last.latencySamples, expected) << describe (h.catcher.last);
    EXPECT_EQ (countOwnNodes(), 1);
}

TEST (PipeWireDevice, ThroughALatentNodeReportsItsLatencyAndMeasuresItsDelayMore)
{
    PipeWireTestServer server (false);

    if (server.getSkipReason().isNotEmpty())
        VEQ_SKIP_OR_FAIL (TestRequirements::pipewire, server.getSkipReason());

    ASSERT_TRUE (server.isReady()) << server.getLogs();
    const auto straight = juce::roundToInt (server.measureWithJackIoDelay());
    ASSERT_GT (straight, 0) << server.getLogs();

    // The program plays into the latent node, which plays into the loop the program hears.
    // It declares a range, as a node with two ways through it does: the claim is its longest
    // end, as the JACK type reads JACK's ranges.
    constexpr int delay = 100, spread = 20;
    PipeWireLatentNode latent (delay, spread);
    ASSERT_TRUE (latent.isReady());
    ASSERT_EQ (ScopedProcess::run ({ "pw-link", PipeWireLatentNode::outputPort, "veq-loop:playback_MONO" }), 0);

    EngineHarness h (PipeWireDeviceType::typeName, PipeWireTestServer::loopClient, 48000.0, 256);
    auto setup = h.manager.getAudioDeviceSetup();
    setup.outputDeviceName = PipeWireLatentNode::description;
    ASSERT_EQ (h.manager.setAudioDeviceSetup (setup, true), "");

    int clean = 0, glitched = 0;

    while (clean < 5 && glitched <= 3)
    {
        ASSERT_TRUE (h.measure (20000));
        const auto& r = h.catcher.last;

        if (r.xRunOccurred)
        {
            ++glitched;
            continue;
        }

        ++clean;
        EXPECT_EQ (r.latencySamples, straight + delay) << describe (r);

        // The node ends the way through the graph, as a sound card does, and declares its delay.
        EXPECT_EQ (r.deviceOutputLatencySamples, delay + spread);
        EXPECT_EQ (r.deviceInputLatencySamples, 0);
    }

    EXPECT_EQ (clean, 5) << glitched << " measurements glitched";
    EXPECT_EQ (h.engine.getLastAnalysis().reportedLatencyNote, "");
}

TEST (PipeWireDevice, WithASessionManagerTheOnlyLinksToTheNodeAreTheProgramsOwn)
{
    PipeWireTestServer server (true);

    if (server.getSkipReason().isNotEmpty())
        VEQ_SKIP_OR_FAIL (TestRequirements::pipewire, server.getSkipReason());

    ASSERT_TRUE (server.isReady()) << server.getLogs();

    EngineHarness h (PipeWireDeviceType::typeName, PipeWireTestServer::loopClient, 48000.0, 256);
    ASSERT_NE (h.manager.getCurrentAudioDevice(), nullptr);
    ASSERT_TRUE (measureWithoutGlitch (h)) << server.getLogs();
    EXPECT_TRUE (h.catcher.last.validMeasurement) << describe (h.catcher.last);

    // The links as pw-link lists them: each port, then the ports it is linked to (|->) or from (|<-).
    const auto listed = ScopedProcess::capture ({ "pw-link", "-l" });
    ASSERT_EQ (listed.status, 0);

    std::set<std::pair<juce::String, juce::String>> ownLinks;
    juce::String port;

    for (const auto& line : juce::StringArray::fromLines (listed.text))
    {
        const auto other = line.fromFirstOccurrenceOf ("|", false, false).substring (3).trim();

        if (! line.startsWithChar (' '))
            port = line.trim();
        else if (port.startsWith (PipeWireDevice::nodeName) || other.startsWith (PipeWireDevice::nodeName))
            ownLinks.insert (line.contains ("|->") ? std::make_pair (port, other) : std::make_pair (other, port));
    }

    const std::set<std::pair<juce::String, juce::String>> expected {
        { juce::String (PipeWireDevice::nodeName) + ":out_1", "veq-loop:playback_MONO" },
        { "veq-loop:capture_MONO", juce::String (PipeWireDevice::nodeName) + ":in_1" },
    };

    EXPECT_EQ (ownLinks, expected) << listed.text;
}

TEST (PipeWireDevice, ANodeBeforeTheProgramThatOversleepsWhileItCapturesIsAGlitch)
{
    PipeWireTestServer server (false);

    if (server.getSkipReason().isNotEmpty())
        VEQ_SKIP_OR_FAIL (TestRequirements::pipewire, server.getSkipReason());

    ASSERT_TRUE (server.isReady()) << server.getLogs();

    // The program hears the loop through the latent node. Linked last, the loop's way into
    // the node is the one PipeWire carries a cycle late: the node runs before the program.
    PipeWireLatentNode latent (100);
    ASSERT_TRUE (latent.isReady());

    EngineHarness h (PipeWireDeviceType::typeName, PipeWireTestServer::loopClient, 48000.0, 256);
    auto setup = h.manager.getAudioDeviceSetup();
    setup.inputDeviceName = PipeWireLatentNode::description;
    ASSERT_EQ (h.manager.setAudioDeviceSetup (setup, true), "");
    ASSERT_EQ (ScopedProcess::run ({ "pw-link", "veq-loop:capture_MONO", PipeWireLatentNode::inputPort }), 0);

    ASSERT_TRUE (measureWithoutGlitch (h));
    EXPECT_TRUE (h.catcher.last.validMeasurement) << describe (h.catcher.last);

    // Once the capture is under way.
    juce::Timer::callAfterDelay (100, [&latent] { latent.oversleepOnce (50); });
    ASSERT_TRUE (h.measure (20000));
    EXPECT_TRUE (h.catcher.last.xRunOccurred) << describe (h.catcher.last);
}
