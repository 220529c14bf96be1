// Loading configuration files: includes, results, the raw dump, rebuilding
// from memory, modification times and duplicate-section tracking.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <optional>
#include <string>

#include "configure/ConfigException.h"
#include "configure/Configure.h"
#include "tests/configure/config_test_util.h"

namespace {

using config_test::flatten;
using vexcfg::Configure;
using vorlin_test::temp_dir;

// Loads dir/file (with the duplicate-section check at `level` when one is
// given), expecting `result`; answers what the load logged.
std::string load_logged(Configure& conf, const temp_dir& dir, const char* file, int result,
                        std::optional<int> level = std::nullopt) {
    // Standard error is captured for the whole load, so the returned text holds everything the
    // load logged.
    vorlin_test::stderr_capture captured;
    // NULL is in the constraint-file position, the same place load takes its third argument; the
    // fourth argument is the duplicate-section level.
    if (level) {
        EXPECT_EQ(result, conf.load_ex(dir.path().c_str(), file, NULL, *level)) << *level;
    } else {
        EXPECT_EQ(result, conf.load(dir.path().c_str(), file));
    }
    return captured.text();
}

// Mixes a plain section, quoted and escaped values, two [@cluster] headers that form an array, and
// an $include of log.conf that is read after this file.
const char kMain[] =
    "# cluster tool settings\n"
    "[zookeeper]\n"
    "hosts : 127.0.0.1:2181,127.0.0.2:2181\n"
    "root : /search\n"
    "username : \"admin\"\n"
    "password : \"p\\x40ss\\tword\" # quoted and escaped\n"
    "cluster_on : 1\n"
    "[@cluster]\n"
    "id : beijing\n"
    "hosts : 10.0.0.1:2181\n"
    "[@cluster]\n"
    "id : shanghai\n"
    "hosts : 10.0.0.2:2181\n"
    "$include : \"log.conf\"\n";

// Holds a section not in kMain and a hexadecimal value.
const char kIncluded[] =
    "[log]\n"
    "zk_log_level : 3\n"
    "log_level_node : 0x1\n";

// Reads values back through each typed getter: to_cstr unescapes \x40 to @ and \t to a tab, and
// 0x1 converts to 1 through to_int16.
TEST(ConfigureLoad, MainFileWithIncludeReadsBackTyped) {
    temp_dir dir;
    dir.write("vorlin.conf", kMain);
    dir.write("log.conf", kIncluded);
    Configure conf;
    ASSERT_EQ(0, conf.load(dir.path().c_str(), "vorlin.conf"));
    const vexcfg::ConfigUnit& zk = conf["zookeeper"];
    EXPECT_STREQ("127.0.0.1:2181,127.0.0.2:2181", zk["hosts"].to_cstr());
    EXPECT_STREQ("/search", zk["root"].to_vask_string().c_str());
    EXPECT_STREQ("admin", zk["username"].to_cstr());
    EXPECT_STREQ("p@ss\tword", zk["password"].to_cstr());
    EXPECT_EQ(1, zk["cluster_on"].to_int32());
    // A header without leading dots starts from the root: the array is a
    // top-level one with one element per header.
    ASSERT_EQ(2u, conf["cluster"].size());
    EXPECT_STREQ("shanghai", conf["cluster"][1]["id"].to_cstr());
    // deepGet takes a dotted path with array indexes, here element 0 of cluster.
    EXPECT_STREQ("10.0.0.1:2181", conf.deepGet("cluster[0].hosts").to_cstr());
    EXPECT_EQ(3u, conf["log"]["zk_log_level"].to_uint32());
    EXPECT_EQ(1, conf["log"]["log_level_node"].to_int16());
}

// [.@device] starts from the current section, so both headers add elements to log_daemon.device.
// Element 0 holds only type, so asking it for file fails.
TEST(ConfigureLoad, MissingKeyOfAnArraySectionNamesTheElementWithoutIndex) {
    temp_dir dir;
    dir.write("t.conf", "[log_daemon]\n[.@device]\ntype : 1\n[.@device]\nfile : b.log\n");
    Configure conf;
    ASSERT_EQ(0, conf.load(dir.path().c_str(), "t.conf"));
    int err = 0;
    conf["log_daemon"]["device"][0]["file"].to_cstr(&err);
    // With an err pointer the getter reports 5 instead of throwing, and getErrKeyPath names the
    // element as @device without its index.
    EXPECT_EQ(5, err);
    EXPECT_STREQ("log_daemon.@device.file", conf.getErrKeyPath());
    try {
        // The same lookup without an err pointer throws NoSuchKeyException.
        conf["log_daemon"]["device"][0]["file"].to_cstr();
        FAIL() << "no exception";
    } catch (vexcfg::NoSuchKeyException& e) {
        EXPECT_STREQ("ConfigException.NoSuchKey: log_daemon.@device.file", e.what());
    }
    EXPECT_STREQ("b.log", conf["log_daemon"]["device"][1]["file"].to_cstr());
}

// A null path or null file name gives 1 before anything is read. Once a load has succeeded, a
// second load on the same object gives 1 and a log line, and the tree from the first load stays
// intact.
TEST(ConfigureLoad, ArgumentsAndReuseAreRefused) {
    temp_dir dir;
    dir.write("a.conf", "k : 1\n");
    Configure conf;
    EXPECT_EQ(1, conf.load(NULL, "a.conf"));
    EXPECT_EQ(1, conf.load(dir.path().c_str(), NULL, NULL));
    ASSERT_EQ(0, conf.load(dir.path().c_str(), "a.conf"));
    std::string log = load_logged(conf, dir, "a.conf", 1);
    EXPECT_NE(std::string::npos, log.find("Configure can't be reused")) << log;
    EXPECT_EQ(1, conf["k"].to_int32());
}

// An empty path makes the file name relative to the working directory. The directory is restored
// before the checks, so a failing expectation does not leave the process in the temporary
// directory.
TEST(ConfigureLoad, EmptyPathReadsFromTheCurrentDirectory) {
    temp_dir dir;
    dir.write("here.conf", "k : 7\n");
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    Configure conf;
    int result = conf.load("", "here.conf");
    ASSERT_EQ(0, chdir(cwd));
    EXPECT_EQ(0, result);
    EXPECT_EQ(7, conf["k"].to_int32());
}

// A missing or empty file, main or included, ends the load with 3 and a warning naming its full
// path, and keys already read stay in the tree. In the third case b=2 is still set because
// includes are read only after the whole main file.
TEST(ConfigureLoad, UnreadableFilesStopTheLoadWithTheirPath) {
    struct Case {
        const char* main_text;  // nullptr: no main file at all
        const char* included;   // nullptr: the include is missing
        const char* missing;    // the file named in the warning
        const char* tree;       // what was read before the stop
    } cases[] = {
        {nullptr, nullptr, "main.conf", ""},
        {"", nullptr, "main.conf", ""},
        {"a : 1\n$include : inc.conf\nb : 2\n", nullptr, "inc.conf", "a=1 b=2"},
        {"a : 1\n$include : inc.conf\n", "", "inc.conf", "a=1"},
    };
    for (const Case& c : cases) {
        temp_dir dir;
        if (c.main_text != nullptr) dir.write("main.conf", c.main_text);
        if (c.included != nullptr) dir.write("inc.conf", c.included);
        Configure conf;
        std::string log = load_logged(conf, dir, "main.conf", 3);
        std::string warning =
            "Reader configure file [" + dir.path() + "/" + c.missing + "] error. Stop.";
        EXPECT_NE(std::string::npos, log.find(warning)) << log;
        EXPECT_EQ(c.tree, flatten(conf));
    }
}

// A FIFO, a directory or a device is no configuration file: the load is
// refused at once, naming the path, instead of waiting for a writer.
TEST(ConfigureLoad, FileThatIsNoRegularFileIsRefusedWithItsPath) {
    struct Case {
        const char* main_text;  // nullptr: main.conf itself is the odd file
        const char* kind;       // "fifo" or "dir"
        const char* refused;    // the file named in the warning
        const char* tree;       // what was read before the stop
    } cases[] = {
        {nullptr, "fifo", "main.conf", ""},
        {"a : 1\n$include : inc.conf\n", "fifo", "inc.conf", "a=1"},
        {"a : 1\n$include : inc.conf\n", "dir", "inc.conf", "a=1"},
    };
    for (const Case& c : cases) {
        temp_dir dir;
        if (c.main_text != nullptr) dir.write("main.conf", c.main_text);
        // dir.file only builds the path; mkfifo and mkdir below would fail if something already
        // existed there.
        const std::string odd = dir.file(c.refused);
        int held = -1;
        if (std::string(c.kind) == "fifo") {
            ASSERT_EQ(0, mkfifo(odd.c_str(), 0600));
            // Held open for reading and writing, so that a blocking open of
            // the load would return at once rather than hang this test.
            held = open(odd.c_str(), O_RDWR);
            ASSERT_LE(0, held);
        } else {
            // A directory named inc.conf hits the same refusal without any risk of blocking.
            ASSERT_EQ(0, mkdir(odd.c_str(), 0700));
        }
        Configure conf;
        std::string log = load_logged(conf, dir, "main.conf", 3);
        // Closed only after the load has returned, so the load's open could not wait for a writer.
        if (held >= 0) close(held);
        EXPECT_NE(std::string::npos, log.find("I can't read [" + odd + "]: not a regular file"))
            << log;
        EXPECT_NE(std::string::npos, log.find("Reader configure file [" + odd + "] error. Stop."))
            << log;
        EXPECT_EQ(c.tree, flatten(conf));
    }
}

// Answers 3 and reads no include, yet k from the line after the bad one is in the tree: the whole
// main file is parsed before the stop.
TEST(ConfigureLoad, BadLineStopsBeforeTheIncludes) {
    temp_dir dir;
    dir.write("main.conf", "$include : inc.conf\nbad line\nk : 1\n");
    dir.write("inc.conf", "m : 2\n");
    Configure conf;
    load_logged(conf, dir, "main.conf", 3);
    EXPECT_EQ("k=1", flatten(conf));
}

// Includes are queued and read after the main file in the order written. Because each included
// file starts at the root, k : 2 is top-level, and two.conf's [a] reopens the main file's a to add
// m.
TEST(ConfigureLoad, IncludesAreReadOneLevelDeepInQueueOrder) {
    temp_dir dir;
    dir.write("main.conf", "$include : one.conf\n[a]\nk : 0\n$include : \"two.conf\"\n");
    dir.write("one.conf", "[b]\nk : 1\n$include : deeper.conf\n");
    dir.write("two.conf", "k : 2\n[a]\nm : 2\n");
    dir.write("deeper.conf", "never : 1\n");
    Configure conf;
    std::string log = load_logged(conf, dir, "main.conf", 0);
    // Each included file starts at the root; the include inside an
    // included file is skipped with a warning.
    EXPECT_EQ("a{k=0 m=2} b{k=1} k=2", flatten(conf));
    std::string warning = "Config error: Max $include level is 1 [" + dir.path() + "/one.conf:3]";
    EXPECT_NE(std::string::npos, log.find(warning)) << log;
}

TEST(ConfigureLoad, IncludedKeyAlreadySetIsABadLine) {
    temp_dir dir;
    dir.write("main.conf", "k : 1\n$include : inc.conf\n");
    dir.write("inc.conf", "m : 1\nk : 2\n");
    Configure conf;
    std::string log = load_logged(conf, dir, "main.conf", 3);
    EXPECT_NE(std::string::npos, log.find("/inc.conf, Line:2] k : 2")) << log;
    EXPECT_EQ("k=1 m=1", flatten(conf));
}

// dump gives the raw text of the files read, the main file first and each include after a [GLOBAL]
// header. rebuild parses that text back into a second Configure with an equal tree.
TEST(ConfigureDump, JoinsTheFilesAndReadsBackToAnEqualTree) {
    temp_dir dir;
    dir.write("vorlin.conf", kMain);
    dir.write("log.conf", kIncluded);
    Configure conf;
    ASSERT_EQ(0, conf.load(dir.path().c_str(), "vorlin.conf"));
    size_t size = 0;
    char* text = conf.dump(&size);
    ASSERT_NE(nullptr, text);
    std::string expected = std::string(kMain) + "\n[GLOBAL]\n" + kIncluded;
    EXPECT_EQ(expected, std::string(text, size));
    // A second call gives the same pointer, so the text is built on the first call and kept.
    EXPECT_EQ(text, conf.dump(NULL));  // built once

    Configure again;
    // The caller fills this buffer with size bytes before calling rebuild.
    char* buffer = again.getRebuildBuffer(size);
    ASSERT_NE(nullptr, buffer);
    memcpy(buffer, text, size);
    ASSERT_EQ(0, again.rebuild());
    EXPECT_EQ(0, conf.equals(again));
    EXPECT_EQ(0, again.equals(conf));
    EXPECT_EQ(flatten(conf), flatten(again));
    // Values read by rebuild report rebuild as their file.
    EXPECT_STREQ("rebuild", again["log"]["zk_log_level"].getFile());
}

// Without a load there is no text to dump, and rebuild answers -1.
TEST(ConfigureDump, NothingLoadedGivesNothing) {
    Configure conf;
    EXPECT_EQ(nullptr, conf.dump(NULL));
    EXPECT_EQ(-1, conf.rebuild());
}

// rebuild skips $include and logs the bad line with File:rebuild. It answers -1 but keeps the keys
// it read. The object then takes no second buffer or load, and lastConfigModify gives 0.
TEST(ConfigureRebuild, IgnoresIncludesAndRefusesReuse) {
    const std::string text = "$include : other.conf\n[a]\nk : 1\nbad\n";
    Configure conf;
    char* buffer = conf.getRebuildBuffer(text.size());
    ASSERT_NE(nullptr, buffer);
    memcpy(buffer, text.data(), text.size());
    std::string log;
    {
        vorlin_test::stderr_capture captured;
        EXPECT_EQ(-1, conf.rebuild());
        log = captured.text();
    }
    EXPECT_NE(std::string::npos, log.find("Error [File:rebuild, Line:4] bad")) << log;
    EXPECT_EQ("a{k=1}", flatten(conf));
    {
        vorlin_test::stderr_capture captured;
        EXPECT_EQ(nullptr, conf.getRebuildBuffer(10));
        // The 1 is the reuse refusal seen after a successful load, not a missing-file result.
        EXPECT_EQ(1, conf.load(".", "x.conf"));
    }
    // The rebuilt text has no file to stat.
    {
        vorlin_test::stderr_capture captured;
        EXPECT_EQ(0, conf.lastConfigModify());
    }
}

// Rounded up to whole pages these sizes would wrap to a buffer of no bytes,
// which the caller would then fill with size bytes.
TEST(ConfigureRebuild, SizeThatCannotBeHadGivesNoBuffer) {
    // For each size no buffer is handed out, and the rebuild that follows reports the empty buffer
    // instead of parsing anything.
    for (size_t size : {SIZE_MAX, SIZE_MAX - 4095}) {
        Configure conf;
        EXPECT_EQ(nullptr, conf.getRebuildBuffer(size)) << size;
        vorlin_test::stderr_capture captured;
        EXPECT_EQ(-1, conf.rebuild());
        EXPECT_TRUE(captured.contains("The rebuild buffer is empty.")) << captured.text();
    }
}

// lastConfigModify answers the newest modification time among the main and included files. utime
// sets the two files to 1000000 and 2000000, so the included file's time wins.
TEST(ConfigureModify, LatestTimeOfAllFilesRead) {
    temp_dir dir;
    std::string main_file = dir.write("main.conf", "$include : inc.conf\n");
    std::string inc_file = dir.write("inc.conf", "k : 1\n");
    struct utimbuf older = {1000000, 1000000};
    struct utimbuf newer = {2000000, 2000000};
    ASSERT_EQ(0, utime(main_file.c_str(), &older));
    ASSERT_EQ(0, utime(inc_file.c_str(), &newer));
    Configure conf;
    ASSERT_EQ(0, conf.load(dir.path().c_str(), "main.conf"));
    EXPECT_EQ(2000000, conf.lastConfigModify());
    // Once any file that was read cannot be stat'ed, the answer is 0 and that path is logged.
    unlink(inc_file.c_str());
    std::string log;
    {
        vorlin_test::stderr_capture captured;
        EXPECT_EQ(0, conf.lastConfigModify());
        log = captured.text();
    }
    EXPECT_NE(std::string::npos,
              log.find("Check lastConfigModify : I can't stat file [" + inc_file))
        << log;
}

// The level passed to load_ex decides what is tracked. At 0 nothing is tracked. At 1 the top-level
// a, opened twice, is reported and the load answers 12, while the repeated [a.b] and [@arr]
// headers are not counted. Levels 4 and -1 answer 1 with no report.
TEST(ConfigureDuplicates, TrackingLevelsReportReopenedSections) {
    const char* text =
        "[a]\n"
        "k : 1\n"
        "[a.b]\n"
        "[c]\n"
        "[a]\n"
        "m : 2\n"
        "[a.b]\n"
        "[@arr]\n"
        "[@arr]\n";
    struct Case {
        int level;
        int result;
        const char* report;  // the lines of the report, or nullptr for none
    } cases[] = {
        {0, 0, nullptr},
        {1, 12,
         "There are 1 (duplicate) group names in total:\n"
         "\t[Group: a][Depth: 001][File: @/t.conf][Line: 001]\n"
         "\t[Group: a][Depth: 001][File: @/t.conf][Line: 005]\n"},
        {4, 1, nullptr},
        {-1, 1, nullptr},
    };
    for (const Case& c : cases) {
        temp_dir dir;
        dir.write("t.conf", text);
        Configure conf;
        std::string log = load_logged(conf, dir, "t.conf", c.result, c.level);
        if (c.report == nullptr) {
            EXPECT_EQ(std::string::npos, log.find("duplicate")) << log;
            continue;
        }
        // '@' in the expected report marks the temporary directory, whose path differs on each
        // run.
        std::string report = c.report;
        for (size_t at = report.find('@'); at != std::string::npos; at = report.find('@'))
            report.replace(at, 1, dir.path());
        // Each report line is a log line of its own.
        size_t from = 0;
        while (from < report.size()) {
            size_t end = report.find('\n', from);
            std::string line = report.substr(from, end - from);
            EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log;
            from = end + 1;
        }
    }
}

// Level 2 counts a and the nested b, both opened twice, so two names are reported and the load
// fails with 12.
TEST(ConfigureDuplicates, DeeperLevelsTrackEveryDepth) {
    const char* text = "[a]\n[a.b]\n[a]\n[a.b]\n[c]\n";
    temp_dir dir;
    dir.write("t.conf", text);
    {
        Configure conf;
        std::string log = load_logged(conf, dir, "t.conf", 12, 2);
        EXPECT_NE(std::string::npos, log.find("There are 2 (duplicate) group names")) << log;
        EXPECT_NE(std::string::npos,
                  log.find("[Group: b][Depth: 002][File: " + dir.path() + "/t.conf][Line: 004]"))
            << log;
    }
    {
        Configure conf;
        std::string log = load_logged(conf, dir, "t.conf", 0, 3);
        // Level 3 lists every section, opened once or more, and never fails.
        EXPECT_NE(std::string::npos, log.find("There are 3 (duplicate) group names")) << log;
        EXPECT_NE(std::string::npos, log.find("[Group: c][Depth: 001]")) << log;
    }
    {
        // Level 1 looks at top-level sections only.
        dir.write("nested.conf", "[a]\n[a.b]\n[a.b]\n");
        Configure conf;
        std::string log = load_logged(conf, dir, "nested.conf", 0, 1);
        // The repeated [a.b] is at depth 2, so the count is 0 and the load answers 0.
        EXPECT_NE(std::string::npos, log.find("There are 0 (duplicate)")) << log;
    }
}

// A constraint file that cannot be opened gives 2 only after the tree is fully read. check_once
// then answers 1 for NULL and 2 for the missing file.
TEST(ConfigureConstraints, AMissingRangeFileFailsTheCheckAfterTheTreeWasRead) {
    temp_dir dir;
    dir.write("t.conf", "k : 1\n");
    Configure conf;
    EXPECT_EQ(2, conf.load(dir.path().c_str(), "t.conf", "absent.range"));
    EXPECT_EQ(1, conf["k"].to_int32());
    EXPECT_EQ(1, conf.check_once(NULL));
    EXPECT_EQ(2, conf.check_once("absent.range"));
}

}  // namespace
