/*
 * Captures the calling thread's stack with the C library's backtrace and symbol lookup, and
 * appends each frame to a text buffer. split_stack_frame cuts a symbol line into module, symbol
 * and address by pointer arithmetic alone. frame_writer demangles the symbol and writes the frame,
 * and both stack_trace and append_stack_frame pass their lines through one. A frame_writer carries
 * demangler state from frame to frame, so each call makes its own.
 */
#include "vask/exception/stack_trace.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace vask {

namespace {

// Under AddressSanitizer the C library's backtrace is reached through an
// interceptor whose own frame comes first; it is left out so that traces
// read the same in every build.
#if defined(__SANITIZE_ADDRESS__)
const size_t _S_INTERCEPTOR_FRAMES = 1;
#else
const size_t _S_INTERCEPTOR_FRAMES = 0;
#endif

// The demangler's output buffer and a scratch copy of the symbol are kept
// from frame to frame, so a trace of many frames allocates little.
struct frame_writer {
    // The demangler grows this malloc'd block itself, and demangled_len tracks its size, as the
    // demangler needs whenever it is given a buffer. The destructor frees it.
    char* demangled = nullptr;
    size_t demangled_len = 0;
    AutoBuffer symbol{64};

    ~frame_writer() { std::free(demangled); }

    void write(AutoBuffer& buffer, const char* line, const char* delimiter) {
        buffer << '\t';
        stack_frame_parts parts = split_stack_frame(line);
        if (!parts.split) {
            buffer << line << delimiter;
            return;
        }
        buffer.push(parts.module, parts.module_len) << ' ';
        symbol.clear();
        symbol.push(parts.symbol, parts.symbol_len);
        int status = -1;
        char* out = nullptr;
        // A scratch copy that reports truncation is not demangled; the raw symbol is written
        // instead.
        if (!symbol.truncated()) {
            out = abi::__cxa_demangle(symbol.c_str(), demangled, &demangled_len, &status);
        }
        if (out != nullptr && status == 0) {
            demangled = out;  // the demangler may have moved the buffer
            buffer << out;
        } else {
            // Example: the line "app(+0x1a) [0x40]" has an empty symbol, which does not demangle,
            // so the frame reads "app () [0x40]".
            buffer.push(parts.symbol, parts.symbol_len) << "()";
        }
        if (parts.address != nullptr) {
            buffer << ' ';
            buffer.push(parts.address, parts.address_len);
        }
        buffer << delimiter;
    }
};

}  // namespace

stack_frame_parts split_stack_frame(const char* line) {
    stack_frame_parts parts = {false, line, 0, nullptr, 0, nullptr, 0};
    const char* open = line != nullptr ? std::strchr(line, '(') : nullptr;
    // The '+' is searched for only after the '(', and the offset between '+' and ')' is dropped.
    const char* plus = open != nullptr ? std::strchr(open + 1, '+') : nullptr;
    if (plus == nullptr) {
        return parts;
    }
    parts.split = true;
    parts.module_len = static_cast<size_t>(open - line);
    parts.symbol = open + 1;
    parts.symbol_len = static_cast<size_t>(plus - parts.symbol);
    const char* bracket = std::strchr(plus + 1, '[');
    if (bracket != nullptr) {
        parts.address = bracket;
        parts.address_len = std::strlen(bracket);
    }
    return parts;
}

void append_stack_frame(AutoBuffer& buffer, const char* line, const char* delimiter) {
    frame_writer writer;
    writer.write(buffer, line, delimiter);
}

void demangle(AutoBuffer& buffer, const char* name) {
    int status = -1;
    char* out = name != nullptr ? abi::__cxa_demangle(name, nullptr, nullptr, &status) : nullptr;
    if (out != nullptr && status == 0) {
        buffer << out;
    } else {
        buffer << name;
    }
    std::free(out);
}

__attribute__((noinline)) void stack_trace(AutoBuffer& buffer, size_t count, size_t skip,
                                           size_t limit, const char* delimiter) {
    if (skip >= limit || count == 0) {
        return;
    }
    // count is cut to the frames the limit still allows after the skip: limit 100, skip 1 and
    // count 200 keep 99.
    if (count > limit - skip) {
        count = limit - skip;
    }
    skip += _S_INTERCEPTOR_FRAMES;
    // Example: count 10 and skip 1 ask backtrace for 11 addresses (12 under AddressSanitizer), and
    // the loop writes entries from index skip on.
    size_t wanted = skip + count;
    if (wanted > INT_MAX) {
        wanted = INT_MAX;
    }
    void** addresses = static_cast<void**>(std::malloc(wanted * sizeof(void*)));
    if (addresses == nullptr) {
        return;
    }
    int captured = backtrace(addresses, static_cast<int>(wanted));
    char** lines = captured > 0 ? backtrace_symbols(addresses, captured) : nullptr;
    if (lines != nullptr) {
        frame_writer writer;
        for (size_t i = skip; i < static_cast<size_t>(captured); ++i) {
            writer.write(buffer, lines[i], delimiter);
        }
        // backtrace_symbols returns one block, so a single free releases every line.
        std::free(lines);
    }
    std::free(addresses);
}

}  // namespace vask
