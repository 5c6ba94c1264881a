// libFuzzer target: database file images opened, checked and walked; see fuzzopen.h.
//
// The seeds are made by the engine at start-up and written to the first corpus folder given on
// the command line when it does not hold them yet (they are 1 MB each, so they are not kept
// in the repository).
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzzopen.h"
#include "fuzztarget.h"

namespace {

void writeSeed(const std::string& folder, const char* name, const std::vector<uint8_t>& image) {
    std::string path = folder + "/" + name;
    struct stat st;
    if (image.empty() || stat(path.c_str(), &st) == 0) return;
    korvelFuzz::writeFileBytes(path, image.data(), image.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    auto& world = korvelFuzz::processWorld<korvelFuzz::OpenWorld>();
    if (world.freshSeed.empty() || world.tableSeed.empty()) {
        korvelFuzz::fail("the engine could not make the seed files");
    }
    for (int i = 1; i < *argc; i++) {
        const char* arg = (*argv)[i];
        struct stat st;
        if (arg[0] != '-' && stat(arg, &st) == 0 && S_ISDIR(st.st_mode)) {
            writeSeed(arg, "engine-new-file", world.freshSeed);
            writeSeed(arg, "engine-two-tables", world.tableSeed);
            break;
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string failure = korvelFuzz::processWorld<korvelFuzz::OpenWorld>().run(data, size);
    if (!failure.empty()) korvelFuzz::fail(failure);
    return 0;
}
