// Real servers for the tests: where the shared ZooKeeper and memcached of the
// test run are (scripts/test exports them), a root path of its own for every
// test, private ZooKeeper and memcached processes for the tests that stop,
// restart or expire something, the system's programs run as child processes,
// and a private network for programs with a fixed port. Header-only; every helper is meant for the
// one thread that runs the test body.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <net/if.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_util.h"

namespace vorlin_test {

// Throws (GoogleTest reports the text as the test's failure) when the test
// run did not start its servers.
inline std::string require_env(const char* name) {
    const char* value = getenv(name);
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(std::string("environment variable ") + name +
                                 " is not set: run the tests through scripts/test, or first "
                                 "`. scripts/services.sh; services_start` in this shell");
    }
    return value;
}

inline std::string zk_hosts() {
    return require_env("VORLIN_TEST_ZK_HOSTS");
}
inline std::string memcached_host() {
    return require_env("VORLIN_TEST_MEMCACHED_HOST");
}
inline unsigned memcached_port() {
    return static_cast<unsigned>(std::stoul(require_env("VORLIN_TEST_MEMCACHED_PORT")));
}
inline std::string zk_classpath() {
    return require_env("VORLIN_TEST_ZK_CLASSPATH");
}

// "/vorlin_test_<suite>_<test>_<pid>_<n>": a path no other test (nor an
// earlier run against the same server) uses. Its parent is the root node,
// which always exists.
inline std::string unique_root_path(const char* tag = "") {
    static int serial = 0;
    std::string name = "vorlin_test";
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info != nullptr) {
        name += std::string("_") + info->test_suite_name() + "_" + info->name();
    }
    if (*tag != '\0') name += std::string("_") + tag;
    for (char& c : name) {
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
    }
    return "/" + name + "_" + std::to_string(getpid()) + "_" +
           std::to_string(static_cast<long long>(time(nullptr))) + "_" + std::to_string(++serial);
}

// Polls `ready` every 20 ms for up to `limit`.
inline bool wait_until(const std::function<bool()>& ready,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// 127.0.0.1:port, for bind() and connect().
inline sockaddr_in loopback_address(unsigned port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
}

// A port on the loopback interface that nothing listens on right now.
inline unsigned free_loopback_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr = loopback_address(0);
    socklen_t len = sizeof(addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        throw std::runtime_error("no free loopback port");
    }
    close(fd);
    return ntohs(addr.sin_port);
}

// `n` distinct ports on the loopback interface that nothing listens on
// right now.
inline std::vector<unsigned> free_loopback_ports(size_t n) {
    std::vector<unsigned> ports;
    while (ports.size() < n) {
        unsigned port = free_loopback_port();
        if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
    }
    return ports;
}

// Starts a server on `n` loopback ports free when chosen: start(ports)
// answers whether the server came up on them, false when one was taken
// already. A port free when chosen may be taken before the server binds it
// (by another test's connection, say): other ports are tried then, up to
// `tries` times, so that no test depends on being run again. Answers the
// ports the server is on.
inline std::vector<unsigned> start_on_free_ports(
    size_t n, const std::function<bool(const std::vector<unsigned>& ports)>& start, int tries = 5) {
    for (int i = 0; i < tries; ++i) {
        std::vector<unsigned> ports = free_loopback_ports(n);
        if (start(ports)) return ports;
    }
    throw std::runtime_error("the server came up on none of " + std::to_string(tries) +
                             " sets of free loopback ports");
}

inline unsigned start_on_free_port(const std::function<bool(unsigned port)>& start, int tries = 5) {
    return start_on_free_ports(
        1, [&](const std::vector<unsigned>& ports) { return start(ports[0]); }, tries)[0];
}

// The servers log warnings and errors only (a bind that failed among them),
// with the logger the classpath of scripts/services.sh names.
const char kZkLogLevel[] = "-Dorg.slf4j.simpleLogger.defaultLogLevel=warn";

// Whether a server's log says the port it wanted was taken.
inline bool port_was_taken(const std::string& log) {
    return log.find("Address already in use") != std::string::npos;
}

// Sends `request` to 127.0.0.1:port and answers what the server writes back
// before closing (empty when nothing listens).
inline std::string loopback_exchange(unsigned port, const std::string& request) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return "";
    sockaddr_in addr = loopback_address(port);
    std::string answer;
    timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        char chunk[4096];
        ssize_t n;
        while ((n = read(fd, chunk, sizeof(chunk))) > 0)
            answer.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return answer;
}

// Whether the ZooKeeper server on `port` serves requests and is the one
// whose data lives in `data_dir` (another may have taken the port).
inline bool zk_serves_from(unsigned port, const std::string& data_dir) {
    std::string mode = loopback_exchange(port, "srvr");
    return (mode.find("Mode: ") != std::string::npos &&
            mode.find("Mode: observer") == std::string::npos) &&
           loopback_exchange(port, "conf").find("dataDir=" + data_dir) != std::string::npos;
}

inline bool port_accepts(unsigned port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr = loopback_address(port);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    return ok;
}

// One child process, started with its output in a log file and stopped by
// its own process id (SIGTERM, then SIGKILL after five seconds).
class child_process {
public:
    child_process() = default;
    ~child_process() { stop(); }
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    // Standard output and standard error both go to `log_path`, unless
    // `err_path` names a file of their own for the errors. `before_exec`
    // runs in the child just before the exec (async-signal-safe calls only),
    // to start the program in a prepared process state.
    void start(const std::vector<std::string>& args, const std::string& log_path,
               const std::string& err_path = "",
               const std::function<void()>& before_exec = nullptr) {
        stop();
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (!before_exec && spawn(argv, log_path, err_path)) return;
        // Only async-signal-safe calls between fork and exec: the test process
        // already runs ZooKeeper client threads.
        pid_t pid = fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        if (pid == 0) {
            int out = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            int err = err_path.empty()
                          ? out
                          : open(err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            int in = open("/dev/null", O_RDONLY);
            if (out >= 0) dup2(out, 1);
            if (err >= 0) dup2(err, 2);
            if (in >= 0) dup2(in, 0);
            if (before_exec) before_exec();
            execvp(argv[0], argv.data());
            _exit(127);
        }
        pid_ = pid;
    }

    bool running() {
        if (pid_ <= 0) return false;
        if (waitpid(pid_, nullptr, WNOHANG) == 0) return true;
        pid_ = -1;
        return false;
    }

    // Freezes and thaws the process (its sockets stay open but silent).
    void pause() {
        if (pid_ > 0) kill(pid_, SIGSTOP);
    }
    void resume() {
        if (pid_ > 0) kill(pid_, SIGCONT);
    }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        kill(pid_, SIGCONT);
        for (int i = 0; i < 250; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) != 0) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // Waits for the process to end by itself; answers its exit status.
    int wait_exit() {
        int status = 0;
        if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Waits up to `limit` for the process to end by itself: its exit
    // status, -1 when a signal ended it, -2 when it still runs.
    int wait_exit_for(std::chrono::milliseconds limit) {
        if (pid_ <= 0) return -1;
        int status = 0;
        bool ended = wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
        if (!ended) return -2;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid() const { return pid_; }

private:
    // Starts the program without copying this process: a fork copies the
    // page tables of every thread's memory and holds the others' page faults
    // meanwhile, and a test with many threads (clients of a daemon, say)
    // that starts programs from several of them at once stalls its own
    // threads for seconds on a loaded machine. False when it cannot (the
    // fork path then reports the failure as it always has).
    bool spawn(const std::vector<char*>& argv, const std::string& log_path,
               const std::string& err_path) {
        posix_spawn_file_actions_t actions;
        if (posix_spawn_file_actions_init(&actions) != 0) return false;
        const int kWrite = O_WRONLY | O_CREAT | O_APPEND;
        bool ready =
            posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), kWrite, 0600) == 0 &&
            (err_path.empty() ? posix_spawn_file_actions_adddup2(&actions, 1, 2) == 0
                              : posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(),
                                                                 kWrite, 0600) == 0) &&
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0;
        pid_t pid = -1;
        bool started =
            ready && posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        if (started) pid_ = pid;
        return started;
    }

    pid_t pid_ = -1;
};

// Runs a program to its end and answers what it wrote to standard output
// and standard error.
inline std::string run_program(const std::vector<std::string>& args) {
    temp_dir dir;
    child_process process;
    process.start(args, dir.file("output"));
    process.wait_exit();
    return read_file(dir.file("output"));
}

// Forwards every connection made to a loopback port of its own to another
// loopback port while it is open (a bound port, which no port chosen later
// by free_loopback_port() can be); closed, its port refuses connections as a
// stopped server's does (it stays bound, so no one else takes it). Lets a
// test show a server to clients only once it serves, or cut a client off
// without a word: frozen, it keeps every connection open and carries no
// byte either way, as a network that drops everything does. Its own thread
// carries the bytes; open(), freeze(), thaw(), drop_links() and close()
// belong to the test's thread.
class loopback_relay {
public:
    loopback_relay() {
        bind_listener(0);
        port_ = listening_port(listener_);
    }
    ~loopback_relay() {
        stop_forwarding();
        ::close(listener_);
    }
    loopback_relay(const loopback_relay&) = delete;
    loopback_relay& operator=(const loopback_relay&) = delete;

    void open(unsigned target) {
        if (thread_.joinable()) return;
        target_ = target;
        if (listen(listener_, 64) != 0 || pipe2(wake_, O_CLOEXEC) != 0)
            throw std::runtime_error("relay cannot listen on port " + std::to_string(port_));
        thread_ = std::thread([this] { run(); });
    }

    // Stops carrying bytes, and taking new connections off the backlog,
    // until thaw(); what was sent meanwhile arrives after the thaw.
    void freeze() { command(kFreeze); }
    void thaw() { command(kThaw); }
    // Ends every forwarded connection, as a restarting server does, and
    // goes on taking new ones.
    void drop_links() { command(kDrop); }

    // Ends every forwarded connection and refuses new ones.
    void close() {
        if (!thread_.joinable()) return;
        stop_forwarding();
        // A listening socket cannot stop listening: bind a fresh one.
        ::close(listener_);
        bind_listener(port_);
    }

    unsigned port() const { return port_; }

private:
    static constexpr char kStop = 0;
    static constexpr char kFreeze = 1;
    static constexpr char kThaw = 2;
    static constexpr char kDrop = 3;

    // A byte or two in a pipe the relay empties at once: it cannot fail.
    void command(char what) {
        if (thread_.joinable()) (void)!write(wake_[1], &what, 1);
    }

    void stop_forwarding() {
        if (!thread_.joinable()) return;
        command(kStop);
        thread_.join();
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    void bind_listener(unsigned port) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in addr = loopback_address(port);
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
            throw std::runtime_error("relay cannot bind port " + std::to_string(port));
    }

    // A connection to the target, or -1. Bounded: a frozen target whose
    // backlog is full would otherwise hold the relay (and its close()).
    int connect_target() const {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return -1;
        sockaddr_in addr = loopback_address(target_);
        int error = 0;
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            pollfd writable{fd, POLLOUT, 0};
            socklen_t len = sizeof(error);
            if (errno != EINPROGRESS || poll(&writable, 1, 2000) != 1 ||
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
                error = -1;
        }
        if (error != 0 || fcntl(fd, F_SETFL, 0) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // Moves what `from` has to `to`: false once either side is done.
    static bool pump(const pollfd& from, int to) {
        if (from.revents == 0) return true;
        char chunk[65536];
        ssize_t n = recv(from.fd, chunk, sizeof(chunk), 0);
        if (n <= 0) return false;
        for (ssize_t sent = 0; sent < n;) {
            ssize_t w = send(to, chunk + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
            if (w <= 0) return false;
            sent += w;
        }
        return true;
    }

    void run() {
        std::vector<std::pair<int, int>> links;  // (accepted, to the target)
        bool frozen = false;
        for (;;) {
            std::vector<pollfd> fds{{wake_[0], POLLIN, 0}};
            // Frozen, only the commands are read: the sockets' buffers fill.
            if (!frozen) {
                fds.push_back({listener_, POLLIN, 0});
                for (const auto& link : links) {
                    fds.push_back({link.first, POLLIN, 0});
                    fds.push_back({link.second, POLLIN, 0});
                }
            }
            if (poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[0].revents != 0) {
                char what = kStop;
                if (read(wake_[0], &what, 1) != 1 || what == kStop) break;
                if (what == kDrop) {
                    close_links(&links);
                } else {
                    frozen = what == kFreeze;
                }
                continue;
            }
            if (frozen) continue;
            std::vector<std::pair<int, int>> kept;
            for (size_t i = 0; i < links.size(); ++i) {
                if (pump(fds[2 + 2 * i], links[i].second) && pump(fds[3 + 2 * i], links[i].first)) {
                    kept.push_back(links[i]);
                } else {
                    ::close(links[i].first);
                    ::close(links[i].second);
                }
            }
            links.swap(kept);
            if (fds[1].revents != 0) {
                int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                int server = client >= 0 ? connect_target() : -1;
                if (server >= 0) {
                    links.emplace_back(client, server);
                } else if (client >= 0) {
                    ::close(client);
                }
            }
        }
        close_links(&links);
    }

    static void close_links(std::vector<std::pair<int, int>>* links) {
        for (const auto& link : *links) {
            ::close(link.first);
            ::close(link.second);
        }
        links->clear();
    }

    unsigned target_ = 0;
    unsigned port_ = 0;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

// Where the build put the program `name` (a target of vorlin_program).
inline std::string program_path(const std::string& name) {
    return std::string(VORLIN_TEST_PROGRAM_DIR) + "/" + name;
}

// What a program run to its end left behind.
struct program_outcome {
    int status;  // its exit status, -1 when a signal ended it
    std::string out;
    std::string err;
};

// Runs a program to its end with its standard output and standard error
// kept apart, in `working_dir` when one is named.
inline program_outcome run_program_streams(const std::vector<std::string>& args,
                                           const std::string& working_dir = "") {
    temp_dir dir;
    child_process process;
    const char* cwd = working_dir.c_str();
    if (working_dir.empty()) {
        process.start(args, dir.file("out"), dir.file("err"));
    } else {
        process.start(args, dir.file("out"), dir.file("err"), [cwd] {
            if (chdir(cwd) != 0) _exit(126);
        });
    }
    int status = process.wait_exit();
    return {status, read_file(dir.file("out")), read_file(dir.file("err"))};
}

// Moves the calling thread, and every thread and process it starts later,
// into a network namespace of its own with only the loopback interface, up:
// fixed ports such as a program's built-in one are free there, and parallel
// tests never meet. Call it before the test starts any thread.
inline void enter_private_network() {
    if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        throw std::runtime_error(std::string("cannot enter a network namespace of its own: ") +
                                 strerror(errno));
    }
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq lo{};
    strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &lo) == 0;
    lo.ifr_flags = static_cast<short>(lo.ifr_flags | IFF_UP);
    up = up && ioctl(fd, SIOCSIFFLAGS, &lo) == 0;
    if (fd >= 0) close(fd);
    if (!up) throw std::runtime_error("cannot bring the loopback interface up");
}

// A ZooKeeper server of the test's own on a free loopback port, with its
// data in a temporary directory, for tests that stop it or expire sessions.
// stop() and start() again keep the port and the data, so sessions survive
// an outage shorter than their time-out. Clients reach it through a relay
// that opens only once the server serves: a starting server accepts
// connections long before it answers them, and the client library waits
// two thirds of the session time-out on such a connection before it tries
// again.
class private_zk_server {
public:
    // `start_now` false leaves the port closed until start().
    explicit private_zk_server(int tick_ms = 200, bool start_now = true) : tick_ms_(tick_ms) {
        mkdir(dir_.file("data").c_str(), 0700);
        if (start_now) start();
    }

    // The first start picks the server's port (another, should the one
    // picked be taken meanwhile); a start after stop() keeps it.
    void start() {
        if (port_ == 0) {
            port_ = start_on_free_port([this](unsigned port) {
                port_ = port;
                return launch();
            });
        } else if (!launch()) {
            throw std::runtime_error("private ZooKeeper lost its port " + std::to_string(port_));
        }
        relay_.open(port_);
    }

    void stop() {
        relay_.close();
        process_.stop();
        // The port is free again once nothing accepts on it.
        wait_until([this] { return !port_accepts(port_); }, std::chrono::seconds(10));
    }

    // A frozen server keeps accepting connections but never answers.
    void pause() { process_.pause(); }
    void resume() { process_.resume(); }

    std::string hosts() const { return "127.0.0.1:" + std::to_string(relay_.port()); }
    unsigned port() const { return relay_.port(); }

private:
    // Starts the server on port_: true once it serves, false when the port
    // was taken; throws on any other failure.
    bool launch() {
        std::ofstream cfg(dir_.file("zoo.cfg"));
        cfg << "tickTime=" << tick_ms_ << "\ninitLimit=10\nsyncLimit=5\n"
            << "dataDir=" << dir_.file("data") << "\nclientPort=" << port_
            << "\nclientPortAddress=127.0.0.1\nadmin.enableServer=false\n"
            << "4lw.commands.whitelist=*\nmaxClientCnxns=0\n";
        cfg.close();
        unlink(dir_.file("server.log").c_str());
        process_.start({"java", "-Dzookeeper.log.dir=" + dir_.path(),
                        "-Dzookeeper.root.logger=INFO,CONSOLE", kZkLogLevel, "-cp", zk_classpath(),
                        "org.apache.zookeeper.server.ZooKeeperServerMain", dir_.file("zoo.cfg")},
                       dir_.file("server.log"));
        // "ruok" answers before requests are served; "srvr" names the mode only
        // once they are. A loaded machine may take many seconds to start Java.
        bool up = wait_until(
            [this] {
                return !process_.running() || port_was_taken(read_file(dir_.file("server.log"))) ||
                       zk_serves_from(port_, dir_.file("data"));
            },
            std::chrono::seconds(60));
        if (up && process_.running() && zk_serves_from(port_, dir_.file("data"))) return true;
        std::string log = read_file(dir_.file("server.log"));
        process_.stop();
        if (port_was_taken(log)) return false;
        throw std::runtime_error("private ZooKeeper did not start; its log:\n" + log);
    }

    temp_dir dir_;
    int tick_ms_;
    // Bound before the server's own port is chosen, so that the two differ.
    loopback_relay relay_;
    unsigned port_ = 0;  // the server's own; clients use the relay's
    child_process process_;
};

// Three ZooKeeper servers forming one ensemble on loopback, each with its
// own ports and data in a temporary directory, for tests that stop one of
// them (the leader, say) while clients go on.
class private_zk_ensemble {
public:
    static const int kServers = 3;

    explicit private_zk_ensemble(int tick_ms = 200) {
        std::vector<unsigned> ports = start_on_free_ports(
            3 * kServers,
            [&](const std::vector<unsigned>& chosen) { return launch(tick_ms, chosen); });
        for (int i = 0; i < kServers; ++i) client_ports_[i] = ports[3 * i];
    }

    // "127.0.0.1:<port>,..." of every server, stopped ones included.
    std::string hosts() const {
        std::string all;
        for (int i = 0; i < kServers; ++i)
            all +=
                (i == 0 ? "" : ",") + std::string("127.0.0.1:") + std::to_string(client_ports_[i]);
        return all;
    }

    // "leader" or "follower" while server `i` serves requests, else empty.
    std::string mode(int i) const {
        std::string answer = loopback_exchange(client_ports_[i], "srvr");
        if (answer.find("Mode: leader") != std::string::npos) return "leader";
        if (answer.find("Mode: follower") != std::string::npos) return "follower";
        return "";
    }
    // The server that leads now, or -1.
    int leader() const {
        for (int i = 0; i < kServers; ++i)
            if (mode(i) == "leader") return i;
        return -1;
    }

    void stop(int i) {
        processes_[i].stop();
        wait_until([this, i] { return !port_accepts(client_ports_[i]); }, std::chrono::seconds(10));
    }

private:
    std::string logs() const {
        std::string all;
        for (int i = 0; i < kServers; ++i)
            all += read_file(dir_.file("zk" + std::to_string(i + 1)) + "/server.log");
        return all;
    }

    // Starts the servers on the chosen client and quorum ports (three per
    // server): true once all serve, false when a port was taken; throws on
    // any other failure.
    bool launch(int tick_ms, const std::vector<unsigned>& ports) {
        std::string peers;
        for (int i = 0; i < kServers; ++i) {
            client_ports_[i] = ports[3 * i];
            peers += "server." + std::to_string(i + 1) +
                     "=127.0.0.1:" + std::to_string(ports[3 * i + 1]) + ":" +
                     std::to_string(ports[3 * i + 2]) + "\n";
        }
        for (int i = 0; i < kServers; ++i) {
            std::string dir = dir_.file("zk" + std::to_string(i + 1));
            mkdir(dir.c_str(), 0700);
            mkdir((dir + "/data").c_str(), 0700);
            unlink((dir + "/server.log").c_str());
            write_file(dir + "/data/myid", std::to_string(i + 1) + "\n");
            write_file(dir + "/zoo.cfg",
                       "tickTime=" + std::to_string(tick_ms) +
                           "\ninitLimit=10\nsyncLimit=5\ndataDir=" + dir +
                           "/data\nclientPort=" + std::to_string(client_ports_[i]) +
                           "\nclientPortAddress=127.0.0.1\nadmin.enableServer=false\n"
                           "4lw.commands.whitelist=*\nmaxClientCnxns=0\n" +
                           peers);
            processes_[i].start(
                {"java", "-Dzookeeper.log.dir=" + dir, "-Dzookeeper.root.logger=INFO,CONSOLE",
                 kZkLogLevel, "-cp", zk_classpath(),
                 "org.apache.zookeeper.server.quorum.QuorumPeerMain", dir + "/zoo.cfg"},
                dir + "/server.log");
        }
        auto all_serve = [this] {
            for (int i = 0; i < kServers; ++i) {
                if (!zk_serves_from(client_ports_[i],
                                    dir_.file("zk" + std::to_string(i + 1)) + "/data")) {
                    return false;
                }
            }
            return true;
        };
        bool up = wait_until([&] { return port_was_taken(logs()) || all_serve(); },
                             std::chrono::seconds(60));
        std::string all = logs();
        if (up && all_serve()) return true;
        for (child_process& process : processes_) process.stop();
        if (port_was_taken(all)) return false;
        throw std::runtime_error("private ZooKeeper ensemble did not start; its logs:\n" + all);
    }

    temp_dir dir_;
    unsigned client_ports_[kServers] = {};
    child_process processes_[kServers];
};

// memcached's count `name` among the "stats" of the server on `port`, -1
// when it gave none.
inline long memcached_stat(unsigned port, const std::string& name) {
    std::string stats = loopback_exchange(port, "stats\r\nquit\r\n");
    std::string head = "STAT " + name + " ";
    size_t at = stats.find(head);
    return at == std::string::npos ? -1 : atol(stats.c_str() + at + head.size());
}

// A memcached of the test's own, for tests that stop it.
class private_memcached {
public:
    private_memcached() {
        port_ = start_on_free_port([this](unsigned port) {
            port_ = port;
            return launch();
        });
    }

    // Again on the same port, after stop().
    void start() {
        if (!launch()) {
            throw std::runtime_error("private memcached lost its port " + std::to_string(port_));
        }
    }

    void stop() { process_.stop(); }
    unsigned port() const { return port_; }

private:
    // True once it serves on port_, false when the port was taken; throws
    // on any other failure.
    bool launch() {
        unlink(dir_.file("memcached.log").c_str());
        process_.start({"memcached", "-u", "root", "-l", "127.0.0.1", "-p", std::to_string(port_),
                        "-U", "0", "-m", "16"},
                       dir_.file("memcached.log"));
        // Another process that took the port would answer too: ours is the
        // one that names our process.
        std::string ours = "STAT pid " + std::to_string(process_.pid()) + "\r\n";
        auto serves = [&] {
            return loopback_exchange(port_, "stats\r\nquit\r\n").find(ours) != std::string::npos;
        };
        if (wait_until([&] { return !process_.running() || serves(); }, std::chrono::seconds(10)) &&
            serves()) {
            return true;
        }
        std::string log = read_file(dir_.file("memcached.log"));
        process_.stop();
        if (port_was_taken(log)) return false;
        throw std::runtime_error("private memcached did not start: " + log);
    }

    temp_dir dir_;
    unsigned port_ = 0;
    child_process process_;
};

}  // namespace vorlin_test
