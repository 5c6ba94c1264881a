// libFuzzer target: database file images opened, checked and walked; see fuzzopen.h.
//
// The seeds are made by the engine at start-up and written to the first corpus folder given on
// the command line when it does not hold them yet (they are 1 MB each, so they are not kept
// in the repository).
#include <cstddef>
#include <cstdint>

#include "fuzzopen.h"
#include "fuzztarget.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    auto& world = korvelFuzz::processWorld<korvelFuzz::OpenWorld>();
    if (world.freshSeed.empty() || world.tableSeed.empty()) {
        korvelFuzz::fail("the engine could not make the seed files");
    }
    korvelFuzz::writeSeeds(*argc, *argv,
                           {{"engine-new-file", world.freshSeed}, {"engine-two-tables", world.tableSeed}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string failure = korvelFuzz::processWorld<korvelFuzz::OpenWorld>().run(data, size);
    if (!failure.empty()) korvelFuzz::fail(failure);
    return 0;
}
