// Checking loaded configurations against constraint files: type tests,
// the built-in functions, repairs of missing keys, arrays and sections,
// the order functions run in, and the library of registered functions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "configure/Configure.h"
#include "configure/compiler/idl.h"
#include "configure/constraint/Constraint.h"
#include "configure/constraint/ConstraintFunction.h"
#include "configure/constraint/cfdefault.h"
#include "configure/utils/ConfigLog.h"
#include "tests/configure/config_test_util.h"
#include "tests/support/test_util.h"

namespace {

using config_test::flatten;
using vexcfg::Configure;

// Fixture that writes t.conf and c.range into its own temporary directory and loads them together.
// Notice logging is on during each test, so repairs such as created defaults show up in the
// captured log.
class ConstraintTest : public ::testing::Test {
protected:
    void SetUp() override { vexcfg::Log::_notice = QV_LOG_NOTICE; }
    // Turned off again so output from later tests is not changed.
    void TearDown() override { vexcfg::Log::_notice = vexcfg::NO_LOG; }

    struct Checked {
        int result;
        std::string log;   // without the test directory's path
        std::string tree;  // flatten() of the tree after the check
    };

    // Loads t.conf with the constraint file c.range, both in the test's
    // directory. A last comment line keeps an empty conf loadable.
    Checked load(const std::string& range, const std::string& conf) {
        // Both files are rewritten on each call, so one test can load many cases in turn.
        dir_.write("t.conf", conf + "\n# end\n");
        dir_.write("c.range", range);
        Configure config;
        vorlin_test::stderr_capture err;
        // The constraint file is named relative to the same directory as t.conf.
        int result = config.load(dir_.path().c_str(), "t.conf", "c.range");
        // The directory prefix is removed from the log so expected lines can name just t.conf and
        // c.range.
        return Checked{result, shown(err.text()), flatten(config)};
    }

    std::string shown(std::string text) const {
        std::string prefix = dir_.path() + "/";
        // The search resumes at at, not at + 1, because the erase shifted the remaining text left.
        for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at)) {
            text.erase(at, prefix.size());
        }
        return text;
    }

    vorlin_test::temp_dir dir_;
};

// All violations are logged and the load answers CONSTRAINT_ERROR, yet defaults are still filled
// in: main gets host, each backup element gets its missing port or host, and retries and the empty
// tags array are created.
TEST_F(ConstraintTest, LoadRepairsWhatItMayAndAnswersTwoOnViolations) {
    const std::string range =
        "struct server {\n"
        "    string host = default(\"localhost\"), regexp(\"[a-z.]+\");\n"
        "    uint16_t port = default(8080), range(1, 65535);\n"
        "};\n"
        "server main;\n"
        "server backup[4];\n"
        "string mode = enum(\"fast\", \"safe\");\n"
        "int32_t retries = default(3);\n"
        "string tags[];\n";
    Checked bad = load(range,
                       "mode : slow\n"
                       "[main]\n"
                       "port : 0\n"
                       "[@backup]\n"
                       "host : Upper\n"
                       "[@backup]\n");
    EXPECT_EQ(vexcfg::CONSTRAINT_ERROR, bad.result);
    // Created keys follow the ones read, in the order their members are declared.
    EXPECT_EQ(
        "mode=slow main{port=0 host=localhost} backup[@backup{host=Upper port=8080} "
        "@backup{host=localhost port=8080}] retries=3 tags[]",
        bad.tree);
    // Every problem is logged, not only the first.
    for (const char* line : {
             "Constraint : Key not in range(), in [File:t.conf Line:3 Key:port Value:0] : "
             "[File:c.range Line:3]=[port]",
             "Constraint : key not match regexp(). [File:t.conf Line:5 Key:host Value:Upper] : "
             "[File:c.range Line:2]=[host]",
             "Constraint : key not in enum.[File:t.conf Line:1 Key:mode Value:slow] : "
             "[File:c.range Line:7]=[mode]",
             "Constraint : create default key, use 3",
             "Constraint : create array, in [File:c.range Line:9]=[tags]",
         }) {
        EXPECT_NE(std::string::npos, bad.log.find(line)) << line << "\n" << bad.log;
    }

    // With valid values the same constraints answer 0, and backup, declared with [4], is still
    // created as an empty array.
    Checked good = load(range, "mode : safe\n[main]\nhost : a.b\n");
    EXPECT_EQ(0, good.result) << good.log;
    EXPECT_EQ("mode=safe main{host=a.b port=8080} backup[] retries=3 tags[]", good.tree);
}

// Among the cases: a missing key without a default fails its type test; raw and uint8_t are
// refused as constraint types; an array above its maximum size is only logged and passes; range
// bounds are inclusive and accept a hex value; and enum values may be unquoted or escaped.
TEST_F(ConstraintTest, EachFunctionAndTypeTestGivesItsVerdict) {
    struct Case {
        const char* range;
        const char* conf;
        int result;
        const char* log;  // expected in the log ("" for nothing in particular)
        const char* tree;
    } cases[] = {
        {"int32_t port = default(8080);", "", 0, "Constraint : create default key, use 8080",
         "port=8080"},
        {"int32_t port = default(8080);", "port : abc", 2,
         "Constaint : Value is not a valid [int32_t]type [File:t.conf Line:1 Key:port Value:abc] "
         ": [File:c.range Line:1]=[port]",
         "port=abc"},
        {"int32_t port;", "", 2,
         "Constaint : Value is not a valid [int32_t]type [Error: No such key.] : [File:c.range "
         "Line:1]=[port]",
         ""},
        {"string s = default(\"a\\tb\");", "", 0, "", "s=a\tb"},
        {"raw r;", "r : 1", 2, "Constraint : error constraint type : [File:c.range Line:1]=[raw]",
         "r=1"},
        {"uint8_t r;", "r : 1", 2,
         "Constraint : error constraint type : [File:c.range Line:1]=[uint8_t]", "r=1"},
        {"int16_t n;", "n : 40000", 2, "Value is not a valid [int16_t]type", "n=40000"},
        {"char c;", "c : x", 0, "", "c=x"},
        {"int32_t a[3];", "@a : 1\n@a : 2\n@a : 3\n@a : 4\n@a : 5\n", 0,
         "Constraint : array has too many elements! [File:c.range Line:1]=[a] "
         "[MaxSize=3][We have 5 elements]",
         "a[@a=1 @a=2 @a=3 @a=4 @a=5]"},
        {"int32_t a[];", "", 0, "Constraint : create array, in [File:c.range Line:1]=[a]", "a[]"},
        {"int32_t a[];", "a : 1", 2,
         "Constraint : variable exists but is not array. [File:c.range Line:1]=[a]", "a=1"},
        {"int32_t a;", "@a : 1\n", 2,
         "Constraint : [File:t.conf Line:1 Key:@a Value:1] should not be array! [File:c.range "
         "Line:1]=[a]",
         "a[@a=1]"},
        {"int32_t a[2][2];", "", 2, "Constraint : Too many args for array(), in", ""},
        {"int32_t a[] = range(1, 9);", "@a : 1\n@a : 10\n@a : x\n", 2,
         "Constraint : Key not in range(), in [File:t.conf Line:2 Key:@a Value:10]",
         "a[@a=1 @a=10 @a=x]"},
        {"string s = range(1, 10);", "s : x", 2,
         "Constraint : wrong usage of range(), in [File:c.range Line:1]=[s]", "s=x"},
        {"int32_t n = range(1, 10);", "n : 10", 0, "", "n=10"},
        {"int32_t n = range(1, 10);", "n : 11", 2, "Constraint : Key not in range()", "n=11"},
        {"int32_t n = range(1, 10);", "n : 0x1", 0, "", "n=0x1"},
        {"int64_t n = range(-5, -1);", "n : -6", 2, "Constraint : Key not in range()", "n=-6"},
        {"uint64_t n = range(0, 18446744073709551615);", "n : 18446744073709551615", 0, "",
         "n=18446744073709551615"},
        {"double d = range(-1.5, 2.5);", "d : 2.6", 2, "Constraint : Key not in range()", "d=2.6"},
        {"int32_t n = range(a, 10);", "n : 5", 2, "Constraint : wrong args in range(), in", "n=5"},
        {"int32_t n = range(1);", "n : 5", 2, "Constraint : wrong args for range(), in", "n=5"},
        {"string e = enum(\"a\", b);", "", 2,
         "Constraint : key not in enum.[Error: No such key.] : [File:c.range Line:1]=[e]", ""},
        {"string e = enum(\"a\", b);", "e : b", 0, "", "e=b"},
        {"string e = enum(\"a\\x41\", b);", "e : \"aA\"", 0, "", "e=aA"},
        {"string e = enum(\"a\", b);", "e : c", 2, "Constraint : key not in enum.", "e=c"},
        // Length, regexp, range and ip leave a missing key to the type test.
        {"string s = length(3), regexp(\"x\"), range(1, 2), ip();", "", 2,
         "Constaint : Value is not a valid [string]type [Error: No such key.]", ""},
        {"string s = length(3);", "s : abcd", 2,
         "Constraint : length() : value is too long.[File:t.conf Line:1 Key:s Value:abcd] : "
         "[File:c.range Line:1]=[s]",
         "s=abcd"},
        {"string s = length(3);", "s : abc", 0, "", "s=abc"},
        {"string s = length(-1);", "s : abc", 2, "Constraint : wrong args for length(). ", "s=abc"},
        {"string s = regexp(\"[a-z]+\");", "s : ab1", 2,
         "Constraint : key not match regexp(). [File:t.conf Line:1 Key:s Value:ab1]", "s=ab1"},
        {"string s = regexp(\"a|ab\");", "s : ab", 2, "Constraint : key not match regexp().",
         "s=ab"},
        {"string s = regexp(\"[0-9]+\\\\.[0-9]+\");", "s : 1.5", 0, "", "s=1.5"},
        {"string s = regexp(\"(\");", "s : x", 2,
         "Constraint : wrong args for regexp(). [File:c.range Line:1]=[s]", "s=x"},
        {"string s = ip();", "s : 010.0.0.255", 0, "", "s=010.0.0.255"},
        {"string s = ip();", "s : 1.2.3", 2,
         "Constraint : Key is not ip(), in [File:t.conf Line:1 Key:s Value:1.2.3]", "s=1.2.3"},
        {"string s = ip(1);", "s : 1.2.3.4", 2, "Constraint : wrong args for ip(), in",
         "s=1.2.3.4"},
        // A failed getter inside a function fails the key even when a later
        // function passes; the type test is then not reached.
        {"int32_t n = range(1, 10), length(10);", "n : abc", 2,
         "Constaint : invalid value [File:t.conf Line:1 Key:n Value:abc] : [File:c.range "
         "Line:1]=[n]",
         "n=abc"},
        {"int32_t n = nosuch(1);", "n : 1", 2, "Unknown function : [File:c.range, Line:1]=[nosuch]",
         "n=1"},
        {"int32_t n = constraint();", "n : 1", 2,
         "Unknown function : [File:c.range, Line:1]=[constraint]", "n=1"},
        // "default" runs before the checks, whatever the written order.
        {"string s = enum(\"x\"), default(\"x\");", "", 0, "", "s=x"},
        {"struct srv { int32_t port = default(80); string host = default(h); };\nsrv main;", "", 0,
         "No such section in config : main . try to create.", "main{port=80 host=h}"},
        {"struct srv { int32_t port; };\nsrv main;", "main : 1", 2, "main should be a Group type.",
         "main=1"},
        {"struct srv { int32_t port = default(80); };\nsrv s[];",
         "[@s]\nhost : a\n[@s]\nport : 81\n", 0, "", "s[@s{host=a port=80} @s{port=81}]"},
        {"struct srv { int32_t port; };\nstring s = constraint(srv);", "", 2, "Re-constraint",
         "s{}"},
        // A section of a type created inside one of its own type is
        // refused; a recursive type through arrays ends with the data.
        {"struct a { int32_t v = default(0); string x = constraint(a); };\na m;", "[m]\n[.x]\n", 2,
         "Constraint : group a nests itself endlessly, not created. [File:c.range Line:1]=[x]",
         "m{x{v=0 x{v=0}} v=0}"},
        {"struct n { string kids[] = constraint(n); int32_t v = default(1); };\nn root;",
         "[root]\n[.@kids]\nv : 2\n[.@kids]\n", 0, "",
         "root{kids[@kids{v=2 kids[]} @kids{kids[] v=1}] v=1}"},
        {"int32_t a;\nint32_t a;", "a : 1", 2,
         "Constraint Error : [File:c.range Line:2]=[var 'a' already exists at c.range:1]", "a=1"},
    };
    // Trace logging is on only for this loop and is reset afterwards, so later tests log as
    // before.
    vexcfg::Log::_trace = QV_LOG_TRACE;
    for (const Case& c : cases) {
        Checked got = load(c.range, c.conf);
        EXPECT_EQ(c.result, got.result) << c.range << "\n" << got.log;
        // An empty expected log is found anywhere, so those cases check only the result and the
        // tree.
        EXPECT_NE(std::string::npos, got.log.find(c.log)) << c.range << "\n" << got.log;
        EXPECT_EQ(c.tree, got.tree) << c.range;
    }
    vexcfg::Log::_trace = vexcfg::NO_LOG;
}

// (a|b)*c on this value used to run the matcher out of stack and end the
// process: the key fails as any other value that does not match.
TEST_F(ConstraintTest, ARegexpTooDeepForTheStackFailsItsKey) {
    // The 20000 a's contain no c, so the value cannot match.
    std::string value(20000, 'a');
    Checked got = load("string s = regexp(\"(a|b)*c\");", "s : " + value);
    EXPECT_EQ(vexcfg::CONSTRAINT_ERROR, got.result);
    // The log line is cut long before the value's end.
    EXPECT_NE(std::string::npos, got.log.find("Constraint : key not match regexp(). [File:t.conf "
                                              "Line:1 Key:s Value:aaaa"))
        << got.log.substr(0, 400);
    // A failed check leaves the value in the tree unchanged.
    EXPECT_EQ("s=" + value, got.tree);
}

// A syntax error in the constraint file fails the load with CONSTRAINT_ERROR, and each error is
// listed below a banner line. A constraint file that cannot be opened fails the load the same way.
TEST_F(ConstraintTest, BrokenConstraintFilesFailTheLoadWithTheirErrorsListed) {
    Checked got = load("int32_t a;\nint32_t b = f(;\n", "a : 1\n");
    EXPECT_EQ(vexcfg::CONSTRAINT_ERROR, got.result);
    EXPECT_NE(std::string::npos,
              got.log.find(" =========== We have error in Constraint file, see below ============"))
        << got.log;
    EXPECT_NE(std::string::npos,
              got.log.find("Constraint Error : [File:c.range Line:2]=[syntax error, unexpected "
                           "';', expecting INTEGER or ID or LITERAL_STRING or DOUBLE before "
                           "char:';']"))
        << got.log;

    dir_.write("t.conf", "a : 1\n");
    Configure conf;
    vorlin_test::stderr_capture err;
    EXPECT_EQ(vexcfg::CONSTRAINT_ERROR, conf.load(dir_.path().c_str(), "t.conf", "absent.range"));
    EXPECT_NE(std::string::npos, shown(err.text()).find("can't open file 'absent.range'"));
}

// check_once runs a constraint file against a tree that is already loaded and repairs it as load
// does. NULL gives ERROR, and the full path passes and adds b=7. Raising the range's lower bound
// to 2 then makes a=1 fail.
TEST_F(ConstraintTest, CheckOnceTakesThePathAsGivenAndRepairsTheTree) {
    dir_.write("t.conf", "a : 1\n");
    std::string range =
        dir_.write("c.range", "int32_t a = range(0, 5);\nint32_t b = default(7);\n");
    Configure conf;
    ASSERT_EQ(0, conf.load(dir_.path().c_str(), "t.conf"));
    EXPECT_EQ(vexcfg::ERROR, conf.check_once(NULL));
    EXPECT_EQ(0, conf.check_once(range.c_str()));
    EXPECT_EQ(7, conf["b"].to_int32());
    dir_.write("c.range", "int32_t a = range(2, 5);\n");
    EXPECT_EQ(vexcfg::CONSTRAINT_ERROR, conf.check_once(range.c_str()));
    // The name is used as given, so it does not resolve to the file beside t.conf.
    EXPECT_EQ(vexcfg::CONSTRAINT_ERROR, conf.check_once("c.range"));  // not in the load directory
}

// Drives Constraint::run directly with a parsed IDL and an empty Configure. run sorts each
// variable's functions by library level, keeps the written order among equal levels, and adds
// array for [] and comment for the trailing note. constraint() on r retypes it from raw to srv, so
// the srv default applies.
TEST_F(ConstraintTest, ARunSortsFunctionsStablyAndRetypesThroughConstraint) {
    dir_.write("c.range",
               "struct srv { int32_t port = default(1); };\n"
               "string s[] = nosuch(), regexp(\"x\"), enum(\"x\"), default(\"x\"); // note\n"
               "raw r = constraint(srv);\n");
    // The unique_ptr's deleter frees the IDL with free_idl.
    std::unique_ptr<confIDL::idl_t, void (*)(confIDL::idl_t*)> idl(confIDL::alloc_idl(),
                                                                   confIDL::free_idl);
    confIDL::load_idl(dir_.file("c.range").c_str(), idl.get());
    // A retval of 0 means the constraint file parsed.
    ASSERT_EQ(0, idl->retval);
    Configure conf;
    vexcfg::Constraint check;
    vorlin_test::stderr_capture err;
    // The array is created empty, so no element meets the unknown nosuch.
    EXPECT_EQ(0, check.run(idl.get(), &conf));
    std::string order;
    for (const confIDL::cons_func_t* cf : idl->var_list.front()->cf_list) {
        order += std::string(cf->func.data.c_str()) + " ";
    }
    // array (level 0) and default (level 1) move first, regexp, enum and comment keep their
    // written order, and nosuch, unknown to the library, ends up last.
    EXPECT_EQ("array default regexp enum comment nosuch ", order);
    EXPECT_STREQ("srv", idl->var_list.back()->type.data.c_str());
    EXPECT_EQ("s[] r{port=1}", flatten(conf));
    // A null IDL or a null Configure makes run answer -1.
    EXPECT_EQ(-1, check.run(NULL, &conf));
    EXPECT_EQ(-1, check.run(idl.get(), NULL));
}

// check_ip accepts exactly four dot-separated decimal groups, each at most 255 with leading zeros
// allowed, and nothing before or after them.
TEST(CheckIp, AcceptsFourDottedGroupsOfAtMost255) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"010.0.0.255", 0}, {"0.0.0.0", 0},    {"1.2.3", -1},     {"1.2.3.4.", -1},
        {"1..2.3", -1},     {"256.1.1.1", -1}, {"1.2.3.4.5", -1}, {"", -1},
        {".1.2.3", -1},     {"1.2.3.4 ", -1},  {"0001.2.3.4", 0}, {"1.2.3.2555", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, vexcfg::check_ip(c.text, 0, 0, 0)) << c.text;
}

// Counts live instances, so destruction by the library shows.
class counted_function : public vexcfg::ConstraintFunction {
public:
    counted_function() { ++live; }
    ~counted_function() override { --live; }
    // Always fails; only construction and destruction matter here.
    int check(const confIDL::cons_func_t&, const confIDL::var_t&, vexcfg::ConfigGroup*,
              vexcfg::ConfigUnit*) override {
        return -1;
    }
    static int live;
};
int counted_function::live = 0;

// Used as a plain registered function. It reads the value from self when one is given, otherwise
// it looks up var.name in father, and it passes only even integers.
int even_only(const confIDL::cons_func_t&, const confIDL::var_t& var, vexcfg::ConfigGroup* father,
              vexcfg::ConfigUnit* self) {
    const vexcfg::ConfigUnit& node = self != NULL ? *self : (*father)[var.name.data];
    return node.to_int32(NULL) % 2 == 0 ? 0 : -1;
}

// The library is a single shared instance that already holds levels for the built-in functions. A
// name already taken is refused unless overwrite is true. An overwrite destroys the object it
// replaces, while registering the same object again keeps it alive.
TEST_F(ConstraintTest, TheLibraryOwnsRegisteredFunctionsAndKeepsTheFirstUnlessOverwritten) {
    vexcfg::ConstraintLibrary* lib = vexcfg::ConstraintLibrary::getInstance();
    EXPECT_EQ(lib, vexcfg::ConstraintLibrary::getInstance());
    EXPECT_EQ(0, lib->getLevel("array"));
    EXPECT_EQ(1, lib->getLevel("default"));
    EXPECT_EQ(3, lib->getLevel("range"));
    EXPECT_EQ(4, lib->getLevel("constraint"));

    counted_function* first = new counted_function();
    first->setLevel(2);
    // Once accepted, the object belongs to the library and the test never deletes it.
    ASSERT_EQ(0, lib->registConstraint("counted", first, false));
    counted_function* second = new counted_function();
    EXPECT_EQ(-1, lib->registConstraint("counted", second, false));
    EXPECT_EQ(2, lib->getLevel("counted"));
    delete second;  // refused: still the caller's
    EXPECT_EQ(1, counted_function::live);
    EXPECT_EQ(0, lib->registConstraint("counted", first, true));  // itself again
    EXPECT_EQ(1, counted_function::live);
    // The library destroys the replaced first, so live stays at 1.
    EXPECT_EQ(0, lib->registConstraint("counted", new counted_function(), true));
    EXPECT_EQ(1, counted_function::live);
    // Built-in names are refused as well without overwrite, and default keeps level 1.
    EXPECT_EQ(-1, lib->registConstraint("default", even_only, 3, false));
    EXPECT_EQ(1, lib->getLevel("default"));

    // Registered at level 3, the same level as range, the function can then be named in any
    // constraint file.
    ASSERT_EQ(0, lib->registConstraint("even", even_only, 3, false));
    EXPECT_EQ(0, load("int32_t n = even();", "n : 4").result);
    EXPECT_EQ(2, load("int32_t n = even();", "n : 5").result);
    // With n missing, even fails with the invalid-value line instead of the type test's line.
    Checked missing = load("int32_t n = even();", "");
    EXPECT_EQ(2, missing.result);
    EXPECT_NE(std::string::npos,
              missing.log.find("Constaint : invalid value [Error: No such key.]"))
        << missing.log;
}

}  // namespace
