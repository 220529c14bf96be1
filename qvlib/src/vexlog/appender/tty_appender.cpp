#include "qvlib/src/vexlog/appender/tty_appender.h"

#include <stdio.h>

#include <new>

#include "qvlib/src/vexlog/event.h"
#include "qvlib/src/vexlog/layout.h"
#include "qvlib/src/vexlog/namemg.h"

namespace vexspace {

namespace {

void tty_name(const vex_device_t& dev, char* name, size_t size) {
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
    if (_layout->format(evt) == 0) {
        fprintf(stderr, "%s", evt->_renderbuf);
    }
    return 0;
}

int TtyAppender::binprint(void* buf, int size) {
    if (buf != nullptr && size > 0) {
        fwrite(buf, 1, static_cast<size_t>(size), stderr);
    }
    return 0;
}

Appender* TtyAppender::tryAppender(vex_device_t& dev) {
    if (dev.layout == nullptr) {
        dev.layout = vexlog_get_def_layout();
    }
    char name[64];
    tty_name(dev, name, sizeof(name));
    NameMg* registry = vexlog_get_nameMg();
    return registry != nullptr ? static_cast<Appender*>(registry->get(NameMg::APPENDER, name))
                               : nullptr;
}

Appender* TtyAppender::getAppender(vex_device_t& dev) {
    if (dev.layout == nullptr) {
        dev.layout = vexlog_get_def_layout();
    }
    char name[64];
    tty_name(dev, name, sizeof(name));
    NameMg* registry = vexlog_get_nameMg();
    if (registry == nullptr) {
        return nullptr;
    }
    Appender* found = static_cast<Appender*>(registry->get(NameMg::APPENDER, name));
    if (found != nullptr) {
        return found;
    }
    TtyAppender* made = new (std::nothrow) TtyAppender();
    if (made == nullptr) {
        return nullptr;
    }
    made->setDeviceInfo(dev);
    if (registry->set(name, made) != 0) {
        delete made;
        return nullptr;
    }
    return made;
}

}  // namespace vexspace
