// test-labels: services
// An id or a semaphore key names one node. One holding "/" would address a
// node inside another object (its control node, its semaphores and their
// holders, an instance link on a slave node, a command's own children), and
// an id that is, or whose path takes as a parent, "control_node" names the
// control node kept beside the children of an object. Every action refuses
// both the way it refuses an id that names nothing, and the cluster tree is
// left exactly as it was.
#include <map>
#include <string>
#include <vector>

#include "tests/vorlin/handler_fixture.h"

namespace vorlin_test {
namespace {

struct Case {
    const char* name;
    std::vector<std::string> words;  // "{inst}" and "{holder}" are filled in
    std::string err;                 // before the dispatcher's closing line
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const Case kCases[] = {
    {"IdcAddInsideAnIdc",
     {"idc", "add", "--idc-id=bj/x", "--data={}"},
     "idc bj/x add failed, mallo fail, refer log for detail\n"},
    {"GroupAddInsideAGroup",
     {"group", "add", "--group-id=g/x", "--data={}"},
     "group g/x add failed, mallo fail, refer log for detail\n"},
    {"IdcDelOfASemaphore",
     {"idc", "del", "--idc-id=bj/control_node/semaphore/free"},
     "idc bj/control_node/semaphore/free del failed, can not find this\n"},
    {"SlavenodeDelOfAnInstanceLink",
     {"slavenode", "del", "--slavenode-id=n1/{inst}"},
     "slavenode n1/{inst} del failed, can not find this\n"},
    {"IdcSetMetaAttrOfASemaphoreLimit",
     {"idc", "set-meta-attr", "--idc-id=bj/control_node/semaphore/k", "--key=shared_num",
      "--value=99"},
     "idc bj/control_node/semaphore/k set-meta-attr failed, can not find this\n"},
    {"ServiceAddMetaAttrOfTheDefaultPlannedState",
     {"service", "add-meta-attr", "--service-id=svc/control_node/default_planned_state", "--key=x",
      "--value=1"},
     "service svc/control_node/default_planned_state add-meta-attr failed, can not find this\n"},
    {"IdcGetMetaAllOfASemaphore",
     {"idc", "get-meta-all", "--idc-id=bj/control_node/semaphore/k"},
     "idc bj/control_node/semaphore/k get-meta-all failed, can not find this\n"},
    {"SemaphoreCreateInsideASemaphore",
     {"idc", "create-semaphore", "--idc-id=bj", "--key=k/x", "--resource-num=1"},
     "create semaphore bj failed\n"},
    {"ClusterSemaphoreCreateInsideTheWriteLock",
     {"cluster", "create-semaphore", "--key=bash_wlock/x", "--resource-num=1"},
     "create semaphore  failed\n"},
    {"SemaphoreDestroyOfAHolder",
     {"idc", "destroy-semaphore", "--idc-id=bj", "--key=k/{holder}"},
     "idc bj destroy-semaphore failed\n"},
    // A semaphore key names a node of the object's own semaphore folder,
    // where "control_node" is the one name every listing passes over: a
    // semaphore of that name would be missed by list-semaphore, by the
    // unreleased check and by the delete of the object's control tree.
    {"SemaphoreCreateNamedControlNode",
     {"group", "create-semaphore", "--group-id=g", "--key=control_node", "--resource-num=1"},
     "create semaphore g failed\n"},
    {"ClusterSemaphoreCreateNamedControlNode",
     {"cluster", "create-semaphore", "--key=control_node", "--resource-num=1"},
     "create semaphore  failed\n"},
    // The actions on an existing key, on one stored under that name before
    // it was refused.
    {"SemaphoreDestroyNamedControlNode",
     {"idc", "destroy-semaphore", "--idc-id=bj", "--key=control_node"},
     "idc bj destroy-semaphore failed\n"},
    {"SemaphoreResizeNamedControlNode",
     {"idc", "set-semaphore-resource-num", "--idc-id=bj", "--key=control_node", "--resource-num=5"},
     "idc bj set-semaphore-resource-num failed\n"},
    {"SemaphoreLimitNamedControlNode",
     {"idc", "get-semaphore-resource-num", "--idc-id=bj", "--key=control_node"},
     "idc bj get-semaphore-resource-num failed\n"},
    {"SemaphoreHoldersNamedControlNode",
     {"idc", "list-semaphore-holder", "--idc-id=bj", "--key=control_node"},
     "idc bj list-semaphore-holder failed, refer log for detail\n"},
    {"CommandAddInsideACommand",
     {"command", "add", "--service-instance-id={inst}", "--command-id=c1/x", "--data={}"},
     "command \"c1/x\" add failed, this command may be exist already\n"},
    {"DyndataSetMetaAllOfADefinitionsControlNode",
     {"dyndata", "set-meta-all", "--dyndata-id=control_node", "--data={\"hijack\":\"1\"}"},
     "dyndata \"control_node\" set-meta-all failed, can not find this\n"},
    {"DyndataGetMetaAllOfADefinitionsControlNode",
     {"dyndata", "get-meta-all", "--dyndata-id=control_node"},
     "dyndata control_node get-meta-all failed, can not find this\n"},
    {"InstanceSetMetaAllOfAServicesControlNode",
     {"service-instance", "set-meta-all", "--service-instance-id=control_node",
      "--data={\"x\":\"1\"}"},
     "service-instance \"control_node\" set-meta-all failed, can not find this\n"},
    {"IdcAddNamedControlNode",
     {"idc", "add", "--idc-id=control_node", "--data={}"},
     "idc control_node add failed, mallo fail, refer log for detail\n"},
    {"PartitionSetMetaAllOfATypesControlNode",
     {"index-partition", "set-meta-all", "--index-partition-id=control_node", "--data={}"},
     "index-partition \"control_node\" set-meta-all failed, can not find this\n"},
    {"IndexAddInsideATypesControlNode",
     {"index", "add", "--index-id=control_node_5", "--data={}"},
     "index control_node_5 add failed, mallo fail, refer log for detail\n"},
};

class SlashIds : public HandlerFixture, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        HandlerFixture::SetUp();
        if (HasFatalFailure()) return;
        for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
                 {"idc", "add", "--idc-id=bj", "--data={}"},
                 {"group", "add", "--group-id=g", "--data={}"},
                 {"slavenode", "add", "--slavenode-id=n1", "--data={}"},
                 {"service", "add", "--service-id=svc", "--data={}"},
                 // The parents that an id "control_node" (or one whose path
                 // runs through it) would be placed under.
                 {"service", "add", "--service-id=c", "--data={}"},
                 {"dyndata-meta", "add", "--dyndata-meta-id=control", "--data={}"},
                 {"index-type", "add", "--index-type-id=control", "--data={}"},
                 {"idc", "create-semaphore", "--idc-id=bj", "--key=k", "--resource-num=2"},
                 {"idc", "create-semaphore", "--idc-id=bj", "--key=free", "--resource-num=2"},
             }) {
            outcome got = run(words);
            ASSERT_EQ(0, got.code) << words[0] << " " << words[1] << ": " << got.err;
        }
        // A semaphore named "control_node" as a client could store it
        // before that key was refused.
        ASSERT_EQ(ZOK, admin_->create(root_ + "/idc/bj/control_node/semaphore/control_node",
                                      "{\"shared_num\":\"2\"}"));
        fill_["{inst}"] = add_instance("svc", "n1");
        ASSERT_NE("", fill_["{inst}"]);
        outcome command = run({"command", "add", "--service-instance-id=" + fill_["{inst}"],
                               "--command-id=c1", "--data={}"});
        ASSERT_EQ(0, command.code) << command.err;
        // A place of "k" held by this test's own session: its holder node is
        // what a key holding "/" could reach.
        zkwrapper::zk_idc* bj = nullptr;
        ASSERT_EQ(0, manager_->get_object_by_id<zkwrapper::zk_idc>("bj", &bj, rp_));
        ASSERT_EQ(0, bj->try_acquire_semaphore("k"));
        std::vector<std::string> holders =
            admin_->children(root_ + "/idc/bj/control_node/semaphore/k");
        ASSERT_EQ(1u, holders.size());
        fill_["{holder}"] = holders[0];
    }

    std::string filled(std::string text) {
        for (const auto& entry : fill_) {
            for (size_t at; (at = text.find(entry.first)) != std::string::npos;)
                text.replace(at, entry.first.size(), entry.second);
        }
        return text;
    }

    vask::ResourcePool rp_;
    std::map<std::string, std::string> fill_;
};

TEST_P(SlashIds, AreRefusedAndTheTreeIsUnchanged) {
    std::vector<std::string> words;
    for (const std::string& word : GetParam().words) words.push_back(filled(word));
    auto before = admin_->tree(root_);
    outcome got = run(words);
    EXPECT_EQ(1, got.code);
    EXPECT_EQ("", got.out);
    EXPECT_EQ(filled(GetParam().err) + kFail, got.err);
    EXPECT_TRUE(before == admin_->tree(root_)) << "the action changed the cluster tree";
}

INSTANTIATE_TEST_SUITE_P(Actions, SlashIds, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// The mend takes "/" and the one name only: the other characters ids are
// made of, and ids that merely hold that name, stay accepted, through add,
// look-up, semaphores and delete.
class OtherCharacters : public HandlerFixture {};

TEST_F(OtherCharacters, StayAccepted) {
    for (const std::string id :
         {"bj:1", "bj-1", "bj_1", "bj.1", "a.b-c_d:e", "control_node_1", "x_control_node"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(0, run({"idc", "add", "--idc-id=" + id, "--data={\"n\":1}"}).code);
        EXPECT_EQ("{\"n\":1}", data("idc/" + id));
        outcome got = run({"idc", "get-meta-all", "--idc-id=" + id});
        EXPECT_EQ(0, got.code) << got.err;
        EXPECT_EQ("{\"n\":1}\n", got.out);
        EXPECT_EQ(
            0, run({"idc", "create-semaphore", "--idc-id=" + id, "--key=" + id, "--resource-num=1"})
                   .code);
        EXPECT_NE("<missing>", data("idc/" + id + "/control_node/semaphore/" + id));
        EXPECT_EQ(0, run({"idc", "destroy-semaphore", "--idc-id=" + id, "--key=" + id}).code);
        EXPECT_EQ(0, run({"idc", "del", "--idc-id=" + id}).code);
        EXPECT_EQ("<missing>", data("idc/" + id));
    }
}

}  // namespace
}  // namespace vorlin_test
