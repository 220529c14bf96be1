// The logging library's interface: opening with and without devices, the
// log switch and its fallbacks to the plain log, writing by level number and
// by name, versions and types, level queries, added and diverted outputs,
// closing and resetting.
// test-labels: threads
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qvlib/src/qv_log.h"
#include "qvlib/src/vexlog/category.h"
#include "qvlib/src/vexlog/event.h"
#include "qvlib/src/vexlog/layout.h"
#include "qvlib/src/vexlog/logcore.h"
#include "qvlib/src/vexlog/logstat.h"
#include "qvlib/src/vexlog/namemg.h"
#include "qvlib/src/vexlog/vexlog.h"
#include "tests/support/test_util.h"
#include "tests/support/vexlog_devices.h"

using vexlog_test::kOpen;
using vexlog_test::kOpenWf;
using vexlog_test::levels_up_to;
using vexlog_test::Line;
using vexlog_test::make_device;
using vexlog_test::messages_of;
using vexlog_test::parse_line;
using vorlin_test::lines_of;
using vorlin_test::my_tid;
using vorlin_test::read_file;
using vorlin_test::stderr_capture;
using vorlin_test::temp_dir;

namespace {

// The banner of a thread's handle: what is "open log_r" or "close log_r".
std::string thread_banner(const char* what, const char* suffix = "") {
    // The 160 bytes hold the dashes, the name, the thread number and the suffix; the text must
    // match the library's banner exactly, because tests compare it with logged messages.
    char text[160];
    snprintf(text, sizeof(text),
             "--------------------------------------------------------------- %s.%u%s ------------",
             what, static_cast<unsigned int>(pthread_self()), suffix);
    return text;
}

class VexlogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed time zone, so times the library formats do not depend on the machine running the
        // test.
        setenv("TZ", "UTC", 1);
        tzset();
    }

    std::unique_ptr<vex_device_t> file_device(const char* file = "app.log", int top_level = 16) {
        // A file device in this test's own directory, with its mask taken from levels_up_to: a
        // top_level of 2 gives levels 1 and 2 only, which the level test relies on.
        std::unique_ptr<vex_device_t> dev = make_device("FILE", _dir.path(), file);
        dev->log_mask = levels_up_to(top_level);
        return dev;
    }

    std::string log(const char* file = "app.log") const { return read_file(_dir.file(file)); }

    temp_dir _dir;
};

}  // namespace

TEST_F(VexlogTest, OpenWithoutDevicesWritesToStandardErrorAndTakesOverQvWritelog) {
    std::unique_ptr<vex_device_t> none = make_device("TTY");
    stderr_capture err;
    EXPECT_EQ(0, vex_logstatus());
    // A count of 0 opens the log with no device, so every line goes to standard error, which is
    // captured above.
    ASSERT_EQ(0, vex_openlog("telmond", none.get(), 0, nullptr));
    // Switcher 2 means this library serves writes; the later tests expect 0 while nothing is open
    // and 1 after an open was refused because the plain log was in use.
    EXPECT_EQ(2, vex_get_log_switcher());
    EXPECT_EQ(1, vex_logstatus());
    EXPECT_EQ(0, vex_writelog(16, "debug %d", 5));
    EXPECT_EQ(0, vex_writelog(8, "%s", "trace"));
    // Level 3 is accepted with 0 but written nowhere: the five lines below contain no trace of it.
    EXPECT_EQ(0, vex_writelog(3, "not in the default set"));
    // Once this log is open, the plain library's call is served here too, at level 1, which prints
    // as FATAL.
    EXPECT_EQ(0, qv_writelog(1, "through the one call"));

    std::vector<std::string> lines = lines_of(err.text());
    // Opening writes two banners first: kOpen at NOTICE and kOpenWf at WARNING.
    const char* want[][2] = {{"NOTICE", kOpen.c_str()},
                             {"WARNING", kOpenWf.c_str()},
                             {"DEBUG", "debug 5"},
                             {"TRACE", "trace"},
                             {"FATAL", "through the one call"}};
    ASSERT_EQ(5u, lines.size()) << err.text();
    for (size_t i = 0; i < lines.size(); ++i) {
        Line line = parse_line(lines[i]);
        ASSERT_TRUE(line.parsed) << lines[i];
        EXPECT_EQ(want[i][0], line.level);
        EXPECT_EQ(want[i][1], line.message);
        EXPECT_EQ("telmond", line.procname);
        // Every line carries the process name and the id of the calling thread.
        EXPECT_EQ(my_tid(), line.tid);
    }
}

TEST_F(VexlogTest, FileDeviceGetsTheLevelsOfTheSettingsAndOfTheDevice) {
    std::unique_ptr<vex_device_t> dev = file_device("app.log", 2);
    vex_logstat_t stat;
    // The category takes 1, 2, 4 and every self-defined level; the device
    // only 1 and 2.
    stat.sysevents = 4;
    // Count 1, with settings whose sysevents is 4; qv_get_log_level then reports that threshold.
    ASSERT_EQ(0, vex_openlog("daemon", dev.get(), 1, &stat));
    EXPECT_EQ(4, qv_get_log_level());
    const int levels[] = {1, 2, 4, 8, 16};
    for (int level : levels) {
        EXPECT_EQ(0, vex_writelog(level, "level %d", level));
    }
    // The device takes only levels 1 and 2, so of the five writes just the first two reach the
    // file, after the WARNING banner; the NOTICE banner is left out as well.
    EXPECT_EQ((std::vector<std::string>{kOpenWf, "level 1", "level 2"}), messages_of(log()));

    struct Case {
        int level;
        int enabled;
    } cases[] = {{1, 1}, {2, 1}, {4, 1}, {3, 0}, {8, 0}, {16, 0}, {32, 1}, {63, 1}};
    // Enabled is the category's answer alone: 1, 2 and 4 pass, 3 is refused, 8 and 16 lie above
    // the threshold 4, and 32 and 63 are self-defined levels.
    for (const Case& c : cases) {
        EXPECT_EQ(c.enabled, vex_log_enabled(c.level)) << c.level;
    }
    EXPECT_EQ(1, vex_log_enabled("WARNING"));
    EXPECT_EQ(0, vex_log_enabled("DEBUG"));
    EXPECT_EQ(0, vex_log_enabled("no-such-level"));
    EXPECT_EQ(2, vex_getlogid("WARNING"));
    EXPECT_EQ(0, vex_getlogid(nullptr));
}

TEST_F(VexlogTest, OpenIsRefusedWhileAnyLogIsOpenAndForBadArguments) {
    std::unique_ptr<vex_device_t> dev = make_device("TTY");
    {
        stderr_capture err;
        // A null device list and a negative count are both refused with -1; neither prints
        // anything, and the switcher stays at 0.
        EXPECT_EQ(-1, vex_openlog("p", nullptr, 0, nullptr));
        EXPECT_EQ(-1, vex_openlog("p", dev.get(), -1, nullptr));
        EXPECT_EQ("", err.text());
        EXPECT_EQ(0, vex_get_log_switcher());
    }
    // The plain log is opened first; status 2 tells it apart from this library's status 1.
    ASSERT_EQ(0, qv_openlog(_dir.path().c_str(), "plain", nullptr, 0, nullptr));
    EXPECT_EQ(2, vex_logstatus());
    stderr_capture err;
    // Refused because a log is already open; asking for the category afterwards reports that the
    // plain log is in use, and the switcher moves to 1.
    EXPECT_EQ(-1, vex_openlog("p", dev.get(), 1, nullptr));
    EXPECT_EQ(nullptr, vex_getcategory());
    std::string text = err.text();
    EXPECT_NE(std::string::npos, text.find("]Log is open....\n")) << text;
    EXPECT_NE(std::string::npos, text.find("][vex_getcategory]Error: Using qvlog now....\n"))
        << text;
    EXPECT_EQ(1, vex_get_log_switcher());
}

TEST_F(VexlogTest, DeviceThatCannotBeMadeLeavesTheLogClosed) {
    std::unique_ptr<vex_device_t> good = file_device();
    std::unique_ptr<vex_device_t> bad = make_device("FILE", _dir.file("a/b/c"), "app.log");
    stderr_capture err;
    // Both devices are copied into one array so a single call opens them; the second one's path
    // cannot take a file, so its appender fails.
    vex_device_t pair[] = {*good, *bad};
    EXPECT_EQ(-1, vex_openlog("p", pair, 2, nullptr));
    EXPECT_NE(std::string::npos,
              err.text().find("]create appender " + _dir.file("a/b/c") + ":app.log err\n"))
        << err.text();
    // The failure leaves nothing open: the switcher is 0, the next open succeeds, and the file
    // holds only one pair of banners, none from the failed attempt.
    EXPECT_EQ(0, vex_get_log_switcher());
    EXPECT_EQ(0, vex_openlog("p", good.get(), 1, nullptr));
    EXPECT_EQ(0, vex_writelog(4, "after the failure"));
    EXPECT_EQ((std::vector<std::string>{kOpen, kOpenWf, "after the failure"}), messages_of(log()));
}

TEST_F(VexlogTest, WriteByNameStartsTheLibraryWithAThreadCategoryOnStandardError) {
    stderr_capture err;
    // Writing by name with nothing open starts the library by itself and gives this thread a
    // category on standard error, under the process name Default.
    EXPECT_EQ(0, vex_writelog("WARNING", "hello %d", 1));
    EXPECT_EQ(2, vex_get_log_switcher());
    // An unknown level name returns -1 and is reported.
    EXPECT_EQ(-1, vex_writelog("no-such-level", "lost"));

    std::vector<std::string> lines = lines_of(err.text());
    ASSERT_EQ(4u, lines.size()) << err.text();
    // The first two lines are the thread handle's banners; the message comes after them.
    EXPECT_EQ(thread_banner("open log_r"), parse_line(lines[0]).message);
    EXPECT_EQ(thread_banner("open log_r", ".wf"), parse_line(lines[1]).message);
    Line line = parse_line(lines[2]);
    EXPECT_EQ("WARNING", line.level);
    EXPECT_EQ("Default", line.procname);
    EXPECT_EQ("hello 1", line.message);
    EXPECT_NE(std::string::npos, lines[3].find("]get logiderr[no-such-level]")) << lines[3];

    char name[64];
    // The thread's category is registered under MAIN. followed by the full thread number, while
    // the banner prints that number through unsigned int.
    snprintf(name, sizeof(name), "MAIN.%lu", static_cast<unsigned long>(pthread_self()));
    EXPECT_EQ(vex_getcategory(),
              vexspace::vexlog_get_nameMg()->get(vexspace::NameMg::CATEGORY, name));
}

TEST_F(VexlogTest, WriteByNumberBeforeOpeningUsesThePlainLog) {
    stderr_capture err;
    // Before any open, numbered writes go to the plain log on standard error with a 'WARNING: '
    // prefix, and vex_writelog_ex drops its version and type there.
    EXPECT_EQ(0, vex_writelog(2, "plain %s", "warning"));
    EXPECT_EQ(0, vex_writelog_ex(2, 3, "acc", "no version here"));
    // No thread handle exists, so closing one returns -1, and nothing has switched the log.
    EXPECT_EQ(-1, vex_closelog_r());
    EXPECT_EQ(0, vex_get_log_switcher());
    std::vector<std::string> lines = lines_of(err.text());
    ASSERT_EQ(2u, lines.size()) << err.text();
    EXPECT_EQ(0u, lines[0].find("WARNING: ")) << lines[0];
    EXPECT_NE(std::string::npos, lines[0].find(":   * 0 plain warning")) << lines[0];
    EXPECT_NE(std::string::npos, lines[1].find(":   * 0 no version here")) << lines[1];
}

TEST_F(VexlogTest, ThreadHandleOpensOnceAndClosesOnce) {
    std::unique_ptr<vex_device_t> dev = file_device();
    ASSERT_EQ(0, vex_openlog("p", dev.get(), 1, nullptr));
    vexspace::Category* main_category = vex_getcategory();
    stderr_capture err;
    // A second open on the same thread is refused; the handle gives the thread a category of its
    // own, separate from the main one.
    EXPECT_EQ(0, vex_openlog_r());
    EXPECT_EQ(-1, vex_openlog_r());
    EXPECT_NE(main_category, vex_getcategory());
    EXPECT_EQ(0, vex_writelog(4, "own category"));
    EXPECT_EQ(0, vex_closelog_r());
    // A second close is refused the same way; afterwards writes fall back to the main category,
    // and no error is printed at any step.
    EXPECT_EQ(-1, vex_closelog_r());
    EXPECT_EQ(0, vex_writelog(4, "still served"));
    EXPECT_EQ("", err.text());
    // The file shows the order of events: the open banners, the thread's own line, the close
    // banners, then the main category's line.
    EXPECT_EQ((std::vector<std::string>{kOpen, kOpenWf, thread_banner("open log_r"),
                                        thread_banner("open log_r", ".wf"), "own category",
                                        thread_banner("close log_r"),
                                        thread_banner("close log_r", ".wf"), "still served"}),
              messages_of(log()));
}

TEST_F(VexlogTest, WriteExPutsVersionAndTypeInFrontOrRefusesThem) {
    std::unique_ptr<vex_device_t> dev = file_device();
    // The layout is never freed here because the library keeps the pointer; as the expected text
    // at the end shows, this pattern writes each line as its version, type and message.
    dev->layout = new vexspace::Layout();  // lives as long as the library
    dev->layout->setPattern("%R");
    // Adds a self-defined level named audit, which the cases below reach by name.
    ASSERT_EQ(0, set_vexdevice_selflog(dev.get(), "audit"));
    vex_logstat_t stat;
    ASSERT_EQ(0, vex_openlog("p", dev.get(), 1, &stat));
    struct Case {
        int version;
        const char* type;
        int answer;
        const char* report;
    } cases[] = {
        {3, "acc", 0, ""},
        {0, "t", 0, ""},
        {-1, "acc", -1, "]log version=-1 should >= 0\n"},
        {3, "", -1, "]log type should not be NULL\n"},
        {3, nullptr, -1, "]log type should not be NULL\n"},
    };
    // A version of 0 is accepted; a negative version and an empty or null type are refused both by
    // number and by name, each with its own report.
    for (const Case& c : cases) {
        stderr_capture err;
        EXPECT_EQ(c.answer, vex_writelog_ex(4, c.version, c.type, "by number"));
        EXPECT_EQ(c.answer, vex_writelog_ex("audit", c.version, c.type, "by name"));
        std::string text = err.text();
        if (c.report[0] == '\0') {
            EXPECT_EQ("", text);
        } else {
            EXPECT_NE(std::string::npos, text.find(c.report)) << text;
        }
    }
    // A refused level leaves no version or type behind for the next line.
    EXPECT_EQ(0, vex_writelog_ex(63, 9, "gone", "refused"));
    EXPECT_EQ(0, vex_writelog(4, "plain"));
    // An unknown level name is refused even when the version and type are valid.
    EXPECT_EQ(-1, vex_writelog_ex("no-such-level", 1, "t", "x"));
    // The banners appear as bare messages; each accepted line gets its version and type in front,
    // and the plain line gets none.
    EXPECT_EQ(kOpen + "\n" + kOpenWf +
                  "\n3 acc by number\n3 acc by name\n0 t by number\n0 t by name\nplain\n",
              log());
}

TEST_F(VexlogTest, LowerSyslevelHoldsTheSystemLevelsNotAboveTheThreshold) {
    struct Case {
        int sysevents;
        unsigned int mask;
    } cases[] = {{0, 0},      {1, 0x2},      {3, 0x6},       {5, 0x16},
                 {15, 0x116}, {16, 0x10116}, {255, 0x10116}, {-1, 0}};
    // Traced: 3 gives 0x6 and 5 gives 0x16, which keeps the bits of 3; any threshold of 16 or more
    // gives the same 0x10116, and a negative one gives no level at all.
    for (const Case& c : cases) {
        EXPECT_EQ(c.mask, vexspace::vexlog_get_lower_syslevel(c.sysevents)) << c.sysevents;
    }
}

TEST_F(VexlogTest, SelfLogNamesAddTheirLevelsToTheDevice) {
    std::unique_ptr<vex_device_t> dev = make_device("TTY");
    dev->log_mask = 0x2;
    // A null device is refused.
    EXPECT_EQ(-1, set_vexdevice_selflog(nullptr, "a"));
    // Names are split at commas and spaces; the empty name and the second alpha add nothing, so
    // the three names get levels 32, 33 and 34 in that order.
    EXPECT_EQ(0, set_vexdevice_selflog(dev.get(), "alpha, beta,,gamma alpha"));
    // Each self-defined level sets its own bit above the system bits, next to the 0x2 already
    // there.
    EXPECT_EQ(0x2ULL | 1ULL << 32 | 1ULL << 33 | 1ULL << 34, dev->log_mask);
    EXPECT_EQ(33, vex_getlogid("beta"));
}

TEST_F(VexlogTest, AddedDevicesTakeTheirSelfLevelAndMaskedTypesStopWriting) {
    std::unique_ptr<vex_device_t> main_file = file_device("main.log");
    // Built from level 0, so this device holds no system level and serves only the self-defined
    // level it is added for.
    std::unique_ptr<vex_device_t> audit_file = file_device("audit.log", 0);
    vex_logstat_t stat;  // no names: every self-defined level is accepted
    // Before any open there is no appender to mask.
    EXPECT_EQ(-1, vex_setappendermask("FILE"));
    ASSERT_EQ(0, vex_openlog("p", main_file.get(), 1, &stat));
    EXPECT_EQ(-1, vex_setdevices(nullptr, 1, "audit"));
    // A null device list and a count of 0 are both refused.
    EXPECT_EQ(-1, vex_setdevices(audit_file.get(), 0, "audit"));
    ASSERT_EQ(0, vex_setdevices(audit_file.get(), 1, "audit"));
    EXPECT_EQ(0, vex_writelog("audit", "to the audit file"));
    EXPECT_EQ(0, vex_writelog(4, "to the main file"));
    // Each line reaches only its own file: audit by name, and level 4 on the main device.
    EXPECT_EQ((std::vector<std::string>{"to the audit file"}), messages_of(log("audit.log")));
    EXPECT_EQ((std::vector<std::string>{kOpen, kOpenWf, "to the main file"}),
              messages_of(log("main.log")));

    // A null name is accepted; masking FILE then diverts level 4 away from the main file, which
    // keeps its three messages.
    EXPECT_EQ(0, vex_setappendermask(nullptr));
    EXPECT_EQ(0, vex_setappendermask("FILE"));
    EXPECT_EQ(0, vex_writelog(4, "diverted, and no backup"));
    EXPECT_EQ(3u, messages_of(log("main.log")).size());
}

TEST_F(VexlogTest, ChangedLevelSettingsApplyToTheThreadsCategory) {
    std::unique_ptr<vex_device_t> dev = file_device();
    ASSERT_EQ(0, vex_openlog("p", dev.get(), 1, nullptr));
    // Null settings are refused.
    EXPECT_EQ(-1, vex_changelogstat(nullptr));
    vex_logstat_t stat;
    stat.sysevents = 2;
    // The new threshold of 2 applies at once: level 4 is disabled, and its write is accepted with
    // 0 but written nowhere.
    EXPECT_EQ(0, vex_changelogstat(&stat));
    EXPECT_EQ(0, vex_log_enabled(4));
    EXPECT_EQ(0, vex_writelog(4, "refused"));
    EXPECT_EQ(0, vex_writelog(2, "kept"));
    EXPECT_EQ((std::vector<std::string>{kOpen, kOpenWf, "kept"}), messages_of(log()));
}

TEST_F(VexlogTest, ClosingHandsWritingBackToThePlainLogAndAllowsANewOpen) {
    std::unique_ptr<vex_device_t> first = file_device("first.log");
    std::unique_ptr<vex_device_t> second = file_device("second.log");
    ASSERT_EQ(0, vex_openlog("p", first.get(), 1, nullptr));
    {
        stderr_capture err;
        // Closing hands writing back to the plain library: the switcher goes to 0, and the next
        // numbered write lands on standard error.
        EXPECT_EQ(0, vex_closelog(1000));
        EXPECT_EQ("", err.text());  // no other thread held a handle
    }
    EXPECT_EQ(0, vex_get_log_switcher());
    {
        stderr_capture err;
        EXPECT_EQ(0, vex_writelog(2, "to the plain log"));
        EXPECT_NE(std::string::npos, err.text().find(":   * 0 to the plain log\n")) << err.text();
    }
    // A new open after a close is allowed and writes only to the new device; first.log keeps its
    // single pair of banners.
    ASSERT_EQ(0, vex_openlog("p", second.get(), 1, nullptr));
    EXPECT_EQ(0, vex_writelog(4, "second opening"));
    EXPECT_EQ((std::vector<std::string>{kOpen, kOpenWf}), messages_of(log("first.log")));
    EXPECT_EQ((std::vector<std::string>{kOpen, kOpenWf, "second opening"}),
              messages_of(log("second.log")));

    // Reset is accepted twice in a row and leaves the switcher at 0; a later open appends a second
    // pair of banners to first.log.
    EXPECT_EQ(0, vex_resetlog());
    EXPECT_EQ(0, vex_get_log_switcher());
    EXPECT_EQ(0, vex_resetlog());
    ASSERT_EQ(0, vex_openlog("p", first.get(), 1, nullptr));
    EXPECT_EQ(0, vex_writelog(4, "after the reset"));
    EXPECT_EQ((std::vector<std::string>{kOpen, kOpenWf, kOpen, kOpenWf, "after the reset"}),
              messages_of(log("first.log")));
}

TEST_F(VexlogTest, AThreadDestroyingTheCoreAfterAnotherClosedItStartsAFreshHandle) {
    std::unique_ptr<vex_device_t> first = file_device("first.log");
    std::unique_ptr<vex_device_t> second = file_device("second.log");
    ASSERT_EQ(0, vex_openlog("p", first.get(), 1, nullptr));
    // The promises fix the order: the other thread writes and closes its handle, the main thread
    // closes the log, the other thread destroys the core, the main thread reopens, and only then
    // does the other thread write again.
    std::promise<void> wrote, closed, destroyed, reopened;
    bool same_event = false;
    std::thread other([&] {
        // Writing gives this thread its own handle, which the close just after must find, so it
        // returns 0.
        EXPECT_EQ(0, vex_writelog(4, "before"));
        EXPECT_EQ(0, vex_closelog_r());
        wrote.set_value();
        closed.get_future().wait();
        // Destroys the core after the main thread has closed it.
        EXPECT_EQ(0, vexspace::close_log(0));
        // Takes the memory of the event just freed, so that a handle still
        // pointing there cannot pass for the thread's new event.
        std::unique_ptr<vexspace::Event> placeholder(new vexspace::Event());
        destroyed.set_value();
        reopened.get_future().wait();
        EXPECT_EQ(0, vex_writelog(4, "after"));
        // The handle this thread uses must be the library's current event, a fresh one, not the
        // event freed above.
        same_event = vex_getevent() == vexspace::Event::getEvent();
        EXPECT_EQ(0, vex_closelog_r());
    });
    wrote.get_future().wait();
    EXPECT_EQ(0, vex_closelog(1000));
    closed.set_value();
    destroyed.get_future().wait();
    ASSERT_EQ(0, vex_openlog("p", second.get(), 1, nullptr));
    reopened.set_value();
    other.join();
    EXPECT_TRUE(same_event);
    std::vector<std::string> got = messages_of(log("second.log"));
    // The late write reaches the reopened log.
    EXPECT_NE(got.end(), std::find(got.begin(), got.end(), "after"));
    // Closed at the end, so no log stays open after this test.
    EXPECT_EQ(0, vex_closelog(1000));
}
