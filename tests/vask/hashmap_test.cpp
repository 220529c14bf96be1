/*
 * Exercises vask::hashmap: string hashing, what set, get, erase and find answer before and after
 * create, bucket-ordered iteration, clear and re-create, behaviour when a copy throws, and how
 * nodes are allocated. Two seams feed the checks. budget_alloc is a malloc-backed allocator whose
 * static counters tally blocks and can be made to refuse. tracked counts live values and can throw
 * from its copy constructor. Those counters are static and shared across tests, so the
 * HashMapWithBudget fixture and the tests using tracked reset them before use.
 */
#include "vask/containers/hash/vask_hashmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vask/containers/string/vask_string.h"

namespace {

// ---- An allocator seam: counts blocks and can be told to run out -----

struct alloc_budget {
    // Checked before each allocation: zero makes allocate return NULL, a positive count is
    // decremented on each grant, and any negative value grants without limit.
    static long left;  // allocations still granted; negative: unlimited
    // Totals of granted and freed blocks, which the tests read to count the bucket array and the
    // node blocks.
    static size_t allocations;
    static size_t frees;
};
long alloc_budget::left = -1;
size_t alloc_budget::allocations = 0;
size_t alloc_budget::frees = 0;

template <class T>
struct budget_alloc {
    // Ignores the hint and returns n*sizeof(T) bytes from malloc; a refusal neither counts nor
    // uses up budget, so allocations counts only the blocks actually handed out.
    T* allocate(size_t n, const void* /*hint*/) {
        if (alloc_budget::left == 0) {
            return NULL;
        }
        if (alloc_budget::left > 0) {
            --alloc_budget::left;
        }
        ++alloc_budget::allocations;
        return static_cast<T*>(malloc(n * sizeof(T)));
    }
    void deallocate(T* p, size_t /*n*/) {
        ++alloc_budget::frees;
        free(p);
    }
    int create() { return 0; }
};

// Map whose allocator is vask_sample_alloc over budget_alloc with 256 as its block parameter, so
// the tests can see exactly when node blocks are requested.
template <class K, class V>
using budget_map = vask::hashmap<K, V, vask::xhash<K>, std::equal_to<K>,
                                 vask::vask_sample_alloc<budget_alloc<K>, 256>>;

class HashMapWithBudget : public ::testing::Test {
protected:
    // The counters are static, so each test starts from an unlimited budget and zero tallies.
    void SetUp() override {
        alloc_budget::left = -1;
        alloc_budget::allocations = 0;
        alloc_budget::frees = 0;
    }
};

// Counts live instances so that every construction is matched by exactly
// one destruction; can be told to throw from its copy constructor.
struct tracked {
    static int live;
    static bool fail_copy;
    std::string text;
    explicit tracked(const std::string& t) : text(t) { ++live; }
    // The throw comes before the increment, so a refused copy leaves live unchanged; assignment
    // creates no object and so does not touch live.
    tracked(const tracked& other) : text(other.text) {
        if (fail_copy) {
            throw std::runtime_error("copy refused");
        }
        ++live;
    }
    tracked& operator=(const tracked& other) {
        text = other.text;
        return *this;
    }
    ~tracked() { --live; }
};
int tracked::live = 0;
bool tracked::fail_copy = false;

// Collects keys in iteration order, which follows bucket order and, within a bucket, puts the
// newest key first.
std::vector<std::string> keys_in_order(vask::hashmap<std::string, int>& map) {
    std::vector<std::string> keys;
    for (vask::hashmap<std::string, int>::iterator it = map.begin(); it != map.end(); ++it) {
        keys.push_back(it->first);
    }
    return keys;
}

// Each byte is read as a signed char and folded as hash*5 + byte: "ab" gives 97*5 + 98 = 583, a
// 0xff byte counts as -1 and wraps to size_t(-1), and both NULL and the empty string give 0.
TEST(HashMap, HashIsFiveTimesPlusSignedByte) {
    struct Case {
        const char* text;
        size_t hash;
    } cases[] = {
        {NULL, 0}, {"", 0}, {"a", 97}, {"ab", 583}, {"\xff", size_t(-1)}, {"a\xff", 5 * 97 - 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.hash, vask::__vask_hash_string(c.text)) << (c.text ? c.text : "NULL");
    }
    // The std::string form stops at the first zero byte, so the embedded zero and the "cd" after
    // it leave 583 unchanged; vask::string hashes the same way, and a pointer hashes to its own
    // address.
    EXPECT_EQ(583u, vask::xhash<std::string>()(std::string("ab\0cd", 5)));
    EXPECT_EQ(583u, vask::xhash<vask::string>()(vask::string("ab")));
    int object = 0;
    EXPECT_EQ(reinterpret_cast<size_t>(&object), vask::xhash<int*>()(&object));
}

TEST(HashMap, TableNotCreatedFindsNothingAndRefusesSet) {
    vask::hashmap<std::string, int> map;
    int value = 7;
    // Before create there is no table: set answers -1, lookups report not found, get leaves its
    // output untouched, and destroy still answers 0.
    EXPECT_EQ(-1, map.set("a", 1, 0));
    EXPECT_EQ(vask::HT_NOT_FOUND, map.get("a", &value));
    EXPECT_EQ(vask::HT_NOT_FOUND, map.erase("a"));
    EXPECT_EQ(NULL, map.find("a"));
    EXPECT_FALSE(map.begin() != map.end());
    EXPECT_EQ(0u, map.size());
    EXPECT_EQ(7, value);
    EXPECT_EQ(0, map.destroy());
}

TEST(HashMap, CreateRefusesBadCountsOnStandardOutputAndKeepsTheTable) {
    struct Case {
        size_t bitems;
        const char* tail;
    } cases[] = {
        {0, "]bitems == 0\n"},
        {2305843009213693951ULL, "]too large bitems, overflower\n"},
        {size_t(-1), "]too large bitems, overflower\n"},
    };
    // The table is created and filled first, so each failing create must leave the live table and
    // its pair intact.
    vask::hashmap<std::string, int> map;
    ASSERT_EQ(0, map.create(10));
    ASSERT_EQ(vask::HT_INSERTED, map.set("kept", 1, 0));
    for (const Case& c : cases) {
        // The error goes to standard output as one line that starts with "[error][", names the
        // header and line, and ends with the reason.
        testing::internal::CaptureStdout();
        EXPECT_EQ(-1, map.create(c.bitems));
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(0u, out.find("[error]["));
        EXPECT_NE(std::string::npos, out.find("vask_hashmap.h:"));
        ASSERT_GE(out.size(), strlen(c.tail));
        EXPECT_EQ(c.tail, out.substr(out.size() - strlen(c.tail)));
        EXPECT_NE(nullptr, map.find("kept"));
        EXPECT_EQ(1u, map.size());
    }
}

TEST(HashMap, SetWithFlagZeroKeepsAndNonZeroReplaces) {
    struct Case {
        int flag;
        int second_result;
        int value_after;
    } cases[] = {
        {0, vask::HT_FOUND, 1},
        {1, vask::HT_OVERWRITTEN, 2},
        {-5, vask::HT_OVERWRITTEN, 2},
    };
    // Flag 0 keeps the stored value and reports HT_FOUND; any non-zero flag, negative ones
    // included, replaces it and reports HT_OVERWRITTEN; size stays 1 either way.
    for (const Case& c : cases) {
        vask::hashmap<std::string, int> map;
        ASSERT_EQ(0, map.create(10));
        EXPECT_EQ(vask::HT_INSERTED, map.set("key", 1, c.flag));
        EXPECT_EQ(c.second_result, map.set("key", 2, c.flag));
        int value = 0;
        EXPECT_EQ(vask::HT_FOUND, map.get("key", &value));
        EXPECT_EQ(c.value_after, value);
        // A NULL output pointer turns get into a plain presence check.
        EXPECT_EQ(vask::HT_FOUND, map.get("key", NULL));
        EXPECT_EQ(1u, map.size());
    }
}

TEST(HashMap, EraseRemovesOnceAndFindStopsSeeingTheKey) {
    vask::hashmap<std::string, int> map;
    ASSERT_EQ(0, map.create(10));
    // "a" and "k" share bucket 7: erase must relink the rest of the chain.
    map.set("a", 1, 0);
    // With 10 buckets, "a", "k" and "u" hash to 97, 107 and 117 and all land in bucket 7; newest
    // first the chain is u, k, a, so erasing k must link u to a.
    map.set("k", 2, 0);
    map.set("u", 3, 0);
    EXPECT_EQ(vask::HT_FOUND, map.erase("k"));
    EXPECT_EQ(2u, map.size());
    // A second erase of the same key reports not found, and size does not drop again.
    EXPECT_EQ(vask::HT_NOT_FOUND, map.erase("k"));
    EXPECT_EQ(NULL, map.find("k"));
    ASSERT_NE(nullptr, map.find("a"));
    EXPECT_EQ(1, map.find("a")->second);
    ASSERT_NE(nullptr, map.find("u"));
    EXPECT_EQ(3, map.find("u")->second);
    EXPECT_EQ(vask::HT_FOUND, map.erase("u"));
    EXPECT_EQ(vask::HT_FOUND, map.erase("a"));
    EXPECT_EQ(0u, map.size());
    EXPECT_FALSE(map.begin() != map.end());
}

TEST(HashMap, IteratesBucketsInOrderAndNewestFirstWithinABucket) {
    vask::hashmap<std::string, int> map;
    ASSERT_EQ(0, map.create(10));
    map.set("a", 1, 0);   // 97: bucket 7
    map.set("ab", 2, 0);  // 583: bucket 3
    EXPECT_EQ((std::vector<std::string>{"ab", "a"}), keys_in_order(map));
    // "k" joins "a" in bucket 7 and, being newer, comes first; "" lands in bucket 0 and so leads
    // the whole walk.
    map.set("k", 3, 0);  // 107: bucket 7, after "a"
    map.set("", 4, 0);   // 0: bucket 0
    EXPECT_EQ((std::vector<std::string>{"", "ab", "k", "a"}), keys_in_order(map));

    // Through a const reference, begin and end give const_iterator, stepped here with postfix ++,
    // which must walk the same order.
    const vask::hashmap<std::string, int>& view = map;
    std::vector<std::string> const_keys;
    for (vask::hashmap<std::string, int>::const_iterator it = view.begin(); it != view.end();
         it++) {
        const_keys.push_back((*it).first);
    }
    EXPECT_EQ(keys_in_order(map), const_keys);
}

TEST(HashMap, ClearKeepsTheBucketsAndRecreateDropsThePairs) {
    // live is static; reset it so leftovers from other tests do not shift the counts.
    tracked::live = 0;
    {
        vask::hashmap<std::string, tracked> map;
        ASSERT_EQ(0, map.create(10));
        // The temporary and its stored copy each add one and the temporary's destructor takes one
        // back, so each set leaves one live value per pair.
        map.set("a", tracked("1"), 0);
        map.set("b", tracked("2"), 0);
        EXPECT_EQ(2, tracked::live);
        // clear destroys every stored value but keeps the bucket array, so the map takes new pairs
        // without another create.
        EXPECT_EQ(0, map.clear());
        EXPECT_EQ(0u, map.size());
        EXPECT_EQ(0, tracked::live);
        EXPECT_FALSE(map.begin() != map.end());
        EXPECT_EQ(vask::HT_INSERTED, map.set("c", tracked("3"), 0));
        EXPECT_EQ(vask::HT_OVERWRITTEN, map.set("c", tracked("4"), 1));
        EXPECT_EQ("4", map.find("c")->second.text);
        EXPECT_EQ(1, tracked::live);

        // create on an existing table drops all pairs and destroys their values; the map stays
        // usable afterwards.
        ASSERT_EQ(0, map.create(20));
        EXPECT_EQ(0, tracked::live);
        EXPECT_EQ(NULL, map.find("c"));
        map.set("d", tracked("5"), 0);
    }
    EXPECT_EQ(0, tracked::live);
}

TEST(HashMap, ThrowingCopyLeavesTheTableUnchanged) {
    tracked::live = 0;
    {
        vask::hashmap<std::string, tracked> map;
        ASSERT_EQ(0, map.create(10));
        map.set("a", tracked("1"), 0);
        tracked::fail_copy = true;
        // The copy into the node throws after the temporary was built; the map must neither count
        // nor expose the half-inserted pair, and the temporary's destructor brings live back to 1.
        EXPECT_THROW(map.set("b", tracked("2"), 0), std::runtime_error);
        tracked::fail_copy = false;
        EXPECT_EQ(1u, map.size());
        EXPECT_EQ(NULL, map.find("b"));
        EXPECT_EQ(1, tracked::live);
        // The node taken for the failed pair went back to the free list.
        EXPECT_EQ(vask::HT_INSERTED, map.set("b", tracked("2"), 0));
    }
    EXPECT_EQ(0, tracked::live);
}

// The configuration library stores vectors of records holding pool strings.
TEST(HashMap, HoldsVectorsOfPoolStringRecords) {
    struct position {
        vask::string file;
        int line;
    };
    // Pointer keys hash by address, so the three array elements give three distinct keys.
    vask::hashmap<int*, std::vector<position>> map;
    ASSERT_EQ(0, map.create(256));
    int units[3];
    for (int i = 0; i < 3; ++i) {
        std::vector<position> positions;
        for (int j = 0; j <= i; ++j) {
            positions.push_back(position{vask::string("included/file-with-a-long-name.conf"), j});
        }
        // Flag 1 on a fresh key still reports HT_INSERTED; only an existing key turns it into
        // HT_OVERWRITTEN.
        EXPECT_EQ(vask::HT_INSERTED, map.set(&units[i], positions, 1));
    }
    std::vector<position> replacement(5, position{vask::string("other.conf"), 9});
    EXPECT_EQ(vask::HT_OVERWRITTEN, map.set(&units[1], replacement, 1));
    std::vector<position> got;
    // get hands back the five-record replacement, not the two records first stored for this key.
    EXPECT_EQ(vask::HT_FOUND, map.get(&units[1], &got));
    ASSERT_EQ(5u, got.size());
    EXPECT_STREQ("other.conf", got[4].file.c_str());
    EXPECT_EQ(vask::HT_FOUND, map.erase(&units[2]));
    EXPECT_EQ(2u, map.size());
}

TEST_F(HashMapWithBudget, NodesComeFromBlocksOf256AndErasedNodesAreReused) {
    budget_map<std::string, int> map;
    ASSERT_EQ(0, map.create(10));
    // create makes one allocation for the bucket array; no nodes exist yet.
    EXPECT_EQ(1u, alloc_budget::allocations);  // the bucket array
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(vask::HT_INSERTED, map.set(std::to_string(i), i, 0));
    }
    // The first set took a block of 256 nodes, enough for all 256 keys, so the count rises by only
    // one.
    EXPECT_EQ(2u, alloc_budget::allocations);
    ASSERT_EQ(vask::HT_INSERTED, map.set("256", 256, 0));
    // The 257th key needs a fresh block.
    EXPECT_EQ(3u, alloc_budget::allocations);

    std::pair<std::string, int>* freed = map.find("17");
    ASSERT_EQ(vask::HT_FOUND, map.erase("17"));
    ASSERT_EQ(vask::HT_INSERTED, map.set("reused", 1, 0));
    // An erased node goes to a free list and the next insert takes it, so the same address comes
    // back and no block is added.
    EXPECT_EQ(freed, map.find("reused"));
    EXPECT_EQ(3u, alloc_budget::allocations);

    map.destroy();
    // destroy frees the bucket array and both node blocks: three frees for three allocations.
    EXPECT_EQ(3u, alloc_budget::frees);
}

TEST_F(HashMapWithBudget, RunningOutOfMemoryAnswersMinusOne) {
    budget_map<std::string, int> map;
    // A zero budget refuses the bucket array, so create prints the error, answers -1 and leaves
    // the map uncreated.
    alloc_budget::left = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, map.create(10));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("]recreate error when create hash bitems[10]\n")) << out;
    EXPECT_EQ(-1, map.set("a", 1, 0));  // left not created

    // One grant covers the bucket array only; the first set then gets no node block, answers -1
    // and adds nothing.
    alloc_budget::left = 1;
    ASSERT_EQ(0, map.create(10));
    EXPECT_EQ(-1, map.set("a", 1, 0));  // no block for the node
    EXPECT_EQ(0u, map.size());
    EXPECT_EQ(NULL, map.find("a"));
    // With the budget unlimited again the same map inserts normally, so a refused block leaves the
    // map working.
    alloc_budget::left = -1;
    EXPECT_EQ(vask::HT_INSERTED, map.set("a", 1, 0));
}

// A default-constructed iterator points at nothing; incrementing, dereferencing or using -> on it,
// for both iterator kinds, throws NullPointerException with a message naming the operation.
TEST(HashMap, NullIteratorsThrowNamingTheMisuse) {
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"++",
         [] {
             vask::hashmap<std::string, int>::iterator it;
             ++it;
         },
         "can not increase a null interator."},
        {"postfix ++",
         [] {
             vask::hashmap<std::string, int>::iterator it;
             it++;
         },
         "can not increase a null interator."},
        {"*",
         [] {
             vask::hashmap<std::string, int>::iterator it;
             *it;
         },
         "can not dereference a null interator."},
        {"->",
         [] {
             vask::hashmap<std::string, int>::iterator it;
             (void)it->second;
         },
         "can not evaluate using a null interator."},
        {"const ++",
         [] {
             vask::hashmap<std::string, int>::const_iterator it;
             ++it;
         },
         "can not increase a null interator."},
        {"const *",
         [] {
             vask::hashmap<std::string, int>::const_iterator it;
             *it;
         },
         "can not dereference a null interator."},
        {"const ->",
         [] {
             vask::hashmap<std::string, int>::const_iterator it;
             (void)it->second;
         },
         "can not evaluate using a null interator."},
    };
    // Each call must throw; reaching ADD_FAILURE means the misuse went unchecked.
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.what << " did not throw";
        } catch (const vask::NullPointerException& e) {
            EXPECT_STREQ(c.message, e.what()) << c.what;
        }
    }
}

}  // namespace
