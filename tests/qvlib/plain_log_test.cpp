// The plain log: writing before anything is opened, thresholds and file
// choice, cutting by size, self-defined level files, syslog, the standard
// error mirror, banners and per-thread handles. Each test runs in its own
// process, so the process-wide log state starts fresh every time.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qvlib/src/qv_log.h"
#include "tests/support/test_util.h"

using vorlin_test::file_exists;
using vorlin_test::lines_of;
using vorlin_test::my_tid;
using vorlin_test::pin_utc;
using vorlin_test::read_file;
using vorlin_test::stderr_capture;
using vorlin_test::temp_dir;

namespace {

// Matches the month-day hour:minute:second stamp in each line, as built for the warning test
// below.
const char kTime[] = "\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d";

// The lines a file holds after its two opening banner lines.
std::vector<std::string> body_lines(const std::string& path) {
    // Skips the two opening banner lines. min keeps a file with fewer lines from going out of
    // range.
    std::vector<std::string> lines = lines_of(read_file(path));
    return std::vector<std::string>(lines.begin() + std::min<size_t>(2, lines.size()), lines.end());
}

// The message is placed into the regular expression as given, so callers escape any special
// characters. With level "WARNING: ", proc "" and tid 0, it matches "WARNING: <time>:   * 0 x".
std::string line_pattern(const std::string& level_name, const std::string& proc, unsigned long tid,
                         const std::string& message) {
    return level_name + kTime + ":  " + proc + " \\* " + std::to_string(tid) + " " + message;
}

// Keeps the second field 0, as every test except the syslog one does.
qv_logstat_t quiet_stat(int events, int spec = 0) {
    return qv_logstat_t{events, 0, spec};
}

struct SyslogRecord {
    int priority;
    std::string line;
};
std::vector<SyslogRecord> g_syslog;

// Stores a copy of each priority and line that the library hands to the syslog writer.
void record_syslog(int priority, const char* line) {
    g_syslog.push_back({priority, line});
}

}  // namespace

// Before any open, levels 1, 2, 4, 8 and 16 print with their names. 3 and 255 print with an empty
// name. 256 and above answer -3 and print nothing.
TEST(PlainLog, BeforeOpeningEveryLevelUpToTheFallbackThresholdGoesToStandardError) {
    struct Case {
        int level;
        int answer;
        const char* expected;  // regular expression of the whole output
    } cases[] = {
        {1, 0, "FATAL: "}, {2, 0, "WARNING: "}, {4, 0, "NOTICE: "},
        {8, 0, "TRACE: "}, {16, 0, "DEBUG: "},  {3, 0, ""},
        {255, 0, ""},      {256, -3, nullptr},  {1000, -3, nullptr},
    };
    for (const Case& c : cases) {
        stderr_capture capture;
        EXPECT_EQ(c.answer, qv_writelog(c.level, "x")) << c.level;
        std::string out = capture.text();
        if (c.expected == nullptr) {
            EXPECT_EQ("", out) << c.level;
        } else {
            EXPECT_TRUE(
                std::regex_match(out, std::regex(line_pattern(c.expected, "", 0, "x") + "\n")))
                << c.level << ": " << out;
        }
    }
}

TEST(PlainLog, WarningBeforeOpeningHasEmptyProcessNameAndThreadZero) {
    pin_utc();
    stderr_capture capture;
    time_t before = time(nullptr);
    ASSERT_EQ(0, qv_writelog(2, "x"));
    time_t after = time(nullptr);
    std::string out = capture.text();
    bool matched = false;
    for (time_t t = before; t <= after; ++t) {
        struct tm u;
        gmtime_r(&t, &u);
        char stamp[32];
        snprintf(stamp, sizeof(stamp), "%02d-%02d %02d:%02d:%02d", u.tm_mon + 1, u.tm_mday,
                 u.tm_hour, u.tm_min, u.tm_sec);
        // An empty process name leaves ":  " then " * 0". That gives three spaces before the star,
        // with thread 0.
        matched = matched || out == std::string("WARNING: ") + stamp + ":  " + "" + " * 0 x\n";
    }
    EXPECT_TRUE(matched) << out;
}

TEST(PlainLog, LevelsOneAndTwoGoToTheWarningFileOthersToTheNormalFile) {
    temp_dir dir;
    qv_logstat_t stat = quiet_stat(16);
    ASSERT_EQ(0, qv_openlog(dir.path().c_str(), "proc", &stat, 0, nullptr));
    // The switcher reads 1 while the process log is open and 0 after closing or a failed open.
    EXPECT_EQ(1, vex_get_log_switcher());
    // Level 3 is not a named level. It is still written, to the normal file, with an empty level
    // name.
    for (int level : {1, 2, 4, 8, 16, 3}) {
        EXPECT_EQ(0, qv_writelog(level, "message %d", level));
    }
    unsigned long tid = my_tid();
    std::vector<std::string> normal = body_lines(dir.file("proclog"));
    std::vector<std::string> warning = body_lines(dir.file("proclog.wf"));
    const char* normal_expected[] = {"NOTICE: ", "TRACE: ", "DEBUG: ", ""};
    const int normal_levels[] = {4, 8, 16, 3};
    ASSERT_EQ(4u, normal.size());
    for (size_t i = 0; i < normal.size(); ++i) {
        EXPECT_TRUE(std::regex_match(
            normal[i], std::regex(line_pattern(normal_expected[i], "proc", tid,
                                               "message " + std::to_string(normal_levels[i])))))
            << normal[i];
    }
    ASSERT_EQ(2u, warning.size());
    EXPECT_TRUE(std::regex_match(warning[0],
                                 std::regex(line_pattern("FATAL: ", "proc", tid, "message 1"))));
    EXPECT_TRUE(std::regex_match(warning[1],
                                 std::regex(line_pattern("WARNING: ", "proc", tid, "message 2"))));
}

TEST(PlainLog, ThresholdIsANumericComparison) {
    temp_dir dir;
    // With threshold 4, levels 1 to 4 are written and anything above 4 answers -3. Level 5 is
    // refused even though it shares a bit with 4.
    qv_logstat_t stat = quiet_stat(4);
    ASSERT_EQ(0, qv_openlog(dir.path().c_str(), "proc", &stat, 0, nullptr));
    struct Case {
        int level;
        int answer;
        int enabled;
    } cases[] = {{1, 0, 1},  {2, 0, 1},  {3, 0, 1},   {4, 0, 1},
                 {5, -3, 0}, {8, -3, 0}, {16, -3, 0}, {256, -3, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.answer, qv_writelog(c.level, "level %d", c.level)) << c.level;
        EXPECT_EQ(c.enabled, qv_log_enabled(c.level)) << c.level;
    }
    // Levels 1 and 2 went to the warning file, so the normal file holds only the lines for 3 and
    // 4.
    std::vector<std::string> normal = body_lines(dir.file("proclog"));
    ASSERT_EQ(2u, normal.size());
    EXPECT_TRUE(
        std::regex_match(normal[0], std::regex(line_pattern("", "proc", my_tid(), "level 3"))));
    EXPECT_TRUE(std::regex_match(
        normal[1], std::regex(line_pattern("NOTICE: ", "proc", my_tid(), "level 4"))));
    EXPECT_EQ(4, qv_get_log_level());
}

TEST(PlainLog, ProcessNameIsCutAtItsFirstUnderscore) {
    temp_dir dir;
    qv_logstat_t stat = quiet_stat(16);
    ASSERT_EQ(0, qv_openlog(dir.path().c_str(), "telmond_test", &stat, 0, nullptr));
    ASSERT_EQ(0, qv_writelog(4, "hello"));
    // The file and the line prefix use "telmond". The banner still shows the full name given to
    // qv_openlog.
    std::vector<std::string> all = lines_of(read_file(dir.file("telmondlog")));
    ASSERT_EQ(3u, all.size());
    EXPECT_TRUE(std::regex_match(
        all[0], std::regex(line_pattern("", "telmond", my_tid(),
                                        "\\* Open process log by----telmond_test"))))
        << all[0];
    EXPECT_EQ("=================================================", all[1]);
    EXPECT_TRUE(std::regex_match(
        all[2], std::regex(line_pattern("NOTICE: ", "telmond", my_tid(), "hello"))));
    std::vector<std::string> wf = lines_of(read_file(dir.file("telmondlog.wf")));
    ASSERT_EQ(2u, wf.size());
    EXPECT_TRUE(std::regex_match(
        wf[0], std::regex(line_pattern("", "telmond", my_tid(),
                                       "\\* Open process log by----telmond_test for wf"))));
    EXPECT_EQ("========================================================", wf[1]);
}

TEST(PlainLog, MissingPathAndNameFallBackToDotAndNull) {
    temp_dir dir;
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    // The empty path means the current directory, so the test moves into the temp directory first.
    // The answer is checked only after moving back, so a failure cannot leave the working
    // directory changed.
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    qv_logstat_t stat = quiet_stat(16);
    int opened = qv_openlog("", nullptr, &stat, 0, nullptr);
    qv_closelog(0);
    ASSERT_EQ(0, chdir(cwd));
    ASSERT_EQ(0, opened);
    // A null name becomes "null" in both file names.
    EXPECT_EQ((std::set<std::string>{"nulllog", "nulllog.wf"}), dir.entries());
}

TEST(PlainLog, SecondOpenIsRefused) {
    temp_dir dir;
    qv_logstat_t stat = quiet_stat(16);
    ASSERT_EQ(0, qv_openlog(dir.path().c_str(), "proc", &stat, 0, nullptr));
    stderr_capture capture;
    EXPECT_EQ(-1, qv_openlog(dir.path().c_str(), "other", &stat, 0, nullptr));
    // The refusal message has no trailing newline, and no file is made for the second name.
    EXPECT_EQ("[qv_openlog]Log is already open....", capture.text());
    EXPECT_FALSE(file_exists(dir.file("otherlog")));
}

TEST(PlainLog, OpeningCreatesOneMissingDirectoryLevel) {
    temp_dir dir;
    std::string logdir = dir.file("logs");
    qv_logstat_t stat = quiet_stat(16);
    ASSERT_EQ(0, qv_openlog(logdir.c_str(), "proc", &stat, 0, nullptr));
    struct stat st;
    ASSERT_EQ(0, ::stat(logdir.c_str(), &st));
    // Opening makes the one missing directory, with mode 0700.
    EXPECT_EQ(0700u, st.st_mode & 0777);
    EXPECT_TRUE(file_exists(logdir + "/proclog"));

    ASSERT_EQ(0, qv_closelog(0));
    stderr_capture capture;
    std::string deep = dir.file("a/b");
    qv_logstat_t loud = quiet_stat(16, QV_LOGSPEC_STDERR);
    // Two missing levels are not created. With the standard-error mirror on, the failure is
    // reported there, and the switcher stays 0.
    EXPECT_EQ(-1, qv_openlog(deep.c_str(), "proc", &loud, 0, nullptr));
    EXPECT_EQ("in qv_log:Can't open log file : proclog, exit!\n", capture.text());
    EXPECT_EQ(0, vex_get_log_switcher());
}

TEST(PlainLog, ThreadOpenBeforeProcessOpenFailsWithoutCreatingFiles) {
    temp_dir dir;
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    // Runs inside the temp directory so that any file the failed thread opens would land there and
    // show up in entries().
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    qv_logstat_t stat = quiet_stat(16, QV_LOGSPEC_THREADFILE);
    int answer = qv_openlog_r("worker", &stat, nullptr);
    int answer_default = qv_openlog_r(nullptr, nullptr, nullptr);
    ASSERT_EQ(0, chdir(cwd));
    EXPECT_EQ(-1, answer);
    EXPECT_EQ(-1, answer_default);
    EXPECT_TRUE(dir.entries().empty());
}

TEST(PlainLog, ClosingWritesTheEndBannersAndReturnsToStandardError) {
    struct Case {
        bool thread;
        int iserr;
        const char* banner;
    } cases[] = {
        {false, 0, "< - > Normally end process"},
        {false, 1, "< ! > Abnormally end process"},
        {true, 0, "< - > Normally end thread"},
        {true, 7, "< ! > Abnormally end thread"},
    };
    for (const Case& c : cases) {
        temp_dir dir;
        qv_logstat_t stat = quiet_stat(16);
        ASSERT_EQ(0, qv_openlog(dir.path().c_str(), "proc", &stat, 0, nullptr));
        std::string normal_file = dir.file("proclog");
        std::string warning_file = dir.file("proclog.wf");
        if (c.thread) {
            std::thread worker([&] {
                qv_logstat_t thread_stat = quiet_stat(16, QV_LOGSPEC_THREADFILE);
                ASSERT_EQ(0, qv_openlog_r("w", &thread_stat, nullptr));
                // Thread files are named from the process name, the thread's name and its thread
                // id.
                normal_file = dir.file("proc_w_" + std::to_string(my_tid()) + "_log");
                warning_file = normal_file + ".wf";
                EXPECT_EQ(0, qv_closelog_r(c.iserr));
                // A second close of the same thread log answers -1.
                EXPECT_EQ(-1, qv_closelog_r(c.iserr));
            });
            worker.join();
        } else {
            EXPECT_EQ(0, qv_closelog(c.iserr));
            EXPECT_EQ(0, vex_get_log_switcher());
        }
        for (const std::string& path : {normal_file, warning_file}) {
            std::vector<std::string> lines = lines_of(read_file(path));
            // The two open banners, then the end banner and its separator. A nonzero iserr, 1 or 7
            // here, selects the abnormal banner.
            ASSERT_EQ(4u, lines.size()) << path;
            EXPECT_TRUE(
                std::regex_match(lines[2], std::regex(std::string(kTime) + ":  proc \\* \\d+ .*")));
            EXPECT_EQ(std::string(" ") + c.banner,
                      lines[2].substr(lines[2].size() - strlen(c.banner) - 1))
                << lines[2];
            EXPECT_EQ("================================================", lines[3]);
        }
        if (c.thread) {
            // Closing the thread log leaves the process log open, so it is closed here before the
            // fallback check.
            EXPECT_EQ(0, qv_closelog(0));
        }
        stderr_capture capture;
        // After closing, lines go back to standard error. They still carry the name "proc", but
        // thread 0.
        EXPECT_EQ(0, qv_writelog(4, "after"));
        EXPECT_TRUE(std::regex_match(
            capture.text(), std::regex(line_pattern("NOTICE: ", "proc", 0, "after") + "\n")));
    }
}

TEST(PlainLog, CloseWithoutHandleAnswersMinusOne) {
    EXPECT_EQ(-1, qv_closelog(0));
    EXPECT_EQ(-1, qv_closelog_r(0));
}

TEST(PlainLog, MirrorRepeatsEachLineOnStandardError) {
    temp_dir dir;
    stderr_capture capture;
    qv_logstat_t stat = quiet_stat(8, QV_LOGSPEC_STDERR);
    ASSERT_EQ(0, qv_openlog(dir.path().c_str(), "proc", &stat, 0, nullptr));
    EXPECT_EQ(0, qv_writelog(8, "seen %s", "twice"));
    // Level 16 is above threshold 8, so it answers -3 and is neither written nor mirrored.
    EXPECT_EQ(-3, qv_writelog(16, "hidden"));
    EXPECT_EQ(0, qv_closelog(0));
    std::vector<std::string> err = lines_of(capture.text());
    ASSERT_EQ(3u, err.size());
    EXPECT_EQ("Open log file proclog success!", err[0]);
    // The mirrored line shows thread 0, while the file copy carries the real thread id.
    EXPECT_TRUE(
        std::regex_match(err[1], std::regex(line_pattern("TRACE: ", "proc", 0, "seen twice"))));
    EXPECT_EQ("Close log successed.", err[2]);
    std::vector<std::string> normal = body_lines(dir.file("proclog"));
    // The traced line plus the end banner and its separator written by the close.
    ASSERT_EQ(3u, normal.size());
    EXPECT_TRUE(std::regex_match(
        normal[0], std::regex(line_pattern("TRACE: ", "proc", my_tid(), "seen twice"))));
}

TEST(PlainLog, SyslogGetsLevelsSharingABitWithItsPriorities) {
    qv_set_syslog_writer(record_syslog);
    temp_dir dir;
    // The second field is the mask of levels sent to syslog; here it is 1, 4, 8 and 16.
    qv_logstat_t stat = {16, 1 | 4 | 8 | 16, 0};
    ASSERT_EQ(0, qv_openlog(dir.path().c_str(), "proc", &stat, 0, nullptr));
    // The open banners: -1 shares bit 1, -2 shares bits 4, 8 and 16.
    ASSERT_EQ(2u, g_syslog.size());
    EXPECT_EQ(5, g_syslog[0].priority);
    EXPECT_EQ(5, g_syslog[1].priority);
    g_syslog.clear();
    struct Case {
        int level;
        int priority;  // -1: not sent
    } cases[] = {{1, 3}, {2, -1}, {4, 6}, {8, 7}, {16, 7}, {3, 5}, {5, 5}};
    for (const Case& c : cases) {
        g_syslog.clear();
        qv_writelog(c.level, "to syslog %d", c.level);
        if (c.priority < 0) {
            EXPECT_TRUE(g_syslog.empty()) << c.level;
            continue;
        }
        ASSERT_EQ(1u, g_syslog.size()) << c.level;
        EXPECT_EQ(c.priority, g_syslog[0].priority) << c.level;
        // The syslog line equals the last line written to the file chosen for that level.
        EXPECT_EQ(body_lines(dir.file(c.level <= 2 ? "proclog.wf" : "proclog")).back(),
                  g_syslog[0].line);
    }
}

TEST(PlainLog, SelfDefinedLevelsWriteTheirOwnFiles) {
    temp_dir dir;
    Qv_log_self self = {};
    // Level 256 plus i selects entry i. Only flagged entries get a file, named from the process
    // name, the entry name and ".sdf.log".
    self.log_number = 3;
    snprintf(self.name[0], sizeof(self.name[0]), "audit");
    self.flags[0] = 1;
    snprintf(self.name[1], sizeof(self.name[1]), "unused");
    self.flags[1] = 0;
    snprintf(self.name[2], sizeof(self.name[2]), "stats");
    self.flags[2] = 1;
    qv_logstat_t stat = quiet_stat(16);
    ASSERT_EQ(0, qv_openlog(dir.path().c_str(), "proc", &stat, 0, &self));
    EXPECT_EQ(
        (std::set<std::string>{"proclog", "proclog.wf", "procaudit.sdf.log", "procstats.sdf.log"}),
        dir.entries());
    EXPECT_EQ(1, qv_log_enabled(256));
    EXPECT_EQ(0, qv_log_enabled(257));
    EXPECT_EQ(1, qv_log_enabled(258));
    EXPECT_EQ(0, qv_writelog(256, "[one]"));
    EXPECT_EQ(0, qv_writelog(258, "[two]"));
    EXPECT_EQ(-3, qv_writelog(257, "[none]"));
    // 259 is past log_number 3 and is refused like the unflagged 257.
    EXPECT_EQ(-3, qv_writelog(259, "[none]"));
    std::string tid = std::to_string(my_tid());
    // Self-defined lines carry their entry index, one space before the process name, no space
    // before the message, and no banner lines.
    EXPECT_TRUE(std::regex_match(read_file(dir.file("procaudit.sdf.log")),
                                 std::regex(std::string("SDF_LOG: LEVEL:0 ") + kTime +
                                            ": proc \\* " + tid + "\\[one\\]\n")));
    EXPECT_TRUE(std::regex_match(read_file(dir.file("procstats.sdf.log")),
                                 std::regex(std::string("SDF_LOG: LEVEL:2 ") + kTime +
                                            ": proc \\* " + tid + "\\[two\\]\n")));
    // Nothing written to self-defined levels reaches the normal file.
    EXPECT_TRUE(body_lines(dir.file("proclog")).empty());
}

TEST(PlainLog, BadSelfDefinedDescriptionsAreRefused) {
    struct Case {
        int log_number;
        int empty_flagged;  // index of a flagged entry without a name, or -1
        const char* message;
    } cases[] = {
        {9, -1, "in qv_log :self define log_number error!log_number = 9\nin qv_log:open error!\n"},
        {-1, -1,
         "in qv_log :self define log_number error!log_number = -1\nin qv_log:open error!\n"},
        {4, 2, "in qv_log :self define log error![2]\nin qv_log:open error!\n"},
    };
    for (const Case& c : cases) {
        temp_dir dir;
        Qv_log_self self = {};
        self.log_number = c.log_number;
        // Every entry gets a name, so only the chosen flagged entry is empty.
        for (int i = 0; i < 8; ++i) {
            snprintf(self.name[i], sizeof(self.name[i]), "n%d", i);
        }
        if (c.empty_flagged >= 0) {
            self.name[c.empty_flagged][0] = '\0';
            self.flags[c.empty_flagged] = 1;
        }
        stderr_capture capture;
        // A null stat is passed. Each bad description must answer -1 with its message and create
        // no file.
        EXPECT_EQ(-1, qv_openlog(dir.path().c_str(), "proc", nullptr, 0, &self));
        EXPECT_EQ(c.message, capture.text());
        EXPECT_TRUE(dir.entries().empty());
    }
}
