// The registry in which every named object of the logging library lives:
// categories, outputs, layouts and level sets, keyed by the 64-bit signature
// of "<kind>:<name>" in a fixed-size hash map. Objects are only added while
// the library runs and are deleted together by destroy(). Registration and
// look-up both take the registry's mutex, so any thread may look up while
// another registers.
#pragma once

#include "qvlib/src/vexlog/xlock.h"

#include "qvlib/src/vexlog/hash_map.h"

namespace vexspace {

class Appender;
class Category;
class Layout;
class LogStat;

class NameMg {
public:
    // Kinds of registered objects.
    static constexpr int CATEGORY = 1;
    static constexpr int APPENDER = 2;
    static constexpr int LAYOUT = 3;
    static constexpr int SENDSVR = 4;
    static constexpr int LOGSTAT = 5;

    static constexpr int BUCKETS = 10241;

    struct node_t {
        int type;
        void* ptr;
    };

    NameMg() = default;
    ~NameMg();
    NameMg(const NameMg&) = delete;
    NameMg& operator=(const NameMg&) = delete;

    // Makes the map; 0, or -1 after the map's diagnostic.
    int create();
    // 0 registered, 1 the name is taken (nothing changes), 3 out of memory,
    // -1 map not created.
    int set(int kind, const char* name, void* ptr);
    int set(const char* name, Appender* appender) { return set(APPENDER, name, appender); }
    int set(const char* name, LogStat* logstat) { return set(LOGSTAT, name, logstat); }
    int set(const char* name, Category* category) { return set(CATEGORY, name, category); }
    int set(const char* name, Layout* layout) { return set(LAYOUT, name, layout); }
    // The object registered under kind and name, or null.
    void* get(int kind, const char* name);
    // The registry key of kind and name: the signature of "<kind>:<name>"
    // cut to 2047 characters.
    static unsigned long long getKey(int kind, const char* name);

    // stop() or reset() on every registered output; 0.
    int closeAppender();
    int resetAppender();
    // Deletes every registered category, output and layout through its
    // virtual destructor and every level set, then clears the map; the
    // registry needs create() again. 0.
    int destroy();

private:
    xmutex_t _lock = PTHREAD_MUTEX_INITIALIZER;
    hash_map<unsigned long long, node_t> _map GUARDED_BY(_lock);
};

// The process-wide registry, made on first use; null when it cannot be made.
NameMg* vexlog_get_nameMg();
void vexlog_del_nameMg();

}  // namespace vexspace
