/*
 * Checks the configuration exception classes: each reports its own qualified name, builds its
 * message from streamed pieces, pushf or push, and records where it was thrown. raise_with_key
 * throws any of them with the throw site and a key, so one table of lambdas drives the per-class
 * test. Other tests catch GroupToUnitException through each of its bases. The copy test shows that
 * a copy takes over the what() and stack() texts, leaving the source's empty, while msg is copied.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "configure/ConfigException.h"

namespace {

// Throws a fresh E with VASK_THROW_SITE streamed first, so file() names this test file and stack()
// is filled; the text after it, for example "key a.b", becomes what().
template <class E>
void raise_with_key(const char* key) {
    throw E() << VASK_THROW_SITE << "key " << key;
}

// The handler catches by the base ConfigException reference, yet name() must still give the thrown
// class, so name() reports the dynamic type.
TEST(ConfigException, EveryClassNamesItselfAndBuildsItsMessage) {
    struct Case {
        const char* name;
        std::function<void()> raise;
    } cases[] = {
        {"vexcfg::ConfigException", [] { raise_with_key<vexcfg::ConfigException>("a.b"); }},
        {"vexcfg::NoSuchKeyException", [] { raise_with_key<vexcfg::NoSuchKeyException>("a.b"); }},
        {"vexcfg::GroupToUnitException",
         [] { raise_with_key<vexcfg::GroupToUnitException>("a.b"); }},
        {"vexcfg::FormatErrorException",
         [] { raise_with_key<vexcfg::FormatErrorException>("a.b"); }},
        {"vexcfg::OutOfRangeException", [] { raise_with_key<vexcfg::OutOfRangeException>("a.b"); }},
        {"vexcfg::NullValueException", [] { raise_with_key<vexcfg::NullValueException>("a.b"); }},
        {"vexcfg::NullBufferException", [] { raise_with_key<vexcfg::NullBufferException>("a.b"); }},
        {"vexcfg::UnknownException", [] { raise_with_key<vexcfg::UnknownException>("a.b"); }},
    };
    for (const Case& c : cases) {
        try {
            c.raise();
            // Reached only if the lambda returns without throwing.
            ADD_FAILURE() << c.name << " not thrown";
        } catch (vexcfg::ConfigException& e) {
            EXPECT_STREQ(e.name(), c.name);
            // No type warning: each class has its own level.
            EXPECT_STREQ(e.what(), "key a.b") << c.name;
            // Every class in the table is expected at level 0 when thrown this way.
            EXPECT_EQ(e.level(), 0) << c.name;
            EXPECT_STREQ(e.file(), __FILE__) << c.name;
            // Only checks that some stack text was captured, not what it says.
            EXPECT_STRNE(e.stack(), "") << c.name;
            // msg is a separate public string that the streamed text does not touch.
            EXPECT_EQ(e.msg.size(), 0u) << c.name;
        }
    }
}

// pushf formats printf-style, push appends a plain string, and operator<< turns non-strings such
// as 12 into text.
TEST(ConfigException, FormattedMessagesAndPlainAppends) {
    vexcfg::NoSuchKeyException missing;
    missing.pushf("ConfigException.NoSuchKey: %s", "server.port");
    EXPECT_STREQ(missing.what(), "ConfigException.NoSuchKey: server.port");

    vexcfg::UnknownException unknown;
    unknown.push("ConfigException.Unknown");
    EXPECT_STREQ(unknown.what(), "ConfigException.Unknown");

    vexcfg::ConfigException base;
    base << "line " << 12;
    EXPECT_STREQ(base.what(), "line 12");
}

// GroupToUnitException derives from NoSuchKeyException, so the handlers for it, for
// ConfigException and for vask::Exception each catch it; caught must reach 3.
TEST(ConfigException, GroupToUnitIsCaughtAsMissingKeyAndAsEveryBase) {
    int caught = 0;
    try {
        raise_with_key<vexcfg::GroupToUnitException>("g");
    } catch (vexcfg::NoSuchKeyException& e) {
        ++caught;
        EXPECT_STREQ(e.name(), "vexcfg::GroupToUnitException");
    }
    try {
        raise_with_key<vexcfg::GroupToUnitException>("g");
    } catch (vexcfg::ConfigException&) {
        ++caught;
    }
    try {
        raise_with_key<vexcfg::GroupToUnitException>("g");
    } catch (vask::Exception& e) {
        ++caught;
        EXPECT_STREQ(e.what(), "key g");
    }
    EXPECT_EQ(caught, 3);

    // A format error is a configuration failure but not a missing key.
    bool as_missing_key = false;
    // The inner NoSuchKeyException handler must let FormatErrorException pass to the outer
    // ConfigException handler.
    try {
        try {
            raise_with_key<vexcfg::FormatErrorException>("f");
        } catch (vexcfg::NoSuchKeyException&) {
            as_missing_key = true;
        }
    } catch (vexcfg::ConfigException& e) {
        EXPECT_STREQ(e.name(), "vexcfg::FormatErrorException");
    }
    EXPECT_FALSE(as_missing_key);
}

// Copy construction takes the texts over: afterwards the source's what() and stack() are empty and
// the copy's stack equals the one saved before.
TEST(ConfigException, CopyTakesTextsOverAndCopiesMsg) {
    vexcfg::ConfigException source;
    // The ExceptionArg sets function, file and line, here conf.cpp and 3, which file() and line()
    // then report on the copy.
    source << vask::ExceptionArg("load", "conf.cpp", 3) << "cannot read";
    source.msg = "kept";
    // Saved as a std::string because the source's stack() is empty after the copy.
    std::string stack = source.stack();
    EXPECT_STREQ(source.name(), "vexcfg::ConfigException");

    vexcfg::ConfigException copy(source);
    EXPECT_STREQ(copy.what(), "cannot read");
    EXPECT_EQ(copy.stack(), stack);
    EXPECT_STREQ(copy.name(), "vexcfg::ConfigException");
    EXPECT_STREQ(copy.file(), "conf.cpp");
    EXPECT_EQ(copy.line(), 3);
    EXPECT_STREQ(copy.msg.c_str(), "kept");
    EXPECT_STREQ(source.what(), "");
    EXPECT_STREQ(source.stack(), "");
    EXPECT_STREQ(source.msg.c_str(), "kept");

    // The same transfer of the text holds for a derived class.
    vexcfg::GroupToUnitException group;
    group.pushf("ConfigException.GroupToUnit: %s", "a");
    vexcfg::GroupToUnitException group_copy(group);
    EXPECT_STREQ(group_copy.what(), "ConfigException.GroupToUnit: a");
    EXPECT_STREQ(group.what(), "");
}

}  // namespace
