// Stack capture and demangling for exception reports. Everything here
// appends to a caller's text buffer and never throws: a failed lookup
// leaves the text as it was. Safe in any thread; no shared state.
#pragma once

#include <cstddef>

#include "vask/AutoBuffer.h"

namespace vask {

// Appends up to `count` frames of the calling thread's stack, leaving out
// the innermost `skip` frames (this function's own frame is the first of
// them) and never looking at more than `limit` frames in all. Each frame
// is a tab, the module, a blank, the demangled function and the bracketed
// address, followed by `delimiter`.
void stack_trace(AutoBuffer& buffer, size_t count, size_t skip, size_t limit,
                 const char* delimiter);

// Appends the demangled form of a symbol or type name, or the name as it
// is when it cannot be demangled.
void demangle(AutoBuffer& buffer, const char* name);

// One line of the C library's symbol lookup, cut into its parts. The
// pointers point into the line; nothing is copied.
struct stack_frame_parts {
    bool split;          // false: no "(" followed by "+"; the line is used whole
    const char* module;  // text before the "("
    size_t module_len;
    const char* symbol;  // text between the "(" and the "+"
    size_t symbol_len;
    const char* address;  // from the "[" after the "+" to the end, or NULL
    size_t address_len;
};

stack_frame_parts split_stack_frame(const char* line);

// Appends one frame as stack_trace() writes it: a tab, the line's parts
// with the symbol demangled (an undemangleable symbol is followed by
// "()"), then the delimiter.
void append_stack_frame(AutoBuffer& buffer, const char* line, const char* delimiter);

}  // namespace vask
