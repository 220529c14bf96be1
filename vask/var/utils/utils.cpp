/*
 * Builds the indented text of a value tree by recursion. Scalars append their own dump. Containers
 * append their header dump and then, while verbose_level lasts, one line per element through
 * open_line. print wraps this for standard output.
 */
#include "vask/var/utils/utils.h"

#include <cstdio>

#include "vask/exception/vask_exception.h"

namespace vask {
namespace var {

namespace {

// Starts an element line: "{" before the first element and "," before the rest, then the delimiter
// and the indent spaces. It clears first so that the closing brace is emitted.
void open_line(vask::string& res, bool& first, const char* line_delimiter, size_t indent) {
    res.append(first ? "{" : ",");
    res.append(line_delimiter);
    res.append(indent, ' ');
    first = false;
}

}  // namespace

// Recursion is one frame per nesting level the walk descends, bounded by
// verbose_level and by the depth of the tree.
void dump_to_string(const IVar& var, vask::string& res, size_t verbose_level,
                    const char* line_delimiter, size_t per_indent, size_t total_indent) {
    if (line_delimiter == NULL) {
        VASK_THROW(NullPointerException) << "line_delimiter is NULL";
    }
    bool is_array = var.is_array();
    // A value that reports being both an array and a dict is treated as an array.
    bool is_dict = !is_array && var.is_dict();
    if (!is_array && !is_dict) {
        res.append(var.dump(verbose_level));
        return;
    }
    res.append(var.dump(0));
    if (verbose_level == 0) {
        return;
    }
    bool first = true;
    size_t inner_indent = total_indent + per_indent;
    if (is_array) {
        for (ArrayConstIterator it = var.array_begin(), end = var.array_end(); it != end; ++it) {
            open_line(res, first, line_delimiter, inner_indent);
            res.appendf("%zd: ", static_cast<ssize_t>(it->key()));
            dump_to_string(it->value(), res, verbose_level - 1, line_delimiter, per_indent,
                           inner_indent);
        }
    } else {
        for (DictConstIterator it = var.dict_begin(), end = var.dict_end(); it != end; ++it) {
            open_line(res, first, line_delimiter, inner_indent);
            res.append(it->key());
            res.append(": ");
            dump_to_string(it->value(), res, verbose_level - 1, line_delimiter, per_indent,
                           inner_indent);
        }
    }
    // An empty container never sets first to false, so it gets no braces. Example: [1,2] at level
    // 1 with "\n" and indent 4 gives the header, then "{", "\n    0: ", the dump of 1, ",", "\n
    // 1: ", the dump of 2 and "\n}".
    if (!first) {
        res.append(line_delimiter);
        res.append(total_indent, ' ');
        res.append("}");
    }
}

void print(const IVar& var, size_t verbose_level) {
    vask::string text;
    dump_to_string(var, text, verbose_level, "\n", 4, 0);
    printf("%s\n", text.c_str());
}

}  // namespace var
}  // namespace vask
