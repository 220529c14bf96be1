// The locking shell without a lock: which words are its own options and
// which go to the script, its messages, the script's exit code or signal as
// its own exit code, a failed exec, stop signals passed on to the script,
// the terminal's foreground and ^Z with and without a job-control shell.
// The configuration names a ZooKeeper port nobody listens on: none of this
// may open a session.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_services.h"
#include "tests/support/test_util.h"
#include "tests/vorlin_brask/brask_fixture.h"

namespace {

using brask_testing::brask_home;
using brask_testing::pseudo_terminal;

class BraskCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        home_.write_conf("127.0.0.1:" + std::to_string(vorlin_test::free_loopback_port()),
                         "/nowhere");
    }

    // A script that writes its arguments, each followed by "|", to "args".
    std::string args_script() {
        return home_.script("args.sh",
                            "for a in \"$@\"; do printf '%s|' \"$a\"; done > WORK/args\n");
    }

    brask_home home_;
};

const char kNotRun[] = "<not run>";

TEST_F(BraskCommandLine, OwnOptionsEndAtTheScriptsFirstArgument) {
    struct Case {
        std::vector<std::string> args;  // "S" stands for the script
        int status;
        std::string err;
        std::string script_args;  // what the script was given, or kNotRun
        std::string log;          // a line the log must hold, or ""
    } cases[] = {
        {{"-s", "S", "a", "-x"}, 0, "", "a|-x|", "real command:\tbash S a -x "},
        {{"-s", "S", "-x", "a"}, 1, "unkonw option:[-x]\n", kNotRun, ""},
        {{"S", "-s"}, 0, "", "", "this operation does NOT need lock"},
        {{"--safe", "S", "--", "b"}, 0, "", "b|", "raw command:\t"},
        {{"-w", "-s", "S", "c"}, 0, "", "c|", "this operation does NOT need lock"},
        {{"-s", "--bogus", "S"}, 1, "unkonw option:[--bogus]\n", kNotRun, ""},
        {{"S", "a"}, 1, "lock type must be specified[-s|safe,-r|rlock,-w|wlock]\n", kNotRun, ""},
        {{"-s"}, 1, "", kNotRun, "no script specified"},
    };
    std::string script = args_script();
    for (const Case& c : cases) {
        std::vector<std::string> args;
        std::string shown;
        for (const std::string& a : c.args) {
            args.push_back(a == "S" ? script : a);
            shown += a + " ";
        }
        unlink(home_.work("args").c_str());
        home_.clear_log();
        vorlin_test::program_outcome run = home_.run(args);
        EXPECT_EQ(c.status, run.status) << shown << run.err;
        EXPECT_EQ(c.err, run.err) << shown;
        std::string got =
            home_.exists("args") ? vorlin_test::read_file(home_.work("args")) : kNotRun;
        EXPECT_EQ(c.script_args, got) << shown;
        std::string log_line = c.log;
        for (size_t at = log_line.find(" S "); at != std::string::npos; at = log_line.find(" S "))
            log_line.replace(at, 3, " " + script + " ");
        if (!log_line.empty()) {
            EXPECT_TRUE(home_.log_has(log_line)) << shown << home_.log();
        }
    }
}

TEST_F(BraskCommandLine, TooManyWordsRunNothing) {
    std::string script = args_script();
    std::vector<std::string> args{"-s", script};
    while (args.size() < 1100) args.push_back("w");
    vorlin_test::program_outcome run = home_.run(args);
    EXPECT_EQ(1, run.status);
    EXPECT_FALSE(home_.exists("args"));
    EXPECT_TRUE(home_.log_has("too many parameters 1101>1024")) << home_.log();
}

TEST_F(BraskCommandLine, VersionNeedsNoConfiguration) {
    unlink((home_.bin_dir() + "/vorlin.conf").c_str());
    vorlin_test::program_outcome run = home_.run({"-v"});
    EXPECT_EQ(0, run.status);
    std::vector<std::string> lines = vorlin_test::lines_of(run.out);
    ASSERT_EQ(4u, lines.size()) << run.out;
    EXPECT_EQ("             Version: ", lines[0].substr(0, 22));
    EXPECT_EQ("", run.err);
}

TEST_F(BraskCommandLine, ConfigurationErrorsEndTheShellBeforeTheScript) {
    struct Case {
        std::string conf;  // "" removes the file
        std::string first_err;
    } cases[] = {
        {"", home_.bin_dir() + "//vorlin.conf not found\n"},
        {"[zookeeper]\nhosts : h\nroot : /r\n[brask]\nreader_poll_ms : 0\n",
         "brask.reader_poll_ms must be a positive number of milliseconds\n"},
        {"[zookeeper]\nhosts : h\nroot : /r\n[brask]\nlock_retry_ms : soon\n",
         "brask.lock_retry_ms must be a positive number of milliseconds\n"},
    };
    std::string script = args_script();
    for (const Case& c : cases) {
        std::string conf = home_.bin_dir() + "/vorlin.conf";
        unlink(conf.c_str());
        if (!c.conf.empty()) vorlin_test::write_file(conf, c.conf);
        vorlin_test::program_outcome run = home_.run({"-s", script});
        EXPECT_EQ(1, run.status) << c.conf;
        // After the reader's own lines; the closing line has no newline.
        std::string tail =
            c.first_err + "loading conf file [" + home_.bin_dir() + "//vorlin.conf] error";
        EXPECT_EQ(tail, run.err.substr(run.err.size() - std::min(run.err.size(), tail.size())));
        EXPECT_FALSE(home_.exists("args"));
    }
}

TEST_F(BraskCommandLine, TheScriptsEndBecomesTheShellsExitCode) {
    struct Case {
        std::string body;
        int status;
    } cases[] = {
        {"exit 0\n", 0},
        {"exit 3\n", 3},
        {"kill -KILL $$\n", 128 + SIGKILL},
        {"kill -TERM $$\n", 128 + SIGTERM},
    };
    for (const Case& c : cases) {
        std::string script = home_.script("end.sh", c.body);
        EXPECT_EQ(c.status, home_.run({"-s", script}).status) << c.body;
    }
}

TEST_F(BraskCommandLine, AnIgnoredChildSignalDoesNotHideTheScriptsExitCode) {
    std::string script = home_.script("end.sh", "sleep 0.2; exit 7\n");
    vorlin_test::child_process process;
    process.start(home_.command({"-s", script}), home_.work("out"), "",
                  [] { signal(SIGCHLD, SIG_IGN); });
    EXPECT_EQ(7, process.wait_exit()) << vorlin_test::read_file(home_.work("out"));
}

TEST_F(BraskCommandLine, AFailedExecIsLoggedAndEndsWithStatusOne) {
    std::string script = args_script();
    // No bash on this PATH; `env` itself is found on the test's own.
    vorlin_test::program_outcome run = vorlin_test::run_program_streams(
        {"env", "PATH=" + home_.work(""), home_.brask(), "-s", script});
    EXPECT_EQ(1, run.status) << run.err;
    EXPECT_FALSE(home_.exists("args"));
    EXPECT_TRUE(home_.log_has("exec script failed, errorNo such file or directory")) << home_.log();
    EXPECT_TRUE(home_.log_has("=======================[script done]"));
}

TEST_F(BraskCommandLine, AStopSignalReachesTheScriptAndEndsTheShellAfterIt) {
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
        unlink(home_.work("started").c_str());
        unlink(home_.work("caught").c_str());
        std::string sig = std::to_string(signo);
        // The script outlives the signal by a moment: the shell must wait,
        // and then end with the code the script chose, not the signal's.
        std::string script = home_.script(
            "trap.sh", "trap 'sleep 0.3; echo " + sig + " > WORK/caught; exit 9' " + sig +
                           "\ntouch WORK/started\nwhile :; do sleep 0.05; done\n");
        vorlin_test::child_process process;
        home_.start(process, {"-s", script}, "brask");
        ASSERT_TRUE(home_.wait_for("started"));
        kill(process.pid(), signo);
        EXPECT_EQ(9, process.wait_exit()) << signo;
        EXPECT_EQ(sig + "\n", vorlin_test::read_file(home_.work("caught")));
    }
    // The signal interrupted no wait for good.
    EXPECT_FALSE(home_.log_has("waitpid failed")) << home_.log();
}

// Reads one typed line and ends with 4; notes its process and its parent
// (the shell) first.
const char kTerminalScript[] =
    "echo \"$$ $PPID\" > WORK/pid.part\nmv WORK/pid.part WORK/pid\nread line\n"
    "echo \"$line\" > WORK/line\nexit 4\n";

TEST_F(BraskCommandLine, AScriptRunFromAJobControlShellHoldsItsForegroundAndStopsWithIt) {
    pseudo_terminal terminal;
    ASSERT_TRUE(terminal.ready());
    std::string script = home_.script("tty.sh", kTerminalScript);
    vorlin_test::child_process bash;
    terminal.start_job_control_shell(bash, home_.work("bash.out"));
    ASSERT_TRUE(terminal.shows("$ ")) << terminal.shown();
    ASSERT_TRUE(terminal.type(home_.brask() + " -s " + script + "\n"));
    ASSERT_TRUE(home_.wait_for("pid")) << terminal.shown();
    pid_t script_pid = 0, shell_pid = 0;
    std::istringstream(vorlin_test::read_file(home_.work("pid"))) >> script_pid >> shell_pid;
    // What is typed, ^Z included, goes to the script's group.
    EXPECT_EQ(script_pid, terminal.foreground());

    // The shell stops with its script and the job-control shell has the
    // terminal back, the job stopped.
    ASSERT_TRUE(terminal.type("\x1a"));
    EXPECT_TRUE(terminal.shows("Stopped")) << terminal.shown();
    char state = 0;
    pid_t group = 0;
    EXPECT_TRUE(brask_testing::process_state(shell_pid, &state, &group));
    EXPECT_EQ('T', state);
    EXPECT_EQ(bash.pid(), terminal.foreground());
    // Brought back to the foreground, it hands the terminal on and the
    // script goes on reading.
    ASSERT_TRUE(terminal.type("fg\n"));
    EXPECT_TRUE(vorlin_test::wait_until([&] { return terminal.foreground() == script_pid; }))
        << terminal.shown();
    ASSERT_TRUE(terminal.type("typed\n"));
    ASSERT_TRUE(home_.wait_for("line")) << terminal.shown();
    EXPECT_EQ("typed\n", vorlin_test::read_file(home_.work("line")));
    ASSERT_TRUE(terminal.type("echo \"status=$?.\"\n"));
    EXPECT_TRUE(terminal.shows("status=4.")) << terminal.shown();
    ASSERT_TRUE(terminal.type("exit\n"));
    EXPECT_EQ(0, bash.wait_exit_for(std::chrono::seconds(10)));
    // Taking the terminal back from the background is no failure.
    EXPECT_FALSE(home_.log_has("cannot give the terminal")) << home_.log();
}

TEST_F(BraskCommandLine, AScriptStoppedAtATerminalNoJobControlShellWatchesGoesOn) {
    // The shell leads the session of its terminal, as one started by a
    // remote login does: nobody could continue it once stopped.
    pseudo_terminal terminal;
    ASSERT_TRUE(terminal.ready());
    std::string script = home_.script("tty.sh", kTerminalScript);
    vorlin_test::child_process shell;
    shell.start(home_.command({"-s", script}), home_.work("out"), "",
                terminal.session_leader(false));
    ASSERT_TRUE(home_.wait_for("pid")) << vorlin_test::read_file(home_.work("out"));
    pid_t script_pid = static_cast<pid_t>(atoi(vorlin_test::read_file(home_.work("pid")).c_str()));
    EXPECT_EQ(script_pid, terminal.foreground());

    ASSERT_TRUE(terminal.type("\x1a"));
    ASSERT_TRUE(vorlin_test::wait_until([&] {
        return home_.log_has("script stopped, the shell stops with it");
    })) << home_.log();
    EXPECT_TRUE(vorlin_test::wait_until([&] { return terminal.foreground() == script_pid; }));
    ASSERT_TRUE(terminal.type("typed\n"));
    EXPECT_EQ(4, shell.wait_exit_for(std::chrono::seconds(10)));
    EXPECT_EQ("typed\n", vorlin_test::read_file(home_.work("line")));
}

TEST_F(BraskCommandLine, AnIgnoredHangupStaysIgnored) {
    std::string script =
        home_.script("hup.sh",
                     "touch WORK/started\nwhile [ ! -e WORK/go ]; do sleep 0.05; done\n"
                     "exit 6\n");
    vorlin_test::child_process process;
    process.start(home_.command({"-s", script}), home_.work("out"), "",
                  [] { signal(SIGHUP, SIG_IGN); });
    ASSERT_TRUE(home_.wait_for("started"));
    kill(process.pid(), SIGHUP);
    vorlin_test::write_file(home_.work("go"), "");
    EXPECT_EQ(6, process.wait_exit());
}

}  // namespace
