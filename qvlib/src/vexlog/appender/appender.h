// The base of every output of the logging library. An output renders the
// event with its layout and writes the line somewhere; it accepts the levels
// of its own level set. Outputs are owned by the registry and shared by all
// categories and threads that use them; each type locks itself.
#pragma once

#include "qvlib/src/vexlog/xlock.h"

#include <pthread.h>

#include <atomic>

#include "qvlib/src/vexlog/vex_device.h"

namespace vexspace {

class Event;
class Layout;

class Appender {
public:
    Appender();
    virtual ~Appender();
    virtual int open(void* param) = 0;
    virtual int close(void* param) = 0;
    virtual int stop();
    virtual int reset();
    virtual int print(Event* evt) = 0;
    virtual int binprint(void* buf, int size) = 0;
    virtual int flush();
    virtual int syncid(void* param);

    Appender(const Appender&) = delete;
    Appender& operator=(const Appender&) = delete;

    // Null selects the default layout.
    int setLayout(Layout* layout);
    // setLayout for an output that may be shared: other threads may be
    // writing through it, so it is written only when the layout changes.
    void updateLayout(Layout* layout);
    // The layout to render with now. A printing thread may go on rendering
    // with a layout just replaced, so the library never frees one it was
    // given: device layouts belong to their makers and outlive the outputs
    // (those the configuration loader makes are kept for the process).
    Layout* layout() const { return _layout.load(std::memory_order_acquire); }
    // The same for a device given again for a shared output: its layout and
    // its open flag, each written only when it differs.
    void updateShared(const vex_device_t& dev);
    int emptyMask();
    int resetMask();
    int addMask(int id);
    int delMask(int id);
    // 1 when level id (modulo 64) is not in the set.
    int unInMask(int id) const;
    // Copies the device and takes its levels as the set.
    int setDeviceInfo(const vex_device_t& dev);

    vex_device_t _device;
    int _id = -1;               // file descriptor or server-side handle
    std::atomic<int> _open{1};  // 0: categories skip this output; reloads change it live
    // Published with release and read with acquire: a device given again
    // with another layout switches it while other threads render, and they
    // must see the new layout's patterns whole.
    std::atomic<Layout*> _layout;
    // A thread may add a level to a shared output (a device added with a
    // self-defined level) while other threads test their lines against it.
    std::atomic<unsigned long long> _mask{0x10116ULL};
    xmutex_t _lock;
    Appender* _bkappender = nullptr;  // takes the lines while diverted
};

// Outputs are shared through the registry, under a name each type derives
// from its device. The output registered under `name`; null when none is or
// there is no registry yet.
Appender* registeredAppender(const char* name);

// Builds a new output for the device (`name` serves its reports); null,
// reported, when it cannot be set up.
typedef Appender* (*AppenderMaker)(vex_device_t& dev, const char* name);
// Destroys a new output the registry refused.
typedef void (*AppenderDropper)(Appender* made);

// The output registered under `name`, else the one `make` builds, registered
// under it (refused: handed to `drop`, plain delete without one). Null when
// there is no registry or nothing could be made.
Appender* sharedAppender(const char* name, vex_device_t& dev, AppenderMaker make,
                         AppenderDropper drop = nullptr);

}  // namespace vexspace
