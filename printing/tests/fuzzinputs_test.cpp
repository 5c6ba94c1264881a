// The kept inputs of the fuzz targets over files of this layer (printing tests): label layout
// files as the label window loads them and stored fonts and logos as the layout windows read
// them, through the targets' own entry logic (fuzz/fuzzlabel.h, fuzz/fuzzlayoutassets.h),
// with the seeds the targets make from what the windows write.
#include "array.h"

#include <gtest/gtest.h>

#include "../../fuzz/fuzzkept.h"
#include "../../fuzz/fuzzlabel.h"
#include "../../fuzz/fuzzlayoutassets.h"

namespace {

TEST(FuzzInputsTest, LabelInputs) {
    korvelFuzz::LabelWorld world;
    auto run = [&](const uint8_t* d, size_t n) { return world.run(d, n); };
    korvelFuzz::runMade(world.seeds, run);
    korvelFuzz::runKept("fuzz_label", run, 0);
}

TEST(FuzzInputsTest, LayoutAssetsInputs) {
    korvelFuzz::LayoutAssetsWorld world;
    auto run = [&](const uint8_t* d, size_t n) { return world.run(d, n); };
    korvelFuzz::runMade(world.seeds, run);
    korvelFuzz::runKept("fuzz_layout_assets", run, 0);
}

}  // namespace
