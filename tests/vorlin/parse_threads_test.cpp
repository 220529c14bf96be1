// test-labels: threads
// The daemon's workers parse at the same time, sharing only the command
// table and the environment: parses in 16 threads must give what one
// thread gives.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_util.h"
#include "tests/vorlin/option_names.h"
#include "vorlin/vorlin.h"

namespace {

// Successful commands mixed with failing ones (a missing option, an ambiguous abbreviation, an
// unknown object, a missing value), together with abbreviations, stray words and "--". This way
// the threads exercise reordering, abbreviation lookup and error printing at the same time.
const std::vector<std::vector<std::string>> k_commands = {
    {"vorlin", "idc", "add", "--idc-id=i1", "--data={\"a\":1}"},
    {"vorlin", "group", "get-meta-all", "--group-id", "g1", "--pretty", "--cache"},
    {"vorlin", "slavenode", "list", "x", "--idc-id=i2", "y", "--group-id=g2"},
    {"vorlin", "index", "push", "--index-id=ix", "--act=deploy", "--build=b", "--total=4"},
    {"vorlin", "service-instance", "dump", "--service-instance-id=a,b", "--cache"},
    {"vorlin", "dyndata", "add", "--dyndata-id=d_1", "--key=a", "--value=1", "--key=b",
     "--value=2"},
    {"vorlin", "command", "get-meta-attr", "--service-instance-id=s", "--command-id=c", "--key=k"},
    {"vorlin", "job", "find-meta-keys", "--job-id=j", "--value=v", "--cluster-id=all"},
    {"vorlin", "cluster", "destroy", "--password=secret", "--cluster-id=c3"},
    {"vorlin", "task", "get-meta-all", "--task-id=t", "--pretty"},
    {"vorlin", "dyndata", "push", "--service-id=s", "--data-name=n", "--reload-cmd=r", "--pre=p"},
    {"vorlin", "placement-plan", "dump", "--idc-id=i", "--cache"},
    {"vorlin", "idc", "add", "--idc-id=i1"},                      // missing option
    {"vorlin", "index", "push", "--index-=1"},                    // ambiguous
    {"vorlin", "idcs", "list"},                                   // unknown object
    {"vorlin", "service", "add", "--service-id", "s", "--data"},  // missing value
    {"vorlin", "index-partition", "list-index", "--index-partition-id=p", "--", "--cache"},
};

// Everything a parse leaves: its answer, its messages and every field.
std::string parse_and_describe(const std::vector<std::string>& command) {
    // Each call parses its own copy of the words with its own argv and request, so the threads
    // share only k_commands, which they only read.
    std::vector<std::string> words = command;
    std::vector<char*> argv = vorlin_test::argv_of(words);
    vorlin_test::memory_stream err;
    cli_request request;
    request.set_io(stdout, err.file());
    int result = cli_parse_options(static_cast<int>(words.size()), argv.data(), request);
    std::string text = std::to_string(result) + "|" + err.text() + "|" + request.type + "|" +
                       std::to_string(request.type_index) + "|" + request.action + "|" +
                       std::to_string(request.action_index);
    // Every option field is appended in the fixed order of the name list, so a difference in any
    // field changes the text.
    for (const char* name : vorlin_test::k_request_option_names)
        text += "|" + *request.option_to_var(name);
    for (const std::string& k : request.keys) text += "|key " + k;
    // std::map iterates in key order, so the pairs come out the same way on every run.
    for (const auto& kv : request.key_values) text += "|pair " + kv.first + "=" + kv.second;
    text += "|" + request.key + "|" + request.value + "|" + request.object_id;
    for (char* word : argv)
        if (word != nullptr) text += std::string("|") + word;
    return text;
}

TEST(ParseThreads, SixteenThreadsParseLikeOne) {
    vorlin_test::stderr_capture err;  // the scanner's diagnostics of the failing lines
    std::vector<std::string> expected;
    // The reference texts come from one thread before any worker starts.
    for (const auto& command : k_commands) expected.push_back(parse_and_describe(command));

    const int k_threads = 16;
    const int k_rounds = 40;
    std::atomic<int> mismatches(0);
    std::atomic<bool> go(false);
    std::vector<std::thread> threads;
    for (int t = 0; t < k_threads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int round = 0; round < k_rounds; ++round) {
                for (size_t i = 0; i < k_commands.size(); ++i) {
                    // Offsetting by t makes threads parse different commands at the same moment.
                    // With 17 commands, thread 16 at i = 1 parses command (1 + 16) % 17 = 0.
                    size_t c = (i + static_cast<size_t>(t)) % k_commands.size();
                    // The counter is atomic because every thread may increment it.
                    if (parse_and_describe(k_commands[c]) != expected[c]) ++mismatches;
                }
            }
        });
    }
    go = true;
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(0, mismatches.load());
    // Each failing line printed its scanner diagnostic once per parse.
    EXPECT_EQ(1u + k_threads * k_rounds, err.count("vorlin: option `--index-=1' is ambiguous\n"));
}

}  // namespace
