// The composite outputs: one QVLOG device split into the normal, ".wf" and
// ".sf" files, its level set, sharing, and the QVNET form sending the same
// split to a log server.
// test-labels: threads
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "qvlib/src/vexlog/appender/appender_factory.h"
#include "qvlib/src/vexlog/appender/qvlog_appender.h"
#include "qvlib/src/vexlog/layout.h"
#include "qvlib/src/vexlog/logcore.h"
#include "qvlib/src/vexlog/logstat.h"
#include "qvlib/src/vexlog/vexlog.h"
#include "tests/qvlib/fake_log_server.h"
#include "tests/support/test_services.h"
#include "tests/support/test_util.h"
#include "tests/support/vexlog_devices.h"

using vexlog_test::event_with;
using vexlog_test::make_device;
using vexspace::Appender;
using vexspace::AppenderFactory;
using vorlin_test::read_file;

namespace {

class QvLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, vexspace::init_log());
        // "%R" renders just the message, so each file holds exactly the texts written, one per
        // line.
        _layout.setPattern("%R");
    }
    void TearDown() override { vexspace::close_log(0); }

    std::unique_ptr<vex_device_t> device(const char* type = "QVLOG", const std::string& host = "") {
        // With no host the device writes into the fixture's temporary directory; the QVNET tests
        // pass a "host:port/path" list instead.
        std::unique_ptr<vex_device_t> dev =
            make_device(type, host.empty() ? _dir.path() : host, "svc.log");
        // The device points at the fixture's layout, so it must not be used after the fixture is
        // gone.
        dev->layout = &_layout;
        return dev;
    }
    std::string text(const char* name) { return read_file(_dir.file(name)); }

    vorlin_test::temp_dir _dir;
    vexspace::Layout _layout;
};

TEST_F(QvLogTest, SplitsLevelsBetweenTheNormalAndTheWarningFile) {
    Appender* out = AppenderFactory::getAppender(*device());
    ASSERT_NE(nullptr, out);
    for (int level : {1, 2, 4, 8, 16}) {
        ASSERT_EQ(0, out->print(event_with(level, ("level " + std::to_string(level)).c_str())));
    }
    // Levels 4, 8 and 16 go to the normal file and levels 1 and 2 to ".wf"; without self-defined
    // levels no ".sf" file is made.
    EXPECT_EQ("level 4\nlevel 8\nlevel 16\n", text("svc.log"));
    EXPECT_EQ("level 1\nlevel 2\n", text("svc.log.wf"));
    EXPECT_EQ((std::set<std::string>{"svc.log", "svc.log.wf"}), _dir.entries());
    // The raw form goes to every part.
    ASSERT_EQ(0, out->binprint(const_cast<char*>("raw\n"), 4));
    // The 4 raw bytes follow the two lines already in the ".wf" file.
    EXPECT_EQ("level 1\nlevel 2\nraw\n", text("svc.log.wf"));
}

TEST_F(QvLogTest, SelfDefinedLevelsGetTheirOwnFile) {
    std::unique_ptr<vex_device_t> dev = device();
    // Registering "audit" gives it a level id of at least 32, and events at that id go to the
    // ".sf" file.
    ASSERT_EQ(0, set_vexdevice_selflog(dev.get(), "audit"));
    int audit = vexspace::getLogId("audit");
    ASSERT_GE(audit, 32);
    Appender* out = AppenderFactory::getAppender(*dev);
    ASSERT_NE(nullptr, out);
    ASSERT_EQ(0, out->print(event_with(audit, "audited")));
    ASSERT_EQ(0, out->print(event_with(4, "noted")));
    EXPECT_EQ("audited\n", text("svc.log.sf"));
    EXPECT_EQ("noted\n", text("svc.log"));
}

TEST_F(QvLogTest, TheDevicesLevelSetFiltersBeforeTheParts) {
    std::unique_ptr<vex_device_t> dev = device();
    // Levels 4 and 16 are dropped by the device before any part sees them, so the normal file
    // stays empty even though both would otherwise go there.
    dev->log_mask = vexspace::vexlog_get_lower_syslevel(2);  // {1, 2}
    Appender* out = AppenderFactory::getAppender(*dev);
    ASSERT_NE(nullptr, out);
    for (int level : {2, 4, 16}) {
        ASSERT_EQ(0, out->print(event_with(level, "line")));
    }
    EXPECT_EQ("", text("svc.log"));
    EXPECT_EQ("line\n", text("svc.log.wf"));
}

TEST_F(QvLogTest, DevicesOfOneFileShareTheCompositeAndItsParts) {
    Appender* out = AppenderFactory::getAppender(*device());
    // A second device for the same directory and file returns the very same appender object.
    EXPECT_EQ(out, AppenderFactory::getAppender(*device()));
    vexspace::QvLogAppender* composite = dynamic_cast<vexspace::QvLogAppender*>(out);
    ASSERT_NE(nullptr, composite);
    std::unique_ptr<vex_device_t> file = make_device("FILE", _dir.path(), "svc.log.wf");
    // The composite's ".wf" part is the same object a plain FILE device for "svc.log.wf" gets, so
    // both write through one appender.
    EXPECT_EQ(composite->_wfapp, AppenderFactory::getAppender(*file));
    // Without self-defined levels the ".sf" part is never made.
    EXPECT_EQ(nullptr, composite->_sfapp);
}

TEST_F(QvLogTest, QvnetSendsTheSameSplitToALogServer) {
    vexlog_test::FakeLogServer server;
    std::string list = "127.0.0.1:" + std::to_string(server.port()) + "/" + _dir.path();
    Appender* out = AppenderFactory::getAppender(*device("QVNET", list));
    ASSERT_NE(nullptr, out);
    ASSERT_EQ(0, out->print(event_with(4, "noted")));
    ASSERT_EQ(0, out->print(event_with(2, "warned")));
    // wait_until polls because the server receives the lines after print has returned.
    ASSERT_TRUE(vorlin_test::wait_until([&] {
        return server.text_of("svc.log") == "noted\n" && server.text_of("svc.log.wf") == "warned\n";
    }));
    std::set<std::string> opened;
    for (const vexlog_test::FakeLogServer::Open& open : server.opens()) {
        opened.insert(open.filename);
    }
    // The server sees opens for exactly the two files written to, and none for ".sf".
    EXPECT_EQ((std::set<std::string>{"svc.log", "svc.log.wf"}), opened);
}

TEST_F(QvLogTest, QvnetSendsSelfDefinedLevelsAsTheSfFile) {
    vexlog_test::FakeLogServer server;
    std::string list = "127.0.0.1:" + std::to_string(server.port()) + "/" + _dir.path();
    std::unique_ptr<vex_device_t> dev = device("QVNET", list);
    ASSERT_EQ(0, set_vexdevice_selflog(dev.get(), "audit"));
    Appender* out = AppenderFactory::getAppender(*dev);
    ASSERT_NE(nullptr, out);
    ASSERT_EQ(0, out->print(event_with(vexspace::getLogId("audit"), "audited")));
    ASSERT_EQ(0, out->print(event_with(4, "noted")));
    ASSERT_TRUE(vorlin_test::wait_until([&] { return server.text_of("svc.log") == "noted\n"; }));
    EXPECT_EQ("audited\n", server.text_of("svc.log.sf"));
    // No level 1 or 2 line was written, so ".wf" stays empty.
    EXPECT_EQ("", server.text_of("svc.log.wf"));
}

}  // namespace
