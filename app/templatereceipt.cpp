// A receipt on the shop's Excel template (see templatereceipt.h).
#include "templatereceipt.h"

#include "typedcursor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "moneytext.h"
#include "shareddialogs.h"
#include "zekexcel.h"

namespace {

// A cell of the map ("B10"); nothing for an empty address or one the map editor would not
// have taken (a column beyond A..Z, no row).
struct CellAddress {
    int column = 0;
    int row = 0;
    bool valid() const { return column > 0 && row > 0; }
};

CellAddress cellAddress(const char* text) {
    const QString address = QString::fromUtf8(text ? text : "").trimmed();
    if (address.size() < 2) return {};
    const QChar letter = address.front();
    if (letter < QLatin1Char('A') || letter > QLatin1Char('Z')) return {};
    bool ok = false;
    const int row = address.mid(1).toInt(&ok);
    if (!ok || row < 1) return {};
    return {letter.unicode() - 64, row};
}

// The column of an item field: its first character; 0 when there is none.
int itemColumn(const char* text) {
    const QString column = QString::fromUtf8(text ? text : "").trimmed();
    if (column.isEmpty()) return 0;
    const QChar letter = column.front();
    return letter >= QLatin1Char('A') && letter <= QLatin1Char('Z') ? letter.unicode() - 64 : 0;
}

}  // namespace

QString templatePrinter() {
    dbCursor<ExcelFormat> maps;
    if (maps.select() == 0) return {};
    const char* printer = maps.get()->printer;
    return QString::fromUtf8(printer ? printer : "");
}

QString discountRateText(const QString& amount, const QString& charged) {
    const double before = parseMoney(amount.trimmed().toStdString());
    if (!(before > 0)) return {};
    const double net = parseMoney(charged.trimmed().toStdString());
    return QString::fromStdString(formatReal((before - net) * 100 / before, 1)) + QLatin1Char('%');
}

namespace {

// A receipt ready to print: the template copied, the map's cells read. It needs nothing of the
// shop file, so its pages can be printed on a worker thread.
struct TemplateJob {
    std::unique_ptr<QTemporaryDir> folder;
    QString copy;
    QString templateFile;
    std::vector<std::pair<CellAddress, QString>> header;
    std::array<int, TemplateReceipt::itemFieldCount> columns{};
    CellAddress pageCell;
    int startLine = 0;
    int endLine = 0;
    std::vector<TemplateReceipt::Item> items;
    QString printer;
};

// Reads the map and copies the template; nothing, after saying why over owner, when it cannot.
std::unique_ptr<TemplateJob> prepareTemplateJob(const TemplateReceipt& receipt, QWidget* owner) {
    dbCursor<ExcelFormat> maps;
    if (maps.select() == 0) {
        showMessageBox(QStringLiteral("找不到 Excel 格式檔案."), owner);
        return nullptr;
    }
    const ExcelFormat map = *maps.get();
    auto job = std::make_unique<TemplateJob>();
    job->templateFile = QString::fromUtf8(map.excel ? map.excel : "");
    if (job->templateFile.isEmpty() || !QFileInfo(job->templateFile).isFile()) {
        showMessageBox(QStringLiteral("找不到 Excel 格式檔案."), owner);
        return nullptr;
    }
    // A block without a row would never get through the items.
    job->startLine = map.startLine;
    job->endLine = map.endLine;
    if (job->startLine < 1 || job->endLine < job->startLine) {
        showMessageBox(QStringLiteral("Excel 格式的貨品開始行和結束行錯誤, 不能列印."), owner);
        return nullptr;
    }

    // The copy keeps the template's own name, so its kind (.xlsx, .xls) goes with it.
    job->folder = std::make_unique<QTemporaryDir>();
    job->copy = job->folder->filePath(QFileInfo(job->templateFile).fileName());
    if (!job->folder->isValid() || !QFile::copy(job->templateFile, job->copy)) {
        showMessageBox(QStringLiteral("無法開啟 Excel 格式檔案 ") + job->templateFile + QLatin1Char('.'), owner);
        return nullptr;
    }
    for (const auto& [field, text] : receipt.header) {
        const CellAddress cell = cellAddress(map.*field);
        if (cell.valid()) job->header.emplace_back(cell, text);
    }
    job->columns = {itemColumn(map.productId), itemColumn(map.productName), itemColumn(map.unit),
                    itemColumn(map.quantity),  itemColumn(map.price),       itemColumn(map.amount),
                    itemColumn(map.discount),  itemColumn(map.discountRate)};
    job->pageCell = cellAddress(map.page);
    job->items = receipt.items;
    job->printer = receipt.printer;
    return job;
}

// Fills the copy page by page and prints each page, copies times over; the first failure
// ends it. The message for the user, or an empty text when every page was printed.
QString printTemplatePages(TemplateJob& job, int copies) {
    TZekExcel excel(job.copy);
    if (excel.fileName.isEmpty())
        return QStringLiteral("無法開啟 Excel 格式檔案 ") + job.templateFile + QLatin1Char('.');
    for (const auto& [cell, text] : job.header) excel.setCellValue(cell.column, cell.row, text);
    for (int copy = 0; copy < copies; ++copy) {
        size_t next = 0;
        for (int page = 1; next < job.items.size(); ++page) {
            if (job.pageCell.valid())
                excel.setCellValue(job.pageCell.column, job.pageCell.row, QString::number(page));
            for (int row = job.startLine; row <= job.endLine; ++row)
                for (int column : job.columns)
                    if (column > 0) excel.setCellValue(column, row, QString());
            for (int row = job.startLine; row <= job.endLine && next < job.items.size(); ++row, ++next)
                for (int f = 0; f < TemplateReceipt::itemFieldCount; ++f)
                    if (job.columns[size_t(f)] > 0)
                        excel.setCellValue(job.columns[size_t(f)], row, job.items[next][size_t(f)]);
            const QString failure = excel.printQuietly(job.printer);
            if (!failure.isEmpty()) return failure;
        }
    }
    return {};
}

// The receipts printed behind the window, one after another on one worker thread: LibreOffice
// takes seconds a workbook, which the window does not wait for. A failure is said on the
// window's thread, over the window while it is open.
class TemplateQueue;
TemplateQueue& templateQueue();

class TemplateQueue {
  public:
    ~TemplateQueue() { waitForAll(); }

    void add(std::unique_ptr<TemplateJob> job, QPointer<QWidget> owner, int copies) {
        std::unique_lock<std::mutex> hold(lock);
        jobs.push_back({std::shared_ptr<TemplateJob>(std::move(job)), owner, copies});
        ++pending;
        if (!worker.joinable()) {
            // The pages go through Qt (the workbook, LibreOffice's process): they must be done
            // before the application object goes, not in the static destructors after it.
            static const bool finishedWithTheApplication = [] {
                qAddPostRoutine([] { templateQueue().waitForAll(); });
                return true;
            }();
            (void)finishedWithTheApplication;
            worker = std::thread([this] { work(); });
        }
        wake.notify_all();
    }

    void waitForAll() {
        std::unique_lock<std::mutex> hold(lock);
        done.wait(hold, [this] { return pending == 0; });
        stopping = true;
        wake.notify_all();
        hold.unlock();
        if (worker.joinable()) worker.join();
        hold.lock();
        stopping = false;
    }

  private:
    struct Entry {
        std::shared_ptr<TemplateJob> job;
        QPointer<QWidget> owner;
        int copies;
    };

    void work() {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            wake.wait(hold, [this] { return stopping || !jobs.empty(); });
            if (jobs.empty()) return;
            Entry entry = std::move(jobs.front());
            jobs.pop_front();
            hold.unlock();
            const QString failure = printTemplatePages(*entry.job, entry.copies);
            entry.job.reset();  // the copy goes with its folder
            QCoreApplication* application = QCoreApplication::instance();
            if (!failure.isEmpty() && application) {
                // Said on the window's thread; only said, so nothing of it reaches a sale the
                // window has moved on to.
                QMetaObject::invokeMethod(
                    application,
                    [failure, owner = entry.owner] { showMessageBox(failure, owner.data()); },
                    Qt::QueuedConnection);
            }
            hold.lock();
            --pending;
            done.notify_all();
        }
    }

    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable done;
    std::deque<Entry> jobs;
    int pending = 0;
    bool stopping = false;
    std::thread worker;
};

TemplateQueue& templateQueue() {
    static TemplateQueue queue;
    return queue;
}

}  // namespace

bool printTemplateReceipt(const TemplateReceipt& receipt, QWidget* owner) {
    const std::unique_ptr<TemplateJob> job = prepareTemplateJob(receipt, owner);
    if (!job) return false;
    const QString failure = printTemplatePages(*job, 1);
    if (failure.isEmpty()) return true;
    showMessageBox(failure, owner);
    return false;
}

bool printTemplateReceiptBehind(const TemplateReceipt& receipt, QWidget* owner, int copies) {
    std::unique_ptr<TemplateJob> job = prepareTemplateJob(receipt, owner);
    if (!job) return false;
    templateQueue().add(std::move(job), QPointer<QWidget>(owner), copies);
    return true;
}

void finishTemplateReceipts() {
    templateQueue().waitForAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}
