// pause_bench: the longest pause of the window's thread (bench layer, run by hand) while the
// program does what holds a shop's windows longest on a big shop: 執行備份, a sale saved with
// the backup after each sale on, the next sale scanned and saved during that backup, the first start of a day up to the login window, the sales
// list's 尋找 over all years, a search by 客戶編號 and by 銷售編號, and the product list's
// opening.
//
//   pause_bench [--dir FOLDER] SHOPFILE
//
// SHOPFILE is a shop file, e.g. the busy one of `korvel-sample --size busy`. It is copied to
// FOLDER/korvel-pause (FOLDER defaults to /tmp), made the current folder, and the program runs
// there headless (offscreen), through the windows' own functions: the login window for the
// start, the settings window's 執行備份 button, backupAfterSale after a stored sale (as the sale
// screen calls it), the sales list's querySales, the product list made and shown, and the sale
// screen's scan and save of the next sale while the last one's archive copies the file (its pages
// dropped from the page cache first). A timer on
// the window's thread notes the longest gap between turns of its event loop while each runs:
// the longest the window would go without painting or reading a key. Each item runs in the
// event loop and lasts until its work is done, work left to other threads included: 執行備份
// until its closing message, the sale's backup until its archive is in place, the start until
// the login window is shown. The copy is removed at the end.
// The engine's headers come before Qt's, whose `slots` keyword would break them.
#include "globals.h"
#include "model.h"
#include "typedcursor.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDate>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "backup.h"
#include "benchhost.h"
#include "loginform.h"
#include "productlistform.h"
#include "settingform.h"
#include "shopcopy.h"
#include "soform.h"
#include "solistform.h"
#include "ui/application.h"
#include "ui/filedialogs.h"
#include "ui/form.h"
#include "ui/prompt.h"

namespace {

constexpr const char* shopFile = "Korvel.zek";

// Answers every window the program shows modally: a file dialog with fileName, a message or a
// question with OK, and notes the last message's text.
class AnsweringRunner : public ModalRunner {
  public:
    QString fileName;
    QString lastMessage;
    ModalResult run(Form& form) override {
        if (auto* dialog = dynamic_cast<FileDialog*>(&form)) {
            dialog->FileName = fileName;
            return mrOk;
        }
        if (auto* prompt = dynamic_cast<Prompt*>(&form)) {
            lastMessage = prompt->promptText();
            return mrOk;
        }
        return mrCancel;
    }
};

// The longest gap between turns of the window thread's event loop while work runs: work
// starts from the loop, and the loop runs until done() says the work has ended.
struct Pause {
    double longestMs = 0;
    double totalMs = 0;
};

Pause measure(const std::function<void()>& work, const std::function<bool()>& done = [] { return true; },
              int limitSeconds = 600) {
    QElapsedTimer clock;
    clock.start();
    qint64 lastTurn = 0;
    Pause pause;
    QTimer beat;
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        pause.longestMs = std::max(pause.longestMs, double(now - lastTurn) / 1e6);
        lastTurn = now;
    });
    bool started = false, ended = false;
    QTimer::singleShot(0, [&] {
        lastTurn = clock.nsecsElapsed();
        beat.start();
        started = true;
        work();
        ended = true;
    });
    while (!started || !ended || !done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (clock.elapsed() > limitSeconds * 1000) throw std::runtime_error("the work did not end in time");
    }
    // The last stretch counts too: up to the turn after the work ended, which paints it.
    QCoreApplication::processEvents();
    const qint64 now = clock.nsecsElapsed();
    pause.longestMs = std::max(pause.longestMs, double(now - lastTurn) / 1e6);
    pause.totalMs = double(now) / 1e6;
    return pause;
}

void report(const char* what, const Pause& p) {
    std::printf("%-46s%12.0f ms%12.2f s\n", what, p.longestMs, p.totalMs / 1000);
    std::fflush(stdout);
}

// The customer of the sale in the middle of the table and that sale's number.
struct Sought {
    QString customerId;
    int saleNumber = 0;
};

Sought someSaleAndCustomer() {
    Sought s;
    dbCursor<SaleOrder> sales;
    const int count = sales.select();
    if (count <= 0) throw std::runtime_error("the shop has no sales");
    int i = 0;
    for (SaleOrder* sale = sales.first(); sale; sale = sales.next(), ++i) {
        if (i < count / 2) continue;
        if (s.saleNumber == 0) s.saleNumber = sale->id;
        if (!sale->customer.isNull()) {
            dbCursor<Customer> customers;
            s.customerId = QString::fromUtf8(customers.at(sale->customer)->id);
            break;
        }
    }
    return s;
}

QDateTime modified(const QString& path) { return QFileInfo(path).lastModified(); }

// The barcode of a product with stock, for the sale screen's scan.
QString barcodeInStock() {
    dbCursor<Product> products;
    for (Product* p = products.select() > 0 ? products.first() : nullptr; p != nullptr;
         p = products.next() ? products.get() : nullptr) {
        if (p->barcode != nullptr && *p->barcode != '\0' && p->totalQuantity > 10) return QString::fromUtf8(p->barcode);
    }
    throw std::runtime_error("the shop has no product with stock and a barcode");
}

// Drops the file's pages from the page cache (those no process has mapped).
void dropFromPageCache(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

double millisecondsOf(const std::function<void()>& work) {
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = "/tmp", source;
    if (!readShopArguments(argc, argv, "pause_bench [--dir FOLDER] SHOPFILE", dir, source)) return 2;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Application application(argc, argv);
    AnsweringRunner runner;
    setModalRunner(&runner);

    const std::string folder = copyShopFile("pause_bench", source, dir, "korvel-pause");
    if (folder.empty()) return 1;
    std::error_code ec;
    std::printf("pause_bench: %s (%.0f MiB) copied to %s (%s)\n", source.c_str(),
                double(std::filesystem::file_size(folder + "/" + shopFile)) / 1048576.0, folder.c_str(),
                fileSystemOf(folder).c_str());
    std::printf("machine: %u cores, load average %s\n", std::thread::hardware_concurrency(), loadAverage().c_str());
    std::fflush(stdout);

    int status = 0;
    try {
        // Untimed: the copy's first start may bring the file up to the program's version.
        {
            const auto start = Clock::now();
            auto login = std::make_unique<TLoginForm>();
            login.reset();
            database.close();
            std::printf("first open of the copy (data steps, new indexes): %.2f s\n", secondsSince(start));
        }
        makeNextStartTheFirstOfTheDay();
        std::printf("\n%-46s%15s%14s\n", "the window's thread, while", "longest pause", "whole");

        std::unique_ptr<TLoginForm> login;
        report("first start of the day, to the login window", measure([&] {
                   login = std::make_unique<TLoginForm>();
                   login->show();
               }));
        finishDailyBackup();

        const Sought sought = someSaleAndCustomer();
        database.commit();
        {
            std::unique_ptr<TSOListForm> list;
            report("sales list opened (yesterday and today)", measure([&] { list = std::make_unique<TSOListForm>(nullptr); }));
            list->fromDate->setDate(QDate(1990, 1, 1));
            report("sales list 尋找 over all years, first time", measure([&] { list->querySales(); }));
            report("sales list 尋找 over all years, again", measure([&] { list->querySales(); }));
            list->customer->setText(sought.customerId);
            report(qPrintable(QStringLiteral("search by 客戶編號 %1").arg(sought.customerId)),
                   measure([&] { list->querySales(); }));
            std::printf("%46s%d sales\n", "", list->recordRowCount());
            list->customer->clear();
            list->id->setText(QString::number(sought.saleNumber));
            report(qPrintable(QStringLiteral("search by 銷售編號 %1").arg(sought.saleNumber)),
                   measure([&] { list->querySales(); }));
            std::printf("%46s%d sales\n", "", list->recordRowCount());
        }
        database.commit();
        {
            std::unique_ptr<TProductListForm> products;
            report("product list opened", measure([&] {
                       products = std::make_unique<TProductListForm>(nullptr);
                       products->show();
                   }));
        }
        database.commit();

        {
            TSettingForm settings(nullptr, database);
            const QString archive = QDir::current().absoluteFilePath(QStringLiteral("pause-backup.zkb"));
            runner.fileName = archive;
            runner.lastMessage.clear();
            report("執行備份", measure([&] { settings.backup->click(); },
                                       [&] { return !runner.lastMessage.isEmpty(); }));
            std::printf("%46s%s %.0f MiB\n", "", qPrintable(runner.lastMessage),
                        double(QFileInfo(archive).size()) / 1048576.0);
            QFile::remove(archive);
        }

        {
            {
                dbCursor<Config> config(dbAnyCursor::dbCursorForUpdate);
                config.select();
                config.get()->everytime = true;
                config.update();
            }
            database.commit();
            dbCursor<Config> config;
            config.select();
            const int slot = std::max<int>(config.get()->lastSaleBackup, 0);
            const QString archive = QDir::current().absoluteFilePath(QStringLiteral("sale/Korvel%1.zkb").arg(slot));
            const QDateTime before = modified(archive);
            QWidget saleWindow;
            report("a sale saved, with the backup after each sale", measure(
                       [&] {
                           // The sale screen's save: the sale committed, then its backup.
                           SaleOrder sale;
                           sale.id = sought.saleNumber + 10000000;
                           const QDate today = QDate::currentDate();
                           sale.transDate = zenkaTDateTime(today.year(), today.month(), today.day(), 12, 0, 0);
                           sale.remark = const_cast<char*>("");
                           sale.name = const_cast<char*>("");
                           insert(sale);
                           database.commit();
                           backupAfterSale(database, &saleWindow);
                       },
                       // In place, and no longer written to.
                       [&] {
                           return QFileInfo::exists(archive) && modified(archive) != before &&
                                  modified(archive).msecsTo(QDateTime::currentDateTime()) > 300;
                       }));
        }
        finishDailyBackup();
        database.commit();
        {
            // The next customer's sale, scanned and saved on the sale screen while the last
            // sale's archive copies the shop file, whose pages were dropped from the page cache
            // first (a shop PC whose memory cannot hold the file reads it from the disk).
            const QString barcode = barcodeInStock();
            database.commit();
            TSOForm screen(nullptr);
            if (screen.category->count() > 0) {
                screen.category->setCurrentIndex(0);
                screen.categoryChange();
            }
            int number = sought.saleNumber + 10000000;
            auto scan = [&] {
                if (screen.lineCount() == 0) screen.id->setText(QString::number(++number));
                screen.quantity->setText(QStringLiteral("1"));
                screen.barcode->setText(barcode);
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                screen.barcodeKeyPress(enter);
            };
            auto payAndSave = [&] {
                screen.receive->setText(QStringLiteral("9999999"));
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                screen.receiveKeyPress(enter);
                screen.saveActionExecute();
            };
            scan();
            dbCursor<Config> config;
            config.select();
            const int slot = std::max<int>(config.get()->lastSaleBackup, 0);
            database.commit();
            const QString archive = QDir::current().absoluteFilePath(QStringLiteral("sale/Korvel%1.zkb").arg(slot));
            const QDateTime before = modified(archive);
            dropFromPageCache(QDir::current().absoluteFilePath(QString::fromLatin1(shopFile)));
            double scanMs = 0, saveMs = 0;
            bool nextSaved = false;
            report("the next sale, during that sale's archive", measure(
                       [&] {
                           payAndSave();  // the archive of this sale starts
                           // The cashier's first scan of the next customer, a moment later.
                           QTimer::singleShot(200, [&] {
                               scanMs = millisecondsOf(scan);
                               QTimer::singleShot(0, [&] {
                                   saveMs = millisecondsOf(payAndSave);
                                   nextSaved = true;
                               });
                           });
                       },
                       [&] {
                           return nextSaved && QFileInfo::exists(archive) && modified(archive) != before &&
                                  modified(archive).msecsTo(QDateTime::currentDateTime()) > 300;
                       }));
            std::printf("%46sthe next sale's scan %.0f ms, its save %.0f ms\n", "", scanMs, saveMs);
            finishDailyBackup();
        }
        login.reset();
        database.close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pause_bench: %s\n", e.what());
        status = 1;
    }
    std::printf("\nload average %s\n", loadAverage().c_str());
    setModalRunner(nullptr);
    QDir::setCurrent(QString::fromStdString(dir));
    std::filesystem::remove_all(folder, ec);
    return status;
}
