#include "qvlib/src/vexlog/vex_device.h"

#include <string.h>

#include "qvlib/src/vexlog/layout.h"

vex_device_t::vex_device_t() {
    set_vexdevice_default(this);
}

int set_vexdevice_default(vex_device_t* dev) {
    if (dev == nullptr) {
        return -1;
    }
    memset(static_cast<void*>(dev), 0, sizeof(*dev));
    dev->log_size = 2048;
    dev->open = 1;
    dev->splite_type = 0;
    dev->compress = 0;
    dev->cuttime = 60;
    dev->log_mask = 0;
    dev->layout = vexspace::vexlog_get_def_layout();
    dev->reserved_num = 0;
    dev->reservedconf.num = 0;
    return 0;
}
