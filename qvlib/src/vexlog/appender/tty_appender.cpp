/*
 * Writes rendered lines to standard error, with one shared output per layout. tty_name fills in
 * the default layout when the device has none and keys the output on the layout's address, so
 * devices with the same layout share one output.
 */
#include "qvlib/src/vexlog/appender/tty_appender.h"

#include <stdio.h>

#include <new>

#include "qvlib/src/vexlog/event.h"
#include "qvlib/src/vexlog/layout.h"

namespace vexspace {

namespace {

// One tty output per layout; a device without one gets the default first.
void tty_name(vex_device_t& dev, char* name, size_t size) {
    // The caller's device itself is changed, so it keeps the default layout after this call.
    if (dev.layout == nullptr) {
        dev.layout = vexlog_get_def_layout();
    }
    snprintf(name, size, "tty:tty.%lx", reinterpret_cast<unsigned long>(dev.layout));
}

}  // namespace

int TtyAppender::open(void*) {
    return 0;
}

int TtyAppender::close(void*) {
    return 0;
}

int TtyAppender::print(Event* evt) {
    if (evt == nullptr || unInMask(evt->_level) != 0) {
        return 0;
    }
    // A line that fails to render is dropped, and print answers 0 either way.
    if (layout()->format(evt) == 0) {
        fprintf(stderr, "%s", evt->_renderbuf);
    }
    return 0;
}

int TtyAppender::binprint(void* buf, int size) {
    // A null or empty buffer writes nothing.
    if (buf != nullptr && size > 0) {
        fwrite(buf, 1, static_cast<size_t>(size), stderr);
    }
    return 0;
}

Appender* TtyAppender::tryAppender(vex_device_t& dev) {
    char name[64];
    tty_name(dev, name, sizeof(name));
    return registeredAppender(name);
}

Appender* TtyAppender::getAppender(vex_device_t& dev) {
    char name[64];
    tty_name(dev, name, sizeof(name));
    return sharedAppender(name, dev, [](vex_device_t& dev, const char*) -> Appender* {
        TtyAppender* made = new (std::nothrow) TtyAppender();
        if (made != nullptr) {
            made->setDeviceInfo(dev);
        }
        return made;
    });
}

}  // namespace vexspace
