#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

/** What a test needs from the machine beyond the build: a JACK server, a desktop, a
    PipeWire server. On a developer's machine without one the test skips; where the
    variable is set to 1 (the README's test command sets them all, so CI does) a missing
    requirement fails the test, because there it can only mean that something broke.
*/
namespace TestRequirements
{
constexpr const char* jack = "VEQ_REQUIRE_JACK";
constexpr const char* desktop = "VEQ_REQUIRE_DESKTOP";
constexpr const char* pipewire = "VEQ_REQUIRE_PIPEWIRE";

inline bool isRequired (const char* variable)
{
    return juce::SystemStats::getEnvironmentVariable (variable, {}) == "1";
}
}

/** Skips the running test for reason, or fails it when the requirement's variable is set.
    Like GTEST_SKIP, it returns from the calling function.
*/
#define VEQ_SKIP_OR_FAIL(requirement, reason)                                    \
    do                                                                           \
    {                                                                            \
        if (TestRequirements::isRequired (requirement))                          \
            FAIL() << (reason) << " (required here: " << (requirement) << "=1)"; \
        else                                                                     \
            GTEST_SKIP() << (reason);                                            \
    } while (false)
