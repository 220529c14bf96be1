#include "qvlib/src/vexlog/appender/appender.h"

#include "qvlib/src/vexlog/layout.h"

namespace vexspace {

Appender::Appender() : _layout(vexlog_get_def_layout()) {
    pthread_mutex_init(&_lock, nullptr);
}

Appender::~Appender() {
    pthread_mutex_destroy(&_lock);
}

int Appender::stop() {
    return 0;
}

int Appender::reset() {
    return 0;
}

int Appender::flush() {
    return 0;
}

int Appender::syncid(void*) {
    return 0;
}

int Appender::setLayout(Layout* layout) {
    _layout = layout != nullptr ? layout : vexlog_get_def_layout();
    return 0;
}

int Appender::emptyMask() {
    _mask = 0;
    return 0;
}

int Appender::resetMask() {
    _mask = 0x10116ULL;
    return 0;
}

int Appender::addMask(int id) {
    _mask |= 1ULL << (static_cast<unsigned int>(id) % 64);
    return 0;
}

int Appender::delMask(int id) {
    _mask &= ~(1ULL << (static_cast<unsigned int>(id) % 64));
    return 0;
}

int Appender::unInMask(int id) const {
    return (_mask >> (static_cast<unsigned int>(id) % 64) & 1ULL) == 0 ? 1 : 0;
}

int Appender::setDeviceInfo(const vex_device_t& dev) {
    _device = dev;
    _mask = dev.log_mask;
    return 0;
}

}  // namespace vexspace
