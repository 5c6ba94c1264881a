// A copy of a shop file for a benchmark of the program's windows (see shopcopy.h).
// The engine's headers come before Qt's, whose `slots` keyword would break them.
#include "globals.h"
#include "model.h"
#include "typedcursor.h"

#include "shopcopy.h"

#include <QDate>
#include <QDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

// Walks the arguments once. --runs and --dir take the next argument, and the first argument not
// starting with -- becomes the source. Anything else clears the source and stops, so the call
// fails: a second file, an unknown option, --runs when runs is null, or an option with no value
// after it.
bool readShopArguments(int argc, char** argv, const char* usage, std::string& dir, std::string& source, int* runs) {
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        // A count below one, or text atoi cannot read (which gives 0), becomes 1, so --runs 0 sets
        // *runs to 1.
        if (runs && arg == "--runs" && i + 1 < argc) {
            *runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else if (source.empty() && arg.rfind("--", 0) != 0) {
            source = arg;
        } else {
            source.clear();
            break;
        }
    }
    if (source.empty()) std::fprintf(stderr, "usage: %s\n", usage);
    return !source.empty();
}

std::string copyShopFile(const std::string& program, const std::string& source, const std::string& dir,
                         const std::string& name) {
    const std::string folder = dir + "/" + name;
    std::error_code ec;
    // Errors from removing an older copy are ignored. create_directories is given no error code,
    // so it throws if the folder cannot be made.
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(source, folder + "/Korvel.zek", ec);
    if (ec) {
        std::fprintf(stderr, "%s: cannot copy %s: %s\n", program.c_str(), source.c_str(), ec.message().c_str());
        return {};
    }
    // Later opens by bare name, such as makeNextStartTheFirstOfTheDay's, reach the copy only
    // because this folder is made current here.
    QDir::setCurrent(QString::fromStdString(folder));
    return folder;
}

void makeNextStartTheFirstOfTheDay() {
    if (!database.open("Korvel")) throw std::runtime_error("cannot open the shop file");
    {
        dbCursor<Config> config(dbAnyCursor::dbCursorForUpdate);
        if (config.select() == 0) throw std::runtime_error("the shop file has no Config");
        const QDate yesterday = QDate::currentDate().addDays(-1);
        config.get()->lastBackupDate = zenkaTDateTime(yesterday.year(), yesterday.month(), yesterday.day(), 0, 0, 0);
        config.get()->everyday = true;
        config.update();
    }
    database.commit();
    database.close();
    std::error_code ec;
    std::filesystem::remove_all("daily", ec);
}
