/*
 * Constructs and reassigns the views, checking that a given length really ends at a zero byte and
 * leaving a plain text unmeasured until size() is asked.
 */
#include "vask/ShallowCopyString.h"

#include "vask/exception/vask_exception.h"

namespace vask {

ShallowCopyString::ShallowCopyString(const char* str, size_t len) : _str(str), _length(len) {
    if (str == NULL) {
        VASK_THROW(NullPointerException);
    }
    if (str[len] != 0) {
        VASK_THROW(BadArgumentException) << "wrong len:" << static_cast<unsigned long>(len);
    }
}

ShallowCopyString& ShallowCopyString::operator=(const char* cstr) {
    if (cstr == NULL) {
        VASK_THROW(NullPointerException) << "cstr is NULL";
    }
    // The same text keeps its measured length.
    if (cstr != _str) {
        _str = cstr;
        _length = _S_UNMEASURED;
    }
    return *this;
}

ShallowCopyString& ShallowCopyString::operator=(const vask::string& str) {
    // The string's own size is taken, so no measuring is needed.
    _str = str.c_str();
    _length = str.size();
    return *this;
}

const char* ShallowCopyString::_S_EMPTY_CS() {
    // One shared zero byte serves every cleared view.
    static const char empty_text[1] = {0};
    return empty_text;
}

}  // namespace vask
