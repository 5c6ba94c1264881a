// Tests of the CUPS spooler without a CUPS server: an unreachable server gives an empty
// printer list and refused jobs, neither a crash nor a wait.
#include "rawprint.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

namespace {

TEST(CupsSpooler, UnreachableServerRefusesQuietly) {
    auto socket = std::filesystem::temp_directory_path() /
                  ("korvel-no-cups-" + std::to_string(::getpid()) + ".sock");
    setenv("CUPS_SERVER", socket.c_str(), 1);
    RawPrintSpooler& spooler = rawPrintSpooler();
    EXPECT_TRUE(spooler.printerNames().empty());
    EXPECT_FALSE(spooler.submit({"Receipt", "My Document", std::string("\x1Bp\0\x19\xFA\0", 6)}));
    EXPECT_FALSE(spooler.submit({"", "My Document", "x"}));
}

}  // namespace
