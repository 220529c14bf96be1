/*
 * Keeps one error number and one 1024-byte error text for each thread in pthread thread-specific
 * blocks. Each key is created once through pthread_once, and a thread's block is calloc'ed on its
 * first get or set, so a fresh thread reads number 0 and an empty text. All four accessors go
 * through thread_block; when a key or block cannot be made, the setters answer -1 and the getters
 * fall back to 0 or "". Blocks are freed by the key destructors when a thread exits, and the main
 * thread's by a static object at exit.
 */
#include "qvlib/src/qv_error.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

const int kErrbufSize = 1024;

pthread_key_t g_errno_key;
pthread_key_t g_errbuf_key;
pthread_once_t g_errno_once = PTHREAD_ONCE_INIT;
pthread_once_t g_errbuf_once = PTHREAD_ONCE_INIT;
// Set by the once-routines; while false, thread_block answers null instead of using a key that was
// never created.
bool g_errno_key_made = false;
bool g_errbuf_key_made = false;

void qv_errno_destroy(void* block) {
    free(block);
}

void qv_errbuf_destroy(void* block) {
    free(block);
}

void qv_errno_runonce() {
    g_errno_key_made = pthread_key_create(&g_errno_key, qv_errno_destroy) == 0;
}

void qv_errbuf_runonce() {
    g_errbuf_key_made = pthread_key_create(&g_errbuf_key, qv_errbuf_destroy) == 0;
}

// The calling thread's zero-filled block of `size` bytes under `key`, made on
// first use; null when the key could not be made or memory ran out.
void* thread_block(pthread_key_t key, bool key_made, size_t size) {
    if (!key_made) {
        return nullptr;
    }
    void* block = pthread_getspecific(key);
    if (block == nullptr) {
        block = calloc(1, size);
        // A block that cannot be registered under the key is freed at once, since no destructor
        // would ever release it.
        if (block != nullptr && pthread_setspecific(key, block) != 0) {
            free(block);
            block = nullptr;
        }
    }
    return block;
}

int* qv_errno_get_ptr() {
    pthread_once(&g_errno_once, qv_errno_runonce);
    return static_cast<int*>(thread_block(g_errno_key, g_errno_key_made, sizeof(int)));
}

char* qv_errbuf_get_ptr() {
    pthread_once(&g_errbuf_once, qv_errbuf_runonce);
    return static_cast<char*>(thread_block(g_errbuf_key, g_errbuf_key_made, kErrbufSize));
}

// Key destructors never run for the thread that returns from main, so its
// two blocks are freed here at exit.
struct MainThreadBlocks {
    ~MainThreadBlocks() {
        release(g_errno_key, g_errno_key_made);
        release(g_errbuf_key, g_errbuf_key_made);
    }
    static void release(pthread_key_t key, bool key_made) {
        if (key_made) {
            free(pthread_getspecific(key));
            pthread_setspecific(key, nullptr);
        }
    }
} g_main_thread_blocks;

}  // namespace

int qv_seterrbuf(const char* format, ...) {
    char* text = qv_errbuf_get_ptr();
    if (text == nullptr) {
        return -1;
    }
    va_list args;
    va_start(args, format);
    // vsnprintf cuts the text to 1023 characters plus the terminator; on an encoding failure the
    // text is cleared rather than left half written.
    if (vsnprintf(text, kErrbufSize, format, args) < 0) {
        text[0] = '\0';
    }
    va_end(args);
    return 0;
}

const char* qv_geterrbuf() {
    const char* text = qv_errbuf_get_ptr();
    return text == nullptr ? "" : text;
}

int qv_seterrno(int err) {
    int* slot = qv_errno_get_ptr();
    if (slot == nullptr) {
        return -1;
    }
    *slot = err;
    return 0;
}

int qv_geterrno() {
    const int* slot = qv_errno_get_ptr();
    return slot == nullptr ? 0 : *slot;
}

const char* qv_geterrstr(int err) {
    static const char* const texts[] = {
        "CALL SUCCESS",
        "CALL QV_GETERR(INT ERRNO) TO FIND DETAIL",
        "ALLOC MEMORY FAIL",
        "MEMORY SEGMENT",
        "READ ERR",
        "WRITE ERR",
        "INVALID FILE[NET] HANDLE",
        "NET CONNECT FAIL",
        "INVALID INPUT PARAM",
        "OPEN FILE ERR",
    };
    // Number 1 means the detail sits in the thread's own text, so that is returned instead of a
    // fixed entry; after qv_seterrbuf("bad %d", 5), qv_geterrstr(1) answers "bad 5".
    if (err == 1) {
        return qv_geterrbuf();
    }
    // The table has ten entries, so 0 and 2 to 9 get their fixed texts and anything below 0 or
    // from 10 up gets the invalid text.
    if (err < 0 || err >= static_cast<int>(sizeof(texts) / sizeof(texts[0]))) {
        return "INVALID ERRNO";
    }
    return texts[err];
}
