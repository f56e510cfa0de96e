#include "BenchFailures.h"
#include "devices/jack/JackDeviceType.h"
#include "devices/simulator/LoopbackSimulator.h"
#include "devices/pipewire/PipeWireDeviceType.h"
#include "gui/VeqComponent.h"
#include "tabs/TabComponent.h"
#include "tests/BusyLoad.h"
#include "tests/DesktopSession.h"
#include "tests/JackTestLoop.h"
#include "tests/PipeWireTestServer.h"
#include "tests/TemporaryHome.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace
{
/** The slowest close allowed, from the close request to the program's end. */
constexpr double targetMs = 3000.0;

/** Where "Measure VEQ" lies in the window at 100 %. */
const juce::Point<int> measureButton { 16 + 288 / 2, VeqComponent::bannerHeight + 352 + 32 / 2 };

juce::XmlElement savedSetup (const juce::String& type, const juce::String& device)
{
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", type);
    setup.setAttribute ("audioOutputDeviceName", device);
    setup.setAttribute ("audioInputDeviceName", device);
    return setup;
}

/** Starts the real window program 20 times on the device saved for it and closes it, every
    other time while a measurement runs, with two busy processes beside it; each iteration's
    time is the close, from the window manager's close request to the program's end.
*/
void closeOnce (benchmark::State& state, const juce::XmlElement& setup)
{
    if (const auto reason = DesktopSession::getSkipReason(); reason.isNotEmpty())
    {
        state.SkipWithError (reason.toRawUTF8());
        return;
    }

    const BusyLoad load;
    double slowest = 0.0;
    int round = 0;

    for (auto _ : state)
    {
        TemporaryHome home;
        home.writeSetting (TabComponent::deviceSetupKey, setup);
        ProgramProcess program (juce::String (VEQ_APP_PATH));
        const auto window = DesktopSession::waitForWindow (program.getPid(), 30000);

        if (window.isEmpty())
        {
            BenchFailures::report (state, "no window appeared");
            return;
        }

        // Let the device open and run before the close.
        juce::Thread::sleep (1000);

        if (round++ % 2 == 1)
        {
            DesktopSession::clickAt (window, measureButton);
            juce::Thread::sleep (100);
        }

        const auto start = std::chrono::steady_clock::now();
        DesktopSession::runCommand ({ "wmctrl", "-i", "-c", window });
        const auto status = program.waitForExit (30000);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime (seconds);
        slowest = std::max (slowest, seconds * 1000.0);

        if (status != std::optional<int> (0))
        {
            BenchFailures::report (state, "the program did not end within 30 s of its close request");
            return;
        }
    }

    state.counters["slowest_ms"] = slowest;

    if (slowest > targetMs)
        BenchFailures::report (state,
            "slowest close " + std::to_string ((int) slowest) + " ms, target " + std::to_string ((int) targetMs)
                + " ms");
}

void closeOnSimulator (benchmark::State& state)
{
    closeOnce (state, savedSetup (LoopbackSimulator::typeName, LoopbackSimulator::cableLoop));
}

void closeOnJack (benchmark::State& state)
{
    JackTestLoop loop;

    if (loop.getSkipReason().isNotEmpty() || ! loop.isReady())
    {
        state.SkipWithError (("no JACK server: " + loop.getSkipReason()).toRawUTF8());
        return;
    }

    closeOnce (state, savedSetup (JackDeviceType::typeName, "system"));
}

void closeOnPipeWire (benchmark::State& state)
{
    PipeWireTestServer server (false);

    if (server.getSkipReason().isNotEmpty() || ! server.isReady())
    {
        state.SkipWithError ((server.getSkipReason() + server.getLogs()).toRawUTF8());
        return;
    }

    closeOnce (state, savedSetup (PipeWireDeviceType::typeName, PipeWireTestServer::loopClient));
}

void closeOnAlsa (benchmark::State& state)
{
    // PipeWire's ALSA device, which its session manager connects.
    PipeWireTestServer server (true);

    if (server.getSkipReason().isNotEmpty() || ! server.isReady())
    {
        state.SkipWithError ((server.getSkipReason() + server.getLogs()).toRawUTF8());
        return;
    }

    closeOnce (state, savedSetup ("ALSA", PipeWireTestServer::alsaDeviceName));
}
}

// Today's figures (slowest of 20, two busy processes beside it): see the README.
BENCHMARK (closeOnSimulator)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (closeOnJack)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (closeOnPipeWire)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (closeOnAlsa)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (20);
