// The interface's own behaviour: type tests computed from the mask, and the
// messages of the operations a kind does not support.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>

#include "vask/ResourcePool.h"
#include "vask/exception/vask_exception.h"
#include "vask/var/IVar.h"
#include "vask/var/Null.h"

namespace {

using vask::var::IVar;

// A kind that overrides only what every kind must, so that everything else
// is the interface's default.
class Probe : public IVar {
public:
    // Reports whatever mask it is given, so one class can drive every type test.
    explicit Probe(unsigned short mask) : _mask(mask) {}
    using IVar::clone;
    using IVar::operator=;
    IVar& operator=(IVar&) override { return *this; }
    vask::string dump(size_t verbose_level) const override {
        // Level 0 gives "<probe>" and any other level gives "<probe+>". The messages below show
        // arguments dumped at level 0 and call parameters at a higher level.
        return vask::string(verbose_level == 0 ? "<probe>" : "<probe+>");
    }
    void clear() override {}
    vask::string to_string() const override { return vask::string("probe"); }
    vask::string get_type() const override { return vask::string("Probe"); }
    unsigned short get_mask() const override { return _mask; }
    IVar& clone(vask::ResourcePool& rp) const override { return rp.clone(*this); }

private:
    unsigned short _mask;
};

// One bit per type test, so answers() packs all nineteen answers into one value that a single
// expectation can compare.
enum Test {
    T_NULL = 1 << 0,
    T_REF = 1 << 1,
    T_BOOL = 1 << 2,
    T_NUMBER = 1 << 3,
    T_INT8 = 1 << 4,
    T_UINT8 = 1 << 5,
    T_INT16 = 1 << 6,
    T_UINT16 = 1 << 7,
    T_INT32 = 1 << 8,
    T_UINT32 = 1 << 9,
    T_INT64 = 1 << 10,
    T_UINT64 = 1 << 11,
    T_FLOAT = 1 << 12,
    T_DOUBLE = 1 << 13,
    T_STRING = 1 << 14,
    T_ARRAY = 1 << 15,
    T_DICT = 1 << 16,
    T_CALLABLE = 1 << 17,
    T_RAW = 1 << 18,
};

unsigned answers(const IVar& v) {
    return (v.is_null() ? T_NULL : 0) | (v.is_ref() ? T_REF : 0) | (v.is_bool() ? T_BOOL : 0) |
           (v.is_number() ? T_NUMBER : 0) | (v.is_int8() ? T_INT8 : 0) |
           (v.is_uint8() ? T_UINT8 : 0) | (v.is_int16() ? T_INT16 : 0) |
           (v.is_uint16() ? T_UINT16 : 0) | (v.is_int32() ? T_INT32 : 0) |
           (v.is_uint32() ? T_UINT32 : 0) | (v.is_int64() ? T_INT64 : 0) |
           (v.is_uint64() ? T_UINT64 : 0) | (v.is_float() ? T_FLOAT : 0) |
           (v.is_double() ? T_DOUBLE : 0) | (v.is_string() ? T_STRING : 0) |
           (v.is_array() ? T_ARRAY : 0) | (v.is_dict() ? T_DICT : 0) |
           (v.is_callable() ? T_CALLABLE : 0) | (v.is_raw() ? T_RAW : 0);
}

// Worked through the table: adding 0x0100 adds is_ref to whatever the other bits answer. 0x0000
// gives null alone, 0x0100 gives null and ref, and 0x4902 answers as 0x4802 plus ref.
TEST(ValueInterface, TypeTestsFollowTheMask) {
    struct Case {
        unsigned short mask;
        unsigned expected;
    } cases[] = {
        {0x0000, T_NULL},
        {0x0100, T_NULL | T_REF},  // is_null looks at the kind bits only
        {0x0101, T_REF | T_BOOL},
        {0x1802, T_NUMBER | T_INT8},
        {0x1002, T_NUMBER | T_UINT8},
        {0x2802, T_NUMBER | T_INT16},
        {0x2002, T_NUMBER | T_UINT16},
        {0x4802, T_NUMBER | T_INT32},
        {0x4002, T_NUMBER | T_UINT32},
        {0x8802, T_NUMBER | T_INT64},
        {0x8002, T_NUMBER | T_UINT64},
        {0x4402, T_NUMBER | T_FLOAT},
        {0x8402, T_NUMBER | T_DOUBLE},
        {0x4902, T_REF | T_NUMBER | T_INT32},
        {0x0004, T_STRING},
        {0x0008, T_RAW},
        {0x0010, T_ARRAY},
        {0x0020, T_DICT},
        {0x0040, T_CALLABLE},
        {0x0080, 0},  // another kind: not null, no test answers
    };
    for (const Case& c : cases) {
        Probe p(c.mask);
        // The mask is printed in hex when a case fails.
        EXPECT_EQ(c.expected, answers(p)) << std::hex << "mask 0x" << c.mask;
    }
}

TEST(ValueInterface, CheckMaskNeedsAllSetBitsAndNoUnsetBit) {
    // 0x1802 has every required bit of 0x1002, but shares bit 0x0800 with the excluded 0x0C00, so
    // it fails; 0x1002 alone passes. 0x1000 lacks 0x0002. Nothing required and nothing excluded
    // accepts anything.
    EXPECT_FALSE(IVar::check_mask(0x1802, 0x1002, 0x0C00));
    EXPECT_TRUE(IVar::check_mask(0x1002, 0x1002, 0x0C00));
    EXPECT_FALSE(IVar::check_mask(0x1000, 0x1002, 0));
    EXPECT_TRUE(IVar::check_mask(0xFFFF, 0, 0));
}

TEST(ValueInterface, UnsupportedOperationsNameTypeDumpAndArguments) {
    Probe p(0x0080);
    Probe arg(0x0080);
    vask::ResourcePool rp;
    const IVar& cp = p;
    vask::string name("key");
    const char bytes[] = "ab";
    char raw_text[64];
    // The raw assignment message shows the data pointer, so the expected text must be built from
    // the buffer's address.
    snprintf(raw_text, sizeof(raw_text), "] assign from raw[data:%p, length:2]",
             static_cast<const void*>(bytes));

    struct Case {
        const char* what;
        std::function<void()> op;
        std::string tail;
    } cases[] = {
        {"to_bool", [&] { cp.to_bool(); }, "]"},
        {"to_int8", [&] { cp.to_int8(); }, "]"},
        {"to_uint64", [&] { cp.to_uint64(); }, "]"},
        {"to_double", [&] { cp.to_double(); }, "]"},
        {"to_raw", [&] { cp.to_raw(); }, "]"},
        {"c_str", [&] { cp.c_str(); }, "]"},
        {"c_str_len", [&] { cp.c_str_len(); }, "]"},
        {"size", [&] { cp.size(); }, "]"},
        {"array_begin", [&] { p.array_begin(); }, "]"},
        {"array_end const", [&] { cp.array_end(); }, "]"},
        {"dict_begin const", [&] { cp.dict_begin(); }, "]"},
        {"dict_end", [&] { p.dict_end(); }, "]"},
        {"get index", [&] { p.get(size_t(3)); }, "] index[3]"},
        {"get index const", [&] { cp.get(size_t(3)); }, "] index[3]"},
        {"get index default", [&] { p.get(size_t(3), arg); }, "] index[3] default[<probe>]"},
        {"set index", [&] { p.set(size_t(3), arg); }, "] index[3] value[<probe>]"},
        {"del index", [&] { p.del(size_t(7)); }, "] index[7]"},
        {"subscript index", [&] { p[-2]; }, "] index[-2]"},
        {"subscript index const", [&] { cp[4]; }, "] index[4]"},
        {"get name", [&] { p.get(name); }, "] name[key]"},
        {"get name default const", [&] { cp.get(name, static_cast<const IVar&>(arg)); },
         "] name[key] default[<probe>]"},
        {"set name", [&] { p.set(name, arg); }, "] name[key] value[<probe>]"},
        {"del name", [&] { p.del(name); }, "] name[key]"},
        {"subscript name", [&] { p[name]; }, "] name[key]"},
        {"subscript name const", [&] { cp[name]; }, "] name[key]"},
        {"assign bool", [&] { p = true; }, "] assign from[true]"},
        {"assign signed char", [&] { p = static_cast<signed char>(-1); }, "] assign from[-1]"},
        {"assign unsigned char", [&] { p = static_cast<unsigned char>(200); },
         "] assign from[200]"},
        {"assign short", [&] { p = static_cast<short>(-300); }, "] assign from[-300]"},
        {"assign unsigned int", [&] { p = 4000000000u; }, "] assign from[4000000000]"},
        {"assign long long", [&] { p = -5000000000LL; }, "] assign from[-5000000000]"},
        {"assign float", [&] { p = 1.5f; }, "] assign from[1.5]"},
        {"assign double", [&] { p = 0.25; }, "] assign from[0.25]"},
        {"assign text", [&] { p = "abc"; }, "] assign from[abc]"},
        {"assign string", [&] { p = vask::string("xyz"); }, "] assign from[xyz]"},
        {"assign raw", [&] { p = vask::var::raw_t(bytes, 2); }, raw_text},
        {"call", [&] { p(arg, rp); }, "] params[<probe+>]"},
        {"call with self", [&] { p(arg, arg, rp); }, "] self[<probe>] params[<probe+>]"},
    };
    // Each message starts with the typeid name and the level-0 dump, then a tail describing the
    // call. Indices appear as given (including -2). Names, defaults and values appear by their
    // dumps, and call parameters by the higher-level dump.
    const std::string head = std::string("type[") + typeid(Probe).name() + "] this[<probe>";
    for (const Case& c : cases) {
        try {
            c.op();
            ADD_FAILURE() << c.what << " did not throw";
        } catch (vask::InvalidOperationException& e) {
            EXPECT_EQ(head + c.tail, e.what()) << c.what;
        }
    }
}

TEST(ValueInterface, DefaultDeepCloneIsNotImplemented) {
    Probe p(0x0080);
    vask::ResourcePool rp;
    try {
        // Reaches the interface's two-argument clone, which `using IVar::clone` keeps visible
        // beside the override.
        p.clone(rp, true);
        FAIL() << "no exception";
    } catch (vask::NotImplementedException& e) {
        EXPECT_EQ(std::string("type[") + typeid(Probe).name() +
                      "] this[<probe>]: clone interface has not been implemented.",
                  e.what());
    }
}

}  // namespace
