#include "EngineTestHelpers.h"
#include "JackTestLoop.h"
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

    ASSERT_TRUE (pumpUntil ([&]
        { return manager.getCurrentAudioDevice() != nullptr; },
        5000));
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), "JACK");
    EXPECT_TRUE (manager.getCurrentAudioDevice()->isOpen());
    EXPECT_TRUE (waitForPort ("VEQ Zarerav:out_1"));

    manager.closeAudioDevice();
}
