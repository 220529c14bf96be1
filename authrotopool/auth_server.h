// The process-wide judge of new daemon connections: the authentication
// mode and two copies of the authenticators (white list and tokens), read
// from the `auth_server` section. A reload fills the copy not in use and
// switches to it only when everything loaded, so a failed reload changes
// nothing. A configuration that names no mode admits loopback peers only.
//
// The judge never reads or waits on a socket: a connection is judged by its
// peer's address when it is accepted, and, in the handshake mode, by the
// bytes it opens with as its reader receives them. Judging runs in the pool
// thread, loading in the daemon's main thread; one lock keeps a reload from
// refilling a copy while a judgement still reads it, and makes the switch of
// mode and copy one step.
#pragma once

#include "authrotopool/authenticator.h"
#include "rotopool/pool_lock.h"

// The modes: every peer, the white list, a handshake or the white list;
// and, when the configuration names none, loopback peers only.
enum {
    AUTH_MODE_LOOPBACK = -1,
    AUTH_MODE_OPEN = 0,
    AUTH_MODE_WHITE_LIST = 1,
    AUTH_MODE_HANDSHAKE = 2
};

// What the judge says of a connection: admitted, refused (close it), or not
// yet known: its opening must be judged as it arrives.
enum auth_verdict { AUTH_ADMIT = 0, AUTH_REFUSE = -1, AUTH_OPENING = 1 };

class auth_server {
public:
    auth_server();
    ~auth_server();
    auth_server(const auth_server&) = delete;
    auth_server& operator=(const auth_server&) = delete;

    // 0, or -1 with the settings in force left untouched.
    int load_conf(const vexcfg::Configure& conf) EXCLUDES(m_lock);
    // Judges a connection just accepted on `fd` from `peer`. AUTH_OPENING in
    // the handshake mode: it must open within kAuthWaitMs, and its opening
    // goes to judge_opening.
    auth_verdict judge_peer(int fd, const auth_peer& peer) EXCLUDES(m_lock);
    // Judges the bytes a connection has sent so far, from its first:
    // AUTH_OPENING while more are needed; else the verdict, `*used` the bytes
    // of a handshake (to be dropped: what follows is the first request) and
    // `*reply` the 4-byte answer to send before anything else (-1: none).
    auth_verdict judge_opening(const auth_peer& peer, const char* bytes, size_t n, size_t* used,
                               int* reply) EXCLUDES(m_lock);
    // The opening stopped short, out of time or closed by the peer, after
    // these n bytes: logs why, and answers the reply to attempt before the
    // close (-1: none).
    int opening_cut(const auth_peer& peer, const char* bytes, size_t n, bool timed_out)
        EXCLUDES(m_lock);
    // The white-list and token authenticators of the copy in use; valid
    // until the next load_conf, so only for the loading thread.
    Authenticator* const* get_current() EXCLUDES(m_lock);
    // The mode in force, an AUTH_MODE_ value.
    int get_mode() EXCLUDES(m_lock);

private:
    pool_mutex m_lock;
    Authenticator* m_tool[2][2] GUARDED_BY(m_lock);
    bool m_no_auth GUARDED_BY(m_lock);
    int m_current GUARDED_BY(m_lock);
    int m_mode GUARDED_BY(m_lock);
};

extern auth_server g_auth_server;
