/*
 * Defaults and copies device records while touching only the fields before the extra-pair table
 * and the pairs in use.
 */
#include "qvlib/src/vexlog/vex_device.h"

#include <stddef.h>
#include <string.h>

#include <algorithm>

#include "qvlib/src/vexlog/layout.h"

namespace {

// The table's capacity, and the cap on how many pairs a copy takes.
const unsigned int kExtraPairs = sizeof(vex_device_t::reservedext) / sizeof(qv_confitem_t);
// Every field before the table is cleared and copied as one block.
const size_t kFixedPart = offsetof(vex_device_t, reservedext);

}  // namespace

vex_device_t::vex_device_t() {
    set_vexdevice_default(this);
}

vex_device_t::vex_device_t(const vex_device_t& other) {
    *this = other;
}

vex_device_t& vex_device_t::operator=(const vex_device_t& other) {
    if (this == &other) {
        return *this;
    }
    memcpy(static_cast<void*>(this), &other, kFixedPart);
    // A reserved_num above the capacity copies only the capacity, 64 entries.
    const unsigned int in_use = std::min(other.reserved_num, kExtraPairs);
    memcpy(reservedext, other.reservedext, in_use * sizeof(reservedext[0]));
    reservedconf = other.reservedconf;
    // When the source points at its own table, the copy points at its own instead; other pointers,
    // null included, are kept as they are.
    if (other.reservedconf.item == other.reservedext) {
        reservedconf.item = reservedext;
    }
    layout = other.layout;
    return *this;
}

int set_vexdevice_default(vex_device_t* dev) {
    if (dev == nullptr) {
        return -1;
    }
    // The pair table is not cleared, and reserved_num 0 marks none of it in use.
    memset(static_cast<void*>(dev), 0, kFixedPart);
    dev->log_size = 2048;
    dev->open = 1;
    dev->splite_type = 0;
    dev->compress = 0;
    dev->cuttime = 60;
    dev->log_mask = 0;
    dev->reserved_num = 0;
    dev->reservedconf.num = 0;
    dev->reservedconf.size = 0;
    dev->reservedconf.item = nullptr;
    dev->layout = vexspace::vexlog_get_def_layout();
    return 0;
}
