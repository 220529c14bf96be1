// test-labels: services threads timing slow
// The daemon as a process, installed with its own configuration and serving
// the real command layer against ZooKeeper: many clients at once, requests
// kept on one connection, hostile peers, the reload and the stop by signal,
// workers whose sessions fail, and more connections than the pool holds.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "authrotopool/authenticator.h"
#include "tests/support/cli_test_client.h"
#include "tests/support/test_services.h"
#include "tests/support/test_util.h"
#include "tests/support/vorlin_install.h"

namespace {

using vorlin_test::cli_exchange;
using vorlin_test::cli_reply;
using vorlin_test::cli_test_client;
using vorlin_test::count_of;
using vorlin_test::le32;
using vorlin_test::program_outcome;
using vorlin_test::wait_until;

// A field of /proc/<pid>/status in kB, -1 when missing.
long status_kb(pid_t pid, const std::string& field) {
    std::string status = vorlin_test::read_file("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find(field + ":");
    return at == std::string::npos ? -1 : std::stol(status.substr(at + field.size() + 1));
}

// Connections waiting in the accept queue of the loopback listener on port.
int accept_queue(unsigned port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    char local[16];
    snprintf(local, sizeof(local), ":%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local_address, remote_address, state, queues;
        fields >> slot >> local_address >> remote_address >> state >> queues;
        if (state == "0A" && local_address.size() > 5 &&
            local_address.compare(local_address.size() - 5, 5, local) == 0) {
            return static_cast<int>(std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16));
        }
    }
    return 0;
}

const std::vector<std::string> kIdcList = {"vorlin", "idc", "list"};

// Peers that are merely slow or silent: `count` connections from `source`
// kept open against a server, each sending `opening` once connected (or
// nothing), and a new one opened whenever the server closes one. One
// thread of their own carries them all.
class lingering_peers {
public:
    lingering_peers(unsigned port, int count, const char* source, std::string opening)
        : port_(port), source_(source), opening_(std::move(opening)), fds_(count, -1) {
        thread_ = std::thread([this] { run(); });
    }
    ~lingering_peers() {
        done_ = true;
        thread_.join();
        for (int fd : fds_) {
            if (fd >= 0) close(fd);
        }
    }
    lingering_peers(const lingering_peers&) = delete;
    lingering_peers& operator=(const lingering_peers&) = delete;

    long opened() const { return opened_.load(); }
    long closed_by_server() const { return closed_.load(); }
    int connected_now() const { return connected_.load(); }

private:
    int open_one() const {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof(one));
        sockaddr_in from{}, to{};
        qv_fillsa4(&from, source_, 0);
        qv_fillsa4(&to, "127.0.0.1", static_cast<int>(port_));
        if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0 ||
            (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0 &&
             errno != EINPROGRESS)) {
            close(fd);
            return -1;
        }
        return fd;
    }

    void run() {
        std::vector<bool> open(fds_.size(), false);
        while (!done_) {
            std::vector<pollfd> waits;
            for (size_t i = 0; i < fds_.size(); ++i) {
                if (fds_[i] < 0) {
                    fds_[i] = open_one();
                    open[i] = false;
                }
                short events = open[i] ? POLLIN : POLLOUT;
                waits.push_back({fds_[i], events, 0});
            }
            if (poll(waits.data(), waits.size(), 20) <= 0) continue;
            for (size_t i = 0; i < fds_.size(); ++i) {
                if (waits[i].revents == 0 || fds_[i] < 0) continue;
                bool lost = false;
                if (!open[i]) {
                    int error = 0;
                    socklen_t len = sizeof(error);
                    getsockopt(fds_[i], SOL_SOCKET, SO_ERROR, &error, &len);
                    lost = error != 0 ||
                           (!opening_.empty() &&
                            send(fds_[i], opening_.data(), opening_.size(), MSG_NOSIGNAL) !=
                                static_cast<ssize_t>(opening_.size()));
                    if (!lost) {
                        open[i] = true;
                        ++opened_;
                        ++connected_;
                    }
                } else {
                    char sink[256];
                    ssize_t n = recv(fds_[i], sink, sizeof(sink), 0);
                    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                        lost = true;
                        ++closed_;
                        --connected_;
                    }
                }
                if (lost) {
                    close(fds_[i]);
                    fds_[i] = -1;
                }
            }
        }
    }

    unsigned port_;
    const char* source_;
    std::string opening_;
    std::vector<int> fds_;  // the peer thread's own
    std::atomic<bool> done_{false};
    std::atomic<long> opened_{0};
    std::atomic<long> closed_{0};
    std::atomic<int> connected_{0};
    std::thread thread_;
};

class Telmond : public ::testing::Test {
protected:
    void SetUp() override { install_.add_program("telmond"); }
    void TearDown() override { daemon_.stop(); }

    // One cluster "beijing" under a root of the test's own, the daemon's
    // worker count, any further sections, and its port: a fixed one, or
    // one that start() finds free.
    void configure(int threads, const std::string& extra = "",
                   const std::string& hosts = vorlin_test::zk_hosts(), unsigned port = 0) {
        threads_ = threads;
        extra_ = extra;
        hosts_ = hosts;
        if (port != 0) port_ = port;
        fixed_port_ = port != 0;
        if (root_.empty()) root_ = vorlin_test::unique_root_path();
        write_conf();
    }

    void write_conf() {
        install_.configure(
            "[zookeeper]\ncluster_on : 1\nhosts : " + hosts_ +
            "\nroot : /unused\ndestroy_password : daemon-confirmation\n[@cluster]\nid : "
            "beijing\nhosts : " +
            hosts_ + "\nroot : " + root_ + "\nusername : u\npassword : p\n[daemon]\nport : " +
            std::to_string(port_) + "\nthread : " + std::to_string(threads_) + "\n" + extra_);
    }

    // The cluster's nodes and the IDCs a and b, made by the command-line
    // tool (which runs locally: the configuration names no daemon address).
    void populate() {
        for (std::vector<std::string> words : {std::vector<std::string>{"cluster", "create"},
                                               {"idc", "add", "--idc-id=a", "--data={}"},
                                               {"idc", "add", "--idc-id=b", "--data={}"}}) {
            program_outcome made = install_.run(words);
            ASSERT_EQ(0, made.status) << made.err;
        }
    }

    // Starts the daemon and waits until it answers (or, with `answers`
    // false, until its port accepts): on the fixed port, else on a free one.
    void start(bool answers = true) {
        if (fixed_port_) {
            ASSERT_TRUE(launch(answers)) << output();
            return;
        }
        port_ = vorlin_test::start_on_free_port([&](unsigned port) {
            port_ = port;
            write_conf();
            return launch(answers);
        });
    }

    // False when the port was taken before the daemon bound it; throws (a
    // failure of the test) when it did not start for another reason.
    bool launch(bool answers) {
        if (before_launch_) before_launch_(port_);
        daemon_.start({install_.bin("telmond")}, out_.file("telmond.out"));
        bool up = wait_until([&] {
            return !daemon_.running() ||
                   (answers ? cli_exchange(port_, {"vorlin", "cluster", "list"}).answered
                            : vorlin_test::port_accepts(port_));
        });
        if (daemon_.running()) {
            if (!up) throw std::runtime_error("the daemon does not answer: " + output());
            return true;
        }
        std::string said = output();
        if (said.find("]cli server bind to " + std::to_string(port_) + " failed") !=
            std::string::npos) {
            return false;
        }
        throw std::runtime_error("the daemon did not start: " + said);
    }

    int terminate() {
        kill(daemon_.pid(), SIGTERM);
        return daemon_.wait_exit_for(std::chrono::seconds(60));
    }

    std::string output() const {
        return vorlin_test::read_file(out_.file("telmond.out")) + install_.daemon_log();
    }

    vorlin_test::vorlin_install install_;
    vorlin_test::temp_dir out_;
    vorlin_test::child_process daemon_;
    unsigned port_ = 0;
    // Runs with the port just before the daemon starts on it.
    std::function<void(unsigned)> before_launch_;
    bool fixed_port_ = false;
    int threads_ = 0;
    std::string extra_;
    std::string hosts_;
    std::string root_;
};

TEST_F(Telmond, EightWorkersServeFortyConcurrentClients) {
    // The loopback client's fixed port is free in a network of the test's
    // own, where ZooKeeper must run too.
    vorlin_test::enter_private_network();
    vorlin_test::private_zk_server zk;
    // Every peer admitted, as written: the log says so.
    configure(8, "[auth_server]\nmode : 0\n", zk.hosts(), 6666);
    ASSERT_NO_FATAL_FAILURE(populate());
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_NE(std::string::npos,
              install_.daemon_log().find("authentication is off, every peer may run commands"));
    size_t handled_before = count_of(install_.daemon_log(), "]handle request from");
    // Half loopback-client processes, half protocol clients, three
    // requests each, let go together.
    std::atomic<bool> go{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 40; ++i) {
        clients.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            for (int round = 0; round < 3; ++round) {
                if (i % 2 == 0) {
                    program_outcome got = vorlin_test::run_program_streams(
                        {vorlin_test::program_path("vorlin_tiny"), "idc", "list"});
                    if (got.status != 0 || got.out != "a\nb\n" || !got.err.empty()) ++failures;
                } else {
                    cli_reply got = cli_exchange(6666, kIdcList);
                    if (!got.answered || got.code != 0 || got.out != "a\nb\n") ++failures;
                }
            }
        });
    }
    go = true;
    for (std::thread& t : clients) t.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(handled_before + 120, count_of(install_.daemon_log(), "]handle request from"));
    EXPECT_EQ(0, terminate());
}

TEST_F(Telmond, StartUpFailuresExitWithMinusOne) {
    struct Case {
        const char* name;
        std::string conf;  // empty: no configuration file
        std::string err;   // the end of standard error
        std::string log;   // a line of the daemon's log, "" for none
    } cases[] = {
        {"no configuration", "", "load conf failed\n", ""},
        {"no port", "[daemon]\nthread : 2\n", "start telmond failed\n",
         "cli server is not inited, start failed"},
        {"no worker", "[daemon]\nport : 1\nthread : 0\n", "start telmond failed\n",
         "cli server has no worker thread, start failed"},
        {"port in use", "", "start telmond failed\n", "cli server bind to "},
    };
    int busy = qv_tcplisten(0, 5);
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    ASSERT_EQ(0, getsockname(busy, reinterpret_cast<sockaddr*>(&addr), &len));
    cases[3].conf = "[daemon]\nport : " + std::to_string(ntohs(addr.sin_port)) + "\nthread : 1\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.conf.empty()) {
            unlink((install_.bin("vorlin.conf")).c_str());
        } else {
            install_.configure("[zookeeper]\nhosts : " + vorlin_test::zk_hosts() + "\nroot : /r\n" +
                               c.conf);
        }
        program_outcome got = vorlin_test::run_program_streams({install_.bin("telmond")});
        EXPECT_EQ(255, got.status);
        ASSERT_GE(got.err.size(), c.err.size());
        EXPECT_EQ(c.err, got.err.substr(got.err.size() - c.err.size())) << got.err;
        if (!c.log.empty()) {
            EXPECT_NE(std::string::npos, install_.daemon_log().find(c.log));
        }
    }
    close(busy);
}

TEST_F(Telmond, APortTakenBeforeTheDaemonBindsItIsExchangedForAnother) {
    configure(1);
    ASSERT_NO_FATAL_FAILURE(populate());
    // Someone else binds the first port chosen, after it was found free.
    int taker = -1;
    unsigned taken = 0;
    before_launch_ = [&](unsigned port) {
        if (taker >= 0) return;
        taken = port;
        taker = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        qv_fillsa4(&at, "127.0.0.1", static_cast<int>(port));
        EXPECT_EQ(0, bind(taker, reinterpret_cast<sockaddr*>(&at), sizeof(at)));
    };
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_NE(taken, port_);
    EXPECT_EQ("a\nb\n", cli_exchange(port_, kIdcList).out);
    EXPECT_EQ(0, terminate());
    close(taker);
}

TEST_F(Telmond, AParseErrorAnswersMinusOneAndTheConnectionServesTheNextRequest) {
    configure(2);
    ASSERT_NO_FATAL_FAILURE(populate());
    ASSERT_NO_FATAL_FAILURE(start());
    size_t handled_before = count_of(install_.daemon_log(), "]handle request from 127.0.0.1");
    cli_test_client client(port_);
    cli_reply bad = client.request({"vorlin", "idc", "list", "--no-such-option"});
    ASSERT_TRUE(bad.answered);
    EXPECT_EQ(-1, bad.code);
    EXPECT_EQ("", bad.out);
    EXPECT_EQ(0u, bad.err.find("unkonw option \"--no-such-option\"\n")) << bad.err;
    cli_reply good = client.request(kIdcList);
    ASSERT_TRUE(good.answered);
    EXPECT_EQ(0, good.code);
    EXPECT_EQ("a\nb\n", good.out);
    EXPECT_EQ("", good.err);
    // A handler's failure is an answer too; the connection stays.
    cli_reply missing = client.request({"vorlin", "idc", "list", "--cluster-id=nowhere"});
    ASSERT_TRUE(missing.answered);
    EXPECT_EQ(1, missing.code);
    EXPECT_EQ("cluster \"nowhere\" is not found\n", missing.err);
    // The configured confirmation replaces the built-in one here too.
    cli_reply refused =
        client.request({"vorlin", "cluster", "destroy", "--password=tolverd@rim_hx#KQ728&PZ064"});
    EXPECT_EQ(1, refused.code);
    EXPECT_EQ("invalid password, HAHA\nerror happened while handle cluster: beijing\n",
              refused.err);
    EXPECT_TRUE(client.request(kIdcList).answered);

    std::string log = install_.daemon_log();
    EXPECT_EQ(handled_before + 5, count_of(log, "]handle request from 127.0.0.1")) << log;
    // No mode configured: only this host's peers are served, and the log
    // says how to open the daemon.
    EXPECT_NE(std::string::npos,
              log.find("no auth_server configed, only loopback peers (127.0.0.0/8) may run "
                       "commands; write mode : 0 in [auth_server] to admit every peer"))
        << log;
    EXPECT_EQ(std::string::npos, log.find("authentication is off")) << log;
    EXPECT_EQ(0, terminate());
}

TEST_F(Telmond, HostileInputNeverStopsTheDaemon) {
    configure(4, "[auth_server]\nmode : 2\n@white_ip : 127.0.0.1\n@token : hostile-test-token\n");
    ASSERT_NO_FATAL_FAILURE(populate());
    ASSERT_NO_FATAL_FAILURE(start());

    // Sends the head at once, then one byte a second: it may hold a worker
    // only for the receive limit.
    std::atomic<long> slow_closed_after_ms{-1};
    std::thread slow([&] {
        cli_test_client client(port_);
        auto begun = std::chrono::steady_clock::now();
        if (!client.send_raw(le32(0) + le32(100))) return;
        for (int i = 0; i < 30; ++i) {
            if (vorlin_test::closed_by_peer(client.fd(), 1000) || !client.send_raw("x")) {
                slow_closed_after_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - begun)
                                           .count();
                return;
            }
        }
    });

    std::string deep = "--data=";
    for (int i = 0; i < 100000; ++i) deep += "{\"a\":";
    deep += "1" + std::string(100000, '}');
    std::string nul_area(20000, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        int reply;  // the handshake's 4-byte reply, -1 for none
    } cases[] = {
        {"msg_len 0xFFFFFFFF", le32(0) + le32(0xFFFFFFFF), -1},
        {"msg_len above 8 MiB", le32(0) + le32((8u << 20) + 1), -1},
        {"argc above argv_len", le32(0) + le32(12) + le32(5) + le32(4) + std::string("a\0b\0", 4),
         -1},
        {"a missing NUL",
         le32(0) + le32(13) + le32(2) + le32(5) + "ab" + std::string(1, '\0') + "cd", -1},
        {"argc above the limit", le32(0) + le32(8 + 20000) + le32(20000) + le32(20000) + nul_area,
         -1},
        {"protocol version 1", le32(1) + le32(12) + le32(1) + le32(4) + std::string("abc\0", 4),
         -1},
        {"auth_len 0xFFFFFFFF", le32(kAuthMagic) + le32(1) + le32(0xFFFFFFFF), 1},
        {"auth_type 7", le32(kAuthMagic) + le32(7) + le32(0), 1},
        {"magic then silence", le32(kAuthMagic), -1},
    };
    long rss_before = status_kb(daemon_.pid(), "VmHWM");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cli_test_client client(port_);
        // No fatal failure while the slow client runs.
        EXPECT_TRUE(client.send_raw(c.bytes));
        if (c.reply >= 0) {
            char reply[4] = {};
            EXPECT_EQ(4, vorlin_test::recv_within(client.fd(), reply, sizeof(reply), 5000));
            EXPECT_EQ(le32(static_cast<uint32_t>(c.reply)), std::string(reply, 4));
        }
        EXPECT_TRUE(vorlin_test::closed_by_peer(client.fd(), 3000));
        cli_reply after = cli_exchange(port_, kIdcList);
        EXPECT_TRUE(after.answered);
        EXPECT_EQ("a\nb\n", after.out);
    }
    // Refused by the JSON reader, as deep as it is: the worker lives on.
    cli_reply deep_reply = cli_exchange(port_, {"vorlin", "idc", "add", "--idc-id=deep", deep});
    EXPECT_TRUE(deep_reply.answered);
    EXPECT_EQ(1, deep_reply.code);
    EXPECT_EQ("a\nb\n", cli_exchange(port_, kIdcList).out);

    slow.join();
    EXPECT_GE(slow_closed_after_ms.load(), 4000);
    EXPECT_LE(slow_closed_after_ms.load(), 15000);
    EXPECT_TRUE(cli_exchange(port_, kIdcList).answered);
    long rss_after = status_kb(daemon_.pid(), "VmHWM");
    EXPECT_LT(rss_after - rss_before, 64 * 1024) << rss_before << " kB before, " << rss_after;
    std::string log = install_.daemon_log();
    EXPECT_NE(std::string::npos, log.find("refused, the limit is 8388608")) << log;
    EXPECT_NE(std::string::npos, log.find("arguments from 127.0.0.1 refused, the limit is 16384"));
    EXPECT_NE(std::string::npos, log.find("]recv request from 127.0.0.1 timed out after 5000 ms"));
    EXPECT_EQ(0, terminate());
}

TEST_F(Telmond, SlowAndSilentPeersNeverDelayAListedClientBeyondASecond) {
    ASSERT_TRUE(vorlin_test::raise_fd_limit(2048));
    configure(8, "[auth_server]\nmode : 2\n@white_ip : 127.0.0.1\n");
    ASSERT_NO_FATAL_FAILURE(populate());
    ASSERT_NO_FATAL_FAILURE(start());
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const auto kLimit = std::chrono::milliseconds(5000);
#else
    const auto kLimit = std::chrono::milliseconds(1000);
#endif
    struct Case {
        const char* name;
        const char* source;
        std::string opening;
    } cases[] = {
        // Seven bytes of a request head, then nothing until closed.
        {"slow", "127.0.0.1", std::string("\0\0\0\0\x40\0\0", 7)},
        // Nothing at all, from an address the white list does not name.
        {"silent", "127.0.0.2", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lingering_peers peers(port_, 200, c.source, c.opening);
        ASSERT_TRUE(wait_until([&] { return peers.opened() >= 200; }, std::chrono::seconds(20)))
            << peers.opened() << " peers connected";
        long closed_before = peers.closed_by_server();
        int requests = 0;
        auto slowest = std::chrono::milliseconds(0);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end) {
            auto begun = std::chrono::steady_clock::now();
            cli_reply got = cli_exchange(port_, kIdcList, "127.0.0.1", 10000);
            auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - begun);
            ++requests;
            slowest = std::max(slowest, took);
            ASSERT_TRUE(got.answered)
                << "request " << requests << " after " << took.count() << " ms";
            ASSERT_EQ("a\nb\n", got.out);
        }
        EXPECT_LE(slowest.count(), kLimit.count()) << requests << " requests";
        // The peers were there all along: the silent ones are refused within
        // a tenth of a second, and come back.
        if (c.opening.empty()) {
            EXPECT_LE(closed_before + 400, peers.closed_by_server());
        } else {
            EXPECT_LE(150, peers.connected_now());
        }
    }
    EXPECT_EQ(0, terminate());
}

TEST_F(Telmond, SigusrReloadsTheWhiteListUnderLoadAndAFailedReloadKeepsIt) {
    auto white_list = [](const char* a, const char* b) {
        return std::string("[auth_server]\nmode : 1\n@white_ip : ") + a + "\n@white_ip : " + b +
               "\n";
    };
    configure(4, white_list("127.0.0.1", "127.0.0.3"));
    ASSERT_NO_FATAL_FAILURE(populate());
    ASSERT_NO_FATAL_FAILURE(start());
    // A copy: configure() below sets port_ again while the load runs.
    int port = static_cast<int>(port_);
    auto served_from = [port](const char* source) {
        return cli_exchange(port, kIdcList, source).answered;
    };
    ASSERT_FALSE(served_from("127.0.0.2"));

    // 127.0.0.3 stays listed throughout: none of its requests may fail.
    std::atomic<bool> done{false};
    std::atomic<int> served{0}, failed{0};
    std::vector<std::thread> load;
    for (int i = 0; i < 4; ++i) {
        load.emplace_back([&] {
            while (!done) {
                cli_reply got = cli_exchange(port, kIdcList, "127.0.0.3");
                (got.answered && got.code == 0 ? served : failed)++;
            }
        });
    }
    wait_until([&] { return served >= 50; });
    configure(4, white_list("127.0.0.2", "127.0.0.3"), vorlin_test::zk_hosts(), port_);
    kill(daemon_.pid(), SIGUSR1);
    EXPECT_TRUE(wait_until([&] { return served_from("127.0.0.2"); }));
    EXPECT_FALSE(served_from("127.0.0.1"));

    // Unreadable: nothing changes.
    std::string conf = install_.bin("vorlin.conf");
    ASSERT_EQ(0, rename(conf.c_str(), (conf + ".away").c_str()));
    kill(daemon_.pid(), SIGUSR1);
    EXPECT_TRUE(wait_until([&] {
        return install_.daemon_log().find("reload failed, whilte load conf") != std::string::npos;
    }));
    EXPECT_TRUE(served_from("127.0.0.2"));
    EXPECT_FALSE(served_from("127.0.0.1"));
    done = true;
    for (std::thread& t : load) t.join();
    EXPECT_EQ(0, failed.load());
    EXPECT_LT(50, served.load());
    EXPECT_EQ(0, terminate()) << output();
}

TEST_F(Telmond, SigtermAnswersTheRequestsInFlightThenExitsZero) {
    vorlin_test::private_zk_server zk;
    configure(4, "", zk.hosts());
    ASSERT_NO_FATAL_FAILURE(populate());
    ASSERT_NO_FATAL_FAILURE(start());
    size_t handled_before = count_of(install_.daemon_log(), "]handle request from");
    // With ZooKeeper frozen, each command waits in its worker.
    zk.pause();
    std::vector<cli_reply> replies(4);
    std::vector<std::thread> clients;
    for (cli_reply& reply : replies) {
        clients.emplace_back([this, &reply] { reply = cli_exchange(port_, kIdcList); });
    }
    EXPECT_TRUE(wait_until([&] {
        return count_of(install_.daemon_log(), "]handle request from") == handled_before + 4;
    }));
    kill(daemon_.pid(), SIGTERM);
    EXPECT_EQ(-2, daemon_.wait_exit_for(std::chrono::milliseconds(500)));
    zk.resume();
    for (std::thread& t : clients) t.join();
    for (const cli_reply& reply : replies) {
        // ZooKeeper may have failed the command meanwhile: an answer either way.
        EXPECT_TRUE(reply.answered);
    }
    EXPECT_EQ(0, daemon_.wait_exit_for(std::chrono::seconds(60))) << output();
}

TEST_F(Telmond, AWorkerWithoutSessionsAnswersOneAndConnectsForTheNextRequest) {
    vorlin_test::private_zk_server zk(200, false);
    configure(1, "", zk.hosts());
    // The worker gives up its first connect after ten seconds, then tries
    // again for the request, as long again.
    ASSERT_NO_FATAL_FAILURE(start(false));
    cli_reply down = cli_exchange(port_, {"vorlin", "cluster", "list"}, "127.0.0.1", 60000);
    ASSERT_TRUE(down.answered) << output();
    EXPECT_EQ(1, down.code);
    EXPECT_EQ("connect to zookeeper failed, refer log for detail\n", down.err);
    zk.start();
    cli_reply up = cli_exchange(port_, {"vorlin", "cluster", "list"}, "127.0.0.1", 60000);
    ASSERT_TRUE(up.answered);
    EXPECT_EQ(0, up.code);
    EXPECT_EQ("beijing\n", up.out);
    EXPECT_EQ(0, terminate());
}

TEST_F(Telmond, TheFiveHundredFirstConnectionIsClosedAtOnceAndTheServiceRecovers) {
    ASSERT_TRUE(vorlin_test::raise_fd_limit(2048));
    configure(2);
    ASSERT_NO_FATAL_FAILURE(populate());
    ASSERT_NO_FATAL_FAILURE(start());
    std::vector<int> idle;
    auto begun = std::chrono::steady_clock::now();
    for (int i = 0; i < 600; ++i) {
        // The daemon listens with a backlog of 20: a connection that finds
        // the queue full waits a second for its handshake to be retried.
        while (i % 8 == 0 && accept_queue(port_) >= 10) usleep(100);
        int fd = vorlin_test::connect_loopback(static_cast<int>(port_));
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    // Beyond the table's 500 places: closed as soon as the pool takes them.
    for (int i = 500; i < 600; ++i) EXPECT_TRUE(vorlin_test::closed_by_peer(idle[i], 1000)) << i;
    // An idle connection lives at least a second (two on the whole-second
    // clock), so unless the machine stalled the first 500 are all open.
    if (std::chrono::steady_clock::now() - begun < std::chrono::milliseconds(900)) {
        for (int i = 0; i < 500; ++i) EXPECT_TRUE(vorlin_test::open_and_quiet(idle[i])) << i;
    }
    for (int fd : idle) close(fd);
    EXPECT_TRUE(wait_until([this] { return cli_exchange(port_, kIdcList).out == "a\nb\n"; }));
    EXPECT_NE(std::string::npos, install_.daemon_log().find("overflow")) << output();
    EXPECT_EQ(0, terminate());
}

}  // namespace
