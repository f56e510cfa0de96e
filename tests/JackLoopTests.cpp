#include "EngineTestHelpers.h"
#include "ScopedProcess.h"
#include "engine/VeqDeviceManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace
{
constexpr int loopDelay = 1000;

bool waitForPort (const juce::String& port, int timeoutMs = 5000)
{
    for (int waited = 0; waited < timeoutMs; waited += 50)
    {
        if (ScopedProcess::run ({ "sh", "-c", "jack_lsp | grep -qx " + port.quoted ('\'') }) == 0)
            return true;

        juce::Thread::sleep (50);
    }

    return false;
}

int jackConnect (const juce::String& from, const juce::String& to) { return ScopedProcess::run ({ "jack_connect", from, to }); }
int jackDisconnect (const juce::String& from, const juce::String& to) { return ScopedProcess::run ({ "jack_disconnect", from, to }); }

/** The round trip that jack_iodelay reports for the loop through the latent client, in frames. */
int measureWithJackIoDelay (const juce::File& outputFile)
{
    ScopedProcess ioDelay ({ "stdbuf", "-o0", "jack_iodelay" }, outputFile);

    if (! waitForPort ("jack_delay:out"))
        return -1;

    jackConnect ("jack_delay:out", "latent:input");
    jackConnect ("latent:output", "jack_delay:in");

    // Wait for a few identical readings.
    for (int waited = 0; waited < 10000; waited += 200)
    {
        juce::Thread::sleep (200);

        juce::StringArray readings;
        for (auto line : juce::StringArray::fromTokens (outputFile.loadFileAsString().replaceCharacter ('\r', '\n'), "\n", {}))
            if (line.contains ("total roundtrip latency"))
                readings.add (line.trim().upToFirstOccurrenceOf (" ", false, false));

        if (readings.size() >= 4 && readings[readings.size() - 1] == readings[readings.size() - 4])
            return juce::roundToInt (readings[readings.size() - 1].getDoubleValue());
    }

    return -1;
}
}

TEST (JackLoop, EngineMeasuresWhatJackIoDelayMeasures)
{
    if (! ScopedProcess::isInstalled ("jackd") || ! ScopedProcess::isInstalled ("jack_latent_client") || ! ScopedProcess::isInstalled ("jack_iodelay"))
        GTEST_SKIP() << "jackd, jack_latent_client or jack_iodelay is not installed (Debian package jackd2)";

    const juce::String serverName = "veq-test-" + juce::String (getpid());
    setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);

    const juce::TemporaryFile serverLog (".log"), ioDelayLog (".log");
    ScopedProcess server ({ "jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256" }, serverLog.getFile());

    if (ScopedProcess::run ({ "jack_wait", "-w", "-t", "10" }, 15000) != 0)
        GTEST_SKIP() << "jackd could not run here: " << serverLog.getFile().loadFileAsString();

    ScopedProcess latent ({ "jack_latent_client", juce::String (loopDelay) });
    ASSERT_TRUE (waitForPort ("latent:input"));
    ASSERT_TRUE (waitForPort ("latent:output"));
    jackDisconnect ("system:capture_1", "latent:input");
    jackDisconnect ("latent:output", "system:playback_1");

    const int expected = measureWithJackIoDelay (ioDelayLog.getFile());
    ASSERT_GE (expected, loopDelay) << ioDelayLog.getFile().loadFileAsString();

    LogCapture log;
    ResultCatcher catcher;
    VeqDeviceManager manager;
    manager.getAvailableDeviceTypes();
    manager.setCurrentAudioDeviceType ("JACK", true);

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.inputDeviceName = setup.outputDeviceName = "system";
    setup.sampleRate = 48000.0;
    setup.bufferSize = 256;
    setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
    setup.inputChannels = 1;
    setup.outputChannels = 1;
    ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), juce::String());
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);

    SweepTester engine (&catcher, manager);
    manager.addAudioCallback (&engine);

    // The program appears in JACK under its own name; loop its output back through the latent client.
    ASSERT_TRUE (waitForPort ("VEQ Zarerav:out_1"));
    EXPECT_EQ (jackConnect ("VEQ Zarerav:out_1", "latent:input"), 0);
    EXPECT_EQ (jackConnect ("latent:output", "VEQ Zarerav:in_1"), 0);
    jackDisconnect ("system:capture_1", "VEQ Zarerav:in_1");
    jackDisconnect ("VEQ Zarerav:out_1", "system:playback_1");
    pumpFor (500);

    // A glitch is an honest outcome on a busy machine; it is the latency that must agree.
    for (int attempt = 0; attempt < 3 && (attempt == 0 || catcher.last.xRunOccurred); ++attempt)
    {
        engine.startMeasurement();
        ASSERT_TRUE (pumpUntil ([&, expectedCount = attempt + 1]
            { return catcher.count == expectedCount; },
            10000));
    }

    const auto& r = catcher.last;
    EXPECT_EQ (r.deviceTypeName, "JACK");
    EXPECT_FALSE (r.xRunOccurred);
    EXPECT_TRUE (r.validMeasurement) << log.lines.joinIntoString ("\n");
    EXPECT_EQ (r.latencySamples, expected) << log.lines.joinIntoString ("\n");

    // JACK reports latency for the ports of the loop (the framework alone reports none),
    // so the search window reaches the return.
    EXPECT_GT (r.getReportedRoundTripSamples(), 0);

    manager.removeAudioCallback (&engine);
    manager.closeAudioDevice();
}
