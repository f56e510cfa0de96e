#pragma once

#include <juce_core/juce_core.h>

/** The typeface names and colours that the look and feel, the pages and the drawings share.
    They live below every folder that draws, so none of those has to reach up to the look
    and feel for them.
*/
namespace VeqTheme
{
/** The typeface name of the display face used for the banner title. */
constexpr const char* displayTypefaceName = "Russo One";

/** The typeface name of the sans-serif face used for everything else. */
constexpr const char* sansTypefaceName = "Open Sans";

/** The dark grey behind the banner and every page. */
constexpr juce::uint32 pageColourArgb = 0xff303030;

/** The darker grey of boxes set on a page: the banner's title bar, the last-measurement
    panel, the plots of the measurement picture.
*/
constexpr juce::uint32 panelColourArgb = 0xff202020;

// The accent colours: the look and feel's widgets and the measurement picture draw with the same few.
constexpr juce::uint32 lavenderArgb = 0xffbbbbff; // combo-box buttons; the recording
constexpr juce::uint32 amberArgb = 0xffffd040; // level-meter and rotary outlines; the test pattern
constexpr juce::uint32 violetArgb = 0xff9882af; // lit level-meter blocks; the correlation
constexpr juce::uint32 alertRedArgb = 0xffff0000; // the level meter's top block; correlation peaks
constexpr juce::uint32 suspectYellowArgb = 0xffffff00; // "Suspect result!"

/** What each part of the measurement picture is drawn in. A colour that marks something
    (the pattern, a peak) is used for nothing else inside the plots, so it can be told
    apart in a rendered image.
*/
namespace Picture
{
    constexpr juce::uint32 backgroundArgb = pageColourArgb;
    constexpr juce::uint32 plotArgb = panelColourArgb;
    constexpr juce::uint32 recordingArgb = lavenderArgb;
    constexpr juce::uint32 patternArgb = amberArgb;
    constexpr juce::uint32 correlationArgb = violetArgb;
    constexpr juce::uint32 peakArgb = alertRedArgb;
    constexpr juce::uint32 thresholdArgb = 0x99ff6060;
    constexpr juce::uint32 patternStartArgb = 0x99e6e6e6;
    constexpr juce::uint32 searchWindowArgb = 0xff4fc3b0;
    constexpr juce::uint32 noiseStretchArgb = 0x1cffffff;
    constexpr juce::uint32 gridArgb = 0x22ffffff;
    constexpr juce::uint32 textArgb = 0xffe6e6e6;
    constexpr juce::uint32 dimTextArgb = 0xff9c9cab;
    constexpr juce::uint32 goodArgb = 0xff66d17e;
    constexpr juce::uint32 failureArgb = 0xffff8a70;
    constexpr juce::uint32 suspectArgb = suspectYellowArgb;
}
}
