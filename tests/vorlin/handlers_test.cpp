// test-labels: services
// The object, metadata and cluster handlers against the real ZooKeeper:
// each step is a command line parsed and run as the tool runs it, with the
// exact texts it prints and the nodes it leaves.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libzkwrapper/zkwrapper.h"
#include "tests/vorlin/handler_fixture.h"

namespace {

using vorlin_test::kFail;
using vorlin_test::outcome;

// Adds nothing to the fixture, so each test gets a fresh root node of its own with the cluster
// skeleton already built by check_nodes in SetUp; no test sees another's nodes.
class Handlers : public vorlin_test::HandlerFixture {};

TEST_F(Handlers, ListAddAndDeleteObjects) {
    // The steps run in order against one root, so each expects the nodes the earlier steps left
    // behind; reordering them changes both the codes and the messages.
    run_steps({
        {{"idc", "list"}, 0, "", ""},
        {{"idc", "add", "--idc-id=bj", "--data={\"zone\":\"n\"}"}, 0, "", ""},
        {{"idc", "add", "--idc-id=sh", "--data={}"}, 0, "", ""},
        {{"idc", "list"}, 0, "bj\nsh\n", ""},
        {{"idc", "add", "--idc-id=bj", "--data={}"},
         1,
         "",
         "idc bj add failed, it may be exist already\n" + kFail},
        // The JSON is read first, so a bad document is reported even for an
        // id that could never be made; neither leaves a node.
        {{"index-partition", "add", "--index-partition-id=nounderscore", "--data={"},
         1,
         "",
         "invalid meta data. deserialze from json failed.\n" + kFail},
        {{"index-partition", "add", "--index-partition-id=nounderscore", "--data={}"},
         1,
         "",
         "index-partition nounderscore add failed, mallo fail, refer log for detail\n" + kFail},
        {{"index-type", "add", "--index-type-id=web", "--data={}"}, 0, "", ""},
        {{"index-partition", "add", "--index-partition-id=web_0", "--data={}"}, 0, "", ""},
        {{"index-type", "del", "--index-type-id=web"},
         1,
         "",
         "index-type del failed, probally has child\n" + kFail},
        {{"idc", "del", "--idc-id=gz"}, 1, "", "idc gz del failed, can not find this\n" + kFail},
        {{"idc", "del", "--idc-id=sh"}, 0, "", ""},
        {{"idc", "list"}, 0, "bj\n", ""},
    });
    // The document is stored exactly as given on the command line, with no re-serialisation of the
    // key order or spacing.
    EXPECT_EQ("{\"zone\":\"n\"}", data("idc/bj"));
    // "{}" replaces the initial document, the type's own attribute included.
    EXPECT_EQ("{}", data("index/index_info/web/web_0"));
    // Neither the bad-JSON add nor the bad-id add created the node, so a failed add leaves nothing
    // to clean up.
    EXPECT_EQ("<missing>", data("index/index_info/nounderscore"));
    // The successful del removed the node itself, not just its data.
    EXPECT_EQ("<missing>", data("idc/sh"));
}

// Valid JSON that is not an object is refused before anything is written.
TEST_F(Handlers, DataThatIsNotAnObjectIsRefusedBeforeAnyWrite) {
    // The service and slave node exist so that the instance add below can fail only on its JSON,
    // not on a missing parent.
    ASSERT_EQ(0, run({"service", "add", "--service-id=bs_1", "--data={}"}).code);
    ASSERT_EQ(0, run({"slavenode", "add", "--slavenode-id=n1", "--data={\"idc\":\"bj\"}"}).code);
    // The job starts with a real document so the check at the end can show that a refused
    // set-meta-all left it untouched.
    ASSERT_EQ(0, run({"job", "add", "--job-id=j", "--data={\"k\":\"v\"}"}).code);
    // Gives m_1 a definition to belong to, so the dyndata add below fails on its JSON rather than
    // on a missing dyndata-meta.
    ASSERT_EQ(0, run({"dyndata-meta", "add", "--dyndata-meta-id=m", "--data={}"}).code);
    // An array, a string, a number and null: each is valid JSON, and none is an object.
    const char* not_objects[] = {"[1,2]", "\"text\"", "5", "null"};
    // Every pass runs the same four commands; because each failure writes nothing, the later
    // passes meet the same state as the first.
    for (const char* json : not_objects) {
        std::string data = std::string("--data=") + json;
        run_steps({
            {{"idc", "add", "--idc-id=x", data},
             1,
             "",
             "invalid meta data. deserialze from json failed.\n" + kFail},
            {{"job", "set-meta-all", "--job-id=j", data},
             1,
             "",
             "invalid meta data. deserialze from json failed.\n" + kFail},
            {{"dyndata", "add", "--dyndata-id=m_1", data},
             1,
             "",
             "dyndata \"m_1\" add failed, invalid json\n" + kFail},
            {{"service-instance", "add", "--service-id=bs_1", "--slavenode-id=n1", data},
             1,
             "",
             "service-instance \"\" add failed, invalid json\n" + kFail},
        });
    }
    // Checked after all four passes, which shows that none of the sixteen refused commands created
    // or changed a node.
    EXPECT_EQ("<missing>", data("idc/x"));
    // The job still holds the document it was given at creation, so none of the refused
    // set-meta-all calls overwrote it.
    EXPECT_EQ("{\"k\":\"v\"}", data("job/j"));
    EXPECT_EQ("<missing>", data("dyndata/m/m_1"));
    // The service still has only the control_node made by its own add, so the instance add wrote
    // no child before refusing the data.
    EXPECT_EQ(std::vector<std::string>{"control_node"}, admin_->children(root_ + "/service/bs_1"));
}

// Compact output sorts the keys (a, n, s) and keeps 5 as a number, while --pretty quotes every
// scalar as its text, so the same n prints as 5 and as "5".
TEST_F(Handlers, MetadataActionsAndTheirMessages) {
    ASSERT_EQ(
        0,
        run({"job", "add", "--job-id=j", "--data={\"a\":{\"b\":\"1\"},\"s\":\"x\",\"n\":5}"}).code);
    // The key a.b reaches into the nested object. get-meta-attr prints one line per key in the
    // order given. find-meta-keys matches texts: x finds s and t, while 5 finds nothing even
    // though n holds the number 5.
    run_steps({
        {{"job", "get-meta-all", "--job-id=j"},
         0,
         "{\"a\":{\"b\":\"1\"},\"n\":5,\"s\":\"x\"}\n",
         ""},
        {{"job", "get-meta-all", "--job-id=j", "--pretty"},
         0,
         "{\n    \"a\":{\n        \"b\":\"1\"\n    },\n    \"n\":\"5\",\n    \"s\":\"x\"\n}\n",
         ""},
        {{"job", "set-meta-attr", "--job-id=j", "--key=a.b", "--value=2"}, 0, "", ""},
        {{"job", "get-meta-attr", "--job-id=j", "--key=a.b", "--key=s"}, 0, "2\nx\n", ""},
        // One missing key prints no value at all.
        {{"job", "get-meta-attr", "--job-id=j", "--key=s", "--key=zz"},
         1,
         "",
         "job get-meta-attr failed, this key field may not be exist\n" + kFail},
        {{"job", "set-meta-attr", "--job-id=j", "--key=zz", "--value=1"},
         1,
         "",
         "job j set-meta-attr failed, this key field may be not exist\n" + kFail},
        {{"job", "add-meta-attr", "--job-id=j", "--key=s", "--value=y"},
         1,
         "",
         "job add-meta-attr failed, this key field may be exist already\n" + kFail},
        {{"job", "add-meta-attr", "--job-id=j", "--key=t", "--value=x"}, 0, "", ""},
        {{"job", "find-meta-keys", "--job-id=j", "--value=x"}, 0, "s\nt\n", ""},
        {{"job", "find-meta-keys", "--job-id=j", "--value=5"}, 0, "", ""},
        {{"job", "get-meta-keys", "--job-id=j"}, 0, "a\nn\ns\nt\n", ""},
        {{"job", "del-meta-attr", "--job-id=j", "--key=zz"},
         1,
         "",
         "job del-meta-attr failed, this key field may be not exist\n" + kFail},
        {{"job", "del-meta-attr", "--job-id=j", "--key=t", "--key=n"}, 0, "", ""},
        {{"job", "set-meta-all", "--job-id=j", "--data={\"only\":\"1\"}"}, 0, "", ""},
        {{"job", "get-meta-all", "--job-id=j"}, 0, "{\"only\":\"1\"}\n", ""},
        // Not found, in each handler's own words.
        {{"job", "get-meta-all", "--job-id=none"},
         1,
         "",
         "job none get-meta-all failed, can not find this\n" + kFail},
        {{"job", "set-meta-all", "--job-id=none", "--data={}"},
         1,
         "",
         "job \"none\" set-meta-all failed, can not find this\n" + kFail},
        {{"job", "find-meta-keys", "--job-id=none", "--value=x"},
         1,
         "",
         "job none find-meta-keys failed, can not find job none\n" + kFail},
        {{"task", "get-meta-keys", "--task-id=none"},
         1,
         "",
         "task none get-meta-keys failed, can not find this\n" + kFail},
        {{"idc", "set-meta-attr", "--idc-id=none", "--key=a", "--value=1"},
         1,
         "",
         "idc none set-meta-attr failed, can not find this\n" + kFail},
    });
    // Node data that is not a document.
    admin_->set(root_ + "/job/j", "not json");
    // With the node's data overwritten by text that is not JSON, both readers fail with the
    // generic message instead of printing anything.
    run_steps({
        {{"job", "get-meta-all", "--job-id=j"},
         1,
         "",
         "job j get-meta-all failed, refer log for detail\n" + kFail},
        {{"job", "get-meta-keys", "--job-id=j"},
         1,
         "",
         "job j get-meta-keys failed, refer log for detail\n" + kFail},
    });
}

// The cluster's metadata commands take no id and act on the root node itself.
TEST_F(Handlers, ClusterMetadataIsTheRootNode) {
    run_steps({
        {{"cluster", "add-meta-attr", "--key=owner", "--value=ops"}, 0, "", ""},
        {{"cluster", "get-meta-attr", "--key=owner"}, 0, "ops\n", ""},
        {{"cluster", "get-meta-all"}, 0, "{\"owner\":\"ops\"}\n", ""},
    });
    // data("") reads the root path, so this is the document the cluster commands wrote.
    EXPECT_EQ("{\"owner\":\"ops\"}", data(""));
}

// The service is checked before the slave node: with neither present the error names the service,
// and once the service exists it names n1.
TEST_F(Handlers, ServiceInstanceAddKeepsItsSlaveNode) {
    run_steps({
        {{"service-instance", "add", "--service-id=bs_1", "--slavenode-id=n1", "--data={}"},
         1,
         "",
         "service-instance add failed, can't find service \"bs_1\"\n" + kFail},
        {{"service", "add", "--service-id=bs_1", "--data={}"}, 0, "", ""},
        {{"service-instance", "add", "--service-id=bs_1", "--slavenode-id=n1", "--data={}"},
         1,
         "",
         "service-instance add failed, can't find slavenode \"n1\"\n" + kFail},
        {{"slavenode", "add", "--slavenode-id=n1", "--data={\"idc\":\"bj\",\"group\":\"g\"}"},
         0,
         "",
         ""},
        {{"slavenode", "add", "--slavenode-id=n2", "--data={\"idc\":\"sh\",\"group\":\"g\"}"},
         0,
         "",
         ""},
    });
    // This add succeeds because bs_1 and n1 both exist by now.
    outcome added = run({"service-instance", "add", "--service-id=bs_1", "--slavenode-id=n1",
                         "--data={\"p\":\"1\"}"});
    ASSERT_EQ(0, added.code) << added.err;
    ASSERT_EQ("", added.err);
    // The new id is printed followed by a single newline, which the next line strips.
    ASSERT_EQ('\n', added.out.back());
    std::string instance = added.out.substr(0, added.out.size() - 1);
    // find returning 0 means the id begins with the service name followed by a dash.
    EXPECT_EQ(0u, instance.find("bs_1-")) << instance;
    // The same flag is reused by every step below that names this instance.
    std::string flag = "--service-instance-id=" + instance;
    // isvalid exits 0 whether it prints valid or invalid. Filtering by idc bj fails while the idc
    // node is absent, even though n1's document names bj, and picks only n1 once it exists. The
    // slave node refuses deletion while an instance is on it.
    run_steps({
        {{"service-instance", "isvalid", flag}, 0, "valid\n", ""},
        {{"service-instance", "isvalid", "--service-instance-id=bs_1-0000000099"},
         0,
         "invalid\n",
         ""},
        {{"slavenode", "list-service-instance", "--slavenode-id=n1"}, 0, instance + "\n", ""},
        {{"slavenode", "list-service-instance", "--slavenode-id=n9"},
         1,
         "",
         "slavenode \"n9\" not found\n" + kFail},
        {{"slavenode", "list"}, 0, "n1\nn2\n", ""},
        {{"slavenode", "list", "--idc-id=bj"},
         1,
         "",
         "list slavenode failed, idc bj not exist\n" + kFail},
        {{"idc", "add", "--idc-id=bj", "--data={}"}, 0, "", ""},
        {{"group", "add", "--group-id=g", "--data={}"}, 0, "", ""},
        {{"slavenode", "list", "--idc-id=bj"}, 0, "n1\n", ""},
        {{"slavenode", "list", "--group-id=h"},
         1,
         "",
         "list slavenode failed, group h not exist\n" + kFail},
        // The stored slave node survives a whole new document.
        {{"service-instance", "set-meta-all", flag, "--data={\"slavenode_id\":\"n2\",\"p\":\"2\"}"},
         0,
         "",
         ""},
        {{"service-instance", "get-meta-all", flag},
         0,
         "{\"p\":\"2\",\"slavenode_id\":\"n1\"}\n",
         ""},
        {{"slavenode", "del", "--slavenode-id=n1"},
         1,
         "",
         "slavenode del failed, probally has child\n" + kFail},
        {{"service-instance", "del", flag}, 0, "", ""},
        {{"slavenode", "del", "--slavenode-id=n1"}, 0, "", ""},
    });
}

// Removing the service's default planned state makes only the planned-state step of the instance
// add fail; the add itself still succeeds.
TEST_F(Handlers, ServiceInstanceAddWithoutADefaultPlannedStateStillAdds) {
    ASSERT_EQ(0, run({"service", "add", "--service-id=s", "--data={}"}).code);
    ASSERT_EQ(0, run({"slavenode", "add", "--slavenode-id=n", "--data={}"}).code);
    // The service's default planned state is gone.
    std::string state_path = root_ + "/service/s/control_node/default_planned_state";
    // Checking existence first makes the test fail loudly if the node is stored elsewhere, instead
    // of removing nothing and passing without testing anything.
    ASSERT_EQ(ZOK, admin_->exists(state_path)) << "layout of the default planned state changed";
    ASSERT_EQ(ZOK, admin_->remove(state_path));
    outcome added =
        run({"service-instance", "add", "--service-id=s", "--slavenode-id=n", "--data={}"});
    // The exit code stays 0 even though a message goes to err, and the id is still printed to out.
    EXPECT_EQ(0, added.code);
    ASSERT_EQ(0u, added.out.find("s-")) << added.out;
    std::string instance = added.out.substr(0, added.out.size() - 1);
    EXPECT_EQ(instance + " set planned-state failed, For s get default planned state fail\n",
              added.err);
    // The instance that was added despite the planned-state failure counts as valid.
    EXPECT_EQ("valid\n",
              run({"service-instance", "isvalid", "--service-instance-id=" + instance}).out);
}

// Without a dyndata-meta there is no definition, so the add fails. With m defined, m_1 copies m's
// document and --key/--value overrides v, turning "0" into "7". m_2 takes its own --data instead
// of the copy, a second add of m_2 fails, and m cannot be deleted while it still has a child.
TEST_F(Handlers, DynamicDataAddCopiesItsDefinitionOrTakesData) {
    run_steps({
        {{"dyndata", "add", "--dyndata-id=m_1"},
         1,
         "",
         "dyndata \"m_1\" add failed, no valid dyndata-meta found.\n" + kFail},
        {{"dyndata-meta", "add", "--dyndata-meta-id=m", "--data={\"kind\":\"dict\",\"v\":\"0\"}"},
         0,
         "",
         ""},
        {{"dyndata", "add", "--dyndata-id=m_1", "--key=v", "--value=7"}, 0, "", ""},
        {{"dyndata", "add", "--dyndata-id=m_2", "--data={\"own\":\"1\"}"}, 0, "", ""},
        {{"dyndata", "add", "--dyndata-id=m_2", "--data={}"},
         1,
         "",
         "dyndata \"m_2\" add failed, refer log for detail\n" + kFail},
        {{"dyndata-meta", "del", "--dyndata-meta-id=m"},
         1,
         "",
         "dyndata-meta del failed, probally has child\n" + kFail},
        {{"dyndata", "del", "--dyndata-id=m_2"}, 0, "", ""},
    });
    // Shows the copy: kind comes from m's definition, while v holds the value the add set.
    EXPECT_EQ("{\"kind\":\"dict\",\"v\":\"7\"}", data("dyndata/m/m_1"));
    // The del removed m_2's node entirely.
    EXPECT_EQ("<missing>", data("dyndata/m/m_2"));
}

// Removing the job node lets repair and create show that they restore the skeleton, which leaves
// job with the document {}.
TEST_F(Handlers, ClusterListRepairAndDestroy) {
    ASSERT_EQ(ZOK, admin_->remove(root_ + "/job"));
    run_steps({
        {{"cluster", "list"}, 0, "default\n", ""},
        {{"cluster", "repair"}, 0, "", ""},
        {{"cluster", "create"}, 0, "", ""},
        {{"idc", "add", "--idc-id=bj", "--data={}"}, 0, "", ""},
        {{"cluster", "destroy", "--password=wrong"}, 1, "", "invalid password, HAHA\n" + kFail},
        {{"cluster", "destroy", "--password=TOLVERD@RIM_HX#KQ728&PZ064"},
         1,
         "",
         "invalid password, HAHA\n" + kFail},
    });
    // Restored by repair or create, and present again despite the earlier removal.
    EXPECT_EQ("{}", data("job"));
    // Both refused destroys, including the password that differs only in letter case, left the
    // cluster's nodes in place.
    EXPECT_EQ("{}", data("idc/bj"));
    // Only the exact password destroys the root.
    run_steps({{{"cluster", "destroy", "--password=tolverd@rim_hx#KQ728&PZ064"}, 0, "", ""}});
    EXPECT_EQ(ZNONODE, admin_->exists(root_));

    // Replaces the accepted password, so the one that worked above no longer does.
    cli_set_destroy_password("configured");
    // The root is gone after the destroy, so the skeleton has to be built again before another
    // destroy can be tried.
    ASSERT_EQ(0, manager_->check_nodes(1));
    // The previous password is refused, and only the configured one destroys.
    run_steps({
        {{"cluster", "destroy", "--password=tolverd@rim_hx#KQ728&PZ064"},
         1,
         "",
         "invalid password, HAHA\n" + kFail},
        {{"cluster", "destroy", "--password=configured"}, 0, "", ""},
    });
    EXPECT_EQ(ZNONODE, admin_->exists(root_));
}

}  // namespace
