// Non-owning view of zero-terminated text that lives elsewhere (a caller's
// buffer, a vexpack buffer, a vask::string). It copies and frees nothing; the
// text must stay alive and unchanged while viewed. The length is measured on
// first request, also through a const view, so a view shared between threads
// must have been measured first.
#pragma once

#include <cstddef>
#include <cstring>

#include "vask/containers/string/vask_string.h"

namespace vask {

class ShallowCopyString {
public:
    // len must be the position of the terminating zero of str.
    ShallowCopyString(const char* str, size_t len);

    ShallowCopyString& operator=(const char* cstr);
    ShallowCopyString& operator=(const vask::string& str);

    const char* c_str() const { return _str; }

    size_t size() const {
        if (_length == _S_UNMEASURED) {
            _length = strlen(_str);
        }
        return _length;
    }
    size_t length() const { return size(); }

    void clear() {
        _str = _S_EMPTY_CS();
        _length = 0;
    }

    static const char* _S_EMPTY_CS();

private:
    static constexpr size_t _S_UNMEASURED = static_cast<size_t>(-1);

    const char* _str;
    mutable size_t _length;
};

}  // namespace vask
