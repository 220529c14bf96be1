#include "configure/utils/Trans.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>

#include <type_traits>

#include "configure/utils/ConfigLog.h"

namespace vexcfg {

namespace {

bool is_blank(char c) {
    return isspace(static_cast<unsigned char>(c)) != 0;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Next status of the float recogniser by character class: digit, sign, dot,
// e/E, end of text. -1 accepts, -2 rejects.
const int g_float_table[8][5] = {
    {2, 1, 3, -2, -2},    // start
    {2, -2, 3, -2, -2},   // after sign
    {2, -2, 3, 5, -1},    // integer digits
    {4, -2, -2, -2, -2},  // after dot
    {4, -2, -2, 5, -1},   // fraction digits
    {7, 6, -2, -2, -2},   // after e
    {7, -2, -2, -2, -2},  // exponent sign
    {7, -2, -2, -2, -1},  // exponent digits
};

}  // namespace

str_t Trans::getFirstPart(const str_t& str) {
    const char* p = str.c_str();
    size_t n = str.size();
    size_t i = 0;
    while (i < n && !is_blank(p[i]) && p[i] != '#') ++i;
    return str.substr(0, i);
}

str_t Trans::cutComment(const str_t& str) {
    const char* p = str.c_str();
    size_t n = str.size();
    size_t i = 0;
    while (i < n && p[i] != '#') ++i;
    return str.substr(0, i);
}

namespace {

// What the number readers share: an empty text is a null value; the first
// part goes through `convert`, and a result out of range or text left after
// the number is refused. An unsigned reader refuses a minus sign first, as
// the conversion would wrap the number around instead. The log lines name
// the reader; `range_text` and `show_text` keep each one's own wording.
template <typename T>
int read_number(const str_t& str, T* buf, T (*convert)(const char*, char**), const char* name,
                const char* range_text, bool show_text) {
    if (str.size() == 0) {
        VEXCFG_LOG(notice, "Config : Null value");
        return NULLVALUE;
    }
    str_t first = Trans::getFirstPart(str);
    if (std::is_unsigned<T>::value && first.c_str()[0] == '-') return FORMATERROR;
    char* end = NULL;
    errno = 0;
    *buf = convert(first.c_str(), &end);
    if (errno == ERANGE) {
        VEXCFG_LOG(notice, "Config : %s : %s", name, range_text);
        return OUTOFRANGE;
    }
    if (*end != '\0') {
        if (show_text) {
            VEXCFG_LOG(notice, "Config : %s : %s Format error char=[%c]", name, str.c_str(), *end);
        } else {
            VEXCFG_LOG(notice, "Config : %s : Format error char=[%c]", name, *end);
        }
        return FORMATERROR;
    }
    return OK;
}

long long to_int64(const char* text, char** end) {
    return strtoll(text, end, 0);
}

unsigned long long to_uint64(const char* text, char** end) {
    return strtoull(text, end, 0);
}

}  // namespace

int Trans::str2int64(const str_t& str, long long* buf) {
    return read_number(str, buf, to_int64, "str2int64", "Out of range", true);
}

int Trans::str2uint64(const str_t& str, unsigned long long* buf) {
    return read_number(str, buf, to_uint64, "str2uint64", "Out of range", false);
}

int Trans::str2double(const str_t& str, double* buf) {
    return read_number(str, buf, strtod, "str2double", "out of range", false);
}

int Trans::str2str(const str_t& str, str_t& buf) {
    const char* p = str.c_str();
    size_t n = str.size();
    if (n == 0 || p[0] != '"') {
        buf = str;
        return OK;
    }
    buf = "";
    size_t i = 1;
    while (i < n) {
        char c = p[i];
        if (c == '"') return OK;  // whatever follows the closing quote is dropped
        if (c != '\\') {
            buf.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 >= n) return FORMATERROR;
        char e = p[i + 1];
        char single = 0;
        bool simple = true;
        switch (e) {
            case '"':
                single = '"';
                break;
            case '\'':
                single = '\'';
                break;
            case '\\':
                single = '\\';
                break;
            case '0':
                single = '\0';
                break;
            case 'a':
                single = '\a';
                break;
            case 'b':
                single = '\b';
                break;
            case 'f':
                single = '\f';
                break;
            case 'n':
                single = '\n';
                break;
            case 'r':
                single = '\r';
                break;
            case 't':
                single = '\t';
                break;
            case 'v':
                single = '\v';
                break;
            default:
                simple = false;
                break;
        }
        if (simple) {
            buf.push_back(single);
            i += 2;
            continue;
        }
        // Hexadecimal and octal escapes take three characters after the backslash.
        if (i + 3 >= n) return FORMATERROR;
        char c2 = p[i + 2];
        char c3 = p[i + 3];
        if (e == 'x') {
            int hi = hex_digit(c2);
            int lo = hex_digit(c3);
            if (hi < 0 || lo < 0) return FORMATERROR;
            buf.push_back(static_cast<char>(hi * 16 + lo));
        } else if (e >= '1' && e <= '7') {
            // The two digits after the first are taken by their codes
            // without a check that they are octal.
            int v = (e - '0') * 64 + (c2 - '0') * 8 + (c3 - '0');
            if (v > 255) return FORMATERROR;
            buf.push_back(static_cast<char>(v & 0xFF));
        } else {
            return FORMATERROR;
        }
        i += 4;
    }
    return FORMATERROR;  // no closing quote
}

bool Trans::isInteger(const str_t& str) {
    const char* p = str.c_str();
    size_t n = str.size();
    for (size_t i = 0; i < n; ++i) {
        if (i == 0 && (p[i] == '+' || p[i] == '-')) continue;
        if (p[i] < '0' || p[i] > '9') return false;
    }
    return true;
}

int Trans::floatAutoMachine(int status, const str_t& str, size_t nextpos) {
    while (status >= 0) {
        char c = nextpos < str.size() ? str.c_str()[nextpos] : '\0';
        int cls;
        if (c >= '0' && c <= '9') {
            cls = 0;
        } else if (c == '+' || c == '-') {
            cls = 1;
        } else if (c == '.') {
            cls = 2;
        } else if (c == 'e' || c == 'E') {
            cls = 3;
        } else if (c == '\0') {
            cls = 4;
        } else {
            return -2;
        }
        status = g_float_table[status][cls];
        ++nextpos;
    }
    return status;
}

bool Trans::isFloat(const str_t& str) {
    return floatAutoMachine(0, str, 0) == -1;
}

}  // namespace vexcfg
