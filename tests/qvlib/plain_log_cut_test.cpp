// Size-based cutting of the plain log's files: renaming to a dated name,
// emptying, the size limits, long paths, a file removed from outside and a
// file that is never cut but marked full.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qvlib/src/qv_log.h"
#include "tests/support/test_util.h"

using vorlin_test::file_exists;
using vorlin_test::file_size;
using vorlin_test::pin_utc;
using vorlin_test::read_file;
using vorlin_test::temp_dir;

namespace {

// Bytes in a mebibyte, the unit of the size limit given to qv_openlog.
const long long kMiB = 1048576;

// Builds the suffix a renamed file is expected to carry, from UTC fields as dot, year, month, day,
// hour, minute, second. For time 0 it gives .19700101000000.
std::string dated_suffix(time_t when) {
    struct tm t;
    gmtime_r(&when, &t);
    char suffix[32];
    snprintf(suffix, sizeof(suffix), ".%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1,
             t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return suffix;
}

// Entries of a directory that are neither of the two log files.
std::vector<std::string> others(const std::string& dir, const std::string& base) {
    std::vector<std::string> found;
    for (const std::string& name : temp_dir::list(dir)) {
        // Everything except the two live files counts, so cut files and any stray file both show
        // up.
        if (name != base + "log" && name != base + "log.wf") {
            found.push_back(name);
        }
    }
    return found;
}

// truncate grows the file with zeros or shrinks it to exactly size. The assertion only returns
// from this helper, not from the calling test.
void set_size(const std::string& path, long long size) {
    ASSERT_EQ(0, truncate(path.c_str(), size)) << path;
}

}  // namespace

TEST(PlainLogCut, RenamingModeMovesTheFileAsideOnceItIsWithin2048BytesOfTheLimit) {
    pin_utc();
    temp_dir dir;
    qv_logstat_t stat = {16, 0, QV_LOGSPEC_RENAME};
    ASSERT_EQ(0, qv_openlog(dir.path().c_str(), "proc", &stat, 1, nullptr));
    std::string log = dir.file("proclog");

    // 1046527 is kMiB minus 2049, one byte short of the cut point, so this write must not cut.
    set_size(log, 1046527);
    ASSERT_EQ(0, qv_writelog(4, "below the limit"));
    EXPECT_TRUE(others(dir.path(), "proc").empty());
    long long full = file_size(log);
    // The write leaves the file at or above kMiB minus 2048, so the next write must cut.
    ASSERT_GE(full, 1046528);

    // The cut file is named from the time of the cut. The test therefore accepts any second
    // between before and after.
    time_t before = time(nullptr);
    ASSERT_EQ(0, qv_writelog(4, "first of the fresh file"));
    time_t after = time(nullptr);
    std::vector<std::string> cut = others(dir.path(), "proc");
    ASSERT_EQ(1u, cut.size());
    bool dated = false;
    for (time_t t = before; t <= after; ++t) {
        dated = dated || cut[0] == "proclog" + dated_suffix(t);
    }
    EXPECT_TRUE(dated) << cut[0];
    // The moved file keeps every byte written before the cut.
    EXPECT_EQ(full, file_size(dir.file(cut[0])));
    std::string fresh = read_file(log);
    // 24 is the length of "first of the fresh file\n".
    EXPECT_EQ("first of the fresh file\n", fresh.substr(fresh.size() - 24));
    // A single newline means the new file holds only this line, with no banner before it.
    EXPECT_EQ(1, std::count(fresh.begin(), fresh.end(), '\n'));
    // Cutting the normal file leaves the warning file in place.
    EXPECT_TRUE(file_exists(dir.file("proclog.wf")));
}

TEST(PlainLogCut, TakenDatedNamesGetACounterThatReplacesThePreviousOne) {
    pin_utc();
    struct Case {
        std::vector<std::string> taken;  // suffixes behind the dated name already present
        std::string expected;
    } cases[] = {
        {{""}, ".1"},
        {{"", ".1"}, ".2"},
        {{"", ".1", ".2", ".3"}, ".4"},
    };
    for (const Case& c : cases) {
        temp_dir dir;
        qv_logstat_t stat = {16, 0, QV_LOGSPEC_RENAME};
        ASSERT_EQ(0, qv_openlog(dir.path().c_str(), "proc", &stat, 1, nullptr));
        std::string log = dir.file("proclog");
        time_t now = time(nullptr);
        // Names are taken for every second from now to now plus 10. Whichever second the cut falls
        // in within that span, its dated name already exists with every listed suffix.
        for (time_t t = now; t <= now + 10; ++t) {
            for (const std::string& taken : c.taken) {
                FILE* f = fopen((log + dated_suffix(t) + taken).c_str(), "w");
                ASSERT_NE(nullptr, f);
                fclose(f);
            }
        }
        size_t present = others(dir.path(), "proc").size();
        set_size(log, kMiB);
        ASSERT_EQ(0, qv_writelog(4, "after the cut"));
        std::vector<std::string> after = others(dir.path(), "proc");
        // Exactly one new file means the cut overwrote none of the taken names.
        ASSERT_EQ(present + 1, after.size());
        bool found = false;
        for (time_t t = now; t <= now + 10; ++t) {
            std::string name = log + dated_suffix(t) + c.expected;
            // Only the cut file has exactly kMiB bytes, so finding that size under the expected
            // counter identifies it.
            found = found || file_size(name) == kMiB;
        }
        EXPECT_TRUE(found) << c.expected;
        // Closes the log so the next case can open one again.
        ASSERT_EQ(0, qv_closelog(0));
    }
}

TEST(PlainLogCut, EmptyingModeDropsTheOldContentsAfterTheLineIsWritten) {
    temp_dir dir;
    qv_logstat_t stat = {16, 0, 0};
    ASSERT_EQ(0, qv_openlog(dir.path().c_str(), "proc", &stat, 1, nullptr));
    std::string log = dir.file("proclog");
    // kMiB minus 2048 is the cut point for a 1 MiB limit.
    set_size(log, 1046528);
    ASSERT_EQ(0, qv_writelog(4, "fresh"));
    // Emptying creates no extra file; only the two live files are present.
    EXPECT_EQ((std::set<std::string>{"proclog", "proclog.wf"}), dir.entries());
    std::string text = read_file(log);
    // The old megabyte is gone and the file holds one line ending in "fresh".
    EXPECT_EQ(1, std::count(text.begin(), text.end(), '\n'));
    EXPECT_EQ("fresh\n", text.substr(text.size() - 6));
}

TEST(PlainLogCut, SizeLimitInMebibytesWithOutOfRangeValuesMeaning2045) {
    pin_utc();
    struct Case {
        int max_size;
        long long limit;
    } cases[] = {
        {0, 2045 * kMiB},    {-7, 2045 * kMiB}, {2045, 2045 * kMiB},
        {2044, 2044 * kMiB}, {1, kMiB},         {3, 3 * kMiB},
    };
    for (const Case& c : cases) {
        temp_dir dir;
        qv_logstat_t stat = {16, 0, QV_LOGSPEC_RENAME};
        ASSERT_EQ(0, qv_openlog(dir.path().c_str(), "proc", &stat, c.max_size, nullptr));
        std::string log = dir.file("proclog");
        // One byte below the cut point keeps the file. For max size 3, that is 3145728 minus 2049,
        // or 3143679, and the next step of 3143680 cuts it.
        set_size(log, c.limit - 2049);
        ASSERT_EQ(0, qv_writelog(4, "kept"));
        EXPECT_TRUE(others(dir.path(), "proc").empty()) << c.max_size;
        set_size(log, c.limit - 2048);
        ASSERT_EQ(0, qv_writelog(4, "cut"));
        EXPECT_EQ(1u, others(dir.path(), "proc").size()) << c.max_size;
        ASSERT_EQ(0, qv_closelog(0));
    }
}

TEST(PlainLogCut, LongPathsAreCutUnderTheirWholeName) {
    pin_utc();
    for (int spec : {QV_LOGSPEC_RENAME, 0}) {
        temp_dir dir;
        std::string deep = dir.path();
        for (int i = 0; i < 4; ++i) {
            // Four nested 90-character directory names push the path past 256 bytes.
            deep += "/" + std::string(90, static_cast<char>('a' + i));
            ASSERT_EQ(0, mkdir(deep.c_str(), 0700));
        }
        ASSERT_GT(deep.size(), 256u);
        qv_logstat_t stat = {16, 0, spec};
        ASSERT_EQ(0, qv_openlog(deep.c_str(), "proc", &stat, 1, nullptr));
        std::string log = deep + "/proclog";
        set_size(log, kMiB);
        time_t before = time(nullptr);
        ASSERT_EQ(0, qv_writelog(4, "after"));
        time_t after = time(nullptr);
        std::vector<std::string> cut = others(deep, "proc");
        if (spec == QV_LOGSPEC_RENAME) {
            ASSERT_EQ(1u, cut.size());
            bool dated = false;
            for (time_t t = before; t <= after; ++t) {
                dated = dated || cut[0] == "proclog" + dated_suffix(t);
            }
            EXPECT_TRUE(dated) << cut[0];
            EXPECT_EQ(kMiB, file_size(deep + "/" + cut[0]));
        } else {
            EXPECT_TRUE(cut.empty());
        }
        // After the cut, the live file holds only the new line.
        EXPECT_LT(file_size(log), 200);
        // The top-level temp directory must hold only the first nested directory, so nothing was
        // written under a shortened path.
        EXPECT_EQ(1u, temp_dir::list(dir.path()).size());
        ASSERT_EQ(0, qv_closelog(0));
    }
}

TEST(PlainLogCut, FileRemovedFromOutsideIsCreatedAgain) {
    temp_dir dir;
    qv_logstat_t stat = {16, 0, 0};
    // A max size of 0 stands for 2045 MiB, as the size-limit test shows.
    ASSERT_EQ(0, qv_openlog(dir.path().c_str(), "proc", &stat, 0, nullptr));
    ASSERT_EQ(0, unlink(dir.file("proclog").c_str()));
    // The write must create the file again and put only this line in it.
    ASSERT_EQ(0, qv_writelog(4, "again"));
    std::string text = read_file(dir.file("proclog"));
    EXPECT_EQ(1, std::count(text.begin(), text.end(), '\n'));
    EXPECT_EQ("again\n", text.substr(text.size() - 6));
}

TEST(PlainLogCut, FileWithoutCuttingIsMarkedFullAndRefusesLaterLines) {
    temp_dir dir;
    qv_log_t log = {};
    std::string base = dir.file("fixed");
    ASSERT_EQ(0, qv_openlog_ex(&log, base.c_str(), 16, 0, 4096, nullptr));
    std::string line(100, 'x');
    int written = 0;
    int answer = 0;
    // Writes 100-character lines until the answer is not 0, stopping after 1000 lines if it never
    // changes.
    while ((answer = qv_writelog_ex(&log, 4, "%s", line.c_str())) == 0 && written < 1000) {
        ++written;
    }
    // -4 is the answer once the file is found full.
    EXPECT_EQ(-4, answer);
    long long size = file_size(base + "log");
    EXPECT_GE(size, 4096);
    // The line that finds the file full is still written.
    EXPECT_LT(size, 4096 + 2 * 200);
    // The full file also refuses other levels, and its size does not change.
    EXPECT_EQ(-4, qv_writelog_ex(&log, 8, "still refused"));
    EXPECT_EQ(size, file_size(base + "log"));
    // The warning file has its own size and still takes lines.
    EXPECT_EQ(0, qv_writelog_ex(&log, 2, "warning"));
    EXPECT_GT(file_size(base + "log.wf"), 0);
}

TEST(PlainLogCut, HandleFillingReportsWhichFileFailed) {
    temp_dir dir;
    qv_log_t log = {};
    std::string missing = dir.file("no/such/dir/x");
    // A base under a missing directory answers -2 and leaves both file handles null.
    EXPECT_EQ(-2, qv_openlog_ex(&log, missing.c_str(), 16, 1, 4096, nullptr));
    EXPECT_EQ(nullptr, log.pf);
    EXPECT_EQ(nullptr, log.pf_wf);
    Qv_log_self self = {};
    self.log_number = 1;
    self.flags[0] = 1;
    snprintf(self.name[0], sizeof(self.name[0]), "sub/deeper/");
    std::string base = dir.file("ok");
    // A self-defined file that cannot be created also answers -2. The test expects neither pf nor
    // spf[0] to be left set.
    EXPECT_EQ(-2, qv_openlog_ex(&log, base.c_str(), 16, 1, 4096, &self));
    EXPECT_EQ(nullptr, log.pf);
    EXPECT_EQ(nullptr, log.spf[0]);
}

// Processes sharing one log cut it at the same moments: each cut file keeps
// its own name, so every line survives in the log or in one of its cut files.
TEST(PlainLogCut, ProcessesCuttingOneLogTogetherLoseNoLine) {
    temp_dir dir;
    const int kProcesses = 4;
    const int kLines = 20000;
    const std::string base = dir.file("shared");
    const std::string pad(150, 'p');
    int finished = vorlin_test::run_in_processes(kProcesses, [&](int process) {
        qv_log_t log = {};
        // Set before qv_openlog_ex. log_spec chooses renaming, so each cut leaves a file that is
        // counted below.
        log.used = 1;
        log.log_spec = QV_LOGSPEC_RENAME;
        // 64 KiB files: hundreds of cuts, many of them in one second.
        if (qv_openlog_ex(&log, base.c_str(), 16, 1, 64 * 1024, nullptr) != 0) return 1;
        for (int i = 0; i < kLines; ++i) {
            // Lines of about 200 bytes, 80,000 in all, fill 64 KiB files a couple of hundred times
            // across the four processes.
            qv_writelog_ex(&log, 4, "process %d line %d %s", process, i, pad.c_str());
        }
        return 0;
    });
    ASSERT_EQ(kProcesses, finished);
    long long lines = 0;
    int files = 0;
    for (const std::string& name : dir.entries()) {
        // Counts files whose names start with sharedlog, skipping the warning file.
        if (name.rfind("sharedlog", 0) != 0 || name == "sharedlog.wf") continue;
        ++files;
        for (const std::string& line : vorlin_test::lines_of(read_file(dir.file(name)))) {
            // Only lines holding " line " are counted, so banner lines are left out.
            lines += line.find(" line ") != std::string::npos ? 1 : 0;
        }
    }
    EXPECT_EQ(kProcesses * kLines, lines) << files << " files";
    // More than ten files shows that the processes did cut the log during the run.
    EXPECT_GT(files, 10);
}
