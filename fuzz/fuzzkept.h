// The fuzz targets' kept inputs as a regression test (GoogleTest): the committed seeds of
// fuzz/corpus/<target>/ (named seed-*) and every input a fuzz run found a fault with (kept in
// fuzz/regressions/<target>/ once the fault was fixed) go through the same entry logic as the
// libFuzzer target, so the normal suite keeps them fixed without clang or libFuzzer. A test
// program that includes this defines KORVEL_FUZZ_DIR as the fuzz/ folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzzfolder.h"

namespace korvelFuzz {

// The files of fuzz/corpus/<target>/ named seed-* and of fuzz/regressions/<target>/, sorted.
inline std::vector<std::string> keptInputs(const std::string& target) {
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

// Runs every kept input of target through run, which answers "" or what went wrong. Standard
// error is left alone, so that a sanitizer report of a crash shows; each input is named first.
template <class Run>
void runKept(const std::string& target, Run run, size_t atLeast) {
    std::vector<std::string> files = keptInputs(target);
    ASSERT_GE(files.size(), atLeast)
        << "inputs of " << target << " not found under " << KORVEL_FUZZ_DIR;
    for (const std::string& file : files) {
        std::printf("input %s\n", file.c_str());
        std::fflush(stdout);
        std::vector<uint8_t> input = readFileBytes(file);
        EXPECT_EQ(run(input.data(), input.size()), "") << file;
    }
}

// The seeds a target makes at start-up, through run.
template <class Run>
void runMade(const std::vector<std::vector<uint8_t>>& seeds, Run run) {
    ASSERT_FALSE(seeds.empty());
    for (size_t i = 0; i < seeds.size(); i++) {
        ASSERT_FALSE(seeds[i].empty()) << "seed " << i;
        EXPECT_EQ(run(seeds[i].data(), seeds[i].size()), "") << "seed " << i;
    }
}

}  // namespace korvelFuzz
