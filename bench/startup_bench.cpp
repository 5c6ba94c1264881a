// startup_bench: the program's start, up to its login window, on a copy of a shop file (bench
// layer, run by hand): the first start of a day, which makes the day's backup, and the later
// starts of that day, each with the file in the page cache and dropped from it.
//
//   startup_bench [--runs N] [--dir FOLDER] SHOPFILE
//
// SHOPFILE is a shop file, e.g. one made by korvel-sample. It is copied to
// FOLDER/korvel-startup (FOLDER defaults to /tmp), made the current folder, and the program
// starts there as in its shop folder, on the offscreen platform. A start is the login window
// made and shown, which is the program's start-up (the database opened, the data steps, the
// settings window, the daily backup); the figure ends when the window is up. For a first
// start of the day it also says when the day's archive was finished. Before each first start
// the file is set back a day (Config.lastBackupDate) outside the timing. One untimed start
// comes first (the copy's first start may bring the file up to the program's version). The
// medians of N runs each (5 by default); the copy is removed at the end.
// The engine's headers come before Qt's, whose `slots` keyword would break them.
#include "globals.h"
#include "model.h"
#include "typedcursor.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "benchhost.h"
#include "loginform.h"
#include "ui/application.h"

namespace {

constexpr const char* shopFile = "Korvel.zek";

double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Sets the day of the last daily backup back by one, so that the next start is the first of
// its day, and removes the archives of earlier starts.
void makeNextStartTheFirstOfTheDay() {
    if (!database.open("Korvel")) throw std::runtime_error("cannot open the shop file");
    {
        dbCursor<Config> config(dbAnyCursor::dbCursorForUpdate);
        if (config.select() == 0) throw std::runtime_error("the shop file has no Config");
        const QDate yesterday = QDate::currentDate().addDays(-1);
        config.get()->lastBackupDate =
            zenkaTDateTime(yesterday.year(), yesterday.month(), yesterday.day(), 0, 0, 0);
        config.update();
    }
    database.commit();
    database.close();
    std::error_code ec;
    std::filesystem::remove_all("daily", ec);
}

struct Start {
    double loginUp = 0;   // seconds to the login window
    double archived = 0;  // seconds until the day's archive was written (first starts)
};

Start startOnce(bool cold) {
    if (cold) evict(shopFile);
    Start s;
    const auto start = Clock::now();
    auto login = std::make_unique<TLoginForm>();
    login->show();
    QApplication::processEvents();
    s.loginUp = secondsSince(start);
    login.reset();  // waits for an archive still being written
    s.archived = secondsSince(start);
    database.close();
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    ShopCopyArguments arguments;
    arguments.runs = 5;
    const bool read = readShopCopyArguments(argc, argv, arguments);
    const int runs = arguments.runs;
    const std::string dir = arguments.dir, source = arguments.shopFile;
    if (!read) {
        std::fprintf(stderr, "usage: startup_bench [--runs N] [--dir FOLDER] SHOPFILE\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Application application(argc, argv);

    const std::string folder = dir + "/korvel-startup";
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(source, folder + "/" + shopFile, ec);
    if (ec) {
        std::fprintf(stderr, "startup_bench: cannot copy %s: %s\n", source.c_str(),
                     ec.message().c_str());
        return 1;
    }
    QDir::setCurrent(QString::fromStdString(folder));
    std::printf("startup_bench: %s (%.0f MiB) copied to %s (%s); %d runs each\n", source.c_str(),
                double(std::filesystem::file_size(folder + "/" + shopFile)) / 1048576.0,
                folder.c_str(), fileSystemOf(folder).c_str(), runs);
    std::printf("machine: %u cores, load average %s\n", std::thread::hardware_concurrency(),
                loadAverage().c_str());
    std::fflush(stdout);

    int status = 0;
    try {
        startOnce(false);  // untimed: the copy's first start
        std::printf("\n%-40s%16s%22s\n", "start (median of runs)", "login window",
                    "day's archive written");
        for (bool first : {true, false}) {
            for (bool cold : {false, true}) {
                std::vector<double> up, archived;
                for (int r = 0; r < runs; r++) {
                    if (first) makeNextStartTheFirstOfTheDay();
                    const Start s = startOnce(cold);
                    up.push_back(s.loginUp);
                    archived.push_back(s.archived);
                }
                char label[64], archive[32] = "-";
                std::snprintf(label, sizeof label, "%s, %s", first ? "first start of the day" : "later start",
                              cold ? "file not cached" : "file cached");
                if (first) std::snprintf(archive, sizeof archive, "%.2f s", median(archived));
                std::printf("%-40s%14.0f ms%22s\n", label, median(up) * 1000, archive);
                std::fflush(stdout);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "startup_bench: %s\n", e.what());
        status = 1;
    }
    std::printf("\nload average %s\n", loadAverage().c_str());
    QDir::setCurrent(QString::fromStdString(dir));
    std::filesystem::remove_all(folder, ec);
    return status;
}
