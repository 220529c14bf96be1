// The view of raw bytes that values hand out and take: a pointer and a
// length into memory owned by someone else. It owns and frees nothing.
#pragma once

#include <cstddef>

namespace vask {
namespace var {

struct raw_t {
    const void* data;
    size_t length;

    raw_t() : data(NULL), length(0) {}
    raw_t(const void* data_, size_t length_) : data(data_), length(length_) {}
};

}  // namespace var
}  // namespace vask
