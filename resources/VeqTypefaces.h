#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

/** The typefaces built from the embedded font files, shared by everything that draws text.

    Hold it through a juce::SharedResourcePointer: the look and feel and every drawing that
    needs text without one (a picture rendered by the command-line program) then share one
    set, so the same text comes out in the same glyphs in both programs.
*/
class VeqTypefaces
{
public:
    /** The embedded typefaces, in the order they are built. */
    enum class Slot
    {
        russoOne,
        openSansRegular,
        openSansBold,
        openSansItalic
    };

    VeqTypefaces();

    juce::Typeface::Ptr get (Slot slot) const;

    /** Open Sans of the given height, regular or bold, bound to its embedded typeface so
        that no look and feel has to resolve it.
    */
    juce::Font getSansFont (float height, bool bold = false) const;

private:
    std::array<juce::Typeface::Ptr, 4> typefaces;

    JUCE_DECLARE_NON_COPYABLE (VeqTypefaces)
};
