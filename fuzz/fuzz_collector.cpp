// libFuzzer target: the data collector's data.txt as the stock take and the sale screen read
// it; see fuzzcollector.h.
#include <cstddef>
#include <cstdint>

#include "fuzzcollector.h"
#include "fuzztarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string failure = korvelFuzz::processWorld<korvelFuzz::CollectorWorld>().run(data, size);
    if (!failure.empty()) korvelFuzz::fail(failure);
    return 0;
}
