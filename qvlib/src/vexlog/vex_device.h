// The description of one output device of the logging library, filled by
// the loaders and turned into an output by the appender factory. Texts are
// NUL-terminated and cut to their size minus one. Of the table of extra
// pairs only the first reserved_num entries are in use: nothing clears or
// copies the rest, which is most of the record (64 entries of 4 KiB). A
// process that starts often would otherwise touch 256 KiB more per device,
// and again per output made from it.
#pragma once

#include "qvlib/src/qv_conf.h"

namespace vexspace {
class Layout;
}

struct vex_device_t {
    char host[1024];     // directory of a file device; server list of a network device
    char file[256];      // file name
    char auth[64];       // authentication text for log servers
    char type[16];       // registered output type name
    char reserved1[32];  // strftime format of cut-file names
    char reserved2[32];
    char reserved3[32];
    char reserved4[32];
    int log_size;                 // cut size in MiB
    char open;                    // 0: output switched off
    char splite_type;             // cutting mode: 0 TRUNCT, 1 SIZECUT, 2 DATECUT
    char compress;                // compression flag sent to log servers
    int cuttime;                  // minutes between date cuts
    unsigned long long log_mask;  // accepted levels, bit n for level n
    char name[16];                // the device's name in a plain key-value file
    unsigned int reserved_num;
    qv_confitem_t reservedext[64];
    qv_confdata_t reservedconf;
    vexspace::Layout* layout;  // never null once defaulted

    vex_device_t();
    // Copies carry the extra pairs in use, and reservedconf of a copy
    // points at the copy's own table where the source's pointed at its own.
    vex_device_t(const vex_device_t& other);
    vex_device_t& operator=(const vex_device_t& other);
};

// Empty texts, log_size 2048, open 1, splite_type 0, compress 0, cuttime 60,
// no level, no extra pair, the process-wide default layout; -1 for null,
// else 0.
int set_vexdevice_default(vex_device_t* dev);
