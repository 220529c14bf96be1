// Navigation, the error key path, editing, comparison and printing of the
// configuration tree.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "configure/ConfigException.h"
#include "configure/Configure.h"
#include "qvlib/src/qv_error.h"
#include "tests/configure/config_test_util.h"

namespace {

using vexcfg::CONFIG_ARRAY_TYPE;
using vexcfg::CONFIG_ERROR_TYPE;
using vexcfg::CONFIG_GROUP_TYPE;
using vexcfg::CONFIG_UNIT_TYPE;
using vexcfg::ConfigUnit;
using vexcfg::Configure;

// port = 8080
// a { b { c = 1 }  srv [ 10, 20 ]  dev [ { file = f0 }, { file = f1 } ] }
// x { y { } }
class ConfigTree : public testing::Test {
protected:
    // Builds the tree drawn above the class. An "@name" key adds one element to the array called
    // name. Group adds hand the new node back through the last pointer, so its children can be
    // added next. SetUp is also called again by a later test after clear().
    void SetUp() override {
        ASSERT_EQ(0, conf.add_unit("port", "8080"));
        ConfigUnit *a, *b, *x, *elem;
        ASSERT_EQ(0, conf.add_unit("a", "", CONFIG_GROUP_TYPE, 0, &a));
        ASSERT_EQ(0, a->add_unit("b", "", CONFIG_GROUP_TYPE, 0, &b));
        ASSERT_EQ(0, b->add_unit("c", "1"));
        ASSERT_EQ(0, a->add_unit("@srv", "10"));
        ASSERT_EQ(0, a->add_unit("@srv", "20"));
        // elem is reused: each "@dev" group add creates a new array element, and its file key goes
        // into that element.
        ASSERT_EQ(0, a->add_unit("@dev", "", CONFIG_GROUP_TYPE, 0, &elem));
        ASSERT_EQ(0, elem->add_unit("file", "f0"));
        ASSERT_EQ(0, a->add_unit("@dev", "", CONFIG_GROUP_TYPE, 0, &elem));
        ASSERT_EQ(0, elem->add_unit("file", "f1"));
        ASSERT_EQ(0, conf.add_unit("x", "", CONFIG_GROUP_TYPE, 0, &x));
        ASSERT_EQ(0, x->add_unit("y", "", CONFIG_GROUP_TYPE));
    }

    // The root; tests reach its children with operator[] and deepGet.
    Configure conf;
};

TEST_F(ConfigTree, LookupsReachNodesAndMissesNameTheFirstMissingKey) {
    // The lookup is wrapped in a function so that it runs after the error buffer is reset.
    // value_or_path holds the value for a unit, the key name for a group or array, or the expected
    // error key path for a miss.
    struct Case {
        std::function<const ConfigUnit&()> lookup;
        int type;
        const char* value_or_path;  // the value found, or the error key path
    };
    // In deepGet, a non-numeric index such as "[x]" is read as a key, which gives the path
    // "a.srv.x". Paths for indexes past int keep the digits exactly as they were written.
    const Case cases[] = {
        {[&]() -> const ConfigUnit& { return conf["a"]["b"]["c"]; }, CONFIG_UNIT_TYPE, "1"},
        {[&]() -> const ConfigUnit& { return conf["a"]["srv"][1]; }, CONFIG_UNIT_TYPE, "20"},
        {[&]() -> const ConfigUnit& { return conf["a"]["dev"][1]["file"]; }, CONFIG_UNIT_TYPE,
         "f1"},
        {[&]() -> const ConfigUnit& { return conf.get_sub_unit(1); }, CONFIG_GROUP_TYPE, "a"},
        {[&]() -> const ConfigUnit& { return conf["a"].get_sub_unit(1); }, CONFIG_ARRAY_TYPE,
         "srv"},
        {[&]() -> const ConfigUnit& { return conf["nope"]; }, CONFIG_ERROR_TYPE, "nope"},
        {[&]() -> const ConfigUnit& { return conf["m"]["b"]["c"]; }, CONFIG_ERROR_TYPE, "m"},
        {[&]() -> const ConfigUnit& { return conf["x"]["y"]["k"]; }, CONFIG_ERROR_TYPE, "x.y.k"},
        {[&]() -> const ConfigUnit& { return conf["a"]["srv"][7]; }, CONFIG_ERROR_TYPE, "a.srv[7]"},
        {[&]() -> const ConfigUnit& { return conf["a"]["srv"][-1]; }, CONFIG_ERROR_TYPE,
         "a.srv[-1]"},
        {[&]() -> const ConfigUnit& { return conf["a"]["srv"]["k"]; }, CONFIG_ERROR_TYPE,
         "a.srv.k"},
        {[&]() -> const ConfigUnit& { return conf["a"][0]; }, CONFIG_ERROR_TYPE, "a[0]"},
        {[&]() -> const ConfigUnit& { return conf["port"]["z"]; }, CONFIG_ERROR_TYPE, "port.z"},
        {[&]() -> const ConfigUnit& { return conf["a"]["b"]["c"][2]; }, CONFIG_ERROR_TYPE,
         "a.b.c[2]"},
        {[&]() -> const ConfigUnit& { return conf["a"]["dev"][0]["nofile"]; }, CONFIG_ERROR_TYPE,
         "a.@dev.nofile"},
        {[&]() -> const ConfigUnit& { return conf["a"]["srv"][0]["k"]; }, CONFIG_ERROR_TYPE,
         "a.@srv.k"},
        // deepGet walks dotted paths with [index] segments.
        {[&]() -> const ConfigUnit& { return conf.deepGet("a.dev[1].file"); }, CONFIG_UNIT_TYPE,
         "f1"},
        {[&]() -> const ConfigUnit& { return conf.deepGet("a.srv[+0]"); }, CONFIG_UNIT_TYPE, "10"},
        {[&]() -> const ConfigUnit& { return conf.deepGet("port"); }, CONFIG_UNIT_TYPE, "8080"},
        {[&]() -> const ConfigUnit& { return conf.deepGet("a.srv[x]"); }, CONFIG_ERROR_TYPE,
         "a.srv.x"},
        {[&]() -> const ConfigUnit& { return conf.deepGet("a.b[]"); }, CONFIG_ERROR_TYPE, "a.b[]"},
        {[&]() -> const ConfigUnit& { return conf.deepGet("a.q.r[2].s"); }, CONFIG_ERROR_TYPE,
         "a.q"},
        {[&]() -> const ConfigUnit& { return conf.deepGet("a.dev[5].file"); }, CONFIG_ERROR_TYPE,
         "a.dev[5]"},
        // Indexes beyond int are misses, not element 1 after a cut to 32 bits.
        {[&]() -> const ConfigUnit& { return conf.deepGet("a.srv[4294967297]"); },
         CONFIG_ERROR_TYPE, "a.srv[4294967297]"},
        {[&]() -> const ConfigUnit& { return conf.deepGet("a.srv[-4294967295]"); },
         CONFIG_ERROR_TYPE, "a.srv[-4294967295]"},
        {[&]() -> const ConfigUnit& { return conf.deepGet("a.dev[99999999999999999999].file"); },
         CONFIG_ERROR_TYPE, "a.dev[99999999999999999999]"},
        {[&]() -> const ConfigUnit& { return conf.deepGet("m.srv[4294967297]"); },
         CONFIG_ERROR_TYPE, "m"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        // Puts the library error buffer into the same known state before each lookup.
        qv_seterrbuf("%s", "untouched");
        const ConfigUnit& node = c.lookup();
        // ASSERT on the type first, because the checks that follow depend on which kind of node
        // came back.
        ASSERT_EQ(c.type, node.selfType()) << "case " << i;
        if (c.type == CONFIG_ERROR_TYPE) {
            // Every miss returns the one shared error unit, not a new node.
            EXPECT_EQ(&ConfigUnit::get_err_unit(), &node);
            EXPECT_STREQ(c.value_or_path, conf.getErrKeyPath()) << "case " << i;
            int err = 0;
            // Reading a value from the error unit sets err to 5.
            node.to_int32(&err);
            EXPECT_EQ(5, err);
            // The error unit does not move the path.
            EXPECT_STREQ(c.value_or_path, conf.getErrKeyPath()) << "case " << i;
        } else if (c.type == CONFIG_UNIT_TYPE) {
            EXPECT_STREQ(c.value_or_path, node.to_cstr()) << "case " << i;
        } else {
            EXPECT_STREQ(c.value_or_path, node.get_key_name().c_str()) << "case " << i;
        }
    }
}

// The root holds port, a and x (3); a holds b, srv and dev (3). A plain unit reports size 1, and a
// miss reports 0.
TEST_F(ConfigTree, SizesAndKinds) {
    EXPECT_EQ(3u, conf.size());
    EXPECT_EQ(3u, conf["a"].size());
    EXPECT_EQ(2u, conf["a"]["dev"].size());
    EXPECT_EQ(1u, conf["port"].size());
    EXPECT_EQ(0u, conf["nope"].size());
    EXPECT_EQ(CONFIG_GROUP_TYPE, conf.selfType());
}

// The exception text names the array element as "@dev" and leaves out the index 1.
TEST_F(ConfigTree, MissingKeyInsideASectionElementReadsWithoutIndex) {
    try {
        conf["a"]["dev"][1]["host"].to_vask_string();
        FAIL() << "no exception";
    } catch (vexcfg::NoSuchKeyException& e) {
        EXPECT_STREQ("ConfigException.NoSuchKey: a.@dev.host", e.what());
    }
}

// Codes seen here: 11 for a name already taken, 3 for a bad name, a bad type, or a kind that does
// not fit the array or the name, 1 when the target is a unit or the error unit, and 0 on success.
TEST_F(ConfigTree, AddUnitAnswersItsCodes) {
    struct Case {
        std::function<int()> op;
        int expected;
    };
    ConfigUnit& a = conf["a"];
    const Case cases[] = {
        {[&] { return conf.add_unit("port", "1"); }, 11},
        {[&] { return conf.add_unit("a", "", CONFIG_GROUP_TYPE); }, 11},
        {[&] { return conf.add_unit("bad-key", "1"); }, 3},
        {[&] { return conf.add_unit("g", "", 7); }, 3},
        {[&] { return a["srv"].add_unit("@srv", "", CONFIG_GROUP_TYPE); }, 3},
        {[&] { return a["dev"].add_unit("@dev", "x", CONFIG_UNIT_TYPE); }, 3},
        {[&] { return a.add_unit("@b", "x"); }, 3},  // the array name is taken by a section
        {[&] { return conf["port"].add_unit("k", "v"); }, 1},
        {[&] { return conf["nope"].add_unit("k", "v"); }, 1},
        {[&] { return a["srv"].add_unit("@srv", "30"); }, 0},
    };
    // The cases run in order. Only the last one changes the tree, adding a third srv element,
    // which is checked below.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(cases[i].expected, cases[i].op()) << i;
    EXPECT_EQ(3u, a["srv"].size());
    EXPECT_STREQ("30", a["srv"][2].to_cstr());
    // The refused "@b" leaves b a section.
    EXPECT_EQ(CONFIG_GROUP_TYPE, a["b"].selfType());
}

// A last argument of 1 makes a failing edit throw instead of returning its code. A successful
// set_value still returns 0.
TEST_F(ConfigTree, EditsThrowWhenAsked) {
    EXPECT_THROW(conf.add_unit("port", "1", CONFIG_UNIT_TYPE, 1), vexcfg::UnknownException);
    EXPECT_THROW(conf.add_unit("bad-key", "1", CONFIG_UNIT_TYPE, 1), vexcfg::UnknownException);
    EXPECT_THROW(conf.del_unit("nope", 1), vexcfg::NoSuchKeyException);
    EXPECT_EQ(0, conf["port"].set_value("1", 1));
}

// On an array, del_unit takes an index string. Deleting "1" drops 20, so 30 moves to index 1.
// Out-of-range, negative and non-numeric indexes, missing names, and deleting from a unit all
// return 5.
TEST_F(ConfigTree, DelUnitRemovesByNameOrIndex) {
    ConfigUnit& srv = conf["a"]["srv"];
    ASSERT_EQ(0, srv.add_unit("@srv", "30"));
    EXPECT_EQ(0, srv.del_unit("1"));
    ASSERT_EQ(2u, srv.size());
    EXPECT_STREQ("30", srv[1].to_cstr());
    EXPECT_EQ(5, srv.del_unit("9"));
    EXPECT_EQ(5, srv.del_unit("-1"));
    EXPECT_EQ(5, srv.del_unit("x"));
    EXPECT_EQ(5, conf.del_unit("nope"));
    EXPECT_EQ(5, conf["port"].del_unit("x"));
    // Removing a leaves port and x, so x moves to index 1.
    EXPECT_EQ(0, conf.del_unit("a"));
    EXPECT_EQ(2u, conf.size());
    EXPECT_STREQ("x", conf.get_sub_unit(1).get_key_name().c_str());
    EXPECT_EQ(CONFIG_ERROR_TYPE, conf["a"].selfType());
}

// copy_unit replaces the target's children with a deep copy of the source. The old key is gone,
// and equals then answers 0 both ways.
TEST_F(ConfigTree, CopyAndAppendCopyWholeSubtrees) {
    Configure other;
    ConfigUnit* target = NULL;
    ASSERT_EQ(0, other.add_unit("t", "", CONFIG_GROUP_TYPE, 0, &target));
    ASSERT_EQ(0, target->add_unit("old", "1"));
    ASSERT_EQ(0, target->copy_unit(conf["a"]));
    EXPECT_EQ(CONFIG_ERROR_TYPE, (*target)["old"].selfType());
    EXPECT_STREQ("f1", (*target)["dev"][1]["file"].to_cstr());
    EXPECT_STREQ("20", (*target)["srv"][1].to_cstr());
    EXPECT_EQ(0, (*target).equals(conf["a"]));
    EXPECT_EQ(0, conf["a"].equals(*target));

    // A unit takes over only the value and keeps its key.
    ASSERT_EQ(0, other.add_unit("u", "old"));
    // Copying one unit onto another takes only the value; the key name stays the same.
    ASSERT_EQ(0, other["u"].copy_unit(conf["port"]));
    EXPECT_STREQ("8080", other["u"].to_cstr());
    EXPECT_STREQ("u", other["u"].get_key_name().c_str());

    // A kind mismatch (unit and group, group and unit, or the error unit) returns 1, and
    // assignment throws on the same mismatch.
    EXPECT_EQ(1, other["u"].copy_unit(conf["a"]));
    EXPECT_EQ(1, target->copy_unit(conf["port"]));
    EXPECT_EQ(1, other["nope"].copy_unit(conf["port"]));
    EXPECT_THROW(other["u"] = conf["a"], vexcfg::UnknownException);

    // Appending refuses clashes before adding anything.
    ConfigUnit* extra = NULL;
    ASSERT_EQ(0, other.add_unit("extra", "", CONFIG_GROUP_TYPE, 0, &extra));
    ASSERT_EQ(0, extra->add_unit("b", "9"));
    // The clash on b returns 11, sets the error path to t.b, and adds nothing, so b is still the
    // copied section. Once b is removed, the append adds z.
    EXPECT_EQ(11, target->append_unit(*extra));
    EXPECT_STREQ("t.b", other.getErrKeyPath());
    EXPECT_EQ(CONFIG_GROUP_TYPE, (*target)["b"].selfType());
    // Appending a plain unit to a group is refused with 1.
    EXPECT_EQ(1, target->append_unit(conf["port"]));
    ASSERT_EQ(0, extra->del_unit("b"));
    ASSERT_EQ(0, extra->add_unit("z", "26"));
    EXPECT_EQ(0, target->append_unit(*extra));
    EXPECT_EQ(26, (*target)["z"].to_int32());
}

TEST_F(ConfigTree, CopyingASectionOntoItselfKeepsIt) {
    ConfigUnit& a = conf["a"];
    ConfigUnit& same = conf["a"];
    // Assigning a section to itself keeps all three children and their values.
    a = same;
    EXPECT_EQ(3u, a.size());
    EXPECT_STREQ("1", conf["a"]["b"]["c"].to_cstr());
}

TEST_F(ConfigTree, AppendingAnArrayToItselfDoublesItOnce) {
    ConfigUnit& srv = conf["a"]["srv"];
    // The append copies only the two elements present when it began, giving 4 elements. It does
    // not keep reading the elements it has just added.
    EXPECT_EQ(0, srv.append_unit(srv));
    ASSERT_EQ(4u, srv.size());
    EXPECT_STREQ("20", srv[3].to_cstr());
}

// A source that holds the target, or lies inside it, is copied as it stood
// before the edit began.
TEST_F(ConfigTree, CopyAndAppendBetweenANodeAndItsOwnSubtree) {
    // The flatten() of a's children in the fixture tree, reused inside the expected strings.
    const std::string a = "b{c=1} srv[@srv=10 @srv=20] dev[@dev{file=f0} @dev{file=f1}]";
    struct Case {
        std::function<int()> edit;
        int result;
        const char* node;   // deepGet path of the node shown
        std::string after;  // flatten() of that node
    };
    // Copying a's child b onto a leaves a holding only c=1. Copying or appending a into its own
    // child b copies a as it was, without the new b. Appending the root into x.y shows x{y{}}, the
    // state from before the edit.
    const Case cases[] = {
        {[&] { return conf["a"].copy_unit(conf["a"]["b"]); }, 0, "a", "c=1"},
        {[&] { return conf["a"]["b"].copy_unit(conf["a"]); }, 0, "a.b", a},
        {[&] { return conf["a"]["b"].append_unit(conf["a"]); }, 0, "a.b", "c=1 " + a},
        {[&] { return conf["x"]["y"].append_unit(conf); }, 0, "x.y",
         "port=8080 a{" + a + "} x{y{}}"},
        {[&] {
             // inner is an array made inside dev[0], so the source dev holds the target. The copy
             // takes both dev elements as they stood, with inner's one element.
             ConfigUnit* inner = NULL;
             conf["a"]["dev"][0].add_unit("inner", "", CONFIG_ARRAY_TYPE, 0, &inner);
             inner->add_unit("@i", "1");
             return inner->copy_unit(conf["a"]["dev"]);
         },
         0, "a.dev[0].inner", "@dev{file=f0 inner[@i=1]} @dev{file=f1}"},
        // An array that mixes a plain element and a section: the copy stops
        // at the section, as it does between unrelated nodes.
        {[&] {
             ConfigUnit* elem = NULL;
             // x gets an array whose first element is a unit and whose second is a section. The
             // append copies y and m's first element, then stops with 3.
             conf["x"].add_unit("@m", "1");
             conf["x"].add_unit("@m", "", CONFIG_GROUP_TYPE, 0, &elem);
             elem->add_unit("k", "2");
             return conf["x"]["y"].append_unit(conf["x"]);
         },
         3, "x.y", "y{} m[@m=1]"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        // Each edit changes conf, so the tree is rebuilt before every case.
        conf.clear();
        SetUp();
        EXPECT_EQ(cases[i].result, cases[i].edit()) << "case " << i;
        EXPECT_EQ(cases[i].after, config_test::flatten(conf.deepGet(cases[i].node)))
            << "case " << i;
    }
}

// An unclosed quote makes reads report 6. set_value clears that state, and a new quoted value is
// unescaped when it is read. Setting a value on a section or a miss returns 5, and with the flag
// set it throws NoSuchKey.
TEST_F(ConfigTree, SetValueResetsTheUnescapingState) {
    ASSERT_EQ(0, conf.add_unit("q", "\"open"));
    int err = 0;
    conf["q"].to_cstr(&err);
    EXPECT_EQ(6, err);
    EXPECT_EQ(0, conf["q"].set_value("plain"));
    EXPECT_STREQ("plain", conf["q"].to_cstr(&err));
    EXPECT_EQ(0, err);
    EXPECT_EQ(0, conf["q"].set_value("\"a\\tb\""));
    EXPECT_STREQ("a\tb", conf["q"].to_cstr());
    EXPECT_EQ(5, conf["a"].set_value("v"));
    EXPECT_EQ(5, conf["nope"].set_value("v"));
    EXPECT_THROW(conf["a"].set_value("v", 1), vexcfg::NoSuchKeyException);
}

// equals answers 0 when each child of this node has an equal match in the other node. Extra keys
// or elements in the other node are ignored. Once small holds 21 as its second srv element,
// against 20 in conf, the answer is -1.
TEST_F(ConfigTree, EqualsLooksOnlyAtThisNodesChildren) {
    Configure small;
    ConfigUnit* a = NULL;
    ASSERT_EQ(0, small.add_unit("a", "", CONFIG_GROUP_TYPE, 0, &a));
    ASSERT_EQ(0, a->add_unit("@srv", "10"));
    EXPECT_EQ(0, small.equals(conf));   // conf has more keys and more elements
    EXPECT_EQ(-1, conf.equals(small));  // small lacks port, a.b, ...
    ASSERT_EQ(0, a->add_unit("@srv", "21"));
    EXPECT_EQ(-1, small.equals(conf));
    // The error unit equals a miss, but not a unit. A unit equals neither a section nor a miss. An
    // empty root, having no children to check, equals a unit.
    EXPECT_EQ(0, ConfigUnit::get_err_unit().equals(conf["nope"]));
    EXPECT_EQ(-1, ConfigUnit::get_err_unit().equals(conf["port"]));
    EXPECT_EQ(-1, conf["port"].equals(conf["a"]));
    EXPECT_EQ(-1, conf["port"].equals(conf["nope"]));
    Configure empty;
    EXPECT_EQ(0, empty.equals(conf["port"]));
}

TEST_F(ConfigTree, ClearAndDestroyReleaseTheSubtree) {
    // clear empties a section, leaves a unit's value as it was, and keeps the section usable for
    // new keys.
    conf["a"].clear();
    EXPECT_EQ(0u, conf["a"].size());
    conf["port"].clear();
    EXPECT_STREQ("8080", conf["port"].to_cstr());
    EXPECT_EQ(0, conf["a"].add_unit("b", "again"));
}

// Each level is indented by four spaces, and section paths begin at GLOBAL. Here the arrays come
// before the section b, although b was added first.
TEST_F(ConfigTree, PrintShowsKindsInOrder) {
    testing::internal::CaptureStdout();
    conf["a"].print(0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(
        "Section-------[GLOBAL.a]\n"
        "    Array--------[srv] : {\n"
        "        =[@srv], _value=[10]\n"
        "        =[@srv], _value=[20]\n"
        "    }\n"
        "    Array--------[dev] : {\n"
        "        Section-------[GLOBAL.a.@dev]\n"
        "            =[file], _value=[f0]\n"
        "        Section-------[GLOBAL.a.@dev]\n"
        "            =[file], _value=[f1]\n"
        "    }\n"
        "    Section-------[GLOBAL.a.b]\n"
        "        =[c], _value=[1]\n",
        out);
    // A unit added in code has no source file, so info shows File:NULL. A miss gives the fixed
    // no-such-key text.
    std::string info = conf["port"].info().c_str();
    EXPECT_EQ(0u, info.find("[File:NULL Line:")) << info;
    EXPECT_NE(std::string::npos, info.find(" Key:port Value:8080]")) << info;
    EXPECT_STREQ("[Error: No such key.]", conf["a"].info().c_str());
}

}  // namespace
