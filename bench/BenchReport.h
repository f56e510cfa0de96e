#pragma once

#include <ostream>
#include <string>

/** Tables that benchmarks fill in as they run, printed after every benchmark has run, so
    that a figure that needs several benchmarks' results reads as one table.
*/
namespace BenchReport
{
/** Sets (or replaces) the text of the table with this title. */
void setTable (const std::string& title, const std::string& text);

/** Writes every table, in the order they were first set. */
void print (std::ostream& stream);
}
