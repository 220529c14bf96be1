// Feeds arbitrary bytes to the connection judge as the first bytes a new
// connection sends, in the mode that accepts a handshake, with tokens
// configured; bytes the judge still waits for are taken as cut short by the
// peer's close. Besides crashes and sanitizer reports, a finding is a
// judgement that breaks the protocol: request bytes taken as a handshake's,
// an admission without a configured token, or an admission whose reply was
// not 0.
#include <arpa/inet.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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
    const char* bytes = reinterpret_cast<const char*>(data);
    // A peer the white list does not name.
    auth_peer peer = {htonl(0x7f000002), "127.0.0.2"};
    if (g_auth_server.judge_peer(3, peer) != AUTH_OPENING) abort();
    size_t used = 0;
    int reply = -1;
    auth_verdict verdict = g_auth_server.judge_opening(peer, bytes, size, &used, &reply);
    if (used > size) abort();
    if (verdict == AUTH_OPENING) {
        if (used != 0 || reply != -1) abort();
        reply = g_auth_server.opening_cut(peer, bytes, size, false);
        if (reply != -1 && reply != AuthError) abort();
        return 0;
    }

    uint32_t magic = 0;
    if (size >= 4) memcpy(&magic, data, 4);
    if (magic != kAuthMagic) {
        // Not a handshake: refused (no peer address is listed) and unread.
        if (size < 4 || verdict != AUTH_REFUSE || used != 0 || reply != -1) abort();
        return 0;
    }
    if (reply < 0 || (verdict == AUTH_ADMIT) != (reply == AuthSucceed)) abort();
    if (verdict == AUTH_ADMIT) {
        auth_msg head;
        if (size < sizeof(head)) abort();
        memcpy(&head, data, sizeof(head));
        if (head.auth_type != 1 || used != sizeof(head) + head.auth_len) abort();
        std::string token(bytes + sizeof(head), head.auth_len);
        token = token.c_str();
        if (token != kToken && token != "x") abort();
    }
    return 0;
}
