// Read cache of node data, node existence and child lists in memcached,
// switched on for one command at a time. Entries are never invalidated: a
// hit may answer data up to the configured time-out old. A cache belongs to
// one cluster manager and is used by one thread at a time (no locking).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum zk_cache_ret {
    ZK_CACHE_OK = 0,        // hit, or stored
    ZK_CACHE_NOTEXIST = 1,  // no usable entry
    ZK_CACHE_TMO = 2,       // entry older than the time-out
    ZK_CACHE_DOWN = 3,      // server unusable
    ZK_CACHE_ERRVER = 4,    // entry written by another cache version
    ZK_CACHE_ERROR = 5,     // any other failure
};

// Header of every entry, followed by the data. Host byte order: the cache is
// only shared by hosts of one kind running this same code.
#pragma pack(push, 1)
struct zk_cache_head {
    int32_t m_version;   // cache version of the writer
    int64_t m_update;    // seconds since the epoch at the store
    char m_reserve[16];  // written as zeros, never read
};
#pragma pack(pop)
static_assert(sizeof(zk_cache_head) == 28, "cache entries start with a 28-byte header");

// The memcached client library is opened by the first connect, not at start
// (commands without the cache never map it); its handle type is all the
// header needs.
struct memcached_st;

class zk_cache {
public:
    zk_cache();
    ~zk_cache();
    zk_cache(const zk_cache&) = delete;
    // Copies the settings, the switch and the message; the target's own
    // connection is dropped so that it reconnects with the new settings.
    zk_cache& operator=(const zk_cache& other);

    bool cache_on() const { return m_cache_on; }
    void begin(bool on) { m_cache_on = on; }
    // The message of the last failed cache call if the switch was on, else
    // empty; switches the cache off and forgets the message.
    std::string finish();

    // `*size` is the buffer's capacity on entry and the data length on a hit.
    zk_cache_ret get_cache(std::string key, char* buffer, int* size);
    zk_cache_ret set_cache(std::string key, const char* data, int size);
    zk_cache_ret del_cache(std::string key);

    // Child lists are stored as the names, each followed by one zero byte.
    // Answers 0 (and the packed length in `*size`), or 5 when the list does
    // not fit `*size` bytes.
    static int vector2buffer(const std::vector<std::string>* names, char* buffer, int* size);
    // Appends the names packed in the first `size` bytes; answers 0.
    static int buffer2vector(const char* buffer, int size, std::vector<std::string>* names);

    // The file of the memcached client library that the first connect opens
    // (by default the installed one), for a process that must use another
    // build of it. A library that cannot be opened is a connect failure, its
    // reason logged.
    static void set_client_library(const std::string& file);

private:
    memcached_st* m_handle;
    bool m_cache_on;
    std::string error_msg;

public:
    std::string m_memcached_ip;
    uint32_t m_memcached_port;
    int m_cache_timeout;  // seconds an entry stays a hit
    int m_cache_expire;   // expiration handed to memcached with every store
    int m_cache_version;  // stamp written into and required of every entry

private:
    bool m_connected;

    bool connect();
    void close();
    void set_error_msg(zk_cache_ret ret);
};
