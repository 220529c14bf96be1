// test-labels: services slow
// The command-line tool pointed at a three-server ensemble: its commands
// go on succeeding after the leader is killed, on the two servers left.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_services.h"
#include "tests/support/vorlin_install.h"

namespace {

using vorlin_test::program_outcome;

TEST(Ensemble, CommandsKeepSucceedingAfterTheLeaderDies) {
    vorlin_test::private_zk_ensemble ensemble;
    vorlin_test::vorlin_install vorlin;
    vorlin.configure("[zookeeper]\nhosts : " + ensemble.hosts() +
                     "\nroot : /ensemble\nusername : u\npassword : p\n");

    struct Case {
        std::vector<std::string> words;
        std::string out;
    };
    auto run_all = [&](const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            program_outcome got = vorlin.run(c.words);
            EXPECT_EQ(0, got.status) << c.words[0] << " " << c.words[1] << ": " << got.err;
            EXPECT_EQ(c.out, got.out) << c.words[0] << " " << c.words[1];
        }
    };
    run_all({
        {{"cluster", "create"}, ""},
        {{"idc", "add", "--idc-id=bj", "--data={\"a\":{\"b\":\"1\"}}"}, ""},
        {{"idc", "set-meta-attr", "--idc-id=bj", "--key=a.b", "--value=2"}, ""},
        {{"idc", "get-meta-attr", "--idc-id=bj", "--key=a.b"}, "2\n"},
    });

    int leader = ensemble.leader();
    ASSERT_NE(-1, leader);
    ensemble.stop(leader);
    // At once, while the two servers left may still be electing a leader.
    run_all({
        {{"idc", "add", "--idc-id=sh", "--data={}"}, ""},
        {{"idc", "list"}, "bj\nsh\n"},
        {{"idc", "set-meta-attr", "--idc-id=bj", "--key=a.b", "--value=3"}, ""},
        {{"idc", "get-meta-all", "--idc-id=bj"}, "{\"a\":{\"b\":\"3\"}}\n"},
        {{"idc", "del", "--idc-id=sh"}, ""},
        {{"idc", "list"}, "bj\n"},
    });
    EXPECT_NE(-1, ensemble.leader());
}

}  // namespace
