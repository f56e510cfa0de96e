#pragma once

#include "DesktopSession.h"
#include "TestRequirements.h"

#include <gtest/gtest.h>

/** Tests that start the built program and drive its window: skipped without a desktop.
    Each runs the program in a temporary home with a runtime folder of its own, so the
    program's per-user lock keeps these runs apart from any other copy on the machine.
*/
class DesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto reason = DesktopSession::getSkipReason(); reason.isNotEmpty())
            VEQ_SKIP_OR_FAIL (TestRequirements::desktop, reason);
    }

    const juce::File program { VEQ_APP_PATH };
};
