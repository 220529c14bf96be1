// test-labels: threads timing
// The command server in this process with work hooks of the test's own:
// what init, start and stop refuse, the worker's context and its hooks
// (failing, throwing, missing), a stop that waits for the requests the
// workers hold, and the daemon's reload of the white list on SIGUSR1 under
// load, ended by SIGTERM.
#include <signal.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/cli_test_client.h"
#include "tests/support/test_services.h"
#include "tests/support/test_util.h"
#include "vask/exception/vask_exception.h"
#include "vorlin/server/netcli_server.h"
#include "vorlin/server/telmond.h"

namespace {

using vorlin_test::cli_exchange;
using vorlin_test::cli_reply;
using vorlin_test::cli_test_client;
using vorlin_test::stderr_capture;
using vorlin_test::wait_until;

// Global, so the count survives across the worker's calls, and its value names the context; the
// hook test resets it before starting the server.
std::atomic<int> g_init_calls{0};
std::atomic<int> g_destroy_calls{0};

// Leaves the context NULL the first time, as a failed connection would.
void init_late(void** ctx) {
    // The pre-increment makes the first call see 1, so *ctx stays untouched; from the second call
    // on a heap string is set, e.g. "context 2", which destroy_context frees.
    if (++g_init_calls > 1) *ctx = new std::string("context " + std::to_string(g_init_calls));
}

// Deleting a null pointer does nothing in C++, so a context that was never set is also handled.
void destroy_context(void** ctx) {
    ++g_destroy_calls;
    delete static_cast<std::string*>(*ctx);
    *ctx = nullptr;
}

// argv[1] says what to do.
int scripted(int argc, char** argv, FILE* out, FILE* err, void* ctx) {
    // With no words there is no argv[1]: the empty string falls through to the echo branch, which
    // prints nothing and still writes "e" and returns 7.
    std::string what = argc > 1 ? argv[1] : "";
    if (what == "context") {
        fprintf(out, "%s", ctx != nullptr ? static_cast<std::string*>(ctx)->c_str() : "none");
        return 0;
    }
    // The "partial" line on err comes before the throw; the case table expects it to reach the
    // client ahead of the server's failure line.
    if (what == "throw") {
        fprintf(err, "partial\n");
        throw std::runtime_error("the handler broke");
    }
    // A thrown int is not a std::exception; the test expects it to be logged as an unknown
    // exception.
    if (what == "throw-int") throw 42;
    // Every word is joined with single spaces, argv[0] included, so an empty last word leaves a
    // trailing space, as in "p echo two words ".
    for (int i = 0; i < argc; ++i) fprintf(out, "%s%s", i > 0 ? " " : "", argv[i]);
    fprintf(err, "e");
    return 7;
}

int trivial(int, char**, FILE* out, FILE*, void*) {
    fprintf(out, "ok");
    return 0;
}

std::atomic<int> g_entered{0};
std::atomic<bool> g_release{false};

// The worker stays in this request, checking every 5 ms, until the test sets g_release; g_entered
// tells how many workers are inside.
int held(int, char**, FILE* out, FILE*, void*) {
    ++g_entered;
    while (!g_release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    fprintf(out, "done");
    return 0;
}

// Inits and starts `server` on a port free when chosen (another one should
// it be taken meanwhile): the port.
unsigned start_free(cli_server& server, uint32_t threads, cli_func work = trivial,
                    cli_func_help init = nullptr, cli_func_help destroy = nullptr) {
    return vorlin_test::start_on_free_port([&](unsigned port) {
        // The lambda reports success only when both init and start return 0.
        return server.init(port, threads, work, init, destroy) == 0 && server.start() == 0;
    });
}

TEST(CliServer, InitStartAndStopRefuseWhatTheyCannotDo) {
    stderr_capture err;
    cli_server server;
    EXPECT_FALSE(server.is_running());
    EXPECT_EQ(-1, server.start());
    EXPECT_TRUE(err.contains("]cli server is not inited, start failed"));
    ASSERT_EQ(0, server.init(1, 0, trivial, nullptr, nullptr));
    EXPECT_EQ(-1, server.start());
    EXPECT_TRUE(err.contains("]cli server has no worker thread, start failed"));
    // A stop on a server that is not running still returns 0; only the log tells it was refused.
    EXPECT_EQ(0, server.stop());
    EXPECT_TRUE(err.contains("]cli server is not running, stop failed"));
    // Beyond the port range: no listening on whatever the low bits name.
    unsigned port = vorlin_test::free_loopback_port();
    // Init accepts a value above 65535; only the bind at start fails, and nothing may listen on
    // the low 16 bits either.
    ASSERT_EQ(0, server.init(65536 + port, 1, trivial, nullptr, nullptr));
    EXPECT_EQ(-1, server.start());
    EXPECT_TRUE(err.contains("]cli server bind to " + std::to_string(65536 + port) + " failed"));
    EXPECT_FALSE(vorlin_test::port_accepts(port));

    // The same object, after a failed start, can be inited again and started.
    port = start_free(server, 2);
    EXPECT_TRUE(server.is_running());
    EXPECT_EQ(-1, server.start());
    EXPECT_TRUE(err.contains("]cli server is running, start failed"));
    EXPECT_EQ(-1, server.init(port, 4, trivial, nullptr, nullptr));
    EXPECT_TRUE(err.contains("]cli server is running, init failed"));
    EXPECT_EQ("ok", cli_exchange(port, {"p"}).out);
    EXPECT_EQ(0, server.stop());
    EXPECT_FALSE(server.is_running());
    EXPECT_FALSE(vorlin_test::port_accepts(port));

    // Another server cannot take a port in use.
    cli_server first, second;
    port = start_free(first, 1);
    // Only the second server's bind fails; the first keeps answering on the port.
    ASSERT_EQ(0, second.init(port, 1, trivial, nullptr, nullptr));
    EXPECT_EQ(-1, second.start());
    EXPECT_TRUE(err.contains("]cli server bind to " + std::to_string(port) + " failed"));
    EXPECT_EQ("ok", cli_exchange(port, {"p"}).out);
}

TEST(CliServer, HooksRunInTheWorkerAndNothingTheyThrowEndsIt) {
    stderr_capture err;
    // The counters are global, so they are reset before the exact counts below are checked.
    g_init_calls = 0;
    g_destroy_calls = 0;
    {
        cli_server server;
        unsigned port = start_free(server, 1, scripted, init_late, destroy_context);
        cli_test_client client(port);
        struct Case {
            std::vector<std::string> words;
            int code;
            std::string out, err;
        } cases[] = {
            // The init hook left no context at start: called again first.
            {{"p", "context"}, 0, "context 2", ""},
            {{"p", "context"}, 0, "context 2", ""},
            {{"p", "echo", "two words", ""}, 7, "p echo two words ", "e"},
            {{"p", "throw"},
             1,
             "",
             "partial\ncommand failed on the server, refer log for detail\n"},
            {{"p", "throw-int"}, 1, "", "command failed on the server, refer log for detail\n"},
            {{}, 7, "", "e"},
        };
        for (const Case& c : cases) {
            // Guarded because words[1] does not exist for the case with no words.
            SCOPED_TRACE(c.words.empty() ? "no arguments" : c.words[1]);
            cli_reply got = client.request(c.words);
            ASSERT_TRUE(got.answered);
            EXPECT_EQ(c.code, got.code);
            EXPECT_EQ(c.out, got.out);
            EXPECT_EQ(c.err, got.err);
        }
        // Two init calls: the one at start that left NULL, and one more before the first request.
        EXPECT_EQ(2, g_init_calls.load());
    }
    EXPECT_EQ(1, g_destroy_calls.load());
    EXPECT_EQ(1u, err.count("]command stopped by an exception: the handler broke"));
    EXPECT_EQ(1u, err.count("]command stopped by an unknown exception"));
    // Six cases, one logged request line each.
    EXPECT_EQ(6u, err.count("]handle request from 127.0.0.1"));

    cli_server no_work;
    // A null work function still lets the server start; each request gets code -1 and a message.
    unsigned port = start_free(no_work, 1, nullptr);
    cli_reply got = cli_exchange(port, {"p"});
    ASSERT_TRUE(got.answered);
    EXPECT_EQ(-1, got.code);
    EXPECT_EQ("this cli server has null worker func\n", got.err);
}

TEST(CliServer, StopLetsTheWorkersFinishTheRequestsTheyHold) {
    g_entered = 0;
    g_release = false;
    cli_server server;
    unsigned port = start_free(server, 2, held);
    std::vector<cli_reply> replies(2);
    std::vector<std::thread> clients;
    for (cli_reply& reply : replies) {
        clients.emplace_back([port, &reply] { reply = cli_exchange(port, {"p"}); });
    }
    // Both handlers must be inside before the stop, so it comes while both workers are busy.
    ASSERT_TRUE(wait_until([] { return g_entered == 2; }));
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        server.stop();
        stopped = true;
    });
    // For 200 ms the stop must not return while the handlers still hold their requests.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(stopped.load());
    g_release = true;
    stopper.join();
    for (std::thread& t : clients) t.join();
    for (const cli_reply& reply : replies) {
        EXPECT_TRUE(reply.answered);
        EXPECT_EQ("done", reply.out);
    }
    EXPECT_FALSE(vorlin_test::port_accepts(port));
}

TEST(CliServer, TheDaemonReloadsTheWhiteListOnSigusr1UnderLoadAndStopsOnSigterm) {
    // As the daemon's main function does, before any thread exists.
    sigset_t control;
    // Threads started later inherit this mask, so the SIGUSR1 and SIGTERM sent by kill stay
    // pending for serve_signals instead of taking their default action in some other thread.
    cli_control_signals(&control);
    ASSERT_EQ(0, pthread_sigmask(SIG_BLOCK, &control, nullptr));
    stderr_capture err;
    vorlin_test::temp_dir dir;
    auto white_list = [&dir](const char* a, const char* b) {
        // Mode 1 with two @white_ip lines; calling it again rewrites the whole file.
        dir.write("vorlin.conf", std::string("[auth_server]\nmode : 1\n@white_ip : ") + a +
                                     "\n@white_ip : " + b + "\n");
    };
    white_list("127.0.0.1", "127.0.0.3");
    telmond daemon;
    // The path ends in "/", which is why the logged file name checked at the end contains "//".
    snprintf(daemon.m_conf.m_conf_path, sizeof(daemon.m_conf.m_conf_path), "%s/",
             dir.path().c_str());
    snprintf(daemon.m_conf.m_conf_file, sizeof(daemon.m_conf.m_conf_file), "vorlin.conf");
    // This first reload is one of the two "succeed" lines counted at the end; the SIGUSR1 reload
    // gives the other.
    daemon.reload();
    // start_free takes a cli_server, so the daemon is started as one, with eight workers.
    unsigned port = start_free(daemon, 8);
    auto served_from = [port](const char* source) {
        return cli_exchange(port, {"p"}, source).answered;
    };

    // 127.0.0.3 stays listed throughout: none of its requests may fail.
    std::atomic<bool> done{false};
    std::atomic<int> served{0}, failed{0};
    std::vector<std::thread> load;
    for (int i = 0; i < 4; ++i) {
        // Each of the four threads counts every request from the address that stays listed as
        // either served or failed.
        load.emplace_back([&] {
            while (!done) (served_from("127.0.0.3") ? served : failed)++;
        });
    }
    bool before = false, switched = false, dropped = false;
    std::thread controller([&] {
        before = !served_from("127.0.0.2") && served_from("127.0.0.1");
        // The reload is made to happen only after the load has run for 200 served requests.
        wait_until([&] { return served >= 200; });
        white_list("127.0.0.2", "127.0.0.3");
        kill(getpid(), SIGUSR1);
        // The reload follows the signal at some later point, so the new list is polled for rather
        // than checked at once.
        switched = wait_until([&] { return served_from("127.0.0.2"); });
        dropped = !served_from("127.0.0.1");
        int now = served;
        wait_until([&] { return served >= now + 200; });
        // Requests still waiting for a worker at the stop are not served.
        done = true;
        // The load threads are joined before SIGTERM, so no request is still waiting when the stop
        // comes and failed can stay 0.
        for (std::thread& t : load) t.join();
        kill(getpid(), SIGTERM);
    });
    // It blocks in this thread until SIGTERM and returns 0; the controller thread sends both
    // signals.
    EXPECT_EQ(0, daemon.serve_signals());
    controller.join();
    EXPECT_FALSE(daemon.is_running());
    EXPECT_TRUE(before);
    EXPECT_TRUE(switched);
    EXPECT_TRUE(dropped);
    EXPECT_EQ(0, failed.load());
    // More than 400: at least 200 served before the reload and 200 more after it.
    EXPECT_LT(400, served.load());
    EXPECT_EQ(2u, err.count("]reload auth conf " + dir.path() + "//vorlin.conf succeed"));

    // SIGHUP passed straight to the handler is logged as invalid, with its number.
    process_signal_telmond(SIGHUP);
    EXPECT_TRUE(err.contains("]invalid signal 1 received"));
}

}  // namespace
