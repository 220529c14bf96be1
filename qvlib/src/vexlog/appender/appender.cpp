/*
 * Holds the state every output shares: its layout, its level set as 64 bits, its open flag and its
 * device. The base versions of stop, reset, flush and syncid answer 0 and do nothing.
 * sharedAppender looks a name up in the registry, else builds and registers a new output, so every
 * category giving that name writes through one object.
 */
#include "qvlib/src/vexlog/appender/appender.h"

#include "qvlib/src/vexlog/layout.h"
#include "qvlib/src/vexlog/namemg.h"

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
    // Release pairs with the acquire in layout(), so a thread seeing the new pointer also sees the
    // layout behind it.
    _layout.store(layout != nullptr ? layout : vexlog_get_def_layout(), std::memory_order_release);
    return 0;
}

void Appender::updateLayout(Layout* layout) {
    if (layout == nullptr) {
        layout = vexlog_get_def_layout();
    }
    // The store is skipped when the layout is unchanged.
    if (_layout.load(std::memory_order_relaxed) != layout) {
        _layout.store(layout, std::memory_order_release);
    }
}

void Appender::updateShared(const vex_device_t& dev) {
    updateLayout(dev.layout);
    if (_open != dev.open) {
        _open = dev.open;
    }
}

int Appender::emptyMask() {
    _mask.store(0, std::memory_order_relaxed);
    return 0;
}

int Appender::resetMask() {
    // Restores the level set the field starts with.
    _mask.store(0x10116ULL, std::memory_order_relaxed);
    return 0;
}

int Appender::addMask(int id) {
    // Ids wrap at 64: id 65 sets bit 1, the same as id 1.
    _mask.fetch_or(1ULL << (static_cast<unsigned int>(id) % 64), std::memory_order_relaxed);
    return 0;
}

int Appender::delMask(int id) {
    _mask.fetch_and(~(1ULL << (static_cast<unsigned int>(id) % 64)), std::memory_order_relaxed);
    return 0;
}

int Appender::unInMask(int id) const {
    unsigned long long mask = _mask.load(std::memory_order_relaxed);
    return (mask >> (static_cast<unsigned int>(id) % 64) & 1ULL) == 0 ? 1 : 0;
}

int Appender::setDeviceInfo(const vex_device_t& dev) {
    _device = dev;
    _mask.store(dev.log_mask, std::memory_order_relaxed);
    return 0;
}

Appender* registeredAppender(const char* name) {
    NameMg* registry = vexlog_get_nameMg();
    return registry != nullptr ? static_cast<Appender*>(registry->get(NameMg::APPENDER, name))
                               : nullptr;
}

Appender* sharedAppender(const char* name, vex_device_t& dev, AppenderMaker make,
                         AppenderDropper drop) {
    NameMg* registry = vexlog_get_nameMg();
    if (registry == nullptr) {
        return nullptr;
    }
    Appender* found = static_cast<Appender*>(registry->get(NameMg::APPENDER, name));
    if (found != nullptr) {
        return found;
    }
    Appender* made = make(dev, name);
    if (made == nullptr) {
        return nullptr;
    }
    // A nonzero answer means the name was not registered; the new output is destroyed and the
    // caller gets null.
    if (registry->set(name, made) != 0) {
        if (drop != nullptr) {
            drop(made);
        } else {
            delete made;
        }
        return nullptr;
    }
    return made;
}

}  // namespace vexspace
