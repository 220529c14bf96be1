/*
 * Builds the composite outputs "QVLOG" and "QVNET" and forwards lines to their parts. getAppender
 * names the composite after its device, and the registry's sharedAppender makes it: three parts
 * are made from copies of the device, with the file suffixed "", ".wf" or ".sf" and a fixed level
 * mask. The parts are FILE outputs for "QVLOG" and NET outputs otherwise. print and binprint walk
 * the parts in one fixed order through each_part, while open, close and syncid answer 0 without
 * touching them.
 */
#include "qvlib/src/vexlog/appender/qvlog_appender.h"

#include <stdio.h>
#include <string.h>

#include <initializer_list>
#include <memory>
#include <new>

#include "qvlib/src/vexlog/appender/file_appender.h"
#include "qvlib/src/vexlog/appender/net_appender.h"
#include "qvlib/src/vexlog/event.h"
#include "qvlib/src/vexlog/vexlog_diag.h"

namespace vexspace {

namespace {

const unsigned long long kNormalLevels = (1ULL << 4) | (1ULL << 8) | (1ULL << 16);
const unsigned long long kWarningLevels = (1ULL << 1) | (1ULL << 2);
// Self levels are every bit of the upper 32, so a device whose mask sets none of them gets no
// ".sf" part.
const unsigned long long kSelfLevels = 0xFFFFFFFF00000000ULL;

// The name is the registry key, so the same type, host and file always find the same composite:
// "QVNET", "h", "a.log" give "QVLOG[QVNET]:h/a.log"; the callers size the buffer from the three
// fields plus 16 for the fixed text.
void composite_name(const vex_device_t& dev, char* name, size_t size) {
    snprintf(name, size, "QVLOG[%s]:%s/%s", dev.type, dev.host, dev.file);
}

// One part: the device with another file and level set, made as a FILE
// output for "QVLOG" and as a NET output otherwise.
Appender* make_part(const vex_device_t& dev, vex_device_t* part, const char* suffix,
                    unsigned long long levels) {
    *part = dev;
    // For example, file "app.log" with suffix ".wf" gives "app.log.wf"; snprintf cuts the result
    // to the field's size.
    snprintf(part->file, sizeof(part->file), "%s%s", dev.file, suffix);
    part->log_mask = levels;
    // Only the exact type "QVLOG" gives FILE parts; "QVNET" or any other type gives NET parts.
    Appender* made = strcmp(dev.type, "QVLOG") == 0 ? FileAppender::getAppender(*part)
                                                    : NetAppender::getAppender(*part);
    if (made != nullptr) {
        // Each part takes the composite device's layout, so all three files render lines the same
        // way.
        made->updateLayout(dev.layout);
    }
    return made;
}

// Asks each present part in order; -1 at the first that fails.
template <typename Call>
int each_part(QvLogAppender* composite, Call call) {
    // The order is normal, warning, self; a null part (no ".sf" part) is skipped, and a failing
    // part keeps the later ones from getting the line.
    for (Appender* part : {composite->_ntapp, composite->_wfapp, composite->_sfapp}) {
        if (part != nullptr && call(part) != 0) {
            return -1;
        }
    }
    return 0;
}

}  // namespace

int QvLogAppender::open(void*) {
    return 0;
}

int QvLogAppender::close(void*) {
    return 0;
}

int QvLogAppender::syncid(void*) {
    return 0;
}

int QvLogAppender::print(Event* evt) {
    // Levels outside the composite's mask are dropped with 0, so a refused level never reads as a
    // failure.
    if (evt == nullptr || unInMask(evt->_level) != 0) {
        return 0;
    }
    return each_part(this, [evt](Appender* part) { return part->print(evt); });
}

int QvLogAppender::binprint(void* buf, int size) {
    // Raw bytes carry no level, so the same buffer goes to every present part.
    return each_part(this, [buf, size](Appender* part) { return part->binprint(buf, size); });
}

Appender* QvLogAppender::tryAppender(vex_device_t& dev) {
    char name[sizeof(dev.type) + sizeof(dev.host) + sizeof(dev.file) + 16];
    composite_name(dev, name, sizeof(name));
    return registeredAppender(name);
}

Appender* QvLogAppender::getAppender(vex_device_t& dev) {
    char name[sizeof(dev.type) + sizeof(dev.host) + sizeof(dev.file) + 16];
    composite_name(dev, name, sizeof(name));
    return sharedAppender(name, dev, [](vex_device_t& dev, const char*) -> Appender* {
        std::unique_ptr<QvLogAppender> made(new (std::nothrow) QvLogAppender());
        // One heap device is the scratch copy for all three parts; the unique_ptrs free it and the
        // composite on every early return.
        std::unique_ptr<vex_device_t> part(new (std::nothrow) vex_device_t());
        if (made == nullptr || part == nullptr) {
            return nullptr;
        }
        made->setDeviceInfo(dev);
        // Parts made before a later part fails stay registered: other devices
        // may name the same files.
        made->_ntapp = make_part(dev, part.get(), "", kNormalLevels);
        if (made->_ntapp == nullptr) {
            VEXLOG_REPORT("get ntapp err\n");
            return nullptr;
        }
        made->_wfapp = make_part(dev, part.get(), ".wf", kWarningLevels);
        if (made->_wfapp == nullptr) {
            VEXLOG_REPORT("get wfapp error\n");
            return nullptr;
        }
        // For example, device mask 0x100000016 gives an ".sf" part with mask 0x100000000.
        if ((dev.log_mask & kSelfLevels) != 0) {
            made->_sfapp = make_part(dev, part.get(), ".sf", dev.log_mask & kSelfLevels);
            if (made->_sfapp == nullptr) {
                VEXLOG_REPORT("get sfapp error\n");
                return nullptr;
            }
        }
        // Only a fully built composite leaves the lambda; release hands it to the registry.
        return made.release();
    });
}

}  // namespace vexspace
