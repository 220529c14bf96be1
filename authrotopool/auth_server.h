// The process-wide judge of new daemon connections: the authentication
// mode and two copies of the authenticators (white list and tokens), read
// from the `auth_server` section. A reload fills the copy not in use and
// switches to it only when everything loaded, so a failed reload changes
// nothing. Judging runs in the pool thread, loading in the daemon's main
// thread; one lock keeps a reload from refilling a copy while a judgement
// still reads it, and makes the switch of mode and copy one step.
#pragma once

#include "authrotopool/authenticator.h"
#include "rotopool/pool_lock.h"

class auth_server {
public:
    auth_server();
    ~auth_server();
    auth_server(const auth_server&) = delete;
    auth_server& operator=(const auth_server&) = delete;

    // 0, or -1 with the settings in force left untouched.
    int load_conf(const vexcfg::Configure& conf) EXCLUDES(m_lock);
    // 0 admits the connection, -1 refuses it (the caller closes it).
    int authenticate(int fd) EXCLUDES(m_lock);
    // The white-list and token authenticators of the copy in use; valid
    // until the next load_conf, so only for the loading thread.
    Authenticator* const* get_current() EXCLUDES(m_lock);
    // The mode in force: 0 admits everyone, 1 the white list, 2 a
    // handshake or the white list.
    int get_mode() EXCLUDES(m_lock);

private:
    int handshake(int fd, Authenticator* const* tools, bool no_auth, const char* ip);

    pool_mutex m_lock;
    Authenticator* m_tool[2][2] GUARDED_BY(m_lock);
    bool m_no_auth GUARDED_BY(m_lock);
    int m_current GUARDED_BY(m_lock);
    int m_mode GUARDED_BY(m_lock);
};

extern auth_server g_auth_server;
