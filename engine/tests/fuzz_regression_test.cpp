// The fuzz targets' inputs as a regression test: the committed seeds and every input a fuzz run
// found a fault with (kept in fuzz/regressions/<target>/ once the fault was fixed) go through
// the same entry logic as the libFuzzer targets of fuzz/, so the suite keeps them fixed without
// clang or libFuzzer. The opener also gets the two seed files the engine makes, which must
// open and pass the whole-file check. A failing input is named with what went wrong.
#include <gtest/gtest.h>

#include "../../fuzz/fuzzcompile.h"
#include "../../fuzz/fuzzfolder.h"
#include "../../fuzz/fuzzkept.h"
#include "../../fuzz/fuzzopen.h"
#include "../../fuzz/fuzzqueryrun.h"

namespace {

using korvelFuzz::runKept;

TEST(FuzzRegressionTest, CompileInputs) {
    korvelFuzz::CompileWorld world;
    runKept(
        "fuzz_compile", [&](const uint8_t* d, size_t n) { return world.run(d, n); }, 1);
}

TEST(FuzzRegressionTest, QueryRunInputs) {
    korvelFuzz::QueryRunWorld world;
    ASSERT_EQ(world.setupFailure(), "");
    runKept(
        "fuzz_query_run", [&](const uint8_t* d, size_t n) { return world.run(d, n); }, 1);
}

TEST(FuzzRegressionTest, OpenInputs) {
    korvelFuzz::OpenWorld world;
    ASSERT_FALSE(world.freshSeed.empty());
    ASSERT_FALSE(world.tableSeed.empty());
    for (const std::vector<uint8_t>* seed : {&world.freshSeed, &world.tableSeed}) {
        dbCheckReport report = dbCheckImage(seed->data(), seed->size());
        EXPECT_TRUE(report.ok) << (report.problems.empty() ? "" : report.problems[0]);
        EXPECT_EQ(world.run(seed->data(), seed->size()), "");
    }
    runKept(
        "fuzz_open", [&](const uint8_t* d, size_t n) { return world.run(d, n); }, 0);
}

}  // namespace
