/*
 * Checks vexpack::buffer::Reader on byte strings built with the vexpack_writer helpers. Each walk
 * becomes a one-line trace of item type, offset, value position, length and name, so a whole
 * layout is compared as one string. Refused input is checked by the text of the exception that the
 * Buffer, the Reader or getName throws. Further tests cover the stored and the computed count,
 * reset, child readers opened on an item of their parent, the NUL rule for names, and the
 * single-item getIterator.
 */
#include "vexpack/reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/exception_text.h"
#include "tests/support/vexpack_writer.h"

using namespace vexpack_writer;

namespace {

// "<type>@<offset> v<value offset>:<length>[ <name>]" per item, joined by
// "; ", with every position relative to the start of the bytes.
std::string describe(const vexpack::Iterator& it, const std::string& data) {
    char text[64];
    // The value position is the value pointer minus the first byte of data, so data must be the
    // very string the buffer wraps, as every caller here passes.
    std::snprintf(text, sizeof(text), "%02x@%u v%ld:%u", it.getType(), it.offset(),
                  static_cast<const char*>(it.value()) - data.data(), it.length());
    return text;
}

// Drains reader from wherever it stands, so a second call without reset gives an empty trace. An
// ObjectIterator is used so that item names can be read.
std::string walk(vexpack::buffer::Reader& reader, const std::string& data) {
    std::string trace;
    vexpack::ObjectIterator it;
    while (reader.next(it)) {
        // The separator goes only between items, so an empty container gives an empty trace.
        trace += (trace.empty() ? "" : "; ") + describe(it, data);
        // Only named items get the suffix. Array items and isoarray elements report a name length
        // of zero and show none.
        if (it.getNameLength() != 0) {
            trace += std::string(" ") + it.getName();
        }
    }
    return trace;
}

// The walk of the container at offset 0, or "!" and what was thrown.
std::string walk_or_error(const std::string& data) {
    std::string trace;
    std::string error = thrown_text([&] {
        // Buffer takes a non-const pointer, hence the cast. Buffer and Reader are both built
        // inside the lambda, so errors raised while reading the container header are caught too.
        vexpack::Buffer buffer(const_cast<char*>(data.data()), data.size());
        vexpack::buffer::Reader reader(buffer);
        trace = walk(reader, data);
    });
    // A partial trace from before the throw is dropped, so each case expects either a full walk or
    // one error text.
    return error.empty() ? trace : "!" + error;
}

// Refused cases map to one of these two results. The cases throw ParseError when sizes or kinds
// contradict the format, and OutOfBound when bytes a header promises are not in the buffer.
const std::string kBadData = "!vask::ParseErrorException: bad data";
const std::string kOverflow = "!vask::OutOfBoundException: Buffer overflow";

// One case: what labels a failed expectation, data is the input, and expected is the walk trace or
// an error text.
struct WalkCase {
    const char* what;
    std::string data;
    std::string expected;
};

TEST(VexpackReader, WalksContainersAndRefusesMalformedOnes) {
    const std::string four_ints = bytes_of(int32_t(1)) + bytes_of(int32_t(2));
    // In the second case the live item "a" starts at 16, so the deleted four-byte item before it
    // took six bytes from offset 10. Isoarray elements have no header of their own, so each value
    // position equals its offset, and a trailing byte too few for a whole element is not walked.
    const WalkCase cases[] = {
        {"empty object", object({}), ""},
        // Deleted items of all three header kinds between live items of
        // all three kinds; object header 6 + count 4, items from 10.
        {"deleted items skipped",
         object({item(0x04, "\1\2\3\4"), i32(7, "a"), item(0x80, "xy"), str("hi", "b", 0xD0),
                 item(0x00, "zzz"), item(0x60, "\x01\x02", "c")}),
         "14@16 v20:4 a; d0@29 v34:3 b; 60@46 v54:2 c"},
        {"only deleted items remain", array({i32(1), item(0x80, ""), item(0x01, "x")}),
         "14@10 v12:4"},
        {"unknown kinds are stepped over by header", array({item(0x13, "abc"), item(0x70, "q")}),
         "13@10 v12:3; 70@15 v21:1"},
        {"isoarray of int32", isoarray(0x14, four_ints), "14@7 v7:4; 14@11 v11:4"},
        {"isoarray trailing partial element ignored", isoarray(0x14, four_ints + "\x09") + "abc",
         "14@7 v7:4; 14@11 v11:4"},
        {"isoarray of one-byte elements", isoarray(0x61, "ab", "n"), "61@9 v9:1; 61@10 v10:1"},
        {"object-isoarray walks its fields", pack(0x40, {isoarray(0x21, "\x05", "f")}),
         "30@10 v18:2 f"},
        {"bytes after the container are ignored", object({i32(3, "x")}) + "\xff\xff",
         "14@10 v14:4 x"},

        {"empty buffer", "", kOverflow},
        {"long header cut short", std::string("\x10\0\x04\0\0", 5), kOverflow},
        {"not a container", str("abc"), kBadData},
        {"object kind with a short header", item(0x90, le(0, 4)), kBadData},
        {"isoarray element type without size", isoarray(0x10, "abcd"), kBadData},
        {"isoarray element type that is a bare size", isoarray(0x04, "abcd"), kBadData},
        {"isoarray without its element type byte", raw_header(0x30, "", 0) + "\x14" + four_ints,
         kBadData},
        {"object too short for its count", raw_header(0x10, "", 3) + le(0, 4), kBadData},
        {"container end past 32 bits", raw_header(0x20, "", 0xFFFFFFFF) + le(1, 4) + i32(5),
         kBadData},
        {"isoarray end past 32 bits", raw_header(0x30, "", 0xFFFFFFFF) + "\x14" + four_ints,
         kBadData},
        // 32-bit arithmetic would carry the offset back to 15 and walk on
        // from there.
        {"deleted item whose size wraps the offset",
         raw_header(0x20, "", 20) + le(1, 4) + raw_header(0x00, "", 0xFFFFFFFF) +
             std::string(10, 'z'),
         kBadData},
        {"live item whose size wraps the offset",
         raw_header(0x20, "", 20) + le(1, 4) + raw_header(0x60, "", 0xFFFFFFFF) +
             std::string(10, 'z'),
         kBadData},
        {"item value past the end", array({i32(9)}).substr(0, 14), kOverflow},
        {"item name past the end",
         raw_header(0x20, "", 8) + le(1, 4) + raw_header(0x21, "abcdefgh", 1), kOverflow},
        {"container larger than the bytes", raw_header(0x20, "", 100) + le(1, 4) + i32(1),
         kOverflow},
        {"name without NUL",
         raw_header(0x10, "", 11) + le(1, 4) + raw_header(0x21, "ab", 1) + "\x01", kBadData},
        // The bytes are all there; the items only end past their array.
        {"item ending past its container", raw_header(0x20, "", 4 + 3) + le(1, 4) + i32(5),
         kBadData},
        {"deleted item ending past its container",
         raw_header(0x20, "", 4 + 3) + le(1, 4) + item(0x04, "abcd") + i32(5), kBadData},
    };
    // Every case is checked even after one fails, and what names it in the message.
    for (const WalkCase& c : cases) {
        EXPECT_EQ(c.expected, walk_or_error(c.data)) << c.what;
    }
}

TEST(VexpackReader, CountIsStoredOrComputedAndResetWalksAgain) {
    // The stored count of 7 disagrees on purpose with the two items, to show that count() answers
    // the header rather than counting items.
    const std::string data = pack(0x20, {i32(1), i32(2)}, "", 7);
    vexpack::Buffer buffer(const_cast<char*>(data.data()), data.size());
    vexpack::buffer::Reader reader(buffer);
    EXPECT_EQ(7u, reader.count());
    const std::string first = walk(reader, data);
    EXPECT_EQ("14@10 v12:4; 14@16 v18:4", first);
    vexpack::Iterator it;
    // Past the end, next keeps answering false, and a plain Iterator serves as well as an
    // ObjectIterator.
    EXPECT_FALSE(reader.next(it));
    // reset rewinds to the first item without changing the count, so the second walk must equal
    // the first.
    reader.reset();
    EXPECT_EQ(first, walk(reader, data));
    EXPECT_EQ(7u, reader.count());

    const std::string iso = isoarray(0x22, "abcde");
    vexpack::Buffer iso_buffer(const_cast<char*>(iso.data()), iso.size());
    // An isoarray has no stored count. It counts whole elements, here two from five bytes of data.
    EXPECT_EQ(2u, vexpack::buffer::Reader(iso_buffer).count());
}

TEST(VexpackReader, NestedReaderWalksIndependentlyOfItsParent) {
    const std::string data =
        object({array({i32(1), i32(2)}, "inner"), i32(3, "after"), isoarray(0x21, "xy", "iso")});
    vexpack::Buffer buffer(const_cast<char*>(data.data()), data.size());
    vexpack::buffer::Reader parent(buffer);
    vexpack::ObjectIterator inner;
    ASSERT_TRUE(parent.next(inner));
    // The child walks only inner's items, while the parent stays just after inner.
    vexpack::buffer::Reader child(parent, inner);
    EXPECT_EQ(2u, child.count());
    // Child offsets are measured from the start of the whole buffer, not from inner.
    EXPECT_EQ("14@26 v28:4; 14@32 v34:4", walk(child, data));

    vexpack::ObjectIterator after;
    ASSERT_TRUE(parent.next(after));
    EXPECT_STREQ("after", after.getName());
    vexpack::ObjectIterator iso;
    ASSERT_TRUE(parent.next(iso));
    vexpack::buffer::Reader elements(parent, iso);
    // The isoarray item opens into its elements the same way an array item does.
    EXPECT_EQ("21@61 v61:1; 21@62 v62:1", walk(elements, data));
    // The parent is already past its three items, so nothing is left.
    EXPECT_EQ("", walk(parent, data));

    // A reader over an item that is no container fails like any other.
    EXPECT_EQ("vask::ParseErrorException: bad data",
              thrown_text([&] { vexpack::buffer::Reader(parent, after); }));
}

// Walks every container below reader, as a decoder would; answers the
// number of items seen, or -1 when the data was refused as bad.
long long walk_all(vexpack::buffer::Reader& reader) {
    long long seen = 0;
    vexpack::Iterator it;
    while (reader.next(it)) {
        ++seen;
        // Only items of type 0x20 are opened. The container that reader stands on is not counted,
        // but each opened item is counted once as an item of its parent.
        if (it.getType() == 0x20) {
            vexpack::buffer::Reader child(reader, it);
            seen += walk_all(child);
        }
    }
    return seen;
}

TEST(VexpackReader, ChildReachingPastItsParentIsBadData) {
    for (int levels : {1, 2, 24}) {
        const std::string data = overreaching_chain(levels);
        long long seen = 0;
        const std::string error = thrown_text([&] {
            vexpack::Buffer buffer(const_cast<char*>(data.data()), data.size());
            vexpack::buffer::Reader reader(buffer);
            seen = walk_all(reader);
        });
        // If nothing is thrown, error is empty and "!" alone fails the comparison. seen then shows
        // how many items were walked.
        EXPECT_EQ(kBadData, "!" + error) << levels << " levels, " << seen << " items walked";
    }
    // The same shape with every child inside its parent walks once over
    // each item.
    const std::string nested = array({array({array({i32(1)}), i32(2)}), i32(3)});
    vexpack::Buffer buffer(const_cast<char*>(nested.data()), nested.size());
    vexpack::buffer::Reader reader(buffer);
    // Five: the outer reader sees the middle array and 3, the middle array holds the inner array
    // and 2, and the inner array holds 1.
    EXPECT_EQ(5, walk_all(reader));
}

TEST(VexpackReader, NameMustBePresentAndEndInNul) {
    struct Case {
        std::string name_bytes;
        std::string expected;  // the name, or what getName threw
    };
    const Case cases[] = {
        {std::string("ab\0", 3), "ab"},
        {std::string("\0", 1), ""},
        {"ab", "vask::ParseErrorException: bad data"},
        {"", "vask::ParseErrorException: bad data"},
    };
    for (const Case& c : cases) {
        // The container is sized to hold exactly the count, the item and its raw name bytes, so
        // the name is the only thing under test.
        const std::string data = raw_header(0x10, "", 4 + 3 + c.name_bytes.size()) + le(1, 4) +
                                 raw_header(0x21, c.name_bytes, 1) + "\x01";
        vexpack::Buffer buffer(const_cast<char*>(data.data()), data.size());
        vexpack::buffer::Reader reader(buffer);
        vexpack::ObjectIterator it;
        ASSERT_TRUE(reader.next(it));
        // next accepts every case, and getNameLength reports the raw bytes, trailing NUL included.
        // The NUL check waits for getName.
        EXPECT_EQ(c.name_bytes.size(), it.getNameLength());
        std::string got;
        const std::string error = thrown_text([&] { got = it.getName(); });
        // An empty name or one without a trailing NUL throws bad data, while a lone NUL reads as
        // the empty name.
        EXPECT_EQ(c.expected, error.empty() ? got : error) << c.name_bytes;
    }
}

TEST(VexpackReader, TopItemIteratorSkipsTheNameUnchecked) {
    const WalkCase cases[] = {
        {"fixed item", i32(42), "14@0 v2:4"},
        {"short string", str("abc", "", 0xD0), "d0@0 v3:4"},
        {"named long binary, name without NUL", raw_header(0x60, "nm", 2) + "zz", "60@0 v8:2"},
        {"unknown kind", item(0x75, "12345"), "75@0 v2:5"},
        {"deleted", item(0x04, "abcd"), kBadData},
        {"value past the end", str("abc").substr(0, 8), kOverflow},
        {"huge length", raw_header(0x50, "", 0xFFFFFFFF) + "abc", kOverflow},
        {"empty buffer", "", kOverflow},
    };
    for (const WalkCase& c : cases) {
        std::string got;
        const std::string error = thrown_text([&] {
            vexpack::Buffer buffer(const_cast<char*>(c.data.data()), c.data.size());
            // getIterator reads one item at offset 0 with no container around it. It skips a name
            // without checking for NUL, refuses deleted kinds as bad data, and reports missing
            // value bytes as overflow, even for a length of 0xFFFFFFFF.
            got = describe(vexpack::buffer::Reader::getIterator(buffer), c.data);
        });
        EXPECT_EQ(c.expected, error.empty() ? got : "!" + error) << c.what;
    }
}

}  // namespace
