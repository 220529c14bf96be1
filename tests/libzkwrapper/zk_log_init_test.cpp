// test-labels: services
// A program's log start-up from its configuration: the logging library's
// section, the ZooKeeper client's log file and level, the audit log and its
// switch, and each failure reported once on standard error while the logs
// set up before it stay in use.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "configure/Configure.h"
#include "libzkwrapper/zkwrapper.h"
#include "tests/libzkwrapper/zk_fixture.h"
#include "tests/support/test_services.h"

namespace {

using vorlin_test::file_exists;
using vorlin_test::read_file;
using vorlin_test::stderr_capture;

// A configuration without any log section.
const char kOtherSection[] = "[zookeeper]\nhost : x\n";

// Each test gets a fresh temp_dir, and SetUp makes its "log" subdirectory; mkdir fails on a path
// that already exists, so the assertion also proves the directory is new.
class ZkLogInit : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, mkdir(log_dir_.c_str(), 0700)); }

    // Writes the text to vorlin.conf in the test directory and loads it into a new Configure; the
    // returned reference stays valid only until the next load replaces conf_.
    vexcfg::Configure& load(const std::string& text) {
        dir_.write("vorlin.conf", text);
        conf_ = std::make_unique<vexcfg::Configure>();
        EXPECT_EQ(0, conf_->load(dir_.path().c_str(), "vorlin.conf")) << text;
        return *conf_;
    }

    // The logging library's section with one file device in the test's
    // directory.
    std::string library_section() const {
        // The section is named log_ followed by the program name given to zk_log_init, as the
        // brask test's [log_brask] shows; its FILE device writes vorlin.log in the test directory,
        // apart from log_dir_.
        return "[log_vorlin]\n[.@device]\ntype : FILE\npath : " + dir_.path() +
               "\nfile : vorlin.log\n";
    }

    // Opens a session and edits a node, so that the client and the audit log
    // both have something to say.
    void use_zookeeper() {
        zkwrapper::zk_search_cluster_manager manager("log");
        std::string root = vorlin_test::unique_root_path();
        // A unique root keeps this session's nodes apart from other tests'; the add_meta_attr call
        // rewrites the node, which is what produces the "edit begin" audit line.
        ASSERT_EQ(0, manager.connect(vorlin_test::zk_hosts(), root, "u", "p", false));
        zk_testing::test_object node(root, &manager);
        ASSERT_EQ(0, node.zk_node_create(root, "{}"));
        ASSERT_EQ(0, node.add_meta_attr("k", "v"));
    }

    // client_log_made tells how far start-up got: the client log file exists only when the failure
    // came after it was opened.
    void expect_failure(const std::string& text, const std::string& dir, const std::string& line,
                        bool client_log_made) {
        vexcfg::Configure& conf = load(text);
        stderr_capture err;
        EXPECT_EQ(-1, zk_log_init(conf, dir.c_str(), "vorlin"));
        // A count rather than contains: the failure line must be written exactly once.
        EXPECT_EQ(1u, err.count(line)) << err.text();
        // A null g_log_node shows the audit log was never opened.
        EXPECT_EQ(nullptr, g_log_node);
        EXPECT_EQ(client_log_made, file_exists(dir + "/zk_vorlin.log"));
    }

    std::string client_log() const { return read_file(log_dir_ + "/zk_vorlin.log"); }
    std::string audit_log() const { return read_file(log_dir_ + "/vorlin_node.log"); }

    vorlin_test::temp_dir dir_;
    // Declared after dir_, so dir_ is already constructed when this initializer calls dir_.file;
    // swapping the two members would use an unbuilt object.
    std::string log_dir_ = dir_.file("log");
    std::unique_ptr<vexcfg::Configure> conf_;
};

TEST_F(ZkLogInit, OpensTheLibraryLogTheClientLogAndTheAuditLog) {
    vexcfg::Configure& conf =
        load(library_section() + "[log]\nzk_log_level : 3\nlog_level_node : 1\n");
    stderr_capture err;
    // As the programs pass it: a directory name ending in a slash.
    ASSERT_EQ(0, zk_log_init(conf, (log_dir_ + "/").c_str(), "vorlin"));
    // log_level_node from the [log] section becomes the audit log's global switch.
    EXPECT_EQ(1, g_log_level_node);
    zk_log(2, "hello from the cluster model");
    use_zookeeper();

    EXPECT_NE(std::string::npos, read_file(dir_.file("vorlin.log")).find("hello from the cluster"));
    // zk_log_level uses the ZooKeeper C client's levels, where 3 is INFO, so INFO lines reach
    // zk_vorlin.log; the next test's level 1 lets through errors only.
    EXPECT_NE(std::string::npos, client_log().find("ZOO_INFO@")) << client_log();
    EXPECT_NE(std::string::npos, audit_log().find("edit begin: path=")) << audit_log();
    EXPECT_FALSE(err.contains("ZOO_")) << "the client writes to its own file: " << err.text();
}

TEST_F(ZkLogInit, TheClientLevelComesFromTheLogSection) {
    vexcfg::Configure& conf = load(library_section() + "[log]\nzk_log_level : 1\n");
    ASSERT_EQ(0, zk_log_init(conf, log_dir_.c_str(), "vorlin"));
    use_zookeeper();
    EXPECT_EQ(std::string::npos, client_log().find("ZOO_INFO@")) << client_log();
}

TEST_F(ZkLogInit, WithoutTheLogSectionTheAuditLogIsOffAndTheClientKeepsItsLevel) {
    vexcfg::Configure& conf = load(library_section());
    g_log_level_node = 7;
    stderr_capture err;
    ASSERT_EQ(0, zk_log_init(conf, log_dir_.c_str(), "vorlin"));
    // Even a preset 7 is reset to 0 when [log] is missing, and the warning goes to the library log
    // rather than standard error.
    EXPECT_EQ(0, g_log_level_node);
    use_zookeeper();

    EXPECT_NE(std::string::npos,
              read_file(dir_.file("vorlin.log")).find("log_level_node not specified, not enabled"));
    // The audit file is still opened and so created, but nothing is written to it while the switch
    // is 0.
    EXPECT_TRUE(file_exists(log_dir_ + "/vorlin_node.log"));
    EXPECT_EQ("", audit_log());
    EXPECT_NE(std::string::npos, client_log().find("ZOO_INFO@")) << client_log();
}

TEST_F(ZkLogInit, TheLockingShellLeavesItsAuditLogOffWithoutAWarning) {
    vexcfg::Configure& conf = load("[log_brask]\n[.@device]\ntype : FILE\npath : " + dir_.path() +
                                   "\nfile : brask.log\n");
    g_log_level_node = 7;
    // For the program name "brask" the switch is also set to 0, but unlike for "vorlin" no
    // log_level_node warning is written.
    ASSERT_EQ(0, zk_log_init(conf, log_dir_.c_str(), "brask"));
    EXPECT_EQ(0, g_log_level_node);
    zk_log(2, "shell started");
    use_zookeeper();

    const std::string log = read_file(dir_.file("brask.log"));
    EXPECT_NE(std::string::npos, log.find("shell started")) << log;
    EXPECT_EQ(std::string::npos, log.find("log_level_node")) << log;
    EXPECT_TRUE(file_exists(log_dir_ + "/zk_brask.log"));
    EXPECT_TRUE(file_exists(log_dir_ + "/brask_node.log"));
    EXPECT_EQ("", read_file(log_dir_ + "/brask_node.log"));
}

TEST_F(ZkLogInit, WithoutAnyLogSectionTheProgramStartsLoggingToStandardError) {
    vexcfg::Configure& conf = load(kOtherSection);
    stderr_capture err;
    ASSERT_EQ(0, zk_log_init(conf, log_dir_.c_str(), "vorlin"));
    // Besides the library's banners of its opened output, the one warning.
    std::vector<std::string> lines;
    for (const std::string& line : vorlin_test::lines_of(err.text())) {
        // Lines holding "- open log" are the library's banners and are dropped before counting.
        if (line.find("- open log") == std::string::npos) lines.push_back(line);
    }
    ASSERT_EQ(1u, lines.size()) << err.text();
    EXPECT_NE(std::string::npos, lines[0].find("WARNING: ")) << lines[0];
    EXPECT_NE(std::string::npos, lines[0].find("log_level_node not specified, not enabled"));
    EXPECT_TRUE(file_exists(log_dir_ + "/zk_vorlin.log"));
    EXPECT_TRUE(file_exists(log_dir_ + "/vorlin_node.log"));
}

TEST_F(ZkLogInit, NoLogItOpensReachesAStartedProgram) {
    vexcfg::Configure& conf = load(library_section() + "[log]\nlog_level_node : 1\n");
    // Descriptors open before the call are recorded so that only those zk_log_init opens are
    // checked.
    const std::map<int, std::string> before = vorlin_test::open_descriptors();
    ASSERT_EQ(0, zk_log_init(conf, log_dir_.c_str(), "vorlin"));

    std::map<int, std::string> opened = vorlin_test::opened_since(before);
    std::set<std::string> inherited = vorlin_test::descriptors_after_exec();
    std::set<std::string> targets;
    for (const auto& fd : opened) {
        targets.insert(fd.second);
        // Each new descriptor must carry FD_CLOEXEC and must not appear in a program started after
        // an exec.
        EXPECT_NE(0, fcntl(fd.first, F_GETFD) & FD_CLOEXEC)
            << "not close-on-exec: " << fd.first << " " << fd.second;
        EXPECT_EQ(0u, inherited.count(fd.second)) << "a started program got " << fd.second;
    }
    // The new descriptors point at exactly the three log files and nothing else.
    EXPECT_EQ((std::set<std::string>{dir_.file("vorlin.log"), log_dir_ + "/zk_vorlin.log",
                                     log_dir_ + "/vorlin_node.log"}),
              targets);
}

// Each failure writes its line once and ends the start-up before the audit
// log. (The library opens once per process: one case per test.)
TEST_F(ZkLogInit, ADeviceTheLibraryRefusesEndsTheStartUpFirst) {
    // The device names neither path nor file, so the library refuses the section and start-up
    // stops before the client log.
    expect_failure("[log_vorlin]\n[.@device]\ntype : FILE\n", log_dir_,
                   "load log conf section log_vorlin failed\n", false);
}

TEST_F(ZkLogInit, AMissingLogDirectoryEndsTheStartUpAtTheClientLog) {
    std::string dir = log_dir_ + "/none";
    // The message shows the directory, a #, then the client log's path.
    expect_failure(kOtherSection, dir, "open log [" + dir + "#" + dir + "/zk_vorlin.log] failed\n",
                   false);
}

TEST_F(ZkLogInit, AnAuditLogThatCannotBeOpenedEndsTheStartUpLast) {
    // A directory at the audit log's path makes opening it fail after the client log was already
    // created.
    ASSERT_EQ(0, mkdir((log_dir_ + "/vorlin_node.log").c_str(), 0700));
    expect_failure(kOtherSection, log_dir_,
                   "open log [" + log_dir_ + "/" + log_dir_ + "/vorlin_node.log] failed\n", true);
}

}  // namespace
