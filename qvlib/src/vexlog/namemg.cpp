/*
 * Keeps the registry: named objects of the library, keyed by a 64-bit signature of kind and name,
 * in a hash_map guarded by the registry's own lock. Keys are computed outside the lock. A walk
 * pairs a kind with an action in a KindVisit, which list hands to visit_kind; this stops or resets
 * outputs, or deletes objects in destroy. The registry object is made on first use behind a second
 * lock.
 */
#include "qvlib/src/vexlog/namemg.h"

#include <stdio.h>
#include <string.h>

#include <initializer_list>
#include <new>

#include "qvlib/src/vexlog/appender/appender.h"
#include "qvlib/src/vexlog/category.h"
#include "qvlib/src/vexlog/layout.h"
#include "qvlib/src/vexlog/logstat.h"
#include "qvlib/src/vexlog/sendsvr/sendsvr.h"
#include "qvlib/src/vexlog/sign.h"

namespace vexspace {

namespace {

// Adds the key's two halves with wrap-around; 0x0000000100000002 hashes to 3.
unsigned int nkeyhash(const unsigned long long& key) {
    return static_cast<unsigned int>(key) + static_cast<unsigned int>(key >> 32);
}

int nkeycompare(const unsigned long long& a, const unsigned long long& b) {
    return a != b ? 1 : 0;
}

struct KindVisit {
    int kind;
    int (*visit)(int kind, void* ptr);
};

// Nodes of other kinds and null pointers are skipped.
void visit_kind(const unsigned long long&, NameMg::node_t& node, void* param) {
    const KindVisit* pass = static_cast<const KindVisit*>(param);
    if (node.type == pass->kind && node.ptr != nullptr) {
        pass->visit(node.type, node.ptr);
    }
}

int stop_appender(int, void* ptr) {
    return static_cast<Appender*>(ptr)->stop();
}

int reset_appender(int, void* ptr) {
    return static_cast<Appender*>(ptr)->reset();
}

int delete_object(int kind, void* ptr) {
    switch (kind) {
        case NameMg::CATEGORY:
            delete static_cast<Category*>(ptr);
            break;
        case NameMg::APPENDER:
            delete static_cast<Appender*>(ptr);
            break;
        case NameMg::LAYOUT:
            delete static_cast<Layout*>(ptr);
            break;
        case NameMg::LOGSTAT:
            delete static_cast<LogStat*>(ptr);
            break;
        case NameMg::SENDSVR:
            delete static_cast<SendSvr*>(ptr);
            break;
        default:
            break;
    }
    return 0;
}

xmutex_t g_nameMg_lock = PTHREAD_MUTEX_INITIALIZER;
NameMg* g_nameMg GUARDED_BY(g_nameMg_lock) = nullptr;

}  // namespace

// Only the map's memory is freed; registered objects are deleted by destroy().
NameMg::~NameMg() {
    xAutoLock hold(&_lock);
    _map.clear();
}

int NameMg::create() {
    xAutoLock hold(&_lock);
    return _map.create(BUCKETS, nkeyhash, nkeycompare);
}

// Example: kind 2 and "root" sign "2:root", length 6; the prefix keeps equal names of different
// kinds apart. snprintf answers the uncut length, so a text over 2047 characters is clamped to
// what the buffer holds. Entries are told apart by this signature alone.
unsigned long long NameMg::getKey(int kind, const char* name) {
    char text[2048];
    int len = snprintf(text, sizeof(text), "%d:%s", kind, name != nullptr ? name : "");
    if (len < 0) {
        len = 0;
    } else if (len >= static_cast<int>(sizeof(text))) {
        len = static_cast<int>(sizeof(text)) - 1;
    }
    unsigned int sign1 = 0;
    unsigned int sign2 = 0;
    x_creat_sign_f64(text, len, &sign1, &sign2);
    return static_cast<unsigned long long>(sign2) << 32 | sign1;
}

int NameMg::set(int kind, const char* name, void* ptr) {
    unsigned long long key = getKey(kind, name);
    node_t node = {kind, ptr};
    xAutoLock hold(&_lock);
    // Overwrite 0: an existing key answers 1 and keeps its old pointer; -1 before create or after
    // destroy.
    return _map.set(key, node, 0);
}

void* NameMg::get(int kind, const char* name) {
    unsigned long long key = getKey(kind, name);
    node_t node = {0, nullptr};
    xAutoLock hold(&_lock);
    // An absent key and a missing map both give null.
    return _map.get(key, &node) == 0 ? node.ptr : nullptr;
}

int NameMg::closeAppender() {
    KindVisit pass = {APPENDER, stop_appender};
    xAutoLock hold(&_lock);
    _map.list(visit_kind, &pass);
    return 0;
}

int NameMg::resetAppender() {
    KindVisit pass = {APPENDER, reset_appender};
    xAutoLock hold(&_lock);
    _map.list(visit_kind, &pass);
    return 0;
}

int NameMg::destroy() {
    xAutoLock hold(&_lock);
    // Senders first: their threads still hand lines to the outputs' backups.
    for (int kind : {SENDSVR, CATEGORY, APPENDER, LAYOUT, LOGSTAT}) {
        KindVisit pass = {kind, delete_object};
        _map.list(visit_kind, &pass);
    }
    // Once the map is freed, set answers -1 and get null until create() runs again.
    _map.clear();
    return 0;
}

// A failed nothrow new leaves the pointer null, so the next call tries again.
NameMg* vexlog_get_nameMg() {
    xAutoLock hold(&g_nameMg_lock);
    if (g_nameMg == nullptr) {
        g_nameMg = new (std::nothrow) NameMg();
    }
    return g_nameMg;
}

void vexlog_del_nameMg() {
    xAutoLock hold(&g_nameMg_lock);
    delete g_nameMg;
    g_nameMg = nullptr;
}

}  // namespace vexspace
