// Shared libraries opened on first use: what is filled, what a failure
// leaves, and a later load after a failed one.
#include "libzkwrapper/zk_shared_library.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace {

typedef double (*math_function)(double);

TEST(SharedLibrary, FillsEverySlotOrNoneAndTriesAgainAfterAFailure) {
    // No library by this name can be opened, so the first load must fail.
    zkwrapper::shared_library library("libm-missing.so.0");
    math_function cosine = nullptr;
    math_function square_root = nullptr;
    math_function missing = nullptr;
    const zkwrapper::shared_symbol wanted[] = {zkwrapper::symbol("cos", &cosine),
                                               zkwrapper::symbol("sqrt", &square_root)};
    const zkwrapper::shared_symbol with_missing[] = {
        zkwrapper::symbol("cos", &cosine), zkwrapper::symbol("no_such_function", &missing)};

    std::string reason;
    EXPECT_FALSE(library.load(wanted, 2, &reason));
    EXPECT_EQ(0u, reason.find("cannot load libm-missing.so.0: libm-missing.so.0: cannot open"))
        << reason;

    // A new name followed by another load tries to open the library again, even though an earlier
    // load failed.
    library.set_name("libm.so.6");
    reason.clear();
    EXPECT_FALSE(library.load(with_missing, 2, &reason));
    EXPECT_EQ("cannot load libm.so.6: no function no_such_function", reason);
    // "cos" exists in libm, but one symbol that cannot be found leaves every slot untouched.
    EXPECT_EQ(nullptr, cosine) << "a failed load fills no slot";

    // The same object succeeds after two failures, so a failure does not stop later loads.
    ASSERT_TRUE(library.load(wanted, 2, &reason));
    ASSERT_NE(nullptr, cosine);
    ASSERT_NE(nullptr, square_root);
    EXPECT_EQ(std::cos(0.5), cosine(0.5));
    EXPECT_EQ(3.0, square_root(9.0));
}

}  // namespace
