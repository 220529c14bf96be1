// Name signatures, the registry's fixed-size hash map and the registry.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "qvlib/src/vexlog/category.h"
#include "qvlib/src/vexlog/hash_map.h"
#include "qvlib/src/vexlog/layout.h"
#include "qvlib/src/vexlog/logstat.h"
#include "qvlib/src/vexlog/namemg.h"
#include "qvlib/src/vexlog/sign.h"
#include "tests/support/test_util.h"
#include "tests/qvlib/recording_appender.h"

using vexlog_test::RecordingAppender;
using vexspace::NameMg;
using vorlin_test::stderr_capture;

namespace {

typedef vexspace::hash_map<unsigned long long, int> IntMap;

unsigned int mod_hash(const unsigned long long& key) {
    // The cast keeps only the low 32 bits of the key, so small keys hash to themselves.
    return static_cast<unsigned int>(key);
}

unsigned int same_hash(const unsigned long long&) {
    // Every key lands in one bucket, so a single chain holds them all.
    return 7;
}

int differ(const unsigned long long& a, const unsigned long long& b) {
    // Returns nonzero when the keys differ and zero when they are equal.
    return a != b ? 1 : 0;
}

void collect(const unsigned long long& key, int& value, void* param) {
    // param must point at a vector of key and value pairs; each visited entry is appended, so the
    // vector records the listing order.
    static_cast<std::vector<std::pair<unsigned long long, int>>*>(param)->emplace_back(key, value);
}

class CountingLayout : public vexspace::Layout {
public:
    explicit CountingLayout(int* deleted) : _deleted(deleted) {}
    // Counts its own destruction through the pointer given at construction, which must not be
    // null.
    ~CountingLayout() override { ++*_deleted; }

private:
    int* _deleted;
};

}  // namespace

TEST(NameSignature, TablesFollowTheirRules) {
    // Checks the first nine and the last entries of both tables against fixed values.
    const unsigned int first1[] = {256, 65536, 3, 768, 196608, 9, 2304, 589824, 27};
    const unsigned int first2[] = {15824477, 7761153, 7145686,  580925, 14499208,
                                   4036269,  9875725, 11605750, 1507777};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(first1[i], vexspace::x_Mod_Prime_List_1[i]) << i;
        EXPECT_EQ(first2[i], vexspace::x_Mod_Prime_List_2[i]) << i;
    }
    EXPECT_EQ(9302381u, vexspace::x_Mod_Prime_List_1[255]);
    EXPECT_EQ(2244028u, vexspace::x_Mod_Prime_List_2[255]);
}

TEST(NameSignature, ShortTextsAreTakenAsTheyAreLongTextsAreWeightedSums) {
    // Bytes 1 to 255 and then 1 to 49 make a 304-byte text that covers every non-zero byte value
    // and wraps back to 1.
    std::string wrapping;
    for (int i = 1; i < 256; ++i) {
        wrapping += static_cast<char>(i);
    }
    for (int i = 1; i < 50; ++i) {
        wrapping += static_cast<char>(i);
    }
    struct Case {
        std::string text;
        unsigned int sign1;
        unsigned int sign2;
    } cases[] = {
        {"", 0, 0},
        {"1:a", 0x00613A31, 0},
        {"abcd", 0x64636261, 0},
        {"2:abcd", 0x62613A32, 0x00006463},
        {"abcdefgh", 0x64636261, 0x68676665},
        {"aaaaaaaaa", 82967495u, 2770218794u},
        {"1:MAIN.140245678901234", 0x7c3edf57, 0x61d0ffae},
        {wrapping, 0xb86fcb03, 0x8fc2f02b},
        {std::string("\xff\xfe\x01", 3), 0x0001feff, 0},
    };
    // Texts of up to 8 bytes go into the signs unchanged, first byte lowest: "abcd" fills sign1 as
    // 0x64636261 and leaves sign2 at 0, while "2:abcd" puts four bytes in sign1 and "cd" in sign2;
    // longer texts take weighted sums.
    for (const Case& c : cases) {
        // The signs start at 1, so each case shows that the call writes both outputs, zeros
        // included.
        unsigned int sign1 = 1;
        unsigned int sign2 = 1;
        ASSERT_EQ(0, vexspace::x_creat_sign_f64(c.text.data(), static_cast<int>(c.text.size()),
                                                &sign1, &sign2));
        EXPECT_EQ(c.sign1, sign1) << c.text.size() << " bytes";
        EXPECT_EQ(c.sign2, sign2) << c.text.size() << " bytes";
    }
    unsigned int sign1 = 0;
    unsigned int sign2 = 0;
    // A null text or a negative length returns -1.
    EXPECT_EQ(-1, vexspace::x_creat_sign_f64(nullptr, 0, &sign1, &sign2));
    EXPECT_EQ(-1, vexspace::x_creat_sign_f64("a", -1, &sign1, &sign2));
    // getKey signs the text "<kind>:<name>" and puts sign2 on top: kind 2 with "abcd" signs
    // "2:abcd", giving 0x6463 above 0x62613A32.
    EXPECT_EQ(0x00613A31ULL, NameMg::getKey(1, "a"));
    EXPECT_EQ(0x0000646362613A32ULL, NameMg::getKey(2, "abcd"));
    // The registered text "<kind>:<name>" as a whole keeps 2047 characters.
    std::string stem(2044, 'z');
    EXPECT_NE(NameMg::getKey(1, (stem + "a").c_str()), NameMg::getKey(1, (stem + "b").c_str()));
    EXPECT_EQ(NameMg::getKey(1, (stem + "za").c_str()), NameMg::getKey(1, (stem + "zb").c_str()));
    EXPECT_NE(NameMg::getKey(1, (stem + "za").c_str()), NameMg::getKey(2, (stem + "za").c_str()));
    EXPECT_EQ(NameMg::getKey(10, (stem + "a").c_str()), NameMg::getKey(10, (stem + "b").c_str()));
}

TEST(RegistryMap, CreateRefusesBadArgumentsWithAWarning) {
    struct Case {
        int n;
        IntMap::hash_fn hash;
        IntMap::compare_fn compare;
        const char* message;
    } cases[] = {
        {0, mod_hash, differ, "invalid input hn\\[0\\] <=0"},
        {-5, mod_hash, differ, "invalid input hn\\[-5\\] <=0"},
        {10, nullptr, differ, "unvalid hash_num\\[10\\] or unvalid hash or compare function"},
        {10, mod_hash, nullptr, "unvalid hash_num\\[10\\] or unvalid hash or compare function"},
    };
    for (const Case& c : cases) {
        IntMap map;
        stderr_capture capture;
        // Each bad call fails with -1 and prints one warning line to standard error, with thread 0
        // and the position in hash_map.h.
        EXPECT_EQ(-1, map.create(c.n, c.hash, c.compare));
        EXPECT_TRUE(std::regex_match(
            capture.text(),
            std::regex(std::string("WARNING: .* \\* 0 \\[0\\]\\[.*hash_map\\.h:\\d+\\]") +
                       c.message + "\n")))
            << capture.text();
        // A map whose create failed stays unusable: set and get both return -1.
        EXPECT_EQ(-1, map.set(1, 1, 0));
        EXPECT_EQ(-1, map.get(1, nullptr));
    }
}

TEST(RegistryMap, SetAndGetAnswerCodes) {
    IntMap map;
    ASSERT_EQ(0, map.create(13, mod_hash, differ));
    int value = -1;
    // get returns 2 for a key that is not there.
    EXPECT_EQ(2, map.get(5, &value));
    EXPECT_EQ(0, map.set(5, 50, 0));
    // Setting an existing key with last argument 0 returns 1 and keeps the old value, 50; with 1
    // it overwrites and returns 0.
    EXPECT_EQ(1, map.set(5, 51, 0));
    EXPECT_EQ(0, map.get(5, &value));
    EXPECT_EQ(50, value);
    EXPECT_EQ(0, map.set(5, 52, 1));
    EXPECT_EQ(0, map.get(5, &value));
    EXPECT_EQ(52, value);
    EXPECT_EQ(1u, map.size());
    map.clear();
    // After clear, get and set return -1, just as before create.
    EXPECT_EQ(-1, map.get(5, &value));
    EXPECT_EQ(-1, map.set(5, 1, 0));
    EXPECT_EQ(0u, map.size());
}

TEST(RegistryMap, ChainsGrowPastOneBlockAndListInBucketAndChainOrder) {
    IntMap map;
    ASSERT_EQ(0, map.create(1, same_hash, differ));
    // Three full blocks plus 17 nodes make one chain span four blocks.
    const int count = 3 * IntMap::BLOCK_NODES + 17;
    for (int i = 0; i < count; ++i) {
        // Shifting by 40 puts the whole difference above the low 32 bits, so only the full 64-bit
        // compare tells the keys apart.
        ASSERT_EQ(0, map.set(static_cast<unsigned long long>(i) << 40, i, 0));
    }
    EXPECT_EQ(static_cast<size_t>(count), map.size());
    for (int i = 0; i < count; ++i) {
        int value = -1;
        ASSERT_EQ(0, map.get(static_cast<unsigned long long>(i) << 40, &value));
        ASSERT_EQ(i, value);
    }

    IntMap ordered;
    ASSERT_EQ(0, ordered.create(4, mod_hash, differ));
    // With 4 buckets, bucket 0 gets 4; bucket 1 gets 5, 1 and 9 in that order; bucket 2 gets 2 and
    // 6; bucket 3 stays empty.
    for (unsigned long long key : {5ULL, 2ULL, 1ULL, 9ULL, 4ULL, 6ULL}) {
        ASSERT_EQ(0, ordered.set(key, static_cast<int>(key * 10), 0));
    }
    std::vector<std::pair<unsigned long long, int>> seen;
    // list walks the buckets in index order and each chain in insertion order, giving the expected
    // vector below.
    ASSERT_EQ(0, ordered.list(collect, &seen));
    std::vector<std::pair<unsigned long long, int>> expected = {{4, 40}, {5, 50}, {1, 10},
                                                                {9, 90}, {2, 20}, {6, 60}};
    EXPECT_EQ(expected, seen);
}

TEST(Registry, NamesAreKeptPerKind) {
    NameMg registry;
    int objects[3];
    // Before create, set is refused with -1 and get finds nothing.
    EXPECT_EQ(-1, registry.set(NameMg::CATEGORY, "a", &objects[0]));
    EXPECT_EQ(nullptr, registry.get(NameMg::CATEGORY, "a"));
    ASSERT_EQ(0, registry.create());
    EXPECT_EQ(0, registry.set(NameMg::CATEGORY, "a", &objects[0]));
    // The same name under another kind is a separate entry.
    EXPECT_EQ(0, registry.set(NameMg::LAYOUT, "a", &objects[1]));
    // A second set for a name already taken returns 1 and keeps the first object.
    EXPECT_EQ(1, registry.set(NameMg::CATEGORY, "a", &objects[2]));
    EXPECT_EQ(&objects[0], registry.get(NameMg::CATEGORY, "a"));
    EXPECT_EQ(&objects[1], registry.get(NameMg::LAYOUT, "a"));
    EXPECT_EQ(nullptr, registry.get(NameMg::APPENDER, "a"));
    EXPECT_EQ(nullptr, registry.get(NameMg::CATEGORY, "b"));
    // Names share a key once "<kind>:<name>" is cut to 2047 characters.
    std::string long_a(2100, 'q');
    std::string long_b = std::string(2045, 'q') + "different tail";
    EXPECT_EQ(0, registry.set(NameMg::CATEGORY, long_a.c_str(), &objects[2]));
    // Both names are cut at the 2047-character limit before they differ, so the lookup finds the
    // object stored under the other name.
    EXPECT_EQ(&objects[2], registry.get(NameMg::CATEGORY, long_b.c_str()));
}

TEST(Registry, DestroyDeletesEveryRegisteredObjectThroughItsOwnDestructor) {
    int deleted_appenders = 0;
    int deleted_layouts = 0;
    NameMg registry;
    ASSERT_EQ(0, registry.create());
    auto* first = new RecordingAppender("FILE", &deleted_appenders);
    auto* second = new RecordingAppender("NET", &deleted_appenders);
    // These set calls pass no kind; the objects differ in type, and destroy below must delete each
    // through its own destructor.
    ASSERT_EQ(0, registry.set("FILE:/x/y", first));
    ASSERT_EQ(0, registry.set("NET:/x/y", second));
    ASSERT_EQ(0, registry.set("layout", new CountingLayout(&deleted_layouts)));
    ASSERT_EQ(0, registry.set("1", new vexspace::LogStat()));
    ASSERT_EQ(0, registry.set("MAIN", new vexspace::Category(nullptr)));
    // closeAppender stops each appender once, and each resetAppender call resets each one, so
    // first shows 1 stop and 2 resets.
    ASSERT_EQ(0, registry.closeAppender());
    ASSERT_EQ(0, registry.resetAppender());
    ASSERT_EQ(0, registry.resetAppender());
    EXPECT_EQ(1, first->stops);
    EXPECT_EQ(1, second->stops);
    EXPECT_EQ(2, first->resets);
    // Only the appenders and the layout count their deletion here.
    EXPECT_EQ(0, registry.destroy());
    EXPECT_EQ(2, deleted_appenders);
    EXPECT_EQ(1, deleted_layouts);
    EXPECT_EQ(nullptr, registry.get(NameMg::APPENDER, "FILE:/x/y"));
    // After destroy, set is refused until create runs again, and the new registry starts empty.
    EXPECT_EQ(-1, registry.set("again", static_cast<vexspace::LogStat*>(nullptr)));
    ASSERT_EQ(0, registry.create());
    EXPECT_EQ(nullptr, registry.get(NameMg::CATEGORY, "MAIN"));
}

TEST(Registry, LookUpsRunSafelyWhileOtherThreadsRegister) {
    NameMg registry;
    ASSERT_EQ(0, registry.create());
    const int kWriters = 4;
    const int kNames = 3000;
    // published[w] counts the names writer w has registered; readers only look up indices below
    // it.
    std::atomic<int> published[kWriters];
    for (std::atomic<int>& p : published) {
        p.store(0);
    }
    std::vector<std::thread> threads;
    std::vector<int> objects(static_cast<size_t>(kWriters * kNames));
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kNames; ++i) {
                std::string name = "w" + std::to_string(w) + "." + std::to_string(i);
                ASSERT_EQ(0, registry.set(NameMg::CATEGORY, name.c_str(),
                                          &objects[static_cast<size_t>(w * kNames + i)]));
                // The count is stored only after set returns, so any index a reader sees below it
                // is already registered.
                published[w].store(i + 1);
            }
        });
    }
    std::atomic<int> misses{0};
    for (int r = 0; r < 4; ++r) {
        threads.emplace_back([&, r] {
            for (int round = 0; round < 2000; ++round) {
                int w = (round + r) % kWriters;
                int upto = published[w].load();
                if (upto == 0) {
                    continue;
                }
                int i = (round * 7919) % upto;
                std::string name = "w" + std::to_string(w) + "." + std::to_string(i);
                // A lookup that returns null or another object counts as a miss.
                if (registry.get(NameMg::CATEGORY, name.c_str()) !=
                    &objects[static_cast<size_t>(w * kNames + i)]) {
                    ++misses;
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(0, misses.load());
    for (int w = 0; w < kWriters; ++w) {
        // Once all threads have ended, every 97th name of each writer is checked again.
        for (int i = 0; i < kNames; i += 97) {
            std::string name = "w" + std::to_string(w) + "." + std::to_string(i);
            EXPECT_EQ(&objects[static_cast<size_t>(w * kNames + i)],
                      registry.get(NameMg::CATEGORY, name.c_str()));
        }
    }
}
