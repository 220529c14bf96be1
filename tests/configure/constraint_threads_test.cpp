// test-labels: threads
// Several threads compiling and checking their own configurations at once,
// the first of them creating the shared library of constraint functions.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "configure/Configure.h"
#include "tests/configure/config_test_util.h"
#include "tests/support/test_util.h"

namespace {

TEST(ConstraintThreads, SeparateChecksRunInParallelFromAColdStart) {
    vorlin_test::temp_dir dir;
    dir.write("t.conf", "[main]\nhost : a.b\n");
    dir.write("c.range",
              "struct server { string host = regexp(\"[a-z.]+\"); uint16_t port = default(80); };\n"
              "server main;\n"
              "int32_t retries = default(3), range(0, 9);\n");
    const int kThreads = 8;
    std::atomic<int> waiting(kThreads);
    std::vector<int> results(kThreads, -1);
    std::vector<std::string> trees(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            vexcfg::Configure conf;
            // Start together so the first uses of the library overlap.
            --waiting;
            while (waiting.load() > 0) {
            }
            results[i] = conf.load(dir.path().c_str(), "t.conf", "c.range");
            trees[i] = config_test::flatten(conf);
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(0, results[i]) << i;
        EXPECT_EQ("main{host=a.b port=80} retries=3", trees[i]) << i;
    }
}

}  // namespace
