// Byte layouts of vexpack headers, read in place from unaligned bytes.
// The records are packed to match the data exactly; every multi-byte field
// is little-endian on the wire whatever the host. Item sizes are summed in
// 64 bits so that a hostile 32-bit length cannot wrap them.
#pragma once

#include <cstdint>

namespace vexpack {
namespace protocol {

inline unsigned int from_little_endian(unsigned int wire) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return __builtin_bswap32(wire);
#else
    return wire;
#endif
}

#pragma pack(push, 1)

// A fixed-size item: the low type nibble is the value's byte count.
struct short_item {
    unsigned char type;
    unsigned char name_len;

    unsigned int name_offset() const { return sizeof(short_item); }
    unsigned int content_len() const { return type & 0x0F; }
    unsigned int content_offset() const { return name_offset() + name_len; }
    uint64_t size() const { return uint64_t(content_offset()) + content_len(); }
};

// A variable-size item with a one-byte content length.
struct short_vitem {
    unsigned char type;
    unsigned char name_len;
    unsigned char _content_len;

    unsigned int name_offset() const { return sizeof(short_vitem); }
    unsigned int content_len() const { return _content_len; }
    unsigned int content_offset() const { return name_offset() + name_len; }
    uint64_t size() const { return uint64_t(content_offset()) + content_len(); }
};

// A variable-size item with a four-byte content length; every container
// uses this one.
struct long_vitem {
    unsigned char type;
    unsigned char name_len;
    unsigned int _content_len;

    unsigned int name_offset() const { return sizeof(long_vitem); }
    unsigned int content_len() const { return from_little_endian(_content_len); }
    unsigned int content_offset() const { return name_offset() + name_len; }
    uint64_t size() const { return uint64_t(content_offset()) + content_len(); }
};

// First bytes of an object, array or object-isoarray value.
struct long_pack {
    unsigned int _item_count;

    unsigned int item_count() const { return from_little_endian(_item_count); }
};

// First byte of an isoarray value: the type shared by all its elements.
struct isoarray {
    unsigned char type;
};

#pragma pack(pop)

static_assert(sizeof(short_item) == 2, "short_item must be packed");
static_assert(sizeof(short_vitem) == 3, "short_vitem must be packed");
static_assert(sizeof(long_vitem) == 6, "long_vitem must be packed");
static_assert(sizeof(long_pack) == 4, "long_pack must be packed");
static_assert(sizeof(isoarray) == 1, "isoarray must be packed");

// Type bytes this system interprets.
enum item_type : unsigned char {
    TYPE_OBJECT = 0x10,
    TYPE_ARRAY = 0x20,
    TYPE_ISOARRAY = 0x30,
    TYPE_OBJECT_ISOARRAY = 0x40,
    TYPE_INT8 = 0x11,
    TYPE_INT16 = 0x12,
    TYPE_INT32 = 0x14,
    TYPE_INT64 = 0x18,
    TYPE_UINT8 = 0x21,
    TYPE_UINT16 = 0x22,
    TYPE_UINT32 = 0x24,
    TYPE_UINT64 = 0x28,
    TYPE_BOOL = 0x31,
    TYPE_FLOAT = 0x44,
    TYPE_DOUBLE = 0x48,
    TYPE_STRING = 0x50,
    TYPE_SHORT_STRING = 0xD0,
    TYPE_BINARY = 0x60,
    TYPE_SHORT_BINARY = 0xE0,
    TYPE_NULL = 0x61,
};

// Masks of the type byte.
const unsigned char FIXED_SIZE_MASK = 0x0F;
const unsigned char KIND_MASK = 0x70;
const unsigned char SHORT_HEADER_FLAG = 0x80;

}  // namespace protocol
}  // namespace vexpack
