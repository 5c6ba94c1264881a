// A copy of a shop file that a benchmark of the program's windows starts on (bench layer):
// the command line of such a benchmark, the copy made current, and the day of the last daily
// backup set back so that the next start is the first of its day.
#pragma once

#include <string>

// Reads `[--runs N] [--dir FOLDER] SHOPFILE` (--runs only where runs is given); false, after
// the usage line on standard error, when they are not that.
bool readShopArguments(int argc, char** argv, const char* usage, std::string& dir, std::string& source,
                       int* runs = nullptr);
// Copies source to FOLDER/Korvel.zek, FOLDER being dir/name made anew, makes FOLDER the current
// folder and returns it; empty, after saying why on standard error, when it cannot.
std::string copyShopFile(const std::string& program, const std::string& source, const std::string& dir,
                         const std::string& name);
// Sets the day of the last daily backup of the shop file in the current folder back by one
// (daily backups on), so that the next start is the first of its day, and removes the archives
// of earlier starts.
void makeNextStartTheFirstOfTheDay();
