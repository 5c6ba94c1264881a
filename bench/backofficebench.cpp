// The back office's roads on the benchmark's shop (see backofficebench.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "reportdefinitions.h"

#include "backofficebench.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QObject>
#include <QTimerEvent>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "check.h"
#include "deliverylistform.h"
#include "globals.h"
#include "poform.h"
#include "profitform.h"
#include "purge.h"
#include "reportbench.h"
#include "reportform.h"
#include "reportframe.h"
#include "salereportform.h"
#include "ui/form.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace shopbench {

namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// A run longer than this is not repeated: the figure is that one run.
constexpr double longestRepeatedRun = 30;

// Notes every pass of the event loop that a road makes (a zero timer fires on each), so that
// the longest time between two of them, or from the start or to the end of the road, is the
// longest the window went without repainting or reading a key.
class PauseWatch : public QObject {
  public:
    void start() {
        longest = 0;
        last = Clock::now();
        timer = startTimer(0);
    }
    void stop() {
        note();
        killTimer(timer);
    }
    void note() {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, secondsBetween(last, now));
        last = now;
    }
    double longest = 0;

  protected:
    void timerEvent(QTimerEvent*) override { note(); }

  private:
    Clock::time_point last;
    int timer = 0;
};

// Answers every window shown modally with OK (yes to a question).
class AnswerYes : public ModalRunner {
  public:
    ModalResult run(Form&) override { return mrOk; }
};

struct Figure {
    double seconds = NAN;
    double longestPause = 0;
    int runs = 0;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// road timed runs times, setUp (untimed) before each run. A road that reports its own pauses
// (the report runner's) gives them back; the watch's are taken otherwise.
Figure timed(int runs, const std::function<void()>& setUp, const std::function<double()>& road) {
    PauseWatch watch;
    std::vector<double> times;
    Figure f;
    for (int r = 0; r < runs; ++r) {
        setUp();
        watch.start();
        const Clock::time_point start = Clock::now();
        const double ownPause = road();
        const double t = secondsBetween(start, Clock::now());
        watch.stop();
        times.push_back(t);
        f.longestPause = std::max(f.longestPause, ownPause >= 0 ? ownPause : watch.longest);
        if (t > longestRepeatedRun) break;
    }
    f.seconds = median(times);
    f.runs = int(times.size());
    return f;
}

std::string shown(double seconds) {
    char text[32];
    if (std::isnan(seconds)) return "-";
    const double ms = seconds * 1e3;
    std::snprintf(text, sizeof text, ms < 10 ? "%.2f ms" : ms < 1000 ? "%.1f ms" : "%.2f s",
                  ms < 1000 ? ms : seconds);
    return text;
}

void print(const std::string& what, const Figure& f, const char* referenceName = nullptr,
           const Figure* reference = nullptr, const std::string& more = {}) {
    std::printf("back office: %-52s %10s  longest pause %10s", what.c_str(), shown(f.seconds).c_str(),
                shown(f.longestPause).c_str());
    if (f.runs == 1) std::printf("  (1 run)");
    if (reference != nullptr)
        std::printf("  %s %s  ratio %.1f", referenceName, shown(reference->seconds).c_str(),
                    f.seconds / reference->seconds);
    std::printf("%s\n", more.c_str());
    std::fflush(stdout);
}

// The process's peak resident memory (mapped files' resident pages included) in MiB since
// the last resetPeakMemory, or since it started when the system cannot reset it.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peakMemoryMiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            double kib = 0;
            status >> kib;
            return kib / 1024;
        }
        std::getline(status, key);
    }
    return NAN;
}

// The newest sale's moment, or the oldest's.
zenkaTDateTime lastSaleMoment(bool oldest = false) {
    dbCursor<SaleOrder> sales;
    dbQuery query("order by");
    query.add(oldest ? zenkaTDateTime::queryAscending("transDate") : zenkaTDateTime::queryDescending("transDate"));
    zenkaTDateTime last;
    sales.setLimit(1);
    if (sales.select(query) > 0) last = sales.get()->transDate;
    database.commit();
    return last;
}

QDate dateOf(double stamp) { return QDate(1899, 12, 30).addDays(qint64(std::floor(stamp))); }
double stampOf(const QDate& d) { return double(QDate(1899, 12, 30).daysTo(d)); }
constexpr double lastMillisecond = 1 - 0.0005 / 86400;

// A sale of the newest day with at least two lines, none voided: the sale a purchase order
// is made from.
dbReference<SaleOrder> recentSaleWithLines(const QDate& day) {
    dbCursor<SaleOrder> sales;
    // Bound by address: they live as long as the query.
    const zenkaTDateTime from(stampOf(day.addDays(-30))), to(stampOf(day) + lastMillisecond);
    dbQuery query;
    query = zenkaTDateTime::queryBetween("transDate", from, to);
    dbReference<SaleOrder> found;
    if (sales.select(query) > 0) {
        do {
            const SaleOrder* s = sales.get();
            if (!s->cancel && s->saleItems.length() >= 2) found = sales.currentRef();
        } while (found.isNull() && sales.next() != nullptr);
    }
    database.commit();
    return found;
}

void briefs(int runs, const QDate& lastDay) {
    TProfitForm form(nullptr);
    for (const auto& [what, day] : {std::make_pair("daily brief of the last day", lastDay),
                                    std::make_pair("daily brief of a day a year back", lastDay.addYears(-1))}) {
        const double from = stampOf(day), to = stampOf(day) + lastMillisecond;
        const Figure brief = timed(
            runs,
            [&] {
                form.fromDate->setValue(zenkaTDateTime(from));
                form.toDate->setValue(zenkaTDateTime(from));
                form.fromTime->setText(QStringLiteral("00:00"));
                form.toTime->setText(QStringLiteral("23:59"));
            },
            [&] {
                form.querySalesBrief();
                return -1.0;
            });
        const Figure detail = timed(runs, [] {}, [&] { return engineSaleDetail(database, from, to).longestPause; });
        print(std::string(what) + " (" + day.toString(Qt::ISODate).toStdString() + ")", brief,
              "sale detail of that day", &detail);
    }
}

void incomeStatements(int runs, const QDate& lastDay) {
    const QDate monthStart(lastDay.year(), lastDay.month(), 1);
    const int fullYear = lastDay.month() == 12 && lastDay.day() == 31 ? lastDay.year() : lastDay.year() - 1;
    struct Range {
        std::string what;
        double from, to;
    };
    const Range ranges[] = {
        {"income statement of the last month (" + monthStart.toString("yyyy-MM").toStdString() + ")",
         stampOf(monthStart), stampOf(monthStart.addMonths(1)) - 1 + lastMillisecond},
        {"income statement of the last full year (" + std::to_string(fullYear) + ")", stampOf(QDate(fullYear, 1, 1)),
         stampOf(QDate(fullYear, 12, 31)) + lastMillisecond},
    };
    for (const Range& r : ranges) {
        const Figure statement =
            timed(runs, [] {}, [&] { return engineIncomeStatement(database, r.from, r.to).longestPause; });
        const Figure receipts =
            timed(runs, [] {}, [&] { return engineSaleReceipts(database, r.from, r.to).longestPause; });
        print(r.what, statement, "銷售收款", &receipts);
    }
}

void drawerBalances(int runs, const QDate& lastDay) {
    for (const int back : {1, 5}) {
        const int year = lastDay.year() - back;
        const double end = stampOf(QDate(year, 12, 31)) + lastMillisecond;
        // On the runner, as the brief and the income statement compute it: the pause is the
        // longest between two of its progress steps.
        const Figure f = timed(runs, [] {}, [&] { return engineDrawerBalance(database, end).longestPause; });
        print("drawer balance at the end of " + std::to_string(year), f);
    }
}

void deliveryList(int runs, const QDate& lastDay) {
    const QDate from = lastDay.addYears(-1).addDays(1);
    TDeliveryListForm list(nullptr);
    list.notComplete->setChecked(false);
    list.fromDate->setDate(from);
    list.toDate->setDate(lastDay);
    StringGrid& g = list.cells();
    auto rowsRead = [&](int rows) {
        list.refreshGrid();
        for (int row = 1; row < std::min(g.rowCount(), rows + 1); ++row) g.rowCells(row);
        return -1.0;
    };
    const Figure firstRows = timed(runs, [&] { g.setDataRows({}); }, [&] { return rowsRead(40); });
    const Figure everyRow = timed(runs, [&] { g.setDataRows({}); }, [&] { return rowsRead(1 << 30); });
    const int notes = list.recordRowCount();
    const std::string range = " (" + std::to_string(notes) + " notes)";
    print("delivery list over the last year, first rows" + range, firstRows);
    print("delivery list over the last year, every row" + range, everyRow);
    StringGrid report;
    int products = 0;
    const Figure ordered = timed(
        runs,
        [&] {
            g.setDataRows({});
            list.refreshGrid();
            report.setColCount(4);
            report.setRowCount(1);
        },
        [&] {
            list.fillProductOrderReport(report);
            products = report.rowCount() - 2;
            return -1.0;
        });
    print("貨品訂貨報表 over the last year (" + std::to_string(products) + " products)", ordered);
    database.commit();
}

void linkedPurchaseLine(int runs, const QDate& lastDay) {
    const dbReference<SaleOrder> sale = recentSaleWithLines(lastDay);
    if (sale.isNull()) {
        std::printf("back office: no sale of two lines in the last month to link a purchase order to\n");
        return;
    }
    std::vector<PurchaseItem> lines;
    {
        dbCursor<SaleOrder> sales;
        const dbArray<dbReference<SaleItem>> items = sales.at(sale)->saleItems;
        dbCursor<SaleItem> saleItems;
        for (size_t i = 0; i < items.length(); ++i) {
            const SaleItem* s = saleItems.at(items[i]);
            PurchaseItem line;
            line.ordered = s->quantity;
            line.price = s->averagePrice;
            line.product = s->product;
            lines.push_back(line);
        }
    }
    // Each line timed alone, as 選擇銷售 adds them one after the other to a new order; the
    // figure is the median line.
    std::vector<double> times;
    Figure perLine;
    for (int r = 0; r < runs; ++r) {
        database.rollback();
        TPOForm form(nullptr);
        form.saleRef = sale;
        for (const PurchaseItem& line : lines) {
            const Figure one = timed(1, [] {}, [&] {
                form.addPurchaseLine(line);
                return -1.0;
            });
            times.push_back(one.seconds);
            perLine.longestPause = std::max(perLine.longestPause, one.longestPause);
        }
    }
    database.rollback();
    perLine.seconds = median(times);
    perLine.runs = runs;
    print("one line linked to a sale line in a purchase order (" + std::to_string(lines.size()) + " lines a run)",
          perLine);
}

void salesChart(int runs) {
    TSaleReportForm chart(nullptr);
    chart.record->setCurrentIndex(4);  // "年": a bar per year, over every year
    const Figure f = timed(runs, [] {}, [&] {
        chart.runSaleAnalysis();
        return -1.0;
    });
    database.commit();
    print("sales chart by year over all years", f);
}

// 銷售詳表 over every year through the report window, shown as on a 1024x768 screen, once: its
// time, its longest pause, and the process's peak memory while it runs and shows its last
// rows. Its questions are answered as its user answers them to see everything (date order,
// returns listed): yes.
void saleDetailOverAllYears() {
    const QDate first = dateOf(lastSaleMoment(true).stamp), last = dateOf(lastSaleMoment().stamp);
    {
        TReportForm form(nullptr);
        form.resize(1024, 768);
        form.fromDate->setValue(zenkaTDateTime(stampOf(first)));
        form.toDate->setDate(last);
        QCoreApplication::processEvents();
        const double before = peakMemoryMiB();
        resetPeakMemory();
        const Figure f = timed(1, [] {}, [&] {
            form.invoiceReport->execute();
            // The user goes to the grand totals at the end.
            form.grid->scrollToBottom();
            QCoreApplication::processEvents();
            return -1.0;
        });
        char more[160];
        std::snprintf(more, sizeof more, "  peak memory %.0f MiB (%.0f MiB before it)", peakMemoryMiB(), before);
        print("sale detail over all years (" + std::to_string(form.cells().rowCount() - 1) + " rows)", f, nullptr,
              nullptr, more);
    }
    database.commit();
}

}  // namespace

namespace {

// The whole-file check of a closed database file, as zekcheck makes it: "" or the first problem.
std::string fileProblem(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) return "cannot open " + file;
    struct stat st;
    fstat(fd, &st);
    void* image = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (image == MAP_FAILED) return "cannot map " + file;
    const dbCheckReport report = dbCheckImage(static_cast<const uint8_t*>(image), size_t(st.st_size), -1);
    munmap(image, size_t(st.st_size));
    if (report.ok) return {};
    return report.problems.empty() ? "not consistent" : report.problems.front();
}

}  // namespace

PurgeFigure purgeOldSales(const std::string& file, int yearsBack) {
    makeApplication();
    PurgeFigure f;
    if (!database.open("Korvel", file.c_str())) return f;
    f.opened = true;
    const QDate day = dateOf(lastSaleMoment().stamp).addYears(-yearsBack);
    f.day = day.toString(Qt::ISODate).toStdString();
    f.cutoff = purgeCutoff(day);
    PauseWatch watch;
    watch.start();
    const Clock::time_point start = Clock::now();
    // The settings window's pacing: a step of 20 ms, then the event loop.
    PurgeRun run(purgeSales, f.cutoff);
    Clock::time_point stepStart = start;
    runPurgeInSteps(run, std::chrono::milliseconds(20), [&] {
        f.longestStep = std::max(f.longestStep, secondsBetween(stepStart, Clock::now()));
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        stepStart = Clock::now();
        return true;
    });
    f.longestStep = std::max(f.longestStep, secondsBetween(stepStart, Clock::now()));
    // Committed as the window commits it: a step at a time, the event loop between.
    const Clock::time_point commit = Clock::now();
    stepStart = commit;
    commitInSteps(database, std::chrono::milliseconds(20), [&] {
        f.longestCommitStep = std::max(f.longestCommitStep, secondsBetween(stepStart, Clock::now()));
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        stepStart = Clock::now();
    });
    f.longestCommitStep = std::max(f.longestCommitStep, secondsBetween(stepStart, Clock::now()));
    f.commitSeconds = secondsBetween(commit, Clock::now());
    f.seconds = secondsBetween(start, Clock::now());
    watch.stop();
    f.longestPause = watch.longest;
    f.removed = run.removed();
    database.close();
    f.check = fileProblem(file);
    return f;
}

void printPurge(const PurgeFigure& engine, double referenceSeconds, const char* referenceName) {
    Figure f;
    f.seconds = engine.seconds;
    f.longestPause = engine.longestPause;
    f.runs = 1;
    Figure reference;
    reference.seconds = referenceSeconds;
    print("purge of the sales up to " + engine.day + " (" + std::to_string(engine.removed) + " sales)", f,
          referenceName, &reference);
    std::printf("  the longest step of the purge %s, its commit %s (its longest step %s); the file after the "
                "purge: %s\n",
                shown(engine.longestStep).c_str(), shown(engine.commitSeconds).c_str(),
                shown(engine.longestCommitStep).c_str(),
                engine.check.empty() ? "consistent (the whole-file check)" : ("NOT consistent: " + engine.check).c_str());
    std::fflush(stdout);
}

bool runBackOffice(const std::string& file, int runs) {
    makeApplication();
    if (!database.open("Korvel", file.c_str())) return false;
    // Headless, a question or a message would wait for ever: each is answered as a user who
    // wants to see everything answers it. (The sales chart opens on this month, which the
    // sample shop's history may not reach: it says 沒有資料 before its timed runs.)
    AnswerYes yes;
    setModalRunner(&yes);
    const zenkaTDateTime last = lastSaleMoment();
    const QDate lastDay = dateOf(last.stamp);
    std::printf("\nback office on the engine's shop, the newest sale on %s; median of %d runs\n",
                lastDay.toString(Qt::ISODate).toStdString().c_str(), runs);
    std::fflush(stdout);
    deliveryList(runs, lastDay);
    linkedPurchaseLine(runs, lastDay);
    briefs(runs, lastDay);
    incomeStatements(runs, lastDay);
    drawerBalances(runs, lastDay);
    salesChart(runs);
    saleDetailOverAllYears();
    setModalRunner(nullptr);
    database.rollback();
    database.close();
    return true;
}

}  // namespace shopbench
