// test-labels: services
// Index versions registered, deployed and switched, and dynamic data pushed,
// on a seeded cluster: the exact lines printed, the planned states left
// behind, and option texts that hold quotes, braces and backslashes stored
// as the plain strings they are.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vorlin/handler_fixture.h"

namespace {

using vorlin_test::kFail;

// Index type "t" with partition "t_1", whose search service "bs_t_1" has
// three instances on one slave node, and a service "other" with one.
class PushHandlers : public vorlin_test::HandlerFixture {
protected:
    // Seeds the cluster through the same command line the tests drive. ASSERT_EQ inside the loop
    // returns from SetUp at the first failing command, so nothing after it is seeded and gtest
    // skips the test body.
    void SetUp() override {
        HandlerFixture::SetUp();
        for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
                 {"index-type", "add", "--index-type-id=t", "--data={}"},
                 {"index-partition", "add", "--index-partition-id=t_1", "--data={}"},
                 {"service", "add", "--service-id=bs_t_1", "--data={}"},
                 {"service", "add", "--service-id=other", "--data={}"},
                 {"slavenode", "add", "--slavenode-id=n1", "--data={}"}}) {
            vorlin_test::outcome got = run(words);
            ASSERT_EQ(0, got.code) << got.err;
        }
        // An empty id from add_instance counts as a failure. The three bs_t_1 instances are the
        // targets that deploy and switch write to; "other" receives only the pushes that name it.
        for (int i = 0; i < 3; ++i) ASSERT_FALSE(add_instance("bs_t_1", "n1").empty());
        ASSERT_FALSE(add_instance("other", "n1").empty());
        // The order in which the service lists its instances, which is the
        // order the pushes walk them in.
        for (const std::string& child : admin_->children(root_ + "/service/bs_t_1"))
            if (child != "control_node") search_.push_back(child);
        // "other" has exactly one instance, so the last non-control child is that instance.
        for (const std::string& child : admin_->children(root_ + "/service/other"))
            if (child != "control_node") other_ = child;
        // Later steps index search_[0..2] and build expected output for exactly three lines.
        ASSERT_EQ(3u, search_.size());
        ASSERT_FALSE(other_.empty());
    }

    // Cuts at the last '-', so "bs_t_1-0000000099" gives "bs_t_1"; the underscores earlier in the
    // id do not matter. An id with no '-' makes rfind return npos, and substr(0, npos) returns the
    // whole id.
    std::string service_of(const std::string& instance) {
        return instance.substr(0, instance.rfind('-'));
    }
    // Replaces the instance's whole planned-state document. A failed ASSERT here returns only from
    // this helper, so the calling test goes on running.
    void set_planned(const std::string& instance, const std::string& document) {
        vorlin_test::outcome got = run({"service-instance", "set-planned-state-all",
                                        "--service-instance-id=" + instance, "--data=" + document});
        ASSERT_EQ(0, got.code) << got.err;
    }
    // Reads the raw stored text of the instance's planned_state node. Comparisons therefore cover
    // member order and escaping, not only the values.
    std::string planned(const std::string& instance) {
        return data("service/" + service_of(instance) + "/" + instance + "/planned_state");
    }
    // Always registers partition 1 of type "t" with size 42. EXPECT is used instead of ASSERT so
    // that the printed id is still returned and compared by the caller.
    std::string register_index(const std::string& timestamp, const std::string& path,
                               const std::string& version) {
        vorlin_test::outcome got =
            run({"index", "push", "--action=register", "--index-type=t", "--partition-no=1",
                 "--timestamp=" + timestamp, "--hdfs-path=" + path, "--index-size=42",
                 "--index-version=" + version});
        EXPECT_EQ(0, got.code) << got.err;
        EXPECT_EQ("", got.err);
        return got.out;
    }
    // Instance ids in the order the service lists them. The expected stdout of deploy and switch
    // is built in this order.
    std::vector<std::string> search_;
    std::string other_;
};

// Placeholder values "f" and "o" mark what was future and what was online before a push, so a test
// can see which of the six attributes a push overwrote.
const std::string kVersions =
    "{\"future_index_version\":\"f\",\"future_location\":\"f\",\"future_timestamp\":\"f\","
    "\"online_index_version\":\"o\",\"online_location\":\"o\",\"online_timestamp\":\"o\"}";

// Builds the expected planned state with its members in alphabetical order, as the stored text has
// them. Values are pasted in unescaped, so callers pass text that is already JSON-escaped.
std::string versions(const std::string& future_ts, const std::string& future_version,
                     const std::string& future_location, const std::string& online_ts,
                     const std::string& online_version, const std::string& online_location) {
    return "{\"future_index_version\":\"" + future_version + "\",\"future_location\":\"" +
           future_location + "\",\"future_timestamp\":\"" + future_ts +
           "\",\"online_index_version\":\"" + online_version + "\",\"online_location\":\"" +
           online_location + "\",\"online_timestamp\":\"" + online_ts + "\"}";
}

TEST_F(PushHandlers, RegisterDeployAndSwitchMoveTheVersionsThroughThePlannedStates) {
    for (const std::string& instance : search_) set_planned(instance, kVersions);
    set_planned(other_, kVersions);

    // Register prints <type>_<partition>_<timestamp>: "t", 1 and "100" give "t_1_100".
    EXPECT_EQ("t_1_100\n", register_index("100", "h100", "v1"));
    EXPECT_EQ("t_1_200\n", register_index("200", "h200", "v2"));
    // The stored meta keeps the size as the string "42" and adds the partition id "t_1" to the
    // four facts given on the command line.
    EXPECT_EQ(
        "{\"hdfs_path\":\"h100\",\"index_partition_id\":\"t_1\",\"size\":\"42\","
        "\"timestamp\":\"100\",\"version\":\"v1\"}",
        data("index/index_info/t/t_1/t_1_100"));

    // Deploy prints one id per instance. Switch prints "<instance> <timestamp> <version>", the
    // facts it made online.
    std::string ids, switched;
    for (const std::string& instance : search_) {
        ids += instance + "\n";
        switched += instance + " 100 v1\n";
    }
    // Deploy copies the index facts into the future_* attributes; switch then makes them online.
    run_steps({
        {{"index", "push", "--action=deploy", "--index-id=t_1_100"}, 0, ids, ""},
        {{"index", "push", "--action=switch", "--index-id=t_1_100"}, 0, switched, ""},
    });
    // Switch moves the previous online version to the future attributes.
    for (const std::string& instance : search_)
        EXPECT_EQ(versions("o", "o", "o", "100", "v1", "h100"), planned(instance));

    // A second deploy overwrites only the future attributes; online stays at 100/v1 from the
    // switch above.
    run_steps({
        {{"index", "push", "--action=deploy", "--index-id=t_1_200"}, 0, ids, ""},
    });
    for (const std::string& instance : search_)
        EXPECT_EQ(versions("200", "v2", "h200", "100", "v1", "h100"), planned(instance));
    // --service-id picks other targets; the facts stay those of --index-id.
    run_steps({
        {{"index", "push", "--action=switch", "--index-id=t_1_200", "--service-id=other"},
         0,
         other_ + " 200 v2\n",
         ""},
    });
    // On "other", the previous online placeholders "o" move to future, and the facts of t_1_200
    // become online.
    EXPECT_EQ(versions("o", "o", "o", "200", "v2", "h200"), planned(other_));
    // A switch targeted at "other" leaves every bs_t_1 instance exactly as the deploy left it.
    for (const std::string& instance : search_)
        EXPECT_EQ(versions("200", "v2", "h200", "100", "v1", "h100"), planned(instance));
}

TEST_F(PushHandlers, IndexPushFailuresAreReportedAndWriteNothingThatFailed) {
    // ASSERT, because every push below needs t_1_100 to exist.
    ASSERT_EQ("t_1_100\n", register_index("100", "h100", "v1"));
    // The middle instance lacks one attribute of each write.
    const std::string kNoFutureLocation =
        "{\"future_index_version\":\"f\",\"future_timestamp\":\"f\","
        "\"online_index_version\":\"o\",\"online_timestamp\":\"o\"}";
    // search_[1] lacks both future_location and online_location, so both its deploy write and its
    // switch write fail.
    set_planned(search_[0], kVersions);
    set_planned(search_[1], kNoFutureLocation);
    set_planned(search_[2], kVersions);

    // The failing instance still gets its own error line, but the push walks on: the other two
    // instances are written and listed, and the command exits 1 with kFail last. A failed switch
    // prints two lines, one for the get and one for the set.
    const std::string kBad = search_[1];
    run_steps({
        {{"index", "push", "--action=deploy", "--index-id=t_1_100"},
         1,
         search_[0] + "\n" + search_[2] + "\n",
         kBad + " set planned state attribute future_{timestamp,index_version,location} failed\n" +
             kFail},
        {{"index", "push", "--action=switch", "--index-id=t_1_100"},
         1,
         search_[0] + " 100 v1\n" + search_[2] + " 100 v1\n",
         kBad + " get planned_state attrs failed while switch\n" + kBad +
             " set planned_state attrs failed while switch\n" + kFail},
    });
    // The failing instance keeps its document exactly, with no partial write of the attributes it
    // does have.
    EXPECT_EQ(kNoFutureLocation, planned(kBad));
    // search_[0] went through deploy and then switch: online holds 100/v1/h100, and future holds
    // the earlier online placeholders.
    EXPECT_EQ(versions("o", "o", "o", "100", "v1", "h100"), planned(search_[0]));
    EXPECT_EQ(planned(search_[0]), planned(search_[2]));

    // Nothing below is written anywhere.
    const std::string kBefore = planned(search_[0]);
    // Each of these fails before any write. With no --action the action name prints as empty text.
    // Registering partition 9 and re-registering timestamp 100 both give the "may be exist
    // already" line.
    run_steps({
        {{"index", "push", "--action=rollback", "--index-id=t_1_100"},
         1,
         "",
         "invalid action rollback, register/deploy/switch allowed\n" + kFail},
        {{"index", "push", "--index-id=t_1_100"},
         1,
         "",
         "invalid action , register/deploy/switch allowed\n" + kFail},
        {{"index", "push", "--action=deploy", "--index-id=t_1_999"},
         1,
         "",
         "index t_1_999 not found\n" + kFail},
        {{"index", "push", "--action=switch", "--index-id=t_1_999", "--service-id=bs_t_1"},
         1,
         "",
         "index t_1_999 not found\n" + kFail},
        {{"index", "push", "--action=deploy", "--index-id=t_1_100", "--service-id=none"},
         1,
         "",
         "service list service-instance failed, service \"none\" not found\n"
         "none get service isntance list failed\n" +
             kFail},
        // The partition must exist, and a version is registered once.
        {{"index", "push", "--action=register", "--index-type=t", "--partition-no=9",
          "--timestamp=100"},
         1,
         "",
         "index t_9_100 push failed, it may be exist already\n" + kFail},
        {{"index", "push", "--action=register", "--index-type=t", "--partition-no=1",
          "--timestamp=100"},
         1,
         "",
         "index t_1_100 push failed, it may be exist already\n" + kFail},
    });
    // None of the failing steps changed search_[0].
    EXPECT_EQ(kBefore, planned(search_[0]));
    // The failed register of partition 9 created no t_9 node.
    EXPECT_EQ("<missing>", data("index/index_info/t/t_9"));
    // An index without its facts stops before any write.
    ASSERT_EQ(
        0, run({"index", "set-meta-all", "--index-id=t_1_100", "--data={\"version\":\"v\"}"}).code);
    // set-meta-all left the meta holding only "version". Deploy reads the meta before touching any
    // instance, so it fails with no instance line on stdout.
    run_steps({{{"index", "push", "--action=deploy", "--index-id=t_1_100"},
                1,
                "",
                "index t_1_100 get meta attrs failed\n" + kFail}});
    EXPECT_EQ(kBefore, planned(search_[0]));
}

// Quotes, braces and backslashes in option texts stay inside their strings:
// the register document keeps its five string members, and deploy and
// switch store the facts as the strings they are.
TEST_F(PushHandlers, IndexOptionTextsAreStoredAsPlainStrings) {
    // If pasted raw into JSON, this path would end the string early and add a "size" member.
    // kVersion carries braces and kStamp a backslash.
    const std::string kPath = "p\",\"size\":\"9";
    const std::string kVersion = "{\"k\":{}}";
    const std::string kStamp = "7\\q";
    vorlin_test::outcome got =
        run({"index", "push", "--action=register", "--index-type=t", "--partition-no=1",
             "--timestamp=" + kStamp, "--hdfs-path=" + kPath, "--index-size=1\"}",
             "--index-version=" + kVersion});
    ASSERT_EQ(0, got.code) << got.err;
    // The printed id carries the timestamp exactly as given, backslash included.
    EXPECT_EQ("t_1_" + kStamp + "\n", got.out);
    // The id contains the raw backslash, so every later command names the index with that same
    // text.
    const std::string kIndex = "--index-id=t_1_" + kStamp;
    // get-meta-all prints the stored JSON with every quote and backslash escaped and five members
    // in all. get-meta-attr prints the raw strings, equal to the option texts.
    run_steps({
        {{"index", "get-meta-all", kIndex},
         0,
         "{\"hdfs_path\":\"p\\\",\\\"size\\\":\\\"9\",\"index_partition_id\":\"t_1\","
         "\"size\":\"1\\\"}\",\"timestamp\":\"7\\\\q\",\"version\":\"{\\\"k\\\":{}}\"}\n",
         ""},
        {{"index", "get-meta-attr", kIndex, "--key=hdfs_path", "--key=version"},
         0,
         kPath + "\n" + kVersion + "\n",
         ""},
    });

    set_planned(search_[0], kVersions);
    set_planned(search_[1], kVersions);
    set_planned(search_[2], kVersions);
    const std::string kQuotedPath = "p\\\",\\\"size\\\":\\\"9";
    const std::string kQuotedVersion = "{\\\"k\\\":{}}";
    const std::string kQuotedStamp = "7\\\\q";
    // Trace: deploy writes the facts to future; the first switch moves the placeholders "o" to
    // future and the facts to online; the second switch reads those online facts into future and
    // writes the facts to online again.
    for (const char* action : {"--action=deploy", "--action=switch", "--action=switch"})
        ASSERT_EQ(0, run({"index", "push", action, kIndex}).code) << action;
    // After two switches the future attributes hold what the first switch
    // made online: read back and written again, still the same strings.
    EXPECT_EQ(versions(kQuotedStamp, kQuotedVersion, kQuotedPath, kQuotedStamp, kQuotedVersion,
                       kQuotedPath),
              planned(search_[1]));
}

// The empty "dict" is the member a push fills; "other" checks that sibling members survive.
const std::string kDyndata = "{\"dyndata\":{\"dict\":{},\"other\":\"x\"}}";

std::string pushed(const std::string& location, const std::string& prework,
                   const std::string& relativepath, const std::string& reloadcmd,
                   const std::string& timestamp) {
    return "{\"dyndata\":{\"dict\":{\"location\":\"" + location + "\",\"prework\":\"" + prework +
           "\",\"relativepath\":\"" + relativepath + "\",\"reloadcmd\":\"" + reloadcmd +
           "\",\"timestamp\":\"" + timestamp + "\"},\"other\":\"x\"}}";
}

TEST_F(PushHandlers, DyndataPushWritesEveryTargetAndStopsAtTheFirstFailure) {
    for (const std::string& instance : search_) set_planned(instance, kDyndata);
    set_planned(other_, kDyndata);
    const std::vector<std::string> kValues = {"--data-name=dict", "--hdfs-path=h",
                                              "--pre-work=p",     "--local-path=l",
                                              "--timestamp=5",    "--reload-cmd=r"};
    // Builds a full command line: the target options first, then the six value options that are
    // the same for every push.
    auto push = [&](std::vector<std::string> targets) {
        std::vector<std::string> words = {"dyndata", "push"};
        words.insert(words.end(), targets.begin(), targets.end());
        words.insert(words.end(), kValues.begin(), kValues.end());
        return words;
    };
    const std::string kWritten = pushed("h", "p", "l", "r", "5");
    // The expected stdout when every bs_t_1 instance is a target, in listing order.
    const std::string kAll = search_[0] + "\n" + search_[1] + "\n" + search_[2] + "\n";

    struct target_case {
        std::vector<std::string> targets;
        int code;
        std::string out, err;
    };
    // A partition id is turned into the service "bs_" + partition, which is why t_9 reports
    // "bs_t_9". An instance id that names no existing instance fails before any write.
    const target_case cases[] = {
        {{}, 1, "", "dyndata push fail, no service/service-instance/partition \n" + kFail},
        {{"--service-instance-id=bs_t_1-0000000099"},
         1,
         "",
         "dyndata  push failed, invalid service instance\n" + kFail},
        {{"--service-id=none"},
         1,
         "",
         "service list service-instance failed, service \"none\" not found\n"
         "dyndata  push failed, invalid service_id\n" +
             kFail},
        {{"--index-partition-id=t_9", "--service-id=other"},
         1,
         "",
         "service list service-instance failed, service \"bs_t_9\" not found\n"
         "dyndata  push failed, invalid service_id\n" +
             kFail},
        // The service wins over the instance, the partition over the service.
        {{"--service-instance-id=" + other_}, 0, other_ + "\n", ""},
        {{"--service-id=other", "--service-instance-id=" + search_[0]}, 0, other_ + "\n", ""},
        {{"--index-partition-id=t_1", "--service-id=other"}, 0, kAll, ""},
    };
    // Every case is checked against all four instances: those named on stdout must hold kWritten,
    // the rest kDyndata. Each instance is then reset, so the next case starts from kDyndata.
    for (const target_case& c : cases) {
        run_steps({{push(c.targets), c.code, c.out, c.err}});
        std::vector<std::string> everyone = search_;
        everyone.push_back(other_);
        for (const std::string& instance : everyone) {
            // The trailing "\n" keeps one id from matching inside a longer one.
            bool named = c.out.find(instance + "\n") != std::string::npos;
            EXPECT_EQ(named ? kWritten : kDyndata, planned(instance)) << instance;
            set_planned(instance, kDyndata);
        }
    }

    // The middle instance lacks the member: the first keeps the new value,
    // the last is not touched.
    set_planned(search_[1], "{\"dyndata\":{\"other\":\"x\"}}");
    // Unlike the index push, the dyndata push stops at its first failure: search_[0] is written
    // and listed, and search_[2] is never reached.
    run_steps({{push({"--service-id=bs_t_1"}), 1, search_[0] + "\n",
                search_[1] + " set planned state attribute dyndata.dict failed.\n" + kFail}});
    EXPECT_EQ(kWritten, planned(search_[0]));
    // The failing instance is left as it was set just above.
    EXPECT_EQ("{\"dyndata\":{\"other\":\"x\"}}", planned(search_[1]));
    EXPECT_EQ(kDyndata, planned(search_[2]));
}

TEST_F(PushHandlers, DyndataOptionTextsAreStoredAsPlainStrings) {
    set_planned(other_, kDyndata);
    // Each value holds characters that would break JSON if pasted raw: quotes, braces, or a
    // trailing backslash.
    vorlin_test::outcome got = run({"dyndata", "push", "--service-id=other", "--data-name=dict",
                                    "--hdfs-path=a\",\"x\":\"y", "--pre-work=say \"hi\"",
                                    "--local-path={\"k\":1}", "--timestamp=1\\", "--reload-cmd=}"});
    EXPECT_EQ(0, got.code) << got.err;
    EXPECT_EQ(other_ + "\n", got.out);
    // Quotes and backslashes are escaped in the stored text; "}" needs no escape inside a JSON
    // string.
    EXPECT_EQ(pushed("a\\\",\\\"x\\\":\\\"y", "say \\\"hi\\\"", "{\\\"k\\\":1}", "}", "1\\\\"),
              planned(other_));
}

}  // namespace
