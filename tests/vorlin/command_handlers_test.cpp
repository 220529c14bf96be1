// test-labels: services
// Command objects through the command line against the real server: found
// by their service instance and their own id together, added, listed,
// edited and deleted, with the exact texts and the documents left behind.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tests/vorlin/handler_fixture.h"

namespace {

using vorlin_test::kFail;

// Each test runs against a fresh service instance that SetUp adds on a node. at_ is the option
// that points every command at that instance.
class CommandHandlers : public vorlin_test::HandlerFixture {
protected:
    void SetUp() override {
        HandlerFixture::SetUp();
        // ASSERT_NO_FATAL_FAILURE stops SetUp when the helper failed, so no test body runs without
        // an instance.
        ASSERT_NO_FATAL_FAILURE(add_instance_on_node(&instance_));
        at_ = "--service-instance-id=" + instance_;
    }
    // Reads the stored document of one command under the instance. A deleted command reads as
    // "<missing>", as the checks below expect.
    std::string command(const std::string& id) {
        return data("service/bs_1/" + instance_ + "/command/" + id);
    }
    std::string instance_, at_;
};

TEST_F(CommandHandlers, AddListEditAndDelete) {
    // Each step gives the command words, the expected exit code, the expected standard output and
    // the expected standard error. Listing a new instance succeeds with no output.
    run_steps({
        {{"command", "list", at_}, 0, "", ""},
        {{"command", "add", at_, "--command-id=c1", "--data={\"op\":\"restart\",\"n\":1}"},
         0,
         "",
         ""},
        {{"command", "add", at_, "--command-id=c2", "--data={}"}, 0, "", ""},
        {{"command", "add", at_, "--command-id=c1", "--data={\"op\":\"stop\"}"},
         1,
         "",
         "command \"c1\" add failed, this command may be exist already\n" + kFail},
        {{"command", "add-meta-attr", at_, "--command-id=c1", "--key=is_completed", "--value=no"},
         0,
         "",
         ""},
        {{"command", "add-meta-attr", at_, "--command-id=c1", "--key=op", "--value=x"},
         1,
         "",
         "command \"c1\" add-meta-attr failed, this key field may be exist already\n" + kFail},
        {{"command", "set-meta-attr", at_, "--command-id=c1", "--key=op", "--value=reload"},
         0,
         "",
         ""},
        {{"command", "set-meta-attr", at_, "--command-id=c1", "--key=zz", "--value=1"},
         1,
         "",
         "command \"c1\" set-meta-attr failed, this key may not be exist\n" + kFail},
        // Only the last key counts.
        {{"command", "get-meta-attr", at_, "--command-id=c1", "--key=n", "--key=op"},
         0,
         "reload\n",
         ""},
        {{"command", "get-meta-attr", at_, "--command-id=c1", "--key=zz"},
         1,
         "",
         "command \"c1\" get-meta-attr failed, this key field may not be exist\n" + kFail},
        {{"command", "del-meta-attr", at_, "--command-id=c1", "--key=n"}, 0, "", ""},
        {{"command", "del-meta-attr", at_, "--command-id=c1", "--key=n"},
         1,
         "",
         "command \"c1\" del-meta-attr failed, this key field may not exist\n" + kFail},
        // The compact form, with --pretty too.
        {{"command", "get-meta-all", at_, "--command-id=c1", "--pretty"},
         0,
         "{\"is_completed\":\"no\",\"op\":\"reload\"}\n",
         ""},
        {{"command", "set-meta-all", at_, "--command-id=c2", "--data={\"op\":\"stop\"}"},
         0,
         "",
         ""},
    });
    // A multiset ignores the order of the listing but would still catch a command listed twice.
    EXPECT_EQ((std::multiset<std::string>{"c1", "c2"}), listing({"command", "list", at_}));
    // set-meta-all replaced c2's whole document, which was the empty object it was added with.
    EXPECT_EQ("{\"op\":\"stop\"}", command("c2"));
    run_steps({
        {{"command", "del", at_, "--command-id=c2"}, 0, "", ""},
        {{"command", "list", at_}, 0, "c1\n", ""},
        {{"command", "del", at_, "--command-id=c2"},
         1,
         "",
         "command \"c2\" del failed, command c2 not found\n" + kFail},
    });
    EXPECT_EQ("<missing>", command("c2"));
    // c1 went from {"op":"restart","n":1} through an added is_completed, op set to reload and n
    // deleted. The refused second add left no trace.
    EXPECT_EQ("{\"is_completed\":\"no\",\"op\":\"reload\"}", command("c1"));
}

TEST_F(CommandHandlers, InvalidJsonAndMissingObjects) {
    ASSERT_EQ(0, run({"command", "add", at_, "--command-id=c1", "--data={\"op\":\"a\"}"}).code);
    // A truncated object and three well-formed documents that are not objects. Each is refused by
    // both add and set-meta-all, which word the error differently.
    const char* bad_documents[] = {"{\"op\":", "[1]", "\"text\"", "3"};
    for (const char* bad : bad_documents) {
        std::string data = std::string("--data=") + bad;
        run_steps({
            {{"command", "add", at_, "--command-id=c2", data},
             1,
             "",
             "command \"c2\" add failed, invalid json\n" + kFail},
            {{"command", "set-meta-all", at_, "--command-id=c1", data},
             1,
             "",
             "command \"c1\" set-meta-all failed, invalid json format\n" + kFail},
        });
    }
    // The refused writes neither created c2 nor changed c1.
    EXPECT_EQ("<missing>", command("c2"));
    EXPECT_EQ("{\"op\":\"a\"}", command("c1"));

    // An instance id that SetUp never created.
    const std::string kNone = "--service-instance-id=bs_1-0000000099";
    // Each action words a missing instance its own way. add, like set-meta-all below, reports the
    // instance ahead of the invalid "{".
    run_steps({
        {{"command", "add", kNone, "--command-id=c3", "--data={"},
         1,
         "",
         "command \"c3\" add failed, service instance not found\n" + kFail},
        // A listing names no command, so its quotes stay empty.
        {{"command", "list", kNone},
         1,
         "",
         "command \"\" list failed, can't find service-instance\n" + kFail},
        // The instance first, then the command; a missing one is reported
        // before the data is read.
        {{"command", "set-meta-all", kNone, "--command-id=c1", "--data={"},
         1,
         "",
         "command \"c1\" set-meta-all failed, service-instance bs_1-0000000099 not found\n" +
             kFail},
        {{"command", "set-meta-all", at_, "--command-id=c9", "--data={"},
         1,
         "",
         "command \"c9\" set-meta-all failed, command c9 not found\n" + kFail},
        {{"command", "get-meta-all", at_, "--command-id=c9"},
         1,
         "",
         "command \"c9\" get-meta-all failed, command c9 not found\n" + kFail},
        {{"command", "get-meta-attr", kNone, "--command-id=c1", "--key=op"},
         1,
         "",
         "command \"c1\" get-meta-attr failed, service-instance bs_1-0000000099 not found\n" +
             kFail},
    });

    // A document the node cannot give back.
    ASSERT_EQ(ZOK, admin_->set(root_ + "/service/bs_1/" + instance_ + "/command/c1", "nope"));
    // The stored document is now text that is not JSON, and get-meta-all answers only with the
    // generic log message.
    run_steps({{{"command", "get-meta-all", at_, "--command-id=c1"},
                1,
                "",
                "command \"c1\" get-meta-all failed, refer log for detail\n" + kFail}});
    // The command folder is gone: the listing cannot be made.
    ASSERT_EQ(0, run({"command", "del", at_, "--command-id=c1"}).code);
    // Removes the command folder itself, now empty, from under the instance.
    ASSERT_EQ(ZOK, admin_->remove(root_ + "/service/bs_1/" + instance_ + "/command"));
    // Without the folder, list fails with the generic message and, as before, empty quotes.
    run_steps({{{"command", "list", at_},
                1,
                "",
                "command \"\" list failed, refer log for detail\n" + kFail}});
}

}  // namespace
