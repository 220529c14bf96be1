/*
 * Reads a plain key-value file into a qv_conf table and opens the library from it. Process
 * settings come first, then each device in index order: defaults, then its name and type, its
 * optional keys, its extra items and its layout. A device's keys are "<name>_<suffix>", built by
 * device_key. The first device that fails stops the load, so vex_openlog is called only when every
 * device has loaded. Layouts made here go on a process-wide list and are never freed.
 */
#include "qvlib/src/vexlog/vexloadlog.h"

#include <stdio.h>
#include <string.h>

#include <memory>
#include <new>
#include <vector>

#include "qvlib/src/qv_string.h"
#include "qvlib/src/vexlog/appender/appender_factory.h"
#include "qvlib/src/vexlog/event.h"
#include "qvlib/src/vexlog/layout.h"
#include "qvlib/src/vexlog/vexlog.h"
#include "qvlib/src/vexlog/vexlog_diag.h"

namespace {

// The item capacity passed to qv_initconf for the whole file.
const int kTableItems = 4095;
// The starting value of VEXLOG_LEVEL and of each device's SYSLEVEL before the file is read.
const int kDefaultLevel = 16;
// The highest SYSLEVEL whose bits still fit the mask; a larger one is reported and switches on no
// level.
const int kMaxSyslevel = 31;
const size_t kKeySize = 512;

// The key "<device>_<suffix>".
struct device_key {
    char text[kKeySize];
    device_key(const char* device, const char* suffix) {
        // A name too long for 512 bytes is cut by snprintf, and the lookup then uses the cut key.
        snprintf(text, sizeof(text), "%s_%s", device, suffix);
    }
};

bool get_text(const Qv_confdata* table, const char* key, char* buf, size_t size) {
    // True only when qv_getconfnstr answers 1, the found case.
    return qv_getconfnstr(table, key, buf, size) == 1;
}

// Device layouts stay for the life of the process: outputs keep pointing
// at them, also after the library is closed and opened again.
vexspace::Layout* new_kept_layout() {
    // The list lives on the heap and is never deleted, so it outlives static destruction at exit;
    // a layout that cannot be allocated answers null and is not recorded.
    static std::vector<vexspace::Layout*>* kept = new std::vector<vexspace::Layout*>();
    vexspace::Layout* layout = new (std::nothrow) vexspace::Layout();
    if (layout != nullptr) {
        kept->push_back(layout);
    }
    return layout;
}

int split_type_of(const char* text) {
    // Accepts the mode's name or its digit: "SIZECUT" and "1" both give 1. Anything else, a
    // different case included, gives -1.
    if (strcmp(text, "TRUNCT") == 0 || strcmp(text, "0") == 0) {
        return 0;
    }
    if (strcmp(text, "SIZECUT") == 0 || strcmp(text, "1") == 0) {
        return 1;
    }
    if (strcmp(text, "DATECUT") == 0 || strcmp(text, "2") == 0) {
        return 2;
    }
    return -1;
}

// Copies the items that belong to the device (named "<device>_...") or to
// every distributed-file device ("VEXLOG_DFS...") into the device's own
// table of extra items.
void copy_extra_items(const Qv_confdata* table, const char* device, vex_device_t* dev) {
    size_t prefix_len = strlen(device);
    unsigned int count = 0;
    const unsigned int room = sizeof(dev->reservedext) / sizeof(dev->reservedext[0]);
    // Stops without a report at 64 copied items; later matches are dropped.
    for (int i = 0; i < table->num && count < room; ++i) {
        const Qv_confitem& item = table->item[i];
        // The name must go on with '_' after the device name, so device "A" takes "A_X" but not
        // "AB_X".
        bool mine = strncmp(item.name, device, prefix_len) == 0 && item.name[prefix_len] == '_';
        if (!mine && strncmp(item.name, "VEXLOG_DFS", 10) != 0) {
            continue;
        }
        qv_strlcpy(dev->reservedext[count].name, item.name, sizeof(dev->reservedext[count].name));
        qv_strlcpy(dev->reservedext[count].value, item.value,
                   sizeof(dev->reservedext[count].value));
        ++count;
    }
    dev->reserved_num = count;
    dev->reservedconf.num = static_cast<int>(count);
    dev->reservedconf.size = static_cast<int>(count);
    // reservedconf points at the device's own table, and copies of the record repoint it to
    // theirs.
    dev->reservedconf.item = dev->reservedext;
}

void load_layout(const Qv_confdata* table, const char* device, vex_device_t* dev) {
    char pattern[vexspace::Layout::MAXPATTERNSIZE];
    // Each LAYOUT makes a new kept layout; when none can be made, the device keeps the default
    // one.
    if (get_text(table, device_key(device, "LAYOUT").text, pattern, sizeof(pattern))) {
        vexspace::Layout* layout = new_kept_layout();
        if (layout != nullptr) {
            layout->setPattern(pattern);
            dev->layout = layout;
        }
    }
    if (get_text(table, device_key(device, "LAYOUT_NDC").text, pattern, sizeof(pattern))) {
        // With no layout of its own, the device would still share the default layout, so a fresh
        // one takes the NDC pattern.
        if (dev->layout == vexspace::vexlog_get_def_layout()) {
            // The default layout is shared by every device: never change it.
            vexspace::Layout* layout = new_kept_layout();
            if (layout == nullptr) {
                // Without memory the NDC pattern is dropped and the default layout stays.
                return;
            }
            dev->layout = layout;
        }
        dev->layout->setNdcPattern(pattern);
    }
}

}  // namespace

int vex_loaddevicecount(const Qv_confdata* table) {
    int count = 0;
    qv_getconfint(table, "VEXLOG_DEVICE_NUM", &count);
    // A count above the limit is an error rather than being cut to it, while a negative count
    // reads as 0.
    if (count > VEXLOG_MAX_FILE_DEVICES) {
        // Each device record is large; a wrong count must not cost the
        // process its memory.
        VEXLOG_REPORT("too many devices[%d], at most %d\n", count, VEXLOG_MAX_FILE_DEVICES);
        return -1;
    }
    return count < 0 ? 0 : count;
}

int vex_loaddevicetarget(const Qv_confdata* table, int index, vex_device_t* dev, char* device,
                         size_t size) {
    char flag[64];
    // Device index 3 is named by the key "VEXLOG_DEVICE3".
    snprintf(flag, sizeof(flag), "%s%d", "VEXLOG_DEVICE", index);
    if (!get_text(table, flag, device, size)) {
        VEXLOG_REPORT("can't get flag[%s]\n", flag);
        return -1;
    }
    device_key type_key(device, "TYPE");
    char type[2048];
    if (!get_text(table, type_key.text, type, sizeof(type))) {
        VEXLOG_REPORT("can't get flag[%s]\n", type_key.text);
        return -1;
    }
    if (!vexspace::AppenderFactory::isAppender(type)) {
        VEXLOG_REPORT("Unkown device type[%s] at flag[%s]\n", type, type_key.text);
        return -1;
    }
    // The type is checked in full but cut to 15 characters when it is stored.
    qv_strlcpy(dev->type, type, sizeof(dev->type));
    // A terminal device needs no directory or file name.
    if (strcmp(type, "TTY") == 0) {
        return 0;
    }
    device_key path_key(device, "PATH");
    device_key name_key(device, "NAME");
    if (!get_text(table, path_key.text, dev->host, sizeof(dev->host))) {
        VEXLOG_REPORT("can't get flag[%s]\n", path_key.text);
        return -1;
    }
    if (!get_text(table, name_key.text, dev->file, sizeof(dev->file))) {
        VEXLOG_REPORT("can't get flag[%s]\n", name_key.text);
        return -1;
    }
    return 0;
}

int vex_loaddevice(const Qv_confdata* table, int index, int pid, vex_device_t* dev) {
    if (table == nullptr || dev == nullptr) {
        return -1;
    }
    // Defaults come first, so every setting the file leaves out has its default value, even when
    // loading stops half way.
    set_vexdevice_default(dev);
    char device[256];
    if (vex_loaddevicetarget(table, index, dev, device, sizeof(device)) != 0) {
        return -1;
    }
    // The four RESERVED texts are optional, and a missing one stays empty.
    get_text(table, device_key(device, "RESERVED1").text, dev->reserved1, sizeof(dev->reserved1));
    get_text(table, device_key(device, "RESERVED2").text, dev->reserved2, sizeof(dev->reserved2));
    get_text(table, device_key(device, "RESERVED3").text, dev->reserved3, sizeof(dev->reserved3));
    get_text(table, device_key(device, "RESERVED4").text, dev->reserved4, sizeof(dev->reserved4));
    copy_extra_items(table, device, dev);
    // A negative pid fails only after the texts and extra items are in dev, which then stays
    // partly filled.
    if (pid < 0) {
        VEXLOG_REPORT("Illegal para pid = %d\n", pid);
        return -1;
    }
    // dev->name holds 15 characters, so a longer device name is cut there while the keys go on
    // using the full name.
    qv_strlcpy(dev->name, device, sizeof(dev->name));

    int number;
    if (qv_getconfint(table, device_key(device, "OPEN").text, &number) == 1) {
        // Any integer is narrowed to char, and 0 switches the output off.
        dev->open = static_cast<char>(number);
    }
    device_key split_key(device, "SPLITE_TYPE");
    char split[64];
    if (get_text(table, split_key.text, split, sizeof(split))) {
        int mode = split_type_of(split);
        // An unknown mode is reported and the default, 0, stays.
        if (mode < 0) {
            VEXLOG_REPORT("Error config for vexlog: %s : %s\n", split_key.text, split);
        } else {
            dev->splite_type = static_cast<char>(mode);
        }
    }
    if (qv_getconfint(table, device_key(device, "SIZE").text, &number) == 1) {
        dev->log_size = number;
    }
    if (qv_getconfint(table, device_key(device, "COMPRESS").text, &number) == 1) {
        dev->compress = static_cast<char>(number);
    }
    // A cut time of zero or below is ignored without a report.
    if (qv_getconfint(table, device_key(device, "DATA_CUTTIME").text, &number) == 1 && number > 0) {
        dev->cuttime = number;
    }
    int syslevel = kDefaultLevel;
    qv_getconfint(table, device_key(device, "SYSLEVEL").text, &syslevel);
    if (syslevel > kMaxSyslevel) {
        VEXLOG_REPORT("invalid %s = %d\n", device, syslevel);
    } else {
        // Switches on levels 1 to syslevel: 16 sets bits 1 to 16, mask 0x1FFFE, and 0 or below
        // sets none. Bit 0 is never set here.
        for (int level = 1; level <= syslevel; ++level) {
            dev->log_mask |= 1ULL << level;
        }
    }
    char selflevel[1024];
    if (get_text(table, device_key(device, "SELFLEVEL").text, selflevel, sizeof(selflevel))) {
        // Self-defined names OR their own bits into the same mask.
        set_vexdevice_selflog(dev, selflevel);
    }
    get_text(table, device_key(device, "AUTH").text, dev->auth, sizeof(dev->auth));
    load_layout(table, device, dev);
    return 0;
}

qv_conf_table vex_readconftable(const char* path, const char* file) {
    qv_conf_table table(qv_initconf(kTableItems));
    if (table == nullptr) {
        VEXLOG_REPORT("init conf err\n");
        return nullptr;
    }
    if (qv_readconf(path, file, table.get()) != 1) {
        VEXLOG_REPORT("read conf err\n");
        return nullptr;
    }
    return table;
}

int vex_loadlog(const char* path, const char* file) {
    return vex_loadlog_ex(path, file, 0);
}

int vex_loadlog_ex(const char* path, const char* file, int pid) {
    qv_conf_table table = vex_readconftable(path, file);
    if (table == nullptr) {
        return -1;
    }
    char procname[256];
    if (!get_text(table.get(), "VEXLOG_PROCNAME", procname, sizeof(procname))) {
        qv_strlcpy(procname, "NoModuleName", sizeof(procname));
    }
    vex_logstat_t stat;
    stat.sysevents = kDefaultLevel;
    qv_getconfint(table.get(), "VEXLOG_LEVEL", &stat.sysevents);
    get_text(table.get(), "VEXLOG_SELFDEFINE", stat.userevents, sizeof(stat.userevents));
    char time_format[128];
    // Time format and line length are process-wide and are set before any device is read, so they
    // stay even when a device fails later and the library is not opened.
    if (get_text(table.get(), "VEXLOG_TIME_FORMAT", time_format, sizeof(time_format))) {
        vexspace::Layout::setTimeFormat(time_format);
    }
    int log_length;
    if (qv_getconfint(table.get(), "VEXLOG_LOGLENGTH", &log_length) == 1) {
        vexspace::Event::setMaxLogLength(log_length);
    }
    int count = vex_loaddevicecount(table.get());
    if (count < 0) {
        return -1;
    }
    // Never an empty array: with no device vex_openlog still needs a place
    // to look, and opens a terminal output.
    std::unique_ptr<vex_device_t[]> devices(new (std::nothrow) vex_device_t[count > 0 ? count : 1]);
    if (devices == nullptr) {
        VEXLOG_REPORT("no memory for %d devices\n", count);
        return -1;
    }
    // Devices load in index order; the first failure ends the load, and the array is freed with
    // nothing opened.
    for (int i = 0; i < count; ++i) {
        if (vex_loaddevice(table.get(), i, pid, &devices[i]) != 0) {
            return -1;
        }
    }
    // count is passed, not the array size, so with no device vex_openlog sees 0 and makes the
    // terminal output.
    return vex_openlog(procname, devices.get(), count, &stat);
}
