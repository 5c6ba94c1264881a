// libFuzzer target: workbook files as the imports open them; see fuzzworkbook.h. The seeds
// (corpus/fuzz_workbook/seed-*) are small workbooks LibreOffice wrote from a CSV of products,
// as files and as packages of their entries.
#include <cstddef>
#include <cstdint>

#include "fuzztarget.h"
#include "fuzzworkbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string failure = korvelFuzz::processWorld<korvelFuzz::WorkbookWorld>().run(data, size);
    if (!failure.empty()) korvelFuzz::fail(failure);
    return 0;
}
