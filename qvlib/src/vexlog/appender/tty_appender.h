// The terminal output: writes each rendered line of its levels to standard
// error. One output per layout, owned by the registry; any thread may print
// through it (standard error's own lock keeps lines whole).
#pragma once

#include "qvlib/src/vexlog/appender/appender.h"

namespace vexspace {

class TtyAppender : public Appender {
public:
    int open(void* param) override;
    int close(void* param) override;
    int print(Event* evt) override;
    int binprint(void* buf, int size) override;

    // The output registered for the device's layout (the default layout
    // when the device has none), made when new.
    static Appender* getAppender(vex_device_t& dev);
    static Appender* tryAppender(vex_device_t& dev);
};

}  // namespace vexspace
