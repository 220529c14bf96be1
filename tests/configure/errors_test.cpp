// Error codes, their texts, and the exception each code becomes.
#include <gtest/gtest.h>

#include <string>

#include "configure/ConfigException.h"
#include "configure/Configure.h"
#include "qvlib/src/qv_error.h"
#include "tests/support/test_util.h"

namespace {

using vexcfg::ConfigUnit;

// Codes 0 to 11 each have their own text, while 12 and -1 fall just outside that range and must
// give the same "Unknown error" text as code 4.
TEST(ConfigErrors, EveryCodeHasItsText) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {0, "OK"},
        {1, "Something error"},
        {2, "Constraint error"},
        {3, "config error"},
        {4, "Unknown error"},
        {5, "No such _key"},
        {6, "Format error"},
        {7, "Out of range"},
        {8, "Value is null"},
        {9, "Given buffer is null"},
        {10, "use group as key"},
        {11, "duplicated key"},
        {12, "Unknown error"},
        {-1, "Unknown error"},
    };
    // The texts are read from the shared error unit, so no configuration has to be loaded for the
    // lookup.
    const ConfigUnit& unit = ConfigUnit::get_err_unit();
    for (const Case& c : cases) EXPECT_STREQ(c.text, unit.seeError(c.code)) << c.code;
}

// Throws through popError(NULL, code) and reports the class and message.
std::string thrown_by(int code) {
    try {
        ConfigUnit::get_err_unit().popError(NULL, code);
    } catch (vask::Exception& e) {
        return std::string(e.name()) + " | " + e.what();
    }
    // Reached only when popError returns instead of throwing, which the table below expects for
    // code 0 alone.
    return "nothing";
}

TEST(ConfigErrors, CodesBecomeExceptionsCarryingTheKeyPath) {
    struct Case {
        int code;
        const char* expected;
    } cases[] = {
        {0, "nothing"},
        {5, "vexcfg::NoSuchKeyException | ConfigException.NoSuchKey: daemon.port"},
        {6, "vexcfg::FormatErrorException | ConfigException.FormatError: daemon.port"},
        {7, "vexcfg::OutOfRangeException | ConfigException.OutOfRange: daemon.port"},
        {8, "vexcfg::NullValueException | ConfigException.NullValue: daemon.port"},
        {9, "vexcfg::NullBufferException | ConfigException.NullBuffer: daemon.port"},
        {10, "vexcfg::GroupToUnitException | ConfigException.GroupToUnit: daemon.port"},
        {1, "vexcfg::UnknownException | ConfigException.Unknown"},
        {4, "vexcfg::UnknownException | ConfigException.Unknown"},
        {11, "vexcfg::UnknownException | ConfigException.Unknown"},
        {12, "vexcfg::UnknownException | ConfigException.Unknown"},
        {-3, "vexcfg::UnknownException | ConfigException.Unknown"},
    };
    for (const Case& c : cases) {
        // The key-path buffer is set again before each case, and codes 5 to 10 append it to their
        // message as ": daemon.port". Codes 1, 4, 11, 12 and -3 all become UnknownException with
        // no path.
        qv_seterrbuf("%s", "daemon.port");
        EXPECT_EQ(c.expected, thrown_by(c.code)) << c.code;
    }
}

TEST(ConfigErrors, PopErrorStoresTheCodeWhenGivenAPlace) {
    int err = 77;
    ConfigUnit::get_err_unit().popError(&err, 0);
    EXPECT_EQ(0, err);
    // A nonzero code with a place to store it is written there and nothing is thrown; with NULL
    // the same code 10 would throw.
    ConfigUnit::get_err_unit().popError(&err, 10);
    EXPECT_EQ(10, err);
}

// One throw of code 10 is caught by each of three handlers, so GroupToUnitException must derive
// from NoSuchKeyException and, through it, from ConfigException and vask::Exception.
TEST(ConfigErrors, GroupToUnitIsCaughtAsMissingKeyAndAsEveryBase) {
    int caught = 0;
    try {
        ConfigUnit::get_err_unit().popError(NULL, 10);
    } catch (vexcfg::NoSuchKeyException&) {
        ++caught;
    }
    try {
        ConfigUnit::get_err_unit().popError(NULL, 10);
    } catch (vexcfg::ConfigException&) {
        ++caught;
    }
    try {
        ConfigUnit::get_err_unit().popError(NULL, 10);
    } catch (vask::Exception&) {
        ++caught;
    }
    EXPECT_EQ(3, caught);
}

TEST(ConfigErrors, OnlyWarningsReachTheLogByDefault) {
    vexcfg::Configure conf;
    conf.add_unit("a", "", vexcfg::CONFIG_GROUP_TYPE);
    std::string log;
    {
        // The capture is scoped so that it ends, and the stderr text is complete, before the
        // checks read it.
        vorlin_test::stderr_capture captured;
        conf["nokey"];  // a miss logs at trace level
        conf["a"][3];   // a section read by index logs a warning
        log = captured.text();
    }
    // The trace line of the miss must be absent, which shows the default level is above trace. The
    // warning for the index read must appear with the section name and the index.
    EXPECT_EQ(std::string::npos, log.find("visiting key not found"));
    EXPECT_NE(std::string::npos, log.find("Configure: visit ConfigGroup[int] : a[3]"));
}

}  // namespace
