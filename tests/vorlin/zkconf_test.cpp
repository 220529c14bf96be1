// The tool configuration is found beside the running executable, so these
// tests copy this test program into temporary directories and run the copy
// with the argument below: it then parses "vorlin.conf" and prints what it
// read instead of running tests.
#include "vorlin/zkconf.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_services.h"
#include "tests/support/test_util.h"

namespace {

// As the only argument, this makes main print the parsed configuration instead of running tests.
const char k_print_flag[] = "--print-tool-conf";

// The parser resolves "vorlin.conf" beside the executable. Fields are joined with "|", so an empty
// value shows as "||". The block is printed even when parsing fails, which lets tests see what was
// kept. Standard error is flushed first so the parser's messages are written out before the block.
int print_tool_conf() {
    vorlin_conf conf;
    int result = conf.parse_conf("vorlin.conf");
    fflush(stderr);
    printf("conf-begin\nresult=%d\n", result);
    printf("bin=%s\nconf=%s\nfile=%s\nlog=%s\n", conf.m_bin_path, conf.m_conf_path,
           conf.m_conf_file, conf.m_log_path);
    printf("zookeeper=%s|%s|%s|%s|%u\n", conf.zk_cluster.c_str(), conf.zk_root.c_str(),
           conf.zk_username.c_str(), conf.zk_password.c_str(), conf.m_cluster_on);
    for (const vorlin_conf_cluster& c : conf.m_clusters)
        printf("cluster=%s|%s|%s|%s|%s\n", c.id.c_str(), c.zk_server.c_str(), c.zk_root.c_str(),
               c.zk_username.c_str(), c.zk_password.c_str());
    printf("cache=%s|%u|%d|%d|%d\n", conf.m_cache.m_memcached_ip.c_str(),
           conf.m_cache.m_memcached_port, conf.m_cache.m_cache_timeout, conf.m_cache.m_cache_expire,
           conf.m_cache.m_cache_version);
    printf("daemon=%s|%u|%u\nconf-end\n", conf.m_daemon_ip.c_str(), conf.m_daemon_port,
           conf.m_daemon_thread);
    return 0;
}

struct child_run {
    std::string block;   // what the copy printed between its markers
    std::string output;  // everything it wrote, standard error included
};

// A copy of this test program in a directory of its own.
class ToolConfig : public ::testing::Test {
protected:
    // The running test binary, read through /proc/self/exe, is copied as vorlin.bin and made
    // executable. All tests share this one copy, and each test writes its own vorlin.conf beside
    // it.
    static void SetUpTestSuite() {
        dir_ = new vorlin_test::temp_dir();
        char self[4096];
        ASSERT_EQ(0, read_link_target("/proc/self/exe", self, sizeof(self)));
        ASSERT_TRUE(
            vorlin_test::write_file(dir_->file("vorlin.bin"), vorlin_test::read_file(self)));
        ASSERT_EQ(0, chmod(dir_->file("vorlin.bin").c_str(), 0700));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Removing the file keeps one test's configuration from being read by the next, so the
    // missing-file test really finds none.
    void TearDown() override { unlink(dir_->file("vorlin.conf").c_str()); }

    static std::string bin_dir() { return dir_->path() + "/"; }

    // 11 is the length of "conf-begin\n", so the block starts after the marker. If either marker
    // is absent, for example because the copy crashed, the block stays empty and the checks fail
    // with the full output shown.
    static child_run run_copy(const std::string& program) {
        child_run run;
        run.output = vorlin_test::run_program({program, k_print_flag});
        size_t begin = run.output.find("conf-begin\n");
        size_t end = run.output.find("conf-end\n");
        if (begin != std::string::npos && end != std::string::npos)
            run.block = run.output.substr(begin + 11, end - begin - 11);
        return run;
    }
    static child_run run_with(const std::string& conf_text) {
        vorlin_test::write_file(dir_->file("vorlin.conf"), conf_text);
        return run_copy(dir_->file("vorlin.bin"));
    }
    // bin_dir already ends in "/", so the log line reads "D//../log/" for a directory D, exactly
    // as the parser builds it.
    static std::string paths() {
        return "bin=" + bin_dir() + "\nconf=" + bin_dir() + "\nfile=vorlin.conf\nlog=" + bin_dir() +
               "/../log/\n";
    }

    static vorlin_test::temp_dir* dir_;
};

vorlin_test::temp_dir* ToolConfig::dir_ = nullptr;

// The two [@cluster] sections become two entries in file order, and shanghai, with no username or
// password, prints them empty.
TEST_F(ToolConfig, ReadsEverySectionBesideTheExecutable) {
    child_run run = run_with(
        "[zookeeper]\n"
        "cluster_on : 1\n"
        "hosts : 127.0.0.1:2181,127.0.0.2:2181\n"
        "root : /search\n"
        "username : admin\n"
        "password : pw\n"
        "[@cluster]\n"
        "id : beijing\n"
        "hosts : 10.0.0.1:2181\n"
        "root : /bj\n"
        "username : u1\n"
        "password : p1\n"
        "[@cluster]\n"
        "id : shanghai\n"
        "hosts : 10.0.0.2:2181\n"
        "root : /sh\n"
        "[cache]\n"
        "memcached_ip : 127.0.0.1\n"
        "memcached_port : 11211\n"
        "cache_timeout : 5\n"
        "cache_expire : 600\n"
        "cache_version : 3\n"
        "[daemon]\n"
        "ip : 10.1.1.1\n"
        "port : 6666\n"
        "thread : 8\n");
    EXPECT_EQ("result=0\n" + paths() +
                  "zookeeper=127.0.0.1:2181,127.0.0.2:2181|/search|admin|pw|1\n"
                  "cluster=beijing|10.0.0.1:2181|/bj|u1|p1\n"
                  "cluster=shanghai|10.0.0.2:2181|/sh||\n"
                  "cache=127.0.0.1|11211|5|600|3\n"
                  "daemon=10.1.1.1|6666|8\n",
              run.block)
        << run.output;
}

// The defaults are cluster_on 0, ports and thread 0, timeout 60, expire 86400 and version 1.
// Unparsable text and out-of-range numbers such as -1, 1e99 or 70000000000 give the same result as
// leaving the key out.
TEST_F(ToolConfig, OptionalSettingsTakeTheirDefaults) {
    struct {
        const char* name;
        std::string extra;
    } cases[] = {
        {"sections missing", ""},
        // A getter that fails counts as an absent key.
        {"values of the wrong type",
         "cluster_on : yes\n[cache]\nmemcached_port : -1\ncache_timeout : soon\n"
         "cache_expire : 1e99\ncache_version : v2\n[daemon]\nport : 70000000000\nthread : x\n"},
    };
    for (auto& c : cases) {
        // Only hosts and root of [zookeeper] are needed for result 0.
        child_run run = run_with("[zookeeper]\nhosts : h:2181\nroot : /r\n" + c.extra);
        EXPECT_EQ("result=0\n" + paths() +
                      "zookeeper=h:2181|/r|||0\n"
                      "cache=|0|60|86400|1\n"
                      "daemon=|0|0\n",
                  run.block)
            << c.name << "\n"
            << run.output;
    }
}

// Each case must fail with result -1 and its message. clusters_kept is how many cluster lines are
// printed after the failure, and clusters are numbered from 0 in file order. A complete entry is
// still printed when [zookeeper] hosts is missing, but none is when root is missing.
TEST_F(ToolConfig, EachMissingRequiredKeyFailsWithItsMessage) {
    const std::string file = bin_dir() + "/vorlin.conf";
    const std::string zookeeper = "[zookeeper]\nhosts : h\nroot : /r\n";
    const std::string full_entry = "[@cluster]\nid : a\nhosts : ha\nroot : /a\n";
    struct {
        std::string conf;
        std::string message;
        int clusters_kept;
    } cases[] = {
        // Required in cluster mode too.
        {"[zookeeper]\ncluster_on : 1\nroot : /r\n" + full_entry,
         "\"hosts\" not specified in " + file + "\n", 1},
        {full_entry, "\"hosts\" not specified in " + file + "\n", 1},
        {"[zookeeper]\nhosts : h\n", "\"root\" not specified in " + file + "\n", 0},
        {zookeeper + "[@cluster]\nhosts : ha\nroot : /a\n", "cluster 0 has no id specified\n", 0},
        {zookeeper + full_entry + "[@cluster]\nid : b\nroot : /b\n",
         "cluster 1 has no hosts specified\n", 1},
        {zookeeper + full_entry + "[@cluster]\nid : b\nhosts : hb\n",
         "cluster 1 has no root specified\n", 1},
    };
    for (auto& c : cases) {
        child_run run = run_with(c.conf);
        EXPECT_NE(std::string::npos, run.output.find(c.message)) << c.message << run.output;
        // Position 0 means the block begins with the failing result.
        EXPECT_EQ(0u, run.block.find("result=-1\n")) << c.message << run.output;
        size_t kept = 0;
        // Each search starts one past the previous match, counting every "cluster=" line once.
        for (size_t at = run.block.find("cluster="); at != std::string::npos;
             at = run.block.find("cluster=", at + 1))
            ++kept;
        EXPECT_EQ(static_cast<size_t>(c.clusters_kept), kept) << c.message;
    }
}

// No configuration is written here. Even so, the path lines are filled before the missing file
// makes the parse fail.
TEST_F(ToolConfig, MissingFileIsReportedWithItsPath) {
    child_run run = run_copy(dir_->file("vorlin.bin"));
    EXPECT_NE(std::string::npos, run.output.find(bin_dir() + "/vorlin.conf not found\n"))
        << run.output;
    EXPECT_EQ(0u, run.block.find("result=-1\n" + paths())) << run.output;
}

// The kernel resolves links to the executable: a program started through a
// link reads the configuration beside the file itself.
TEST_F(ToolConfig, ProgramStartedThroughALinkReadsBesideItsFile) {
    vorlin_test::temp_dir elsewhere;
    ASSERT_EQ(0, symlink(dir_->file("vorlin.bin").c_str(), elsewhere.file("vorlin").c_str()));
    elsewhere.write("vorlin.conf", "[zookeeper]\nhosts : wrong\nroot : /wrong\n");
    vorlin_test::write_file(dir_->file("vorlin.conf"), "[zookeeper]\nhosts : right\nroot : /r\n");
    // The file beside the link holds "wrong", so reading it instead would show in the block.
    child_run run = run_copy(elsewhere.file("vorlin"));
    EXPECT_EQ(0u, run.block.find("result=0\n" + paths() + "zookeeper=right|/r|||0\n"))
        << run.output;
}

// The target has 22 characters. Buffers of 21 and 22 leave no room for the terminator and must
// fail with buffer[0] cleared and nothing written at buffer[size]; 23 fits, and a missing link or
// a zero size fails.
TEST(ReadLinkTarget, AFullBufferIsAnErrorNotAnUnterminatedPath) {
    vorlin_test::temp_dir dir;
    const std::string target = "/some/where/0123456789";  // 22 characters
    ASSERT_EQ(0, symlink(target.c_str(), dir.file("link").c_str()));
    char buffer[64];
    for (size_t size : {target.size() - 1, target.size()}) {
        memset(buffer, 'x', sizeof(buffer));
        EXPECT_EQ(-1, read_link_target(dir.file("link").c_str(), buffer, size)) << size;
        EXPECT_EQ('\0', buffer[0]) << size;
        EXPECT_EQ('x', buffer[size]) << "wrote past " << size;
    }
    memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(0, read_link_target(dir.file("link").c_str(), buffer, target.size() + 1));
    EXPECT_EQ(target, buffer);
    EXPECT_EQ(-1, read_link_target(dir.file("missing").c_str(), buffer, sizeof(buffer)));
    EXPECT_EQ(-1, read_link_target(dir.file("link").c_str(), buffer, 0));
}

}  // namespace

int main(int argc, char** argv) {
    // The flag is checked before InitGoogleTest, so the copy prints its block and exits without
    // running any test.
    if (argc == 2 && std::string(argv[1]) == k_print_flag) return print_tool_conf();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
