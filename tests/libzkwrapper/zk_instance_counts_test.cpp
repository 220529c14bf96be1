// test-labels: services
// Instances of one service counted per IDC, by state and by up/down state,
// and the lowest number that must stay up: a percentage per IDC or a table
// by UTC hour read through a pinned clock, midnight wrap included.
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libzkwrapper/zkwrapper.h"
#include "tests/libzkwrapper/zk_fixture.h"

namespace {

using namespace zkwrapper;
using vorlin_test::stderr_capture;

// 2023-11-14 00:00:00 UTC.
const time_t kMidnight = 1699920000;

// Seconds after kMidnight at the given UTC hour, minute and second; hours past 23 reach the next
// day, so at(24 + 7, 0, 0) is 07:00 one day later.
time_t at(int hour, int minute, int second) {
    return kMidnight + hour * 3600 + minute * 60 + second;
}

// Four slave nodes, h1 and h2 in bj, h3 in sh and h4 with no idc at all, and one service "bs" that
// every test places its instances in.
class ZkInstanceCounts : public zk_testing::ZkFixture {
protected:
    void SetUp() override {
        ZkFixture::SetUp();
        ASSERT_EQ(0, manager_.check_nodes(1));
        const std::map<std::string, std::string> nodes = {
            {"h1", "{\"idc\":\"bj\"}"},
            {"h2", "{\"idc\":\"bj\"}"},
            {"h3", "{\"idc\":\"sh\"}"},
            {"h4", "{}"},
        };
        for (const auto& node : nodes) {
            zk_slavenode* added = nullptr;
            ASSERT_EQ(0, manager_.new_slavenode(node.first, &added, rp_));
            ASSERT_EQ(0, manager_.add_slavenode(*added));
            // The admin client overwrites each slave node's data, so the idc the counts read is
            // exactly the text in the map, and h4's "{}" carries none.
            ASSERT_EQ(ZOK, admin_->set(added->get_zk_path(), node.second));
        }
        ASSERT_EQ(0, manager_.new_service("bs", &service_, rp_));
        ASSERT_EQ(0, manager_.add_service(*service_));
    }

    // An instance on `node` in `state`, with "up_down_state" set when `updown`
    // is not empty.
    zk_service_instance* place(const std::string& node, const std::string& state,
                               const std::string& updown) {
        zk_service_instance* instance = nullptr;
        EXPECT_EQ(0, service_->new_service_instance(&instance, node, rp_));
        EXPECT_EQ(0, service_->add_service_instance(instance));
        // For "NEW" no set_state call is made; the instance keeps the state it was created with.
        if (state != "NEW") {
            EXPECT_EQ(0, instance->set_state(state));
        }
        if (!updown.empty()) {
            EXPECT_EQ(0, instance->set_updown_state(updown));
        }
        return instance;
    }

    void set_ratios(const std::string& meta) {
        // Replaces the service node's whole data through the admin client, so each case sees only
        // its own ratio setting and nothing left from an earlier case.
        ASSERT_EQ(ZOK, admin_->set(service_->get_zk_path(), meta));
    }

    vask::ResourcePool rp_;
    zk_service* service_ = nullptr;
};

TEST_F(ZkInstanceCounts, CountsTakeTheSameIdcAndTheStatesThatMatter) {
    zk_service_instance* asked = place("h1", "RUNNING", "up");
    place("h2", "RUNNING", "up");
    place("h1", "RUNNING", "");
    place("h2", "RUNNING", "down");
    place("h1", "TO_BE_DELETED", "");
    place("h1", "NEW", "up");      // counted, but neither in use nor up
    place("h2", "STOPPED", "up");  // up, but not in use
    place("h3", "RUNNING", "up");  // another IDC
    zk_service_instance* nowhere = place("h4", "RUNNING", "up");

    // Seven instances sit on the bj nodes h1 and h2 and all seven are counted whatever their
    // state; the h3 one is in sh and the h4 one has no IDC, so neither enters asked's counts. Of
    // the seven, the NEW and the STOPPED one are not in use, which leaves five.
    EXPECT_EQ(7, asked->get_count_of_all_service_instances());
    EXPECT_EQ(5, asked->get_count_of_using_service_instances());
    EXPECT_EQ(3, asked->get_current_count_of_up_service_instances());

    // A slave node without "idc": no count can be made.
    stderr_capture err;
    EXPECT_EQ(-1, nowhere->get_count_of_all_service_instances());
    EXPECT_EQ(-1, nowhere->get_count_of_using_service_instances());
    EXPECT_TRUE(err.contains("can not find idc id of " + nowhere->get_id())) << err.text();
    EXPECT_EQ(-1, nowhere->get_current_count_of_up_service_instances());
    set_ratios("{\"lowest_ratio_of_up_service_instances\":{\"bj\":\"50\"}}");
    // The IDC lookup fails before any ratio is read, so even with a bj ratio of 50 the result is
    // -1.
    EXPECT_EQ(-1, nowhere->get_lowest_count_of_up_service_instances());
}

TEST_F(ZkInstanceCounts, LowestUpCountIsTheUsingCountTimesTheRatioRoundedUp) {
    // The hour is the UTC one whatever the local zone.
    setenv("TZ", "CST-8", 1);
    tzset();
    zk_service_instance* asked = place("h1", "RUNNING", "");
    for (int i = 0; i < 3; ++i) place("h2", "RUNNING", "");
    place("h1", "TO_BE_DELETED", "");
    place("h1", "NEW", "");
    // Every case below multiplies this using count of 5 by its ratio.
    ASSERT_EQ(5, asked->get_count_of_using_service_instances());

    const std::string key = "{\"lowest_ratio_of_up_service_instances\":";
    // In an hour table each key's ratio holds for the hours before it, back to the previous key,
    // and hours after the last key wrap to the first: 05:59:59 takes key 6's 20 for (5 × 20 + 99)
    // / 100 = 1, 06:00 takes key 18's 60 for (300 + 99) / 100 = 3, and 18:00 wraps back to 20.
    const std::string by_hour = key + "{\"bj\":{\"6\":\"20\",\"18\":\"60\"}}}";
    // The keys compare as hour numbers, not in the order written: 02:00 falls before key 3 and
    // takes its 100, 03:00 takes key 12's 20, and 13:00 is past both and wraps to 100.
    const std::string wrapping = key + "{\"bj\":{\"12\":\"20\",\"3\":\"100\"}}}";
    // The expected values fit rounding up as (using × ratio + 99) / 100 in integer division: a
    // ratio of 50 gives (250 + 99) / 100 = 3, 2147483647 gives (10737418235 + 99) / 100 =
    // 107374183, and text that is no number acts as a ratio of 0.
    const struct Case {
        const char* name;
        std::string meta;
        time_t now;
        int lowest;
        const char* line;  // a log line the call must write, or ""
    } cases[] = {
        {"half", key + "{\"bj\":\"50\",\"sh\":\"10\"}}", kMidnight, 3, ""},
        {"none", key + "{\"bj\":\"0\"}}", kMidnight, 0, ""},
        {"all", key + "{\"bj\":\"100\"}}", kMidnight, 5, ""},
        {"text that is no number", key + "{\"bj\":\"many\"}}", kMidnight, 0, ""},
        // 5 * 2147483647 does not fit 32 bits.
        {"huge ratio", key + "{\"bj\":\"2147483647\"}}", kMidnight, 107374183, ""},
        {"IDC not in the setting", key + "{\"sh\":\"50\"}}", kMidnight, -1,
         "Cannot find lowest_ratio_of_up_service_instances key=bj"},
        {"no setting", "{}", kMidnight, -1,
         "Cannot find meta key=lowest_ratio_of_up_service_instances"},
        {"empty hour table", key + "{\"bj\":{}}}", kMidnight, 0, ""},
        {"midnight", by_hour, at(0, 0, 0), 1, ""},
        {"before the first key", by_hour, at(5, 59, 59), 1, ""},
        {"at the first key", by_hour, at(6, 0, 0), 3, ""},
        {"before the last key", by_hour, at(17, 59, 59), 3, ""},
        {"at the last key", by_hour, at(18, 0, 0), 1, ""},
        {"last second of the day", by_hour, at(23, 59, 59), 1, ""},
        {"next day", by_hour, at(24 + 7, 0, 0), 3, ""},
        {"keys out of order, after both", wrapping, at(13, 0, 0), 5, ""},
        {"keys out of order, before both", wrapping, at(2, 0, 0), 5, ""},
        {"keys out of order, between", wrapping, at(3, 0, 0), 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_ratios(c.meta);
        // The clock is replaced before each call, pinning the moment the call reads to c.now; the
        // lambda holds c by reference, and c outlives the call.
        asked->set_clock([&c] { return c.now; });
        stderr_capture err;
        EXPECT_EQ(c.lowest, asked->get_lowest_count_of_up_service_instances());
        // Cases with an empty line check only the returned count.
        if (*c.line != '\0') {
            EXPECT_TRUE(err.contains(c.line)) << err.text();
        }
    }

    // The empty table's ratio of -1 gives -1 from 199 using instances on.
    set_ratios(key + "{\"bj\":{}}}");
    // With the same rounding, 5 × -1 gives (-5 + 99) / 100 = 0 and even 198 gives -99 / 100 = 0 by
    // truncation, but 199 gives -100 / 100 = -1; 194 RUNNING nodes on h1 written straight under
    // the service raise the using count from 5 to 199.
    for (int i = 0; i < 194; ++i)
        ASSERT_EQ(
            0, admin_->create(service_->get_zk_path() + "/bs-" + std::to_string(9000000000LL + i),
                              "{\"state\":\"RUNNING\",\"slavenode_id\":\"h1\"}"));
    ASSERT_EQ(199, asked->get_count_of_using_service_instances());
    EXPECT_EQ(-1, asked->get_lowest_count_of_up_service_instances());
}

}  // namespace
