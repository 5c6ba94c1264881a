// libFuzzer target: the stored fonts and logos as the layout windows read them back; see
// fuzzlayoutassets.h. The seeds are a font and a logo as a window stores them, made at
// start-up.
#include <cstddef>
#include <cstdint>

#include "fuzzlayoutassets.h"
#include "fuzztarget.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    auto& world = korvelFuzz::processWorld<korvelFuzz::LayoutAssetsWorld>();
    korvelFuzz::NamedSeeds seeds;
    for (size_t i = 0; i < world.seeds.size(); i++) {
        seeds.push_back({"program-record-" + std::to_string(i), world.seeds[i]});
    }
    korvelFuzz::writeSeeds(*argc, *argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string failure = korvelFuzz::processWorld<korvelFuzz::LayoutAssetsWorld>().run(data, size);
    if (!failure.empty()) korvelFuzz::fail(failure);
    return 0;
}
