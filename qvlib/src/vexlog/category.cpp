/*
 * Finds categories by name, making missing parents first, and writes messages through them. print
 * checks the level set, passes the message to the global hook, formats it into the category's or
 * the thread's event, then hands the event to each open output in list order. An output whose slot
 * addAppenderMask has diverted gets nothing; its backup gets the event instead. _appenders and
 * _divert are parallel arrays that add, remove and clear keep aligned. The event is reset
 * afterwards, so pushed pairs last for one message only.
 */
#include "qvlib/src/vexlog/category.h"

#include <stdio.h>
#include <string.h>
#include <sys/time.h>

#include <new>

#include "qvlib/src/vexlog/appender/appender.h"
#include "qvlib/src/vexlog/event.h"
#include "qvlib/src/vexlog/logstat.h"
#include "qvlib/src/vexlog/namemg.h"
#include "qvlib/src/vexlog/vexlog_diag.h"

namespace vexspace {

Category::callback_t Category::_g_callback = nullptr;
void* Category::_g_callback_param = nullptr;

namespace {

const char kLostMessage[] = "vexlog: one message was lost because vsnprintf failed";
const int kFatherSize = 64;

// The parent's name: the name cut to 63 characters, then at its last dot.
// False for a top category (no dot, or a dot at the first position).
bool getFather(const char* name, char (&father)[kFatherSize]) {
    // The cut comes first, so a dot past 63 characters is not seen; "MAIN.42" gives "MAIN", "MAIN"
    // gives false.
    snprintf(father, sizeof(father), "%s", name);
    char* dot = strrchr(father, '.');
    if (dot == nullptr || dot == father) {
        return false;
    }
    *dot = '\0';
    return true;
}

}  // namespace

Category::Category(Category* parent) : push(this), _parent(parent) {
    // The level set and outputs are copied once, so later changes to the parent do not reach the
    // child; divert flags are not copied, so every slot starts undiverted.
    if (parent != nullptr) {
        _logstat = parent->_logstat;
        _appender_num = parent->_appender_num;
        memcpy(_appenders, parent->_appenders,
               sizeof(Appender*) * static_cast<size_t>(_appender_num));
    } else {
        _logstat = vexlog_get_def_logstat();
    }
}

Category::~Category() = default;

Category* Category::getInstance(const char* name) {
    if (name == nullptr || name[0] == '.') {
        return nullptr;
    }
    NameMg* registry = vexlog_get_nameMg();
    if (registry == nullptr) {
        return nullptr;
    }
    Category* found = static_cast<Category*>(registry->get(NameMg::CATEGORY, name));
    if (found != nullptr) {
        return found;
    }
    Category* parent = nullptr;
    char father[kFatherSize];
    if (getFather(name, father)) {
        // The recursion climbs one dot at a time: "a.b.c" makes "a", then "a.b", then "a.b.c".
        parent = getInstance(father);
        if (parent == nullptr) {
            VEXLOG_REPORT("get father err [%s] with father[%s]\n", name, father);
            return nullptr;
        }
    }
    Category* made = new (std::nothrow) Category(parent);
    if (made == nullptr) {
        return nullptr;
    }
    // 0 means stored; with 1 the category already registered under the name is answered and ours
    // deleted; any other value gives null.
    int rc = registry->set(name, made);
    if (rc == 0) {
        return made;
    }
    delete made;
    // Another thread may have registered the name meanwhile.
    return rc == 1 ? static_cast<Category*>(registry->get(NameMg::CATEGORY, name)) : nullptr;
}

int Category::setLogStat(LogStat* logstat) {
    _logstat = logstat != nullptr ? logstat : vexlog_get_def_logstat();
    return 0;
}

int Category::addAppender(Appender* appender) {
    if (appender == nullptr) {
        return -1;
    }
    // Adding an output twice answers 0 without a second slot, so each output gets a message once.
    for (int i = 0; i < _appender_num; ++i) {
        if (_appenders[i] == appender) {
            return 0;
        }
    }
    if (_appender_num >= MAXAPPENDERS) {
        return -1;
    }
    // A slot freed by removeAppender keeps its old flag, so a new output's flag must be cleared
    // here.
    _divert[_appender_num] = 0;
    _appenders[_appender_num++] = appender;
    return 0;
}

int Category::removeAppender(Appender* appender) {
    int kept = 0;
    // Compacting in place keeps the flags with their outputs: [A,B,A,C] with flags [0,1,0,0], less
    // A, gives [B,C] with [1,0].
    for (int i = 0; i < _appender_num; ++i) {
        if (_appenders[i] != appender) {
            _appenders[kept] = _appenders[i];
            _divert[kept] = _divert[i];
            ++kept;
        }
    }
    _appender_num = kept;
    return 0;
}

int Category::clearAppender() {
    _appender_num = 0;
    // _divert_set stays, so later addAppenderMask calls still have no effect.
    memset(_divert, 0, sizeof(_divert));
    return 0;
}

int Category::addAppenderMask(const char* type) {
    // Only the first call with a non-null type counts; outputs added later are never diverted.
    if (_divert_set != 0 || type == nullptr) {
        return 0;
    }
    for (int i = 0; i < _appender_num; ++i) {
        if (strcmp(_appenders[i]->_device.type, type) == 0) {
            _divert[i] = 1;
        }
    }
    _divert_set = 1;
    return 0;
}

int Category::print(unsigned int level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int result = print(level, fmt, args);
    va_end(args);
    return result;
}

int Category::print(unsigned int level, const char* fmt, va_list args) {
    const LogStat* logstat = _logstat != nullptr ? _logstat : vexlog_get_def_logstat();
    if (logstat == nullptr || logstat->unAccept(static_cast<int>(level)) != 0) {
        return 0;
    }
    if (_g_callback != nullptr) {
        va_list for_hook;
        // The hook gets its own copy because vsnprintf below consumes args.
        va_copy(for_hook, args);
        _g_callback(static_cast<int>(level), fmt, for_hook, _g_callback_param);
        va_end(for_hook);
    }
    Event* event = _event != nullptr ? _event : Event::getEvent();
    if (event == nullptr) {
        return -1;
    }
    gettimeofday(&event->_tv, nullptr);
    event->_level = static_cast<int>(level);
    // An event whose message buffer could not be allocated has size 0; nothing is formatted, and
    // the outputs still get the event with length 0.
    if (event->_msgbuf_size > 0) {
        int len = vsnprintf(event->_msgbuf, static_cast<size_t>(event->_msgbuf_size),
                            fmt != nullptr ? fmt : "", args);
        if (len < 0) {
            len = snprintf(event->_msgbuf, static_cast<size_t>(event->_msgbuf_size), "%s",
                           kLostMessage);
            if (len < 0) {
                event->_msgbuf[0] = '\0';
                len = 0;
            }
        }
        // vsnprintf answers the full length, so it is clamped to what was stored: with size 2048,
        // a 3000-character message gives 3000 and _msgbuf_len 2047.
        event->_msgbuf_len = len < event->_msgbuf_size ? len : event->_msgbuf_size - 1;
    }
    for (int i = 0; i < _appender_num; ++i) {
        Appender* output = _appenders[i];
        if (output->_open == 0) {
            continue;
        }
        if (_divert[i] != 0) {
            // A diverted output without a backup drops the line.
            if (output->_bkappender != nullptr) {
                output->_bkappender->print(event);
            }
        } else {
            output->print(event);
        }
    }
    event->reset();
    return 0;
}

Category::Push& Category::Push::operator()(const char* key, const char* fmt, ...) {
    // The value is cut to 63 characters; a formatting failure pushes an empty value, and a 33rd
    // pair is dropped by Event::push.
    char value[Event::NDCSIZE];
    va_list args;
    va_start(args, fmt);
    if (vsnprintf(value, sizeof(value), fmt, args) < 0) {
        value[0] = '\0';
    }
    va_end(args);
    Event* event = _category->_event != nullptr ? _category->_event : Event::getEvent();
    if (event != nullptr) {
        event->push(key, value);
    }
    return *this;
}

int Category::Push::operator()(int level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int result = _category->print(static_cast<unsigned int>(level), fmt, args);
    va_end(args);
    return result;
}

}  // namespace vexspace
