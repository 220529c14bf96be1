/*
 * Tests VexpackDeserializer on byte strings built with the vexpack_writer helpers, decoding in
 * both DEEP and SHALLOW copy modes. render turns a result into text that keeps number width and
 * sign and whether a string is owned or borrowed. decode turns that text, or the exception thrown,
 * into one comparable string. The cases cover every item kind and object-isoarrays becoming row
 * dicts. They also cover refusal of malformed or oversized input without large allocations, the
 * nesting limit, size from headers alone, where shallow values point, and how the stored result
 * changes across calls.
 */
#include "vask/var/VexpackDeserializer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "tests/support/exception_text.h"
#include "tests/support/test_mempools.h"
#include "tests/support/vexpack_writer.h"
#include "vask/var/IRef.h"
#include "vask/var/Null.h"
#include "vask/var/ShallowRaw.h"
#include "vask/var/ShallowString.h"
#include "vask/var/String.h"
#include "vaskext/var/serializer/JsonSerializer.h"

using namespace vexpack_writer;
using vask::var::IVar;
using vask::var::VexpackDeserializer;

namespace {

// Unwraps one level of reference, so dict entries held through refs render as their values.
const IVar& referent(const IVar& v) {
    return v.is_ref() ? dynamic_cast<const vask::var::IRef&>(v).ref() : v;
}

// A value tree as text that keeps what JSON would lose: the number's
// width and sign, and whether a text is owned ("...") or borrowed (s"...").
std::string render(const IVar& value) {
    const IVar& v = referent(value);
    if (v.is_dict()) {
        std::string out = "{";
        for (vask::var::DictConstIterator it = v.dict_begin(); it != v.dict_end(); ++it) {
            // A comma is added only once out holds more than the opening brace.
            out += (out.size() > 1 ? "," : "") + std::string(it->key().c_str()) + ":" +
                   render(it->value());
        }
        return out + "}";
    }
    if (v.is_array()) {
        std::string out = "[";
        for (size_t i = 0; i < v.size(); ++i) {
            out += (i ? "," : "") + render(v.get(i));
        }
        return out + "]";
    }
    if (v.is_string()) {
        // Only the concrete type tells a borrowed string from an owned one, hence the
        // dynamic_cast.
        const bool shallow = dynamic_cast<const vask::var::ShallowString*>(&v) != nullptr;
        return (shallow ? "s\"" : "\"") + std::string(v.c_str(), v.c_str_len()) + "\"";
    }
    if (v.is_raw()) {
        std::string out = "raw(";
        const vask::var::raw_t raw = v.to_raw();
        for (size_t i = 0; i < raw.length; ++i) {
            char hex[4];
            // Four bytes hold two hex digits plus the NUL written by snprintf.
            std::snprintf(hex, sizeof(hex), "%02x", static_cast<const unsigned char*>(raw.data)[i]);
            out += hex;
        }
        return out + ")";
    }
    if (v.is_bool()) {
        return v.to_bool() ? "true" : "false";
    }
    if (v.is_number()) {
        // Integer kinds are tested first; any number that is none of them and not float is shown
        // as d.
        const char* kind = v.is_int8()     ? "i8"
                           : v.is_uint8()  ? "u8"
                           : v.is_int16()  ? "i16"
                           : v.is_uint16() ? "u16"
                           : v.is_int32()  ? "i32"
                           : v.is_uint32() ? "u32"
                           : v.is_int64()  ? "i64"
                           : v.is_uint64() ? "u64"
                           : v.is_float()  ? "f"
                                           : "d";
        return std::string(kind) + ":" + v.to_string().c_str();
    }
    // Kinds not matched above render as "?", so an unexpected kind shows up as a failing case.
    return v.is_null() ? "null" : "?";
}

// The decoded tree rendered, or what the decode threw.
std::string decode(const std::string& data, VexpackDeserializer::copy_option_t option) {
    // A fresh pool per decode keeps values from one mode out of the other.
    vask::ResourcePool rp;
    VexpackDeserializer deserializer(rp);
    deserializer.set_copy_option(option);
    std::string out;
    std::string error =
        thrown_text([&] { out = render(deserializer.deserialize(data.data(), data.size())); });
    // A leading "!" marks an exception, so an error message can never equal a rendered tree.
    return error.empty() ? out : "!" + error;
}

struct Case {
    const char* what;
    std::string data;
    std::string deep;     // expected with DEEP
    std::string shallow;  // expected with SHALLOW
};

void check(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) {
        // Every case is decoded twice, once in each copy mode, with its own expected text.
        EXPECT_EQ(c->deep, decode(c->data, VexpackDeserializer::DEEP)) << c->what;
        EXPECT_EQ(c->shallow, decode(c->data, VexpackDeserializer::SHALLOW)) << c->what;
    }
}

TEST(VexpackDeserializer, DecodesEveryKindInBothModes) {
    const std::string two_ints = bytes_of(int32_t(1)) + bytes_of(int32_t(2));
    // An object-isoarray with field "a" holding two int32 and field "b" holding two strings; row i
    // takes item i of every field.
    const std::string table =
        pack(0x40, {isoarray(0x14, two_ints, "a"), array({str("x"), str("y")}, "b")});
    // Notable expectations. Bytes after the top item are ignored. Any non-zero bool byte is true.
    // Deleted items inside an object are skipped, and a repeated name keeps the later value. A
    // string whose last byte is not NUL is trimmed in DEEP but rejected with wrong len:3 in
    // SHALLOW. Strings are owned in DEEP and borrowed in SHALLOW, except the empty one. The row
    // count comes from the first field, so later extra items, even invalid ones, are never read.
    const Case cases[] = {
        {"int8", item(0x11, "\x80"), "i8:-128", "i8:-128"},
        {"int16", item(0x12, le(0x8001, 2)), "i16:-32767", "i16:-32767"},
        {"int32 with trailing bytes", i32(42) + "junk", "i32:42", "i32:42"},
        {"int64", item(0x18, le(uint64_t(-5), 8)), "i64:-5", "i64:-5"},
        {"uint8", item(0x21, "\xff"), "u8:255", "u8:255"},
        {"uint16", item(0x22, le(0xFFFF, 2)), "u16:65535", "u16:65535"},
        {"uint32", item(0x24, le(0xFFFFFFFF, 4)), "u32:4294967295", "u32:4294967295"},
        {"uint64", item(0x28, le(UINT64_MAX, 8)), "u64:18446744073709551615",
         "u64:18446744073709551615"},
        {"float", item(0x44, bytes_of(1.5f)), "f:1.5", "f:1.5"},
        {"double", item(0x48, bytes_of(-2.25)), "d:-2.25", "d:-2.25"},
        {"bool false", item(0x31, std::string(1, '\0')), "false", "false"},
        {"bool any non-zero", item(0x31, "\x02"), "true", "true"},
        {"null", item(0x61, "\x07"), "null", "null"},
        {"long string", str("abc"), "\"abc\"", "s\"abc\""},
        {"short string", str("hi", "", 0xD0), "\"hi\"", "s\"hi\""},
        {"string of length 0", item(0x50, ""), "\"\"", "\"\""},
        {"string without its NUL", item(0x50, "abcd"), "\"abc\"",
         "!vask::BadArgumentException: wrong len:3"},
        {"long binary", item(0x60, "\x01\xab\xff"), "raw(01abff)", "raw(01abff)"},
        {"short binary", item(0xE0, "\x07"), "raw(07)", "raw(07)"},
        {"empty binary", item(0x60, ""), "raw()", "raw()"},
        {"object, deleted items skipped",
         object({i32(1, "b"), item(0x04, "xxxx"), str("t", "a"), item(0x80, "")}),
         "{a:\"t\",b:i32:1}", "{a:s\"t\",b:i32:1}"},
        {"repeated name keeps the later value", object({i32(1, "a"), i32(2, "a")}), "{a:i32:2}",
         "{a:i32:2}"},
        {"array, names unused", array({i32(1, "x"), item(0x61, std::string(1, '\0')), array({})}),
         "[i32:1,null,[]]", "[i32:1,null,[]]"},
        {"isoarray of uint32", isoarray(0x24, le(1, 4) + le(2, 4)), "[u32:1,u32:2]",
         "[u32:1,u32:2]"},
        {"isoarray of bools", isoarray(0x31, std::string("\0\1", 2)), "[false,true]",
         "[false,true]"},
        {"nested", object({object({array({str("deep")}, "l")}, "o")}), "{o:{l:[\"deep\"]}}",
         "{o:{l:[s\"deep\"]}}"},
        {"object-isoarray becomes rows", table, "[{a:i32:1,b:\"x\"},{a:i32:2,b:\"y\"}]",
         "[{a:i32:1,b:s\"x\"},{a:i32:2,b:s\"y\"}]"},
        {"object-isoarray with no fields", pack(0x40, {}), "[]", "[]"},
        {"a stored count short of the items never stops a walk",
         pack(0x20, {item(0x21, "\1"), item(0x21, "\2")}, "", 0), "[u8:1,u8:2]", "[u8:1,u8:2]"},
        {"as many items as the bytes can hold",
         pack(0x20, {item(0x21, "\1"), item(0x21, "\2")}, "", 2), "[u8:1,u8:2]", "[u8:1,u8:2]"},
        {"object-isoarray items beyond the first field's count unread",
         pack(0x40, {array({i32(7)}, "a"), array({i32(8), item(0x13, "bad")}, "b")}),
         "[{a:i32:7,b:i32:8}]", "[{a:i32:7,b:i32:8}]"},
    };
    check(std::begin(cases), std::end(cases));
}

// Shallow and owned strings serialize the same way, so both modes must give identical JSON rows.
TEST(VexpackDeserializer, ObjectIsoarrayWritesAsJsonRows) {
    const std::string data =
        pack(0x40, {isoarray(0x14, bytes_of(int32_t(1)) + bytes_of(int32_t(2)), "a"),
                    array({str("x"), str("y")}, "b")});
    for (VexpackDeserializer::copy_option_t option :
         {VexpackDeserializer::DEEP, VexpackDeserializer::SHALLOW}) {
        vask::ResourcePool rp;
        VexpackDeserializer deserializer(rp);
        deserializer.set_copy_option(option);
        vask::AutoBuffer json(64);
        vask::var::JsonSerializer().serialize(deserializer.deserialize(data.data(), data.size()),
                                              json);
        // The int32 field, written as 1 and 2, keeps its numbers.
        EXPECT_STREQ("[{\"a\":1,\"b\":\"x\"},{\"a\":2,\"b\":\"y\"}]", json.c_str());
    }
}

TEST(VexpackDeserializer, RefusesMalformedAndHostileInput) {
    const std::string two_ints = bytes_of(int32_t(1)) + bytes_of(int32_t(2));
    std::string nested_512 = i32(1);
    // Wraps the int32 in 512 arrays, the deepest nesting accepted; one more level, in the last
    // case, is refused.
    for (int i = 0; i < 512; ++i) {
        nested_512 = array({nested_512});
    }
    const std::string bad_data = "!vask::ParseErrorException: bad data";
    const std::string overflow = "!vask::OutOfBoundException: Buffer overflow";
    const struct {
        const char* what;
        std::string data;
        std::string expected;
    } cases[] = {
        {"empty buffer", "", overflow},
        {"header longer than the buffer", std::string("\x10\0", 2),
         "!vask::OutOfBoundException: buffer too small! max_size[2] expect[>=6]"},
        {"deleted top item", item(0x04, "abcd") + "z",
         "!vask::ParseErrorException: bad vexpack data, unknown vexpack item type, buffer size:7"},
        {"unknown fixed type", item(0x13, "abc"),
         "!vask::BadArgumentException: invalid dunpack item type 19"},
        {"container kind with a short header", item(0x90, le(0, 4)),
         "!vask::BadArgumentException: invalid dunpack item type 144"},
        {"unnamed item in an object", object({i32(1)}), bad_data},
        {"value of an unnamed item is decoded first", object({item(0x13, "abc")}),
         "!vask::BadArgumentException: invalid dunpack item type 19"},
        {"129 fields", pack(0x40, {}, "", 129),
         "!vask::OutOfBoundException: too many isoarray fields! found 129"},
        {"128 fields are allowed", pack(0x40, {}, "", 128),
         "!vask::OutOfBoundException: cannot fetch field 0/128"},
        {"fewer fields than stated", pack(0x40, {isoarray(0x14, two_ints, "a")}, "", 2),
         "!vask::OutOfBoundException: cannot fetch field  1/2"},
        {"field shorter than the first",
         pack(0x40, {isoarray(0x14, two_ints, "a"), array({str("x")}, "b")}),
         "!vask::OutOfBoundException: cannot fetch item from field  1/2 named b"},
        {"field that is no container", pack(0x40, {i32(1, "a")}), bad_data},
        {"unnamed field", pack(0x40, {isoarray(0x14, two_ints)}), bad_data},
        // Two 3-byte items are all that six bytes can hold.
        {"first field states more rows than its bytes hold",
         pack(0x40, {pack(0x20, {item(0x21, "\1"), item(0x21, "\2")}, "a", 3)}), bad_data},
        {"first field states 2^32-1 rows", pack(0x40, {pack(0x20, {}, "a", 0xFFFFFFFF)}), bad_data},
        {"array states more items than its bytes hold",
         pack(0x20, {item(0x21, "\1"), item(0x21, "\2")}, "", 3), bad_data},
        {"object states 2^32-1 items", pack(0x10, {i32(1, "a")}, "", 0xFFFFFFFF), bad_data},
        {"nested array states 2^32-1 items", array({pack(0x20, {}, "", 0xFFFFFFFF)}), bad_data},
        {"size beyond 32 bits is not wrapped", raw_header(0x60, std::string(250, 'n'), 0xFFFFFFFF),
         "!vask::OutOfBoundException: buffer too small! max_size[256] expect[>=4294967551]"},
        {"isoarray without its element type", raw_header(0x30, "", 0) + "\x14" + two_ints,
         bad_data},
        {"512 levels of nesting", nested_512,
         std::string(512, '[') + "i32:1" + std::string(512, ']')},
        // 493 bytes: decoded by walking every overreaching child, this took
        // seconds and gigabytes.
        {"containers reaching past their parents", overreaching_chain(24), bad_data},
        {"item ending past its array", raw_header(0x20, "", 4 + 3) + le(1, 4) + i32(5), bad_data},
        {"513 levels of nesting", array({nested_512}),
         "!vask::ParseErrorException: nesting deeper than 512 levels"},
    };
    // Every refusal must be identical in both copy modes.
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, decode(c.data, VexpackDeserializer::DEEP)) << c.what;
        EXPECT_EQ(c.expected, decode(c.data, VexpackDeserializer::SHALLOW)) << c.what;
    }
}

// A field claiming a million rows while its bytes hold one item must fail before any row dicts are
// allocated.
TEST(VexpackDeserializer, RowsAreNotAllocatedForACountTheBytesCannotHold) {
    vask_test::counting_mempool memory;
    // The pool allocates through counting_mempool, so the bytes still held after the failure can
    // be checked.
    vask::ResourcePool rp(memory);
    VexpackDeserializer deserializer(rp);
    const std::string data = pack(0x40, {pack(0x20, {i32(1)}, "a", 1000000)});
    EXPECT_EQ("vask::ParseErrorException: bad data",
              thrown_text([&] { deserializer.deserialize(data.data(), data.size()); }));
    // A million row dictionaries would be tens of megabytes.
    EXPECT_LT(memory.outstanding_bytes(), 4096u);
}

// getVexpackSize works from the header bytes alone. Sizes are 64-bit sums, so a 32-bit length of
// 0xFFFFFFFF plus the 8 bytes before the data gives 4294967303 with no wrap. Items of type 0x00 or
// 0x04 report 0, and an empty buffer throws.
TEST(VexpackDeserializer, ItemSizeFromTheHeaderAlone) {
    const struct {
        std::string data;
        std::string expected;
    } cases[] = {
        {"\x14", "2"},
        {std::string("\x14\x03", 2), "9"},
        {std::string("\xd0\0", 2), "3"},
        {std::string("\xd0\x02\x05", 3), "10"},
        {std::string("\x50\0\0", 3), "6"},
        {raw_header(0x10, "ab", 0xFFFFFFFF), "4294967303"},
        {item(0x00, "abc"), "0"},
        {item(0x04, "abcd"), "0"},
        {"", "vask::OutOfBoundException: Buffer overflow"},
    };
    for (const auto& c : cases) {
        std::string got;
        const std::string error = thrown_text([&] {
            // Buffer takes a non-const pointer, so the const test data needs a cast.
            vexpack::Buffer buffer(const_cast<char*>(c.data.data()), c.data.size());
            got = std::to_string(vask::var::getVexpackSize(buffer));
        });
        EXPECT_EQ(c.expected, error.empty() ? got : error);
    }
}

TEST(VexpackDeserializer, ShallowValuesPointIntoTheInputDeepOnesDoNot) {
    // The offsets of "abc" and of bytes 01 02 inside data are where shallow values are expected to
    // point.
    const std::string data = object({str("abc", "s"), item(0x60, "\x01\x02", "r")});
    const char* s_value = data.data() + data.find("abc");
    const char* r_value = data.data() + data.find("\x01\x02");
    for (VexpackDeserializer::copy_option_t option :
         {VexpackDeserializer::DEEP, VexpackDeserializer::SHALLOW}) {
        vask::ResourcePool rp;
        VexpackDeserializer deserializer(rp);
        deserializer.set_copy_option(option);
        IVar& root = deserializer.deserialize(data.data(), data.size());
        const bool shallow = option == VexpackDeserializer::SHALLOW;
        // SHALLOW must return pointers into the input itself, and DEEP must return copies at other
        // addresses.
        EXPECT_EQ(shallow, root[vask::string("s")].c_str() == s_value);
        EXPECT_EQ(shallow, root[vask::string("r")].to_raw().data == r_value);
        // The text is the same in both modes; only where it lives differs.
        EXPECT_STREQ("abc", root[vask::string("s")].c_str());
    }
}

TEST(VexpackDeserializer, ResultKeepsTheLastSuccessfulDecode) {
    vask::ResourcePool rp;
    VexpackDeserializer deserializer(rp);
    // Before any decode the result is the shared Null::null and the mode is DEEP.
    EXPECT_EQ(&vask::var::Null::null, &deserializer.get_result());
    EXPECT_EQ(VexpackDeserializer::DEEP, deserializer.get_copy_option());
    // set_opt returns -1 for these arguments and leaves the copy mode unchanged.
    EXPECT_EQ(-1, deserializer.set_opt(1, "x", 1));
    EXPECT_EQ(VexpackDeserializer::DEEP, deserializer.get_copy_option());

    const std::string number = i32(42);
    // try_deserialize returns the item's full size, 6 bytes here, and stores the decoded tree as
    // the result.
    EXPECT_EQ(6u, deserializer.try_deserialize(number.data(), number.size()));
    IVar& first = deserializer.get_result();
    EXPECT_EQ("i32:42", render(first));

    // Too few bytes: the size needed comes back and nothing is decoded.
    const std::string header_only("\x10\0", 2);
    // With only the header present, the needed size comes back instead of a decode, and the
    // previous result stays.
    EXPECT_EQ(6u, deserializer.try_deserialize(header_only.data(), header_only.size()));
    EXPECT_EQ(&first, &deserializer.get_result());
    const std::string broken = object({i32(1)});
    EXPECT_NE("", thrown_text([&] { deserializer.deserialize(broken.data(), broken.size()); }));
    // A thrown decode also leaves the last good result in place.
    EXPECT_EQ(&first, &deserializer.get_result());

    const std::string null_item = item(0x61, std::string(1, '\0'));
    // A null item decodes to the shared Null::null itself rather than to a pool copy.
    EXPECT_EQ(&vask::var::Null::null, &deserializer.deserialize(null_item.data(), 3));
    EXPECT_EQ("vask::NullPointerException: buf is NULL",
              thrown_text([&] { deserializer.try_deserialize(nullptr, 10); }));

    // Sizes of 2^32 and above are read through the first 2^32-1 bytes,
    // never cut to their low 32 bits.
    EXPECT_EQ(6u, deserializer.try_deserialize(number.data(), (size_t(1) << 32) + 2));
    EXPECT_EQ("i32:42", render(deserializer.get_result()));
}

TEST(VexpackDeserializer, InterfaceDefaultsAreNotImplemented) {
    vask::var::IBinaryDeserializer base;
    EXPECT_EQ("vask::NotImplementedException: try_deserialize interface has not been implemented.",
              thrown_text([&] { base.deserialize("x", 1); }));
    EXPECT_EQ("vask::NotImplementedException: get_result interface has not been implemented.",
              thrown_text([&] { base.get_result(); }));
}

}  // namespace
