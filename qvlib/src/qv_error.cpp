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

int* qv_errno_get_ptr() {
    pthread_once(&g_errno_once, qv_errno_runonce);
    if (!g_errno_key_made) {
        return nullptr;
    }
    int* slot = static_cast<int*>(pthread_getspecific(g_errno_key));
    if (slot == nullptr) {
        slot = static_cast<int*>(calloc(1, sizeof(int)));
        if (slot != nullptr && pthread_setspecific(g_errno_key, slot) != 0) {
            free(slot);
            slot = nullptr;
        }
    }
    return slot;
}

char* qv_errbuf_get_ptr() {
    pthread_once(&g_errbuf_once, qv_errbuf_runonce);
    if (!g_errbuf_key_made) {
        return nullptr;
    }
    char* text = static_cast<char*>(pthread_getspecific(g_errbuf_key));
    if (text == nullptr) {
        text = static_cast<char*>(calloc(1, kErrbufSize));
        if (text != nullptr && pthread_setspecific(g_errbuf_key, text) != 0) {
            free(text);
            text = nullptr;
        }
    }
    return text;
}

// Key destructors never run for the thread that returns from main, so its
// two blocks are freed here at exit.
struct MainThreadBlocks {
    ~MainThreadBlocks() {
        if (g_errno_key_made) {
            free(pthread_getspecific(g_errno_key));
            pthread_setspecific(g_errno_key, nullptr);
        }
        if (g_errbuf_key_made) {
            free(pthread_getspecific(g_errbuf_key));
            pthread_setspecific(g_errbuf_key, nullptr);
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
    if (err == 1) {
        return qv_geterrbuf();
    }
    if (err < 0 || err >= static_cast<int>(sizeof(texts) / sizeof(texts[0]))) {
        return "INVALID ERRNO";
    }
    return texts[err];
}
