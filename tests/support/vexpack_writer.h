// Builds vexpack bytes for tests, straight from the format's tables: the
// header record is chosen by the type byte, lengths are little-endian and
// names carry their NUL. The raw forms let a test state any length or
// count, so malformed and hostile data can be written as easily as good.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace vexpack_writer {

// value in `width` little-endian bytes.
inline std::string le(uint64_t value, int width) {
    std::string out;
    for (int i = 0; i < width; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return out;
}

// The bytes of a value of type T as they sit in memory (host order, which
// the format shares on the little-endian hosts this system runs on).
template <typename T>
std::string bytes_of(T value) {
    std::string out(sizeof(T), '\0');
    std::memcpy(&out[0], &value, sizeof(T));
    return out;
}

// A header by the type byte's rules: fixed-size items have no length
// field, short ones a one-byte and long ones a four-byte content length.
// `name` is written as given (no NUL added), its length stored in one byte.
inline std::string raw_header(unsigned char type, const std::string& name, uint64_t content_len) {
    std::string out(1, static_cast<char>(type));
    out.push_back(static_cast<char>(name.size()));
    if ((type & 0x0F) == 0) {
        out += le(content_len, (type & 0x80) ? 1 : 4);
    }
    return out + name;
}

// A whole item whose name (when not empty) gets its terminating NUL.
inline std::string item(unsigned char type, const std::string& content,
                        const std::string& name = "") {
    return raw_header(type, name.empty() ? name : name + '\0', content.size()) + content;
}

inline std::string concat(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& part : parts) {
        out += part;
    }
    return out;
}

// An object (0x10), array (0x20) or object-isoarray (0x40): the item count,
// then the items. The count is the number of items unless one is given.
inline std::string pack(unsigned char type, std::initializer_list<std::string> items,
                        const std::string& name = "", int64_t count = -1) {
    return item(type, le(count < 0 ? items.size() : uint64_t(count), 4) + concat(items), name);
}

inline std::string object(std::initializer_list<std::string> items, const std::string& name = "") {
    return pack(0x10, items, name);
}

inline std::string array(std::initializer_list<std::string> items, const std::string& name = "") {
    return pack(0x20, items, name);
}

// An isoarray: the element type, then the packed element bytes.
inline std::string isoarray(unsigned char element_type, const std::string& elements,
                            const std::string& name = "") {
    return item(0x30, std::string(1, static_cast<char>(element_type)) + elements, name);
}

inline std::string i32(int32_t v, const std::string& name = "") {
    return item(0x14, bytes_of(v), name);
}

// A long (0x50) or short (0xD0) string holding text and its NUL.
inline std::string str(const std::string& text, const std::string& name = "",
                       unsigned char type = 0x50) {
    return item(type, text + '\0', name);
}

// `levels` pairs of arrays in one array, each pair an array P holding only
// the header of an array C that claims every byte to the end: C reaches
// past P over the pairs that follow. A decoder that lets a child outrun
// its parent walks what follows each pair twice, once through C and once
// more through the outer array: the work doubles with every 20 bytes.
inline std::string overreaching_chain(int levels) {
    const uint64_t total = 10 + 20 * uint64_t(levels) + 3;
    std::string out = raw_header(0x20, "", total - 6) + le(1, 4);
    for (int i = 0; i < levels; ++i) {
        const uint64_t child_offset = out.size() + 10;
        out += raw_header(0x20, "", 4 + 10) + le(1, 4);
        out += raw_header(0x20, "", total - child_offset - 6) + le(1, 4);
    }
    return out + item(0x11, "\x01");
}

}  // namespace vexpack_writer
