// The core of the logging library: the registry and the default level set,
// made once by init_log and destroyed by close_log or reset_log. All of it
// runs under g_seflog_lock, so any thread may start the core.
#pragma once

namespace vexspace {

// Makes the registry's map and the default level set, once; 0 or -1.
int init_log();
int is_init_log();
// Destroys every registered object and frees the calling thread's handle
// record and event; the core is then uninitialised. 0.
int close_log(int waittime);
// Destroys the registry's contents and the registry object itself. 0.
int reset_log();
// Lets the log-server senders empty their queues for up to waittime ms
// (negative: no limit; 0: no wait), then empties the watchdog's list; 0.
int vex_wait_close(int waittime);
// stop() or reset() on every registered output; 0.
int vex_close_appender();
int vex_reset_appender();

}  // namespace vexspace
