// backuppause_bench: the longest pause of the window's thread while the shop is backed up
// (bench layer, run by hand): 執行備份 through the settings window, and a sale's commit
// followed by what the sale screen does after it with the backup after every sale on.
//
//   backuppause_bench [--runs N] [--dir FOLDER] SHOPFILE
//
// SHOPFILE (e.g. one made by korvel-sample) is copied to FOLDER/korvel-backuppause (FOLDER
// defaults to /tmp) and opened there on the offscreen platform. A timer of the window's
// thread ticks every 2 ms; the figure is the longest gap between two ticks from the start of
// the action until its archive is written, and the time to that end. The medians of N runs
// (3 by default); the copy is removed at the end.
// The engine's headers come before Qt's, whose `slots` keyword would break them.
#include "globals.h"
#include "model.h"
#include "typedcursor.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "backup.h"
#include "benchhost.h"
#include "firstrun.h"
#include "settingform.h"
#include "ui/application.h"
#include "ui/filedialogs.h"
#include "ui/form.h"

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? NAN : v[v.size() / 2];
}

// Answers every modal window at once: the save dialog with the archive's name, every
// message with OK.
class Answers : public ModalRunner {
  public:
    QString fileName;
    ModalResult run(Form& form) override {
        if (auto* dialog = dynamic_cast<FileDialog*>(&form)) dialog->FileName = fileName;
        form.setModalResult(mrOk);
        return mrOk;
    }
};

struct Pause {
    double longest = 0;  // seconds
    double total = 0;
};

// Runs action from the event loop of the window's thread and measures its ticks.
Pause measure(const std::function<void()>& action) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticks;
    ticks.setInterval(2);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticks.start();
    bool done = false;
    QTimer::singleShot(0, [&] {
        last = clock.nsecsElapsed();
        action();
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 end = clock.nsecsElapsed();
    longest = std::max(longest, end - last);
    ticks.stop();
    return {double(longest) / 1e9, double(end) / 1e9};
}

void setConfig(const std::function<void(Config&)>& change) {
    dbCursor<Config> config(dbAnyCursor::dbCursorForUpdate);
    if (config.select() == 0) throw std::runtime_error("the shop file has no Config");
    change(*config.get());
    config.update();
    database.commit();
}

}  // namespace

int main(int argc, char** argv) {
    ShopCopyArguments arguments;
    arguments.runs = 3;
    const bool read = readShopCopyArguments(argc, argv, arguments);
    const int runs = arguments.runs;
    const std::string dir = arguments.dir, source = arguments.shopFile;
    if (!read) {
        std::fprintf(stderr, "usage: backuppause_bench [--runs N] [--dir FOLDER] SHOPFILE\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Application application(argc, argv);
    const std::string folder = dir + "/korvel-backuppause";
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(source, folder + "/Korvel.zek", ec);
    if (ec) {
        std::fprintf(stderr, "backuppause_bench: cannot copy %s: %s\n", source.c_str(), ec.message().c_str());
        return 1;
    }
    QDir::setCurrent(QString::fromStdString(folder));
    std::printf("backuppause_bench: %s (%.0f MiB) in %s (%s); %d runs each; load average %s\n",
                source.c_str(), double(std::filesystem::file_size(folder + "/Korvel.zek")) / 1048576.0,
                folder.c_str(), fileSystemOf(folder).c_str(), runs, loadAverage().c_str());
    if (!database.open("Korvel")) {
        std::fprintf(stderr, "backuppause_bench: cannot open the shop file\n");
        return 1;
    }
    Answers answers;
    setModalRunner(&answers);
    int status = 0;
    try {
        setConfig([](Config& c) {
            c.everyday = false;
            c.everytime = true;
        });
        std::printf("\n%-52s%16s%16s\n", "action (median of runs)", "longest pause", "archive done");
        std::vector<double> longest, total;
        for (int r = 0; r < runs; r++) {
            TSettingForm form(nullptr, database);
            answers.fileName = QDir(QString::fromStdString(folder)).filePath("ondemand.zkb");
            QFile::remove(answers.fileName);
            const Pause p = measure([&] { form.backupClick(); });
            longest.push_back(p.longest);
            total.push_back(p.total);
        }
        std::printf("%-52s%13.0f ms%14.2f s\n", "執行備份", median(longest) * 1000, median(total));
        longest.clear();
        total.clear();
        for (int r = 0; r < runs; r++) {
            double screenBack = 0;
            const Pause p = measure([&] {
                QElapsedTimer clock;
                clock.start();
                SaleOrder sale;
                sale.id = 900000000 + r;
                sale.transDate = zenkaTDateTime(2026, 3, 5, 10, 0, 0);
                insert(sale);
                database.commit();
                backupAfterSale(database);  // as the sale screen after the save
                screenBack = double(clock.nsecsElapsed()) / 1e9;
            });
            // The archive the sale handed on is written meanwhile; its end is not the screen's.
            QElapsedTimer clock;
            clock.start();
            finishDailyBackup();
            longest.push_back(std::max(p.longest, screenBack));
            total.push_back(p.total + double(clock.nsecsElapsed()) / 1e9);
        }
        std::printf("%-52s%13.0f ms%14.2f s\n", "a sale saved, backup after every sale", median(longest) * 1000,
                    median(total));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "backuppause_bench: %s\n", e.what());
        status = 1;
    }
    setModalRunner(nullptr);
    database.close();
    QDir::setCurrent(QString::fromStdString(dir));
    std::filesystem::remove_all(folder, ec);
    return status;
}
