// test-labels: threads
// Descriptors the logging library and the socket functions make are closed
// on exec from birth: a program the process starts (a script, a hook) gets
// none of its log files, log-server connections or sockets, whichever
// thread opened them and whenever it starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "qvlib/src/qv_log.h"
#include "qvlib/src/qv_net.h"
#include "qvlib/src/vexlog/appender/appender.h"
#include "qvlib/src/vexlog/appender/appender_factory.h"
#include "qvlib/src/vexlog/logcore.h"
#include "tests/qvlib/fake_log_server.h"
#include "tests/support/test_services.h"
#include "tests/support/test_util.h"
#include "tests/support/vexlog_devices.h"

using vexlog_test::event_with;
using vexlog_test::FakeLogServer;
using vexlog_test::make_device;
using vexspace::Appender;
using vexspace::AppenderFactory;
using vorlin_test::listening_port;
using vorlin_test::temp_dir;

TEST(Descriptors, NoneThatTheLoggingLibraryOrTheSocketFunctionsOpenReachesAStartedProgram) {
    temp_dir dir;
    FakeLogServer log_server;
    ASSERT_EQ(0, vexspace::init_log());
    const std::map<int, std::string> before = vorlin_test::open_descriptors();

    // Outputs of the logging library: a file, a file written by its own
    // thread, a log server (its sender's connection, and the backup file).
    for (const char* type : {"FILE", "AFILE"}) {
        std::string file = std::string(type) + ".log";
        std::unique_ptr<vex_device_t> dev = make_device(type, dir.path(), file.c_str());
        Appender* out = AppenderFactory::getAppender(*dev);
        ASSERT_NE(nullptr, out) << type;
        ASSERT_EQ(0, out->print(event_with(4, "line"))) << type;
    }
    std::unique_ptr<vex_device_t> net = make_device(
        "NET", "127.0.0.1:" + std::to_string(log_server.port()) + "/" + dir.path(), "net.log");
    Appender* shipped = AppenderFactory::getAppender(*net);
    ASSERT_NE(nullptr, shipped);
    ASSERT_EQ(0, shipped->print(event_with(4, "line")));
    ASSERT_TRUE(vorlin_test::wait_until([&] { return !log_server.text_of("net.log").empty(); }));

    // The plain log's files.
    qv_logstat_t stat{16, 0, 0};
    ASSERT_EQ(0, qv_openlog(dir.path().c_str(), "proc", &stat, 0, nullptr));

    // Sockets: listening, connected both ways, accepted, Unix-domain.
    int listener = qv_tcplisten(0, 0);
    ASSERT_GE(listener, 0);
    int port = listening_port(listener);
    ASSERT_GE(qv_tcpconnecto_ms("127.0.0.1", port, 2000), 0);
    ASSERT_GE(qv_accept(listener, nullptr, nullptr), 0);
    sockaddr_in addr;
    qv_fillsa4(&addr, "127.0.0.1", port);
    ASSERT_GE(qv_tcpconnect2(&addr), 0);
    std::string unix_path = dir.file("sock");
    ASSERT_GE(qv_tcpdomainlisten(unix_path.c_str(), 0), 0);
    ASSERT_GE(qv_tcpdomainconnect(unix_path.c_str()), 0);

    std::map<int, std::string> opened = vorlin_test::opened_since(before);
    std::set<std::string> inherited = vorlin_test::descriptors_after_exec();
    int files = 0;
    int sockets = 0;
    for (const auto& fd : opened) {
        const std::string& target = fd.second;
        files += target.compare(0, dir.path().size(), dir.path()) == 0 ? 1 : 0;
        sockets += target.compare(0, 7, "socket:") == 0 ? 1 : 0;
        EXPECT_NE(0, fcntl(fd.first, F_GETFD) & FD_CLOEXEC)
            << "not close-on-exec: " << fd.first << " " << target;
        EXPECT_EQ(0u, inherited.count(target)) << "a started program got " << target;
    }
    // FILE.log, AFILE.log, net.log (the backup) and the plain log's two.
    EXPECT_GE(files, 5);
    // The sender's connection, its peer in the server, the listener, two
    // connections and the one accepted, the Unix listener and its client.
    EXPECT_GE(sockets, 8);
    qv_closelog(0);
}
