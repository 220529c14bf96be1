// Logging entry of the cluster object model, the command layer and the
// program mains (zk_log), and the node audit log (zk_log_large): one
// time-stamped line per change of node data, in a file of its own. Both are
// plain functions, safe from any thread; they never fail their caller.
#pragma once

#include <cstdio>

// Audit switch: 0 writes no audit lines. Set once at start-up, before other
// threads run, and only read afterwards.
extern int g_log_level_node;
// Audit log file (opened for appending at start-up); null writes nothing.
extern FILE* g_log_node;

// Formats the message (cut at 1,048,575 characters) and hands the finished
// text to the system's logging call at `level`; a percent sign inside an
// argument is written as it is. Answers 0.
int zk_log(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Appends "[MM-DD hh:mm:ss] <message>\n" to the audit log while the switch
// is on and the file is open, with the message's control characters escaped
// (a newline as the two characters \ and n), and flushes it so that the
// line survives a crash of the process. Answers 0.
int zk_log_large(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
