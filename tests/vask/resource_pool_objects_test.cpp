// Objects of the cluster model are created in resource pools with the
// argument lists below. These stand-ins have the same constructor shapes:
// an id as const std::string&, a manager pointer of the base manager type,
// an embedded pool and a semaphore cache of their own.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_mempools.h"
#include "vask/ResourcePool.h"
#include "vask/containers/hash/vask_hashmap.h"

namespace {

// Counts objects built and base parts torn down through it; root() is virtual, so an object can
// read a value chosen by the manager's real type.
struct manager {
    virtual ~manager() {}
    virtual std::string root() const { return "/plain"; }
    int live_objects = 0;
    int base_parts_destroyed = 0;
};

struct search_manager : manager {
    std::string root() const override { return "/search"; }
};

struct semaphore_stand_in {};

// The shared base part: own pool, id copy, a 10-bucket semaphore cache and
// a metadata object created in the own pool.
class object_stand_in {
public:
    // Builds a hashmap with 10 buckets and a string in its own pool before counting itself live,
    // so destroying the object also tears both down.
    object_stand_in(const std::string& id, manager* context) : context_(context), id_(id) {
        semaphores_.create(10);
        meta_ = &rp_.create<std::string>("{}");
        ++context_->live_objects;
    }
    virtual ~object_stand_in() {
        --context_->live_objects;
        ++context_->base_parts_destroyed;
    }
    const std::string& id() const { return id_; }
    manager* context() const { return context_; }

protected:
    // Declared first, so it is destroyed after the other members; meta_ points into it.
    vask::ResourcePool rp_;
    manager* context_;
    std::string id_;
    vask::hashmap<std::string, semaphore_stand_in*> semaphores_;
    std::string* meta_;
};

class cluster_stand_in : public object_stand_in {
public:
    // Ignores the id argument and takes its id from the manager's root(), reached through the base
    // pointer, so a search_manager yields "/search".
    cluster_stand_in(const std::string& /*id*/, manager* context)
        : object_stand_in(context->root(), context) {}
};

class command_stand_in : public object_stand_in {
public:
    command_stand_in(const std::string& id, const std::string& base_path, manager* context)
        : object_stand_in(id, context), base_path_(base_path) {}
    std::string base_path_;
};

class instance_stand_in : public object_stand_in {
public:
    instance_stand_in(const std::string& id, const std::string& service_id,
                      const std::string& slavenode_id, manager* context)
        : object_stand_in(id, context), service_id_(service_id), slavenode_id_(slavenode_id) {
        // A non-empty id replaces service_id with the id minus its last 11 characters, or the
        // whole id if it is shorter: "svc-0000000042" has 14 characters and leaves "svc".
        if (!id.empty()) {
            service_id_ = id.size() < 11 ? id : id.substr(0, id.size() - 11);
        }
    }
    std::string service_id_;
    std::string slavenode_id_;
};

// Its own part fails after the base part was built.
class failing_stand_in : public object_stand_in {
public:
    struct refused {};
    struct member_that_throws {
        member_that_throws() { throw refused(); }
    };
    failing_stand_in(const std::string& id, manager* context) : object_stand_in(id, context) {}
    // Members are built in declaration order: the base, then extra_, then last_, which throws, so
    // extra_'s and the base's destructors run before the exception leaves.
    std::string extra_ = std::string(100, 'x');
    member_that_throws last_;
};

TEST(PoolObjects, ConstructorArgumentFormsReachTheObjects) {
    search_manager search;
    manager plain;
    vask::ResourcePool pool;

    // Arguments arrive as a string literal, a std::string or a const char*, each binding to const
    // std::string&, and a derived manager pointer converts to manager*.
    cluster_stand_in& cluster = pool.create<cluster_stand_in>("", &search);
    EXPECT_EQ("/search", cluster.id());
    EXPECT_EQ(&search, cluster.context());

    object_stand_in& idc = pool.create<object_stand_in>(std::string("idc1"), &search);
    EXPECT_EQ("idc1", idc.id());
    EXPECT_EQ(static_cast<manager*>(&search), idc.context());

    command_stand_in& command = pool.create<command_stand_in>(
        std::string("cmd-1"), std::string("/si/x-0000000001/command"), &plain);
    EXPECT_EQ("cmd-1", command.id());
    EXPECT_EQ("/si/x-0000000001/command", command.base_path_);

    instance_stand_in& fresh =
        pool.create<instance_stand_in>("", std::string("svc"), std::string("node7"), &plain);
    EXPECT_EQ("", fresh.id());
    EXPECT_EQ("svc", fresh.service_id_);
    EXPECT_EQ("node7", fresh.slavenode_id_);

    const char* slavenode = "node8";
    instance_stand_in& known =
        pool.create<instance_stand_in>(std::string("svc-0000000042"), "", slavenode, &plain);
    EXPECT_EQ("svc", known.service_id_);
    EXPECT_EQ("node8", known.slavenode_id_);

    // search holds the cluster and idc objects; plain holds command, fresh and known.
    EXPECT_EQ(2, search.live_objects);
    EXPECT_EQ(3, plain.live_objects);
    // reset runs every destructor, bringing both live counts back to 0.
    pool.reset();
    EXPECT_EQ(0, search.live_objects);
    EXPECT_EQ(0, plain.live_objects);
}

TEST(PoolObjects, ConstructorFailingPartWayUndoesTheBasePart) {
    manager plain;
    vask_test::counting_mempool mem;
    vask::ResourcePool pool(mem);
    pool.create<object_stand_in>(std::string("kept"), &plain);
    // Blocks held after one object; the failed creation must leave this count unchanged.
    size_t blocks = mem.outstanding_blocks();

    EXPECT_THROW(pool.create<failing_stand_in>(std::string("lost"), &plain),
                 failing_stand_in::refused);
    EXPECT_EQ(1, plain.live_objects);
    // Only the failed object's base part ran its destructor; the kept object has not been
    // destroyed yet.
    EXPECT_EQ(1, plain.base_parts_destroyed);
    EXPECT_EQ(blocks, mem.outstanding_blocks());

    pool.reset();
    EXPECT_EQ(0, plain.live_objects);
    // reset destroys the kept object, the second base part to go.
    EXPECT_EQ(2, plain.base_parts_destroyed);
    EXPECT_EQ(0u, mem.outstanding_blocks());
    EXPECT_EQ(0u, mem.size_mismatches());
}

TEST(PoolObjects, ObjectsWithPoolsOfTheirOwnDieWithTheOuterPool) {
    manager plain;
    vask_test::counting_mempool mem;
    {
        vask::ResourcePool pool(mem);
        for (int i = 0; i < 100; ++i) {
            // Each object owns a ResourcePool and a hashmap; destroying the outer pool must run
            // all 100 destructors and return its blocks.
            pool.create<object_stand_in>(std::to_string(i), &plain);
        }
        EXPECT_EQ(100, plain.live_objects);
    }
    EXPECT_EQ(0, plain.live_objects);
    EXPECT_EQ(0u, mem.outstanding_blocks());
}

}  // namespace
