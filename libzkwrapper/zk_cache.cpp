/*
 * Stores node data in memcached through client calls that are looked up at run time from a shared
 * library. Every entry is a packed zk_cache_head, stamped with the writer's version and the store
 * time, followed by the data. Each of get_cache, set_cache and del_cache first runs connect().
 * connect() loads the client symbols into g_client and opens this cache's handle if it has none.
 * Memcached results become zk_cache_ret codes, and get_cache and set_cache record a failure's text
 * for finish() to hand out. Child lists travel as zero-terminated names packed by vector2buffer
 * and unpacked by buffer2vector.
 */
#include "libzkwrapper/zk_cache.h"

#include <libmemcached/memcached.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "libzkwrapper/zk_log.h"
#include "libzkwrapper/zk_shared_library.h"

namespace {

// The calls the cache makes, resolved when the first cache connects.
struct memcached_client {
    decltype(&memcached_create) create;
    decltype(&memcached_free) free;
    decltype(&memcached_behavior_set) behavior_set;
    decltype(&memcached_server_list_append) server_list_append;
    decltype(&memcached_server_list_free) server_list_free;
    decltype(&memcached_server_push) server_push;
    decltype(&memcached_get) get;
    decltype(&memcached_set) set;
    decltype(&memcached_delete) remove;
};

// A function-local static, built on first call; set_client_library renames this same object rather
// than making a new one.
zkwrapper::shared_library& client_library() {
    static zkwrapper::shared_library library(VORLIN_MEMCACHED_LIBRARY);
    return library;
}

// Filled once by the first load that succeeds; read only by caches whose
// connect() has loaded it (the load's lock orders them after the filling).
memcached_client g_client;

// Runs on every connect() of a cache not yet connected; each entry binds one exported name to the
// g_client field that the cache calls through.
bool load_client(std::string* reason) {
    using zkwrapper::symbol;
    const zkwrapper::shared_symbol symbols[] = {
        symbol("memcached_create", &g_client.create),
        symbol("memcached_free", &g_client.free),
        symbol("memcached_behavior_set", &g_client.behavior_set),
        symbol("memcached_server_list_append", &g_client.server_list_append),
        symbol("memcached_server_list_free", &g_client.server_list_free),
        symbol("memcached_server_push", &g_client.server_push),
        symbol("memcached_get", &g_client.get),
        symbol("memcached_set", &g_client.set),
        symbol("memcached_delete", &g_client.remove),
    };
    return client_library().load(symbols, sizeof(symbols) / sizeof(symbols[0]), reason);
}

}  // namespace

void zk_cache::set_client_library(const std::string& file) {
    client_library().set_name(file);
}

zk_cache::zk_cache()
    : m_handle(nullptr),
      m_cache_on(false),
      m_memcached_port(0),
      m_cache_timeout(0),
      m_cache_expire(86400),
      m_cache_version(0),
      m_connected(false) {}

zk_cache::~zk_cache() {
    close();
}

// m_handle and m_connected are not copied: after close() the next cache call connects afresh with
// the copied address and port.
zk_cache& zk_cache::operator=(const zk_cache& other) {
    if (this == &other) return *this;
    close();
    m_cache_on = other.m_cache_on;
    error_msg = other.error_msg;
    m_memcached_ip = other.m_memcached_ip;
    m_memcached_port = other.m_memcached_port;
    m_cache_timeout = other.m_cache_timeout;
    m_cache_expire = other.m_cache_expire;
    m_cache_version = other.m_cache_version;
    return *this;
}

std::string zk_cache::finish() {
    std::string message = m_cache_on ? error_msg : std::string();
    m_cache_on = false;
    error_msg.clear();
    return message;
}

bool zk_cache::connect() {
    if (m_connected) return true;
    std::string reason;
    if (!load_client(&reason)) {
        zk_log(1, "cache %s:%u unusable: %s", m_memcached_ip.c_str(),
               static_cast<unsigned>(m_memcached_port), reason.c_str());
        return false;
    }
    memcached_st* handle = g_client.create(nullptr);
    if (handle == nullptr) return false;
    // Keys hold node paths; without verification a path with a blank or a
    // control character would be cut by the text protocol and could read
    // another node's entry. Invalid keys now fail the call and read ZooKeeper.
    g_client.behavior_set(handle, MEMCACHED_BEHAVIOR_VERIFY_KEY, 1);
    memcached_return_t rc;
    memcached_server_st* servers =
        g_client.server_list_append(nullptr, m_memcached_ip.c_str(), m_memcached_port, &rc);
    // The returned list is freed even when rc reports failure, so a partly built list does not
    // leak.
    if (servers == nullptr || rc != MEMCACHED_SUCCESS) {
        if (servers != nullptr) g_client.server_list_free(servers);
        g_client.free(handle);
        return false;
    }
    rc = g_client.server_push(handle, servers);
    // The list is freed whether the push succeeded or not.
    g_client.server_list_free(servers);
    if (rc != MEMCACHED_SUCCESS) {
        g_client.free(handle);
        return false;
    }
    // The handle is kept only once the server is pushed, so close() frees only complete handles
    // and a failed connect leaves the cache unconnected for the next try.
    m_handle = handle;
    m_connected = true;
    return true;
}

void zk_cache::close() {
    // Reaching g_client.free needs a stored handle, which exists only after a load succeeded, so
    // the pointer is filled.
    if (m_handle != nullptr) g_client.free(m_handle);
    m_handle = nullptr;
    m_connected = false;
}

void zk_cache::set_error_msg(zk_cache_ret ret) {
    switch (ret) {
        case ZK_CACHE_OK:
            break;
        case ZK_CACHE_TMO:
            error_msg = "memcached operation timed out";
            break;
        case ZK_CACHE_DOWN:
            error_msg = "memcached is down, please check it";
            break;
        case ZK_CACHE_ERROR:
            error_msg = "memcached operation fail, check log for detail";
            break;
        default:
            error_msg = "memcached encounter unkonw error";
            break;
    }
}

// `*size` caps the data part only: with a capacity of 100 and the 28-byte header, a value of 128
// bytes is accepted and one of 129 is ZK_CACHE_ERROR.
zk_cache_ret zk_cache::get_cache(std::string key, char* buffer, int* size) {
    zk_cache_ret ret;
    if (!connect()) {
        ret = ZK_CACHE_DOWN;
    } else {
        size_t length = 0;
        uint32_t flags = 0;
        memcached_return_t rc;
        char* value = g_client.get(m_handle, key.data(), key.size(), &length, &flags, &rc);
        if (rc == MEMCACHED_SUCCESS) {
            const int64_t now = time(nullptr);
            const size_t head = sizeof(zk_cache_head);
            zk_cache_head header;
            memset(&header, 0, sizeof(header));
            // The header stays zeroed when the value is missing or too short to hold one; those
            // cases are then caught by the branches below.
            if (value != nullptr && length >= head) memcpy(&header, value, head);
            // The size test comes before the short-value test, so an oversized value is an error
            // even if its header would be unusable.
            if (length > static_cast<size_t>(*size) + head) {
                zk_log(1, "invalid cache size: %d", static_cast<int>(length));
                ret = ZK_CACHE_ERROR;
            } else if (value == nullptr || length < head) {
                // Never written by this system: treat it as absent so that the read
                // goes to ZooKeeper and overwrites it.
                zk_log(1, "invalid cache size: %d", static_cast<int>(length));
                ret = ZK_CACHE_NOTEXIST;
            } else if (header.m_version != m_cache_version) {
                zk_log(1, "invalid cache version%d", header.m_version);
                ret = ZK_CACHE_ERRVER;
            } else if (header.m_update > now) {
                // Nothing this system stores comes from the future: a forged or
                // garbled stamp, which would otherwise never expire.
                zk_log(1, "invalid cache time: %lld", static_cast<long long>(header.m_update));
                ret = ZK_CACHE_NOTEXIST;
            } else {
                *size = static_cast<int>(length - head);
                // The stamp is compared, never subtracted from: its age could
                // overflow.
                if (header.m_update < now - m_cache_timeout) {
                    // Here `*size` already holds the data length but `buffer` is left untouched.
                    // With now 1000 and a time-out of 60, a stamp of 940 is a hit and 939 is
                    // stale.
                    zk_log(4, "cache tmo path=%s size=%d", key.c_str(), *size);
                    ret = ZK_CACHE_TMO;
                } else {
                    zk_log(4, "cache hit path=%s size=%d", key.c_str(), *size);
                    memcpy(buffer, value + head, length - head);
                    ret = ZK_CACHE_OK;
                }
            }
        } else if (rc == MEMCACHED_SERVER_TEMPORARILY_DISABLED) {
            ret = ZK_CACHE_DOWN;
        } else if (rc == MEMCACHED_NOTFOUND) {
            ret = ZK_CACHE_NOTEXIST;
        } else {
            zk_log(2, "cache get failed: path=%s ret=%d", key.c_str(), static_cast<int>(rc));
            ret = ZK_CACHE_NOTEXIST;
        }
        // Every path that reached memcached frees the value; free() on a null value does nothing.
        free(value);
    }
    // ZK_CACHE_OK leaves the earlier message in place, so finish() still reports the last failure
    // of the command.
    set_error_msg(ret);
    return ret;
}

zk_cache_ret zk_cache::set_cache(std::string key, const char* data, int size) {
    zk_cache_ret ret;
    if (!connect()) {
        ret = ZK_CACHE_DOWN;
    } else {
        const size_t head = sizeof(zk_cache_head);
        // A 10-byte store makes a 38-byte value: 28 header bytes, including the zeroed reserve,
        // then the data.
        std::string value(head + static_cast<size_t>(size), '\0');
        zk_cache_head header;
        memset(&header, 0, sizeof(header));
        header.m_version = m_cache_version;
        header.m_update = static_cast<int64_t>(time(nullptr));
        memcpy(&value[0], &header, head);
        if (size > 0) memcpy(&value[head], data, static_cast<size_t>(size));
        // Stored with flags 0 and an expiry of m_cache_expire seconds, 86400 by default,
        // independent of m_cache_timeout.
        memcached_return_t rc = g_client.set(m_handle, key.data(), key.size(), value.data(),
                                             value.size(), static_cast<time_t>(m_cache_expire), 0);
        if (rc == MEMCACHED_SUCCESS) {
            zk_log(4, "cache set path=%s size=%d", key.c_str(), size);
            ret = ZK_CACHE_OK;
        } else if (rc == MEMCACHED_SERVER_TEMPORARILY_DISABLED) {
            ret = ZK_CACHE_DOWN;
        } else {
            zk_log(1, "cache set failed, error=%d", static_cast<int>(rc));
            ret = ZK_CACHE_ERROR;
        }
    }
    set_error_msg(ret);
    return ret;
}

// Unlike get and set, no message is recorded, so a failed delete never shows in finish().
zk_cache_ret zk_cache::del_cache(std::string key) {
    if (!connect()) return ZK_CACHE_DOWN;
    memcached_return_t rc = g_client.remove(m_handle, key.data(), key.size(), 0);
    if (rc == MEMCACHED_SUCCESS) return ZK_CACHE_OK;
    if (rc == MEMCACHED_SERVER_TEMPORARILY_DISABLED) return ZK_CACHE_DOWN;
    return ZK_CACHE_ERROR;
}

// {"a","bc"} packs to "a\0bc\0", 5 bytes. With `*size` 4 the answer is ZK_CACHE_ERROR, and both
// buffer and `*size` are left as they were. An empty list packs to 0 bytes.
int zk_cache::vector2buffer(const std::vector<std::string>* names, char* buffer, int* size) {
    size_t packed = 0;
    for (const std::string& name : *names) packed += name.size() + 1;
    if (packed > static_cast<size_t>(*size)) return ZK_CACHE_ERROR;
    char* out = buffer;
    for (const std::string& name : *names) {
        memcpy(out, name.c_str(), name.size() + 1);
        out += name.size() + 1;
    }
    *size = static_cast<int>(packed);
    return 0;
}

// "a\0bc" with size 4 appends "a" and "bc"; "\0\0" appends two empty names; a size of 0 or less
// appends nothing.
int zk_cache::buffer2vector(const char* buffer, int size, std::vector<std::string>* names) {
    const char* end = buffer + (size > 0 ? size : 0);
    for (const char* at = buffer; at < end;) {
        // A stored list always ends in a zero byte; stop at the end of the data
        // all the same rather than read past it.
        const char* stop =
            static_cast<const char*>(memchr(at, '\0', static_cast<size_t>(end - at)));
        if (stop == nullptr) stop = end;
        names->emplace_back(at, static_cast<size_t>(stop - at));
        // Without a terminator `at` lands one past `end`, which the loop test `at < end` still
        // stops.
        at = stop + 1;
    }
    return 0;
}
