#pragma once

#include "DesktopSession.h"
#include "TestRequirements.h"

#include <gtest/gtest.h>

/** Tests that start the built program and drive its window: skipped without a desktop,
    and one at a time.
*/
class DesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto reason = DesktopSession::getSkipReason(); reason.isNotEmpty())
            VEQ_SKIP_OR_FAIL (TestRequirements::desktop, reason);

        ASSERT_TRUE (DesktopSession::programLock().enter (120000));
        locked = true;
    }

    void TearDown() override
    {
        if (locked)
            DesktopSession::programLock().exit();
    }

    const juce::File program { VEQ_APP_PATH };

private:
    bool locked = false;
};
