// Opening the logging library from a configuration section: each device
// key's default and failure rule, the process-wide settings, the configured
// layout in real files, cuts by size and by time, and the device limit.
#include <gtest/gtest.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "configure/Configure.h"
#include "qvlib/src/qv_log.h"
#include "qvlib/src/vexlog/event.h"
#include "qvlib/src/vexlog/layout.h"
#include "tests/support/fake_log_clock.h"
#include "tests/support/test_util.h"
#include "tests/support/vexlog_devices.h"
#include "vexlog-plugin/vexlog_init.h"

using vexlog_test::kOpen;
using vexlog_test::kOpenWf;
using vexlog_test::levels_up_to;
using vexlog_test::messages_of;
using vorlin_test::lines_of;
using vorlin_test::read_file;
using vorlin_test::stderr_capture;
using vorlin_test::temp_dir;

namespace {

// Compares the last end.size() characters of text against end. The size check comes first, so a
// shorter text returns false instead of passing an offset that wraps around. For example, "a.log"
// against ".log" compares from offset 1.
bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Gives each test its own temporary directory. It also keeps the loaded configuration in _conf, so
// the references that load() returns stay valid until the next load() or the end of the test.
class VexlogInitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The library stamps lines with local time, while the file-layout test builds its expected
        // year with gmtime. Forcing UTC makes the two agree.
        setenv("TZ", "UTC", 1);
        // tzset makes the new TZ take effect in the running process; setenv alone does not.
        tzset();
    }

    // Loads text as the configuration file "vorlin.conf".
    vexcfg::Configure& load(const std::string& text) {
        // The temporary stream is flushed and closed at the end of this full expression, so the
        // whole text is on disk before Configure reads it.
        std::ofstream(_dir.file("vorlin.conf")) << text;
        // This destroys any earlier configuration, so references returned by a previous load()
        // must not be used after it.
        _conf.reset(new vexcfg::Configure());
        EXPECT_EQ(0, _conf->load(_dir.path().c_str(), "vorlin.conf")) << text;
        return *_conf;
    }

    // A device group of a FILE device in the temporary directory.
    std::string file_group(const char* file, const std::string& more = "") const {
        // This builds a "[.@device]" group that follows whatever section header precedes it in the
        // text, as under "[log_daemon]". The caller's extra keys go in `more`, which must end with
        // a newline.
        return "[.@device]\ntype : FILE\npath : " + _dir.path() + "\nfile : " + file + "\n" + more;
    }

    temp_dir _dir;
    std::unique_ptr<vexcfg::Configure> _conf;
};

}  // namespace

// Unset keys take their defaults: open 1, split 0, log_size 2048, cuttime 60, compress 0 and the
// mask for level 16. Unparsable numbers such as "big" or "soon" fall back to the default without
// any warning. split_type accepts SIZECUT/DATECUT (1/2) or the digits themselves, and "TRUNCT"
// maps to 0. The mask sets bits 1 through syslevel. For example, 1 gives 0x2, 63 gives every bit
// but bit 0, anything from 64 up gives all 64 bits, and 0 or a negative value gives none.
TEST_F(VexlogInitTest, DeviceKeysTakeTheirValueOrTheirDefault) {
    struct Case {
        const char* keys;
        int open, split, log_size, cuttime, compress;
        unsigned long long mask;
    } cases[] = {
        {"", 1, 0, 2048, 60, 0, levels_up_to(16)},
        {"open : 0\nsplit_type : SIZECUT\nlog_size : 5\ncuttime : 7\ncompress : 1\nsyslevel : 4", 0,
         1, 5, 7, 1, levels_up_to(4)},
        {"open : yes\nsplit_type : DATECUT\nlog_size : big\ncuttime : soon\ncompress : z\nsyslevel "
         ": x",
         1, 2, 2048, 60, 0, levels_up_to(16)},
        {"split_type : TRUNCT", 1, 0, 2048, 60, 0, levels_up_to(16)},
        {"split_type : 2", 1, 2, 2048, 60, 0, levels_up_to(16)},
        {"split_type : 1", 1, 1, 2048, 60, 0, levels_up_to(16)},
        {"syslevel : 1", 1, 0, 2048, 60, 0, 0x2},
        {"syslevel : 63", 1, 0, 2048, 60, 0, ~1ULL},
        {"syslevel : 64", 1, 0, 2048, 60, 0, ~0ULL},
        {"syslevel : 100000", 1, 0, 2048, 60, 0, ~0ULL},
        {"syslevel : 0", 1, 0, 2048, 60, 0, 0},
        {"syslevel : -3", 1, 0, 2048, 60, 0, 0},
    };
    // Each case loads a fresh top-level "[@device]" group, which is reached as conf["device"][0].
    for (const Case& c : cases) {
        vexcfg::Configure& conf = load(std::string("[@device]\ntype : TTY\n") + c.keys + "\n");
        // new vex_device_t() value-initializes the struct, so every field that load_device leaves
        // alone reads as zero.
        std::unique_ptr<vex_device_t> dev(new vex_device_t());
        stderr_capture err;
        ASSERT_EQ(0, load_device(conf["device"][0], dev.get())) << c.keys;
        // Fallbacks to defaults are silent, unlike the refusals in the next test.
        EXPECT_EQ("", err.text()) << c.keys;
        EXPECT_STREQ("TTY", dev->type);
        EXPECT_EQ(c.open, dev->open) << c.keys;
        EXPECT_EQ(c.split, dev->splite_type) << c.keys;
        EXPECT_EQ(c.log_size, dev->log_size) << c.keys;
        EXPECT_EQ(c.cuttime, dev->cuttime) << c.keys;
        EXPECT_EQ(c.compress, dev->compress) << c.keys;
        EXPECT_EQ(c.mask, dev->log_mask) << c.keys;
        // Without a layout or layout_ndc key, the device points at the shared default layout
        // rather than at a layout of its own.
        EXPECT_EQ(vexspace::vexlog_get_def_layout(), dev->layout);
    }
}

// Each refused group returns -1 and writes exactly one warning line. The line starts with
// "WARNING: ", contains " * 0 load device errer : " followed by the reason, and ends with the
// path/file/type hint. Type matching is case-sensitive ("tty" is unknown). A FILE device needs
// both path and file, and every device needs a type. split_type must lie in 0..2, and text that is
// neither a known name nor a number is a format error.
TEST_F(VexlogInitTest, BadDeviceGroupsAreReportedAndRefused) {
    struct Case {
        const char* group;
        const char* reason;
    } cases[] = {
        {"type : tty", "Unknown type : tty"},
        {"type : FILE\nfile : x.log", "ConfigException.NoSuchKey: "},
        {"type : FILE\npath : /tmp", "ConfigException.NoSuchKey: "},
        {"path : /tmp\nfile : x.log", "ConfigException.NoSuchKey: "},
        {"type : TTY\nsplit_type : 3", "split_type invalid."},
        {"type : TTY\nsplit_type : -1", "split_type invalid."},
        {"type : TTY\nsplit_type : weekly", "ConfigException.FormatError: "},
    };
    for (const Case& c : cases) {
        vexcfg::Configure& conf = load(std::string("[@device]\n") + c.group + "\n");
        std::unique_ptr<vex_device_t> dev(new vex_device_t());
        stderr_capture err;
        EXPECT_EQ(-1, load_device(conf["device"][0], dev.get())) << c.group;
        std::vector<std::string> lines = lines_of(err.text());
        ASSERT_EQ(1u, lines.size()) << err.text();
        EXPECT_EQ(0u, lines[0].find("WARNING: ")) << lines[0];
        std::string expected = std::string(" * 0 load device errer : ") + c.reason;
        EXPECT_NE(std::string::npos, lines[0].find(expected)) << lines[0];
        EXPECT_TRUE(ends_with(lines[0], " [path/file/type must be given]")) << lines[0];
    }
    // Capture starts before this load, so the null-device message must be the only thing written.
    stderr_capture err;
    vexcfg::Configure& conf = load("[@device]\ntype : TTY\n");
    // A null device pointer is refused before any key is read.
    EXPECT_EQ(-1, load_device(conf["device"][0], nullptr));
    EXPECT_NE(std::string::npos, err.text().find(" * 0 load_device : dev = NULL\n")) << err.text();
}

// The path key lands in the host field. An unset reserved key reads as an empty string. selflevel
// names are resolved through vex_getlogid, and each one adds its bit on top of the syslevel bits,
// so "audit" adds bit 32.
TEST_F(VexlogInitTest, DeviceTextsSelfLevelsAndLayoutsAreRead) {
    vexcfg::Configure& conf = load(
        "[@device]\ntype : FILE\npath : /var/log/x\nfile : telmond.log\nauth : secret\nreserved1 : "
        "%Y%m\n"
        "reserved4 : four\nsyslevel : 2\nselflevel : audit, trail\nlayout_ndc : %K=%V\n"
        "[@device]\ntype : TTY\nlayout : \"%L %R\"\n");
    std::unique_ptr<vex_device_t> dev(new vex_device_t());
    ASSERT_EQ(0, load_device(conf["device"][0], dev.get()));
    EXPECT_STREQ("/var/log/x", dev->host);
    EXPECT_STREQ("telmond.log", dev->file);
    EXPECT_STREQ("secret", dev->auth);
    EXPECT_STREQ("%Y%m", dev->reserved1);
    EXPECT_STREQ("", dev->reserved2);
    EXPECT_STREQ("four", dev->reserved4);
    EXPECT_EQ(levels_up_to(2) | 1ULL << vex_getlogid("audit") | 1ULL << vex_getlogid("trail"),
              dev->log_mask);
    EXPECT_EQ(32, vex_getlogid("audit"));
    // layout_ndc alone is enough to give the device a layout of its own. Its main pattern is the
    // default one, checked next.
    ASSERT_NE(vexspace::vexlog_get_def_layout(), dev->layout);
    EXPECT_STREQ("%L: %D:  %P * %T %R", dev->layout->pattern());
    EXPECT_STREQ("%K=%V", dev->layout->ndcPattern());

    std::unique_ptr<vex_device_t> tty(new vex_device_t());
    ASSERT_EQ(0, load_device(conf["device"][1], tty.get()));
    EXPECT_STREQ("", tty->host);
    ASSERT_NE(vexspace::vexlog_get_def_layout(), tty->layout);
    // The surrounding quotes of the layout value are stripped, and the ndc pattern keeps its
    // default "%K:%V,".
    EXPECT_STREQ("%L %R", tty->layout->pattern());
    EXPECT_STREQ("%K:%V,", tty->layout->ndcPattern());
}

TEST_F(VexlogInitTest, FileDeviceWritesLinesInTheConfiguredLayout) {
    // The section sets the level to 4, the process name, the time format and the event size. Its
    // one FILE device has its own layout.
    vexcfg::Configure& conf =
        load("[log_daemon]\nlevel : 4\nprocname : telmond\ntime_format : %Y\nlog_length : 4096\n" +
             file_group("daemon.log", "layout : %L [%P] %Y %R\n"));
    ASSERT_EQ(0, vexlog_init(conf["log_daemon"]));
    // log_length becomes the library-wide maximum message size.
    EXPECT_EQ(4096, vexspace::vexlog_event_max_msgsize.load());
    EXPECT_EQ(0, vex_writelog(4, "hello %s", "there"));
    // A level above the configured 4 still returns 0; the line is dropped and never reaches the
    // file.
    EXPECT_EQ(0, vex_writelog(8, "above the level"));
    // Level 1 is written as FATAL, as the expected text shows.
    EXPECT_EQ(0, qv_writelog(1, "through the one call"));
    char year[8];
    time_t now = time(nullptr);
    strftime(year, sizeof(year), "%Y", gmtime(&now));
    // The stamp is the current UTC year, which TZ=UTC in SetUp makes equal to the library's local
    // year.
    std::string stamp = std::string(" [telmond] ") + year + " ";
    // The opening itself writes two lines first, a NOTICE banner and a WARNING banner, before the
    // test's own lines.
    EXPECT_EQ("NOTICE" + stamp + kOpen + "\nWARNING" + stamp + kOpenWf + "\nNOTICE" + stamp +
                  "hello there\nFATAL" + stamp + "through the one call\n",
              read_file(_dir.file("daemon.log")));
}

// The size device has a 1 MiB limit. The date device uses a cut time of 0, which the comment below
// explains.
TEST_F(VexlogInitTest, SizeCutLeavesADatedBackupAndDateCutFollowsTheClock) {
    vexcfg::Configure& conf =
        load("[log_daemon]\n" + file_group("size.log", "split_type : SIZECUT\nlog_size : 1\n") +
             file_group("date.log", "split_type : DATECUT\ncuttime : 0\n"));
    // The date device cuts on the first line of any later second: the
    // opening and the first line fall in one second of the stopped clock.
    vexlog_test::fake_log_clock clock;
    // The fake clock is installed before the opening, so the opening's time is taken from the
    // stopped clock too.
    ASSERT_EQ(0, vexlog_init(conf["log_daemon"]));
    EXPECT_EQ(0, vex_writelog(4, "first"));
    {
        // Appending 1 MiB directly pushes size.log over its limit without going through the
        // library. The next write must notice the size on disk and cut.
        std::ofstream grow(_dir.file("size.log"), std::ios::app);
        grow << std::string(1048576, 'x');
    }
    clock.advance_seconds(1);  // the smallest cut time: any later second
    EXPECT_EQ(0, vex_writelog(4, "second"));

    std::set<std::string> names = _dir.entries();
    names.erase("vorlin.conf");
    // There are two live files and two backups, so each cut leaves exactly one backup, named after
    // the file with a fourteen-digit stamp.
    ASSERT_EQ(4u, names.size());
    const std::regex size_backup(R"(size\.log\.\d{14})");
    const std::regex date_backup(R"(date\.log\.\d{14})");
    for (const std::string& name : names) {
        std::string text = read_file(_dir.file(name));
        if (name == "size.log" || name == "date.log") {
            // "second" is written after both cuts, so it is the only message in each new live
            // file.
            EXPECT_EQ((std::vector<std::string>{"second"}), messages_of(text)) << name;
        } else if (std::regex_match(name, date_backup)) {
            EXPECT_EQ((std::vector<std::string>{kOpen, kOpenWf, "first"}), messages_of(text))
                << name;
        } else {
            ASSERT_TRUE(std::regex_match(name, size_backup)) << name;
            // Adding 6, the length of "first\n", places lines_end just past the last logged line.
            // What remains after it is the raw padding, which the cut moved into the backup
            // unchanged.
            size_t lines_end = text.find("first\n") + 6;
            EXPECT_EQ((std::vector<std::string>{kOpen, kOpenWf, "first"}),
                      messages_of(text.substr(0, lines_end)));
            EXPECT_EQ(std::string(1048576, 'x'), text.substr(lines_end)) << name;
        }
    }
}

TEST_F(VexlogInitTest, SectionWithoutDevicesOpensStandardErrorWithDefaults) {
    // "high" is not a number, so the level stays at its default of 16. With no device groups,
    // output goes to standard error.
    vexcfg::Configure& conf = load("[log_brask]\nlevel : high\n");
    stderr_capture err;
    ASSERT_EQ(0, vexlog_init(conf["log_brask"]));
    EXPECT_EQ(1, vex_log_enabled(16));  // the default level
    EXPECT_EQ(0, vex_writelog(16, "debug line"));
    std::vector<std::string> lines = lines_of(err.text());
    // The three lines are the two opening banners and the debug line.
    ASSERT_EQ(3u, lines.size()) << err.text();
    for (const std::string& line : lines) {
        // Without a procname key, every line carries "NoModuleName".
        EXPECT_EQ("NoModuleName", vexlog_test::parse_line(line).procname) << line;
    }
    EXPECT_EQ("debug line", vexlog_test::parse_line(lines[2]).message);
}

TEST_F(VexlogInitTest, ThirtyThreeDevicesAreTooMany) {
    // 33 identical TTY groups follow the section, one more than the limit.
    std::string text = "[log_daemon]\nlog_length : 8\n";
    for (int i = 0; i < 33; ++i) {
        text += "[.@device]\ntype : TTY\n";
    }
    vexcfg::Configure& conf = load(text);
    stderr_capture err;
    // Too many devices fails the whole opening with a single warning line.
    EXPECT_EQ(-1, vexlog_init(conf["log_daemon"]));
    std::vector<std::string> lines = lines_of(err.text());
    ASSERT_EQ(1u, lines.size()) << err.text();
    EXPECT_EQ(0u, lines[0].find("WARNING: ")) << lines[0];
    EXPECT_TRUE(ends_with(lines[0], ":   * 0 vexlog init Error : Too many devices...")) << lines[0];
    // A failed opening leaves the library switched off.
    EXPECT_EQ(0, vex_get_log_switcher());
    EXPECT_EQ(2048, vexspace::vexlog_event_max_msgsize.load());  // 8 or less means 2048
}

// 32 devices are exactly at the limit and are accepted.
TEST_F(VexlogInitTest, ThirtyTwoDevicesAreAccepted) {
    std::string text = "[log_daemon]\n";
    for (int i = 0; i < 32; ++i) {
        text += "[.@device]\ntype : TTY\n";
    }
    vexcfg::Configure& conf = load(text);
    stderr_capture err;
    EXPECT_EQ(0, vexlog_init(conf["log_daemon"]));
    EXPECT_EQ(2u, lines_of(err.text()).size()) << err.text();  // one shared output, two banners
}

TEST_F(VexlogInitTest, FailedDeviceNamesItsIndexAndKeepsTheEarlierSettings) {
    // The first device is valid. The second lacks its file key, so the failure is reported for
    // index 1, counting from 0.
    vexcfg::Configure& conf =
        load("[log_daemon]\nlog_length : 3000\ntime_format : %H\n" + file_group("ok.log") +
             "[.@device]\ntype : FILE\npath : " + _dir.path() + "\n");
    stderr_capture err;
    EXPECT_EQ(-1, vexlog_init(conf["log_daemon"]));
    std::vector<std::string> lines = lines_of(err.text());
    // The first line is load_device's own refusal, naming the missing key "file". The second is
    // vexlog_init reporting the device index.
    ASSERT_EQ(2u, lines.size()) << err.text();
    EXPECT_NE(std::string::npos,
              lines[0].find(" * 0 load device errer : ConfigException.NoSuchKey: "))
        << lines[0];
    EXPECT_NE(std::string::npos, lines[0].find("file [path/file/type must be given]")) << lines[0];
    EXPECT_TRUE(ends_with(lines[1], ":   * 0 vexlog init Error : device[1] Error..")) << lines[1];
    EXPECT_EQ(0, vex_get_log_switcher());
    // log_length and time_format are applied before the devices are read, and the device failure
    // does not undo them.
    EXPECT_EQ(3000, vexspace::vexlog_event_max_msgsize.load());
    char time_format[128];
    vexspace::Layout::getTimeFormat(time_format, sizeof(time_format));
    EXPECT_STREQ("%H", time_format);
}
