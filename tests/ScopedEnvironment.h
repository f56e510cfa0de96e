#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>

/** An environment variable set (or, given an empty value, removed) while this object
    lives, then put back as it was.
*/
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* variable, const juce::String& value)
        : name (variable)
    {
        if (const auto* old = std::getenv (name))
            previous = juce::String (old);

        if (value.isEmpty())
            unsetenv (name);
        else
            setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironment()
    {
        if (previous)
            setenv (name, previous->toRawUTF8(), 1);
        else
            unsetenv (name);
    }

private:
    const char* name;
    std::optional<juce::String> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedEnvironment)
};
