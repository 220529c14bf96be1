// Level names, self-defined levels and level sets.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qvlib/src/vexlog/logcore.h"
#include "qvlib/src/vexlog/logstat.h"
#include "qvlib/src/vexlog/namemg.h"

using vexspace::createSelfLog;
using vexspace::getLogId;
using vexspace::getLogName;
using vexspace::LogStat;

// Each row gives a name and the number getLogId must return for it. Lookup is case-sensitive, so
// "fatal" gets 0, as do the empty, null and unknown names.
TEST(LogLevels, SystemNamesHaveFixedNumbers) {
    struct Case {
        const char* name;
        int id;
    } cases[] = {
        {"FATAL", 1}, {"WARNING", 2}, {"NOTICE", 4}, {"TRACE", 8},  {"DEBUG", 16},
        {"fatal", 0}, {"", 0},        {nullptr, 0},  {"nosuch", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.id, getLogId(c.name)) << (c.name != nullptr ? c.name : "null");
        // Only real levels are checked further. createSelfLog on a system name returns its fixed
        // number instead of taking a new one. getLogName must give the same name for id + 128, so
        // 16 + 128 = 144 still names DEBUG.
        if (c.id != 0) {
            EXPECT_EQ(c.id, createSelfLog(c.name));
            EXPECT_STREQ(c.name, getLogName(static_cast<unsigned>(c.id)));
            EXPECT_STREQ(c.name, getLogName(static_cast<unsigned>(c.id + 128)));
        }
    }
    // 3 is no single system number and nothing has been registered at 40, so both must give the
    // empty name.
    EXPECT_STREQ("", getLogName(3));
    EXPECT_STREQ("", getLogName(40));
}

// The loop relies on no self-defined level existing yet: the first name must get 32 and the 32nd
// name (self31) 63.
TEST(LogLevels, SelfDefinedLevelsTakeThirtyTwoToSixtyThreeInOrder) {
    for (int i = 0; i < 32; ++i) {
        std::string name = "self" + std::to_string(i);
        ASSERT_EQ(32 + i, createSelfLog(name.c_str())) << name;
    }
    // Once 32..63 are all taken, a new name gets 0 and is not stored. An existing name such as
    // self8 still returns its number, 32 + 8 = 40.
    EXPECT_EQ(0, createSelfLog("one too many"));
    EXPECT_EQ(0, getLogId("one too many"));
    EXPECT_EQ(40, createSelfLog("self8"));
    EXPECT_EQ(63, getLogId("self31"));
    EXPECT_STREQ("self31", getLogName(63));
    // Empty and null names are refused with 0. A system name passed here returns its fixed number
    // and takes no self-defined slot.
    EXPECT_EQ(0, createSelfLog(""));
    EXPECT_EQ(0, createSelfLog(nullptr));
    EXPECT_EQ(2, createSelfLog("WARNING"));
}

// A 1500-character name is stored as its first 1023 characters. Lookups cut the asked name the
// same way, so the full name and its 1023-character prefix both find 32.
TEST(LogLevels, LongNamesAreStoredCutTo1023Characters) {
    std::string longer(1500, 'n');
    int id = createSelfLog(longer.c_str());
    ASSERT_EQ(32, id);
    EXPECT_EQ(std::string(1023, 'n'), getLogName(32));
    EXPECT_EQ(32, getLogId(std::string(1023, 'n').c_str()));
    // The same long name asked for again is the level already stored, not a
    // new number each time.
    EXPECT_EQ(32, createSelfLog(longer.c_str()));
    EXPECT_EQ(32, getLogId(longer.c_str()));
    // A 1022-character name differs from the stored prefix, so it is unknown and takes the next
    // free number, 33.
    EXPECT_EQ(0, getLogId(std::string(1022, 'n').c_str()));
    EXPECT_EQ(33, createSelfLog(std::string(1022, 'n').c_str()));
}

// Eight threads each register the same 20 names, each starting at a different offset ((i + t) %
// 20). Several threads therefore race on the first creation of the same name.
TEST(LogLevels, ThreadsRegisteringTheSameNamesAgreeOnTheirNumbers) {
    std::mutex seen_lock;
    std::map<std::string, std::vector<int>> seen;
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                std::string name = "shared" + std::to_string((i + t) % 20);
                int id = createSelfLog(name.c_str());
                std::lock_guard<std::mutex> hold(seen_lock);
                seen[name].push_back(id);
            }
        });
    }
    for (std::thread& w : workers) {
        w.join();
    }
    // Each name must carry one number across all threads, lying in 32..51 since only 20 names
    // exist. owners catches any number given to two names.
    ASSERT_EQ(20u, seen.size());
    std::map<int, std::string> owners;
    for (const auto& entry : seen) {
        int id = entry.second.front();
        EXPECT_GE(id, 32);
        EXPECT_LT(id, 52);
        for (int other : entry.second) {
            EXPECT_EQ(id, other) << entry.first;
        }
        EXPECT_TRUE(owners.emplace(id, entry.first).second) << "number " << id << " given twice";
        EXPECT_EQ(id, getLogId(entry.first.c_str()));
    }
}

// Each row gives the text, the most names to take and the names expected. Blanks and commas
// separate names, runs of them produce no empty names, and a tab stays inside a name.
TEST(LogLevels, NameListsSplitAtBlanksAndCommas) {
    struct Case {
        const char* text;
        int max;
        std::vector<std::string> names;
    } cases[] = {
        {"a b,c", 32, {"a", "b", "c"}},
        {"  ,audit,, stats  ", 32, {"audit", "stats"}},
        {"", 32, {}},
        {" , ,", 32, {}},
        {nullptr, 32, {}},
        {"a b c d", 2, {"a", "b"}},
        {"tab\tkept", 32, {"tab\tkept"}},
    };
    for (const Case& c : cases) {
        // The buffer holds up to 32 names of at most 1023 characters plus terminator; no row asks
        // for more than 32.
        char names[32][1024];
        int count = vexspace::xparserSelfLog(c.text, names, c.max);
        ASSERT_EQ(static_cast<int>(c.names.size()), count) << (c.text != nullptr ? c.text : "null");
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(c.names[static_cast<size_t>(i)], names[i]);
        }
    }
    // The 1500-character first name is cut to 1023 characters and parsing resumes after its full
    // length, so "y" is still found as the second name.
    char names[2][1024];
    std::string longer = std::string(1500, 'x') + " y";
    ASSERT_EQ(2, vexspace::xparserSelfLog(longer.c_str(), names, 2));
    EXPECT_EQ(std::string(1023, 'x'), names[0]);
    EXPECT_STREQ("y", names[1]);
}

// audit and stats must be the first self-defined names registered, so they get 32 and 33.
TEST(LogLevels, LevelSetsAcceptTheirMaskAndSelfDefinedNames) {
    int audit = createSelfLog("audit");
    int stats = createSelfLog("stats");
    ASSERT_EQ(32, audit);
    ASSERT_EQ(33, stats);
    // Bit n of sysmask accepts level n: 0x10116 sets bits 1, 2, 4, 8 and 16, and 0x6 sets bits 1
    // and 2. Null names accept every self-defined number, even the unregistered 50. Empty text
    // accepts 63 as well as 32 and 33. A name list accepts only its own levels, and the unknown
    // name fresh is registered as 34.
    struct Case {
        unsigned int sysmask;
        const char* names;
        std::vector<int> accepted;
        std::vector<int> refused;
    } cases[] = {
        {0x10116, nullptr, {1, 2, 4, 8, 16, 32, 33, 50, 63}, {0, 3, 5, 17, 31}},
        {0x10116, "", {1, 2, 4, 8, 16, 32, 33, 63}, {0, 3}},
        {0x10116, "audit", {1, 2, 4, 8, 16, 32}, {33, 34, 63, 3}},
        {0x6, "audit,FATAL stats", {1, 2, 32, 33}, {4, 8, 16, 34}},
        {0x6, "fresh", {1, 2, 34}, {32, 33, 4}},
        {0, "audit", {32, 32 + 64}, {1, 2, 4, 33}},
    };
    for (const Case& c : cases) {
        LogStat set;
        ASSERT_EQ(0, set.setLevel(c.sysmask, c.names));
        // unAccept returns 0 for a level the set lets through and 1 for one it refuses. With mask
        // 0, 96 is accepted just like 32.
        for (int level : c.accepted) {
            EXPECT_EQ(0, set.unAccept(level)) << (c.names ? c.names : "null") << " level " << level;
        }
        for (int level : c.refused) {
            EXPECT_EQ(1, set.unAccept(level)) << (c.names ? c.names : "null") << " level " << level;
        }
    }
    // A set never given setLevel uses DEFAULT_MASK, which lets DEBUG (16) through but no
    // self-defined level.
    LogStat fresh;
    EXPECT_EQ(LogStat::DEFAULT_MASK, fresh.mask());
    EXPECT_EQ(0, fresh.unAccept(16));
    EXPECT_EQ(1, fresh.unAccept(32));
}

// Before init_log, neither createLogStat nor the default set exists. A second init_log keeps the
// same default set. close_log drops it until the next init_log, and each createLogStat call
// returns a distinct set.
TEST(LogLevels, CoreMakesARegisteredDefaultLevelSet) {
    EXPECT_EQ(nullptr, LogStat::createLogStat());
    EXPECT_EQ(nullptr, vexspace::vexlog_get_def_logstat());
    ASSERT_EQ(0, vexspace::init_log());
    ASSERT_EQ(1, vexspace::is_init_log());
    LogStat* def = vexspace::vexlog_get_def_logstat();
    ASSERT_NE(nullptr, def);
    EXPECT_EQ(LogStat::DEFAULT_MASK, def->mask());
    ASSERT_EQ(0, vexspace::init_log());
    EXPECT_EQ(def, vexspace::vexlog_get_def_logstat());
    LogStat* one = LogStat::createLogStat();
    LogStat* two = LogStat::createLogStat();
    ASSERT_NE(nullptr, one);
    ASSERT_NE(nullptr, two);
    EXPECT_NE(one, two);
    EXPECT_EQ(0, vexspace::close_log(0));
    EXPECT_EQ(0, vexspace::is_init_log());
    EXPECT_EQ(nullptr, vexspace::vexlog_get_def_logstat());
    ASSERT_EQ(0, vexspace::init_log());
    EXPECT_NE(nullptr, vexspace::vexlog_get_def_logstat());
    EXPECT_EQ(0, vexspace::reset_log());
}
