/*
 * Turns one configuration section into the logging library's process settings and up to 32 device
 * records, then calls vex_openlog with them. Optional keys are read with an error code and fall
 * back to fixed defaults or leave the record's field as it was. Required keys and bad values raise
 * vexcfg::ConfigException. load_device and vexlog_init each catch that and log at level 2, so
 * callers only get 0 or -1. Layouts built for devices are kept alive in a never-freed list.
 */
#include "vexlog-plugin/vexlog_init.h"

#include <string.h>

#include <memory>
#include <new>
#include <vector>

#include "configure/ConfigException.h"
#include "configure/ConfigUnit.h"
#include "qvlib/src/qv_log.h"
#include "qvlib/src/vexlog/appender/appender_factory.h"
#include "qvlib/src/vexlog/event.h"
#include "qvlib/src/vexlog/layout.h"

namespace {

const int kMaxDevices = 32;
const int kDefaultLevel = 16;
const int kDefaultLogSize = 2048;  // MiB
const int kDefaultCutTime = 60;    // minutes
const int kDefaultSyslevel = 16;
// Width of a device's log_mask; a syslevel at or above it selects every bit.
const int kLevelBits = 64;

// Copies src into dst, cut to size - 1 characters.
void copy_text(char* dst, size_t size, const char* src) {
    // strnlen stops at size - 1, so the copy and its terminator always fit in dst; size must be at
    // least 1.
    size_t length = strnlen(src, size - 1);
    memcpy(dst, src, length);
    dst[length] = '\0';
}

// A configuration exception carrying the formatted text; caught below and
// logged with it.
#define VEXLOG_CONFIG_FAIL(...) \
    throw(vexcfg::ConfigException() << VASK_THROW_SITE).pushf(__VA_ARGS__)

// The text of a key, or null when it is missing or not a value.
const char* text_of(const vexcfg::ConfigUnit& unit) {
    vexcfg::ErrCode err = 0;
    const char* text = unit.to_cstr(&err);
    // Missing keys and keys of the wrong kind both give nullptr, so callers cannot tell them
    // apart.
    return err == 0 ? text : nullptr;
}

int int_of(const vexcfg::ConfigUnit& unit, int fallback) {
    vexcfg::ErrCode err = 0;
    int value = unit.to_int32(&err);
    return err == 0 ? value : fallback;
}

void copy_if_present(const vexcfg::ConfigUnit& unit, char* dst, size_t size) {
    const char* text = text_of(unit);
    if (text != nullptr) {
        copy_text(dst, size, text);
    }
}

// Every level from 1 up to syslevel; the bit number wraps modulo 64, so 64
// and more reach every bit. Computed without a shift of 64 or more.
unsigned long long levels_up_to(int syslevel) {
    if (syslevel >= kLevelBits) {
        return ~0ULL;
    }
    unsigned long long mask = 0;
    // Bit 0 is never set below 64; example syslevel 3 sets bits 1, 2, 3, giving 0xE, and syslevel
    // 0 or less gives 0.
    for (int level = 1; level <= syslevel; ++level) {
        mask |= 1ULL << level;
    }
    return mask;
}

int split_type_of(const vexcfg::ConfigUnit& unit) {
    const char* text = text_of(unit);
    // An absent key means mode 0, the same as "TRUNCT".
    if (text == nullptr || strcmp(text, "TRUNCT") == 0) {
        return 0;
    }
    if (strcmp(text, "DATECUT") == 0) {
        return 2;
    }
    if (strcmp(text, "SIZECUT") == 0) {
        return 1;
    }
    // Any other text must be a number; a malformed one throws.
    signed char mode = static_cast<signed char>(unit.to_int32());
    // The value is narrowed to signed char before the check, so only numbers that land in 0..2
    // after narrowing are accepted.
    if (mode < 0 || mode > 2) {
        VEXLOG_CONFIG_FAIL("split_type invalid.");
    }
    return mode;
}

// Device layouts stay for the life of the process: outputs keep pointing at
// them, also after the library is closed and opened again.
void keep_layout(vexspace::Layout* layout) {
    // Allocated with new and never deleted, so the list outlives static destruction at exit.
    static std::vector<vexspace::Layout*>* kept = new std::vector<vexspace::Layout*>();
    kept->push_back(layout);
}

vexspace::Layout* layout_of(const vexcfg::ConfigUnit& group) {
    const char* pattern = text_of(group["layout"]);
    const char* ndc = text_of(group["layout_ndc"]);
    // With both patterns absent or empty no layout is made and dev->layout keeps its earlier
    // value.
    if ((pattern == nullptr || pattern[0] == '\0') && (ndc == nullptr || ndc[0] == '\0')) {
        return nullptr;
    }
    vexspace::Layout* layout = new vexspace::Layout();
    keep_layout(layout);
    char buffer[vexspace::Layout::MAXPATTERNSIZE];
    // A nonzero result from get_cstr, or an empty text, leaves that pattern at the Layout's
    // default.
    if (group["layout"].get_cstr(buffer, sizeof(buffer)) == 0 && buffer[0] != '\0') {
        layout->setPattern(buffer);
    }
    if (group["layout_ndc"].get_cstr(buffer, sizeof(buffer)) == 0 && buffer[0] != '\0') {
        layout->setNdcPattern(buffer);
    }
    return layout;
}

}  // namespace

int load_device(const vexcfg::ConfigUnit& group, vex_device_t* dev) {
    if (dev == nullptr) {
        qv_writelog(2, "load_device : dev = NULL");
        return -1;
    }
    try {
        // type is required for every device; path and file are required unless the type is TTY. A
        // failure in these reads, or in any check below, ends in the catch, which logs it and
        // returns -1 with dev partly filled.
        const char* type = group["type"].to_cstr();
        if (!vexspace::AppenderFactory::isAppender(type)) {
            VEXLOG_CONFIG_FAIL("Unknown type : %s", type);
        }
        copy_text(dev->type, sizeof(dev->type), type);
        if (strcmp(type, "TTY") != 0) {
            copy_text(dev->host, sizeof(dev->host), group["path"].to_cstr());
            copy_text(dev->file, sizeof(dev->file), group["file"].to_cstr());
        }
        copy_if_present(group["auth"], dev->auth, sizeof(dev->auth));
        copy_if_present(group["reserved1"], dev->reserved1, sizeof(dev->reserved1));
        copy_if_present(group["reserved2"], dev->reserved2, sizeof(dev->reserved2));
        copy_if_present(group["reserved3"], dev->reserved3, sizeof(dev->reserved3));
        copy_if_present(group["reserved4"], dev->reserved4, sizeof(dev->reserved4));
        // Absent keys take these defaults: open 1, compress 0, log_size 2048 MiB, cuttime 60
        // minutes, syslevel 16, which gives bits 1 to 16 of log_mask.
        dev->open = static_cast<char>(int_of(group["open"], 1));
        dev->splite_type = static_cast<char>(split_type_of(group["split_type"]));
        dev->log_size = int_of(group["log_size"], kDefaultLogSize);
        dev->compress = static_cast<char>(int_of(group["compress"], 0));
        dev->cuttime = int_of(group["cuttime"], kDefaultCutTime);
        dev->log_mask = levels_up_to(int_of(group["syslevel"], kDefaultSyslevel));
        const char* selflevel = text_of(group["selflevel"]);
        if (selflevel != nullptr && selflevel[0] != '\0') {
            set_vexdevice_selflog(dev, selflevel);
        }
        vexspace::Layout* layout = layout_of(group);
        if (layout != nullptr) {
            dev->layout = layout;
        }
    } catch (vexcfg::ConfigException& e) {
        qv_writelog(2, "load device errer : %s [path/file/type must be given]", e.what());
        return -1;
    }
    return 0;
}

int vexlog_init(const vexcfg::ConfigUnit& section) {
    // Declared outside the try so the array stays alive through the vex_openlog call and is freed
    // on every way out.
    std::unique_ptr<vex_device_t[]> devices;
    try {
        vex_logstat_t logstat;
        logstat.sysevents = int_of(section["level"], kDefaultLevel);
        copy_if_present(section["selfdefine"], logstat.userevents, sizeof(logstat.userevents));

        vexcfg::ErrCode err = 0;
        // A readable log_length changes a process-wide maximum in vexspace::Event; otherwise the
        // current maximum stays.
        int log_length = section["log_length"].to_int32(&err);
        if (err == 0) {
            vexspace::Event::setMaxLogLength(log_length);
        }
        char time_format[128];
        if (section["time_format"].get_cstr(time_format, sizeof(time_format)) == 0 &&
            time_format[0] != '\0') {
            vexspace::Layout::setTimeFormat(time_format);
        }

        const vexcfg::ConfigUnit& groups = section["device"];
        int count = static_cast<int>(groups.size());
        if (count > kMaxDevices) {
            VEXLOG_CONFIG_FAIL("Too many devices...");
        }
        // Never an empty array: with no devices vex_openlog still needs a
        // place to look, and opens a terminal output.
        devices.reset(new vex_device_t[count > 0 ? count : 1]);
        // The first device that fails aborts the whole setup. Two lines are logged: load_device's
        // reason, then the device index from the catch below.
        for (int i = 0; i < count; ++i) {
            if (load_device(groups[i], &devices[i]) != 0) {
                VEXLOG_CONFIG_FAIL("device[%d] Error..", i);
            }
        }
        const char* procname = text_of(section["procname"]);
        // An absent procname is passed as "NoModuleName"; vex_openlog's own result is returned
        // unchanged.
        return vex_openlog(procname != nullptr ? procname : "NoModuleName", devices.get(), count,
                           &logstat);
    } catch (vexcfg::ConfigException& e) {
        qv_writelog(2, "vexlog init Error : %s", e.what());
    } catch (vask::Exception& e) {
        qv_writelog(2, "vexlog init Error : %s", e.what());
    } catch (std::bad_alloc&) {
        qv_writelog(2, "vexlog init Error : %s", "no memory for the devices");
    }
    return -1;
}
