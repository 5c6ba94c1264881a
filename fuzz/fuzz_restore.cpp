// libFuzzer target: backup archives put back at restore; see fuzzrestore.h. The seed is a
// backup the program writes, made at start-up.
#include <cstddef>
#include <cstdint>

#include "fuzzrestore.h"
#include "fuzztarget.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    auto& world = korvelFuzz::processWorld<korvelFuzz::RestoreWorld>();
    if (!world.setupFailure().empty()) korvelFuzz::fail(world.setupFailure());
    korvelFuzz::writeSeeds(*argc, *argv, {{"program-backup", world.seeds[0]}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string failure = korvelFuzz::processWorld<korvelFuzz::RestoreWorld>().run(data, size);
    if (!failure.empty()) korvelFuzz::fail(failure);
    return 0;
}
