#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** What the archive fuzzer checks on every input, shared with the unit test that runs the
    inputs kept from fuzzing, so that each kept input meets every check in the normal build.

    One input is tried as everything the program reads back from disk: parsed as XML (when
    the parser guard lets it through) with every element read as a log row and as the
    window's stored state; read by the archive's own reader, which must read what the
    framework's parser reads; written as the log table archive and loaded, shown in a table,
    saved and loaded again; and stored as the table header's layout.
*/
namespace FuzzChecks
{
/** Runs every check on the input, with the archive file in folder (created if needed);
    returns a line per check that failed, none when all held.
*/
juce::StringArray run (const void* bytes, size_t size, const juce::File& folder);
}
