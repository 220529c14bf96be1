// test-labels: services
// Object families of the cluster tree: where each kind of object lives, how
// partition, index and item ids name their parents, the factory templates,
// listings that fail whole, and deletions refused while children remain.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libzkwrapper/zkwrapper.h"
#include "tests/libzkwrapper/zk_fixture.h"
#include "vask/AutoBuffer.h"
#include "vask/var/String.h"
#include "vaskext/var/serializer/JsonSerializer.h"

namespace {

using namespace zkwrapper;
using vorlin_test::stderr_capture;
using zk_testing::ids_of;

// Any object class with its in-memory metadata in view.
template <class T>
class open_object : public T {
public:
    using T::T;
    // Serialises the object's in-memory metadata to JSON. meta_ must be non-null, and 64 is only
    // the buffer's starting size.
    std::string meta_json() const {
        vask::AutoBuffer out(64);
        vask::var::JsonSerializer().serialize(*this->meta_, out);
        return out.c_str();
    }
};

class ZkObjects : public zk_testing::ZkFixture {
protected:
    // The folders are created in order, because "index" must exist before "index/index_info" can
    // be made under it.
    void SetUp() override {
        ZkFixture::SetUp();
        for (const char* folder :
             {"idc", "group", "index", "index/index_info", "job", "task", "dyndata"})
            ASSERT_EQ(0, node_.zk_node_create(path(folder), "{}")) << folder;
    }

    // Adds an object of class T (its parents must exist).
    template <class T, class... Args>
    void add(const std::string& id, const Args&... args) {
        // The object is built from its id, any extra constructor arguments (such as a command's
        // parent path), and the manager last. add_to_cluster then creates its node.
        T object(id, args..., &manager_);
        ASSERT_EQ(0, object.add_to_cluster()) << id;
    }

    // A case's object: a T of `id`, made in the case's pool.
    template <class T>
    std::function<zk_object*(vask::ResourcePool&)> made(const std::string& id) {
        // id is captured by value so the lambda outlives made(). The object lives in the case's
        // pool and is valid only while that pool is.
        return [this, id](vask::ResourcePool& rp) { return &rp.create<T>(id, &manager_); };
    }

    // Raw node access with full paths, used to make folders and nodes that no object created.
    zk_testing::test_object node_{"/", &manager_};
};

TEST_F(ZkObjects, IdsNameTheirParentsAndPaths) {
    // The news definition must exist, or the "dyndata item" case would be invalid.
    add<zk_dyndata_meta>("news");
    // Partitions split at the last "_" (web_page_3 → web_page), indices at the first two. An index
    // with one "_" parses to "web", then an empty partition and an empty timestamp, hence "web  ".
    const struct Case {
        const char* name;
        std::function<zk_object*(vask::ResourcePool&)> make;
        bool valid;
        std::string path;    // below the root
        std::string parsed;  // the parsed parts, "" for classes without any
        std::string meta;    // in-memory metadata after construction
    } cases[] = {
        {"index type", made<open_object<zk_index_type>>("web"), true, "index/index_info/web", "",
         "{}"},
        {"partition", made<open_object<zk_index_partition>>("web_3"), true,
         "index/index_info/web/web_3", "web", "{\"index_type_id\":\"web\"}"},
        {"partition of a type with _", made<open_object<zk_index_partition>>("web_page_3"), true,
         "index/index_info/web_page/web_page_3", "web_page", "{\"index_type_id\":\"web_page\"}"},
        {"partition without _", made<open_object<zk_index_partition>>("web"), false, "", "", "{}"},
        {"index", made<open_object<zk_index>>("web_3_20120101"), true,
         "index/index_info/web/web_3/web_3_20120101", "web web_3 20120101",
         "{\"index_partition_id\":\"web_3\",\"timestamp\":\"20120101\"}"},
        {"index timestamp with _", made<open_object<zk_index>>("web_3_2012_01"), true,
         "index/index_info/web/web_3/web_3_2012_01", "web web_3 2012_01",
         "{\"index_partition_id\":\"web_3\",\"timestamp\":\"2012_01\"}"},
        // Splits at the first two "_" although the type reads "web_page":
        // stored ids depend on this rule.
        {"index of a type with _", made<open_object<zk_index>>("web_page_3_20260101"), true,
         "index/index_info/web/web_page/web_page_3_20260101", "web web_page 3_20260101",
         "{\"index_partition_id\":\"web_page\",\"timestamp\":\"3_20260101\"}"},
        {"index with one _", made<open_object<zk_index>>("web_3"), false, "", "web  ", "{}"},
        {"idc", made<zk_idc>("bj"), true, "idc/bj", "", ""},
        {"group", made<zk_group>("g_1"), true, "group/g_1", "", ""},
        {"job", made<zk_job>("j1"), true, "job/j1", "", ""},
        {"task", made<zk_task>("t1"), true, "task/t1", "", ""},
        {"command",
         [&](vask::ResourcePool& rp) {
             // A command's parent path is given explicitly, not derived from its id.
             return &rp.create<zk_command>("c1", path("service/s/s-0000000001/command"), &manager_);
         },
         true, "service/s/s-0000000001/command/c1", "", ""},
        {"dyndata definition", made<zk_dyndata_meta>("news"), true, "dyndata/news", "", ""},
        {"dyndata item", made<zk_dyndata>("news_20120101"), true, "dyndata/news/news_20120101",
         "news", ""},
        {"dyndata item of a missing definition", made<zk_dyndata>("sport_1"), false,
         "dyndata/sport/sport_1", "sport", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vask::ResourcePool rp;
        zk_object* object = c.make(rp);
        // valid() is false for ids that do not parse and for an item whose definition does not
        // exist.
        EXPECT_EQ(c.valid, object->valid());
        // Paths are checked only where the case gives one. The invalid partition and index have
        // none.
        if (!c.path.empty()) {
            EXPECT_EQ(path(c.path), object->get_zk_path());
        }
        std::string parsed;
        // Only partitions and indices have their metadata compared. Other classes contribute only
        // their parsed parent parts, or nothing.
        if (auto* p = dynamic_cast<open_object<zk_index_partition>*>(object)) {
            parsed = p->get_index_type_id();
            EXPECT_EQ(c.meta, p->meta_json());
        } else if (auto* i = dynamic_cast<open_object<zk_index>*>(object)) {
            parsed = i->get_index_type_id() + " " + i->get_index_partition_id() + " " +
                     i->get_timestamp();
            EXPECT_EQ(c.meta, i->meta_json());
        } else if (auto* d = dynamic_cast<zk_dyndata*>(object)) {
            parsed = d->get_parent_id();
        }
        EXPECT_EQ(c.parsed, parsed);
    }

    stderr_capture err;
    vask::ResourcePool rp;
    // An item id with no "_" falls back to the whole id as its parent and logs why.
    EXPECT_EQ("news", rp.create<zk_dyndata>("news", &manager_).get_parent_id());
    EXPECT_TRUE(err.contains("id_ of zk_son has no parent part news")) << err.text();
}

TEST_F(ZkObjects, FactoryTemplatesAnswerTheExistenceOfTheNode) {
    add<zk_idc>("bj");
    zkwrapper::zk_search_cluster_manager idle("idle");
    vask::ResourcePool rp;
    // A sentinel that is never dereferenced. It shows that a missing node leaves the out-pointer
    // as it was.
    zk_idc* const untouched = reinterpret_cast<zk_idc*>(0x1);
    zk_idc* idc = untouched;
    zk_index* index = nullptr;
    zk_index_partition* partition = nullptr;
    zk_dyndata* item = nullptr;
    zk_job* job = nullptr;

    const struct Case {
        const char* name;
        std::function<int()> op;
        int expected;
        const char* line;  // a log line the call must write, or ""
    } cases[] = {
        {"missing idc", [&] { return manager_.get_object_by_id<zk_idc>("sh", &idc, rp); },
         ZK_RET_NODE_NOTEXIST, ""},
        // No session at all: a ZooKeeper call would log its bad arguments.
        {"index id that does not parse",
         [&] { return idle.get_object_by_id<zk_index>("web_3", &index, rp); }, ZK_RET_ERROR,
         "id_ of zk_index is invalid web_3"},
        {"partition id that does not parse",
         [&] {
             return zk_index_partition::find_index_partition_by_id(&idle, "web", &partition, rp);
         },
         ZK_RET_ERROR, "id_ of zk_index_partition is invalid web"},
        {"new index that does not parse", [&] { return idle.new_index("web", &index, rp); },
         ZK_RET_ERROR, ""},
        {"new partition that parses",
         [&] { return idle.new_index_partition("web_1", &partition, rp); }, ZK_RET_OK, ""},
        {"new job reads nothing", [&] { return idle.new_object<zk_job>("j", &job, rp); }, ZK_RET_OK,
         ""},
        {"new item of a missing definition",
         [&] { return manager_.new_object<zk_dyndata>("news_1", &item, rp); }, ZK_RET_ERROR, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stderr_capture err;
        EXPECT_EQ(c.expected, c.op());
        // Failing to parse and creating a new object are decided before any ZooKeeper read, so the
        // idle manager never gets to log bad arguments.
        EXPECT_FALSE(err.contains("zoo_exists(): bad arguments")) << err.text();
        // An empty line means no log text is required from the call.
        if (*c.line != '\0') {
            EXPECT_TRUE(err.contains(c.line)) << err.text();
        }
    }
    // The missing idc left its pointer untouched, and the failed new item left its pointer null.
    EXPECT_EQ(untouched, idc);
    EXPECT_EQ(nullptr, item);

    ASSERT_EQ(0, manager_.get_object_by_id<zk_idc>("bj", &idc, rp));
    EXPECT_EQ(path("idc/bj"), idc->get_zk_path());
    add<zk_dyndata_meta>("news");
    // new_object only builds the object. The check below shows that no node was created for it.
    ASSERT_EQ(0, manager_.new_object<zk_dyndata>("news_1", &item, rp));
    EXPECT_EQ(path("dyndata/news/news_1"), item->get_zk_path());
    EXPECT_EQ(ZK_RET_NODE_NOTEXIST, manager_.get_object_by_id<zk_dyndata>("news_1", &item, rp));
}

TEST_F(ZkObjects, ListingsAppendOneObjectPerChild) {
    add<zk_idc>("bj");
    add<zk_idc>("sh");
    add<zk_group>("g1");
    vask::ResourcePool rp;
    std::vector<zk_idc*> idcs;
    ASSERT_EQ(0, manager_.get_all_idcs(&idcs, rp));
    EXPECT_EQ((std::vector<std::string>{"bj", "sh"}), ids_of(idcs));
    std::vector<zk_group*> groups;
    ASSERT_EQ(0, manager_.get_all_groups(&groups, rp));
    EXPECT_EQ(std::vector<std::string>{"g1"}, ids_of(groups));

    std::vector<zk_job*> jobs;
    // An empty folder gives OK and an empty vector.
    EXPECT_EQ(0, manager_.get_all_objects<zk_job>(&jobs, rp));
    EXPECT_TRUE(jobs.empty());
    // Nodes below the folder that no object made are listed all the same.
    ASSERT_EQ(0, node_.zk_node_create(path("task/t1"), "{}"));
    std::vector<zk_task*> tasks;
    ASSERT_EQ(0, manager_.get_all_objects<zk_task>(&tasks, rp));
    EXPECT_EQ(std::vector<std::string>{"t1"}, ids_of(tasks));
    EXPECT_EQ(path("task/t1"), tasks[0]->get_zk_path());

    // Once the folder itself is gone, listing it reports NODE_NOTEXIST.
    ASSERT_EQ(0, node_.zk_node_delete(path("job")));
    EXPECT_EQ(ZK_RET_NODE_NOTEXIST, manager_.get_all_objects<zk_job>(&jobs, rp));

    ASSERT_EQ(0, node_.zk_node_create(path("service"), "{}"));
    ASSERT_EQ(0, node_.zk_node_create(path("service/cmd"), ""));
    add<zk_command>("c2", path("service/cmd"));
    add<zk_command>("c1", path("service/cmd"));
    std::vector<zk_command*> commands;
    ASSERT_EQ(0, zk_command::find_all_commands(&manager_, path("service/cmd"), &commands, rp));
    EXPECT_EQ((std::vector<std::string>{"c1", "c2"}), ids_of(commands));
    zk_command* command = nullptr;
    // A command id with no node under the given parent reports NODE_NOTEXIST.
    EXPECT_EQ(ZK_RET_NODE_NOTEXIST,
              zk_command::find_command_by_id(&manager_, "c3", path("service/cmd"), &command, rp));
    EXPECT_EQ(0,
              zk_command::find_command_by_id(&manager_, "c1", path("service/cmd"), &command, rp));
}

TEST_F(ZkObjects, AListingWithOneInvalidChildFailsWhole) {
    add<zk_index_type>("web");
    add<zk_index_partition>("web_1");
    add<zk_index>("web_1_20120101");
    add<zk_dyndata_meta>("news");
    add<zk_dyndata_meta>("other");
    add<zk_dyndata>("news_1");
    vask::ResourcePool rp;
    zk_index_type* type = nullptr;
    ASSERT_EQ(0, manager_.get_index_type_by_id("web", &type, rp));
    zk_dyndata_meta* news = nullptr;
    ASSERT_EQ(0, manager_.get_object_by_id<zk_dyndata_meta>("news", &news, rp));

    // A child whose id names another existing definition is that
    // definition's item.
    ASSERT_EQ(0, node_.zk_node_create(path("dyndata/news/other_1"), "{}"));
    std::vector<zk_dyndata*> items;
    // other_1 is found under news but belongs to other, so its path is dyndata/other/other_1 and
    // not where it was listed.
    ASSERT_EQ(0, news->get_dyndata(&items, rp));
    ASSERT_EQ((std::vector<std::string>{"news_1", "other_1"}), ids_of(items));
    for (zk_dyndata* item : items)
        EXPECT_EQ(path("dyndata/" + item->get_parent_id() + "/" + item->get_id()),
                  item->get_zk_path());

    std::vector<zk_index_partition*> partitions;
    ASSERT_EQ(0, manager_.get_index_partitions_by_index_type_id("web", &partitions, rp));
    EXPECT_EQ(std::vector<std::string>{"web_1"}, ids_of(partitions));
    std::vector<zk_index*> indices;
    ASSERT_EQ(0, manager_.get_indices_by_index_partition_id("web_1", &indices, rp));
    EXPECT_EQ(std::vector<std::string>{"web_1_20120101"}, ids_of(indices));

    // These three children cannot be parsed: sport_1 names no definition, plain has no "_", and
    // web_1 has only one "_" for an index.
    ASSERT_EQ(0, node_.zk_node_create(path("dyndata/news/sport_1"), "{}"));
    ASSERT_EQ(0, node_.zk_node_create(path("index/index_info/web/plain"), "{}"));
    ASSERT_EQ(0, node_.zk_node_create(path("index/index_info/web/web_1/web_1"), "{}"));
    stderr_capture err;
    // The failure also empties items, which held two entries before, so a caller never sees a
    // partial listing.
    EXPECT_EQ(ZK_RET_ERROR, news->get_dyndata(&items, rp));
    EXPECT_TRUE(items.empty());
    EXPECT_TRUE(err.contains("get sons sport_1 of " + path("dyndata/news") + " failed"))
        << err.text();
    EXPECT_EQ(ZK_RET_ERROR, manager_.get_index_partitions_by_index_type_id("web", &partitions, rp));
    EXPECT_TRUE(partitions.empty());
    EXPECT_TRUE(err.contains("new zk_index_partition error")) << err.text();
    EXPECT_EQ(ZK_RET_ERROR, manager_.get_indices_by_index_partition_id("web_1", &indices, rp));
    EXPECT_TRUE(indices.empty());
    // There is no index type called news, so its partitions cannot be listed.
    EXPECT_EQ(ZK_RET_NODE_NOTEXIST,
              manager_.get_index_partitions_by_index_type_id("news", &partitions, rp));
}

TEST_F(ZkObjects, ParentsWithChildrenAreNotDeleted) {
    add<zk_index_type>("web");
    add<zk_index_partition>("web_1");
    add<zk_index>("web_1_20120101");
    add<zk_dyndata_meta>("news");
    add<zk_dyndata>("news_1");
    vask::ResourcePool rp;
    zk_index_type* type = nullptr;
    zk_index_partition* partition = nullptr;
    zk_index* index = nullptr;
    zk_dyndata_meta* news = nullptr;
    zk_dyndata* item = nullptr;
    ASSERT_EQ(0, manager_.get_index_type_by_id("web", &type, rp));
    ASSERT_EQ(0, manager_.get_index_partition_by_id("web_1", &partition, rp));
    ASSERT_EQ(0, manager_.get_index_by_id("web_1_20120101", &index, rp));
    ASSERT_EQ(0, manager_.get_object_by_id<zk_dyndata_meta>("news", &news, rp));
    ASSERT_EQ(0, manager_.get_object_by_id<zk_dyndata>("news_1", &item, rp));

    stderr_capture err;
    EXPECT_EQ(ZK_RET_ERROR, manager_.delete_index_type(type));
    EXPECT_TRUE(err.contains("index-type to be delete has index partitions")) << err.text();
    EXPECT_EQ(ZK_RET_ERROR, manager_.delete_index_partition(partition));
    EXPECT_EQ(ZK_RET_ERROR, news->delete_from_cluster());
    EXPECT_TRUE(err.contains("dyndata_meta news has sons,delete failed")) << err.text();
    // The refusals come before anything is deleted.
    EXPECT_EQ("", data(path("index/index_info/web/control_node/semaphore")));
    EXPECT_EQ("", data(path("dyndata/news/control_node/semaphore")));

    // Deleting from the bottom up (index, then partition, then type; item, then definition)
    // succeeds at each step.
    EXPECT_EQ(0, manager_.delete_index(index));
    EXPECT_EQ(0, manager_.delete_index_partition(partition));
    EXPECT_EQ(0, manager_.delete_index_type(type));
    EXPECT_EQ(0, item->delete_from_cluster());
    EXPECT_EQ(0, news->delete_from_cluster());
    EXPECT_EQ(std::vector<std::string>{}, admin_->children(path("index/index_info")));
    EXPECT_EQ(std::vector<std::string>{}, admin_->children(path("dyndata")));
}

TEST_F(ZkObjects, AddIndexMergesTheGivenMetadataIntoTheStoredDocument) {
    vask::ResourcePool rp;
    vask::var::Dict& meta = rp.create<vask::var::Dict>();
    meta.set("state", rp.create<vask::var::String>("ready"));
    meta.set("timestamp", rp.create<vask::var::String>("given"));
    zk_index* index = nullptr;
    ASSERT_EQ(0, manager_.new_index("web_1_20120101", &index, rp));
    // The index's type and partition nodes do not exist yet, so the add reports NODE_NOTEXIST.
    EXPECT_EQ(ZK_RET_NODE_NOTEXIST, manager_.add_index(index, meta)) << "the type must exist";

    add<zk_index_type>("web");
    add<zk_index_partition>("web_1");
    ASSERT_EQ(0, manager_.add_index(index, meta));
    // The stored document merges the id-derived index_partition_id with the given keys. The given
    // "timestamp" replaces the one parsed from the id.
    EXPECT_EQ("{\"index_partition_id\":\"web_1\",\"state\":\"ready\",\"timestamp\":\"given\"}",
              data(path("index/index_info/web/web_1/web_1_20120101")));
    zk_index_partition* partition = nullptr;
    ASSERT_EQ(0, index->get_index_partition(&partition, rp));
    EXPECT_EQ(path("index/index_info/web/web_1"), partition->get_zk_path());

    meta.set("state", rp.create<vask::var::String>("other"));
    zk_index* again = nullptr;
    ASSERT_EQ(0, manager_.new_index("web_1_20120101", &again, rp));
    // A second add of the same index is refused, and the stored "ready" stays as it was.
    EXPECT_EQ(ZK_RET_NODE_EXIST, manager_.add_index(again, meta));
    EXPECT_NE(std::string::npos, data(again->get_zk_path()).find("\"ready\""));

    zk_index_type* type = nullptr;
    ASSERT_EQ(0, manager_.get_index_type_by_id("web", &type, rp));
    EXPECT_EQ(0, type->get_index_partition_by_id("web_1", &partition, rp));
    EXPECT_EQ(ZK_RET_NODE_NOTEXIST, type->get_index_partition_by_id("web_2", &partition, rp));
    EXPECT_EQ(0, partition->get_index_by_id("web_1_20120101", &index, rp));
    EXPECT_EQ(ZK_RET_NODE_NOTEXIST, partition->get_index_by_id("web_1_1", &index, rp));
    // A failed lookup through the partition sets the out-pointer to null.
    EXPECT_EQ(nullptr, index);
}

TEST_F(ZkObjects, AddIndexWritesTheMergedDocumentOnTheVersionItRead) {
    vorlin_test::temp_dir dir;
    // The audit log goes to a temporary file. It is checked for null before the level turns
    // logging on.
    g_log_node = fopen(dir.file("node.log").c_str(), "a");
    ASSERT_NE(nullptr, g_log_node);
    g_log_level_node = 1;
    add<zk_index_type>("web");
    add<zk_index_partition>("web_1");
    vask::ResourcePool rp;
    vask::var::Dict& meta = rp.create<vask::var::Dict>();
    meta.set("state", rp.create<vask::var::String>("ready"));
    zk_index* index = nullptr;
    ASSERT_EQ(0, manager_.new_index("web_1_20120101", &index, rp));
    ASSERT_EQ(0, manager_.add_index(index, meta));
    // The file is closed before it is read, so that all buffered lines are on disk.
    fclose(g_log_node);
    g_log_node = nullptr;

    // The write is conditioned on the version of the document just made, so
    // a change made in between by another process fails it instead of being
    // overwritten.
    std::string audit = vorlin_test::read_file(dir.file("node.log"));
    // version=0 is the version of the document add_index just created, and the edit is conditioned
    // on it.
    EXPECT_NE(std::string::npos,
              audit.find("edit begin: path=" + index->get_zk_path() + " version=0 "))
        << audit;
    // No timestamp was given, so the stored one comes from parsing the id.
    EXPECT_EQ("{\"index_partition_id\":\"web_1\",\"state\":\"ready\",\"timestamp\":\"20120101\"}",
              data(index->get_zk_path()));
}

}  // namespace
