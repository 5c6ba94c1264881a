// What the three libFuzzer entry points share: a world built once per process (destroyed at
// exit, so the temporary folder and the named objects go with it) and the end of the process
// with the failure text when an input misbehaved.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fuzzfolder.h"

namespace korvelFuzz {

template <class World>
World& processWorld() {
    static World* world = [] {
        auto* w = new World;
        std::atexit([] { delete &processWorld<World>(); });
        return w;
    }();
    return *world;
}

// Ends the run as a crash, so that libFuzzer keeps the input; the text goes to the crash log.
[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz failure: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// Seeds a target makes at start-up (named, with their bytes), written to the first corpus
// folder on libFuzzer's command line where that folder does not hold them yet.
using NamedSeeds = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

inline void writeSeeds(int argc, char** argv, const NamedSeeds& seeds) {
    for (int i = 1; i < argc; i++) {
        struct stat st;
        if (argv[i][0] == '-' || stat(argv[i], &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        for (const auto& [name, bytes] : seeds) {
            const std::string path = std::string(argv[i]) + "/" + name;
            if (bytes.empty() || stat(path.c_str(), &st) == 0) continue;
            writeFileBytes(path, bytes.data(), bytes.size());
        }
        return;
    }
}

}  // namespace korvelFuzz
