// Indented, human-readable text of a value tree, for diagnostics. Scalars
// print their own dump; arrays and dictionaries print a header, then one
// line per element, descending verbose_level levels. Only reads the tree.
#pragma once

#include <cstddef>

#include "vask/var/IVar.h"

namespace vask {
namespace var {

// Appends to res; line_delimiter goes before every element line and before
// the closing brace. Throws vask::NullPointerException for a NULL delimiter.
void dump_to_string(const IVar& var, vask::string& res, size_t verbose_level,
                    const char* line_delimiter, size_t per_indent, size_t total_indent);

// Writes the dump (delimiter "\n", indent 4) and a newline to standard output.
void print(const IVar& var, size_t verbose_level);

}  // namespace var
}  // namespace vask
