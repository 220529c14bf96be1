/*
 * Tests JsonSerializer output, mostly through json_text. Covered: every integer width, floating
 * values including signed zero, infinities and NaN, text escaping, raw bytes as unhex("..."),
 * arrays and dicts, and appending to an AutoBuffer that already holds text. MaskedValue reports
 * any mask, to show how the writer dispatches on kinds that no real value class has. The last
 * tests check that exceptions reach the caller with the partial text left in the buffer, and call
 * the typed serialize_* handlers directly. Builders create each case's value only once a fresh
 * pool exists.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>

#include "tests/support/json_text.h"
#include "vask/ResourcePool.h"
#include "vask/var/Array.h"
#include "vask/var/Bool.h"
#include "vask/var/Dict.h"
#include "vask/var/Null.h"
#include "vask/var/Number.h"
#include "vask/var/Ref.h"
#include "vask/var/ShallowRaw.h"
#include "vask/var/ShallowString.h"
#include "vask/var/String.h"
#include "vaskext/var/serializer/JsonDeserializer.h"
#include "vaskext/var/serializer/JsonSerializer.h"

namespace {

using namespace vask::var;
using vorlin_test::json_text;

// Creating the value is deferred until a pool exists, so each case in a table can be built inside
// its own pool in the loop.
typedef std::function<IVar&(vask::ResourcePool&)> Builder;

template <typename T>
Builder number(T value) {
    // Captures the value by copy, so the builder stays valid after number() returns.
    return [value](vask::ResourcePool& rp) -> IVar& { return rp.create<Number<T> >(value); };
}

Builder text(const char* value) {
    // Captures only the pointer; the string literals passed in outlive every builder.
    return [value](vask::ResourcePool& rp) -> IVar& { return rp.create<String>(value); };
}

// Contains a zero byte, so the expected hex 0aff0010 shows raw output is not cut at a NUL.
const unsigned char RAW_BYTES[] = {0x0A, 0xFF, 0x00, 0x10};

TEST(JsonWriter, ScalarsAndTexts) {
    struct Case {
        const char* name;
        Builder build;
        const char* written;
    } cases[] = {
        {"shared null", [](vask::ResourcePool&) -> IVar& { return Null::null; }, "null"},
        {"pool null", [](vask::ResourcePool& rp) -> IVar& { return rp.create<Null>(); }, "null"},
        {"true", [](vask::ResourcePool& rp) -> IVar& { return rp.create<Bool>(true); }, "true"},
        {"false", [](vask::ResourcePool& rp) -> IVar& { return rp.create<Bool>(false); }, "false"},
        {"int8", number<signed char>(-5), "-5"},
        {"uint8", number<unsigned char>(200), "200"},
        {"int16", number<short>(SHRT_MIN), "-32768"},
        {"uint16", number<unsigned short>(65535), "65535"},
        {"int32", number<int>(INT_MIN), "-2147483648"},
        {"uint32", number<unsigned int>(4294967295u), "4294967295"},
        {"int64 min", number<long long>(LLONG_MIN), "-9223372036854775808"},
        {"int64 zero", number<long long>(0), "0"},
        {"uint64", number<unsigned long long>(ULLONG_MAX), "18446744073709551615"},
        {"0.1", number<double>(0.1), "0.1"},
        {"1e20", number<double>(1e20), "1e+20"},
        {"1e-7", number<double>(1e-7), "1e-07"},
        {"1234567", number<double>(1234567.0), "1234567"},
        {"1234567.8", number<double>(1234567.8), "1234567.8"},
        {"0.1+0.2", number<double>(0.1 + 0.2), "0.30000000000000004"},
        {"-0", number<double>(-0.0), "-0"},
        {"inf", number<double>(HUGE_VAL), "+inf"},
        {"-inf", number<double>(-HUGE_VAL), "-inf"},
        {"nan", number<double>(std::fabs(NAN)), "+nan"},
        {"-nan", number<double>(-std::fabs(NAN)), "-nan"},
        {"float 1.5", number<float>(1.5f), "1.5"},
        {"float 0.1", number<float>(0.1f), "0.10000000149011612"},
        {"escapes", text("q\" b\\ s/ \b\f\n\r\t"), "\"q\\\" b\\\\ s\\/ \\b\\f\\n\\r\\t\""},
        {"bytes kept", text("\xe4\xb8\xad \x01 \x7f"), "\"\xe4\xb8\xad \x01 \x7f\""},
        {"unicode escape kept", text("\\u4e2d\\uABCDx"), "\"\\u4e2d\\uABCDx\""},
        {"not a unicode escape", text("\\u4e2g \\u12 \\x"), "\"\\\\u4e2g \\\\u12 \\\\x\""},
        {"backslash before escape", text("\\\\u4e2d"), "\"\\\\\\u4e2d\""},
        {"empty text", text(""), "\"\""},
        {"shallow text",
         [](vask::ResourcePool& rp) -> IVar& { return rp.create<ShallowString>("a\"b", 3ul); },
         "\"a\\\"b\""},
        {"raw",
         [](vask::ResourcePool& rp) -> IVar& {
             // Each byte becomes two lowercase hex digits.
             return rp.create<ShallowRaw>(static_cast<const void*>(RAW_BYTES), sizeof(RAW_BYTES));
         },
         "unhex(\"0aff0010\")"},
        {"empty raw",
         [](vask::ResourcePool& rp) -> IVar& {
             // A zero length writes an empty hex string even though the data pointer is valid.
             return rp.create<ShallowRaw>(static_cast<const void*>(RAW_BYTES), 0ul);
         },
         "unhex(\"\")"},
        {"raw without data",
         [](vask::ResourcePool& rp) -> IVar& {
             // Null data writes an empty hex string despite the stated length of 5.
             return rp.create<ShallowRaw>(static_cast<const void*>(NULL), 5ul);
         },
         "unhex(\"\")"},
    };
    for (const Case& c : cases) {
        vask::ResourcePool rp;
        // Each case gets a fresh pool, so values from one case never outlive or mix with another.
        EXPECT_EQ(json_text(c.build(rp)), c.written) << c.name;
    }
}

TEST(JsonWriter, LongRawIsWrittenWhole) {
    unsigned char bytes[1000];
    std::string expected = "unhex(\"";
    for (size_t i = 0; i < sizeof(bytes); ++i) {
        // The cast wraps i*7 modulo 256; for example i=40 gives 280, stored as 24 (hex 18).
        bytes[i] = static_cast<unsigned char>(i * 7);
        char hex[3];
        // The expected text is built with the same %02x formatting the writer's output is checked
        // against.
        snprintf(hex, sizeof(hex), "%02x", bytes[i]);
        expected += hex;
    }
    expected += "\")";
    vask::ResourcePool rp;
    EXPECT_EQ(json_text(rp.create<ShallowRaw>(static_cast<const void*>(bytes), sizeof(bytes))),
              expected);
}

// Texts of every length around the writer's internal piece size, plain,
// fully escaped and mixed, come back unchanged and at the expected length.
TEST(JsonWriter, LongTextsAroundPieceBoundaries) {
    struct Pattern {
        const char* unit;
        size_t written_unit;
    } patterns[] = {{"a", 1}, {"\"", 2}, {"ab\n", 4}, {"\\u4e2d", 6}, {"x\\", 3}};
    for (const Pattern& pattern : patterns) {
        // Counts include 0 and runs of three neighbours, so output lengths land just below, on and
        // above several multiples of each unit's size.
        for (size_t count : {0, 1, 40, 41, 42, 43, 83, 84, 85, 127, 128, 129, 250, 251, 252, 600}) {
            std::string value;
            for (size_t i = 0; i < count; ++i) {
                value += pattern.unit;
            }
            vask::ResourcePool rp;
            std::string text = json_text(rp.create<String>(value.c_str()));
            // The +2 is for the surrounding quotes; for example 41 quote units give 41*2+2 = 84
            // bytes.
            EXPECT_EQ(text.size(), count * pattern.written_unit + 2) << pattern.unit << count;
            JsonDeserializer reader(rp);
            EXPECT_EQ(reader.deserialize(text.c_str()).c_str(), value) << pattern.unit << count;
        }
    }
}

TEST(JsonWriter, Containers) {
    vask::ResourcePool rp;
    Dict& dict = rp.create<Dict>();
    Array& array = rp.create<Array>();
    Dict& inner = rp.create<Dict>();

    EXPECT_EQ(json_text(dict), "{}");
    EXPECT_EQ(json_text(array), "[]");

    dict.set(vask::string("b"), rp.create<String>("x\"y"));
    dict.set(vask::string("a"), rp.create<Number<int> >(1));
    dict.set(vask::string("c"), array);
    dict.set(vask::string("d"), inner);
    dict[vask::string("e")];  // a new entry bound to the shared null
    array.set(0, rp.create<Number<int> >(1));
    array.set(1, rp.create<Number<int> >(2));
    // Skipping index 2 leaves a hole, which is written as null.
    array.set(3, rp.create<Number<int> >(3));
    inner.set(vask::string("z"), rp.create<Bool>(true));
    EXPECT_EQ(json_text(dict),
              "{\"a\":1,\"b\":\"x\\\"y\",\"c\":[1,2,null,3],\"d\":{\"z\":true},\"e\":null}");

    // del(1) keeps the array length at 4 and leaves a null in that slot, rather than shifting
    // later items down.
    array.del(1);
    EXPECT_EQ(json_text(array), "[1,null,null,3]");

    // A Ref bound to a dict writes the dict's content; an unbound Ref writes null.
    Ref to_dict;
    to_dict = inner;
    Ref to_null;
    EXPECT_EQ(json_text(to_dict), "{\"z\":true}");
    EXPECT_EQ(json_text(to_null), "null");
}

TEST(JsonWriter, AppendsToWhatTheBufferHolds) {
    vask::ResourcePool rp;
    // The initial capacity of 4 is smaller than the final text, so the buffer has to grow while
    // keeping the "x=" already in it.
    vask::AutoBuffer buf(4);
    buf.push("x=", 2);
    JsonSerializer writer;
    // Successive serialize calls append with no separator, giving x=12345 directly followed by
    // "s".
    writer.serialize(rp.create<Number<int> >(12345), buf);
    writer.serialize(rp.create<String>("s"), buf);
    EXPECT_STREQ(buf.c_str(), "x=12345\"s\"");
}

// A value of any mask, for the kinds no value class of the system has.
class MaskedValue : public IVar {
public:
    explicit MaskedValue(unsigned short mask) : _mask(mask) {}
    using IVar::operator=;
    // Assignment is a no-op, so MaskedValue keeps whatever mask it was built with.
    IVar& operator=(IVar&) override { return *this; }
    vask::string dump(size_t) const override { return vask::string("[MaskedValue]"); }
    void clear() override {}
    // Contains a quote and a slash, so the expected output shows whether text from to_string is
    // escaped.
    vask::string to_string() const override { return vask::string("call \"me\"/now"); }
    vask::string get_type() const override { return vask::string("MaskedValue"); }
    unsigned short get_mask() const override { return _mask; }
    IVar& clone(vask::ResourcePool& rp) const override { return rp.create<MaskedValue>(*this); }

private:
    unsigned short _mask;
};

// The callable bit wins even when dict and bool bits are also set, and its to_string text is
// written escaped but without quotes. IS_OTHER and one- or two-byte floating numbers write
// nothing. A ref mask on a value that is not a real reference writes null.
TEST(JsonWriter, DispatchByMask) {
    struct Case {
        unsigned short mask;
        const char* written;
    } cases[] = {
        {IVar::IS_CALLABLE, "call \\\"me\\\"\\/now"},
        {IVar::IS_CALLABLE | IVar::IS_DICT | IVar::IS_BOOL, "call \\\"me\\\"\\/now"},
        {IVar::IS_OTHER, ""},
        {IVar::IS_REF, "null"},
        {IVar::IS_REF | IVar::IS_MUTABLE, "null"},
        // Floating numbers of one or two bytes have no writer.
        {IVar::IS_NUMBER | IVar::IS_FLOATING | IVar::IS_ONE_BYTE, ""},
        {IVar::IS_NUMBER | IVar::IS_FLOATING | IVar::IS_TWO_BYTE, ""},
    };
    for (const Case& c : cases) {
        MaskedValue value(c.mask);
        // The mask is printed in hex in failure messages, matching how the flag combinations read.
        EXPECT_EQ(json_text(value), c.written) << std::hex << c.mask;
    }
}

TEST(JsonWriter, ValueExceptionsPassThroughWithTextSoFar) {
    vask::ResourcePool rp;
    Array& array = rp.create<Array>();
    MaskedValue claims_bool(IVar::IS_BOOL);
    array.set(0, rp.create<Number<int> >(7));
    array.set(1, claims_bool);
    vask::AutoBuffer buf(16);
    JsonSerializer writer;
    // The item that claims to be a bool makes the writer raise InvalidOperationException from that
    // value, and the writer lets it pass unchanged.
    EXPECT_THROW(writer.serialize(array, buf), vask::InvalidOperationException);
    // The text written before the failure stays in the buffer; nothing is rolled back.
    EXPECT_STREQ(buf.c_str(), "[7,");
}

// The typed handlers work from the value's numbers, whatever its own kind: serialize_double writes
// the int 3 as "3". serialize_int32 rejects -1234567890123, which is below the int32 range, with
// UnderflowException.
TEST(JsonWriter, HandlersOutsideTheTables) {
    vask::ResourcePool rp;
    JsonSerializer writer;
    vask::AutoBuffer buf(16);
    IVar& big = rp.create<Number<long long> >(-1234567890123LL);
    writer.serialize_int64(big, buf);
    buf.push(' ');
    writer.serialize_int32(rp.create<Number<short> >(-7), buf);
    buf.push(' ');
    writer.serialize_double(rp.create<Number<int> >(3), buf);
    EXPECT_STREQ(buf.c_str(), "-1234567890123 -7 3");
    EXPECT_THROW(writer.serialize_int32(big, buf), vask::UnderflowException);
}

}  // namespace
