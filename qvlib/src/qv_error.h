// Per-thread error state: one error number and one error text of 1024 bytes
// for every thread, so that a function deep in a library can leave the
// reason behind a plain -1 and its caller can fetch it later in the same
// thread. Each value is private to its thread; the texts returned are owned
// by the calling thread's block and stay valid until that thread ends.
#pragma once

// Formats into the calling thread's error text (at most 1023 characters);
// 0, or -1 when the thread's buffer cannot be allocated.
int qv_seterrbuf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The calling thread's error text; "" when its buffer cannot be allocated.
const char* qv_geterrbuf();

// Sets the calling thread's error number; 0, or -1 when its slot cannot be
// allocated.
int qv_seterrno(int err);

// The calling thread's error number; 0 when its slot cannot be allocated.
int qv_geterrno();

// The fixed text of an error number; number 1 gives the thread's error text.
const char* qv_geterrstr(int err);
