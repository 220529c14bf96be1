// Feeds arbitrary bytes to the connection judge as the first bytes a new
// connection sends, in the mode that accepts a handshake, with tokens
// configured. The sending side is shut after the input, so every bounded
// read ends at once. Besides crashes and sanitizer reports, a finding is a
// judgement that breaks the protocol: a request consumed without a
// handshake, an admission without a configured token, or an admission
// whose reply was not 0.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "authrotopool/auth_server.h"
#include "configure/Configure.h"
#include "qvlib/src/qv_log.h"

namespace {

const char kToken[] = "fuzz-token";

bool set_up() {
    char dir[] = "/tmp/auth_fuzz.XXXXXX";
    if (mkdtemp(dir) == nullptr) abort();
    // Only fatal lines: every judgement logs, and the log is not under test.
    qv_logstat_t stat = {QV_LOG_FATAL, 0, 0};
    qv_openlog(dir, "fuzz", &stat, 0, nullptr);
    std::string path = std::string(dir) + "/auth.conf";
    FILE* f = fopen(path.c_str(), "w");
    if (f == nullptr) abort();
    fprintf(f, "[auth_server]\nmode : 2\n@white_ip : 10.1.2.3\n@token : %s\n@token : x\n", kToken);
    fclose(f);
    vexcfg::Configure conf;
    if (conf.load(dir, "auth.conf") != 0 || g_auth_server.load_conf(conf) != 0) abort();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = set_up();
    (void)ready;
    int fd[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fd) != 0) return 0;
    // Far below the socket buffer: the whole input is queued at once.
    if (size > 0 && send(fd[1], data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) abort();
    shutdown(fd[1], SHUT_WR);
    int verdict = g_auth_server.authenticate(fd[0]);
    if (verdict != 0 && verdict != -1) abort();

    uint32_t magic = 0;
    if (size >= 4) memcpy(&magic, data, 4);
    if (size >= 4 && magic != kAuthMagic) {
        // Not a handshake: refused (no peer address is listed) and unread.
        if (verdict != -1) abort();
        static char back[8192];
        if (recv(fd[0], back, sizeof(back), MSG_DONTWAIT) != static_cast<ssize_t>(size) ||
            memcmp(back, data, size) != 0) {
            abort();
        }
    }
    if (verdict == 0) {
        auth_msg head;
        if (size < sizeof(head)) abort();
        memcpy(&head, data, sizeof(head));
        std::string token(
            reinterpret_cast<const char*>(data) + sizeof(head),
            size - sizeof(head) < head.auth_len ? size - sizeof(head) : head.auth_len);
        token = token.c_str();
        if (head.auth_type != 1 || (token != kToken && token != "x")) abort();
        int32_t reply = -1;
        if (recv(fd[1], &reply, sizeof(reply), MSG_DONTWAIT) != sizeof(reply) || reply != 0)
            abort();
    }
    close(fd[0]);
    close(fd[1]);
    return 0;
}
