// Opening the logging library from a plain key-value file (the format of
// qv_conf.h) instead of a configuration section: process settings under
// "VEXLOG_*" keys and, for each device i, a name under "VEXLOG_DEVICE<i>"
// whose settings are the keys "<name>_TYPE", "<name>_PATH", and so on.
// Every failure is reported on standard error and answers -1 without
// opening the library. Meant for the main thread at start-up.
#pragma once

#include <stddef.h>

#include "qvlib/src/qv_conf.h"
#include "qvlib/src/vexlog/vex_device.h"

// At most this many devices are read from one file.
const int VEXLOG_MAX_FILE_DEVICES = 32;

// Reads path/file into a new table; null after a report when the table
// cannot be made or the file cannot be read.
qv_conf_table vex_readconftable(const char* path, const char* file);

// vex_loadlog_ex(path, file, 0).
int vex_loadlog(const char* path, const char* file);
// Reads path/file and opens the library with its settings: 0, or -1.
int vex_loadlog_ex(const char* path, const char* file, int pid);

// Fills *dev (from its defaults) with the settings of device index of the
// table; 0, or -1 after a report. A value out of range is reported and
// leaves that setting at its default.
int vex_loaddevice(const Qv_confdata* table, int index, int pid, vex_device_t* dev);

// The part of device index that names its output: the device's name (into
// device, size bytes), "TYPE" (a registered type) and, unless the type is
// "TTY", "PATH" and "NAME"; into dev->type, host and file. 0, or -1 after a
// report.
int vex_loaddevicetarget(const Qv_confdata* table, int index, vex_device_t* dev, char* device,
                         size_t size);

// The "VEXLOG_DEVICE_NUM" of the table (0 when missing); -1 after a report
// when it is above VEXLOG_MAX_FILE_DEVICES.
int vex_loaddevicecount(const Qv_confdata* table);
