/*
 * Runs the built command-line measuring program as a child process and checks its exit status, its
 * JSON, CSV or text output, the pictures it writes and its one-line error messages. Most tests
 * point it at the loopback simulator's devices; the others need a JACK server or a PipeWire test
 * server, skip or fail through VEQ_SKIP_OR_FAIL when these cannot start, and hold the program's
 * figures against jack_iodelay's reading of the same loop. runMeasure runs the program to its end;
 * tests that must stop it midway start a ScopedProcess themselves and wait for its first picture
 * as the sign that one measurement is complete.
 */
#include "AudioStackLoop.h"
#include "dsp/ReturnShape.h"
#include "JackGraphWatcher.h"
#include "FakePipeWireDaemon.h"
#include "JackTestLoop.h"
#include "PipeWireTestServer.h"
#include "ScopedProcess.h"
#include "TemporaryHome.h"
#include "cli/MeasureCommandLine.h"
#include "devices/simulator/LoopbackSimulator.h"
#include "devices/pipewire/PipeWireDeviceType.h"
#include "resources/VeqTheme.h"
#include "cli/MeasureRunner.h"
#include "views/MeasurementPicture.h"
#include "views/SeriesPicture.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
// A program that was stopped or gave no exit status leaves status at -1.
struct ProgramRun
{
    int status = -1;
    juce::String output; // standard output, or standard error when that was asked for
};

/** Runs the built veq-measure to its end with one of its output streams read; without a
    display if asked, as on a server or a test rig. At the time-out the program is stopped,
    also one that hangs with its output open.
*/
ProgramRun runMeasure (const juce::StringArray& arguments,
    ScopedProcess::Stream stream = ScopedProcess::Stream::standardOutput, int timeoutMs = 60000,
    bool withDisplay = true)
{
    juce::StringArray command;

    // env -u DISPLAY starts the program with DISPLAY removed from its environment.
    if (! withDisplay)
        command.addArray ({ "env", "-u", "DISPLAY" });

    command.add (VEQ_MEASURE_PATH);
    command.addArray (arguments);

    // Only the chosen stream is read into output.text.
    const auto output = ScopedProcess::capture (command, stream, timeoutMs);
    return { output.status.value_or (-1), output.text };
}

// The arguments that point a run at the simulator's cable loop, shared by the tests below.
const juce::StringArray cableLoop { "--type", LoopbackSimulator::typeName, "--device", LoopbackSimulator::cableLoop };
}

TEST (MeasureProgram, RefusesWhatItCannotDoAndSaysWhatIsOffered)
{
    const juce::TemporaryFile notAFolder;
    ASSERT_TRUE (notAFolder.getFile().replaceWithText ("a file"));
    // A path beneath an ordinary file, so the folder it names cannot be created.
    const auto underAFile = notAFolder.getFile().getChildFile ("captures").getFullPathName();

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        juce::StringArray messageParts; // what was asked, what is offered, what to do
    };

    // Builds "run" on the cable loop followed by the case's own arguments.
    const auto onCable = [] (juce::StringArray extra)
    {
        auto arguments = juce::StringArray { "run" };
        arguments.addArray (cableLoop);
        arguments.addArray (extra);
        return arguments;
    };

    // Each refusal names what was asked for and what is offered; 4294967297 is 2^32 + 1, which
    // would wrap to 1 in a 32-bit int, so it must be refused and not taken as input 1.
    const Case cases[] {
        { "no command", {}, { "No command", "devices", "run" } },
        { "unknown option", { "run", "--loud" }, { "--loud", "--help" } },
        { "unknown type", { "run", "--type", "Telepathy" }, { "\"Telepathy\"", "\"Loopback Simulator\"", "--type" } },
        { "unknown device", { "run", "--type", LoopbackSimulator::typeName, "--device", "Tin can" },
            { "\"Tin can\"", "\"Cable loop\"", "--device" } },
        { "input out of range", onCable ({ "--input", "3" }),
            { "\"3\"", "2 input channels", "2 \"Line In 2\"", "--input" } },
        { "input number past an int", onCable ({ "--input", "4294967297" }),
            { "\"4294967297\"", "2 input channels", "--input" } },
        { "output named wrongly", onCable ({ "--output", "Line Out 9" }),
            { "\"Line Out 9\"", "1 \"Line Out 1\"", "--output" } },
        { "rate not offered", onCable ({ "--rate", "22050" }),
            { "22050 Hz", "44100, 48000, 88200, 96000 Hz", "--rate" } },
        { "buffer not offered", onCable ({ "--buffer", "100" }),
            { "100 samples", "64, 128, 256, 512, 1024 samples", "--buffer" } },
        { "repeat 0", onCable ({ "--repeat", "0" }), { "--repeat 0", "at least 1" } },
        { "unknown format", onCable ({ "--format", "xml" }), { "xml", "text, csv and json" } },
        { "unknown signal", onCable ({ "--signal", "chirp" }), { "chirp", "burst and sequence" } },
        { "watch without its length", onCable ({ "--every", "5" }), { "--every and --for go together", "--for 60" } },
        { "watch of a sweep", onCable ({ "--every", "5", "--for", "60", "--sweep-buffers" }),
            { "A watch", "one setting", "--sweep-buffers" } },
        { "signal for the listing", { "devices", "--signal", "sequence" },
            { "\"devices\" takes only --type and --format" } },
        { "unwritable capture folder", onCable ({ "--save-capture", underAFile }),
            { underAFile, "cannot be created", "--save-capture" } },
        { "unwritable picture folder", onCable ({ "--plot", underAFile }),
            { underAFile, "cannot be created", "--plot" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Refusals are read from standard error.
        const auto run = runMeasure (c.arguments, ScopedProcess::Stream::standardError);

        // Status 2 for every refusal.
        EXPECT_EQ (run.status, 2);

        for (const auto& part : c.messageParts)
            EXPECT_TRUE (run.output.contains (part)) << "missing " << part << " in: " << run.output;
    }
}

TEST (MeasureProgram, BufferSweepFitRecoversTheSimulatorsLoop)
{
    // The measuring program keeps out of the window program's files.
    TemporaryHome home;

    // --sweep-buffers measures once at each buffer size the device offers, five for the cable
    // loop.
    auto arguments = juce::StringArray { "run", "--rate", "48000", "--sweep-buffers", "--format", "json" };
    arguments.addArray (cableLoop);
    const auto run = runMeasure (arguments);

    ASSERT_EQ (run.status, 0) << run.output;
    const auto json = juce::JSON::parse (run.output);

    // Reported 32 + buffer each way, and 18 samples of converters: 2 x buffer + 82.
    const auto* measurements = json["measurements"].getArray();
    ASSERT_NE (measurements, nullptr) << run.output;
    EXPECT_EQ (measurements->size(), 5);

    for (const auto& m : *measurements)
        EXPECT_EQ ((int) m["latencySamples"], 2 * (int) m["bufferSizeSamples"] + 82);

    // One straight line fitted over the sweep: a slope of 2, one buffer each way, and an offset of
    // the two reported 32s plus the converter delay.
    ASSERT_EQ (json["bufferFits"].size(), 1) << run.output;
    const auto& fit = json["bufferFits"][0];
    EXPECT_NEAR ((double) fit["slope"], 2.0, 1.0e-9);
    EXPECT_NEAR ((double) fit["offset"], 2.0 * 32 + LoopbackSimulator::converterDelay, 1.0e-9);
    EXPECT_EQ ((int) fit["measurements"], 5);

    // The run left no application folder under the temporary home.
    EXPECT_FALSE (home.getApplicationFolder().exists());
}

TEST (MeasureProgram, DrawsEveryMeasurementWithoutADisplay)
{
    TemporaryHome home;
    const auto folder = home.getFolder().getChildFile ("pictures");

    auto arguments = juce::StringArray { "run", "--rate", "48000", "--buffer", "256", "--repeat", "2", "--plot",
        folder.getFullPathName(), "--format", "json" };
    arguments.addArray (cableLoop);
    // The last argument removes DISPLAY, so the pictures must be drawn without a display.
    const auto run = runMeasure (arguments, ScopedProcess::Stream::standardOutput, 60000, false);

    ASSERT_EQ (run.status, 0) << run.output;
    const auto json = juce::JSON::parse (run.output);
    ASSERT_EQ (json["measurements"].size(), 2) << run.output;
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2);

    for (int i = 0; i < 2; ++i)
    {
        // Files are named by a count padded to three digits, the rate and the buffer, as in
        // 001-48000Hz-256.png.
        const auto file = folder.getChildFile (juce::String (i + 1).paddedLeft ('0', 3) + "-48000Hz-256.png");
        SCOPED_TRACE (file.getFileName());
        EXPECT_EQ (json["measurements"][i]["plotFile"].toString(), file.getFullPathName());

        // Between 20 KiB and 1 MiB: large enough to hold a drawing, not an unreasonably large one.
        EXPECT_GT (file.getSize(), 20 * 1024);
        EXPECT_LT (file.getSize(), 1024 * 1024);

        const auto image = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (
            image.getBounds(), juce::Rectangle<int> (MeasurementPicture::imageWidth, MeasurementPicture::imageHeight));

        // The return is marked: the picture was drawn, not only allocated.
        const auto plot = MeasurementPicture::getImageLayout (image.getWidth(), image.getHeight())
                              .plots[0]
                              .getSmallestIntegerContainer();
        int marked = 0;

        for (int y = plot.getY(); y < plot.getBottom(); ++y)
            for (int x = plot.getX(); x < plot.getRight(); ++x)
                marked += image.getPixelAt (x, y).getARGB() == VeqTheme::Picture::peakArgb ? 1 : 0;

        EXPECT_GT (marked, 20);
    }
}

TEST (MeasureProgram, WatchesTwoClocksDriftAndDrawsTheSeries)
{
    TemporaryHome home;
    const auto folder = home.getFolder().getChildFile ("pictures");

    // Ten seconds of the simulator's clocks 10 ppm apart, a measurement a second.
    const auto run = runMeasure (
        { "run", "--type", LoopbackSimulator::typeName, "--device", LoopbackSimulator::twoClocks, "--rate", "48000",
            "--every", "1", "--for", "10", "--plot", folder.getFullPathName(), "--format", "json" },
        ScopedProcess::Stream::standardOutput, 60000, false);

    ASSERT_EQ (run.status, 0) << run.output;
    const auto json = juce::JSON::parse (run.output);
    // A measurement every second for ten seconds gives eleven, counting the one at the start.
    EXPECT_EQ (json["measurements"].size(), 11) << run.output;
    // The fitted drift must be within 0.5 ppm of the simulator's clock offset, reckoned on the
    // audio clock.
    EXPECT_NEAR ((double) json["drift"]["partsPerMillion"], LoopbackSimulator::clockDriftPartsPerMillion, 0.5)
        << run.output;
    EXPECT_EQ (json["drift"]["clock"].toString(), "audio");

    // The series picture is written under its own fixed name in the same folder.
    const auto series = juce::ImageFileFormat::loadFrom (folder.getChildFile (MeasureRunner::seriesPlotName));
    ASSERT_TRUE (series.isValid());
    EXPECT_EQ (series.getBounds(), juce::Rectangle<int> (SeriesPicture::imageWidth, SeriesPicture::imageHeight));
}

TEST (MeasureProgram, JackLoopAgreesWithJackIoDelayToATenthOfASample)
{
    JackTestLoop loop;

    if (loop.getSkipReason().isNotEmpty())
        VEQ_SKIP_OR_FAIL (TestRequirements::jack, loop.getSkipReason());

    ASSERT_TRUE (loop.isReady());

    // jack_iodelay's reading of the loop is the reference, and it cannot be less than the loop's
    // own delay.
    const double expected = loop.measureWithJackIoDelay();
    ASSERT_GE (expected, JackTestLoop::loopDelay) << loop.getIoDelayOutput();

    for (const auto* signal : { "burst", "sequence" })
    {
        SCOPED_TRACE (signal);

        // JACK connects the program to the client it names as its device: the loop itself.
        const auto run = runMeasure (
            { "run", "--type", "JACK", "--device", "latent", "--signal", signal, "--repeat", "3", "--format", "json" });
        // The status for a run with untrusted results: every measurement is suspect here, as
        // checked below.
        EXPECT_EQ (run.status, MeasureCommandLine::someNotTrusted) << run.output;

        const auto json = juce::JSON::parse (run.output);
        ASSERT_NE (json["measurements"].getArray(), nullptr) << run.output;
        int agreeing = 0;

        // A glitch is an honest outcome on a busy machine; the others must agree.
        for (const auto& m : *json["measurements"].getArray())
        {
            if ((bool) m["xRunOccurred"])
                continue;

            EXPECT_TRUE ((bool) m["validMeasurement"]) << run.output;
            // The whole-sample figure must match the rounded reading, the sub-sample figure the
            // reading itself within 0.1.
            EXPECT_EQ ((int) m["latencySamples"], juce::roundToInt (expected));
            EXPECT_NEAR ((double) m["subSampleLatency"], expected, 0.1);
            EXPECT_EQ (m["polarity"].toString(), "normal");

            // A loop inside the JACK graph has no claim to check: none is reported, and the run says why.
            EXPECT_EQ ((int) m["deviceInputLatencySamples"] + (int) m["deviceOutputLatencySamples"], 0);
            EXPECT_TRUE ((bool) m["suspectResult"]);
            // The note shows the path through the loop client.
            EXPECT_TRUE (m["reportedLatencyNote"].toString().contains ("-> latent ->")) << run.output;
            ++agreeing;
        }

        // At least one measurement per signal must have run without a glitch.
        EXPECT_GE (agreeing, 1) << run.output;
    }
}

TEST (MeasureProgram, ListsThePipeWireTypeAndMeasuresADeviceByDescriptionOrNodeName)
{
    PipeWireTestServer server (false);

    if (server.getSkipReason().isNotEmpty())
        VEQ_SKIP_OR_FAIL (TestRequirements::pipewire, server.getSkipReason());

    ASSERT_TRUE (server.isReady()) << server.getLogs();
    // The reference is jack_iodelay's reading of the loop, rounded to whole samples.
    const auto expected = juce::roundToInt (server.measureWithJackIoDelay());
    ASSERT_GT (expected, 0) << server.getLogs();

    // The listing without --type shows every type, each heading at the start of a line.
    const auto listing = runMeasure ({ "devices" });
    EXPECT_EQ (listing.status, 0) << listing.output;
    // Each type's heading starts a line.
    EXPECT_TRUE (listing.output.contains ("\n" + juce::String (PipeWireDeviceType::typeName))) << listing.output;

    const auto own = runMeasure ({ "devices", "--type", PipeWireDeviceType::typeName });
    EXPECT_EQ (own.status, 0) << own.output;
    // With --type the listing holds that type alone, beginning with its name.
    EXPECT_TRUE (own.output.startsWith (PipeWireDeviceType::typeName)) << own.output;
    EXPECT_TRUE (own.output.contains (juce::String (PipeWireTestServer::loopClient).quoted())) << own.output;

    // The loop by the name a user sees and by its node name.
    for (const auto* name : { PipeWireTestServer::loopClient, "veq-loop" })
    {
        SCOPED_TRACE (name);
        const auto run = runMeasure (
            { "run", "--type", PipeWireDeviceType::typeName, "--device", name, "--repeat", "2", "--format", "json" });

        const auto json = juce::JSON::parse (run.output);
        ASSERT_NE (json["measurements"].getArray(), nullptr) << run.output;
        int clean = 0;

        for (const auto& m : *json["measurements"].getArray())
        {
            EXPECT_EQ (m["deviceTypeName"].toString(), PipeWireDeviceType::typeName);

            if ((bool) m["xRunOccurred"])
                continue;

            ++clean;
            EXPECT_TRUE ((bool) m["validMeasurement"]) << run.output;
            EXPECT_EQ ((int) m["latencySamples"], expected) << run.output;
            // The note says the loop lies inside the PipeWire graph.
            EXPECT_TRUE (m["reportedLatencyNote"].toString().contains ("inside the PipeWire graph")) << run.output;
        }

        EXPECT_GE (clean, 1) << run.output;
    }
}

TEST (MeasureProgram, ARunThatLosesThePipeWireDaemonSaysSoAndTheNextRunIsExact)
{
    // PipeWire's own type, and JACK through PipeWire's JACK library, as under pw-jack.
    for (const auto* typeName : { PipeWireDeviceType::typeName, "JACK" })
    {
        SCOPED_TRACE (typeName);
        PipeWireTestServer server (false);

        if (server.getSkipReason().isNotEmpty())
            VEQ_SKIP_OR_FAIL (TestRequirements::pipewire, server.getSkipReason());

        ASSERT_TRUE (server.isReady()) << server.getLogs();
        const auto expected = juce::roundToInt (server.measureWithJackIoDelay());
        ASSERT_GT (expected, 0) << server.getLogs();

        const juce::StringArray measureLoop { "run", "--type", typeName, "--device", PipeWireTestServer::loopClient,
            "--format", "json" };

        {
            const juce::TemporaryFile output, errors, pictures;
            auto command = juce::StringArray { VEQ_MEASURE_PATH };
            command.addArray (measureLoop);
            // A thousand repeats keep the program running long after the daemon is killed.
            command.addArray ({ "--repeat", "1000", "--plot", pictures.getFile().getFullPathName() });
            ScopedProcess program (command, output.getFile(), errors.getFile());
            ASSERT_TRUE (program.started());

            // The daemon goes once a measurement has ended: its picture is the sign.
            for (int waited = 0;
                 waited < 60000 && pictures.getFile().getNumberOfChildFiles (juce::File::findFiles) == 0; waited += 20)
                juce::Thread::sleep (20);

            ASSERT_GT (pictures.getFile().getNumberOfChildFiles (juce::File::findFiles), 0);
            server.killDaemon();

            // The program must end by itself once the daemon has gone.
            const auto status = program.waitForExit (60000);
            ASSERT_TRUE (status.has_value()) << "ended by a signal instead of by itself, or not at all";
            EXPECT_EQ (*status, MeasureCommandLine::cannotRun);

            const auto said = errors.getFile().loadFileAsString().trim();
            // Exactly one line on standard error, beginning with the program's name.
            EXPECT_EQ (juce::StringArray::fromLines (said).size(), 1) << said;
            EXPECT_TRUE (said.startsWith (juce::String (MeasureCommandLine::programName) + ": ")) << said;
            EXPECT_TRUE (
                said.contains (juce::String (PipeWireTestServer::loopClient).quoted() + " (" + typeName + ") stopped"))
                << said;
        }

        // A run on the restarted daemon must give the reference figure again.
        ASSERT_TRUE (server.restartDaemon()) << server.getLogs();

        auto again = measureLoop;
        again.addArray ({ "--repeat", "2" });
        const auto run = runMeasure (again);
        const auto json = juce::JSON::parse (run.output);
        ASSERT_NE (json["measurements"].getArray(), nullptr) << run.output;
        int clean = 0;

        for (const auto& m : *json["measurements"].getArray())
        {
            if ((bool) m["xRunOccurred"])
                continue;

            ++clean;
            EXPECT_EQ ((int) m["latencySamples"], expected) << run.output;
        }

        EXPECT_GE (clean, 1) << run.output;
    }
}

TEST (MeasureProgram, OneJackRunOpensOneClientWithTheChannelsAskedFor)
{
    JackTestLoop loop;

    if (loop.getSkipReason().isNotEmpty())
        VEQ_SKIP_OR_FAIL (TestRequirements::jack, loop.getSkipReason());

    ASSERT_TRUE (loop.isReady());

    // The watcher records the JACK clients and ports registered from here on.
    JackGraphWatcher watcher;
    ASSERT_TRUE (watcher.isWatching());

    // The dummy back end's second capture and playback port, measured twice; nothing comes
    // back on it, so the measurements are invalid.
    const auto run = runMeasure ({ "run", "--type", "JACK", "--device", "system", "--input", "2", "--output", "2",
        "--repeat", "2", "--format", "json" });
    EXPECT_EQ (run.status, MeasureCommandLine::someNotTrusted) << run.output;
    EXPECT_EQ (juce::JSON::parse (run.output)["measurements"].size(), 2) << run.output;

    // One client of the program's for the run, with a port for each channel asked for; at
    // most one other, short-lived, that lists the devices before it.
    const auto clients = watcher.getClientsRegistered();
    // The program's own client name appears exactly once.
    EXPECT_EQ (std::count (clients.begin(), clients.end(), juce::String (VEQ_PRODUCT_NAME)), 1)
        << clients.joinIntoString (", ");
    EXPECT_LE (clients.size(), 2) << clients.joinIntoString (", ");
    // The only ports registered are the second input and output, matching --input 2 and --output
    // 2.
    EXPECT_EQ (
        watcher.getPortsRegistered(), juce::StringArray ({ VEQ_PRODUCT_NAME ":in_2", VEQ_PRODUCT_NAME ":out_2" }));
}

TEST (MeasureProgram, SaysInOneLineThatNoJackServerRuns)
{
    // No server runs under the name that this process and its children use.
    JackTestLoop::useServerName();

    // Where PipeWire runs, the way to it without a JACK server.
    for (const auto* advice :
        { "JACK needs a running jackd",
            "but PipeWire runs here: choose the type \"PipeWire\", which measures the same graph, or start the program under pw-jack (pw-jack veq-measure)" })
    {
        SCOPED_TRACE (advice);
        // PipeWire appears to run only for the second advice, the one that does not begin with
        // JACK.
        const FakePipeWireDaemon pipeWire (! juce::String (advice).startsWith ("JACK"));
        // Without --device, so the failure comes from finding no server at all.
        const auto run = runMeasure ({ "run", "--type", "JACK" }, ScopedProcess::Stream::standardError);
        EXPECT_EQ (run.status, MeasureCommandLine::cannotRun);

        // libjack's own complaints stay out of it.
        EXPECT_EQ (juce::StringArray::fromLines (run.output.trim()).size(), 1) << run.output;
        EXPECT_TRUE (run.output.contains (advice)) << run.output;
    }
}

TEST (MeasureProgram, CtrlCPrintsWhatWasMeasuredAndEndsWith130)
{
    struct Case
    {
        const char* format;
        std::function<int (const juce::String&)> countMeasurements;
    };

    const Case cases[] = {
        { "csv",
            [] (const juce::String& output)
            { return juce::StringArray::fromLines (output.trim()).size() - 1; } }, // after the header
        { "json",
            [] (const juce::String& output)
            {
                const auto parsed = juce::JSON::parse (output);
                const auto* list = parsed["measurements"].getArray();
                // -1 when the output holds no measurement list.
                return list != nullptr ? list->size() : -1;
            } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.format);
        const juce::TemporaryFile output, errors, pictures;

        juce::StringArray command { VEQ_MEASURE_PATH, "run" };
        command.addArray (cableLoop);
        command.addArray ({ "--repeat", "1000", "--format", c.format, "--plot", pictures.getFile().getFullPathName() });

        ScopedProcess program (command, output.getFile(), errors.getFile());
        ASSERT_TRUE (program.started());

        // The interrupt comes once a measurement has ended: its picture is the sign.
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;

        while (pictures.getFile().getNumberOfChildFiles (juce::File::findFiles) == 0
            && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (20);

        // SIGINT, the signal Ctrl+C sends.
        ASSERT_EQ (::kill (program.getPid(), SIGINT), 0);

        const auto status = program.waitForExit (60000);
        ASSERT_TRUE (status.has_value()) << "ended by a signal instead of by itself, or not at all";
        // The program handles the interrupt itself and ends with its interrupted status.
        EXPECT_EQ (*status, MeasureCommandLine::interrupted);

        const auto measured = c.countMeasurements (output.getFile().loadFileAsString());
        EXPECT_GT (measured, 0) << output.getFile().loadFileAsString();
        // Fewer than the thousand asked for, so the run was cut short.
        EXPECT_LT (measured, 1000);
        // The message counts exactly the measurements that reached standard output.
        EXPECT_EQ (errors.getFile().loadFileAsString().trim(),
            juce::String (MeasureCommandLine::programName) + ": interrupted after " + juce::String (measured)
                + " measurement(s)");
    }
}

using MeasureOnAudioStack = ::testing::TestWithParam<AudioStack>;

// Runs for each audio stack listed below; each stack builds its own loop under a temporary home.
TEST_P (MeasureOnAudioStack, AgreesWithJackIoDelayOnTheSameLoop)
{
    TemporaryHome home;
    AudioStackLoop loop (GetParam(), home.getFolder());

    if (loop.skipReason.isNotEmpty())
        VEQ_SKIP_OR_FAIL (loop.requirement, loop.skipReason);

    ASSERT_TRUE (loop.isReady()) << loop.getLogs();
    ASSERT_GT (loop.getJackIoDelayReading(), 0.0) << loop.getLogs();

    auto arguments = juce::StringArray { "run", "--repeat", "3", "--format", "json" };
    arguments.addArray (loop.getMeasureArguments());
    // The watch lives just for the program's run and ends when the lambda returns.
    const auto run = [&]
    {
        const auto watch = loop.watchAlsaStreams();
        return runMeasure (arguments);
    }();

    const auto json = juce::JSON::parse (run.output);
    ASSERT_NE (json["measurements"].getArray(), nullptr) << run.output;
    const auto& measurements = *json["measurements"].getArray();
    const auto streamLatencies = loop.getAlsaStreamLatencies();
    const bool throughAlsa = loop.getTypeName() == "ALSA";

    // Through ALSA, each measurement must have one recorded stream latency.
    if (throughAlsa)
        ASSERT_EQ (streamLatencies.size(), (size_t) measurements.size()) << run.output;

    juce::SortedSet<int> latencies;
    bool anyNotTrusted = false;

    int whole = 0;

    // A glitch or a torn return is an honest outcome on a busy machine; the others must
    // agree. No return gives a torn figure.
    for (int i = 0; i < measurements.size(); ++i)
    {
        const auto& m = measurements.getReference (i);
        anyNotTrusted =
            anyNotTrusted || (bool) m["suspectResult"] || (bool) m["xRunOccurred"] || ! (bool) m["validMeasurement"];

        // The stacks add whole periods to the loop, never a fraction: a figure between two
        // whole shifts of jack_iodelay's reading is a torn return's, which must get none.
        if (const auto figure = m["subSampleLatency"]; ! figure.isVoid())
        {
            // With a reading of 530.4, a figure of 1042.4 shifts by 512.0 and passes; 786.9 shifts
            // by 256.5, which fails for any precision under half a sample.
            const double shift = (double) figure - loop.getJackIoDelayReading();
            EXPECT_LT (std::abs (shift - std::round (shift)), ReturnShape::promisedPrecision) << run.output;
        }
        else if ((bool) m["validMeasurement"])
        {
            EXPECT_TRUE (m["subSampleLatencyNote"].toString().isNotEmpty()) << run.output;
        }

        // Glitched measurements and returns that did not come back whole are left out of the
        // agreement checks.
        if ((bool) m["xRunOccurred"] || ! AudioStackLoop::cameBackWhole ((double) m["correlationFactor"]))
            continue;

        ++whole;

        EXPECT_EQ (m["deviceTypeName"].toString(), loop.getTypeName());
        EXPECT_TRUE ((bool) m["validMeasurement"]) << run.output;
        EXPECT_TRUE (loop.agreesWithJackIoDelay ((int) m["latencySamples"])) << run.output;
        latencies.add ((int) m["latencySamples"]);

        // Through ALSA, exactly the frames between the pattern leaving and coming back.
        if (throughAlsa)
            EXPECT_EQ ((int) m["latencySamples"], streamLatencies[(size_t) i]) << "measurement " << i;

        // A loop inside the JACK graph has no reported latency, so its result is suspect and its
        // note says why.
        if (loop.loopsInsideTheJackGraph())
        {
            EXPECT_EQ ((int) m["deviceInputLatencySamples"] + (int) m["deviceOutputLatencySamples"], 0);
            EXPECT_TRUE ((bool) m["suspectResult"]);
            EXPECT_TRUE (m["reportedLatencyNote"].toString().contains ("inside the JACK graph")) << run.output;
        }
    }

    EXPECT_GE (whole, 1) << run.output;

    // A server's own device keeps its latency while it stays open. The ALSA plug-ins hand
    // the server whatever their rings hold at each cycle and count no under-run when the
    // program's thread was late for one, so on a busy machine the path moves by whole
    // periods between measurements without a glitch the device could count; the probe
    // above vouches for each of those figures.
    if (! throughAlsa)
        EXPECT_EQ (latencies.size(), 1) << run.output;

    // Status 0 only when every measurement was trusted.
    EXPECT_EQ (run.status, anyNotTrusted ? MeasureCommandLine::someNotTrusted : 0) << run.output;
}

// Three stacks: JACK through PipeWire, ALSA through JACK and ALSA through PipeWire.
INSTANTIATE_TEST_SUITE_P (Linux, MeasureOnAudioStack,
    ::testing::Values (AudioStack::jackThroughPipeWire, AudioStack::alsaThroughJack, AudioStack::alsaThroughPipeWire),
    audioStackName);

TEST (MeasureProgram, WithoutATypeMeasuresThroughPipeWireWhereItRuns)
{
    // ALSA comes first among the types, with a default device that leads into PipeWire.
    PipeWireTestServer server (false, 44100);

    if (server.getSkipReason().isNotEmpty())
        VEQ_SKIP_OR_FAIL (TestRequirements::pipewire, server.getSkipReason());

    ASSERT_TRUE (server.isReady()) << server.getLogs();
    // The server runs at 44100 Hz; the reference is jack_iodelay's reading rounded to whole
    // samples.
    const auto expected = juce::roundToInt (server.measureWithJackIoDelay());
    ASSERT_GT (expected, 0) << server.getLogs();

    // No --type and no --device: the program picks the type and device itself.
    const auto run = runMeasure ({ "run", "--repeat", "3", "--format", "json" });
    const auto measurements = juce::JSON::parse (run.output)["measurements"];
    ASSERT_EQ (measurements.size(), 3) << run.output;

    for (int i = 0; i < measurements.size(); ++i)
    {
        const auto& m = measurements[i];
        EXPECT_EQ (m["deviceTypeName"].toString(), PipeWireDeviceType::typeName) << run.output;
        // The program takes the server's rate, not a rate of its own.
        EXPECT_EQ ((int) m["sampleRateHz"], 44100) << run.output;

        if (! (bool) m["xRunOccurred"])
            EXPECT_EQ ((int) m["latencySamples"], expected) << run.output;
    }
}

TEST (MeasureProgram, RefusesAnAlsaDeviceThatNeverStartsInOneLineAndStaysUsable)
{
    // Without a session manager nothing connects PipeWire's ALSA streams: the device
    // opens but never moves audio.
    PipeWireTestServer server (false);

    if (server.getSkipReason().isNotEmpty())
        VEQ_SKIP_OR_FAIL (TestRequirements::pipewire, server.getSkipReason());

    ASSERT_TRUE (server.isReady()) << server.getLogs();

    // Closing such a device used to abort the program in most tries.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        SCOPED_TRACE (attempt);
        const auto run = runMeasure ({ "run", "--type", "ALSA", "--device", PipeWireTestServer::alsaDeviceName },
            ScopedProcess::Stream::standardError);

        EXPECT_EQ (run.status, MeasureCommandLine::cannotRun) << run.output;
        EXPECT_EQ (juce::StringArray::fromLines (run.output.trim()).size(), 1) << run.output;
        EXPECT_TRUE (
            run.output.contains (juce::String (PipeWireTestServer::alsaDeviceName).quoted() + " did not start"))
            << run.output;
        // The line says both that the device did not start and why.
        EXPECT_TRUE (run.output.contains ("delivered no audio")) << run.output;
    }

    auto arguments = juce::StringArray { "run" };
    arguments.addArray (cableLoop);
    // A run on the simulator afterwards still succeeds with status 0.
    EXPECT_EQ (runMeasure (arguments).status, 0);
}
