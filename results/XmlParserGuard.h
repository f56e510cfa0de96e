#pragma once

#include <juce_core/juce_core.h>

/** Looks through XML text, without parsing it, for the constructs that the framework's
    XML parser cannot survive, so that text from a damaged file is never handed to it.

    The parser recurses once per element level (so deep nesting overflows the stack),
    expands entities of a document type declaration recursively and may read files named
    there, and loops forever on a processing instruction followed by text inside an element.
*/
struct XmlParserGuard
{
    /** A short description of the first hazard in the text, or an empty string if there is none. */
    static juce::String findHazard (const juce::String& text);

    /** Far deeper than anything this program writes, and shallow enough for the parser. */
    static constexpr int maxNesting = 256;
};
