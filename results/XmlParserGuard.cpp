#include "XmlParserGuard.h"

#include <algorithm>
#include <cstring>

juce::String XmlParserGuard::findHazard (const juce::String& text)
{
    const auto* const start = text.toRawUTF8();
    const auto* const end = start + text.getNumBytesAsUTF8();
    int depth = 0;

    const auto startsWith = [end] (const char* p, const char* prefix)
    {
        const auto length = std::strlen (prefix);
        return (size_t) (end - p) >= length && std::memcmp (p, prefix, length) == 0;
    };

    const auto skipPast = [end] (const char* p, const char* terminator)
    {
        const auto length = std::strlen (terminator);
        const auto* found = std::search (p, end, terminator, terminator + length);
        return found == end ? end : found + length;
    };

    for (auto* p = start; p < end;)
    {
        if (*p != '<')
        {
            ++p;
        }
        else if (startsWith (p, "<!--"))
        {
            p = skipPast (p + 4, "-->");
        }
        else if (startsWith (p, "<![CDATA["))
        {
            p = skipPast (p + 9, "]]>");
        }
        else if (startsWith (p, "<!DOCTYPE"))
        {
            return "a document type declaration";
        }
        else if (startsWith (p, "<?"))
        {
            if (depth > 0)
                return "a processing instruction inside an element";

            p = skipPast (p + 2, "?>");
        }
        else if (startsWith (p, "<!"))
        {
            p = skipPast (p + 2, ">");
        }
        else if (startsWith (p, "</"))
        {
            depth = juce::jmax (0, depth - 1);
            p = skipPast (p + 2, ">");
        }
        else
        {
            if (++depth > maxNesting)
                return "elements nested more than " + juce::String (maxNesting) + " deep";

            // To the end of the opening tag; quoted attribute values may hold '>'.
            char quote = 0;

            for (++p; p < end; ++p)
            {
                if (quote != 0)
                {
                    if (*p == quote)
                        quote = 0;
                }
                else if (*p == '"' || *p == '\'')
                {
                    quote = *p;
                }
                else if (*p == '>')
                {
                    if (*(p - 1) == '/')
                        --depth;

                    ++p;
                    break;
                }
            }
        }
    }

    return {};
}
