// The file and terminal outputs and the factory that makes them: device
// normalisation, sharing by target, lines written once, reopening after
// outside changes, cutting by size and by time, backup names, failures.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "qvlib/src/vexlog/appender/appender_factory.h"
#include "qvlib/src/vexlog/appender/file_appender.h"
#include "qvlib/src/vexlog/appender/tty_appender.h"
#include "qvlib/src/vexlog/layout.h"
#include "qvlib/src/vexlog/logcore.h"
#include "qvlib/src/vexlog/namemg.h"
#include "tests/support/fake_log_clock.h"
#include "tests/support/test_util.h"
#include "tests/support/vexlog_devices.h"

using vexlog_test::event_with;
using vexlog_test::make_device;
using vexspace::Appender;
using vexspace::AppenderFactory;
using vexspace::FileAppender;
using vorlin_test::read_file;
using vorlin_test::stderr_capture;
using vorlin_test::temp_dir;

namespace {

// One mebibyte. The cutting tests show that a log_size of 1 lets the file reach this many bytes
// before a cut.
const long long kMiB = 1048576;

// TZ is set to UTC so that time-based backup names do not depend on the machine. The pattern "%L
// %R" renders a level name, a space and the text; level 4, for example, comes out as "NOTICE
// line".
class FileAppenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        ASSERT_EQ(0, vexspace::init_log());
        _layout.setPattern("%L %R");
    }

    // Defaults to truncating at a 1 MiB limit and uses the fixture's layout, so rendered lines are
    // predictable.
    std::unique_ptr<vex_device_t> file_device(int mode = vexspace::VEXLOG_SPLIT_TRUNCT,
                                              int size = 1) {
        std::unique_ptr<vex_device_t> dev = make_device("FILE", _dir.path(), "app.log");
        dev->splite_type = static_cast<char>(mode);
        dev->log_size = size;
        dev->layout = &_layout;
        return dev;
    }

    Appender* file_output(vex_device_t& dev) {
        Appender* output = AppenderFactory::getAppender(dev);
        // EXPECT rather than ASSERT so the helper can still return. Callers ASSERT on the result
        // themselves.
        EXPECT_NE(nullptr, output);
        return output;
    }

    std::string path(const char* name = "app.log") const { return _dir.file(name); }

    // Pads the file with 'x' up to size bytes. size must not be below the current size.
    void grow_to(const std::string& file, long long size) {
        std::ofstream out(file, std::ios::app | std::ios::binary);
        long long have = vorlin_test::file_size(file);
        out << std::string(static_cast<size_t>(size - have), 'x');
    }

    temp_dir _dir;
    vexspace::Layout _layout;
};

}  // namespace

// The factory writes normalised values back into the caller's device as well as its own copy. A
// log_size of 0 or below becomes 2018. A cuttime below 0 or above 10000000 becomes 10000000, while
// 0 is kept.
TEST_F(FileAppenderTest, FactoryNormalisesSizeAndCutTimeInTheCallersDevice) {
    struct Case {
        const char* file;
        int log_size, cuttime;
        int want_size, want_cuttime;
    } cases[] = {
        {"a.log", 0, 60, 2018, 60},          {"b.log", -7, 0, 2018, 0},
        {"c.log", 5, -5, 5, 10000000},       {"d.log", 1, 20000000, 1, 10000000},
        {"e.log", 3, 10000000, 3, 10000000},
    };
    for (const Case& c : cases) {
        std::unique_ptr<vex_device_t> dev = make_device("FILE", _dir.path(), c.file);
        dev->log_size = c.log_size;
        dev->cuttime = c.cuttime;
        Appender* output = file_output(*dev);
        ASSERT_NE(nullptr, output) << c.file;
        EXPECT_EQ(c.want_size, dev->log_size) << c.file;
        EXPECT_EQ(c.want_cuttime, dev->cuttime) << c.file;
        EXPECT_EQ(c.want_size, output->_device.log_size) << c.file;
        EXPECT_EQ(c.want_cuttime, output->_device.cuttime) << c.file;
    }
}

// Type names match exactly, so case matters. Registration is refused with -1 for names of 16 or
// more characters, for names already known (built-in ones included) and for null.
TEST_F(FileAppenderTest, FactoryKnowsOnlyRegisteredTypesAndNamesShorterThanSixteen) {
    struct Case {
        const char* name;
        bool known;
    } cases[] = {{"FILE", true},  {"TTY", true}, {"tty", false},
                 {"File", false}, {"", false},   {"NOPE", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.known, AppenderFactory::isAppender(c.name)) << c.name;
        std::unique_ptr<vex_device_t> dev = make_device(c.name, _dir.path(), "x.log");
        EXPECT_EQ(c.known, AppenderFactory::getAppender(*dev) != nullptr) << c.name;
    }

    struct Registration {
        const char* name;
        int answer;
    } registrations[] = {
        {"ABCDEFGHIJKLMNOP", -1},  // 16 characters
        {"ABCDEFGHIJKLMNO", 0},    // 15 characters
        {"ABCDEFGHIJKLMNO", -1},   // already registered
        {"FILE", -1},
        {nullptr, -1},
    };
    for (const Registration& r : registrations) {
        EXPECT_EQ(r.answer, AppenderFactory::registAppender(r.name, FileAppender::getAppender,
                                                            FileAppender::tryAppender))
            << (r.name != nullptr ? r.name : "null");
    }
    EXPECT_TRUE(AppenderFactory::isAppender("ABCDEFGHIJKLMNO"));
    EXPECT_FALSE(AppenderFactory::isAppender("ABCDEFGHIJKLMNOP"));
    // A new type is made through its own function.
    std::unique_ptr<vex_device_t> dev = make_device("ABCDEFGHIJKLMNO", _dir.path(), "new.log");
    // The new type is built through the function passed at registration, here
    // FileAppender::getAppender.
    EXPECT_NE(nullptr, dynamic_cast<FileAppender*>(AppenderFactory::getAppender(*dev)));
}

// tryAppender only finds outputs that already exist, so it answers null before the first
// getAppender. A second device for the same file gets the same output and overwrites its open flag
// and layout.
TEST_F(FileAppenderTest, DevicesOfOneFileShareOneOutputAndTheLastDeviceWins) {
    vexspace::Layout second_layout;
    std::unique_ptr<vex_device_t> first = file_device();
    std::unique_ptr<vex_device_t> second = file_device();
    second->open = 0;
    second->layout = &second_layout;
    std::unique_ptr<vex_device_t> other = make_device("FILE", _dir.path(), "other.log");

    EXPECT_EQ(nullptr, AppenderFactory::tryAppender(*first));
    Appender* made = file_output(*first);
    EXPECT_EQ(made, AppenderFactory::tryAppender(*first));
    EXPECT_EQ(1, made->_open);
    EXPECT_EQ(&_layout, made->layout());

    EXPECT_EQ(made, file_output(*second));
    EXPECT_EQ(0, made->_open);
    EXPECT_EQ(&second_layout, made->layout());
    EXPECT_NE(made, file_output(*other));
}

// Terminal outputs are keyed by layout, and a null layout counts as the default one. Level 32 is
// outside the terminal's levels, so it is skipped, yet print still answers 0.
TEST_F(FileAppenderTest, TerminalOutputsAreSharedPerLayout) {
    vexspace::Layout other_layout;
    std::unique_ptr<vex_device_t> plain = make_device("TTY");
    std::unique_ptr<vex_device_t> plain_again = make_device("TTY");
    std::unique_ptr<vex_device_t> own = make_device("TTY");
    own->layout = &other_layout;
    std::unique_ptr<vex_device_t> none = make_device("TTY");
    none->layout = nullptr;

    Appender* shared = AppenderFactory::getAppender(*plain);
    ASSERT_NE(nullptr, dynamic_cast<vexspace::TtyAppender*>(shared));
    EXPECT_EQ(shared, AppenderFactory::getAppender(*plain_again));
    EXPECT_EQ(shared, AppenderFactory::getAppender(*none));  // no layout: the default one
    EXPECT_NE(shared, AppenderFactory::getAppender(*own));

    shared->setLayout(&_layout);
    stderr_capture err;
    EXPECT_EQ(0, shared->print(event_with(2, "on the terminal")));
    EXPECT_EQ(0, shared->print(event_with(32, "not in its levels")));
    EXPECT_EQ("WARNING on the terminal\n", err.text());
}

// The mask keeps levels 2 and 40, so level 4 is skipped. Level 40 renders with an empty name,
// which leaves the leading space. binprint writes its bytes as they are, with no layout.
TEST_F(FileAppenderTest, AppendsEachRenderedLineOfItsLevels) {
    std::unique_ptr<vex_device_t> dev = file_device();
    dev->log_mask = (1ULL << 2) | (1ULL << 40);
    Appender* output = file_output(*dev);
    ASSERT_NE(nullptr, output);
    EXPECT_EQ(0, output->print(event_with(2, "first")));
    EXPECT_EQ(0, output->print(event_with(4, "not in the set")));
    EXPECT_EQ(0, output->print(event_with(40, "self-defined")));
    const char raw[] = "raw bytes\n";
    EXPECT_EQ(0, output->binprint(const_cast<char*>(raw), 10));
    EXPECT_EQ("WARNING first\n self-defined\nraw bytes\n", read_file(path()));
}

// When its path no longer names the open file, the output opens the name again. The next line then
// goes to a new file, and a renamed file keeps only the older line.
TEST_F(FileAppenderTest, ReopensTheNameWhenTheFileIsRemovedOrRenamedFromOutside) {
    struct Case {
        const char* what;
        bool rename_it;
    } cases[] = {{"removed", false}, {"renamed", true}};
    for (const Case& c : cases) {
        std::unique_ptr<vex_device_t> dev = make_device("FILE", _dir.path(), c.what);
        dev->layout = &_layout;
        Appender* output = file_output(*dev);
        ASSERT_NE(nullptr, output);
        std::string file = _dir.file(c.what);
        EXPECT_EQ(0, output->print(event_with(4, "before")));
        if (c.rename_it) {
            ASSERT_EQ(0, rename(file.c_str(), (file + ".old").c_str()));
        } else {
            ASSERT_EQ(0, unlink(file.c_str()));
        }
        EXPECT_EQ(0, output->print(event_with(4, "after")));
        EXPECT_EQ("NOTICE after\n", read_file(file)) << c.what;
        if (c.rename_it) {
            EXPECT_EQ("NOTICE before\n", read_file(file + ".old"));
        }
    }
}

// A line that pushes the file past the limit is still written, and the following line starts a new
// file. In truncate mode the old content is dropped; the other two modes keep it under a 14-digit
// suffix. Each mode gets its own directory so that backups from different modes never mix.
TEST_F(FileAppenderTest, CutsAtTheSizeLimitInEveryMode) {
    struct Case {
        int mode;
        bool keeps_backup;
    } cases[] = {
        {vexspace::VEXLOG_SPLIT_TRUNCT, false},
        {vexspace::VEXLOG_SPLIT_SIZECUT, true},
        {vexspace::VEXLOG_SPLIT_DATECUT, true},
    };
    const std::regex backup_name(R"(app\.log\.\d{14})");
    for (const Case& c : cases) {
        temp_dir dir;
        std::unique_ptr<vex_device_t> dev = make_device("FILE", dir.path(), "app.log");
        dev->splite_type = static_cast<char>(c.mode);
        dev->log_size = 1;
        dev->layout = &_layout;
        Appender* output = file_output(*dev);
        ASSERT_NE(nullptr, output);
        std::string file = dir.file("app.log");

        grow_to(file, kMiB - 1);
        EXPECT_EQ(0, output->print(event_with(4, "below the limit")));
        EXPECT_EQ(1, static_cast<int>(dir.entries().size())) << c.mode;
        long long old_size = vorlin_test::file_size(file);

        EXPECT_EQ(0, output->print(event_with(4, "in a new file")));
        EXPECT_EQ("NOTICE in a new file\n", read_file(file)) << c.mode;
        std::set<std::string> names = dir.entries();
        names.erase("app.log");
        if (!c.keeps_backup) {
            EXPECT_TRUE(names.empty()) << c.mode;
            continue;
        }
        ASSERT_EQ(1u, names.size()) << c.mode;
        EXPECT_TRUE(std::regex_match(*names.begin(), backup_name)) << *names.begin();
        EXPECT_EQ(old_size, vorlin_test::file_size(dir.file(*names.begin())));
    }
}

// reserved1 holds the format for the backup suffix; here "%Y" expands to the UTC year. A name
// already taken gets .1, .2 and so on. Each pass first grows the file to exactly 1 MiB, so that
// line is written only after the cut.
TEST_F(FileAppenderTest, BackupNamesFollowTheFormatAndCountUpWhenTaken) {
    std::unique_ptr<vex_device_t> dev = file_device(vexspace::VEXLOG_SPLIT_SIZECUT);
    snprintf(dev->reserved1, sizeof(dev->reserved1), "%s", "old-%Y");
    Appender* output = file_output(*dev);
    ASSERT_NE(nullptr, output);
    char year[8];
    time_t now = time(nullptr);
    strftime(year, sizeof(year), "%Y", gmtime(&now));
    std::string stem = std::string("app.log.old-") + year;
    const char* lines[] = {"one", "two", "three"};
    for (const char* line : lines) {
        grow_to(path(), kMiB);
        EXPECT_EQ(0, output->print(event_with(4, line)));
    }
    EXPECT_EQ((std::set<std::string>{"app.log", stem, stem + ".1", stem + ".2"}), _dir.entries());
    EXPECT_EQ("NOTICE three\n", read_file(path()));
    // Each cut file starts with the line that followed the previous cut.
    EXPECT_EQ(std::string(kMiB, 'x'), read_file(_dir.file(stem)));
    // The line printed after the first cut starts the next file, and grow_to's padding follows it.
    EXPECT_EQ(0u, read_file(_dir.file(stem + ".1")).find("NOTICE one\nxx"));
    EXPECT_EQ(0u, read_file(_dir.file(stem + ".2")).find("NOTICE two\nxx"));
}

// Processes sharing one log file cut it at the same moments: each backup
// keeps its own name, so every line survives in the log or a backup.
TEST_F(FileAppenderTest, ProcessesCuttingOneFileTogetherLoseNoLine) {
    const int kProcesses = 4;
    const int kLines = 6000;
    const std::string pad(1000, 'p');
    // A process that finds the file already moved by another reports the
    // failed rename and opens the name again.
    stderr_capture reports;
    // Each child answers 0 on success, and finished must count all four. Lines are about 1 KiB
    // each, so roughly 24 MiB in total forces many cuts that run into each other.
    int finished = vorlin_test::run_in_processes(kProcesses, [&](int process) {
        std::unique_ptr<vex_device_t> dev = file_device(vexspace::VEXLOG_SPLIT_SIZECUT);
        Appender* output = AppenderFactory::getAppender(*dev);
        if (output == nullptr) return 1;
        char message[1100];
        for (int i = 0; i < kLines; ++i) {
            snprintf(message, sizeof(message), "process %d line %d %s", process, i, pad.c_str());
            if (output->print(event_with(4, message)) != 0) return 2;
        }
        return 0;
    });
    ASSERT_EQ(kProcesses, finished);
    long long lines = 0;
    // Every file in the directory is counted, live log and backups alike. The total must be 4 ×
    // 6000 = 24000.
    for (const std::string& name : _dir.entries()) {
        for (const std::string& line : vorlin_test::lines_of(read_file(_dir.file(name)))) {
            lines += line.find(" line ") != std::string::npos ? 1 : 0;
        }
    }
    EXPECT_EQ(kProcesses * kLines, lines) << _dir.entries().size() << " files";
}

// With cuttime 0, date-cut mode moves the file on the first line written after the fake clock
// enters a new second. Size-cut mode ignores time, so it keeps one file holding both lines.
TEST_F(FileAppenderTest, DateCutMovesTheFileOnceTheCutTimeHasPassed) {
    struct Case {
        int mode;
        int files_after;
    } cases[] = {{vexspace::VEXLOG_SPLIT_DATECUT, 2}, {vexspace::VEXLOG_SPLIT_SIZECUT, 1}};
    vexlog_test::fake_log_clock clock;
    Appender* outputs[2];
    temp_dir dirs[2];
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<vex_device_t> dev = make_device("FILE", dirs[i].path(), "app.log");
        dev->splite_type = static_cast<char>(cases[i].mode);
        dev->cuttime = 0;  // cut on the first line of every new second
        dev->layout = &_layout;
        outputs[i] = file_output(*dev);
        ASSERT_NE(nullptr, outputs[i]);
        // Within the second the output was made in, nothing is cut.
        EXPECT_EQ(0, outputs[i]->print(event_with(4, "same second")));
        EXPECT_EQ(1, static_cast<int>(dirs[i].entries().size())) << cases[i].mode;
    }
    clock.advance_seconds(1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(0, outputs[i]->print(event_with(4, "later")));
        EXPECT_EQ(cases[i].files_after, static_cast<int>(dirs[i].entries().size()))
            << cases[i].mode;
        const bool cut = cases[i].files_after == 2;
        EXPECT_EQ(cut ? "NOTICE later\n" : "NOTICE same second\nNOTICE later\n",
                  read_file(dirs[i].file("app.log")));
        if (cut) {
            // The backup is named after the fake clock's time in UTC.
            EXPECT_EQ("NOTICE same second\n", read_file(dirs[i].file("app.log.20260101000001")));
        }
    }
}

// With a missing source, the rename fails, the failure is reported, the rename is retried with the
// default format, it fails again, and save_backup still answers 0. The first target named is the
// path plus ".x".
TEST_F(FileAppenderTest, FailedRenameIsReportedAndRetriedWithTheDefaultFormat) {
    char dest[2048];
    std::string missing = path("missing.log");
    stderr_capture err;
    EXPECT_EQ(0, vexspace::save_backup(missing.c_str(), dest, sizeof(dest), "x", true));
    std::string text = err.text();
    const char* expected[] = {
        "Unable to rename file [",
        "Try to rename [",
        "to default format.\n",
        "Faint! Vexlog rename error, and I can do nothing more (-__-)!...\n",
    };
    for (const char* piece : expected) {
        EXPECT_NE(std::string::npos, text.find(piece)) << piece << "\n" << text;
    }
    EXPECT_NE(std::string::npos, text.find("[" + missing + ".x]")) << text;
}

// Unlike the one-level directory in the next test, this nested missing path gives no open file.
// The factory answers null after both reports, and tryAppender finds nothing, because no output
// was kept.
TEST_F(FileAppenderTest, DeviceWhoseFileCannotBeOpenedGivesNoOutput) {
    std::unique_ptr<vex_device_t> dev = make_device("FILE", _dir.file("no/such/dir"), "app.log");
    stderr_capture err;
    EXPECT_EQ(nullptr, AppenderFactory::getAppender(*dev));
    std::string text = err.text();
    EXPECT_NE(std::string::npos, text.find("can't open " + _dir.file("no/such/dir/app.log") + "\n"))
        << text;
    EXPECT_NE(std::string::npos,
              text.find("syncid log[FILE:" + _dir.file("no/such/dir/app.log") + "] err"))
        << text;
    EXPECT_EQ(nullptr, AppenderFactory::tryAppender(*dev));
}

// The missing "logs" directory is created when the output opens its file, so the first line lands
// there.
TEST_F(FileAppenderTest, MissingDirectoryIsMadeOnOpen) {
    std::unique_ptr<vex_device_t> dev = make_device("FILE", _dir.file("logs"), "app.log");
    dev->layout = &_layout;
    Appender* output = file_output(*dev);
    ASSERT_NE(nullptr, output);
    EXPECT_EQ(0, output->print(event_with(1, "made")));
    EXPECT_EQ("FATAL made\n", read_file(_dir.file("logs/app.log")));
}

// Closing stdin makes the next open return descriptor 0. The output must treat 0 as a valid open
// file, not as "none", or it would reopen the file for every line. reset marks it closed with -1,
// and stdin is restored afterwards.
TEST_F(FileAppenderTest, DescriptorZeroIsAnOpenFile) {
    int saved_stdin = dup(0);
    ASSERT_EQ(0, close(0));
    std::unique_ptr<vex_device_t> dev = file_device();
    Appender* output = file_output(*dev);
    ASSERT_NE(nullptr, output);
    EXPECT_EQ(0, output->_id);
    EXPECT_EQ(0, output->print(event_with(4, "one")));
    EXPECT_EQ(0, output->print(event_with(4, "two")));
    EXPECT_EQ(0, output->_id);  // not reopened for every line
    EXPECT_EQ("NOTICE one\nNOTICE two\n", read_file(path()));
    EXPECT_EQ(0, output->reset());
    EXPECT_EQ(-1, output->_id);
    dup2(saved_stdin, 0);
    close(saved_stdin);
}
