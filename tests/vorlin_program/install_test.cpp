// test-labels: services
// The tree `cmake --install` lays out, used as a new user does: the example
// configuration copied to vorlin.conf with the servers named and nothing
// else changed. Started from any directory, every program then prints its
// own output and errors and nothing more, and keeps its logs in log/.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/cli_test_client.h"
#include "tests/support/test_services.h"
#include "tests/support/test_util.h"
#include "tests/support/vorlin_install.h"

namespace {

using vorlin_test::cli_exchange;
using vorlin_test::cli_reply;
using vorlin_test::program_outcome;
using vorlin_test::read_file;
using vorlin_test::temp_dir;
using vorlin_test::vorlin_install;

// Gives the one line "<key> : ..." of `text` the value `value`.
void set_value(std::string* text, const std::string& key, const std::string& value) {
    std::string head = "\n" + key + " : ";
    size_t at = text->find(head);
    ASSERT_NE(std::string::npos, at) << "no " << key << " in\n" << *text;
    ASSERT_EQ(std::string::npos, text->find(head, at + 1)) << "two " << key << " in\n" << *text;
    size_t start = at + head.size();
    text->replace(start, text->find('\n', start) - start, value);
}

class InstalledTree : public ::testing::Test {
protected:
    void SetUp() override {
        conf_ = read_file(tree_.bin("vorlin.conf.example"));
        ASSERT_NO_FATAL_FAILURE(set_value(&conf_, "hosts", vorlin_test::zk_hosts()));
        ASSERT_NO_FATAL_FAILURE(set_value(&conf_, "root", vorlin_test::unique_root_path()));
    }

    // Runs an installed program from elsewhere_.
    program_outcome run(const std::string& program, const std::vector<std::string>& words) const {
        std::vector<std::string> args = {tree_.bin(program)};
        args.insert(args.end(), words.begin(), words.end());
        return vorlin_test::run_program_streams(args, elsewhere_.path());
    }

    vorlin_install tree_{vorlin_install::by_install_rules};
    // The working directory of every program the test starts.
    temp_dir elsewhere_;
    std::string conf_;
};

TEST_F(InstalledTree, HoldsTheProgramsALogFolderAndOnlyAnExampleConfiguration) {
    EXPECT_EQ(
        (std::set<std::string>{"brask", "telmond", "vorlin", "vorlin.conf.example", "vorlin_tiny"}),
        temp_dir::list(tree_.bin_dir()));
    struct stat log;
    ASSERT_EQ(0, stat(tree_.log_dir().c_str(), &log));
    EXPECT_TRUE(S_ISDIR(log.st_mode));
}

TEST_F(InstalledTree, ProgramsPrintOnlyTheirOwnOutputAndErrors) {
    vorlin_test::write_file(tree_.bin("vorlin.conf"), conf_);
    struct step {
        std::string program;
        std::vector<std::string> words;
        int status;
        std::string out, err;
    };
    temp_dir scripts;
    std::string job = scripts.write("job.sh", "echo \"locked $1\"\n");
    const std::vector<step> steps = {
        {"vorlin", {"cluster", "create"}, 0, "", ""},
        {"vorlin", {"idc", "add", "--idc-id=bj", "--data={}"}, 0, "", ""},
        {"vorlin", {"idc", "list"}, 0, "bj\n", ""},
        {"vorlin",
         {"idc", "get-meta-all", "--idc-id=nowhere"},
         1,
         "",
         "idc nowhere get-meta-all failed, can not find this\n"
         "error happened while handle cluster: default\n"},
        {"brask", {"-w", job, "a"}, 0, "locked a\n", ""},
        {"brask", {"-r", job, "b"}, 0, "locked b\n", ""},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.program + " " + s.words[0] + " " + s.words[1]);
        program_outcome got = run(s.program, s.words);
        EXPECT_EQ(s.status, got.status);
        EXPECT_EQ(s.out, got.out);
        EXPECT_EQ(s.err, got.err);
    }
    // The logs went to the log folder, by its absolute path, not to the
    // working directory.
    EXPECT_TRUE(temp_dir::list(elsewhere_.path()).empty());
    std::set<std::string> logs = temp_dir::list(tree_.log_dir());
    for (const char* name : {"vorlin.log", "zk_vorlin.log", "brask.log", "zk_brask.log"})
        EXPECT_EQ(1u, logs.count(name)) << name;
}

// The installed tool opens the cache's client library only when --cache
// asks for it: it must work there, beside the tool's own C++ runtime, and
// its answers must be the ones ZooKeeper gives.
TEST_F(InstalledTree, TheToolReadsThroughARealMemcachedWithTheCacheOption) {
    vorlin_test::private_memcached cache;
    vorlin_test::write_file(tree_.bin("vorlin.conf"),
                            conf_ + "[cache]\nmemcached_ip : 127.0.0.1\nmemcached_port : " +
                                std::to_string(cache.port()) + "\n");
    for (std::vector<std::string> words :
         {std::vector<std::string>{"cluster", "create"},
          {"idc", "add", "--idc-id=bj", "--data={\"owner\":\"ops\"}"},
          {"idc", "add", "--idc-id=sh", "--data={}"}}) {
        program_outcome made = run("vorlin", words);
        ASSERT_EQ(0, made.status) << made.err;
    }
    ASSERT_EQ(0, vorlin_test::memcached_stat(cache.port(), "get_hits"));
    const std::vector<std::vector<std::string>> reads = {
        {"idc", "list"},
        {"idc", "get-meta-all", "--idc-id=bj"},
    };
    for (const std::vector<std::string>& words : reads) {
        SCOPED_TRACE(words[0] + " " + words[1]);
        program_outcome direct = run("vorlin", words);
        ASSERT_EQ(0, direct.status) << direct.err;
        std::vector<std::string> cached = words;
        cached.push_back("--cache");
        // The first run fills the cache, the second is served from it.
        for (int round = 0; round < 2; ++round) {
            program_outcome got = run("vorlin", cached);
            EXPECT_EQ(0, got.status) << got.err;
            EXPECT_EQ(direct.out, got.out);
            EXPECT_EQ("", got.err);
        }
    }
    EXPECT_GT(vorlin_test::memcached_stat(cache.port(), "cmd_set"), 0);
    EXPECT_GT(vorlin_test::memcached_stat(cache.port(), "get_hits"), 0);
}

TEST_F(InstalledTree, TheDaemonAnswersLoopbackClientsAndPrintsNothing) {
    unsigned port = vorlin_test::free_loopback_port();
    ASSERT_NO_FATAL_FAILURE(set_value(&conf_, "port", std::to_string(port)));
    vorlin_test::write_file(tree_.bin("vorlin.conf"), conf_);
    for (std::vector<std::string> words : {std::vector<std::string>{"cluster", "create"},
                                           {"idc", "add", "--idc-id=bj", "--data={}"}}) {
        program_outcome made = run("vorlin", words);
        ASSERT_EQ(0, made.status) << made.err;
    }

    temp_dir out;
    vorlin_test::child_process daemon;
    const char* cwd = elsewhere_.path().c_str();
    daemon.start({tree_.bin("telmond")}, out.file("telmond.out"), "", [cwd] {
        if (chdir(cwd) != 0) _exit(126);
    });
    const std::vector<std::string> idc_list = {"vorlin", "idc", "list", "--cluster-id=all"};
    ASSERT_TRUE(vorlin_test::wait_until([&] {
        return !daemon.running() || cli_exchange(port, idc_list).answered;
    })) << read_file(out.file("telmond.out"));
    ASSERT_TRUE(daemon.running()) << read_file(out.file("telmond.out"));

    cli_reply all = cli_exchange(port, idc_list);
    EXPECT_EQ(0, all.code);
    EXPECT_EQ("bj\n", all.out);
    EXPECT_EQ("", all.err);
    // The one cluster of the example is "default"; the daemon asks for the
    // cluster a command names, "beijing" when it names none.
    cli_reply unnamed = cli_exchange(port, {"vorlin", "idc", "list"});
    EXPECT_EQ(1, unnamed.code);
    EXPECT_EQ("cluster \"beijing\" is not found\n", unnamed.err);

    kill(daemon.pid(), SIGTERM);
    EXPECT_EQ(0, daemon.wait_exit_for(std::chrono::seconds(60)));
    EXPECT_EQ("", read_file(out.file("telmond.out")));
    EXPECT_TRUE(temp_dir::list(elsewhere_.path()).empty());
    EXPECT_EQ(1u, temp_dir::list(tree_.log_dir()).count("daemon.log"));
}

}  // namespace
