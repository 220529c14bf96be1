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

// Function-local statics: the factory object below runs during static
// initialisation, perhaps before other units' globals are set up.
AppenderFactory::AppenderList*& list_head() {
    static AppenderFactory::AppenderList* head = nullptr;
    return head;
}

AppenderFactory::AppenderList*& list_tail() {
    static AppenderFactory::AppenderList* tail = nullptr;
    return tail;
}

class FactoryLock {
public:
    FactoryLock() { pthread_mutex_lock(vexlog_appenderfactory_getLock()); }
    ~FactoryLock() { pthread_mutex_unlock(vexlog_appenderfactory_getLock()); }
    FactoryLock(const FactoryLock&) = delete;
    FactoryLock& operator=(const FactoryLock&) = delete;
};

AppenderFactory::AppenderList* search_locked(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (AppenderFactory::AppenderList* node = list_head(); node != nullptr; node = node->next) {
        if (strcmp(node->name, name) == 0) {
            return node;
        }
    }
    return nullptr;
}

void insert_locked(AppenderFactory::AppenderList* node) {
    node->next = nullptr;
    if (list_tail() == nullptr) {
        list_head() = node;
    } else {
        list_tail()->next = node;
    }
    list_tail() = node;
}

template <size_t N>
void terminate(char (&text)[N]) {
    text[N - 1] = '\0';
}

// Registers the built-in output types before main.
AppenderFactory g_appender_factory;

}  // namespace

pthread_mutex_t* vexlog_appenderfactory_getLock() {
    static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    return &lock;
}

AppenderFactory::AppenderFactory() {
    registAppender("FILE", FileAppender::getAppender, FileAppender::tryAppender);
    registAppender("AFILE", AsyncFileAppender::getAppender, AsyncFileAppender::tryAppender);
    registAppender("NET", NetAppender::getAppender, NetAppender::tryAppender);
    registAppender("TTY", TtyAppender::getAppender, TtyAppender::tryAppender);
    registAppender("QVLOG", QvLogAppender::getAppender, QvLogAppender::tryAppender);
    registAppender("QVNET", QvLogAppender::getAppender, QvLogAppender::tryAppender);
}

AppenderFactory::~AppenderFactory() {
    FactoryLock guard;
    AppenderList* node = list_head();
    while (node != nullptr) {
        AppenderList* next = node->next;
        delete node;
        node = next;
    }
    list_head() = nullptr;
    list_tail() = nullptr;
}

Appender* AppenderFactory::getAppender(vex_device_t& dev) {
    FactoryLock guard;
    if (dev.log_size <= 0) {
        dev.log_size = kDefaultLogSize;
    }
    if (dev.cuttime < 0 || dev.cuttime > kMaxCutTime) {
        dev.cuttime = kMaxCutTime;
    }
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
        appender->updateLayout(dev.layout);
        if (appender->_open != dev.open) {
            appender->_open = dev.open;
        }
    }
    return appender;
}

Appender* AppenderFactory::tryAppender(vex_device_t& dev) {
    FactoryLock guard;
    terminate(dev.type);
    AppenderList* type = search_locked(dev.type);
    return type != nullptr ? type->tryAppender(dev) : nullptr;
}

int AppenderFactory::registAppender(const char* name, makeAppender_t get, makeAppender_t tryget) {
    if (name == nullptr || strlen(name) >= sizeof(AppenderList::name)) {
        return -1;
    }
    FactoryLock guard;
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
    if (name == nullptr || strlen(name) >= sizeof(AppenderList::name)) {
        return false;
    }
    FactoryLock guard;
    return search_locked(name) != nullptr;
}

AppenderFactory::AppenderList* AppenderFactory::searchAppender(const char* name) {
    FactoryLock guard;
    return search_locked(name);
}

int AppenderFactory::insertAppender(AppenderList* node) {
    if (node == nullptr) {
        return -1;
    }
    FactoryLock guard;
    insert_locked(node);
    return 0;
}

AppenderFactory::AppenderList* AppenderFactory::get_static_appList() {
    return list_head();
}

void AppenderFactory::set_static_appList(AppenderList* head) {
    list_head() = head;
}

AppenderFactory::AppenderList* AppenderFactory::get_static_appTail() {
    return list_tail();
}

void AppenderFactory::set_static_appTail(AppenderList* tail) {
    list_tail() = tail;
}

}  // namespace vexspace
