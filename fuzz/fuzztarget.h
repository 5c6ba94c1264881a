// What the three libFuzzer entry points share: a world built once per process (destroyed at
// exit, so the temporary folder and the named objects go with it) and the end of the process
// with the failure text when an input misbehaved.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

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

}  // namespace korvelFuzz
