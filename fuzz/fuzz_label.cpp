// libFuzzer target: the label layout files as the barcode label window loads them; see
// fuzzlabel.h. The seeds are the files the window writes, made at start-up.
#include <cstddef>
#include <cstdint>

#include "fuzzlabel.h"
#include "fuzztarget.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    auto& world = korvelFuzz::processWorld<korvelFuzz::LabelWorld>();
    korvelFuzz::NamedSeeds seeds;
    for (size_t i = 0; i < world.seeds.size(); i++) {
        seeds.push_back({"program-layout-" + std::to_string(i), world.seeds[i]});
    }
    korvelFuzz::writeSeeds(*argc, *argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string failure = korvelFuzz::processWorld<korvelFuzz::LabelWorld>().run(data, size);
    if (!failure.empty()) korvelFuzz::fail(failure);
    return 0;
}
