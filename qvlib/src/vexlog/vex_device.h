// The description of one output device of the logging library, filled by
// the loaders and turned into an output by the appender factory. Texts are
// NUL-terminated and cut to their size minus one.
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
};

// Empty texts, log_size 2048, open 1, splite_type 0, compress 0, cuttime 60,
// no level, the process-wide default layout; -1 for null, else 0.
int set_vexdevice_default(vex_device_t* dev);
