// A small TCP command server: one pool thread accepts and judges
// connections, reads their handshakes and requests without waiting on any
// peer, and hands a connection to one of a fixed set of workers only once a
// request is whole; the worker runs the work hook on its argument vector
// with two in-memory streams for the command's output and errors and sends
// back the code and both texts without waiting, leaving to the pool thread
// what the socket would not take at once. The connection stays for further
// requests.
//
// Threads: init, start and stop belong to one controlling thread; the hooks
// run in the workers, each worker with the private context its init hook
// made. A slow or silent peer costs a buffer within the limits below, never
// a thread.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>

#include "authrotopool/authrotopool.h"
#include "vorlin/server/cli_connection.h"

namespace vexcfg {
class Configure;
}

// Runs one command; the answer is its return code. Whatever it writes to
// out and err travels back to the client.
typedef int (*cli_func)(int argc, char** argv, FILE* out, FILE* err, void* ctx);
// Makes (init) or releases (destroy) a worker's context, in the worker.
typedef void (*cli_func_help)(void** ctx);

// The most bytes a request may announce after its head: commands carry at
// most a node's data (1 MiB) and a few options.
const uint32_t CLI_SERVER_MAX_REQUEST = 8u << 20;
// The most arguments a request may carry: the option scanner's time grows
// with the square of the count when options and words alternate.
const int32_t CLI_SERVER_MAX_ARGC = 16384;
// A whole request must arrive, and a whole reply leave, within these.
const int CLI_SERVER_RECV_TIMEO_MS = 5000;
const int CLI_SERVER_SEND_TIMEO_MS = 10000;
// The request bytes all connections together may hold beyond a first
// block of 4 KiB each: eight requests of the largest size.
const size_t CLI_SERVER_MAX_BUFFERED = 64u << 20;

// The signals that control a server process, reload (SIGUSR1) and stop
// (SIGTERM): only the one thread that handles them may take them, so every
// server thread starts with them blocked.
void cli_control_signals(sigset_t* set);

class cli_server {
public:
    cli_server();
    // Stops a running server first.
    ~cli_server();
    cli_server(const cli_server&) = delete;
    cli_server& operator=(const cli_server&) = delete;

    // Stores the port, the worker count and the hooks (each may be NULL):
    // 0, or -1 while running. An init hook that leaves the context NULL is
    // called again before the worker's next request.
    int init(uint32_t port, uint32_t thread_num, cli_func work, cli_func_help init,
             cli_func_help destroy);
    // Listens on every IPv4 address at the port and starts the workers and
    // the pool thread: 0 or -1.
    int start();
    // Stops the pool, lets every worker finish the request it holds and
    // joins all threads: 0.
    int stop();
    // Loads the authentication settings of conf into the pool: 0 or -1.
    int loadconf(const vexcfg::Configure& conf);
    authrotopool* get_pool() { return &m_pool; }
    bool is_running() const { return m_pool.is_run() != 0; }

protected:
    friend int cli_main_func(void* server);
    friend int cli_worker_func(void* server);

    // What a worker does with a connection it served.
    enum served { KEEP, HAND_TO_POOL, CLOSE };
    // Serves the whole requests conn holds, in order.
    served serve(int sock, cli_connection* conn, void** ctx);
    // Answers one whole request: false when it could not be parsed or
    // answered (logged), and the connection must close.
    bool answer(cli_connection* conn, cli_msg_res** reply, void** ctx);
    int run_hook(int argc, char** argv, FILE* out, FILE* err, void* ctx);
    void call_init(void** ctx);
    // After the workers are gone: the replies they left to the pool thread
    // still leave, within their time limit.
    void send_held_replies();

    // The pool's callbacks, each handed the server.
    static int on_accepted(rotopool_event_t* event);
    static int on_readable(rotopool_event_t* event);
    static int on_writable(rotopool_event_t* event);
    static int on_expired(rotopool_event_t* event);
    static int on_released(rotopool_event_t* event);

    uint32_t m_port;
    uint32_t m_thread_num;
    pthread_t* m_pid;
    pthread_t m_pid_main;
    int m_sock;
    // Before the pool: the connections it frees at its end account here.
    cli_connection_totals m_totals;
    authrotopool m_pool;
    cli_func m_func_work;
    cli_func_help m_func_init;
    cli_func_help m_func_destroy;
    uint32_t m_started;  // workers actually started (all of them, or fewer after a failure)
    bool m_main_started;
};

// Thread bodies, each handed the server: the pool thread and a worker.
int cli_main_func(void* server);
int cli_worker_func(void* server);
