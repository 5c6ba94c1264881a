// The kept inputs of the fuzz targets over files of this layer (app tests): workbooks as the
// imports open them and backup archives put back at restore, through the targets' own entry
// logic (fuzz/fuzzworkbook.h, fuzz/fuzzrestore.h); the restore also gets the backup the
// program writes of a new shop, which must be put back.
#include "../../fuzz/fuzzrestore.h"

#include "../../fuzz/fuzzkept.h"
#include "../../fuzz/fuzzworkbook.h"

namespace {

TEST(FuzzInputsTest, WorkbookInputs) {
    korvelFuzz::WorkbookWorld world;
    korvelFuzz::runKept(
        "fuzz_workbook", [&](const uint8_t* d, size_t n) { return world.run(d, n); }, 9);
}

TEST(FuzzInputsTest, RestoreInputs) {
    korvelFuzz::RestoreWorld world;
    ASSERT_EQ(world.setupFailure(), "");
    auto run = [&](const uint8_t* d, size_t n) { return world.run(d, n); };
    korvelFuzz::runMade(world.seeds, run);
    korvelFuzz::runKept("fuzz_restore", run, 0);
}

}  // namespace
