// test-labels: services
// The semaphore actions through the command line against the real server:
// the whole cycle with a place held by another process, the resource
// number read as atoi reads it but refused outside the range of int, and
// each action's not-found line.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tests/vorlin/handler_fixture.h"

namespace {

using vorlin_test::kFail;
using vorlin_test::outcome;

// A process of its own that takes and gives back a place of the semaphore
// "k" of group "g" when told to, through its own session. It is forked when
// made, before the test process opens any session, so that it starts with
// a single thread.
class holder_process {
public:
    // fflush runs before fork so that output still buffered in the parent is not written a second
    // time by the child. A failed pipe or fork leaves pid_ at -1, and the test's ASSERT_GT on
    // pid() then fails.
    holder_process(const std::string& hosts, const std::string& root) {
        if (pipe(orders_) != 0 || pipe(answers_) != 0) return;
        fflush(nullptr);
        pid_ = fork();
        // The child keeps only the read end of the orders pipe and the write end of the answers
        // pipe. _exit ends it without running the exit handlers and destructors inherited from the
        // test process.
        if (pid_ == 0) {
            close(orders_[1]);
            close(answers_[0]);
            _exit(serve(hosts, root));
        }
        // Closing the child's ends in the parent means a child that has died makes read on
        // answers_ return 0, so order() yields -1 instead of blocking.
        close(orders_[0]);
        close(answers_[1]);
    }
    // Closing the write end makes the child's read return 0, which ends serve's loop and the
    // process; waitpid then reaps it. When fork failed, pid_ is -1 and there is nothing to wait
    // for.
    ~holder_process() {
        // The end of the orders ends the process.
        close(orders_[1]);
        close(answers_[0]);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    // A copy would close the same descriptors twice and wait for the same child twice.
    holder_process(const holder_process&) = delete;
    holder_process& operator=(const holder_process&) = delete;

    // The result code of try_acquire_semaphore ('t') or release_semaphore
    // ('r'); -1 when the process does not answer.
    int order(char what) {
        char answer = 0;
        // Exactly one byte goes each way. The blocking read makes the caller wait until the child
        // has run the semaphore call.
        if (write(orders_[1], &what, 1) != 1 || read(answers_[0], &answer, 1) != 1) return -1;
        return answer;
    }
    pid_t pid() const { return pid_; }

private:
    // The session is opened on the first order, inside the child, so it belongs to the child's
    // process. If connect or the group lookup fails, group stays null, the order is answered with
    // 1, and the next order tries again.
    int serve(const std::string& hosts, const std::string& root) {
        zkwrapper::zk_search_cluster_manager manager("holder");
        vask::ResourcePool rp;
        zkwrapper::zk_group* group = nullptr;
        // Runs until the parent closes its end of the orders pipe.
        for (char what; read(orders_[0], &what, 1) == 1;) {
            if (group == nullptr &&
                (manager.connect(hosts, root, "u", "p", false) != 0 ||
                 manager.get_object_by_id<zkwrapper::zk_group>("g", &group, rp) != 0))
                group = nullptr;
            char answer = 1;
            if (group != nullptr)
                answer = static_cast<char>(what == 't' ? group->try_acquire_semaphore("k")
                                                       : group->release_semaphore("k"));
            // A failed write means the parent is gone; the child then exits with status 1.
            if (write(answers_[1], &answer, 1) != 1) return 1;
        }
        return 0;
    }

    int orders_[2] = {-1, -1};
    int answers_[2] = {-1, -1};
    pid_t pid_ = -1;
};

class SemaphoreHandlers : public vorlin_test::HandlerFixture {
protected:
    // Constructed as a member when the fixture is built, which is before SetUp runs. It is given
    // root_ as it stands at that point.
    holder_process holder_{vorlin_test::zk_hosts(), root_};
};

TEST_F(SemaphoreHandlers, CycleWithAPlaceHeldByAnotherProcess) {
    // A positive pid means the pipes and the fork succeeded.
    ASSERT_GT(holder_.pid(), 0);
    ASSERT_EQ(0, run({"group", "add", "--group-id=g", "--data={}"}).code);
    // Creating a key that already exists fails even with a different resource number; set then
    // lowers k from 2 to 1. A semaphore with no holders lists nothing.
    run_steps({
        {{"group", "list-semaphore", "--group-id=g"}, 0, "", ""},
        {{"group", "create-semaphore", "--group-id=g", "--key=k", "--resource-num=2"}, 0, "", ""},
        {{"group", "create-semaphore", "--group-id=g", "--key=k", "--resource-num=5"},
         1,
         "",
         "create semaphore failed, semaphore k already exist\n" + kFail},
        {{"group", "get-semaphore-resource-num", "--group-id=g", "--key=k"}, 0, "2\n", ""},
        {{"group", "set-semaphore-resource-num", "--group-id=g", "--key=k", "--resource-num=1"},
         0,
         "",
         ""},
        {{"group", "get-semaphore-resource-num", "--group-id=g", "--key=k"}, 0, "1\n", ""},
        {{"group", "create-semaphore", "--group-id=g", "--key=other", "--resource-num=1"},
         0,
         "",
         ""},
        {{"group", "list-semaphore-holder", "--group-id=g", "--key=k"}, 0, "", ""},
    });
    // Compared as a multiset, so the order of the listing does not matter.
    EXPECT_EQ((std::multiset<std::string>{"k", "other"}),
              listing({"group", "list-semaphore", "--group-id=g"}));

    // The child takes the only place of k, whose resource number is now 1.
    ASSERT_EQ(0, holder_.order('t'));
    outcome holders = run({"group", "list-semaphore-holder", "--group-id=g", "--key=k"});
    EXPECT_EQ(0, holders.code);
    EXPECT_EQ("", holders.err);
    // The holder line names the child's pid, so the place belongs to the other process and not to
    // this test's session.
    EXPECT_NE(std::string::npos,
              holders.out.find(" pid:" + std::to_string(holder_.pid()) + " sid:"))
        << holders.out;
    // Exactly one holder line.
    EXPECT_EQ(1u, std::count(holders.out.begin(), holders.out.end(), '\n')) << holders.out;
    // Destroy fails while a place is held.
    run_steps({{{"group", "destroy-semaphore", "--group-id=g", "--key=k"},
                1,
                "",
                "group g destroy-semaphore failed\n" + kFail}});

    // Once the place is given back, destroy succeeds. After that, destroy and the holder listing
    // of k fail, each with its own message.
    ASSERT_EQ(0, holder_.order('r'));
    run_steps({
        {{"group", "list-semaphore-holder", "--group-id=g", "--key=k"}, 0, "", ""},
        {{"group", "destroy-semaphore", "--group-id=g", "--key=k"}, 0, "", ""},
        {{"group", "destroy-semaphore", "--group-id=g", "--key=k"},
         1,
         "",
         "group g destroy-semaphore failed\n" + kFail},
        {{"group", "list-semaphore", "--group-id=g"}, 0, "other\n", ""},
        {{"group", "list-semaphore-holder", "--group-id=g", "--key=k"},
         1,
         "",
         "group g list-semaphore-holder failed, refer log for detail\n" + kFail},
    });
}

// Leading blanks, a sign and the digits up to the first other character, as
// atoi reads them; a number outside the range of int is the option's error
// and changes nothing.
TEST_F(SemaphoreHandlers, ResourceNumberReadAsAtoiWithinTheRangeOfInt) {
    ASSERT_EQ(0, run({"idc", "add", "--idc-id=bj", "--data={}"}).code);
    ASSERT_EQ(0,
              run({"idc", "create-semaphore", "--idc-id=bj", "--key=k", "--resource-num=3"}).code);
    // The usage line that follows the out-of-range message.
    const std::string kUsage =
        "Usage: vorlin idc set-semaphore-resource-num --idc-id='' --key='' --resource-num=''\n";
    // For each text, "stored" is what get must print afterwards, or null when the text is refused.
    struct Case {
        const char* text;
        const char* stored;  // null: refused
    } cases[] = {
        {"12", "12"},
        {"  +7x", "7"},
        {"-4", "-4"},
        {"abc", "0"},
        {"", "0"},
        {"2147483647", "2147483647"},
        {"-2147483648", "-2147483648"},
        {"2147483648", nullptr},
        {"-2147483649", nullptr},
        {"99999999999999999999999", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Resets k to 1 first, so a refused set shows up as an unchanged "1".
        run({"idc", "set-semaphore-resource-num", "--idc-id=bj", "--key=k", "--resource-num=1"});
        outcome set = run({"idc", "set-semaphore-resource-num", "--idc-id=bj", "--key=k",
                           std::string("--resource-num=") + c.text});
        // A refused case expects the "1" from the reset.
        std::string stored = c.stored != nullptr ? c.stored : "1";
        EXPECT_EQ(stored + "\n",
                  run({"idc", "get-semaphore-resource-num", "--idc-id=bj", "--key=k"}).out);
        // The same text given to create under a new key must be accepted or refused just as set
        // is.
        outcome created = run({"idc", "create-semaphore", "--idc-id=bj", "--key=new",
                               std::string("--resource-num=") + c.text});
        outcome got = run({"idc", "get-semaphore-resource-num", "--idc-id=bj", "--key=new"});
        if (c.stored != nullptr) {
            EXPECT_EQ(0, set.code);
            EXPECT_EQ(0, created.code) << created.err;
            EXPECT_EQ(stored + "\n", got.out);
        } else {
            std::string refusal =
                std::string("invalid option \"--resource-num\": ") + c.text + " is out of range\n";
            EXPECT_EQ(1, set.code);
            EXPECT_EQ(refusal + kUsage + kFail, set.err);
            EXPECT_EQ(1, created.code);
            // Only the start of the create error is checked; what follows the refusal line is not.
            EXPECT_EQ(0u, created.err.find(refusal)) << created.err;
            // Reading "new" fails because the refused create made no semaphore.
            EXPECT_EQ(1, got.code) << "nothing is created";
        }
        // Removes "new" so that the next case's create does not hit "already exist". When nothing
        // was created, this result is ignored.
        run({"idc", "destroy-semaphore", "--idc-id=bj", "--key=new"});
    }
}

TEST_F(SemaphoreHandlers, MessagesOfEachAction) {
    // n1 exists, so the lines further on can tell a missing semaphore from a missing object.
    ASSERT_EQ(0, run({"slavenode", "add", "--slavenode-id=n1", "--data={}"}).code);
    // The cluster's own node carries the two lock semaphores.
    ASSERT_EQ(0, run({"cluster", "create-semaphore", "--key=mine", "--resource-num=1"}).code);
    // The cluster lists its two lock semaphores next to the one just created.
    EXPECT_EQ((std::multiset<std::string>{"bash_rlock", "bash_wlock", "mine"}),
              listing({"cluster", "list-semaphore"}));
    // Each object kind words its not-found line differently: idc and service name the kind, while
    // group and slavenode name the id.
    run_steps({
        {{"cluster", "get-semaphore-resource-num", "--key=bash_rlock"}, 0, "200\n", ""},
        {{"idc", "get-semaphore-resource-num", "--idc-id=gz", "--key=k"},
         1,
         "",
         "idc get-semaphore-resource-num failed, can not find this idc\n" + kFail},
        {{"service", "set-semaphore-resource-num", "--service-id=s", "--key=k", "--resource-num=1"},
         1,
         "",
         "service set-semaphore-resource-num failed, can not find this service\n" + kFail},
        {{"group", "create-semaphore", "--group-id=h", "--key=k", "--resource-num=1"},
         1,
         "",
         "group h create-semaphore failed, can not find this\n" + kFail},
        {{"slavenode", "destroy-semaphore", "--slavenode-id=n9", "--key=k"},
         1,
         "",
         "slavenode n9 destroy-semaphore failed, can not find this\n" + kFail},
        {{"slavenode", "list-semaphore", "--slavenode-id=n9"},
         1,
         "",
         "slavenode n9 list-semaphore failed, can not find this\n" + kFail},
        {{"slavenode", "list-semaphore-holder", "--slavenode-id=n9", "--key=k"},
         1,
         "",
         "slavenode n9 list-semaphore-holder failed, can not find this\n" + kFail},
        // Semaphores the object lacks.
        {{"slavenode", "get-semaphore-resource-num", "--slavenode-id=n1", "--key=k"},
         1,
         "",
         "slavenode n1 get-semaphore-resource-num failed\n" + kFail},
        {{"slavenode", "set-semaphore-resource-num", "--slavenode-id=n1", "--key=k",
          "--resource-num=2"},
         1,
         "",
         "slavenode n1 set-semaphore-resource-num failed\n" + kFail},
        // Any other failure of a create names the object, not the semaphore.
        {{"slavenode", "create-semaphore", "--slavenode-id=n1", "--key=", "--resource-num=2"},
         1,
         "",
         "create semaphore n1 failed\n" + kFail},
    });
    // The control node is gone: the listing cannot be made.
    ASSERT_EQ(ZOK, admin_->remove(root_ + "/slavenode/n1/control_node/semaphore"));
    // With the semaphore node under control_node removed, the list fails with the generic "refer
    // log" line instead of not-found.
    run_steps({{{"slavenode", "list-semaphore", "--slavenode-id=n1"},
                1,
                "",
                "slavenode n1 list-semaphore failed, refer log for detail\n" + kFail}});
}

}  // namespace
