// The typed getters in their four forms over every kind of node, on a tree
// built with the editing operations.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <map>
#include <string>

#include "configure/ConfigException.h"
#include "configure/Configure.h"
#include "qvlib/src/qv_error.h"

namespace {

using vexcfg::ConfigUnit;
using vexcfg::Configure;
using vexcfg::ErrCode;

// Each overload turns a getter's output into comparable text. Char types print as their integer
// code, so "\n" shows as "10" and non-printing bytes still compare.
std::string text_of(char v) {
    return std::to_string(static_cast<int>(v));
}
std::string text_of(unsigned char v) {
    return std::to_string(static_cast<int>(v));
}
std::string text_of(short v) {
    return std::to_string(v);
}
std::string text_of(unsigned short v) {
    return std::to_string(v);
}
std::string text_of(int v) {
    return std::to_string(v);
}
std::string text_of(unsigned v) {
    return std::to_string(v);
}
std::string text_of(long long v) {
    return std::to_string(v);
}
std::string text_of(unsigned long long v) {
    return std::to_string(v);
}
// "%g" keeps six significant digits, so 3.40282347e+38 prints as "3.40282e+38", 0.002 as "0.002"
// and an overflow as "inf".
std::string text_of(double v) {
    char buf[64];
    snprintf(buf, sizeof buf, "%g", v);
    return buf;
}
// Float widens to double so that both types share one format.
std::string text_of(float v) {
    return text_of(static_cast<double>(v));
}
// Built from the pointer and the size so that an embedded NUL stays in the text.
std::string text_of(const vask::string& v) {
    return std::string(v.c_str(), v.size());
}

// What the four forms of one getter gave for one node.
struct Outcome {
    int code;            // form 1
    std::string stored;  // what form 1 left in its output
    int code3;           // form 3 with a code pointer
    std::string thrown;  // form 3 without one: the exception's class, or the value
    int code4;           // form 4
    std::string value4;
    std::string stored2;  // form 2
};

// Form 1 writes nothing on failure, so its output still reads as the sentinel, and the outcome
// records this marker instead.
const char* const kUntouched = "=";

// Calls each of one getter's forms once on the same node: get(&out) returns the code, to(&code)
// stores it, to(NULL) throws on failure, to(&code, def) and get(&out, def) fall back to the
// default. The results go into one Outcome.
template <class T>
Outcome run(const ConfigUnit& u, ErrCode (ConfigUnit::*get)(T*) const,
            ErrCode (ConfigUnit::*get_def)(T*, const T&) const, T (ConfigUnit::*to)(ErrCode*) const,
            T (ConfigUnit::*to_def)(ErrCode*, const T&) const, T sentinel, T def) {
    Outcome o;
    T out = sentinel;
    o.code = (u.*get)(&out);
    // The comparison is by text, so a value equal to the sentinel would also read as untouched.
    // The table's values avoid 99 and "S" for that reason.
    o.stored = text_of(out) == text_of(sentinel) ? kUntouched : text_of(out);
    // -100 is no error code, so a form that never sets the code shows up as a mismatch.
    o.code3 = -100;
    (u.*to)(&o.code3);
    try {
        // Without a code pointer a failure is thrown, so this field holds the value's text on
        // success and the exception's class name on failure.
        o.thrown = text_of((u.*to)(NULL));
    } catch (vask::Exception& e) {
        o.thrown = e.name();
    }
    o.code4 = -100;
    o.value4 = text_of((u.*to_def)(&o.code4, def));
    // Unlike form 1, the output of the defaulted form is recorded as it stands, since it should
    // hold either the value or the default.
    T out2 = sentinel;
    (u.*get_def)(&out2, def);
    o.stored2 = text_of(out2);
    return o;
}

// get_##name is passed for both the plain and the defaulted parameter, and the member-pointer
// types in run select the matching overload; to_##name works the same way. #name becomes the key
// that Row.getter uses.
#define VEXCFG_RUNNER(name, T, sentinel, def)                                                   \
    {                                                                                           \
#name, [](const ConfigUnit& u) {                                                              \
         return run<T>(u, &ConfigUnit::get_##name, &ConfigUnit::get_##name, &ConfigUnit::to_##name, \
                       &ConfigUnit::to_##name, sentinel, def);                                     \
     } \
    }

// The table is built once, on the first call. Lookups use at(), which throws for a name that is
// not in the table, so a misspelt getter in kRows fails its test.
const std::map<std::string, std::function<Outcome(const ConfigUnit&)> >& runners() {
    static const std::map<std::string, std::function<Outcome(const ConfigUnit&)> > table = {
        VEXCFG_RUNNER(char, char, 'S', 'D'),
        VEXCFG_RUNNER(uchar, unsigned char, 'S', 'D'),
        VEXCFG_RUNNER(int16, int16_t, 99, -5),
        VEXCFG_RUNNER(uint16, u_int16_t, 99, 5),
        VEXCFG_RUNNER(int32, int, 99, -5),
        VEXCFG_RUNNER(uint32, u_int32_t, 99, 5),
        VEXCFG_RUNNER(int64, long long, 99, -5),
        VEXCFG_RUNNER(uint64, unsigned long long, 99, 5),
        VEXCFG_RUNNER(float, float, 99.0f, -5.0f),
        VEXCFG_RUNNER(double, double, 99.0, -5.0),
        VEXCFG_RUNNER(vask_string, vask::string, vask::string("S"), vask::string("D")),
        VEXCFG_RUNNER(raw_string, vask::string, vask::string("S"), vask::string("D")),
    };
    return table;
}

// Rows are matched against these constants by pointer, not by text.
const char* const kMissing = "<missing>";
const char* const kSection = "<section>";

struct Row {
    const char* value;  // the value as written, or kMissing / kSection
    const char* getter;
    int code;
    const char* stored;  // form 1's output: kUntouched, or the text of the value
};

// Codes follow ConfigUnit's table: 0 ok, 5 missing key, 6 format, 7 out of range, 8 null value, 10
// section read as a value. A leading 0 reads as octal ("010" gives 8) and 0x as hex. "-1" is a
// format error for unsigned types, not a range error. A space or '#' ends a number, but letters
// right after it do not. "65" read as a char gives 54, the code of '6'. vask_string unescapes and
// drops the trailing comment, while raw_string keeps the text as written.
const Row kRows[] = {
    // key missing, section used as a value
    {kMissing, "int32", 5, kUntouched},
    {kMissing, "vask_string", 5, kUntouched},
    {kMissing, "double", 5, kUntouched},
    {kSection, "int32", 10, kUntouched},
    {kSection, "raw_string", 10, kUntouched},
    {kSection, "float", 10, kUntouched},
    // empty values
    {"", "int32", 8, kUntouched},
    {"", "uint64", 8, kUntouched},
    {"", "char", 8, kUntouched},
    {"", "vask_string", 0, ""},
    {"", "double", 8, kUntouched},
    {"", "float", 8, "0"},
    // bases, signs and ranges
    {"8080", "int32", 0, "8080"},
    {"0x1F90", "int32", 0, "8080"},
    {"010", "int32", 0, "8"},
    {"70000", "uint16", 7, kUntouched},
    {"70000", "uint32", 0, "70000"},
    // each signed type at its exact limits and one past them
    {"32767", "int16", 0, "32767"},
    {"32768", "int16", 7, kUntouched},
    {"-32768", "int16", 0, "-32768"},
    {"-32769", "int16", 7, kUntouched},
    {"2147483647", "int32", 0, "2147483647"},
    {"-2147483648", "int32", 0, "-2147483648"},
    {"-2147483649", "int32", 7, kUntouched},
    {"9223372036854775807", "int64", 0, "9223372036854775807"},
    {"-9223372036854775808", "int64", 0, "-9223372036854775808"},
    {"-9223372036854775809", "int64", 7, kUntouched},
    {"-1", "uint32", 6, kUntouched},
    {"-1", "uint64", 6, kUntouched},
    {"-1", "int32", 0, "-1"},
    {"2147483648", "int32", 7, kUntouched},
    {"4294967295", "uint32", 0, "4294967295"},
    {"12345678901234567890", "int64", 7, kUntouched},
    {"12345678901234567890", "uint64", 0, "12345678901234567890"},
    {"123456789012345678901", "uint64", 7, kUntouched},
    // text after the number
    {"12ab", "int32", 6, kUntouched},
    {"12 ab", "int32", 0, "12"},
    {"12#ab", "int64", 0, "12"},
    {"# only a comment", "int32", 0, "0"},
    {"\"12\"", "int32", 6, kUntouched},
    // floating point: float is always written, double on format and range failures
    {"1.5", "float", 0, "1.5"},
    {"2e-3", "double", 0, "0.002"},
    {"1.5e400", "double", 7, "inf"},
    {"1.5e400", "float", 7, "inf"},
    {"1e300", "float", 0, "inf"},
    // the largest float as nine digits write it rounds to that float
    {"3.40282347e+38", "float", 0, "3.40282e+38"},
    {"-3.40282347e+38", "float", 0, "-3.40282e+38"},
    {"3.4028235e+38", "float", 0, "3.40282e+38"},
    {"3.4028236e+38", "float", 0, "inf"},
    {"2.5x", "double", 6, "2.5"},
    {"2.5x", "float", 6, "2.5"},
    // characters: the first byte of the unescaped value, no number
    {"65", "char", 0, "54"},
    {"\"\\n\"", "char", 0, "10"},
    {"\"\\xff\"", "uchar", 0, "255"},
    {"\"\"", "char", 8, kUntouched},
    {"\"\\q\"", "char", 6, kUntouched},
    // strings: unescaped or as written
    {"abc # note", "vask_string", 0, "abc # note"},
    {"\"abc\" # note", "vask_string", 0, "abc"},
    {"\"abc\" # note", "raw_string", 0, "\"abc\" # note"},
    {"\"abc", "vask_string", 6, "abc"},
    {"\"abc", "raw_string", 0, "\"abc"},
};

// Each test instance takes one Row as its parameter.
class ConfigTypedAccess : public testing::TestWithParam<Row> {};

TEST_P(ConfigTypedAccess, AllFourFormsAgree) {
    const Row& row = GetParam();
    Configure conf;
    const ConfigUnit* node;
    // A pointer comparison, which works because rows use the same constant objects.
    if (row.value == kMissing) {
        node = &conf["absent"];
    } else if (row.value == kSection) {
        ASSERT_EQ(0, conf.add_unit("sec", "", vexcfg::CONFIG_GROUP_TYPE));
        node = &conf["sec"];
    } else {
        // Without a type argument, add_unit adds a plain value key holding the text as written.
        ASSERT_EQ(0, conf.add_unit("key", row.value));
        node = &conf["key"];
    }
    Outcome o = runners().at(row.getter)(*node);
    EXPECT_EQ(row.code, o.code);
    // Only form 1's stored output is checked against the row; forms 3 and 4 must report the same
    // code as form 1.
    EXPECT_EQ(row.stored, o.stored);
    EXPECT_EQ(row.code, o.code3);
    EXPECT_EQ(row.code, o.code4);
    // On success, the returned value, the defaulted value and the defaulted output must all equal
    // form 1's text.
    if (row.code == 0) {
        std::string value = row.stored;
        EXPECT_EQ(value, o.thrown);
        EXPECT_EQ(value, o.value4);
        EXPECT_EQ(value, o.stored2);
    } else {
        // Code 9 does not appear because every form here is given an output.
        static const std::map<int, std::string> classes = {
            {5, "vexcfg::NoSuchKeyException"},    {6, "vexcfg::FormatErrorException"},
            {7, "vexcfg::OutOfRangeException"},   {8, "vexcfg::NullValueException"},
            {10, "vexcfg::GroupToUnitException"},
        };
        EXPECT_EQ(classes.at(row.code), o.thrown);
        // The defaulted forms give the default on any failure.
        Outcome defaults = runners().at(row.getter)(ConfigUnit::get_err_unit());
        EXPECT_EQ(defaults.value4, o.value4);
        EXPECT_EQ(defaults.stored2, o.stored2);
    }
}

// Names combine the row index with the getter, since getters repeat across rows and values hold
// characters that test names cannot contain.
std::string row_name(const testing::TestParamInfo<Row>& info) {
    return std::to_string(info.index) + "_" + info.param.getter;
}

INSTANTIATE_TEST_SUITE_P(Table, ConfigTypedAccess, testing::ValuesIn(kRows), row_name);

TEST(ConfigTypedAccessErrors, SectionReadAsValueThrowsWithItsPath) {
    Configure conf;
    ConfigUnit* a = NULL;
    // The last argument receives the new section, so that keys can be added beneath it.
    ASSERT_EQ(0, conf.add_unit("a", "", vexcfg::CONFIG_GROUP_TYPE, 0, &a));
    ASSERT_EQ(0, a->add_unit("b", "", vexcfg::CONFIG_GROUP_TYPE));
    try {
        // Reading the nested section as an int throws. Both the message and getErrKeyPath give the
        // dotted path "a.b", and the path is still readable after the catch.
        conf["a"]["b"].to_int32();
        FAIL() << "no exception";
    } catch (vexcfg::GroupToUnitException& e) {
        EXPECT_STREQ("ConfigException.GroupToUnit: a.b", e.what());
    }
    EXPECT_STREQ("a.b", conf.getErrKeyPath());
}

TEST(ConfigTypedAccessErrors, FailedConversionNamesTheUnitPath) {
    Configure conf;
    ConfigUnit* daemon = NULL;
    ASSERT_EQ(0, conf.add_unit("daemon", "", vexcfg::CONFIG_GROUP_TYPE, 0, &daemon));
    ASSERT_EQ(0, daemon->add_unit("port", "80x"));
    try {
        // "80x" fails as a format error, and the message names the full path of the key.
        conf["daemon"]["port"].to_uint16();
        FAIL() << "no exception";
    } catch (vexcfg::FormatErrorException& e) {
        EXPECT_STREQ("ConfigException.FormatError: daemon.port", e.what());
    }
}

TEST(ConfigTypedAccessErrors, NullOutputGivesNullBuffer) {
    Configure conf;
    conf.add_unit("k", "1");
    conf.add_unit("s", "", vexcfg::CONFIG_GROUP_TYPE);
    // With a NULL output a value key returns 9, both with a default and without, and so does
    // get_cstr with a NULL buffer.
    EXPECT_EQ(9, conf["k"].get_int32(NULL));
    EXPECT_EQ(9, conf["k"].get_int32(NULL, 4));
    EXPECT_EQ(9, conf["k"].get_cstr(NULL, 4));
    // Other kinds of node answer with their own code whatever the output.
    EXPECT_EQ(5, conf["nope"].get_int32(NULL));
    // Missing keys and sections report their own codes before the output is looked at.
    EXPECT_EQ(10, conf["s"].get_double(NULL, 1.0));
}

TEST(ConfigCStringAccess, CopiesIntoTheBufferCutAndTerminated) {
    Configure conf;
    conf.add_unit("ten", "0123456789");
    conf.add_unit("nul", "\"a\\0b\"");
    conf.add_unit("bad", "\"open");
    conf.add_unit("sec", "", vexcfg::CONFIG_GROUP_TYPE);
    char buf[5];
    memset(buf, 'x', sizeof buf);
    // A 5-byte buffer takes four characters and the terminating NUL, so "0123456789" is cut to
    // "0123".
    EXPECT_EQ(0, conf["ten"].get_cstr(buf, sizeof buf));
    EXPECT_STREQ("0123", buf);

    memset(buf, 'x', sizeof buf);
    // A size of 0 writes nothing, not even a NUL, and still reports success.
    EXPECT_EQ(0, conf["ten"].get_cstr(buf, 0));
    EXPECT_EQ('x', buf[0]);

    // A NUL produced by an escape ends the C text but not the string value.
    EXPECT_EQ(0, conf["nul"].get_cstr(buf, sizeof buf));
    EXPECT_STREQ("a", buf);
    EXPECT_STREQ("a", conf["nul"].to_cstr());
    // The string value keeps all three bytes "a", NUL, "b".
    EXPECT_EQ(3u, conf["nul"].to_vask_string().size());

    memset(buf, 'x', sizeof buf);
    // An unescaping failure without a default leaves the buffer alone; with a default the default
    // is copied, but the code is still 6.
    EXPECT_EQ(6, conf["bad"].get_cstr(buf, sizeof buf));
    EXPECT_EQ('x', buf[0]);
    EXPECT_EQ(6, conf["bad"].get_cstr(buf, sizeof buf, "dflt"));
    EXPECT_STREQ("dflt", buf);
    // The default is cut to the buffer in the same way as a value: "longdefault" becomes "long".
    EXPECT_EQ(5, conf["none"].get_cstr(buf, sizeof buf, "longdefault"));
    EXPECT_STREQ("long", buf);
    EXPECT_EQ(10, conf["sec"].get_cstr(buf, sizeof buf, "s"));
    EXPECT_STREQ("s", buf);
}

TEST(ConfigCStringAccess, ToCstrGivesTheStoredTextOrTheDefault) {
    Configure conf;
    conf.add_unit("q", "\"x y\" # c");
    conf.add_unit("bad", "\"open");
    conf.add_unit("sec", "", vexcfg::CONFIG_GROUP_TYPE);
    int err = -1;
    // The quotes are removed, and the comment after the closing quote is dropped.
    EXPECT_STREQ("x y", conf["q"].to_cstr(&err));
    EXPECT_EQ(0, err);
    // The stored text stays readable after a failed unescaping.
    EXPECT_STREQ("open", conf["bad"].to_cstr(&err));
    EXPECT_EQ(6, err);
    EXPECT_THROW(conf["bad"].to_cstr(), vexcfg::FormatErrorException);
    // The default replaces the text, but err still reports the format failure.
    EXPECT_STREQ("d", conf["bad"].to_cstr(&err, "d"));
    EXPECT_EQ(6, err);
    EXPECT_STREQ("x y", conf["q"].to_cstr(&err, "d"));
    EXPECT_EQ(0, err);
    // Missing keys and sections give NULL with their code. Without a code pointer they throw, and
    // with a default they give the default.
    EXPECT_EQ(NULL, conf["none"].to_cstr(&err));
    EXPECT_EQ(5, err);
    EXPECT_EQ(NULL, conf["sec"].to_cstr(&err));
    EXPECT_EQ(10, err);
    EXPECT_THROW(conf["none"].to_cstr(), vexcfg::NoSuchKeyException);
    EXPECT_STREQ("d", conf["sec"].to_cstr(&err, "d"));
}

}  // namespace
