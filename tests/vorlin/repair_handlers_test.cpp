// test-labels: services
// Repair of a planned-state attribute against the real server: the value
// gains "/<seconds>" from an injected clock, repeated repairs keep
// appending, and every failure leaves the planned state as it was.
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vorlin/handler_fixture.h"
#include "vorlin/vorlin_ex.h"

namespace {

using vorlin_test::kFail;
using vorlin_test::memory_stream;
using vorlin_test::outcome;

class RepairHandlers : public vorlin_test::HandlerFixture {
protected:
    void SetUp() override {
        HandlerFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(add_instance_on_node(&instance_));
        outcome set =
            run({"service-instance", "set-planned-state-all", "--service-instance-id=" + instance_,
                 "--data={\"conf\":{\"dir\":\"d1\",\"port\":{\"p\":\"1\"}},"
                 "\"n\":5,\"s\":\"\\\"q\\\"\",\"state\":\"x\"}"});
        ASSERT_EQ(0, set.code) << set.err;
    }
    // The seeded attributes' values, space-separated: state, conf.dir, n,
    // conf.port and s.
    std::string planned() {
        outcome got =
            run({"service-instance", "get-planned-state-attr", "--service-instance-id=" + instance_,
                 "--key=state", "--key=conf.dir", "--key=n", "--key=conf.port", "--key=s"});
        EXPECT_EQ(0, got.code) << got.err;
        return got.out;
    }

    // One repair of `instance` and `key` at the time `now`.
    outcome repair(const std::string& instance, const std::string& key, time_t now) {
        memory_stream out, err;
        cli_request request;
        if (parse({"service-instance", "repair", "--service-instance-id=" + instance,
                   "--planned-state-attr=" + key},
                  request, out, err) != 0)
            return {-1, "", err.text()};
        int code = cli_service_instance_repair_at(request, *manager_, [now] { return now; });
        return {code, out.text(), err.text()};
    }

    std::string instance_;
};

TEST_F(RepairHandlers, AppendsASlashAndTheTimeToTheAttributeText) {
    struct Case {
        std::string key;
        time_t now;
        std::string out;     // after "<instance> "
        std::string values;  // planned() afterwards
    } cases[] = {
        {"state", 1700000000, "state = x/1700000000\n", "x/1700000000 d1 5 {\"p\":\"1\"} \"q\"\n"},
        // A second repair appends to the first.
        {"state", 1700000042, "state = x/1700000000/1700000042\n",
         "x/1700000000/1700000042 d1 5 {\"p\":\"1\"} \"q\"\n"},
        {"conf.dir", 7, "conf.dir = d1/7\n",
         "x/1700000000/1700000042 d1/7 5 {\"p\":\"1\"} \"q\"\n"},
        // A number is taken as its JSON text.
        {"n", 0, "n = 5/0\n", "x/1700000000/1700000042 d1/7 5/0 {\"p\":\"1\"} \"q\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        outcome got = repair(instance_, c.key, c.now);
        EXPECT_EQ(0, got.code);
        EXPECT_EQ(instance_ + " " + c.out, got.out);
        EXPECT_EQ("", got.err);
        EXPECT_EQ(c.values, planned());
    }
}

TEST_F(RepairHandlers, FailuresLeaveThePlannedStateAsItWas) {
    const std::string before = planned();
    const std::string kMissingInstance = "bs_1-0000009999";
    struct Case {
        std::string instance, key, err;
    } cases[] = {
        {kMissingInstance, "state",
         "service-instance " + kMissingInstance + " repair failed, can't find service instance\n"},
        {instance_, "nope",
         "service-instance " + instance_ +
             " repair failed, instance has no planned-state-attr nope\n"},
        {instance_, "conf.nope",
         "service-instance " + instance_ +
             " repair failed, instance has no planned-state-attr conf.nope\n"},
        // An object's text with the time after it is no JSON any more.
        {instance_, "conf.port",
         "service-instance " + instance_ +
             " repair failed, instance set planned_state_attr to {\"p\":\"1\"}/9 failed\n"},
        // Written, it would lose its quotes and the time.
        {instance_, "s",
         "service-instance " + instance_ +
             " repair failed, instance set planned_state_attr to \"q\"/9 failed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        outcome got = repair(c.instance, c.key, 9);
        EXPECT_EQ(1, got.code);
        EXPECT_EQ("", got.out);
        EXPECT_EQ(c.err, got.err);
        EXPECT_EQ(before, planned());
    }
}

// The command line uses the system clock.
TEST_F(RepairHandlers, TheCommandTakesTheCurrentTime) {
    time_t earliest = time(nullptr);
    outcome got = run({"service-instance", "repair", "--service-instance-id=" + instance_,
                       "--planned-state-attr=state"});
    time_t latest = time(nullptr);
    ASSERT_EQ(0, got.code) << got.err;
    const std::string head = instance_ + " state = x/";
    ASSERT_EQ(0u, got.out.find(head)) << got.out;
    std::string digits = got.out.substr(head.size());
    ASSERT_FALSE(digits.empty());
    ASSERT_EQ('\n', digits.back());
    digits.pop_back();
    ASSERT_EQ(std::string::npos, digits.find_first_not_of("0123456789")) << digits;
    time_t stamp = static_cast<time_t>(std::stoll(digits));
    EXPECT_LE(earliest, stamp);
    EXPECT_GE(latest, stamp);
    EXPECT_EQ(0u, planned().find("x/" + digits + " ")) << planned();
}

}  // namespace
