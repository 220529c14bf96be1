// test-labels: services
// Every action of the command table runs its handler against a cluster that
// holds only its skeleton, with each required option given a value that
// names nothing. Whatever an action makes of that, it must answer like a
// finished command: success, or a failure that says why before the
// dispatcher's closing line. A handler that fails silently, crashes on a
// missing object or answers an odd code shows up here.
#include <string>
#include <vector>

#include "tests/vorlin/handler_fixture.h"

namespace vorlin_test {
namespace {

class EveryAction : public HandlerFixture {};

std::vector<std::string> command_line(const cli_zk_type& type, const cli_zk_action& action) {
    std::vector<std::string> words = {type.type, action.action};
    for (const cli_zk_option* option = action.options; option->name != nullptr; ++option) {
        if (!option->required) continue;
        std::string word = std::string("--") + option->name;
        if (option->has_arg) word += "=nothing_here_0";
        words.push_back(word);
    }
    return words;
}

TEST_F(EveryAction, AnswersWithSuccessOrASaidReason) {
    int actions = 0;
    for (const cli_zk_type& type : g_meta) {
        for (const cli_zk_action* action = type.actions; action->action != nullptr; ++action) {
            ++actions;
            std::vector<std::string> words = command_line(type, *action);
            std::string line;
            for (const std::string& w : words) line += w + " ";
            SCOPED_TRACE(line);
            outcome got = run(words);
            if (got.code == 0) {
                EXPECT_EQ(std::string::npos, got.err.find(kFail)) << got.err;
                continue;
            }
            EXPECT_EQ(1, got.code);
            ASSERT_GT(got.err.size(), kFail.size()) << "a failure with no reason";
            EXPECT_EQ(kFail, got.err.substr(got.err.size() - kFail.size())) << got.err;
        }
    }
    EXPECT_EQ(193, actions);
    // The skeleton is still whole: no action with a made-up id removed it.
    EXPECT_EQ(0, manager_->check_nodes(0));
}

}  // namespace
}  // namespace vorlin_test
