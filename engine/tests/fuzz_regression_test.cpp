// The fuzz targets' inputs as a regression test: the committed seeds and every input a fuzz run
// found a fault with (kept in fuzz/regressions/<target>/ once the fault was fixed) go through
// the same entry logic as the libFuzzer targets of fuzz/, so the suite keeps them fixed without
// clang or libFuzzer. The opener also gets the two seed files the engine makes, which must
// open and pass the whole-file check. A failing input is named with what went wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../../fuzz/fuzzcompile.h"
#include "../../fuzz/fuzzfolder.h"
#include "../../fuzz/fuzzopen.h"
#include "../../fuzz/fuzzqueryrun.h"

namespace {

// The files of fuzz/corpus/<target>/ named seed-* and of fuzz/regressions/<target>/, sorted.
std::vector<std::string> keptInputs(const std::string& target) {
    std::vector<std::string> files;
    const std::filesystem::path root(KORVEL_FUZZ_DIR);
    auto collect = [&files](const std::filesystem::path& dir, const std::string& prefix) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            if (!entry.is_regular_file()) continue;
            if (entry.path().filename().string().rfind(prefix, 0) != 0) continue;
            files.push_back(entry.path().string());
        }
    };
    collect(root / "corpus" / target, "seed-");
    collect(root / "regressions" / target, "");
    std::sort(files.begin(), files.end());
    return files;
}

// Runs every kept input of target through run. Standard error is left alone (the engine prints
// what it refuses), so that a sanitizer report of a crash shows; each input is named first.
template <class Run>
void runKept(const std::string& target, Run run, size_t atLeast) {
    std::vector<std::string> files = keptInputs(target);
    ASSERT_GE(files.size(), atLeast)
        << "inputs of " << target << " not found under " << KORVEL_FUZZ_DIR;
    for (const std::string& file : files) {
        std::printf("input %s\n", file.c_str());
        std::fflush(stdout);
        std::vector<uint8_t> input = korvelFuzz::readFileBytes(file);
        EXPECT_EQ(run(input.data(), input.size()), "") << file;
    }
}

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
