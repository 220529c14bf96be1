/*
 * Tests vask::ResourcePool, which holds objects, arrays, raw buffers, formatted strings and
 * attached records and releases them together on reset or destruction. Release follows a set
 * order: objects newest first, then buffers, then attached objects and ranges. A counting_mempool
 * under the pool lets each test check that every block went back with its size. traced logs its
 * construction and destruction and can throw at a chosen construction, which shows what a failed
 * creation keeps and what it gives back.
 */
#include "vask/ResourcePool.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/test_mempools.h"
#include "vask/containers/string/vask_string.h"

namespace {

// Record block types; their sizes are the sizes refused when a record block cannot be allocated.
typedef vask::ResourcePool::block_list_node_t<vask::ResourcePool::alloc_object_info_t> object_block;
typedef vask::ResourcePool::block_list_node_t<vask::ResourcePool::alloc_array_info_t> array_block;

// Records its construction and destruction in a shared log; can be told to
// throw from its constructor.
struct traced {
    static std::vector<std::string>* log;
    static int throw_at;  // construction number that throws; -1: none
    static int constructed;
    std::string name;
    explicit traced(const std::string& n) : name(n) { enter(); }
    // A copy appends an apostrophe, so the log tells copies apart from their sources.
    traced(const traced& other) : name(other.name + "'") { enter(); }
    virtual ~traced() { log->push_back("~" + name); }

private:
    void enter() {
        // constructed counts every attempt, the throwing one included, so setting throw_at to
        // constructed makes the very next construction fail.
        if (constructed++ == throw_at) {
            throw std::runtime_error("refused " + name);
        }
        log->push_back(name);
    }
};
std::vector<std::string>* traced::log = NULL;
int traced::throw_at = -1;
int traced::constructed = 0;

class ResourcePoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log pointer and the counters are static; each test points them at its own fixture.
        traced::log = &log;
        traced::throw_at = -1;
        traced::constructed = 0;
    }
    // No block, byte, mismatch or stray free may remain in the counting pool.
    void expect_balanced() {
        EXPECT_EQ(0u, mem.outstanding_blocks());
        EXPECT_EQ(0u, mem.outstanding_bytes());
        EXPECT_EQ(0u, mem.size_mismatches());
        EXPECT_EQ(0u, mem.unknown_frees());
    }
    static std::string name_of(int i) { return "o" + std::to_string(i); }

    std::vector<std::string> log;
    vask_test::counting_mempool mem;
};

TEST_F(ResourcePoolTest, DestroysObjectsNewestFirstAndReturnsEveryByte) {
    {
        vask::ResourcePool pool(mem);
        pool.create<traced>("C");
        pool.create<traced>(std::string("B"));
        pool.create<traced>("A");
        EXPECT_EQ(&pool.get_mempool(), &mem);
        EXPECT_EQ(4u, mem.outstanding_blocks());  // one record block and three objects
        log.clear();
    }
    // Destruction runs in the reverse order of creation.
    EXPECT_EQ((std::vector<std::string>{"~A", "~B", "~C"}), log);
    expect_balanced();
}

TEST_F(ResourcePoolTest, DestructionRunsThroughTheNewestBlockFirst) {
    vask::ResourcePool pool(mem);
    std::vector<std::string> expected;
    for (int i = 0; i < 130; ++i) {
        pool.create<traced>(name_of(i));
        expected.insert(expected.begin(), "~" + name_of(i));
    }
    EXPECT_EQ(130u + 3u, mem.outstanding_blocks());  // 64 + 64 + 2 records
    log.clear();
    pool.reset();
    EXPECT_EQ(expected, log);
    expect_balanced();
}

TEST_F(ResourcePoolTest, ThrowingConstructorLeavesThePoolAsItWas) {
    vask::ResourcePool pool(mem);
    for (int i = 0; i < 64; ++i) {
        pool.create<traced>(name_of(i));
    }
    size_t blocks = mem.outstanding_blocks();
    size_t mallocs = mem.mallocs();

    // The 65th record needs a second record block; the failure gives it back.
    traced::throw_at = traced::constructed;
    EXPECT_THROW(pool.create<traced>("refused"), std::runtime_error);
    EXPECT_EQ(blocks, mem.outstanding_blocks());
    // Two mallocs were made, the new record block and the object, and both were freed.
    EXPECT_EQ(mallocs + 2, mem.mallocs());
    EXPECT_EQ(0u, mem.size_mismatches());

    // A failure inside a block only takes its record back: the next creation
    // fills the same slot, and nothing of the failed one is destroyed later.
    pool.create<traced>("o64");
    traced::throw_at = traced::constructed + 1;  // the copy, not the source
    // The temporary source is built first and the copy into the pool fails; the temporary is then
    // destroyed normally.
    EXPECT_THROW(pool.clone(traced("refused")), std::runtime_error);
    pool.create<traced>("o65");
    // 66 objects plus two record blocks: the failed clone left no object and no extra record.
    EXPECT_EQ(64u + 2u + 2u, mem.outstanding_blocks());
    log.clear();
    pool.reset();
    ASSERT_EQ(66u, log.size());
    EXPECT_EQ("~o65", log[0]);
    EXPECT_EQ("~o64", log[1]);
    EXPECT_EQ("~o0", log[65]);
    expect_balanced();
}

TEST_F(ResourcePoolTest, ObjectsGoBeforeBuffersAndAttachedRecordsLast) {
    // The callbacks capture nothing, so they reach the log through this static.
    static std::vector<std::string>* order;
    order = &log;
    vask::ResourcePool pool(mem);
    int attached_object = 0;
    int attached_range[2];
    pool.attach(&attached_object, [](void*) { order->push_back("attached object"); });
    pool.attach_array(attached_range, attached_range + 2, [](void* b, void* e) {
        order->push_back("attached range of " +
                         std::to_string(static_cast<int*>(e) - static_cast<int*>(b)));
    });
    struct watcher {
        vask_test::counting_mempool* mem;
        void* buffer;
        ~watcher() {
            // Finding the 16-byte size still recorded means the raw buffer had not yet been freed
            // when this object died.
            order->push_back(mem->block_size(buffer) == 16 ? "object, buffer alive"
                                                           : "buffer gone");
        }
    };
    void* buffer = pool.create_raw(16);
    pool.create<watcher>(watcher{&mem, buffer});
    pool.create<traced>("last");
    log.clear();
    pool.reset();
    // Objects are destroyed first, then raw buffers, then attached objects, with attached ranges
    // last.
    EXPECT_EQ((std::vector<std::string>{"~last", "object, buffer alive", "attached object",
                                        "attached range of 2"}),
              log);
    expect_balanced();
}

TEST_F(ResourcePoolTest, ResetEmptiesThePoolWhichStaysUsable) {
    vask::ResourcePool pool(mem);
    pool.reset();
    // Nothing is allocated until something is created, so resetting an empty pool makes no calls.
    EXPECT_EQ(0u, mem.mallocs());
    pool.create<traced>("first");
    pool.reset();
    pool.create<traced>("second");
    log.clear();
    pool.reset();
    EXPECT_EQ((std::vector<std::string>{"~second"}), log);
    log.clear();
    pool.reset();
    // A second reset after emptying destroys nothing more.
    EXPECT_TRUE(log.empty());
    expect_balanced();
}

TEST_F(ResourcePoolTest, CloneAndCopyCreateBehaveAlike) {
    vask::ResourcePool pool(mem);
    traced source("s");
    // Both forms build the object by copy, each in its own block of exactly sizeof(traced).
    traced& by_clone = pool.clone(source);
    traced& by_create = pool.create<traced>(source);
    EXPECT_EQ("s'", by_clone.name);
    EXPECT_EQ("s'", by_create.name);
    EXPECT_NE(&by_clone, &by_create);
    EXPECT_EQ(sizeof(traced), mem.block_size(&by_clone));
    EXPECT_EQ(sizeof(traced), mem.block_size(&by_create));
}

TEST_F(ResourcePoolTest, RawBuffersAreDistinctAndReturnedWithTheirSizes) {
    vask::ResourcePool pool(mem);
    // The sizes include 0 and a large one; each buffer is its own block of the requested size.
    const size_t sizes[] = {1, 0, 100, 4096};
    std::vector<void*> buffers;
    for (size_t size : sizes) {
        buffers.push_back(pool.create_raw(size));
        EXPECT_EQ(size, mem.block_size(buffers.back()));
    }
    for (size_t i = 1; i < buffers.size(); ++i) {
        EXPECT_NE(buffers[i - 1], buffers[i]);
    }
    const char bytes[] = "\x01\x00\x02";
    // clone_raw copies a fixed byte count, so the zero byte in the middle is kept.
    void* copy = pool.clone_raw(bytes, 3);
    EXPECT_EQ(0, memcmp(bytes, copy, 3));
    EXPECT_STREQ("abc", pool.clone_cstring("abc"));
    // The length caps the copy at that many characters, but the source's terminator stops it first
    // if it comes sooner.
    EXPECT_STREQ("ab", pool.clone_cstring("abcdef", 2));
    EXPECT_STREQ("xy", pool.clone_cstring("xy", 10));
    pool.reset();
    expect_balanced();
}

TEST_F(ResourcePoolTest, ArraysAreBuiltAndDestroyedInAscendingOrder) {
    vask::ResourcePool pool(mem);
    // Each element is built from the same std::string and then renamed here by index.
    traced* row = pool.create_array<traced>(3, std::string("r"));
    for (int i = 0; i < 3; ++i) {
        row[i].name += std::to_string(i);
    }
    EXPECT_EQ(3 * sizeof(traced), mem.block_size(row));
    // The array is one block; an element past the first is not the start of a block.
    EXPECT_EQ(0u, mem.block_size(row + 1));
    // A zero-length array constructs nothing and so adds no log entry.
    pool.create_array<traced>(0, std::string("none"));
    log.clear();
    pool.reset();
    // Array elements are destroyed in ascending index order, unlike separate objects.
    EXPECT_EQ((std::vector<std::string>{"~r0", "~r1", "~r2"}), log);
    expect_balanced();
}

TEST_F(ResourcePoolTest, ThrowingElementUndoesTheArray) {
    vask::ResourcePool pool(mem);
    // The third construction (count 2) throws; the two elements already built are destroyed and
    // the array block is freed.
    traced::throw_at = 2;
    EXPECT_THROW(pool.create_array<traced>(4, std::string("e")), std::runtime_error);
    EXPECT_EQ((std::vector<std::string>{"e", "e", "~e", "~e"}), log);
    expect_balanced();
}

// Builds parts of its own in the pool it is being created in (an object
// and a raw buffer), then may fail.
struct assembly {
    struct plan {
        vask::ResourcePool* pool;
        std::string name;
        bool fail;
    };
    std::string name;
    // The constructor adds its own parts to the pool before deciding to fail, so they are newer
    // records than the assembly's own.
    explicit assembly(const plan& p) : name(p.name) {
        p.pool->create<traced>(p.name + " part");
        p.pool->create_raw(8);
        if (p.fail) {
            throw std::runtime_error("refused " + p.name);
        }
        traced::log->push_back(name);
    }
    ~assembly() { traced::log->push_back("~" + name); }
};

// Only the failed creation's own record is given back; the parts it made
// before failing are newer records that stay owned by the pool.
TEST_F(ResourcePoolTest, FailedCreationKeepsThePartsItMadeInThePool) {
    vask::ResourcePool pool(mem);
    EXPECT_THROW(pool.create<assembly>(assembly::plan{&pool, "a", true}), std::runtime_error);
    EXPECT_THROW(pool.create_array<assembly>(1, assembly::plan{&pool, "b", true}),
                 std::runtime_error);
    pool.create<assembly>(assembly::plan{&pool, "c", false});
    log.clear();
    pool.reset();
    // c's record is taken before its constructor runs, so its part is newer and goes first; the
    // failed a and b leave only their parts behind.
    EXPECT_EQ((std::vector<std::string>{"~c part", "~c", "~b part", "~a part"}), log);
    expect_balanced();
}

std::string pointer_text(const void* p) {
    char text[32];
    snprintf(text, sizeof text, "%p", p);
    return text;
}

TEST(ResourcePoolMemory, ExhaustionThrowsBadAllocAndKeepsNothing) {
    struct Case {
        const char* what;
        size_t granted;  // allocations the memory pool grants
        std::function<void(vask::ResourcePool&)> call;
        size_t refused_size;
    } cases[] = {
        {"record block", 0, [](vask::ResourcePool& p) { p.create<std::string>("x"); },
         sizeof(object_block)},
        {"object", 1, [](vask::ResourcePool& p) { p.create<std::string>("x"); },
         sizeof(std::string)},
        {"array record block", 0, [](vask::ResourcePool& p) { p.create_raw(10); },
         sizeof(array_block)},
        {"raw buffer", 1, [](vask::ResourcePool& p) { p.create_raw(10); }, 10},
        {"array", 1, [](vask::ResourcePool& p) { p.create_array<std::string>(3, "x"); },
         3 * sizeof(std::string)},
        {"print buffer", 1, [](vask::ResourcePool& p) { p.crcprintf("%d", 5); }, 61},
        {"longer print buffer", 2, [](vask::ResourcePool& p) { p.crcprintf("%070d", 5); }, 71},
    };
    // With granted allocations allowed, the next request is the refused one. An object asks for
    // its record block, then the object itself, and create_raw uses an array record block.
    // crcprintf first asks for 61 bytes, and a 70-character result then needs 71.
    for (const Case& c : cases) {
        vask_test::failing_mempool mem(c.granted);
        {
            vask::ResourcePool pool(mem);
            try {
                c.call(pool);
                ADD_FAILURE() << c.what << ": no exception";
            } catch (const vask::BadAllocException& e) {
                EXPECT_EQ("_mempool[" + pointer_text(&mem) + "] size[" +
                              std::to_string(c.refused_size) + "]",
                          e.what())
                    << c.what;
            }
            // Whatever was granted before the refusal is given back at once, not at reset.
            EXPECT_EQ(0u, mem.outstanding_blocks()) << c.what;
        }
        EXPECT_EQ(0u, mem.size_mismatches()) << c.what;
        EXPECT_EQ(0u, mem.unknown_frees()) << c.what;
    }
}

TEST(ResourcePoolMemory, ArraySizeThatOverflowsIsRefusedBeforeAllocating) {
    vask_test::counting_mempool mem;
    vask::ResourcePool pool(mem);
    // Multiplied by sizeof(std::string) this wraps past SIZE_MAX, so the count is refused together
    // with its element size before any allocation.
    size_t count = size_t(-1) / sizeof(std::string) + 1;
    try {
        pool.create_array<std::string>(count, "x");
        ADD_FAILURE() << "no exception";
    } catch (const vask::BadAllocException& e) {
        EXPECT_EQ("_mempool[" + pointer_text(&mem) + "] count[" + std::to_string(count) +
                      "] element_size[" + std::to_string(sizeof(std::string)) + "]",
                  e.what());
    }
    EXPECT_EQ(0u, mem.mallocs());
}

TEST(ResourcePoolPrint, BufferStartsAtTheHintAndIsRedoneAtExactLength) {
    struct Case {
        size_t hint;  // 60 means the form without hint
        size_t length;
        size_t buffer_size;
        size_t mallocs;  // besides the record block
    } cases[] = {
        {60, 60, 61, 1}, {60, 61, 62, 2}, {60, 0, 61, 1},
        {0, 0, 1, 1},    {0, 1, 2, 2},    {200, 150, 201, 1},
    };
    // The buffer starts at hint + 1 bytes; a longer text is formatted again into length + 1 bytes,
    // costing one more malloc. With the default 60 and 61 characters this gives 62 bytes and two
    // mallocs; hint 200 with 150 characters keeps the 201-byte buffer.
    for (const Case& c : cases) {
        vask_test::counting_mempool mem;
        vask::ResourcePool pool(mem);
        std::string expected(c.length, 'x');
        const char* text = c.hint == 60 ? pool.crcprintf("%s", expected.c_str())
                                        : pool.crcprintf_hint(c.hint, "%s", expected.c_str());
        EXPECT_EQ(expected, text);
        EXPECT_EQ(c.buffer_size, mem.block_size(text)) << c.length;
        EXPECT_EQ(1 + c.mallocs, mem.mallocs()) << c.length;
        pool.reset();
        EXPECT_EQ(0u, mem.outstanding_blocks());
        EXPECT_EQ(0u, mem.size_mismatches());
    }
}

TEST(ResourcePoolPrint, FormattingErrorThrowsWithTheFormat) {
    // A wide character with no multibyte form in the C locale makes the
    // C library's printf fail.
    setlocale(LC_ALL, "C");
    vask_test::counting_mempool mem;
    vask::ResourcePool pool(mem);
    pool.create_raw(1);
    try {
        pool.crcprintf("name %ls", L"\u00e9");
        ADD_FAILURE() << "no exception";
    } catch (const vask::BadFormatStringException& e) {
        // The exception message is "format:" followed by the format string.
        EXPECT_STREQ("format:name %ls", e.what());
    }
    // The record block and the 1-byte buffer remain; the print buffer of the failed call went
    // back.
    EXPECT_EQ(2u, mem.outstanding_blocks());
    // The pool stays usable after the failure.
    EXPECT_STREQ("ok 7", pool.crcprintf("ok %d", 7));
}

TEST(ResourcePoolSharing, StringsDrawFromThePoolsMemory) {
    vask_test::counting_mempool mem;
    {
        vask::ResourcePool pool(mem);
        // Giving the pool's allocator to the string makes its growing storage come from mem too,
        // so more than the record block and the string object are outstanding.
        vask::string& text = pool.create<vask::string>(pool.get_allocator());
        text.append("a text long enough to need storage of its own");
        EXPECT_LT(2u, mem.outstanding_blocks());
    }
    EXPECT_EQ(0u, mem.outstanding_blocks());
    EXPECT_EQ(0u, mem.size_mismatches());
}

// A string copied into another pool keeps its source's allocator; that
// allocator must stay usable after the source pool is gone.
TEST(ResourcePoolSharing, DefaultPoolsShareOneLongLivedCHeapPool) {
    vask::ResourcePool* source = new vask::ResourcePool();
    vask::ResourcePool target;
    // Default-constructed pools share one mempool.
    EXPECT_EQ(&source->get_mempool(), &target.get_mempool());
    vask::string& original = source->create<vask::string>(source->get_allocator());
    original.append("text that outlives the pool it was first made in");
    vask::string& copy = target.clone(original);
    delete source;
    // The copy's allocator refers to the shared C heap pool, which outlives both pools, so the
    // copy can still grow after source is deleted.
    copy.append(", grown after the source pool is gone");
    EXPECT_STREQ(
        "text that outlives the pool it was first made in, grown after the source pool is gone",
        copy.c_str());
}

}  // namespace
