/*
 * Keeps a process-wide list of named output types and turns a device description into an output of
 * the type it names. Every lookup, registration and list change runs under one mutex inside a
 * function-local static, so the list exists before any other global is constructed. The file-scope
 * factory object registers six built-in types while the program starts and frees the list at exit.
 * getAppender normalises the device in place, finds its type by exact name and calls that type's
 * maker, keeping the lock held the whole time.
 */
#include "qvlib/src/vexlog/appender/appender_factory.h"

#include <pthread.h>
#include <string.h>

#include <new>

#include "qvlib/src/vexlog/appender/appender.h"
#include "qvlib/src/vexlog/appender/async_file_appender.h"
#include "qvlib/src/vexlog/appender/file_appender.h"
#include "qvlib/src/vexlog/appender/net_appender.h"
#include "qvlib/src/vexlog/appender/qvlog_appender.h"
#include "qvlib/src/vexlog/appender/tty_appender.h"
#include "qvlib/src/vexlog/layout.h"

namespace vexspace {

namespace {

const int kDefaultLogSize = 2018;  // MiB, for a device that gives none
const int kMaxCutTime = 10000000;  // minutes

// The registered types. A function-local static: the factory object below
// runs during static initialisation, perhaps before other units' globals
// are set up.
struct type_list {
    xmutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    AppenderFactory::AppenderList* head GUARDED_BY(lock) = nullptr;
    AppenderFactory::AppenderList* tail GUARDED_BY(lock) = nullptr;
};

type_list& types() {
    static type_list list;
    return list;
}

// A linear scan in registration order that returns the first exact, case-sensitive match, or null
// for a null name. insertAppender does not check names, so a second node of the same name added
// through it is never found here.
AppenderFactory::AppenderList* search_locked(const char* name) REQUIRES(types().lock) {
    if (name == nullptr) {
        return nullptr;
    }
    for (AppenderFactory::AppenderList* node = types().head; node != nullptr; node = node->next) {
        if (strcmp(node->name, name) == 0) {
            return node;
        }
    }
    return nullptr;
}

// Appends at the tail so lookups see types in registration order. The node's next is cleared, so a
// node that arrives with a chain links in only itself.
void insert_locked(AppenderFactory::AppenderList* node) REQUIRES(types().lock) {
    node->next = nullptr;
    if (types().tail == nullptr) {
        types().head = node;
    } else {
        types().tail->next = node;
    }
    types().tail = node;
}

// Forces the array's last byte to NUL. In a 16-byte field holding 16 characters the first 15
// survive; shorter texts are left unchanged.
template <size_t N>
void terminate(char (&text)[N]) {
    text[N - 1] = '\0';
}

// Registers the built-in output types before main.
AppenderFactory g_appender_factory;

}  // namespace

xmutex_t* vexlog_appenderfactory_getLock() {
    return &types().lock;
}

// QVLOG and QVNET register the same two QvLogAppender functions, so the two names reach the same
// makers.
AppenderFactory::AppenderFactory() {
    registAppender("FILE", FileAppender::getAppender, FileAppender::tryAppender);
    registAppender("AFILE", AsyncFileAppender::getAppender, AsyncFileAppender::tryAppender);
    registAppender("NET", NetAppender::getAppender, NetAppender::tryAppender);
    registAppender("TTY", TtyAppender::getAppender, TtyAppender::tryAppender);
    registAppender("QVLOG", QvLogAppender::getAppender, QvLogAppender::tryAppender);
    registAppender("QVNET", QvLogAppender::getAppender, QvLogAppender::tryAppender);
}

// This runs during static destruction. Afterwards the list is empty, so later lookups find no type
// and getAppender answers null.
AppenderFactory::~AppenderFactory() {
    xAutoLock guard(&types().lock);
    AppenderList* node = types().head;
    while (node != nullptr) {
        AppenderList* next = node->next;
        delete node;
        node = next;
    }
    types().head = nullptr;
    types().tail = nullptr;
}

Appender* AppenderFactory::getAppender(vex_device_t& dev) {
    // The lock is held through the type's maker and updateShared, so two threads asking for the
    // same device are served one after the other.
    xAutoLock guard(&types().lock);
    if (dev.log_size <= 0) {
        dev.log_size = kDefaultLogSize;
    }
    if (dev.cuttime < 0 || dev.cuttime > kMaxCutTime) {
        dev.cuttime = kMaxCutTime;
    }
    // Every text field is terminated before any of them is read, so the strcmp in search_locked
    // and the makers' formatting stay inside their arrays.
    terminate(dev.host);
    terminate(dev.file);
    terminate(dev.auth);
    terminate(dev.type);
    terminate(dev.reserved1);
    terminate(dev.reserved2);
    terminate(dev.reserved3);
    terminate(dev.reserved4);
    terminate(dev.name);
    AppenderList* type = search_locked(dev.type);
    if (type == nullptr) {
        return nullptr;
    }
    Appender* appender = type->getAppender(dev);
    if (appender != nullptr) {
        // Other threads may be writing through a shared output: only a
        // device that changes the layout or the open flag writes them, so
        // that the same device given again (each thread that starts the
        // library on its own asks for the same terminal output) leaves the
        // output untouched.
        appender->updateShared(dev);
    }
    return appender;
}

Appender* AppenderFactory::tryAppender(vex_device_t& dev) {
    xAutoLock guard(&types().lock);
    // Only the type is terminated here. The other fields reach the type's tryAppender unchanged,
    // and nothing is clamped.
    terminate(dev.type);
    AppenderList* type = search_locked(dev.type);
    return type != nullptr ? type->tryAppender(dev) : nullptr;
}

int AppenderFactory::registAppender(const char* name, makeAppender_t get, makeAppender_t tryget) {
    // The length check happens before taking the lock. A 15-character name fits name[16] with its
    // NUL and a 16-character name is refused, so the strcpy below cannot overflow.
    if (name == nullptr || strlen(name) >= sizeof(AppenderList::name)) {
        return -1;
    }
    xAutoLock guard(&types().lock);
    if (search_locked(name) != nullptr) {
        return -1;
    }
    AppenderList* node = new (std::nothrow) AppenderList();
    if (node == nullptr) {
        return -1;
    }
    strcpy(node->name, name);
    node->getAppender = get;
    node->tryAppender = tryget;
    insert_locked(node);
    return 0;
}

bool AppenderFactory::isAppender(const char* name) {
    // A name too long ever to be registered answers false without taking the lock.
    if (name == nullptr || strlen(name) >= sizeof(AppenderList::name)) {
        return false;
    }
    xAutoLock guard(&types().lock);
    return search_locked(name) != nullptr;
}

// The node is returned after the lock is released; nodes are freed only by the factory's
// destructor.
AppenderFactory::AppenderList* AppenderFactory::searchAppender(const char* name) {
    xAutoLock guard(&types().lock);
    return search_locked(name);
}

// Links the caller's node exactly as given, with no name or length check. The destructor later
// frees it with delete, so it must come from new.
int AppenderFactory::insertAppender(AppenderList* node) {
    if (node == nullptr) {
        return -1;
    }
    xAutoLock guard(&types().lock);
    insert_locked(node);
    return 0;
}

AppenderFactory::AppenderList* AppenderFactory::get_static_appList() {
    xAutoLock guard(&types().lock);
    return types().head;
}

// Only the head is replaced. The tail is set separately, and insert_locked appends after whatever
// the tail holds.
void AppenderFactory::set_static_appList(AppenderList* head) {
    xAutoLock guard(&types().lock);
    types().head = head;
}

AppenderFactory::AppenderList* AppenderFactory::get_static_appTail() {
    xAutoLock guard(&types().lock);
    return types().tail;
}

void AppenderFactory::set_static_appTail(AppenderList* tail) {
    xAutoLock guard(&types().lock);
    types().tail = tail;
}

}  // namespace vexspace
