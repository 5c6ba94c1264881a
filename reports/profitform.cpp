// The daily sales brief (see profitform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "profitform.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>
#include <unordered_map>

#include "datestamp.h"
#include "drawerhistory.h"
#include "employeereportform.h"
#include "globals.h"
#include "linesums.h"
#include "listquery.h"
#include "loginform.h"
#include "moneytext.h"
#include "namedrecords.h"
#include "printdocument.h"
#include "printoutput.h"
#include "recordtext.h"
#include "reportprogress.h"
#include "reportframe.h"
#include "saleservices.h"
#include "shareddialogs.h"
#include "soform.h"
#include "ui/action.h"
#include "ui/numbergate.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

// Stamps count in days, so adding oneDay moves a stamp to the same time on the next date.
constexpr double oneDay = 1.0;
// The rest of a minute after its first millisecond, in days.
constexpr double restOfMinute = 59999.0 / 86400000.0;

QString text(const std::string& s) { return QString::fromStdString(s); }
QString shownMoney(double amount) { return text(formatMoney(formatReal(amount))); }

// autoDefault is off so that Enter in a field does not press this button; the action gives the
// button its text, key and handler.
QPushButton* commandButton(QWidget* parent, Action* action) {
    auto* b = new QPushButton(parent);
    b->setAutoDefault(false);
    action->bind(b);
    return b;
}

}  // namespace

// Works on a copy, so stamp keeps its value when setHoursMinutes returns false or throws
// invalid_argument.
bool setTimeOfDay(zenkaTDateTime& stamp, const QString& time) {
    zenkaTDateTime changed = stamp;
    try {
        if (!changed.setHoursMinutes(time.toStdString())) return false;
    } catch (const std::invalid_argument&) {
        return false;
    }
    stamp = changed;
    return true;
}

// The frame starts with a brief of no employee, name or date, only for its columns; the grid stays
// empty until a query.
TProfitForm::TProfitForm(QWidget* owner)
    : ReportFrame(owner, salesBriefReport({}, {}, {})), GmPreview1(std::make_unique<PrintDocument>()) {
    // A summary to read, not a list to pick from: the grid's current cell shows no mark.
    QPalette plain = grid->palette();
    // The highlight takes the plain base and text colours, so the current cell looks like any
    // other.
    plain.setColor(QPalette::Highlight, plain.color(QPalette::Base));
    plain.setColor(QPalette::HighlightedText, plain.color(QPalette::Text));
    grid->setPalette(plain);
    grid->setMinimumWidth(380);
    StringGrid& g = cells();
    setReportColumns(g, reportOnShow());
    g.setDefaultRowHeight(20);

    // 1.1 Now in both pickers.
    const zenkaTDateTime now = currentDateTime();
    // Both pickers start on now; the business hours below may move one of them by a day.
    fromDate = new ReportDatePicker(this, 0);
    fromDate->setValue(now);
    toDate = new ReportDatePicker(this, 0);
    toDate->setValue(now);
    fromTime = new QLineEdit(QStringLiteral("00:00"), this);
    // These times stay when no hours are stored.
    toTime = new QLineEdit(QStringLiteral("23:59"), this);
    // Times of day ("08:30"): no number to judge, typed as they are.
    for (QLineEdit* e : {fromTime, toTime}) setNumberKind(e, NumberKind::code);
    for (QLineEdit* e : {fromTime, toTime}) e->setFixedWidth(70);

    // 1.2, 1.3 The business hours; a first opening inserts them, uncommitted.
    {
        dbCursor<BusinessTime> hours;
        if (hours.select() > 0) {
            const BusinessTime h = *hours.get();
            fromTime->setText(text(h.from.timeText()));
            toTime->setText(text(h.to.timeText()));
            // Example: hours 18:00 to 02:00. At 01:00 now is before today's 02:00, so the period
            // starts yesterday at 18:00; at 20:00 it ends tomorrow at 02:00.
            if (h.to.stamp < h.from.stamp) {
                // Hours across midnight: before today's closing time the day began yesterday.
                zenkaTDateTime closing = currentDate();
                // closing becomes today's date at the closing time.
                setTimeOfDay(closing, text(h.to.timeText()));
                if (now.stamp < closing.stamp)
                    fromDate->setValue(zenkaTDateTime(now.stamp - oneDay));
                else
                    toDate->setValue(zenkaTDateTime(now.stamp + oneDay));
            }
        } else {
            // The default hours are 00:00 to 23:59; the row is committed by the close command's
            // commit.
            BusinessTime h;
            h.from = currentDate();
            h.to = currentDate();
            setTimeOfDay(h.to, QStringLiteral("23:59"));
            insert(h);
        }
    }

    // 1.4 The employees in stored order.
    employee = new QComboBox(this);
    // Index 0 stands for every employee, so index i of the list is m_employees[i - 1].
    employee->addItem(QStringLiteral("所有"));
    {
        dbCursor<Employee> employees;
        if (employees.select() > 0) {
            do {
                m_employees.push_back(employees.currentRef());
                employee->addItem(fromRecord(employees.get()->name));
            } while (employees.next() != nullptr);
        }
    }
    employee->setCurrentIndex(0);

    // 1.6 The system's printers, the default chosen; without any, the design's names and
    // none chosen.
    printer = new QComboBox(this);
    // With no system printer the fallback names are only shown; none of them is ever passed on as
    // a printer index.
    const QStringList printers = pagePrinter().printerNames();
    if (!printers.isEmpty()) {
        printer->addItems(printers);
        printer->setCurrentIndex(pagePrinter().defaultPrinterIndex());
    } else {
        printer->addItems({QStringLiteral("收銀"), QStringLiteral("廚房"), QStringLiteral("水吧")});
        printer->setCurrentIndex(-1);
    }

    YesAction = new Action(this, QStringLiteral("查詢 F4"), Qt::Key_F4);
    YesAction->onExecute([this] { YesActionExecute(); });
    NoAction = new Action(this, QStringLiteral("關閉 Esc"), Qt::Key_Escape);
    NoAction->onExecute([this] { NoActionExecute(); });
    printAction = new Action(this, QStringLiteral("列印 F11"), Qt::Key_F11);
    printAction->onExecute([this] { printActionExecute(); });
    queryButton = commandButton(this, YesAction);
    closeButton = commandButton(this, NoAction);
    printButton = commandButton(this, printAction);
    // A plain button without an action, so enableCommands disables the button itself.
    empReportButton = new QPushButton(QStringLiteral("員工銷售報表"), this);
    empReportButton->setAutoDefault(false);
    connect(empReportButton, &QPushButton::clicked, this, [this] { empReportButtonClick(); });

    auto* side = new QGridLayout;
    int row = 0;
    auto field = [&](const QString& label, QWidget* a, QWidget* b = nullptr) {
        side->addWidget(new QLabel(label, this), row, 0);
        side->addWidget(a, row, 1);
        if (b != nullptr) side->addWidget(b, row, 2);
        ++row;
    };
    field(QStringLiteral("日期由:"), fromDate, fromTime);
    field(QStringLiteral("至:"), toDate, toTime);
    field(QStringLiteral("員工:"), employee);
    field(QStringLiteral("列印機:"), printer);
    // The stretch row keeps the fields at the top and the bar and buttons at the bottom.
    side->setRowStretch(row++, 1);
    // The run's bar and "取消 Esc", shown while the brief is being read.
    side->addWidget(progress, row++, 0, 1, 3);
    for (QPushButton* b : {queryButton, printButton, empReportButton, closeButton}) {
        b->setMinimumHeight(36);
        side->addWidget(b, row++, 0, 1, 3);
    }
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(grid, 1);
    layout->addLayout(side);
    resize(780, 520);
}

TProfitForm::~TProfitForm() = default;

// A time text that setTimeOfDay rejects leaves the picker's own time of day.
zenkaTDateTime TProfitForm::periodStart() const {
    zenkaTDateTime start = fromDate->value();
    setTimeOfDay(start, fromTime->text());
    return start;
}

// Example: toTime "23:59" gives 23:59:00 plus 59.999 s, i.e. 23:59:59.999. With from 18:00 and to
// 02:00 on the same date, the end comes before the start and moves to 02:00:59.999 of the next
// date. A rejected text keeps the picker's time without the added minute.
zenkaTDateTime TProfitForm::periodEnd() const {
    zenkaTDateTime end = toDate->value();
    // A sale at 23:59:40 is within "23:59".
    if (setTimeOfDay(end, toTime->text())) end.stamp += restOfMinute;
    if (periodStart().stamp > end.stamp) end.stamp += oneDay;
    return end;
}

ReportRange TProfitForm::reportRange() const { return {periodStart(), periodEnd()}; }

// Every field that shapes the query, the printer choice, the employee report and the three
// commands follow enabled.
void TProfitForm::enableCommands(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{fromDate, toDate, fromTime, toTime, employee, printer,
                                                      empReportButton})
        w->setEnabled(enabled);
    for (Action* a : {YesAction, NoAction, printAction}) a->setEnabled(enabled);
}

void TProfitForm::YesActionExecute() { querySalesBrief(); }

// Index 0 ("所有"), or an index beyond the list, gives a null employee and so every employee's
// sales; index 3 gives m_employees[2]. The report date shown is the from picker's date.
void TProfitForm::querySalesBrief() {
    const int chosen = employee->currentIndex();
    const dbReference<Employee> who =
        chosen > 0 && size_t(chosen) <= m_employees.size() ? m_employees[size_t(chosen - 1)] : dbReference<Employee>();
    runDefinition(salesBriefReport(who, employee->currentText(), text(fromDate->value().dateText())));
}

ReportDefinition salesBriefReport(dbReference<Employee> employee, const QString& employeeText,
                                  const QString& reportDate) {
    ReportDefinition d;
    d.title = QStringLiteral("銷售簡報");
    d.kind = reportKinds::salesBrief;
    d.columns = {
        {QStringLiteral("項目"), 260},  // a long category name and " 銷售額"
        {QStringLiteral("數據"), 100},
    };
    d.lastTextCol = 1;
    d.dateField = "transDate";
    d.totalRow = TotalRowKind::none;
    // The rows are fixed labels in a set order, so sorting them would scramble the brief.
    d.sortable = false;
    d.body = [employee, employeeText, reportDate](ReportRun& run) {
        // The categories in stored order; a sale whose category is gone counts in the totals
        // only.
        struct Category {
            QString name;
            double quantity = 0;
            MoneySum amount;
        };
        std::vector<Category> categories;
        std::unordered_map<uint32_t, size_t> categoryOf;
        {
            dbCursor<SaleOrderCategory> all;
            if (all.select() > 0) {
                do {
                    // The index is taken before push_back, so it is the position the category
                    // lands at.
                    categoryOf[all.currentId()] = categories.size();
                    categories.push_back({fromRecord(all.get()->name)});
                } while (all.next() != nullptr);
            }
        }

        // Selected by date alone, the voided sales and those of other employees passed over
        // here, so the selection takes no time of its own; the first and last sales are the
        // earliest and the latest.
        int invoices = 0;
        zenkaTDateTime first, last;
        double quantity = 0;
        MoneySum amount, receivable;
        {
            dbCursor<SaleItem> lines;
            dbCursor<Delivery> deliveries;
            ListQuery q;
            run.addRange(q);
            run.forEach<SaleOrder>(q, [&](dbReference<SaleOrder>, const SaleOrder& o) {
                // Voided sales and sales of another employee are dropped here, without counting
                // toward invoices.
                if (o.cancel || (!employee.isNull() && o.employee != employee)) return;
                // On the first sale counted invoices goes from 0 to 1 and both tests pass, so
                // first and last start from it; after that only an earlier or later stamp replaces
                // them.
                if (invoices++ == 0 || o.transDate.stamp < first.stamp) first = o.transDate;
                if (invoices == 1 || o.transDate.stamp > last.stamp) last = o.transDate;
                const auto c = categoryOf.find(o.category.objectId());
                // A sale with no category, or one whose category is gone, still adds to the
                // overall quantity and amount.
                Category* category = o.category.isNull() || c == categoryOf.end() ? nullptr : &categories[c->second];
                for (size_t k = 0; k < o.saleItems.length(); ++k) {
                    const dbReference<SaleItem> ref = o.saleItems[k];
                    // Deleted lines are passed over before the record is read.
                    if (!isLiveRecordOf(ref)) continue;
                    const SaleItem* line = lines.at(ref);
                    const double lineAmount = chargedAmount(*line);
                    quantity += line->quantity;
                    amount.add(lineAmount);
                    if (category != nullptr) {
                        category->quantity += line->quantity;
                        category->amount.add(lineAmount);
                    }
                }
                // The balance a delivery still collects is not yet in the category's takings.
                if (isLiveRecordOf(o.delivery)) {
                    const MoneySum balance = MoneySum().add(deliveries.at(o.delivery)->cash);
                    receivable += balance;
                    if (category != nullptr) category->amount -= balance;
                }
            });
        }
        // With no sale counted the brief shows nothing, not a page of zeros.
        if (invoices == 0) run.refuse(QStringLiteral("沒有資料."));
        // The drawer's figures, whatever the employee choice.
        const DrawerProgress progress = progressOfRun(run);
        const DrawerMoves moves = drawerMovesBetween(run.range().from, run.range().to, progress);
        // The cash balance is taken at the period's end.
        const double balance = drawerBalanceAt(run.range().to, progress);

        // Each fact is a row: its label in cell 1, its figure in cell 2.
        auto add = [&](const QString& label, const QString& value) {
            const int r = run.appendRow();
            run.setCell(r, 1, label);
            run.setCell(r, 2, value);
        };
        add(QStringLiteral("報表日期"), reportDate);
        add(QStringLiteral("員工"), employeeText);
        // Only the time of day is shown, so a period across midnight shows e.g. 18:05 to 01:40.
        add(QStringLiteral("開始時間"), text(first.timeText()));
        add(QStringLiteral("結束時間"), text(last.timeText()));
        add(QStringLiteral("發票數量"), QString::number(invoices));
        for (const Category& c : categories) {
            add(c.name + QStringLiteral(" 銷售量"), text(formatMoney2dp(c.quantity)));
            add(c.name + QStringLiteral(" 銷售額"), shownMoney(c.amount.value()));
        }
        // The receivable and delivery cash rows appear only when there is something to show.
        if (receivable.units() > 0) add(QStringLiteral("應收金額"), shownMoney(receivable.value()));
        add(QStringLiteral("總銷售量"), text(formatMoney2dp(quantity)));
        add(QStringLiteral("總銷售額"), shownMoney(amount.value()));
        if (moves.anyDelivery) add(QStringLiteral("送貨現金存入"), shownMoney(moves.deliveryCash));
        add(QStringLiteral("現金結餘"), shownMoney(balance));
    };
    return d;
}

// Saves the edits' times into the stored hours row; a text that is no time leaves that end of the
// hours as it was.
void TProfitForm::NoActionExecute() {
    dbCursor<BusinessTime> hours(dbAnyCursor::dbCursorForUpdate);
    if (hours.select() > 0) {
        BusinessTime* h = hours.get();
        setTimeOfDay(h->from, fromTime->text());
        setTimeOfDay(h->to, toTime->text());
        hours.update();
    }
    // The commit also stores a row the constructor inserted on a first opening.
    database.commit();
    setModalResult(mrCancel);
}

void TProfitForm::printActionExecute() {
    // Without a receipt setup row nothing is printed and nothing is said.
    POSReceiptSetup setup;
    {
        dbCursor<POSReceiptSetup> setups;
        if (setups.select() == 0) return;
        setup = *setups.get();
    }
    QString shop;
    {
        dbCursor<Config> config;
        if (config.select() > 0) shop = fromRecord(config.get()->regName);
    }
    // The chosen index is passed only when it points to a system printer; otherwise -1 goes to
    // printerOrDefault.
    const int chosen = printerOrDefault(printer->currentIndex() < int(pagePrinter().printerNames().size())
                                            ? printer->currentIndex()
                                            : -1);
    if (chosen < 0) {
        showMessageBox(QStringLiteral("沒有列印機."), this);
        return;
    }
    PrintDocument& page = *GmPreview1;
    page.setPrinterIndex(chosen);
    page.setMargins(QMarginsF(0, 0, 0, 0));
    page.beginUpdate();
    const double width = setup.pageWidth;
    // The height is a first guess; it is set to the content's height once the rows are drawn.
    page.setCustomPageSize(width, 600);
    page.clear();
    PrintCanvas& canvas = page.canvas();
    canvas.setFont(printFont(printButton->font()));
    // Pages wider than 58 get a left margin of 12, narrower ones 2.
    const double left = width > 58 ? 12 : 2;
    auto centred = [&](double points, double y, const QString& s) {
        canvas.setFontSize(points);
        canvas.textOut((width - canvas.textWidth(s)) / 2, y, s);
    };
    centred(12, 5, shop);
    centred(10, 10, QStringLiteral("銷售簡報"));
    const StringGrid& g = cells();
    // Column 0 is the frame's id column: the brief's label and figure are columns 1 and 2.
    canvas.textOut(left, 15, g.cell(1, 0));
    canvas.textOut(38, 15, g.cell(2, 0));
    canvas.line(1, 19, 52, 19);
    // Row 0 is the header drawn above the rule; body rows start 4 apart from y = 21.
    for (int i = 1; i < g.rowCount(); ++i) {
        const QString value = g.cell(2, i);
        canvas.textOut(left, 4 * i + 17, g.cell(1, i));
        // Figures end at left + 43: a figure 6 wide starts at left + 37.
        canvas.textOut(left + 33 + (10 - canvas.textWidth(value)), 4 * i + 17, value);
    }
    // The signature lines start 8 below the last body row's position.
    const double y = 4 * g.rowCount() + 25;
    canvas.textOut(left, y, QStringLiteral("負責人:"));
    canvas.line(left + 14, y + 4, 50, y + 4);
    canvas.textOut(left, y + 8, QStringLiteral("核準人:"));
    canvas.line(left + 14, y + 12, 50, y + 12);
    canvas.setFontSize(8);
    canvas.textOut(left, y + 16,
                   QStringLiteral("列印時間: ") + momentOf(currentDateTime()).toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")));
    // The page ends 15 below the print time line.
    page.setCustomPageSize(width, y + 16 + 15);
    page.endUpdate();
    const QString failure = page.print();
    if (!failure.isEmpty()) showMessageBox(failure, this);
}

// Does nothing without a current employee; the employee report is queried before it shows, and its
// picker is hidden so it stays on that employee.
void TProfitForm::empReportButtonClick() {
    if (currentEmployee.isNull()) return;
    TEmployeeReportForm report(this);
    report.setReportEmployee(currentEmployee);
    report.queryButtonClick();
    report.selectEmployeeButton->hide();
    report.showModal();
}

// The program links this area whole, so the brief becomes the login window's and the sale
// screen's "銷售簡報" when the program loads.
namespace {
const bool salesBriefRegistered = [] {
    setSalesBriefOpener([](QWidget* owner) {
        TProfitForm brief(owner);
        brief.showModal();
    });
    // The sale screen's form is the brief's owner, so the brief opens over it.
    saleScreenServices().showSalesReport = [](TSOForm& form) {
        TProfitForm brief(&form);
        brief.showModal();
    };
    return true;
}();
}  // namespace
