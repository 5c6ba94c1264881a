// libFuzzer target: queries compiled and evaluated on every row of a database of hostile
// values made once per process; see fuzzqueryrun.h.
#include <cstddef>
#include <cstdint>

#include "fuzzqueryrun.h"
#include "fuzztarget.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    auto& world = korvelFuzz::processWorld<korvelFuzz::QueryRunWorld>();
    if (!world.setupFailure().empty()) korvelFuzz::fail(world.setupFailure());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string failure = korvelFuzz::processWorld<korvelFuzz::QueryRunWorld>().run(data, size);
    if (!failure.empty()) korvelFuzz::fail(failure);
    return 0;
}
