/*
 * Tests that JSON read by JsonDeserializer and written back through json_text comes out compact,
 * with dict keys in order, and stays the same on a second pass. They also check that doubles and
 * floats keep their value through a write and read, and that infinities and NaNs keep their kind
 * and sign. A last test checks that assigning into a deserialized dict rebinds its entries and
 * leaves the old referents alone. Values live in the ResourcePool given to the reader, so each
 * case builds its own pool.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "tests/support/json_text.h"
#include "vask/ResourcePool.h"
#include "vask/var/Dict.h"
#include "vask/var/Number.h"
#include "vask/var/Ref.h"
#include "vask/var/String.h"
#include "vaskext/var/serializer/JsonDeserializer.h"
#include "vaskext/var/serializer/JsonSerializer.h"

namespace {

using namespace vask::var;
using vorlin_test::json_text;

// Parses into a pool that lives only for this call, so the text is rendered into the returned
// std::string before the parsed values are freed.
std::string reread(const char* text) {
    vask::ResourcePool rp;
    JsonDeserializer reader(rp);
    return json_text(reader.deserialize(text));
}

// Input may use single-quoted keys and unhex("...") for raw bytes. The written form sorts keys
// (b,a,c,d becomes a,b,c,d) and drops spaces and redundant fractions, so 1234567.0 becomes 1234567
// and 1e300 becomes 1e+300.
TEST(JsonRoundTrip, DocumentIsWrittenBackCompactAndOrdered) {
    struct Case {
        const char* text;
        const char* written;
    } cases[] = {
        {"{\"b\":\"x\\\"y\",'a':1,\"c\":[true,null,-5,1.5,unhex(\"0aff\")],\"d\":{}}",
         "{\"a\":1,\"b\":\"x\\\"y\",\"c\":[true,null,-5,1.5,unhex(\"0aff\")],\"d\":{}}"},
        // Standard parsers read \u escapes; they must survive unchanged.
        {"{\"name\":\"\\u4e2d\\u6587\",\"path\":\"a\\/b\"}",
         "{\"name\":\"\\u4e2d\\u6587\",\"path\":\"a\\/b\"}"},
        // The reader keeps an escaped backslash before u4e2d as the same six
        // bytes as the escape itself, so both come back as the escape.
        {"[\"\\\\u4e2d\"]", "[\"\\u4e2d\"]"},
        {"['\\\\', \"\\\\\\\\\", \"\\\\\\\"\"]", "[\"\\\\\",\"\\\\\\\\\",\"\\\\\\\"\"]"},
        {"[1234567.0, 0.1, 1e300, -2.5e-300, 100000000000000000000, 0.30000000000000004]",
         "[1234567,0.1,1e+300,-2.5e-300,1e+20,0.30000000000000004]"},
        {"[+inf,-inf,+nan]", "[+inf,-inf,+nan]"},
    };
    for (const Case& c : cases) {
        std::string once = reread(c.text);
        EXPECT_EQ(once, c.written) << c.text;
        // Reading the written text again must give the same text, so the output is a fixed point
        // of the round trip.
        EXPECT_EQ(reread(once.c_str()), once) << c.text;
    }
}

// Any double written and read back is the same value (an integral one may
// come back as an integer kind).
TEST(JsonRoundTrip, DoublesKeepTheirValue) {
    // Includes values that need 17 significant digits, the smallest subnormal, DBL_MIN and
    // DBL_MAX, so any digit-count shortcut in the writer would change a value.
    const double values[] = {
        0.0,
        -0.0,
        0.1,
        1.0 / 3,
        2.0 / 3,
        1234567.0,
        1234567.8,
        123456789012.5,
        9007199254740993.0,
        1e15 + 0.3,
        1e21,
        1e-5,
        5e-324,
        DBL_MIN,
        DBL_MAX,
        -DBL_MAX,
        3.141592653589793,
        2.718281828459045,
        0.30000000000000004,
        18446744073709551616.0,
        -9223372036854775808.0,
        1e100,
        123e-20,
    };
    for (double value : values) {
        vask::ResourcePool rp;
        std::string text = json_text(rp.create<Number<double> >(value));
        JsonDeserializer reader(rp);
        IVar& back = reader.deserialize(text.c_str());
        ASSERT_TRUE(back.is_number()) << text;
        // Integral values such as 1234567.0 may read back as a uint64 or int64 kind, so the read
        // kind picks the conversion before comparing. EXPECT_EQ treats -0.0 and 0.0 as equal, so
        // this loop does not check the sign of zero.
        double read = back.is_double()   ? back.to_double()
                      : back.is_uint64() ? static_cast<double>(back.to_uint64())
                                         : static_cast<double>(back.to_int64());
        EXPECT_EQ(read, value) << text;
    }
    for (float value : {0.1f, 1.0f / 3, FLT_MAX, FLT_MIN, 16777217.0f}) {
        vask::ResourcePool rp;
        std::string text = json_text(rp.create<Number<float> >(value));
        JsonDeserializer reader(rp);
        // Floats are written through their exact double value (0.1f is written as
        // 0.10000000149011612), so narrowing the read double back to float recovers the original.
        EXPECT_EQ(static_cast<float>(reader.deserialize(text.c_str()).to_double()), value) << text;
    }
}

TEST(JsonRoundTrip, NonFiniteKeepTheirKind) {
    // fabs and negation give NaNs with a known sign bit, which the signbit check below needs.
    const double values[] = {HUGE_VAL, -HUGE_VAL, std::fabs(NAN), -std::fabs(NAN)};
    for (double value : values) {
        vask::ResourcePool rp;
        std::string text = json_text(rp.create<Number<double> >(value));
        JsonDeserializer reader(rp);
        IVar& back = reader.deserialize(text.c_str());
        ASSERT_TRUE(back.is_double()) << text;
        double read = back.to_double();
        // NaN never compares equal, so for NaN only its NaN-ness and sign are compared; the value
        // check below is limited to the infinities.
        EXPECT_EQ(std::isnan(read), std::isnan(value)) << text;
        EXPECT_EQ(std::signbit(read), std::signbit(value)) << text;
        if (!std::isnan(value)) {
            EXPECT_EQ(read, value) << text;
        }
    }
}

TEST(JsonRoundTrip, MetadataEditRebindsTheEntry) {
    vask::ResourcePool pool;
    JsonDeserializer reader(pool);
    IVar& meta = reader.deserialize("{\"k\":\"old\",\"state\":{\"up\":1},\"n\":5}");
    IVar& old_value = meta.get(vask::string("k"));
    // The test expects the parsed string entry to be held through an IRef, and keeps its referent
    // to show that the referent survives the assignments below.
    IVar& old_referent = static_cast<IRef&>(old_value).ref();

    // Assigning a new value rebinds the entry; the check at the end shows that "old" is still
    // intact, so nothing was written into the old string.
    meta[vask::string("k")] = pool.create<String>("v");
    meta[vask::string("new")] = pool.create<Number<int> >(7);
    // operator[] on a nested dict reaches the existing inner entry, and plain int assignment
    // replaces its value in place.
    meta[vask::string("state")][vask::string("up")] = 0;
    meta[vask::string("n")] = 6;

    // The added key "new" is written in key order between "n" and "state".
    EXPECT_EQ(json_text(meta), "{\"k\":\"v\",\"n\":6,\"new\":7,\"state\":{\"up\":0}}");
    EXPECT_STREQ(old_referent.c_str(), "old");
}

}  // namespace
