// libFuzzer target: the query compiler alone, on query texts and typed parameters cut from the
// input (fuzzquery.h), against the fixed item table; see fuzzcompile.h.
#include <cstddef>
#include <cstdint>

#include "fuzzcompile.h"
#include "fuzztarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string failure = korvelFuzz::processWorld<korvelFuzz::CompileWorld>().run(data, size);
    if (!failure.empty()) korvelFuzz::fail(failure);
    return 0;
}
