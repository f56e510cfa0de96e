#include "EngineTestHelpers.h"
#include "JackTestLoop.h"
#include "devices/alsa/GuardedAlsaDeviceType.h"
#include "devices/simulator/LoopbackDeviceType.h"
#include "devices/VeqDeviceManager.h"

#include <gtest/gtest.h>

TEST (DeviceManager, JackChosenBeforeItsServerRunsOpensOnceTheServerStarts)
{
    JackTestLoop::useServerName();

    VeqDeviceManager manager;
    manager.getAvailableDeviceTypes();
    manager.setCurrentAudioDeviceType ("JACK", true);
    pumpFor (2 * VeqDeviceManager::deviceCheckIntervalMs);
    ASSERT_EQ (manager.getCurrentAudioDevice(), nullptr) << "a JACK server already runs under the test's name";

    JackTestLoop loop;

    if (loop.getSkipReason().isNotEmpty())
        VEQ_SKIP_OR_FAIL (TestRequirements::jack, loop.getSkipReason());

    ASSERT_TRUE (pumpUntil ([&] { return manager.getCurrentAudioDevice() != nullptr; }, 5000));
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), "JACK");
    EXPECT_TRUE (manager.getCurrentAudioDevice()->isOpen());
    EXPECT_TRUE (waitForPort ("VEQ Zarerav:out_1"));

    manager.closeAudioDevice();
}

TEST (DeviceManager, JackDeviceGoesWithItsServerAndReturnsWithItsChannels)
{
    auto loop = std::make_unique<JackTestLoop>();

    if (loop->getSkipReason().isNotEmpty())
        VEQ_SKIP_OR_FAIL (TestRequirements::jack, loop->getSkipReason());

    ASSERT_TRUE (loop->isReady());

    // The dummy back end's second capture and playback ports.
    EngineHarness h ("JACK", "system", 48000.0, 256);
    ASSERT_EQ (h.openDevice (48000.0, 256, 0b10, 0b10), "");
    ASSERT_TRUE (waitForPort (VEQ_PRODUCT_NAME ":in_2") && waitForPort (VEQ_PRODUCT_NAME ":out_2"));

    loop.reset();
    EXPECT_TRUE (pumpUntil ([&] { return h.manager.getCurrentAudioDevice() == nullptr; }, 5000))
        << "the device did not report its server gone";

    loop = std::make_unique<JackTestLoop>();
    ASSERT_TRUE (loop->isReady());
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            auto* device = h.manager.getCurrentAudioDevice();
            return device != nullptr && device->isOpen();
        },
        5000));

    auto* device = h.manager.getCurrentAudioDevice();
    EXPECT_EQ (device->getActiveInputChannels(), juce::BigInteger (0b10));
    EXPECT_EQ (device->getActiveOutputChannels(), juce::BigInteger (0b10));
    EXPECT_TRUE (areConnected ("system:capture_2", VEQ_PRODUCT_NAME ":in_2"));
    EXPECT_TRUE (areConnected (VEQ_PRODUCT_NAME ":out_2", "system:playback_2"));
}

TEST (DeviceManager, AlsasDefaultDeviceIsListedAsAnInputAmongTheInputs)
{
    // ALSA describes its default PCM, which records too, as an output.
    const juce::String described ("Default ALSA Output (currently PipeWire Media Server)");
    const juce::String asInput ("Default ALSA Input (currently PipeWire Media Server)");

    const auto alsa = [&]
    {
        std::vector<std::pair<juce::String, LoopbackSetup>> devices;
        devices.emplace_back (described, fastSetup());
        devices.emplace_back ("Card", fastSetup());

        std::vector<std::unique_ptr<juce::AudioIODeviceType>> types;
        types.push_back (std::make_unique<GuardedAlsaDeviceType> (
            std::make_unique<LoopbackDeviceType> ("ALSA", std::move (devices))));
        return types;
    };

    VeqDeviceManager manager (alsa());
    auto* type = manager.getAvailableDeviceTypes().getFirst();
    EXPECT_EQ (type->getDeviceNames (true), juce::StringArray (asInput, "Card"));
    EXPECT_EQ (type->getDeviceNames (false), juce::StringArray (described, "Card"));

    // Chosen by the names shown, it opens as the one device it is.
    manager.setCurrentAudioDeviceType ("ALSA", true);
    auto setup = manager.getAudioDeviceSetup();
    setup.inputDeviceName = asInput;
    setup.outputDeviceName = described;
    setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
    setup.inputChannels = setup.outputChannels = 1;
    EXPECT_EQ (manager.setAudioDeviceSetup (setup, true), "");
    EXPECT_TRUE (manager.hasOpenInputAndOutput());
    EXPECT_EQ (manager.getAudioDeviceSetup().inputDeviceName, asInput);
    EXPECT_EQ (type->getIndexOfDevice (manager.getCurrentAudioDevice(), true), 0);
}
