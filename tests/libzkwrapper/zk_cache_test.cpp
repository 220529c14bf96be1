// test-labels: services
#include "libzkwrapper/zk_cache.h"

#include <libmemcached/memcached.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_services.h"

namespace {

using vorlin_test::stderr_capture;

// A bare libmemcached client beside the cache, to craft and inspect entries.
class raw_memcached {
public:
    // Builds a one-server list, hands it to the client with memcached_server_push, then frees the
    // list. The return code `rc` is not examined.
    raw_memcached(const std::string& host, unsigned port) : mc_(memcached_create(nullptr)) {
        memcached_return_t rc;
        memcached_server_st* servers =
            memcached_server_list_append(nullptr, host.c_str(), port, &rc);
        memcached_server_push(mc_, servers);
        memcached_server_list_free(servers);
    }
    ~raw_memcached() { memcached_free(mc_); }
    // ASSERT works here because the method returns void. Expiration and flags are both 0.
    void set(const std::string& key, const std::string& value) {
        ASSERT_EQ(MEMCACHED_SUCCESS,
                  memcached_set(mc_, key.data(), key.size(), value.data(), value.size(), 0, 0));
    }
    // Returns an empty string both for a missing key and for an empty value. memcached_get returns
    // a malloc'd copy, which is freed once it has been copied into `out`.
    std::string get(const std::string& key) {
        size_t length = 0;
        uint32_t flags = 0;
        memcached_return_t rc;
        char* value = memcached_get(mc_, key.data(), key.size(), &length, &flags, &rc);
        std::string out = value != nullptr ? std::string(value, length) : std::string();
        free(value);
        return out;
    }

private:
    // Owned by this object: created in the constructor and freed in the destructor.
    memcached_st* mc_;
};

// Builds a stored cache value: a 28-byte zero-filled header with the version in bytes 0–3 and the
// store time in bytes 4–11, both in native byte order, followed by the data. For example, "hello"
// gives 28 + 5 = 33 bytes.
std::string entry(int32_t version, int64_t stored_at, const std::string& data) {
    std::string value(28, '\0');
    memcpy(&value[0], &version, 4);
    memcpy(&value[4], &stored_at, 8);
    return value + data;
}

class ZkCache : public ::testing::Test {
protected:
    // Points the cache at the shared test server, with a 60-second freshness limit and version 7;
    // entries with any other version are refused.
    void SetUp() override {
        cache_.m_memcached_ip = vorlin_test::memcached_host();
        cache_.m_memcached_port = vorlin_test::memcached_port();
        cache_.m_cache_timeout = 60;
        cache_.m_cache_version = 7;
    }
    // Every key is the run's prefix, "$" and the path, so each run reads and writes only its own
    // entries.
    std::string key(const std::string& path) { return prefix_ + "$" + path; }

    zk_cache cache_;
    // Declared after `cache_`, so it is built after the cache, by member order.
    raw_memcached raw_{vorlin_test::memcached_host(), vorlin_test::memcached_port()};
    // The unique root path without its first character.
    std::string prefix_ = vorlin_test::unique_root_path().substr(1);
};

TEST_F(ZkCache, StoresHeaderThenDataAndReadsItBack) {
    time_t before = time(nullptr);
    ASSERT_EQ(ZK_CACHE_OK, cache_.set_cache(key("/a"), "hello", 5));
    time_t after = time(nullptr);

    std::string stored = raw_.get(key("/a"));
    // 28 header bytes plus the 5 bytes of "hello".
    ASSERT_EQ(33u, stored.size());
    int32_t version;
    int64_t stamp;
    memcpy(&version, stored.data(), 4);
    memcpy(&stamp, stored.data() + 4, 8);
    EXPECT_EQ(7, version);
    // The stamp is whole seconds, so it must lie between the times read just before and just after
    // the store.
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_EQ("hello", stored.substr(28));

    char buffer[16];
    // On input, `size` is the buffer's capacity; on success, get_cache replaces it with the data
    // length.
    int size = sizeof(buffer);
    ASSERT_EQ(ZK_CACHE_OK, cache_.get_cache(key("/a"), buffer, &size));
    EXPECT_EQ("hello", std::string(buffer, static_cast<size_t>(size)));
}

TEST_F(ZkCache, JudgesEntriesByAgeVersionAndSize) {
    struct Case {
        const char* name;
        int32_t version;  // 0: store no entry
        int age;          // seconds; -1: a value too short to hold a header
        std::string data;
        zk_cache_ret expected;
        int expected_size;  // -1: the caller's capacity is left as it was
        const char* log;    // expected log text, "" for none checked
    } cases[] = {
        {"fresh", 7, 0, "abc", ZK_CACHE_OK, 3, "cache hit path="},
        {"exactly-timeout-old", 7, 60, "abc", ZK_CACHE_OK, 3, "cache hit path="},
        {"one-second-older", 7, 61, "abc", ZK_CACHE_TMO, 3, "cache tmo path="},
        {"other-version", 8, 0, "abc", ZK_CACHE_ERRVER, -1, "invalid cache version8"},
        {"fills-buffer", 7, 0, std::string(16, 'z'), ZK_CACHE_OK, 16, ""},
        {"larger-than-buffer", 7, 0, std::string(17, 'z'), ZK_CACHE_ERROR, -1,
         "invalid cache size: 45"},
        {"shorter-than-header", 7, -1, "", ZK_CACHE_NOTEXIST, -1, "invalid cache size: 10"},
        {"absent", 0, 0, "", ZK_CACHE_NOTEXIST, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The age is counted in whole seconds: redo a case whose store and read
        // fell into different seconds.
        for (int attempt = 0; attempt < 5; ++attempt) {
            int64_t now = time(nullptr);
            // The entry is rewritten on every attempt with the new `now`, so a retry recomputes
            // the age.
            if (c.version != 0)
                raw_.set(key(c.name),
                         c.age < 0 ? std::string(10, 'q') : entry(c.version, now - c.age, c.data));
            // Capturing starts before the read, so the read's log lines are caught; each attempt
            // has its own capture.
            stderr_capture err;
            char buffer[16];
            int size = sizeof(buffer);
            zk_cache_ret ret = cache_.get_cache(key(c.name), buffer, &size);
            // If the second changed between the store and the end of the read, the age seen by
            // get_cache may be one more than intended, so the attempt is redone.
            if (time(nullptr) != now) continue;
            EXPECT_EQ(c.expected, ret);
            EXPECT_EQ(c.expected_size == -1 ? 16 : c.expected_size, size);
            if (c.expected == ZK_CACHE_OK) {
                EXPECT_EQ(c.data, std::string(buffer, static_cast<size_t>(size)));
            }
            if (*c.log != '\0') {
                EXPECT_TRUE(err.contains(c.log)) << err.text();
            }
            break;
        }
    }
}

TEST_F(ZkCache, EntriesStampedInTheFutureOrLongAgoAreNeverFresh) {
    const int64_t now = time(nullptr);
    const struct {
        const char* name;
        int64_t stored_at;
        zk_cache_ret expected;
    } cases[] = {
        {"earliest-time", INT64_MIN, ZK_CACHE_TMO},
        {"an-hour-ahead", now + 3600, ZK_CACHE_NOTEXIST},
        {"latest-time", INT64_MAX, ZK_CACHE_NOTEXIST},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        raw_.set(key(c.name), entry(7, c.stored_at, "forged"));
        // The 9 letters plus the terminating zero fit in 16 bytes, so STREQ detects any write.
        char buffer[16] = "untouched";
        int size = sizeof(buffer);
        EXPECT_EQ(c.expected, cache_.get_cache(key(c.name), buffer, &size));
        EXPECT_STREQ("untouched", buffer);
    }
}

TEST_F(ZkCache, FinishHandsOverTheLastFailureOnlyWhileSwitchedOn) {
    ASSERT_EQ(ZK_CACHE_OK, cache_.set_cache(key("/hit"), "x", 1));
    char buffer[8];
    int size = sizeof(buffer);

    // begin(true) switches reporting on, and finish() both answers the last failure message and
    // switches it off again.
    cache_.begin(true);
    EXPECT_TRUE(cache_.cache_on());
    EXPECT_EQ(ZK_CACHE_OK, cache_.get_cache(key("/hit"), buffer, &size));
    EXPECT_EQ("", cache_.finish());
    EXPECT_FALSE(cache_.cache_on());

    cache_.begin(true);
    size = sizeof(buffer);
    // `size` is reset before each read because the previous read overwrote it with a data length.
    EXPECT_EQ(ZK_CACHE_NOTEXIST, cache_.get_cache(key("/miss"), buffer, &size));
    size = sizeof(buffer);
    EXPECT_EQ(ZK_CACHE_OK, cache_.get_cache(key("/hit"), buffer, &size))
        << "a hit keeps the earlier message";
    // The miss's message outlives the later hit.
    EXPECT_EQ("memcached encounter unkonw error", cache_.finish());

    // An hour-old stamp is far past the 60-second limit, so the read times out.
    raw_.set(key("/old"), entry(7, time(nullptr) - 3600, "x"));
    cache_.begin(true);
    size = sizeof(buffer);
    EXPECT_EQ(ZK_CACHE_TMO, cache_.get_cache(key("/old"), buffer, &size));
    EXPECT_EQ("memcached operation timed out", cache_.finish());

    // Switched off: nothing is handed over, and the message is forgotten.
    size = sizeof(buffer);
    // Reporting is off here, since the last finish() switched it off.
    cache_.get_cache(key("/miss"), buffer, &size);
    EXPECT_EQ("", cache_.finish());
    // The miss above was not kept for this later begin().
    cache_.begin(true);
    EXPECT_EQ("", cache_.finish());
}

// Keys holding a blank, CR-LF or a tab are neither read nor written.
TEST_F(ZkCache, KeyWithBlankOrControlCharacterReadsNoOtherEntry) {
    ASSERT_EQ(ZK_CACHE_OK, cache_.set_cache(key("/a"), "other", 5));
    for (const std::string& path :
         {std::string("/a b"), std::string("/a\r\nget x"), std::string("/a\tb")}) {
        char buffer[16] = "untouched";
        int size = sizeof(buffer);
        EXPECT_EQ(ZK_CACHE_NOTEXIST, cache_.get_cache(key(path), buffer, &size));
        // The buffer is left as it was on these refusals.
        EXPECT_STREQ("untouched", buffer);
        EXPECT_NE(ZK_CACHE_OK, cache_.set_cache(key(path), "evil", 4));
    }
    char buffer[16];
    int size = sizeof(buffer);
    // "/a" still holds "other", so none of the odd keys reached or replaced it.
    ASSERT_EQ(ZK_CACHE_OK, cache_.get_cache(key("/a"), buffer, &size));
    EXPECT_EQ("other", std::string(buffer, static_cast<size_t>(size)));
}

TEST(ZkCacheServer, StoppedServerFirstMissesThenReportsDown) {
    vorlin_test::private_memcached server;
    zk_cache cache;
    cache.m_memcached_ip = "127.0.0.1";
    cache.m_memcached_port = server.port();
    cache.m_cache_timeout = 60;
    // Switched on so that finish() at the end reports the down state.
    cache.begin(true);
    ASSERT_EQ(ZK_CACHE_OK, cache.set_cache("c$/a", "x", 1));
    server.stop();

    stderr_capture err;
    char buffer[8];
    int size = sizeof(buffer);
    // The first read after the stop is a miss, and the log includes the client library's return
    // code.
    EXPECT_EQ(ZK_CACHE_NOTEXIST, cache.get_cache("c$/a", buffer, &size));
    EXPECT_TRUE(err.contains("cache get failed: path=c$/a ret=")) << err.text();
    // The client library sets a failed server aside after a connection
    // failure or two; from then on the cache reports it as down.
    zk_cache_ret ret = ZK_CACHE_NOTEXIST;
    // Retries at most five times, stopping as soon as the answer stops being a miss.
    for (int i = 0; i < 5 && ret == ZK_CACHE_NOTEXIST; ++i) {
        size = sizeof(buffer);
        ret = cache.get_cache("c$/a", buffer, &size);
    }
    EXPECT_EQ(ZK_CACHE_DOWN, ret);
    EXPECT_EQ(ZK_CACHE_DOWN, cache.set_cache("c$/a", "x", 1));
    EXPECT_EQ("memcached is down, please check it", cache.finish());
}

TEST(ZkCacheServer, ClientLibraryThatCannotBeLoadedIsADownServerWithItsReasonLogged) {
    // Names a library that cannot be found, so the cache cannot get a client.
    zk_cache::set_client_library("libmemcached-missing.so.0");
    zk_cache cache;
    cache.m_memcached_ip = vorlin_test::memcached_host();
    cache.m_memcached_port = vorlin_test::memcached_port();
    cache.begin(true);

    stderr_capture err;
    char buffer[8];
    int size = sizeof(buffer);
    EXPECT_EQ(ZK_CACHE_DOWN, cache.get_cache("c$/a", buffer, &size));
    EXPECT_EQ(ZK_CACHE_DOWN, cache.set_cache("c$/a", "x", 1));
    // get, set and del all answer down.
    EXPECT_EQ(ZK_CACHE_DOWN, cache.del_cache("c$/a"));
    EXPECT_EQ("memcached is down, please check it", cache.finish());
    // The log names the configured host and port and appends the loader's own error text.
    EXPECT_TRUE(err.contains("cache " + vorlin_test::memcached_host() + ":" +
                             std::to_string(vorlin_test::memcached_port()) +
                             " unusable: cannot load libmemcached-missing.so.0: "
                             "libmemcached-missing.so.0: cannot open shared object file"))
        << err.text();
}

TEST(ZkCacheAssign, TakesNewSettingsAndDropsItsOwnConnection) {
    vorlin_test::private_memcached first;
    zk_cache cache;
    cache.m_memcached_ip = "127.0.0.1";
    cache.m_memcached_port = first.port();
    // This entry exists only on the private server `first`.
    ASSERT_EQ(ZK_CACHE_OK, cache.set_cache("c$/only-on-first", "x", 1));

    zk_cache settings;
    settings.m_memcached_ip = vorlin_test::memcached_host();
    settings.m_memcached_port = vorlin_test::memcached_port();
    settings.m_cache_timeout = 5;
    settings.m_cache_expire = 30;
    settings.m_cache_version = 3;
    // Assignment copies the settings, and afterwards the cache reports as switched off.
    cache = settings;
    EXPECT_EQ(5, cache.m_cache_timeout);
    EXPECT_EQ(30, cache.m_cache_expire);
    EXPECT_EQ(3, cache.m_cache_version);
    EXPECT_FALSE(cache.cache_on());

    char buffer[8];
    int size = sizeof(buffer);
    // A miss here shows the cache now reads the newly configured server, not its old connection to
    // `first`.
    EXPECT_EQ(ZK_CACHE_NOTEXIST, cache.get_cache("c$/only-on-first", buffer, &size))
        << "the assigned cache must read the newly configured server";
}

TEST(ZkCachePacking, PacksChildNamesAsZeroEndedTexts) {
    struct Case {
        std::vector<std::string> names;
        int capacity;
        int expected;
        std::string packed;
    } cases[] = {
        {{"a", "bc"}, 5, 0, std::string("a\0bc\0", 5)},
        {{"a", "bc"}, 64, 0, std::string("a\0bc\0", 5)},
        {{}, 0, 0, ""},
        {{"", "x"}, 3, 0, std::string("\0x\0", 3)},
        {{"a", "bc"}, 4, 5, ""},
    };
    for (const Case& c : cases) {
        // One byte larger than the capacity, so the buffer is non-empty even when the capacity is
        // 0.
        std::vector<char> buffer(static_cast<size_t>(c.capacity) + 1, '#');
        int size = c.capacity;
        // `size` goes in as the capacity and comes out as the number of bytes used.
        ASSERT_EQ(c.expected, zk_cache::vector2buffer(&c.names, buffer.data(), &size));
        if (c.expected != 0) continue;
        EXPECT_EQ(c.packed, std::string(buffer.data(), static_cast<size_t>(size)));
        // Unpacking appends after "kept" rather than clearing the vector.
        std::vector<std::string> back{"kept"};
        EXPECT_EQ(0, zk_cache::buffer2vector(buffer.data(), size, &back));
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.names.begin(), c.names.end());
        EXPECT_EQ(expected, back);
    }
}

TEST(ZkCachePacking, UnpackingStopsAtTheEndOfDataWithoutFinalZero) {
    std::vector<std::string> names;
    // The last name has no terminating zero, and it is still taken up to the given length of 4.
    EXPECT_EQ(0, zk_cache::buffer2vector("a\0bc", 4, &names));
    EXPECT_EQ((std::vector<std::string>{"a", "bc"}), names);
}

}  // namespace
