#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The tab container below the banner. For now an empty component that holds its place. */
class TabComponent : public juce::Component
{
public:
    TabComponent() = default;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TabComponent)
};
