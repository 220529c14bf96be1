// Opening the logging library from a plain key-value file and reloading
// level sets from such files: device settings key by key, the failures
// that keep the library closed, and reloads through the registry.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qvlib/src/qv_conf.h"
#include "qvlib/src/vexlog/appender/appender.h"
#include "qvlib/src/vexlog/appender/appender_factory.h"
#include "qvlib/src/vexlog/layout.h"
#include "qvlib/src/vexlog/logstat.h"
#include "qvlib/src/vexlog/vexlog.h"
#include "qvlib/src/vexlog/vexloadlog.h"
#include "qvlib/src/vexlog/vexsig.h"
#include "tests/qvlib/conf_table.h"
#include "tests/support/test_util.h"
#include "tests/support/vexlog_devices.h"

using qvconf_test::new_table;
using qvconf_test::table_ptr;
using vexlog_test::levels_up_to;
using vorlin_test::read_file;
using vorlin_test::stderr_capture;
using vorlin_test::temp_dir;

namespace {

// A table holding "name : value" lines.
table_ptr table_of(const std::vector<std::pair<std::string, std::string>>& items) {
    // Entries are added through qv_addconfstr in the given order, which the extra-item test below
    // relies on.
    table_ptr table = new_table();
    for (const auto& item : items)
        qv_addconfstr(table.get(), item.first.c_str(), item.second.c_str());
    return table;
}

// This is the smallest complete FILE device. VEXLOG_DEVICE0 names the device D, and each of its
// settings is keyed by that name plus a suffix such as _TYPE.
const std::vector<std::pair<std::string, std::string>> kFileDevice = {
    {"VEXLOG_DEVICE0", "D"}, {"D_TYPE", "FILE"}, {"D_PATH", "/tmp/somewhere"}, {"D_NAME", "x.log"}};

}  // namespace

// Each row adds keys to kFileDevice and checks the loaded device. With no extra keys the device is
// open, has split type 0 and cut time 60, uses the mask from levels_up_to(16), and shares the
// library's default layout.
TEST(LoadDevice, SettingsAndTheirDefaults) {
    // D_SYSLEVEL n sets bits 1 through n of log_mask: 4 gives 0x1E and 31 gives 0xFFFFFFFE, while
    // 32 leaves the mask 0. D_SPLITE_TYPE takes a name such as SIZECUT (1) or a number, and an
    // unknown word keeps 0.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> extra;
        // A lambda without captures converts to this function pointer, which lets the rows live in
        // a plain array.
        void (*check)(const vex_device_t& dev);
    } cases[] = {
        {"defaults",
         {},
         [](const vex_device_t& d) {
             EXPECT_STREQ(d.type, "FILE");
             EXPECT_STREQ(d.host, "/tmp/somewhere");
             EXPECT_STREQ(d.file, "x.log");
             EXPECT_STREQ(d.name, "D");
             EXPECT_EQ(d.open, 1);
             EXPECT_EQ(d.splite_type, 0);
             EXPECT_EQ(d.cuttime, 60);
             EXPECT_EQ(d.log_mask, levels_up_to(16));
             EXPECT_EQ(d.layout, vexspace::vexlog_get_def_layout());
         }},
        {"numbers and texts",
         {{"D_OPEN", "0"},
          {"D_SIZE", "10"},
          {"D_COMPRESS", "1"},
          {"D_DATA_CUTTIME", "30"},
          {"D_AUTH", "secret"},
          {"D_RESERVED1", "%Y%m%d"}},
         [](const vex_device_t& d) {
             // Numeric keys arrive as text and are converted to integers; the auth and reserved
             // texts are copied as written.
             EXPECT_EQ(d.open, 0);
             EXPECT_EQ(d.log_size, 10);
             EXPECT_EQ(d.compress, 1);
             EXPECT_EQ(d.cuttime, 30);
             EXPECT_STREQ(d.auth, "secret");
             EXPECT_STREQ(d.reserved1, "%Y%m%d");
         }},
        {"cut time 0 keeps the default",
         {{"D_DATA_CUTTIME", "0"}},
         [](const vex_device_t& d) { EXPECT_EQ(d.cuttime, 60); }},
        {"split by name",
         {{"D_SPLITE_TYPE", "SIZECUT"}},
         [](const vex_device_t& d) { EXPECT_EQ(d.splite_type, 1); }},
        {"split by number",
         {{"D_SPLITE_TYPE", "2"}},
         [](const vex_device_t& d) { EXPECT_EQ(d.splite_type, 2); }},
        {"split unknown keeps the default",
         {{"D_SPLITE_TYPE", "weird"}},
         [](const vex_device_t& d) { EXPECT_EQ(d.splite_type, 0); }},
        {"syslevel 31",
         {{"D_SYSLEVEL", "31"}},
         [](const vex_device_t& d) { EXPECT_EQ(d.log_mask, 0xFFFFFFFEULL); }},
        {"syslevel 4",
         {{"D_SYSLEVEL", "4"}},
         [](const vex_device_t& d) { EXPECT_EQ(d.log_mask, 0x1EULL); }},
        {"syslevel 32 leaves the set empty",
         {{"D_SYSLEVEL", "32"}},
         [](const vex_device_t& d) { EXPECT_EQ(d.log_mask, 0ULL); }},
        {"self-defined level",
         {{"D_SYSLEVEL", "0"}, {"D_SELFLEVEL", "audit"}},
         [](const vex_device_t& d) { EXPECT_EQ(d.log_mask, 1ULL << vexspace::getLogId("audit")); }},
        {"layout",
         {{"D_LAYOUT", "%L %R"}, {"D_LAYOUT_NDC", "%K=%V"}},
         [](const vex_device_t& d) {
             // Setting D_LAYOUT and D_LAYOUT_NDC together gives the device a layout carrying both
             // patterns.
             EXPECT_STREQ(d.layout->pattern(), "%L %R");
             EXPECT_STREQ(d.layout->ndcPattern(), "%K=%V");
         }},
        {"ndc pattern alone gets a layout of its own",
         {{"D_LAYOUT_NDC", "%K=%V"}},
         [](const vex_device_t& d) {
             // Setting only the NDC pattern must not alter the shared default layout, so the
             // device gets a separate layout holding that pattern.
             EXPECT_NE(d.layout, vexspace::vexlog_get_def_layout());
             EXPECT_STREQ(d.layout->ndcPattern(), "%K=%V");
             EXPECT_STRNE(vexspace::vexlog_get_def_layout()->ndcPattern(), "%K=%V");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The base device keys come first and the row's extra keys are appended after them.
        auto items = kFileDevice;
        items.insert(items.end(), c.extra.begin(), c.extra.end());
        table_ptr table = table_of(items);
        std::unique_ptr<vex_device_t> dev(new vex_device_t());
        // Reports about rejected values go to the capture and stay out of the test output; only
        // the device fields are checked here.
        stderr_capture captured;
        ASSERT_EQ(vex_loaddevice(table.get(), 0, 0, dev.get()), 0);
        c.check(*dev);
    }
}

// The device keeps as extra items the D_ keys it does not otherwise handle, plus VEXLOG_DFS_HOSTS,
// in table order and including D_TYPE. DX_OTHER and E_TYPE belong to no part of D and are left
// out.
TEST(LoadDevice, ExtraItemsOfTheDeviceAndOfEveryDistributedDevice) {
    table_ptr table = table_of({{"VEXLOG_DEVICE0", "D"},
                                {"D_TYPE", "TTY"},
                                {"DX_OTHER", "no"},
                                {"VEXLOG_DFS_HOSTS", "a,b"},
                                {"D_CUSTOM", "yes"},
                                {"E_TYPE", "no"}});
    std::unique_ptr<vex_device_t> dev(new vex_device_t());
    ASSERT_EQ(vex_loaddevice(table.get(), 0, 0, dev.get()), 0);
    ASSERT_EQ(dev->reserved_num, 3u);
    EXPECT_STREQ(dev->reservedext[0].name, "D_TYPE");
    EXPECT_STREQ(dev->reservedext[1].name, "VEXLOG_DFS_HOSTS");
    EXPECT_STREQ(dev->reservedext[1].value, "a,b");
    EXPECT_STREQ(dev->reservedext[2].name, "D_CUSTOM");
    // reservedconf must describe the same array as reservedext, with num and size both equal to
    // the count of 3.
    EXPECT_EQ(dev->reservedconf.num, 3);
    EXPECT_EQ(dev->reservedconf.size, 3);
    EXPECT_EQ(dev->reservedconf.item, dev->reservedext);
}

// Each row gives the table, the pid, the expected return and the report expected on standard
// error, or null when nothing may be written. The split-type and syslevel rows still load but
// report the rejected value.
TEST(LoadDevice, MissingOrWrongSettingsAreReported) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> items;
        int pid;
        int answer;
        const char* report;
    } cases[] = {
        {"no device name", {}, 0, -1, "can't get flag[VEXLOG_DEVICE0]\n"},
        {"no type", {{"VEXLOG_DEVICE0", "D"}}, 0, -1, "can't get flag[D_TYPE]\n"},
        {"unknown type",
         {{"VEXLOG_DEVICE0", "D"}, {"D_TYPE", "PIGEON"}},
         0,
         -1,
         "Unkown device type[PIGEON] at flag[D_TYPE]\n"},
        {"file without path",
         {{"VEXLOG_DEVICE0", "D"}, {"D_TYPE", "FILE"}, {"D_NAME", "x"}},
         0,
         -1,
         "can't get flag[D_PATH]\n"},
        {"file without name",
         {{"VEXLOG_DEVICE0", "D"}, {"D_TYPE", "FILE"}, {"D_PATH", "/t"}},
         0,
         -1,
         "can't get flag[D_NAME]\n"},
        {"terminal needs neither", {{"VEXLOG_DEVICE0", "D"}, {"D_TYPE", "TTY"}}, 0, 0, nullptr},
        {"negative pid", kFileDevice, -1, -1, "Illegal para pid = -1\n"},
        {"split type",
         {{"VEXLOG_DEVICE0", "D"}, {"D_TYPE", "TTY"}, {"D_SPLITE_TYPE", "3"}},
         0,
         0,
         "Error config for vexlog: D_SPLITE_TYPE : 3\n"},
        {"syslevel",
         {{"VEXLOG_DEVICE0", "D"}, {"D_TYPE", "TTY"}, {"D_SYSLEVEL", "32"}},
         0,
         0,
         "invalid D = 32\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        table_ptr table = table_of(c.items);
        std::unique_ptr<vex_device_t> dev(new vex_device_t());
        stderr_capture captured;
        EXPECT_EQ(vex_loaddevice(table.get(), 0, c.pid, dev.get()), c.answer);
        if (c.report != nullptr) {
            // Only the text from a "]" onward is compared, so whatever the report line carries
            // before it is ignored.
            EXPECT_TRUE(captured.contains(std::string("]") + c.report)) << captured.text();
        } else {
            EXPECT_EQ(captured.text(), "");
        }
    }
    // A 17-character device name is accepted but stored as its first 15 characters. Its _TYPE key
    // is still found under the full name.
    std::unique_ptr<vex_device_t> dev(new vex_device_t());
    table_ptr long_name =
        table_of({{"VEXLOG_DEVICE0", "ABCDEFGHIJKLMNOPQ"}, {"ABCDEFGHIJKLMNOPQ_TYPE", "TTY"}});
    ASSERT_EQ(vex_loaddevice(long_name.get(), 0, 0, dev.get()), 0);
    EXPECT_STREQ(dev->name, "ABCDEFGHIJKLMNO");
}

// The file sets the process name, library level 16 and one FILE device at D_SYSLEVEL 4 with layout
// "%P %R". Lines are therefore expected as the process name, a space and the text.
TEST(LoadLog, OpensWithAFileDeviceAndItsLevels) {
    temp_dir dir;
    dir.write("log.conf",
              "VEXLOG_PROCNAME : myproc\nVEXLOG_LEVEL : 16\nVEXLOG_DEVICE_NUM : 1\n"
              "VEXLOG_DEVICE0 : D\nD_TYPE : FILE\nD_PATH : " +
                  dir.path() + "\nD_NAME : app.log\nD_SYSLEVEL : 4\nD_LAYOUT : %P %R\n");
    ASSERT_EQ(vex_loadlog(dir.path().c_str(), "log.conf"), 0);
    EXPECT_EQ(vex_logstatus(), 1);
    vex_writelog(2, "warning line");
    vex_writelog(4, "notice line");
    vex_writelog(16, "debug line");
    std::string text = read_file(dir.file("app.log"));
    EXPECT_NE(text.find("myproc warning line\n"), std::string::npos) << text;
    EXPECT_NE(text.find("myproc notice line\n"), std::string::npos) << text;
    // The device's level 4 refuses level 16 even though VEXLOG_LEVEL 16 allows it.
    EXPECT_EQ(text.find("debug line"), std::string::npos) << "above the device's level 4";
}

// With no device count, lines must go to standard error, using NoModuleName when no
// VEXLOG_PROCNAME is given. VEXLOG_LEVEL 2 passes level 2 and holds back level 4.
TEST(LoadLog, WithoutDevicesTheTerminalGetsTheLines) {
    temp_dir dir;
    dir.write("log.conf", "VEXLOG_LEVEL : 2\n");
    stderr_capture captured;
    ASSERT_EQ(vex_loadlog_ex(dir.path().c_str(), "log.conf", 7), 0);
    vex_writelog(2, "to the terminal");
    vex_writelog(4, "above the level");
    EXPECT_TRUE(captured.contains("NoModuleName * ")) << captured.text();
    EXPECT_TRUE(captured.contains("to the terminal\n"));
    EXPECT_FALSE(captured.contains("above the level"));
}

// The library must stay closed, with vex_logstatus 0, in three cases. These are a missing file,
// more devices than allowed, and a device count larger than the devices actually named.
TEST(LoadLog, FailuresKeepTheLibraryClosed) {
    temp_dir dir;
    // This builds 33 TTY devices, T0 to T32, one more than the limit of 32 named in the report.
    std::string many_devices = "VEXLOG_DEVICE_NUM : 33\n";
    for (int i = 0; i < 33; ++i) {
        many_devices += "VEXLOG_DEVICE" + std::to_string(i) + " : T" + std::to_string(i) + "\nT" +
                        std::to_string(i) + "_TYPE : TTY\n";
    }
    dir.write("many.conf", many_devices);
    dir.write("bad.conf", "VEXLOG_DEVICE_NUM : 2\nVEXLOG_DEVICE0 : A\nA_TYPE : TTY\n");
    struct Case {
        const char* file;
        const char* report;
    } cases[] = {
        {"missing.conf", "read conf err\n"},
        {"many.conf", "too many devices[33], at most 32\n"},
        {"bad.conf", "can't get flag[VEXLOG_DEVICE1]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        stderr_capture captured;
        EXPECT_EQ(vex_loadlog(dir.path().c_str(), c.file), -1);
        EXPECT_TRUE(captured.contains(c.report)) << captured.text();
        EXPECT_EQ(vex_logstatus(), 0);
    }
}

namespace {

// Counts loader calls across the test. counting_loader sets sysevents to 2 on every call but
// refuses when the file is "refuse". Whether that set changes then shows if a failed loader's
// values are applied.
int g_loader_calls = 0;

int counting_loader(vex_logstat_t* stat, const char*, const char* file) {
    ++g_loader_calls;
    stat->sysevents = 2;
    return std::string(file) == "refuse" ? -1 : 0;
}

}  // namespace

// reg_deal calls each registered loader once and applies what it read only when the loader returns
// 0. The 1024-character directory is rejected with -1, and the call count of 2 shows it used no
// entry.
TEST(Reload, RegistryAppliesWhatEachLoaderReadsAndHolds1024Entries) {
    vexspace::LogStat applied;
    vexspace::LogStat refused;
    ASSERT_EQ(vexspace::reg_logstat(&applied, counting_loader, "/d", "accept"), 0);
    ASSERT_EQ(vexspace::reg_logstat(&refused, counting_loader, "/d", "refuse"), 0);
    EXPECT_EQ(vexspace::reg_logstat(&applied, counting_loader, std::string(1024, 'd').c_str(), "f"),
              -1);
    EXPECT_EQ(vexspace::reg_deal(), 0);
    EXPECT_EQ(g_loader_calls, 2);
    // The applied set follows sysevents 2, accepting 2 and refusing 4. The refused set keeps a
    // mask that accepts 4.
    EXPECT_EQ(applied.unAccept(2), 0);
    EXPECT_EQ(applied.unAccept(4), 1);
    EXPECT_EQ(refused.unAccept(4), 0) << "a refusing loader leaves the set as it was";

    // Two entries were used above, so the loop fills the rest up to VEXSIG_MAX_ENTRIES. One more
    // must then fail, the 1025th by the message.
    for (int i = 2; i < vexspace::VEXSIG_MAX_ENTRIES; ++i) {
        ASSERT_EQ(vexspace::reg_logstat(&applied, counting_loader, "/d", "accept"), 0) << i;
    }
    EXPECT_EQ(vexspace::reg_logstat(&applied, counting_loader, "/d", "accept"), -1)
        << "the 1025th registration";
}

// log.conf opens one FILE device. The reload files then change the levels and the open flag of
// outputs that already exist.
TEST(Reload, DefaultLoaderReadsLevelsAndOpenFlagsOfExistingOutputs) {
    temp_dir dir;
    std::string device =
        "VEXLOG_DEVICE0 : D\nD_TYPE : FILE\nD_PATH : " + dir.path() + "\nD_NAME : app.log\n";
    dir.write("log.conf", "VEXLOG_LEVEL : 16\nVEXLOG_DEVICE_NUM : 1\n" + device);
    dir.write("quiet.conf", "VEXLOG_LEVEL : 2\nVEXLOG_DEVICE_NUM : 2\n" + device +
                                "D_OPEN : 0\nVEXLOG_DEVICE1 : T\nT_TYPE : TTY\n");
    dir.write("nodevice.conf", "VEXLOG_LEVEL : 1\n");
    ASSERT_EQ(vex_loadlog(dir.path().c_str(), "log.conf"), 0);
    // A file without VEXLOG_DEVICE_NUM changes nothing, so level 16 stays enabled.
    ASSERT_EQ(vex_reglogstat(dir.path().c_str(), "nodevice.conf"), 0);
    EXPECT_EQ(vex_changelogstat(), 0);
    EXPECT_EQ(vex_log_enabled(16), 1) << "no device count: nothing applied";

    // quiet.conf lowers the level to 2, switches D off, and names a TTY device T that did not
    // exist when the library opened.
    ASSERT_EQ(vex_reglogstat(dir.path().c_str(), "quiet.conf"), 0);
    vex_writelog(2, "before");
    EXPECT_EQ(vex_changelogstat(), 0);
    EXPECT_EQ(vex_log_enabled(4), 0);
    EXPECT_EQ(vex_log_enabled(2), 1);
    vex_writelog(2, "after");
    std::string text = read_file(dir.file("app.log"));
    EXPECT_NE(text.find("before"), std::string::npos);
    // "before" was written while D was open. After the reload, D_OPEN 0 keeps "after" out of the
    // file even though level 2 is still enabled.
    EXPECT_EQ(text.find("after"), std::string::npos) << "the output was switched off";
}

// unknown.conf has valid levels followed by a device of unknown type. This shows the values read
// before the failing device still reach the caller.
TEST(Reload, DefaultLoaderFailures) {
    temp_dir dir;
    dir.write("unknown.conf",
              "VEXLOG_LEVEL : 4\nVEXLOG_SELFDEFINE : audit\nVEXLOG_DEVICE_NUM : 1\n"
              "VEXLOG_DEVICE0 : D\nD_TYPE : PIGEON\n");
    vex_logstat_t stat;
    stderr_capture captured;
    // A null set is refused with "invalid param" before the directory or file is touched.
    EXPECT_EQ(vexspace::_def_loadconf_(nullptr, dir.path().c_str(), "x"), -1);
    EXPECT_TRUE(captured.contains("]invalid param\n"));
    EXPECT_EQ(vexspace::_def_loadconf_(&stat, dir.path().c_str(), "missing.conf"), -1);
    EXPECT_TRUE(captured.contains("]read conf err\n"));
    EXPECT_EQ(vexspace::_def_loadconf_(&stat, dir.path().c_str(), "unknown.conf"), -1);
    EXPECT_TRUE(captured.contains("]Unkown device type[PIGEON] at flag[D_TYPE]\n"));
    EXPECT_EQ(stat.sysevents, 4) << "what was read is handed out also on failure";
    EXPECT_STREQ(stat.userevents, "audit");
}
