// The appender factory: turns a device description into an output of its
// registered type, sharing one output per target through the registry
// (devices naming the same file get the same output; the last device's open
// flag and layout win). The list of types lives for the whole process; the
// outputs belong to the registry. Any thread may call it: making outputs is
// serialised by the factory's lock.
#pragma once

#include <pthread.h>

#include "qvlib/src/vexlog/xlock.h"

#include "qvlib/src/vexlog/vex_device.h"

namespace vexspace {

class Appender;

class AppenderFactory {
public:
    typedef Appender* (*makeAppender_t)(vex_device_t& dev);

    // One registered output type.
    struct AppenderList {
        char name[16];
        makeAppender_t tryAppender;  // the existing output of a device, or null
        makeAppender_t getAppender;  // the existing output, or a new one
        AppenderList* next;
    };

    // Registers the built-in types, once; frees the list at exit.
    AppenderFactory();
    ~AppenderFactory();
    AppenderFactory(const AppenderFactory&) = delete;
    AppenderFactory& operator=(const AppenderFactory&) = delete;

    // Normalises the device in place (a log_size of 0 or less becomes 2018,
    // cuttime is kept within 0 to 10,000,000, every text is terminated),
    // then makes or finds its output and gives it the device's layout and
    // open flag. Null for an unknown type or an output that cannot be made.
    static Appender* getAppender(vex_device_t& dev);
    // The existing output of the device, or null; nothing is made.
    static Appender* tryAppender(vex_device_t& dev);
    // -1 for a null name, a name of 16 characters or more, a name already
    // registered or no memory; otherwise the type is appended and 0.
    static int registAppender(const char* name, makeAppender_t get, makeAppender_t tryget);
    static bool isAppender(const char* name);
    // The type of that exact name, or null.
    static AppenderList* searchAppender(const char* name);
    static int insertAppender(AppenderList* node);

    static AppenderList* get_static_appList();
    static void set_static_appList(AppenderList* head);
    static AppenderList* get_static_appTail();
    static void set_static_appTail(AppenderList* tail);
};

// Serialises making outputs and changes to the list of types.
xmutex_t* vexlog_appenderfactory_getLock();

}  // namespace vexspace
