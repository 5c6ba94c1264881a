// excelreceipt_bench: how long the window's thread stops while an Excel-format receipt prints
// (bench layer), run by hand where LibreOffice is installed.
//
//   excelreceipt_bench [--runs N]
//
// A new shop in a temporary folder, its Excel map on a template of one sheet, and a private
// cupsd (as the tests start it) whose queue writes each job to a file. For N receipts of ten
// lines (default 3) it prints, in milliseconds:
//   held    the receipt printed while the window waits for it (the delivery note's way): the
//           whole call, LibreOffice's conversion and the job;
//   pause   the receipt printed behind the window (the sale's way): the longest stop of the
//           window's thread, timed by a 1 ms timer, from the call until the job reached the
//           paper.
#include "model.h"
#include "typedcursor.h"

#include "ui/application.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../platform/tests/privatecupsd.h"
#include "defaultlayouts.h"
#include "firstrun.h"
#include "globals.h"
#include "migrations.h"
#include "templatereceipt.h"
#include "workbook.h"
#include "workbookprint.h"

int main(int argc, char** argv) {
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: excelreceipt_bench [--runs N]\n");
            return 2;
        }
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Application app(argc, argv);
    if (workbookPrintSystem().officeProgram().empty()) {
        std::fprintf(stderr, "LibreOffice is not installed: nothing to time\n");
        return 1;
    }
    PrivateCupsd cupsd;
    if (!cupsd.start() || !cupsd.addQueue("Bench")) {
        std::fprintf(stderr, "no private cupsd: %s\n", qPrintable(cupsd.failure()));
        return 1;
    }
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    if (!database.open("Korvel")) return 1;
    writeFirstRunRecords(database);
    runDataMigrations(database);
    const QString templatePath = folder.filePath("invoice.xlsx");
    {
        Workbook book;
        book.setText(1, 1, 1, "發票");
        book.save(templatePath.toStdString());
        zenkaBuffer texts;
        dbCursor<ExcelFormat> maps(dbAnyCursor::dbCursorForUpdate);
        if (maps.select() != 1) return 1;
        fillDefaultExcelFormat(*maps.get(), texts, templatePath.toStdString());
        maps.get()->startLine = 17;
        maps.get()->endLine = 30;
        maps.get()->printer = texts.add("Bench");
        maps.update();
        database.commit();
    }
    TemplateReceipt receipt;
    receipt.printer = QStringLiteral("Bench");
    receipt.header = {{&ExcelFormat::customer, QStringLiteral("李小明")},
                      {&ExcelFormat::id, QStringLiteral("501")}};
    for (int i = 0; i < 10; ++i)
        receipt.items.push_back({QStringLiteral("4710088412345"), QStringLiteral("特級高山烏龍茶葉禮盒裝"),
                                 QStringLiteral("個"), QStringLiteral("1"), QStringLiteral("100.00"),
                                 QStringLiteral("100.00"), QStringLiteral("100.00"), QString()});

    std::printf("Excel-format receipt of 10 lines, LibreOffice %s, %d runs\n",
                workbookPrintSystem().officeProgram().c_str(), runs);
    std::printf("%4s %10s %10s\n", "run", "held ms", "pause ms");
    int printed = 0;
    for (int run = 1; run <= runs; ++run) {
        QElapsedTimer held;
        held.start();
        printTemplateReceipt(receipt, nullptr);
        const qint64 heldMs = held.elapsed();
        cupsd.outputs("Bench", ++printed, 60000);

        qint64 longest = 0;
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTick.restart());
        });
        sinceTick.start();
        ticker.start();
        printTemplateReceiptBehind(receipt, nullptr, 1);
        ++printed;
        QElapsedTimer waited;
        waited.start();
        while (cupsd.outputs("Bench", 0, 0).size() < printed && waited.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longest = std::max(longest, sinceTick.elapsed());
        ticker.stop();
        std::printf("%4d %10lld %10lld\n", run, static_cast<long long>(heldMs),
                    static_cast<long long>(longest));
        std::fflush(stdout);
    }
    finishTemplateReceipts();
    database.rollback();
    database.close();
    return 0;
}
