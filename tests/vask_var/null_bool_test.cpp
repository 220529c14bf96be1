/*
 * Tests the shared Null::null value and the Bool value. For each it covers the identity strings
 * and mask, which assignments are accepted, the messages of refused operations, and that clones
 * are separate objects. The null is also read during this unit's static initialisation, and one
 * test checks the result. For Bool, assignments from text, floating point, int, long long and bool
 * set the truth by a zero or empty test without parsing. Other integer widths throw and leave the
 * value unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <typeinfo>

#include "vask/ResourcePool.h"
#include "vask/exception/vask_exception.h"
#include "vask/var/Bool.h"
#include "vask/var/Null.h"
#include "vask/var/Number.h"
#include "vask/var/Ref.h"

namespace {

using vask::var::Bool;
using vask::var::IVar;
using vask::var::Null;

// Read during this unit's static initialisation: were the shared null
// value built dynamically in another unit, this could run first and call
// through an empty dispatch table.
const bool g_null_ready_at_startup = Null::null.is_null() && Null::null.get_mask() == 0;

TEST(NullValue, SharedNullIsReadyBeforeMain) {
    EXPECT_TRUE(g_null_ready_at_startup);
}

TEST(NullValue, Identity) {
    const IVar& n = Null::null;
    EXPECT_TRUE(n.is_null());
    EXPECT_FALSE(n.is_bool());
    EXPECT_EQ(0, n.get_mask());
    EXPECT_STREQ("null", n.to_string().c_str());
    // The dump is the same at every level.
    EXPECT_STREQ("[vask::var::Null]null", n.dump(0).c_str());
    EXPECT_STREQ("[vask::var::Null]null", n.dump(3).c_str());
    EXPECT_STREQ("vask::var::Null", n.get_type().c_str());
}

TEST(NullValue, AcceptsOnlyNullsOnAssignment) {
    Null other;
    vask::var::Ref to_null;
    // Assignment is accepted from the shared null, from another Null, and from a
    // default-constructed Ref.
    EXPECT_NO_THROW(Null::null = static_cast<IVar&>(other));
    EXPECT_NO_THROW(other = static_cast<IVar&>(Null::null));
    EXPECT_NO_THROW(other = to_null);

    Bool yes(true);
    try {
        // A Bool source is refused. This message uses the assignment function's signature followed
        // by the source's dump, not the type[...] form.
        other = static_cast<IVar&>(yes);
        FAIL() << "no exception";
    } catch (vask::InvalidOperationException& e) {
        EXPECT_STREQ(
            "{virtual vask::var::Null& vask::var::Null::operator=(vask::var::IVar&)"
            "([vask::var::Bool]true)}",
            e.what());
    }
}

TEST(NullValue, ScalarOperationsThrowWithItsDump) {
    // Refused scalar operations start with Null's typeid name and its dump.
    const std::string head =
        std::string("type[") + typeid(Null).name() + "] this[[vask::var::Null]null]";
    try {
        Null::null.to_int32();
        FAIL() << "no exception";
    } catch (vask::InvalidOperationException& e) {
        EXPECT_EQ(head, e.what());
    }
    try {
        // An assignment adds the value it was given, so the text is the head plus " assign
        // from[5]".
        Null::null = 5;
        FAIL() << "no exception";
    } catch (vask::InvalidOperationException& e) {
        EXPECT_EQ(head + " assign from[5]", e.what());
    }
}

TEST(NullValue, CloneIsAPoolOwnedNull) {
    vask::ResourcePool rp;
    // The clone is a new pool-owned null, not Null::null. The deep clone is a further separate
    // object.
    IVar& copy = Null::null.clone(rp);
    EXPECT_NE(&Null::null, &copy);
    EXPECT_TRUE(copy.is_null());
    EXPECT_NE(&copy, &Null::null.clone(rp, true));
}

TEST(BoolValue, IdentityAndConversions) {
    Bool b(true);
    EXPECT_STREQ("true", b.to_string().c_str());
    EXPECT_STREQ("[vask::var::Bool]true", b.dump(0).c_str());
    EXPECT_STREQ("vask::var::Bool", b.get_type().c_str());
    EXPECT_EQ(0x0001, b.get_mask());
    EXPECT_TRUE(b.is_bool());
    EXPECT_FALSE(b.is_number());
    // true converts to 1 in every numeric width, including floating point.
    EXPECT_EQ(1, b.to_int32());
    EXPECT_EQ(1, b.to_int8());
    EXPECT_EQ(1u, b.to_uint64());
    EXPECT_EQ(1.0, b.to_double());
    EXPECT_EQ(1.0f, b.to_float());
    // clear makes the value false, so the integer conversions give 0.
    b.clear();
    EXPECT_FALSE(b.to_bool());
    EXPECT_EQ(0, b.to_int16());
    EXPECT_STREQ("[vask::var::Bool]false", b.dump(2).c_str());
}

TEST(BoolValue, AssignmentsTestForZeroOrEmptyWithoutParsing) {
    struct Case {
        const char* what;
        std::function<void(IVar&)> assign;
        bool expected;
    } cases[] = {
        {"text false", [](IVar& v) { v = "false"; }, true},
        {"text 0", [](IVar& v) { v = "0"; }, true},
        {"empty text", [](IVar& v) { v = ""; }, false},
        {"NULL text", [](IVar& v) { v = static_cast<const char*>(NULL); }, false},
        {"empty string", [](IVar& v) { v = vask::string(); }, false},
        {"string false", [](IVar& v) { v = vask::string("false"); }, true},
        {"0.0", [](IVar& v) { v = 0.0; }, false},
        {"NaN", [](IVar& v) { v = std::numeric_limits<double>::quiet_NaN(); }, true},
        {"float 0.5", [](IVar& v) { v = 0.5f; }, true},
        {"int -1", [](IVar& v) { v = -1; }, true},
        {"long long 0", [](IVar& v) { v = 0LL; }, false},
        {"bool false", [](IVar& v) { v = false; }, false},
    };
    for (const Case& c : cases) {
        // Each Bool starts at the opposite of the expected result, so a passing case must have
        // changed it.
        Bool b(!c.expected);
        c.assign(b);
        EXPECT_EQ(c.expected, b.to_bool()) << c.what;
    }
}

TEST(BoolValue, RefusesOtherIntegerTypesAndKeepsItsValue) {
    struct Case {
        const char* what;
        std::function<void(IVar&)> assign;
        const char* tail;
    } cases[] = {
        {"unsigned int", [](IVar& v) { v = 1u; }, " assign from[1]"},
        {"short", [](IVar& v) { v = static_cast<short>(1); }, " assign from[1]"},
        {"unsigned char", [](IVar& v) { v = static_cast<unsigned char>(1); }, " assign from[1]"},
        {"unsigned long long", [](IVar& v) { v = 1ULL; }, " assign from[1]"},
    };
    const std::string head =
        std::string("type[") + typeid(Bool).name() + "] this[[vask::var::Bool]true]";
    for (const Case& c : cases) {
        Bool b(true);
        try {
            c.assign(b);
            ADD_FAILURE() << c.what << " did not throw";
        } catch (vask::InvalidOperationException& e) {
            EXPECT_EQ(head + c.tail, e.what()) << c.what;
        }
        EXPECT_TRUE(b.to_bool()) << c.what;
    }
}

TEST(BoolValue, AssignedFromAnotherValueTakesItsTruth) {
    vask::var::Number<int> zero(0);
    Bool b(true);
    // Taking the truth of another value turns Number 0 into false.
    b = static_cast<IVar&>(zero);
    EXPECT_FALSE(b.to_bool());

    Bool kept(true);
    try {
        // Assigning the null throws with Null's type and dump in the message rather than Bool's.
        // The target keeps true.
        kept = static_cast<IVar&>(Null::null);
        FAIL() << "no exception";
    } catch (vask::InvalidOperationException& e) {
        EXPECT_EQ(std::string("type[") + typeid(Null).name() + "] this[[vask::var::Null]null]",
                  e.what());
    }
    EXPECT_TRUE(kept.to_bool());
}

TEST(BoolValue, CloneIsIndependent) {
    vask::ResourcePool rp;
    Bool b(true);
    IVar& copy = b.clone(rp, true);
    // Changing the deep clone leaves the original true.
    copy = false;
    EXPECT_TRUE(b.to_bool());
    EXPECT_FALSE(copy.to_bool());
}

}  // namespace
