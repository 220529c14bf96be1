// test-labels: services
// The planned and current state documents through the command line: a
// service's default planned state, which a new instance starts from, and an
// instance's two documents, whole and attribute by attribute, with the
// exact texts and the documents left behind.
#include <string>

#include <gtest/gtest.h>

#include "tests/vorlin/handler_fixture.h"

namespace {

using vorlin_test::kFail;

// Each test starts from service bs_1 and a node, set up by add_service_and_node; planned and
// current read the raw node text of an instance's two documents, so checks see what was stored
// rather than what a command prints, and an absent node reads as "<missing>".
class StateHandlers : public vorlin_test::HandlerFixture {
protected:
    void SetUp() override {
        HandlerFixture::SetUp();
        // ASSERT_NO_FATAL_FAILURE stops SetUp when an assertion inside the helper fails; without
        // it the helper would only return and the test body would run against a service that was
        // never made.
        ASSERT_NO_FATAL_FAILURE(add_service_and_node());
    }
    std::string planned(const std::string& instance) {
        return data("service/bs_1/" + instance + "/planned_state");
    }
    std::string current(const std::string& instance) {
        return data("service/bs_1/" + instance + "/current_state");
    }
};

// Dotted keys reach inside nested objects. Traced: set gives
// {"state":"RUNNING","conf":{"port":"8080"}}, "conf.dir" adds dir beside port, state becomes NEW,
// deleting "conf.port" leaves {"conf":{"dir":"d1"},"state":"NEW"}, printed with keys sorted.
TEST_F(StateHandlers, DefaultPlannedStateIsCopiedIntoANewInstance) {
    run_steps({
        {{"service", "get-default-planned-state-all", "--service-id=bs_1"}, 0, "{}\n", ""},
        {{"service", "set-default-planned-state-all", "--service-id=bs_1",
          "--data={\"state\":\"RUNNING\",\"conf\":{\"port\":\"8080\"}}"},
         0,
         "",
         ""},
        {{"service", "add-default-planned-state-attr", "--service-id=bs_1", "--key=conf.dir",
          "--value=d1"},
         0,
         "",
         ""},
        {{"service", "set-default-planned-state-attr", "--service-id=bs_1", "--key=state",
          "--value=NEW"},
         0,
         "",
         ""},
        {{"service", "get-default-planned-state-attr", "--service-id=bs_1", "--key=state",
          "--key=conf.dir"},
         0,
         "NEW d1\n",
         ""},
        {{"service", "del-default-planned-state-attr", "--service-id=bs_1", "--key=conf.port"},
         0,
         "",
         ""},
        {{"service", "get-default-planned-state-all", "--service-id=bs_1"},
         0,
         "{\"conf\":{\"dir\":\"d1\"},\"state\":\"NEW\"}\n",
         ""},
    });
    std::string instance = add_instance("bs_1", "n1");
    ASSERT_FALSE(instance.empty());
    // The instance created afterwards holds that final default document, stored compactly and
    // without the newline the command output ends with.
    EXPECT_EQ("{\"conf\":{\"dir\":\"d1\"},\"state\":\"NEW\"}", planned(instance));
    // --pretty puts each member on its own line, indented four spaces per level of nesting.
    run_steps({{{"service-instance", "get-planned-state-all", "--service-instance-id=" + instance,
                 "--pretty"},
                0,
                "{\n    \"conf\":{\n        \"dir\":\"d1\"\n    },\n    \"state\":\"NEW\"\n}\n",
                ""}});
}

// add refuses a key already present, get fails if any of its keys is absent, and set on the
// current state fails before the key was added. Values given with --value are stored as strings
// ("a":"3"), while a number inside a whole document stays a number (n:5).
TEST_F(StateHandlers, InstanceStatesAttributeByAttributeAndWhole) {
    std::string instance = add_instance("bs_1", "n1");
    ASSERT_FALSE(instance.empty());
    std::string id = "--service-instance-id=" + instance;
    // Attribute errors begin with the object type and id, then the action name; the fixture's
    // kFail line follows.
    const std::string kWho = "service-instance " + instance + " ";
    run_steps({
        {{"service-instance", "add-planned-state-attr", id, "--key=a", "--value=1"}, 0, "", ""},
        {{"service-instance", "add-planned-state-attr", id, "--key=b", "--value={\"c\":\"2\"}"},
         0,
         "",
         ""},
        // Every value on one line, in the order of the keys.
        {{"service-instance", "get-planned-state-attr", id, "--key=b.c", "--key=a"},
         0,
         "2 1\n",
         ""},
        {{"service-instance", "add-planned-state-attr", id, "--key=a", "--value=9"},
         1,
         "",
         kWho + "add-planned-state-attr failed, this key field may be exist already\n" + kFail},
        {{"service-instance", "get-planned-state-attr", id, "--key=a", "--key=zz"},
         1,
         "",
         kWho + "get-planned-state-attr failed, this key field may be not exist\n" + kFail},
        {{"service-instance", "set-planned-state-attr", id, "--key=a", "--value=3"}, 0, "", ""},
        {{"service-instance", "del-planned-state-attr", id, "--key=zz"},
         1,
         "",
         kWho + "del-planned-state-attr failed, this key may not be exist\n" + kFail},
        {{"service-instance", "del-planned-state-attr", id, "--key=b"}, 0, "", ""},
        {{"service-instance", "get-planned-state-all", id}, 0, "{\"a\":\"3\"}\n", ""},
        // The current state is a document of its own.
        {{"service-instance", "set-current-state-attr", id, "--key=port", "--value=1"},
         1,
         "",
         kWho + "set-current-state-attr failed, refer log for detail\n" + kFail},
        {{"service-instance", "add-current-state-attr", id, "--key=port", "--value=8080"},
         0,
         "",
         ""},
        {{"service-instance", "set-current-state-attr", id, "--key=port", "--value=8081"},
         0,
         "",
         ""},
        {{"service-instance", "get-current-state-attr", id, "--key=port"}, 0, "8081\n", ""},
        {{"service-instance", "set-current-state-all", id,
          "--data={\"up_down_state\":\"up\",\"n\":5}"},
         0,
         "",
         ""},
        {{"service-instance", "get-current-state-all", id},
         0,
         "{\"n\":5,\"up_down_state\":\"up\"}\n",
         ""},
        {{"service-instance", "del-current-state-attr", id, "--key=n", "--key=up_down_state"},
         0,
         "",
         ""},
        {{"service-instance", "set-planned-state-all", id, "--data={\"p\":\"1\"}"}, 0, "", ""},
    });
    // set-planned-state-all replaces the planned document whole, dropping "a". Deleting both
    // current-state keys leaves an empty object rather than removing the node.
    EXPECT_EQ("{\"p\":\"1\"}", planned(instance));
    EXPECT_EQ("{}", current(instance));
}

TEST_F(StateHandlers, FailuresLeaveTheDocumentsAsTheyWere) {
    std::string instance = add_instance("bs_1", "n1");
    ASSERT_FALSE(instance.empty());
    std::string id = "--service-instance-id=" + instance;
    ASSERT_EQ(0,
              run({"service-instance", "set-planned-state-all", id, "--data={\"k\":\"v\"}"}).code);
    // One text is not JSON at all, and the other three are valid JSON that is not an object; all
    // four are refused with the same message.
    const char* bad_documents[] = {"{", "[1]", "\"text\"", "7"};
    for (const char* bad : bad_documents) {
        run_steps({
            {{"service-instance", "set-planned-state-all", id, std::string("--data=") + bad},
             1,
             "",
             "invalid meta data. deserialze from json failed.\n" + kFail},
            {{"service", "set-default-planned-state-all", "--service-id=bs_1",
              std::string("--data=") + bad},
             1,
             "",
             "invalid meta data. deserialze from json failed.\n" + kFail},
        });
    }
    EXPECT_EQ("{\"k\":\"v\"}", planned(instance));
    // A fresh service's default planned state is stored as "{}", and the failed writes did not
    // alter it.
    EXPECT_EQ("{}", data("service/bs_1/control_node/default_planned_state"));

    // A missing object is reported before the data is read.
    const std::string kNone = "--service-instance-id=bs_1-0000000099";
    // The first step carries unparsable data yet reports "can not find this", so the object is
    // looked up before --data is parsed.
    run_steps({
        {{"service-instance", "set-planned-state-all", kNone, "--data={"},
         1,
         "",
         "service-instance bs_1-0000000099 set-planned-state-all failed, can not find this\n" +
             kFail},
        {{"service-instance", "get-current-state-all", kNone},
         1,
         "",
         "service-instance bs_1-0000000099 get-current-state-all failed, can not find this\n" +
             kFail},
        {{"service", "get-default-planned-state-attr", "--service-id=none", "--key=a"},
         1,
         "",
         "service none get-default-planned-state-attr failed, can not find this\n" + kFail},
        {{"service-instance", "del-current-state-attr", kNone, "--key=a"},
         1,
         "",
         "service-instance bs_1-0000000099 del-current-state-attr failed, can not find this\n" +
             kFail},
    });

    // Documents that cannot be read or written.
    ASSERT_EQ(ZOK, admin_->set(root_ + "/service/bs_1/" + instance + "/planned_state", "nope"));
    // The planned node now holds non-JSON text and the current node is gone. Both actions then
    // fail with a message naming no id, unlike the not-found case.
    ASSERT_EQ(ZOK, admin_->remove(root_ + "/service/bs_1/" + instance + "/current_state"));
    run_steps({
        {{"service-instance", "get-planned-state-all", id},
         1,
         "",
         "service-instance get-planned-state-all failed\n" + kFail},
        {{"service-instance", "set-current-state-all", id, "--data={}"},
         1,
         "",
         "service-instance set-current-state-all failed\n" + kFail},
    });
    // The failed read leaves the bad text in place, and the failed write does not recreate the
    // current_state node.
    EXPECT_EQ("nope", planned(instance));
    EXPECT_EQ("<missing>", current(instance));
}

}  // namespace
