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
}
