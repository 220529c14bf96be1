// A home of its own for the locking shell: the programs installed as an
// operator lays them out (bin/brask beside bin/vorlin, which share the one
// "vorlin.conf", and log/ next to bin/), the configuration, scripts and the
// files the scripts write; a pseudo-terminal for an operator's job-control
// shell to run it from; and a cluster on the real ZooKeeper for the shells
// to lock.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libzkwrapper/zkwrapper.h"
#include "tests/support/test_services.h"
#include "tests/support/test_util.h"
#include "tests/support/vorlin_install.h"

namespace brask_testing {

class brask_home {
public:
    brask_home() {
        mkdir(work_.file("work").c_str(), 0700);
        install_.add_program("brask");
    }

    std::string bin_dir() const { return install_.bin_dir(); }
    std::string brask() const { return install_.bin("brask"); }
    // Where scripts leave their traces.
    std::string work(const std::string& name) const { return work_.file("work/" + name); }

    // The configuration: the ZooKeeper section, short lock pauses and the
    // shell's log in log/brask.log (the command-line tool's in
    // log/vorlin.log), then `extra`.
    void write_conf(const std::string& hosts, const std::string& root,
                    const std::string& extra =
                        "[brask]\nreader_poll_ms : 100\n"
                        "lock_retry_ms : 100\n") const {
        install_.configure("[zookeeper]\nhosts : " + hosts + "\nroot : " + root + "\nusername : " +
                               kUser + "\npassword : " + kPassword + "\n" + extra +
                               install_.log_section("brask") + install_.log_section("vorlin"),
                           false);
    }

    // A bash script in the work folder; WORK in `body` stands for that folder.
    std::string script(const std::string& name, const std::string& body) const {
        std::string text = body;
        for (size_t at = text.find("WORK"); at != std::string::npos; at = text.find("WORK", at))
            text.replace(at, 4, work_.file("work"));
        return work_.write("work/" + name, text);
    }

    // The brask command line with `args` after the program.
    std::vector<std::string> command(const std::vector<std::string>& args) const {
        std::vector<std::string> line{brask()};
        line.insert(line.end(), args.begin(), args.end());
        return line;
    }

    vorlin_test::program_outcome run(const std::vector<std::string>& args) const {
        return vorlin_test::run_program_streams(command(args));
    }

    // Starts brask in the background, its output in the work folder, with
    // the stop signals at their defaults whatever the test run ignores.
    void start(vorlin_test::child_process& process, const std::vector<std::string>& args,
               const std::string& name) const {
        process.start(command(args), work(name + ".out"), work(name + ".err"), [] {
            for (int signo : {SIGTERM, SIGINT, SIGHUP}) signal(signo, SIG_DFL);
        });
    }
    std::string output(const std::string& name) const {
        return vorlin_test::read_file(work(name + ".out")) +
               vorlin_test::read_file(work(name + ".err"));
    }

    // Runs the command-line tool installed beside the shell to its end.
    vorlin_test::program_outcome run_tool(const std::vector<std::string>& words) const {
        return install_.run(words);
    }

    std::string log() const { return vorlin_test::read_file(install_.log_file("brask")); }
    void clear_log() const { vorlin_test::write_file(install_.log_file("brask"), ""); }
    bool log_has(const std::string& text) const { return log().find(text) != std::string::npos; }
    bool exists(const std::string& work_file) const {
        return vorlin_test::file_exists(work(work_file));
    }
    bool wait_for(const std::string& work_file) const {
        return vorlin_test::wait_until([&] { return exists(work_file); });
    }

    static constexpr const char* kUser = "brask";
    static constexpr const char* kPassword = "pw";

private:
    vorlin_test::vorlin_install install_;
    vorlin_test::temp_dir work_;
};

// The state letter of process `pid` ("R", "S", "Z"...) and its process
// group, from /proc; false once it is gone.
inline bool process_state(pid_t pid, char* state, pid_t* group) {
    std::string stat = vorlin_test::read_file("/proc/" + std::to_string(pid) + "/stat");
    // "pid (name) state ppid pgrp ...": the name may hold blanks and ')'.
    size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) return false;
    std::istringstream rest(stat.substr(name_end + 1));
    pid_t parent = 0;
    return static_cast<bool>(rest >> *state >> parent >> *group);
}

// Whether `pid` still runs; a zombie waiting for its parent does not.
inline bool process_alive(pid_t pid) {
    char state = 0;
    pid_t group = 0;
    return process_state(pid, &state, &group) && state != 'Z';
}

// The live processes of process group `group`.
inline std::vector<pid_t> group_members(pid_t group) {
    std::vector<pid_t> members;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return members;
    while (dirent* entry = readdir(proc)) {
        pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
        char state = 0;
        pid_t its_group = 0;
        if (pid > 0 && process_state(pid, &state, &its_group) && its_group == group && state != 'Z')
            members.push_back(pid);
    }
    closedir(proc);
    return members;
}

// A pseudo-terminal whose master side the test holds: what is typed goes
// in, and what the terminal shows is read back without blocking.
class pseudo_terminal {
public:
    pseudo_terminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
            name_ = ptsname(master_);
        if (master_ >= 0) fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    ~pseudo_terminal() {
        if (master_ >= 0) close(master_);
    }
    pseudo_terminal(const pseudo_terminal&) = delete;
    pseudo_terminal& operator=(const pseudo_terminal&) = delete;

    bool ready() const { return !name_.empty(); }
    pid_t foreground() const { return tcgetpgrp(master_); }
    bool type(const std::string& text) {
        return write(master_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // Everything the terminal has shown so far.
    const std::string& shown() {
        char chunk[4096];
        ssize_t got;
        while ((got = read(master_, chunk, sizeof(chunk))) > 0) shown_.append(chunk, got);
        return shown_;
    }
    bool shows(const std::string& text) {
        return vorlin_test::wait_until([&] { return shown().find(text) != std::string::npos; },
                                       std::chrono::seconds(10));
    }

    // For the child of a test: leads a new session whose controlling
    // terminal is this one, on its standard input, and on its output too
    // when `output` says so.
    std::function<void()> session_leader(bool output) const {
        const char* name = name_.c_str();
        return [name, output] {
            int fd = setsid() < 0 ? -1 : open(name, O_RDWR);
            if (fd < 0 || dup2(fd, 0) < 0) _exit(125);
            if (output && (dup2(fd, 1) < 0 || dup2(fd, 2) < 0)) _exit(125);
            if (fd > 2) close(fd);
        };
    }

    // An interactive bash leading the terminal's session, as an operator's
    // login shell does: it stops and continues jobs on ^Z and fg. Its
    // prompt is "$ "; it reads no start-up file and keeps no history.
    void start_job_control_shell(vorlin_test::child_process& bash, const std::string& log) const {
        bash.start({"env", "HISTFILE=/dev/null", "PS1=$ ", "bash", "--norc", "--noprofile", "-i"},
                   log, "", session_leader(true));
    }

private:
    int master_ = -1;
    std::string name_;
    std::string shown_;
};

constexpr char kWrite[] = "bash_wlock";
constexpr char kRead[] = "bash_rlock";

// Each script run leaves "<name> start <ns>" and "<name> end <ns>" in the
// file "spans"; a script waits for the file "go.<name>" when told to.
constexpr char kSpanScript[] =
    "echo \"$1 start $(date +%s%N)\" >> WORK/spans\n"
    "touch WORK/in.$1\n"
    "if [ \"$2\" = wait ]; then\n"
    "  n=0; while [ ! -e WORK/go.$1 ]; do sleep 0.05; n=$((n+1)); [ $n -gt 2400 ] && exit 9; done\n"
    "fi\n"
    "echo \"$1 end $(date +%s%N)\" >> WORK/spans\n"
    "exit ${3:-0}\n";

struct span {
    long long start = -1;
    long long end = -1;
};

// A cluster with its lock semaphores under a root of the test's own, a
// session that watches them, and a shell configured for it.
class BraskCluster : public ::testing::Test {
protected:
    void SetUp() override {
        hosts_ = vorlin_test::zk_hosts();
        root_ = vorlin_test::unique_root_path();
        ASSERT_EQ(
            0, observer_.connect(hosts_, root_, brask_home::kUser, brask_home::kPassword, false));
        ASSERT_EQ(0, observer_.check_nodes(1));
        home_.write_conf(hosts_, root_);
        script_ = home_.script("span.sh", kSpanScript);
    }

    std::vector<std::string> holders(const char* key) {
        zkwrapper::zk_cluster cluster(&observer_);
        std::vector<std::string> out;
        EXPECT_EQ(zkwrapper::ZK_RET_OK, cluster.get_semaphore_holders(key, &out)) << key;
        return out;
    }
    bool lock_free() { return holders(kWrite).empty() && holders(kRead).empty(); }

    // brask <mode...> span.sh <name> [wait] in the background.
    void start(vorlin_test::child_process& process, const std::vector<std::string>& mode,
               const std::string& name, bool wait = false) {
        std::vector<std::string> args = mode;
        args.push_back(script_);
        args.push_back(name);
        if (wait) args.push_back("wait");
        home_.start(process, args, name);
    }
    void go(const std::string& name) { vorlin_test::write_file(home_.work("go." + name), ""); }

    std::map<std::string, span> spans() {
        std::map<std::string, span> out;
        std::istringstream lines(vorlin_test::read_file(home_.work("spans")));
        std::string name, what;
        long long when;
        while (lines >> name >> what >> when)
            (what == "start" ? out[name].start : out[name].end) = when;
        return out;
    }

    bool wait_log(const std::string& text, size_t count = 1) {
        return vorlin_test::wait_until(
            [&] { return vorlin_test::count_of(home_.log(), text) >= count; });
    }

    std::string hosts_;
    std::string root_;
    zkwrapper::zk_search_cluster_manager observer_{"observer"};
    brask_home home_;
    std::string script_;
};

}  // namespace brask_testing
