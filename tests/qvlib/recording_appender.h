// An output for the logging tests that renders each event with its layout,
// as every output does, and keeps the lines in memory instead of writing
// them. It counts the calls the registry makes on outputs.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "qvlib/src/vexlog/appender/appender.h"
#include "qvlib/src/vexlog/event.h"
#include "qvlib/src/vexlog/layout.h"

namespace vexlog_test {

class RecordingAppender : public vexspace::Appender {
public:
    explicit RecordingAppender(const char* type = "TTY", int* deleted = nullptr)
        : _deleted(deleted) {
        snprintf(_device.type, sizeof(_device.type), "%s", type);
    }
    ~RecordingAppender() override {
        if (_deleted != nullptr) {
            ++*_deleted;
        }
    }

    int open(void*) override { return 0; }
    int close(void*) override { return 0; }
    int stop() override {
        ++stops;
        return 0;
    }
    int reset() override {
        ++resets;
        return 0;
    }
    int print(vexspace::Event* evt) override {
        if (unInMask(evt->_level) != 0) {
            return 0;
        }
        if (layout()->format(evt) != 0) {
            return -1;
        }
        lines.emplace_back(evt->_renderbuf, static_cast<size_t>(evt->_renderbuf_len));
        return 0;
    }
    int binprint(void*, int) override { return 0; }

    std::vector<std::string> lines;
    int stops = 0;
    int resets = 0;

private:
    int* _deleted;
};

}  // namespace vexlog_test
