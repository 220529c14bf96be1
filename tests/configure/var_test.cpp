// Conversion between configuration trees and dynamic values.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "configure/ConfigException.h"
#include "configure/Configure.h"
#include "tests/configure/config_test_util.h"
#include "vask/ResourcePool.h"
#include "vask/var/Array.h"
#include "vask/var/Bool.h"
#include "vask/var/Dict.h"
#include "vask/var/Number.h"
#include "vask/var/String.h"

namespace {

using config_test::flatten;
using vask::var::IVar;
using vexcfg::ConfigUnit;
using vexcfg::Configure;

// Lets the String work out the length from the terminating zero, so this form suits only literals
// without embedded zero bytes.
IVar& text(vask::ResourcePool& rp, const char* s) {
    return rp.create<vask::var::String>(s);
}
// Passes the length explicitly, so every byte of `s` is kept, including tabs, newlines and control
// bytes such as those in the "bytes" value below.
IVar& text(vask::ResourcePool& rp, const std::string& s) {
    return rp.create<vask::var::String>(s.data(), s.size());
}

// Group "g" gets a quoted scalar, two "@srv" groups and one "@port" scalar. The conversion must
// turn "g" into a dictionary of three keys (k, srv, port), with each "@" name collected into an
// array.
TEST(ConfigToIVar, GroupsBecomeDictionariesAndArraysArrays) {
    Configure conf;
    ConfigUnit *g, *e;
    // The last argument receives the new unit, so children can be added under it.
    ASSERT_EQ(0, conf.add_unit("g", "", vexcfg::CONFIG_GROUP_TYPE, 0, &g));
    ASSERT_EQ(0, g->add_unit("k", "\"v w\""));
    ASSERT_EQ(0, g->add_unit("@srv", "", vexcfg::CONFIG_GROUP_TYPE, 0, &e));
    ASSERT_EQ(0, e->add_unit("host", "h0"));
    // Reusing the name "@srv" appends a second array element instead of replacing the first, and
    // `e` now points at that second group.
    ASSERT_EQ(0, g->add_unit("@srv", "", vexcfg::CONFIG_GROUP_TYPE, 0, &e));
    ASSERT_EQ(0, e->add_unit("host", "h1"));
    ASSERT_EQ(0, g->add_unit("@port", "1"));

    vask::ResourcePool rp;
    // Starts at -1 so that the later check for 0 proves to_IVar wrote the code.
    int err = -1;
    IVar& v = conf["g"].to_IVar(&rp, &err);
    EXPECT_EQ(0, err);
    ASSERT_TRUE(v.is_dict());
    EXPECT_EQ(3u, v.size());
    // The surrounding quotes of "\"v w\"" are removed, and the inner blank is kept.
    EXPECT_STREQ("v w", v.get("k").c_str());
    ASSERT_TRUE(v.get("srv").is_array());
    ASSERT_EQ(2u, v.get("srv").size());
    EXPECT_STREQ("h1", v.get("srv")[1].get("host").c_str());
    // A lone "@port" still becomes a one-element array, so its value is read at index 0, as the
    // text "1".
    EXPECT_STREQ("1", v.get("port")[0].c_str());
}

// The return values of add_unit are not checked here, because "bad" is meant to hold an
// unterminated quoted value.
TEST(ConfigToIVar, FailuresAnswerTheirCodes) {
    Configure conf;
    conf.add_unit("bad", "\"open");
    conf.add_unit("g", "", vexcfg::CONFIG_GROUP_TYPE);
    vask::ResourcePool rp;
    int err = -1;
    // A bad quoted value still converts, with its code.
    EXPECT_STREQ("open", conf["bad"].to_IVar(&rp, &err).c_str());
    EXPECT_EQ(6, err);
    // The same bad value throws when no error pointer is given, instead of answering a code.
    EXPECT_THROW(conf["bad"].to_IVar(&rp), vexcfg::FormatErrorException);
    EXPECT_TRUE(conf["none"].to_IVar(&rp, &err).is_null());
    EXPECT_EQ(5, err);
    // A NULL pool makes even a valid group convert to null with code 9, and the configuration
    // records "g" as the failing key path.
    EXPECT_TRUE(conf["g"].to_IVar(NULL, &err).is_null());
    EXPECT_EQ(9, err);
    EXPECT_STREQ("g", conf.getErrKeyPath());
    // Converting the whole root, which holds "bad", throws as well.
    EXPECT_THROW(conf.to_IVar(&rp), vexcfg::FormatErrorException);
}

// Builds one dictionary covering every value kind the writer handles and checks that each value
// reads back unchanged after loadIVar. The kinds are ints, a 64-bit number, a double, a bool,
// awkward strings, nested dictionaries, an array of scalars and an array of dictionaries.
TEST(ConfigLoadIVar, WritesTextThatReadsBackTheSameValues) {
    vask::ResourcePool rp;
    IVar& root = rp.create<vask::var::Dict>();
    root.set("x", rp.create<vask::var::Number<int> >(1));
    // 1<<40 is 1099511627776, past the 32-bit range, so this checks that to_int64 gets the full
    // value back.
    root.set("big", rp.create<vask::var::Number<long long> >(1LL << 40));
    root.set("ratio", rp.create<vask::var::Number<double> >(0.25));
    root.set("flag", rp.create<vask::var::Bool>(true));
    // Double quotes, an apostrophe and a backslash must all be escaped when written and restored
    // when read.
    root.set("quote", text(rp, "say \"hi\" it's \\ back"));
    root.set("blanks", text(rp, "  padded  "));
    // Explicit length 10, covering tab, newline, control and high bytes that must come back byte
    // for byte.
    root.set("bytes", text(rp, std::string("a\tb\nc\x01\x7f\xe4\xb8\xad", 10)));
    root.set("empty", text(rp, ""));
    IVar& d = rp.create<vask::var::Dict>();
    d.set("y", text(rp, "has \" quote"));
    IVar& deep = rp.create<vask::var::Dict>();
    deep.set("z", text(rp, "zz"));
    d.set("deep", deep);
    root.set("d", d);
    IVar& ports = rp.create<vask::var::Array>();
    ports.set(0, text(rp, "80"));
    // Text that starts with '#' must come back as a value, not be dropped as a comment.
    ports.set(1, text(rp, "# not a comment"));
    root.set("ports", ports);
    IVar& servers = rp.create<vask::var::Array>();
    // Two server dictionaries, each holding a nested dictionary and an array with one dictionary,
    // so arrays of groups with groups and arrays inside them are written.
    for (int i = 0; i < 2; ++i) {
        IVar& s = rp.create<vask::var::Dict>();
        s.set("host", text(rp, i == 0 ? "h0" : "h1"));
        IVar& inner = rp.create<vask::var::Dict>();
        inner.set("w", rp.create<vask::var::Number<int> >(i));
        s.set("inner", inner);
        IVar& tags = rp.create<vask::var::Array>();
        IVar& tag = rp.create<vask::var::Dict>();
        tag.set("t", text(rp, "tag"));
        tags.set(0, tag);
        s.set("tags", tags);
        servers.set(static_cast<size_t>(i), s);
    }
    root.set("servers", servers);

    Configure conf;
    ASSERT_EQ(0, conf.loadIVar(root));
    EXPECT_EQ(1, conf["x"].to_int32());
    EXPECT_EQ(1LL << 40, conf["big"].to_int64());
    EXPECT_DOUBLE_EQ(0.25, conf["ratio"].to_double());
    // The bool is read back as the text "true".
    EXPECT_STREQ("true", conf["flag"].to_cstr());
    EXPECT_STREQ("say \"hi\" it's \\ back", conf["quote"].to_cstr());
    EXPECT_STREQ("  padded  ", conf["blanks"].to_cstr());
    vask::string bytes = conf["bytes"].to_vask_string();
    EXPECT_EQ(std::string("a\tb\nc\x01\x7f\xe4\xb8\xad", 10),
              std::string(bytes.c_str(), bytes.size()));
    EXPECT_STREQ("", conf["empty"].to_cstr());
    EXPECT_STREQ("has \" quote", conf["d"]["y"].to_cstr());
    EXPECT_STREQ("zz", conf["d"]["deep"]["z"].to_cstr());
    EXPECT_STREQ("# not a comment", conf["ports"][1].to_cstr());
    ASSERT_EQ(2u, conf["servers"].size());
    EXPECT_STREQ("h1", conf["servers"][1]["host"].to_cstr());
    EXPECT_EQ(1, conf["servers"][1]["inner"]["w"].to_int32());
    EXPECT_STREQ("tag", conf["servers"][0]["tags"][0]["t"].to_cstr());
    EXPECT_EQ(1u, conf["servers"][0]["tags"].size());
    // Only "w" was set in "inner", so its unit holds exactly one child.
    EXPECT_EQ(1u, conf["servers"][0]["inner"].size());

    // And back: the tree converts to values equal to the ones loaded.
    vask::ResourcePool rp2;
    // A second pool keeps these values apart from `rp`, so they come from the loaded tree and not
    // from the original objects.
    IVar& again = conf.to_IVar(&rp2);
    EXPECT_STREQ("has \" quote", again.get("d").get("y").c_str());
    EXPECT_STREQ("h0", again.get("servers")[0].get("host").c_str());
}

TEST(ConfigLoadIVar, RefusesValuesItCannotWrite) {
    struct Case {
        const char* name;
        // A factory rather than a value, so each case builds its input in that iteration's own
        // pool.
        std::function<IVar&(vask::ResourcePool&)> make;
        const char* warning;
    } cases[] = {
        {"not a dictionary", [](vask::ResourcePool& rp) -> IVar& { return text(rp, "x"); },
         "loadIVar : ivar should be a dict!"},
        {"array of arrays",
         [](vask::ResourcePool& rp) -> IVar& {
             IVar& root = rp.create<vask::var::Dict>();
             IVar& outer = rp.create<vask::var::Array>();
             IVar& inner = rp.create<vask::var::Array>();
             inner.set(0, text(rp, "1"));
             outer.set(0, inner);
             root.set("m", outer);
             return root;
         },
         "Multi-dimension array is not supported."},
        {"mixed array",
         [](vask::ResourcePool& rp) -> IVar& {
             IVar& root = rp.create<vask::var::Dict>();
             IVar& arr = rp.create<vask::var::Array>();
             // A dictionary followed by a string in one array gives elements of different kinds.
             arr.set(0, rp.create<vask::var::Dict>());
             arr.set(1, text(rp, "1"));
             root.set("m", arr);
             return root;
         },
         "array elements should be the same type."},
    };
    for (const Case& c : cases) {
        // A fresh pool and Configure for each case, so no case sees what another loaded.
        vask::ResourcePool rp;
        Configure conf;
        std::string log;
        {
            vorlin_test::stderr_capture captured;
            // Each refused input answers -1, and the reason goes to stderr.
            EXPECT_EQ(-1, conf.loadIVar(c.make(rp))) << c.name;
            // The text is copied while the capture is alive; the capture ends when this block
            // does.
            log = captured.text();
        }
        EXPECT_NE(std::string::npos, log.find(c.warning)) << c.name << "\n" << log;
    }
}

TEST(ConfigLoadIVar, AKeyTheReaderRefusesFailsThatLine) {
    vask::ResourcePool rp;
    IVar& root = rp.create<vask::var::Dict>();
    root.set("good", text(rp, "1"));
    // A key the reader refuses, per the test name.
    root.set("bad-key", text(rp, "2"));
    Configure conf;
    {
        vorlin_test::stderr_capture captured;
        EXPECT_EQ(-1, conf.loadIVar(root));
    }
    // The load as a whole fails, yet "good" stays loaded, and flatten shows it as the only unit.
    EXPECT_EQ("good=1", flatten(conf));
    // Loading the same root into the same Configure a second time also answers -1.
    EXPECT_EQ(-1, conf.loadIVar(root));  // an object loads once
}

}  // namespace
