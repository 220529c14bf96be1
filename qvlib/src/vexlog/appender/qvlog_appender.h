// The composite outputs "QVLOG" and "QVNET": one device split the way the
// plain log splits its files. Levels 4, 8 and 16 go to the device's file,
// 1 and 2 to "<file>.wf", and self-defined levels (when the device accepts
// any) to "<file>.sf". The three parts are ordinary shared outputs, FILE
// for "QVLOG" and NET for "QVNET", owned by the registry like the composite
// itself; the composite only forwards to them.
#pragma once

#include "qvlib/src/vexlog/appender/appender.h"

namespace vexspace {

class QvLogAppender : public Appender {
public:
    QvLogAppender() = default;

    int open(void* param) override;
    int close(void* param) override;
    int syncid(void* param) override;
    // Hands the event to the normal, the ".wf" and the ".sf" part in that
    // order; -1 at the first that fails.
    int print(Event* evt) override;
    int binprint(void* buf, int size) override;

    static Appender* getAppender(vex_device_t& dev);
    static Appender* tryAppender(vex_device_t& dev);

    Appender* _wfapp = nullptr;  // levels 1 and 2
    Appender* _ntapp = nullptr;  // levels 4, 8 and 16
    Appender* _sfapp = nullptr;  // self-defined levels; null when the device has none
};

}  // namespace vexspace
