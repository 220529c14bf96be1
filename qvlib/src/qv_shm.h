// The shared-memory monitor of the plain log: processes publish named
// integer counters in one System V segment (key 988988) under their process
// name, and a monitoring process lists and reads them. A semaphore (key
// 899899) guards taking and freeing process slots; counters are single int
// stores read and written without it. Every process sharing a segment must
// use the same number of counters (qv_set_namenum).
//
// Nothing throws: calls answer 0 or -1 (or a count) and report failures on
// standard error. The process-side calls may be made from any thread; the
// monitor-side calls belong to one thread.
#pragma once

#include <stddef.h>
#include <sys/types.h>

// One process slot; "@NULL@" marks a free one.
struct qv_log_ctrl {
    char processname[256];
    int processid;  // -1 when free
    char start_time[20];
    qv_log_ctrl* next;  // unused
};

// One named counter; "@NULL@" marks an unused one.
struct Qv_log_item {
    char name[32];
    int value;
};

// A process's block with the default 100 counters; with more counters the
// text buffer moves behind them.
struct Qv_log_data {
    Qv_log_item item_str[100];
    char buff[640];
};

// The segment's layout is shared with processes built elsewhere: its sizes
// must not move.
static_assert(sizeof(qv_log_ctrl) == 288, "process slot is 288 bytes");
static_assert(sizeof(Qv_log_item) == 36, "counter is 36 bytes");
static_assert(sizeof(Qv_log_data) == 4240, "data block is 4240 bytes");
static_assert(offsetof(qv_log_ctrl, processid) == 256 && offsetof(qv_log_ctrl, start_time) == 260 &&
                  offsetof(qv_log_ctrl, next) == 280,
              "process slot fields at their offsets");
static_assert(offsetof(Qv_log_item, value) == 32 && offsetof(Qv_log_data, buff) == 3600,
              "counter and block fields at their offsets");

const key_t QV_LOG_SHM_KEY = 988988;
const key_t QV_LOG_SEM_KEY = 899899;
const int QV_LOG_MAXPROC = 1000;
const int QV_LOG_MAXITEM = 100;

// Counters per process: k - 100 more than 100 for k of 100 or more, else
// 100. Answers the number now in force.
int qv_set_namenum(int k);

// Process side.
// Registers the calling process under proc_name in an existing segment: the
// slot already carrying the name (its counters reset) or the first free
// one. A missing segment or a full table registers nothing. Always 0.
int qv_openshm(const char* proc_name);
// Frees the process's slot and detaches; -1 when the semaphore cannot be
// found or released.
int qv_closeshm();
// Gives the next counter a name (shorter than 32 characters) and a value.
int qv_log_assign(const char* name, int initial);
// The index of a named counter, or -1.
int qv_log_getid(const char* name);
int qv_log_setval(int index, int value);
int qv_log_addval(int index, int delta);

// Monitor side.
// Creates the segment and the semaphore (mode 0660) and attaches; the new
// segment must be cleaned before processes can find free slots.
int qv_log_createshm();
int qv_log_attachshm();
int qv_log_deattachshm();
// Watches the process of that name (attaching read-only when nothing is
// attached yet); -1 when the segment or the process cannot be found.
int qv_log_monproc(const char* processname);
int qv_log_getval(const char* name, int* value);
// Copies the watched block's text buffer, NUL-terminated, into buf.
int qv_log_getbuf(char* buf, int size);
// Without proc: every slot and block reset. With proc: the counter named
// item and/or the text buffer reset, or with neither the whole slot.
int qv_log_cleanshm(const char* proc, const char* item, bool clean_buff);
// A null out restarts the walk (0); otherwise copies the next slot in use
// (carrying name, when given) and answers 1; 0 at the end; -1 when not
// attached.
int qv_log_listproc(const char* name, qv_log_ctrl* out);
// All three null restart; the first call with proc selects its block (0
// when it has none); out receives the next counter in use (1, or 0 at the
// end); buf receives the text buffer (1, or 0 when it is unused).
int qv_log_listitem(const char* proc, Qv_log_item* out, char* buf, int size);
