// Device records and events for the logging library's tests. A device
// record is large (its table of extra items), so tests keep it on the heap.
#pragma once

#include <stdio.h>
#include <string.h>
#include <sys/time.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "qvlib/src/vexlog/event.h"
#include "qvlib/src/vexlog/vex_device.h"
#include "tests/support/test_util.h"

namespace vexlog_test {

// The banners the library writes at the top of a log file and of its
// warning file when it opens them.
inline const std::string kOpen =
    "--------------------------------------------------------------- open log ------------";
inline const std::string kOpenWf =
    "--------------------------------------------------------------- open log.wf ------------";

// The level set of every level from 1 to n.
inline unsigned long long levels_up_to(int n) {
    unsigned long long mask = 0;
    for (int level = 1; level <= n; ++level) mask |= 1ULL << level;
    return mask;
}

inline std::unique_ptr<vex_device_t> make_device(const char* type, const std::string& host = "",
                                                 const char* file = "") {
    std::unique_ptr<vex_device_t> dev(new vex_device_t());
    snprintf(dev->type, sizeof(dev->type), "%s", type);
    snprintf(dev->host, sizeof(dev->host), "%s", host.c_str());
    snprintf(dev->file, sizeof(dev->file), "%s", file);
    dev->log_mask = 0x10116ULL;  // {1, 2, 4, 8, 16}
    return dev;
}

// The calling thread's event holding one message of the given level.
inline vexspace::Event* event_with(int level, const char* message) {
    vexspace::Event* event = vexspace::Event::getEvent();
    event->_level = level;
    gettimeofday(&event->_tv, nullptr);
    snprintf(event->_msgbuf, static_cast<size_t>(event->_msgbuf_size), "%s", message);
    event->_msgbuf_len = static_cast<int>(strlen(event->_msgbuf));
    return event;
}

// One line of the default layout "%L: %D:  %P * %T %R", taken apart.
struct Line {
    bool parsed = false;
    std::string level, procname, message;
    unsigned long tid = 0;
};

inline Line parse_line(const std::string& text) {
    static const std::regex shape(R"(^(\w*): \d\d-\d\d \d\d:\d\d:\d\d:  (\S*) \* (\d+) (.*)$)");
    Line line;
    std::smatch m;
    // The regex engine recurses per character: no line of the library is
    // this long, and a longer text would exhaust the stack.
    if (text.size() < 8192 && std::regex_match(text, m, shape)) {
        line.parsed = true;
        line.level = m[1];
        line.procname = m[2];
        line.tid = std::stoul(m[3]);
        line.message = m[4];
    }
    return line;
}

// The messages of the default-layout lines in text, in order.
inline std::vector<std::string> messages_of(const std::string& text) {
    std::vector<std::string> messages;
    for (const std::string& line : vorlin_test::lines_of(text)) {
        Line parsed = parse_line(line);
        messages.push_back(parsed.parsed ? parsed.message : "unparsed: " + line);
    }
    return messages;
}

}  // namespace vexlog_test
