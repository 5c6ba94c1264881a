// The kept inputs of the fuzz target over the data collector's data.txt (inventory tests),
// through the target's own entry logic (fuzz/fuzzcollector.h).
#include <gtest/gtest.h>

#include "../../fuzz/fuzzcollector.h"
#include "../../fuzz/fuzzkept.h"

TEST(FuzzInputsTest, CollectorInputs) {
    korvelFuzz::CollectorWorld world;
    korvelFuzz::runKept(
        "fuzz_collector", [&](const uint8_t* d, size_t n) { return world.run(d, n); }, 2);
}
