/*
 * Writes a value tree as JSON text into a vask::AutoBuffer. serialize reads the value's kind mask
 * and calls one member-function pointer from two tables built at compile time: numbers are looked
 * up by the high byte of the mask, every other kind by the low byte. Arrays and dictionaries call
 * serialize again for each element, so the walk is recursive. Strings and names pass through
 * serialize_cstring to one escaping loop, reals through _push_real, and raw bytes become an
 * unhex("..") literal.
 */
#include "vaskext/var/serializer/JsonSerializer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vask {
namespace var {

namespace {

typedef JsonSerializer::handler_t handler_t;
typedef JsonSerializer::handler_map_t handler_map_t;

// Stores handler at every index i whose mask (i itself for the type table,
// i * 256 + IS_NUMBER for the subtype table) has all of set_mask and none of
// unset_mask; later registrations replace earlier ones.
constexpr void set_handler(handler_map_t& map, bool subtype, handler_t handler, unsigned set_mask,
                           unsigned unset_mask) {
    // The subtype index is shifted into the high byte and IS_NUMBER is added, so both tables are
    // tested against the same layout of mask bits that serialize reads.
    for (unsigned i = 0; i < 256; ++i) {
        unsigned mask = subtype ? i * 256 + IVar::IS_NUMBER : i;
        if ((mask & set_mask) == set_mask && (mask & unset_mask) == 0) {
            map._v[i] = handler;
        }
    }
}

constexpr handler_map_t make_type_map() {
    handler_map_t map{};
    // Registration order matters: unknown fills every slot first, and each later call overwrites
    // the slots it matches.
    set_handler(map, false, &JsonSerializer::serialize_unknown, 0, 0);
    // An unset mask of 0xFFFF matches only i == 0, so null is the one kind whose low mask byte is
    // zero.
    set_handler(map, false, &JsonSerializer::serialize_null, 0, 0xFFFF);
    set_handler(map, false, &JsonSerializer::serialize_bool, 0x01, 0);
    set_handler(map, false, &JsonSerializer::serialize_string, 0x04, 0);
    set_handler(map, false, &JsonSerializer::serialize_raw, 0x08, 0);
    set_handler(map, false, &JsonSerializer::serialize_array, 0x10, 0);
    set_handler(map, false, &JsonSerializer::serialize_dict, 0x20, 0);
    set_handler(map, false, &JsonSerializer::serialize_callable, 0x40, 0);
    return map;
}

constexpr handler_map_t make_subtype_map() {
    handler_map_t map{};
    set_handler(map, true, &JsonSerializer::serialize_unknown, 0, 0);
    // Each integer entry needs bit 0x0400 clear, and both real entries need it set, so integer and
    // real registrations never claim the same slot.
    set_handler(map, true, &JsonSerializer::_serialize<signed char>, 0x1802, 0x0400);
    set_handler(map, true, &JsonSerializer::_serialize<unsigned char>, 0x1002, 0x0C00);
    set_handler(map, true, &JsonSerializer::_serialize<short>, 0x2802, 0x0400);
    set_handler(map, true, &JsonSerializer::_serialize<unsigned short>, 0x2002, 0x0C00);
    set_handler(map, true, &JsonSerializer::_serialize<int>, 0x4802, 0x0400);
    set_handler(map, true, &JsonSerializer::_serialize<unsigned int>, 0x4002, 0x0C00);
    set_handler(map, true, &JsonSerializer::_serialize<long long>, 0x8802, 0x0400);
    set_handler(map, true, &JsonSerializer::_serialize<unsigned long long>, 0x8002, 0x0C00);
    set_handler(map, true, &JsonSerializer::_serialize_float, 0x4402, 0);
    set_handler(map, true, &JsonSerializer::_serialize_double, 0x8402, 0);
    return map;
}

constexpr JsonSerializer::escape_map_t make_escape_map() {
    JsonSerializer::escape_map_t map{};
    map._v[static_cast<unsigned char>('"')] = '"';
    map._v[static_cast<unsigned char>('\\')] = '\\';
    map._v[static_cast<unsigned char>('/')] = '/';
    map._v[static_cast<unsigned char>('\b')] = 'b';
    map._v[static_cast<unsigned char>('\f')] = 'f';
    map._v[static_cast<unsigned char>('\n')] = 'n';
    map._v[static_cast<unsigned char>('\r')] = 'r';
    map._v[static_cast<unsigned char>('\t')] = 't';
    return map;
}

inline bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Decimal text of an integer, written backwards from the end of a buffer of
// at least 21 bytes; returns the first byte. Same text as the printf forms.
char* format_unsigned(unsigned long long value, char* end) {
    // The do-while writes at least one digit, so zero comes out as "0". For 305, the loop stores
    // '5', '0', '3' backwards and returns a pointer to "305".
    char* p = end;
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return p;
}

void push_integer(long long value, vask::AutoBuffer& buf) {
    char text[24];
    char* end = text + sizeof(text);
    // Negating in unsigned arithmetic keeps the smallest long long in range: -9223372036854775808
    // gives the magnitude 9223372036854775808, which has no positive signed counterpart.
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    char* p = format_unsigned(magnitude, end);
    if (value < 0) {
        *--p = '-';
    }
    buf.push(p, static_cast<size_t>(end - p));
}

void push_integer(unsigned long long value, vask::AutoBuffer& buf) {
    char text[24];
    char* end = text + sizeof(text);
    char* p = format_unsigned(value, end);
    buf.push(p, static_cast<size_t>(end - p));
}

// Signed kinds return long long and unsigned kinds return unsigned long long, so the matching
// push_integer overload is chosen and only signed values can get a '-'.
template <typename T>
struct integer_access;
template <>
struct integer_access<signed char> {
    static long long get(const IVar& v) { return v.to_int8(); }
};
template <>
struct integer_access<unsigned char> {
    static unsigned long long get(const IVar& v) { return v.to_uint8(); }
};
template <>
struct integer_access<short> {
    static long long get(const IVar& v) { return v.to_int16(); }
};
template <>
struct integer_access<unsigned short> {
    static unsigned long long get(const IVar& v) { return v.to_uint16(); }
};
template <>
struct integer_access<int> {
    static long long get(const IVar& v) { return v.to_int32(); }
};
template <>
struct integer_access<unsigned int> {
    static unsigned long long get(const IVar& v) { return v.to_uint32(); }
};
template <>
struct integer_access<long long> {
    static long long get(const IVar& v) { return v.to_int64(); }
};
template <>
struct integer_access<unsigned long long> {
    static unsigned long long get(const IVar& v) { return v.to_uint64(); }
};

}  // namespace

constexpr char JsonSerializer::DEFAULT_DOUBLE_FORMATER[11];
// These are constant-initialised, so writers used during static initialisation of other units
// already find the tables filled.
constexpr JsonSerializer::escape_map_t JsonSerializer::_s_escape_map = make_escape_map();
constexpr JsonSerializer::handler_map_t JsonSerializer::_s_type_map = make_type_map();
constexpr JsonSerializer::handler_map_t JsonSerializer::_s_subtype_map = make_subtype_map();

JsonSerializer::JsonSerializer() : _escape_chinese(false), _encoding(ANY) {
    // Each writer starts from the "%g" format. Both arrays are 11 bytes, so the copy includes the
    // terminator.
    std::memcpy(_double_formater, DEFAULT_DOUBLE_FORMATER, sizeof(_double_formater));
}

void JsonSerializer::serialize(const IVar& var, vask::AutoBuffer& buf) {
    unsigned short mask = var.get_mask();
    // The number bit is tested first, so a number is never dispatched through the low-byte table.
    handler_t handler =
        (mask & IVar::IS_NUMBER) != 0 ? _s_subtype_map._v[mask >> 8] : _s_type_map._v[mask & 0xFF];
    (this->*handler)(var, buf);
}

template <typename T>
void JsonSerializer::_serialize(const IVar& var, vask::AutoBuffer& buf) {
    push_integer(integer_access<T>::get(var), buf);
}

template void JsonSerializer::_serialize<signed char>(const IVar&, vask::AutoBuffer&);
template void JsonSerializer::_serialize<unsigned char>(const IVar&, vask::AutoBuffer&);
template void JsonSerializer::_serialize<short>(const IVar&, vask::AutoBuffer&);
template void JsonSerializer::_serialize<unsigned short>(const IVar&, vask::AutoBuffer&);
template void JsonSerializer::_serialize<int>(const IVar&, vask::AutoBuffer&);
template void JsonSerializer::_serialize<unsigned int>(const IVar&, vask::AutoBuffer&);
template void JsonSerializer::_serialize<long long>(const IVar&, vask::AutoBuffer&);
template void JsonSerializer::_serialize<unsigned long long>(const IVar&, vask::AutoBuffer&);

void JsonSerializer::_push_real(double value, vask::AutoBuffer& buf) const {
    char text[64];
    int n = std::snprintf(text, sizeof(text), _double_formater, value);
    if (!std::isfinite(value)) {
        // The reader takes "+inf" and "+nan" as numbers, not "inf" and "nan".
        if (n > 0 && ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'))) {
            buf.push('+');
        }
    } else if (n <= 0 || static_cast<size_t>(n) >= sizeof(text) ||
               std::strtod(text, NULL) != value) {
        // Six significant digits lose data (1234567.8 would become 1.23457e+06);
        // seventeen always read back exactly.
        n = std::snprintf(text, sizeof(text), "%.17g", value);
    }
    // The length is clamped to 63 because snprintf reports the untruncated length. Nothing is
    // written when n is not positive.
    if (n > 0) {
        buf.push(text,
                 static_cast<size_t>(n) < sizeof(text) ? static_cast<size_t>(n) : sizeof(text) - 1);
    }
}

void JsonSerializer::serialize_null(const IVar&, vask::AutoBuffer& buf) {
    buf.push("null", 4);
}

void JsonSerializer::_serialize_float(const IVar& var, vask::AutoBuffer& buf) {
    _push_real(static_cast<double>(var.to_float()), buf);
}

void JsonSerializer::_serialize_double(const IVar& var, vask::AutoBuffer& buf) {
    _push_real(var.to_double(), buf);
}

void JsonSerializer::serialize_bool(const IVar& var, vask::AutoBuffer& buf) {
    if (var.to_bool()) {
        buf.push(vask::AutoBuffer::TRUE_LITERAL, vask::AutoBuffer::TRUE_LITERAL_LEN);
    } else {
        buf.push(vask::AutoBuffer::FALSE_LITERAL, vask::AutoBuffer::FALSE_LITERAL_LEN);
    }
}

void JsonSerializer::serialize_int32(const IVar& var, vask::AutoBuffer& buf) {
    push_integer(static_cast<long long>(var.to_int32()), buf);
}

void JsonSerializer::serialize_int64(const IVar& var, vask::AutoBuffer& buf) {
    push_integer(var.to_int64(), buf);
}

void JsonSerializer::serialize_double(const IVar& var, vask::AutoBuffer& buf) {
    _push_real(var.to_double(), buf);
}

void JsonSerializer::serialize_string(const IVar& var, vask::AutoBuffer& buf) {
    serialize_cstring(var.c_str(), buf, true);
}

// The callable's text is written without quotes.
void JsonSerializer::serialize_callable(const IVar& var, vask::AutoBuffer& buf) {
    serialize_cstring(var.to_string().c_str(), buf, false);
}

void JsonSerializer::serialize_array(const IVar& var, vask::AutoBuffer& buf) {
    // Elements by position: the same order as the iterator handles, without
    // an iterator object and a handle comparison per element.
    buf.push('[');
    // An empty array gives "[]".
    const size_t n = var.size();
    for (size_t i = 0; i < n; ++i) {
        if (i != 0) {
            buf.push(',');
        }
        serialize(var.get(i), buf);
    }
    buf.push(']');
}

void JsonSerializer::serialize_dict(const IVar& var, vask::AutoBuffer& buf) {
    // size() bounds the walk, so the handles are never compared.
    buf.push('{');
    const size_t n = var.size();
    DictConstIterator it = var.dict_begin();
    for (size_t i = 0; i < n; ++i, ++it) {
        if (i != 0) {
            buf.push(',');
        }
        // Names are escaped the same way as string values.
        serialize_cstring(it->key().c_str(), buf, true);
        buf.push(':');
        serialize(it->value(), buf);
    }
    buf.push('}');
}

void JsonSerializer::serialize_cstring(const char* str, vask::AutoBuffer& buf, bool quote) {
    if (quote) {
        buf.push('"');
    }
    // Both branches end in serialize_any_cstring, because the GBK variant only forwards to it.
    if (_encoding == GBK) {
        serialize_gbk_cstring(str, buf);
    } else {
        serialize_any_cstring(str, buf);
    }
    if (quote) {
        buf.push('"');
    }
}

void JsonSerializer::serialize_any_cstring(const char* str, vask::AutoBuffer& buf) {
    // Runs that need no escape are copied whole; escaped text is gathered on
    // the stack, so the buffer sees a few pieces per string, not each byte.
    char chunk[256];
    size_t used = 0;
    const char* p = str;
    for (;;) {
        // The scan stops at NUL or at a byte below 0x80 that has an escape letter. Bytes of 0x80
        // and above are copied unchanged and never index the 128-entry table. Control bytes
        // without a letter also stay raw.
        const char* run = p;
        unsigned char c = static_cast<unsigned char>(*p);
        while (c != 0 && (c >= 0x80 || _s_escape_map._v[c] == 0)) {
            c = static_cast<unsigned char>(*++p);
        }
        size_t length = static_cast<size_t>(p - run);
        if (used + length > sizeof(chunk) - 6) {
            buf.push(chunk, used);
            used = 0;
            if (length > sizeof(chunk) - 6) {
                buf.push(run, length);
                length = 0;
            }
        }
        std::memcpy(chunk + used, run, length);
        used += length;
        // A worked case: for a"b, the run "a" is copied, the quote becomes \" and the run "b" ends
        // at the NUL, giving a\"b.
        if (c == 0) {
            break;
        }
        // The && chain stops at the first byte that is not a hex digit, so a NUL within the five
        // bytes ends the reads there.
        if (c == '\\' && p[1] == 'u' && is_hex_digit(p[2]) && is_hex_digit(p[3]) &&
            is_hex_digit(p[4]) && is_hex_digit(p[5])) {
            // The reader keeps \uXXXX as these six bytes; doubling the
            // backslash would turn the escape into different text.
            std::memcpy(chunk + used, p, 6);
            used += 6;
            p += 6;
        } else {
            chunk[used++] = '\\';
            chunk[used++] = _s_escape_map._v[c];
            // A lone backslash becomes \\, and '/' becomes \/.
            ++p;
        }
    }
    buf.push(chunk, used);
}

void JsonSerializer::serialize_gbk_cstring(const char* str, vask::AutoBuffer& buf) {
    serialize_any_cstring(str, buf);
}

void JsonSerializer::serialize_raw(const IVar& var, vask::AutoBuffer& buf) {
    static const char digits[] = "0123456789abcdef";
    raw_t raw = var.to_raw();
    const unsigned char* bytes = static_cast<const unsigned char*>(raw.data);
    if (bytes == NULL) {
        // A view without bytes has nothing to read, whatever length it claims.
        raw.length = 0;
    }
    // The reserve covers the 7 bytes of unhex(" and the 2 bytes of "), plus two digits per byte.
    // It is skipped when that size would overflow size_t.
    if (raw.length <= (static_cast<size_t>(-1) - buf.size() - 9) / 2) {
        buf.reserve(buf.size() + raw.length * 2 + 9);
    }
    buf.push("unhex(\"", 7);
    char chunk[256];
    size_t used = 0;
    for (size_t i = 0; i < raw.length; ++i) {
        // The high nibble comes first, in lowercase: the byte 0xA5 becomes "a5". Since chunk holds
        // 256 bytes, whole pairs fill it exactly before each flush.
        chunk[used++] = digits[bytes[i] >> 4];
        chunk[used++] = digits[bytes[i] & 0x0F];
        if (used == sizeof(chunk)) {
            buf.push(chunk, used);
            used = 0;
        }
    }
    // An empty view gives unhex("").
    buf.push(chunk, used);
    buf.push("\")", 2);
}

// Kinds that neither table maps produce no text at all.
void JsonSerializer::serialize_unknown(const IVar&, vask::AutoBuffer&) {}

}  // namespace var
}  // namespace vask
