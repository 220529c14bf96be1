// Named log categories. A category decides with its level set whether a
// message is written, formats it once into the thread's event and hands the
// event to each of its outputs, which render and write it. Categories live
// in the registry; a child ("MAIN.42") starts from a snapshot of its
// parent's level set and outputs. A category may be shared by threads; its
// output list is changed only while the library opens.
#pragma once

#include <stdarg.h>

namespace vexspace {

class Appender;
class Event;
class LogStat;

class Category {
public:
    static constexpr int MAXAPPENDERS = 1024;

    typedef void (*callback_t)(int level, const char* fmt, va_list args, void* param);
    // When set, every accepted message is first passed to this hook.
    static callback_t _g_callback;
    static void* _g_callback_param;

    // Writes context pairs and messages in call chains:
    // cat->push("user", "%s", name)("id", "%d", id)(4, "login").
    class Push {
    public:
        explicit Push(Category* category) : _category(category) {}
        // Formats the value into 64 bytes and pushes the pair onto the
        // category's event, or the calling thread's.
        Push& operator()(const char* key, const char* fmt, ...)
            __attribute__((format(printf, 3, 4)));
        // Category::print.
        int operator()(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

    private:
        Category* _category;
    };

    // Copies the parent's level set and outputs as they are now; without a
    // parent the default level set.
    explicit Category(Category* parent);
    virtual ~Category();
    Category(const Category&) = delete;
    Category& operator=(const Category&) = delete;

    // Finds or makes the category of that name, making its parents first
    // (the parent of "a.b.c" is "a.b"); null for a name starting with "."
    // or when it cannot be made or registered.
    static Category* getInstance(const char* name);

    // Null selects the default level set.
    int setLogStat(LogStat* logstat);
    LogStat* logstat() const { return _logstat; }
    int appender_num() const { return _appender_num; }
    Appender* appender(int index) const { return _appenders[index]; }
    // -1 for null or when 1024 are held; 0 when added or already present.
    int addAppender(Appender* appender);
    // Removes every occurrence, keeping the order of the others.
    int removeAppender(Appender* appender);
    int clearAppender();
    // Sends the lines of every output of that device type to its backup
    // output from now on; only the first call per category has effect.
    int addAppenderMask(const char* type);

    // Writes one message; 0 (also when the level is refused), -1 when the
    // thread has no event.
    int print(unsigned int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    int print(unsigned int level, const char* fmt, va_list args);

    Event* _event = nullptr;  // null: the calling thread's event
    Push push;

private:
    Category* _parent;
    LogStat* _logstat;
    Appender* _appenders[MAXAPPENDERS];
    int _appender_num = 0;
    int _divert[MAXAPPENDERS] = {};
    int _divert_set = 0;
};

}  // namespace vexspace
