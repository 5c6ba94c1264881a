// The delivery list: its range and filters over a small shop of notes, the cells of a note
// without period, category or customer, completing (the drawer balance by the stored
// balance, no drawer bytes), a completed note opened read-only, a taken number, the batch
// printing, the marking of rows for it, the filters whole at 800 px, the print preview, the
// product order report and the export without titles.
#include "deliveryfixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <set>

#include "../../platform/tests/pseudoterminal.h"
#include "../../printing/tests/layoutfixture.h"
#include "defaultlayouts.h"
#include "deliverylistform.h"
#include "ui/filedialogs.h"
#include "gridreport.h"
#include "listform.h"
#include "mainform.h"
#include "paintedgrid.h"
#include "printpreviewform.h"
#include "ui/controls.h"
#include "ui/stringgridview.h"
#include "workbook.h"

using namespace deliveryTest;
using layoutTest::textOp;

namespace {

class DeliveryList : public DeliveryShop {
  protected:
    void SetUp() override {
        DeliveryShop::SetUp();
        setGridReportPreview(nullptr);
    }
    void TearDown() override {
        list.reset();
        DeliveryShop::TearDown();
    }
    TDeliveryListForm& openList() {
        list = std::make_unique<TDeliveryListForm>(nullptr);
        return *list;
    }
    QStringList listedNumbers() const {
        QStringList numbers;
        for (int row = 1; row <= list->recordRowCount(); ++row)
            numbers << list->cells().cell(TDeliveryListForm::colNumber, row);
        return numbers;
    }
    int rowOf(int number) const {
        return list->cells().findRow(TDeliveryListForm::colNumber, QString::number(number), 1);
    }
    std::unique_ptr<TDeliveryListForm> list;
};

TEST_F(DeliveryList, RangeAndFilters) {
    const QDateTime day(QDate(2026, 3, 5), QTime(10, 0));
    addNote({25, 100, 200, cashCategory, defaultPeriod, day});
    addNote({26, 100, 50, chequeCategory, {}, day, false, false, false});
    addNote({27, 0, 300, chequeCategory, defaultPeriod, QDateTime(QDate(2026, 3, 8), QTime(23, 59, 30))});
    addNote({28, 0, 300, cashCategory, defaultPeriod, QDateTime(QDate(2026, 3, 9), QTime(0, 0, 10))});
    addNote({29, 0, 300, cashCategory, defaultPeriod, day, false, true});
    addNote({30, 0, 300, cashCategory, defaultPeriod, day, true});
    addNote({31, 0, 1.5, cashCategory, {}, QDateTime(QDate(2026, 2, 6), QTime(0, 0))});
    addNote({32, 0, 300, cashCategory, {}, QDateTime(QDate(2026, 2, 5), QTime(23, 59, 59))});

    openList();
    EXPECT_EQ(list->fromDate->date(), QDate(2026, 2, 6)) << "today + 3 days - 30";
    EXPECT_EQ(list->toDate->date(), QDate(2026, 3, 8));
    EXPECT_TRUE(list->notComplete->isChecked());

    struct Case {
        const char* id;
        int category;  // filter index: 0 所有, 1 現金, 2 支票
        int period;
        const char* customer;
        bool notComplete;
        QStringList listed;
    };
    const Case cases[] = {
        {"", 0, 0, "", true, {"25", "26", "27", "31"}},
        {"", 0, 0, "", false, {"25", "26", "27", "30", "31"}},
        {"25", 2, 1, "", true, {"25"}},
        {"", 2, 1, "", true, {"26", "27"}},
        {"", 0, 1, "", true, {"25", "27"}},
        {"", 0, 0, "C001", true, {"25", "27", "31"}},
        {"", 2, 0, "C001", true, {"27"}},
        {"", 0, 0, "x' or '1'='1", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + "/" + std::to_string(c.category) + "/" + std::to_string(c.period) +
                     "/" + c.customer);
        list->id->setText(QString::fromUtf8(c.id));
        list->category->setCurrentIndex(c.category);
        list->period->setCurrentIndex(c.period);
        list->customer->setText(QString::fromUtf8(c.customer));
        list->notComplete->setChecked(c.notComplete);
        list->queryDeliveries();
        EXPECT_EQ(listedNumbers(), c.listed);
    }

    // The cells of a note without period and customer, of a completed note, and the total.
    list->id->clear();
    list->category->setCurrentIndex(0);
    list->period->setCurrentIndex(0);
    list->customer->clear();
    list->notComplete->setChecked(false);
    list->queryDeliveries();
    // A number that is no whole number is said; the list stays as it was.
    list->id->setText(QStringLiteral("2x"));
    runner.expectMessage(QStringLiteral("送貨單編號必須是整數."));
    list->queryDeliveries();
    EXPECT_EQ(listedNumbers().size(), 5);
    const StringGrid& g = list->cells();
    const int bare = rowOf(26);
    EXPECT_EQ(g.rowCells(bare).mid(1), (QStringList{"2026/03/06", "26", "2026/03/05", "500026", "支票", "NA", "NA",
                                                   "否", "NA", "", "50.00"}));
    const int done = rowOf(30);
    EXPECT_EQ(g.cell(TDeliveryListForm::colDone, done), "是");
    EXPECT_EQ(g.cell(TDeliveryListForm::colCompleteDate, done), "2026/03/07");
    EXPECT_EQ(g.cell(TDeliveryListForm::colBalance, done), "0");
    EXPECT_EQ(list->totalAR->text(), "應收金額: 551.50") << "200 + 50 + 300 + 1.5, not the completed";
}

// Completing in a cash category adds the stored balance (not the rounded text) to the drawer
// balance and opens no drawer; in another category the balance stays.
// The rows ask whether each note's sale and customer are still records of theirs: the refresh
// reads which ids those are (a step at a time on a long history) before any row is made, so
// that the first rows painted do not read the sales of ten years in one pause.
TEST_F(DeliveryList, TheRefreshReadsTheIdsOfSalesBeforeAnyRowIsMade) {
    const QDateTime day(QDate(2026, 3, 5), QTime(10, 0));
    addNote({25, 100, 200, cashCategory, defaultPeriod, day});
    database.close();  // past notes: no table's ids read yet
    ASSERT_TRUE(database.open("Korvel"));
    const dbTableDescriptor* sales = dbTableOf<SaleOrder>::descriptor();
    openList();
    EXPECT_EQ(database.getMembershipBuildCount(sales), 1u);
    EXPECT_EQ(list->cells().cell(TDeliveryListForm::colNumber, 1), "25");
    EXPECT_EQ(database.getMembershipBuildCount(sales), 1u);
}

TEST_F(DeliveryList, CompletionMovesTheBalanceByTheStoredAmount) {
    PseudoTerminal drawer;
    ASSERT_TRUE(drawer.ready());
    setDevicePath("COM1", drawer.slavePath());
    changeSetting([](Setting& s) { s.cashier_port = drawerCom1; });
    decimalLength = 0;
    struct Case {
        dbReference<DeliveryCategory> category;
        double added;
    };
    const Case cases[] = {{cashCategory, 800.5}, {chequeCategory, 0}};
    int number = 40;
    std::vector<dbReference<Delivery>> completed;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.added);
        setBalance(1000);
        const auto ref = addNote({number++, 200, 800.5, c.category});
        completed.push_back(ref);
        openList();
        list->cells().setRow(1);
        runner.expect<TDeliveryForm>([](TDeliveryForm& f) {
            EXPECT_EQ(f.saveAction->caption(), "完成送貨");
            EXPECT_FALSE(f.deposit->isEnabled());
            EXPECT_EQ(f.cash->text(), "801");
            EXPECT_EQ(f.focusWidget(), static_cast<QWidget*>(f.saveButton));
            f.saveActionExecute();
        });
        list->updateActionExecute();
        const Delivery d = deliveryOf(ref);
        EXPECT_EQ(momentOf(d.completeDate), env.clock);
        EXPECT_FLOAT_EQ(d.deposit, 200) << "kept as stored";
        EXPECT_FLOAT_EQ(d.cash, 800.5);
        EXPECT_DOUBLE_EQ(balance(), 1000 + c.added);
        EXPECT_EQ(list->recordRowCount(), 0) << "no longer listed";
        database.rollback();
        EXPECT_EQ(momentOf(deliveryOf(ref).completeDate), env.clock) << "committed";
    }
    EXPECT_EQ(drawer.written(), "") << "completing opens no drawer";
    // Completed twice is counted once.
    EXPECT_EQ(completeDelivery(completed.front(), currentDateTime()), 0);
    EXPECT_DOUBLE_EQ(balance(), 1000);
}

// The filter rows at the narrowest window the shop runs: no caption, label or total cut.
TEST_F(DeliveryList, FiltersAreWholeInAnEightHundredPixelWindow) {
    addNote({2000000001, 0, 1234567.5f, cashCategory});
    openList();
    list->setWindowState(Qt::WindowNoState);
    list->resize(800, 600);
    list->show();
    QApplication::processEvents();
    ASSERT_EQ(list->width(), 800);
    EXPECT_EQ(list->totalAR->text(), QStringLiteral("應收金額: 1234567.50"));
    std::vector<QWidget*> shown;
    for (QWidget* w : list->filterPanel->findChildren<QWidget*>())
        if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)) shown.push_back(w);
    ASSERT_GE(shown.size(), 9u);
    for (QWidget* w : shown) {
        const QString text = qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text()
                                                      : qobject_cast<QAbstractButton*>(w)->text();
        EXPECT_GE(w->width(), w->sizeHint().width()) << text.toStdString();
        EXPECT_LE(w->mapTo(list.get(), QPoint(w->width(), 0)).x(), list->width()) << text.toStdString();
    }
}
// Marking rows for the batch printing with the keys and mouse of a list that selects several
// rows, one step after the other; a plain click or arrow moves the selection and keeps the
// marks.
TEST_F(DeliveryList, RowsAreMarkedWithTheListKeysAndMouse) {
    for (int n = 40; n < 45; ++n) addNote({n, 0, 100, cashCategory});
    openList();
    list->setWindowState(Qt::WindowNoState);
    list->resize(1024, 768);
    list->show();
    QApplication::processEvents();
    ASSERT_EQ(list->recordRowCount(), 5);
    enum Gesture { click, ctrlClick, shiftClick, space, shiftDown, shiftUp, down, ctrlA };
    struct Step {
        const char* what;
        Gesture gesture;
        int row;  // the row clicked
        std::set<int> marked;
        int selected;
    };
    const Step steps[] = {
        {"a click selects, marks nothing", click, 2, {}, 2},
        {"Ctrl+click marks", ctrlClick, 4, {4}, 4},
        {"Shift+click marks back to it", shiftClick, 2, {2, 3, 4}, 2},
        {"Shift+Down narrows the range", shiftDown, 0, {3, 4}, 3},
        {"Space unmarks the selected row", space, 0, {4}, 3},
        {"an arrow moves and keeps the marks", down, 0, {4}, 4},
        {"a click keeps them too", click, 5, {4}, 5},
        {"Shift+Up from the row last chosen", shiftUp, 0, {4, 5}, 4},
        {"Ctrl+click on a marked row unmarks it", ctrlClick, 5, {4}, 5},
        {"Ctrl+click elsewhere adds to the marks", ctrlClick, 1, {1, 4}, 1},
        {"an arrow down", down, 0, {1, 4}, 2},
        {"Space marks the selected row", space, 0, {1, 2, 4}, 2},
        {"Ctrl+A marks every row", ctrlA, 0, {1, 2, 3, 4, 5}, 2},
    };
    QWidget* view = list->grid->viewport();
    auto at = [&](int row) { return list->grid->visualRect(list->grid->model()->index(row - 1, 2)).center(); };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        switch (step.gesture) {
            case click: QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at(step.row)); break;
            case ctrlClick: QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, at(step.row)); break;
            case shiftClick: QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, at(step.row)); break;
            case space: QTest::keyClick(list->grid, Qt::Key_Space); break;
            case shiftDown: QTest::keyClick(list->grid, Qt::Key_Down, Qt::ShiftModifier); break;
            case shiftUp: QTest::keyClick(list->grid, Qt::Key_Up, Qt::ShiftModifier); break;
            case down: QTest::keyClick(list->grid, Qt::Key_Down); break;
            case ctrlA: QTest::keyClick(list->grid, Qt::Key_A, Qt::ControlModifier); break;
        }
        std::set<int> marked;
        for (int row = 1; row <= list->recordRowCount(); ++row)
            if (list->isRowMarked(row)) marked.insert(row);
        EXPECT_EQ(marked, step.marked);
        EXPECT_EQ(list->selectedRow(), step.selected);
    }
}

TEST_F(DeliveryList, CompletedNoteOpensReadOnly) {
    const auto ref = addNote({50, 100, 200, cashCategory, defaultPeriod, QDateTime(QDate(2026, 3, 5), QTime(10, 0)), true});
    const Delivery before = deliveryOf(ref);
    openList();
    list->notComplete->setChecked(false);
    list->queryDeliveries();
    list->cells().setRow(1);
    runner.expect<TDeliveryForm>([](TDeliveryForm& f) {
        EXPECT_FALSE(f.saveAction->isEnabled());
        EXPECT_TRUE(f.deliveryPanel->isHidden());
        EXPECT_EQ(f.focusWidget(), static_cast<QWidget*>(f.cancelButton));
        f.saveActionExecute();
        EXPECT_EQ(f.modalResult(), mrNone);
        f.cancelActionExecute();
    });
    list->updateActionExecute();
    EXPECT_EQ(deliveryOf(ref).completeDate.stamp, before.completeDate.stamp);
    EXPECT_DOUBLE_EQ(balance(), 0);
}

// An open note whose sale is gone (a link an old file broke: the engine removes a note with
// its sale) has no sale date to be listed by; one listed before its sale went is said so when
// opened and shown read-only. Nothing completes it or moves the drawer.
TEST_F(DeliveryList, NoteOfAGoneSaleIsNotCompleted) {
    setBalance(1000);
    // The sale removed, its id given to the note itself: the note's own record is no sale.
    SaleOrder sale;
    sale.remark = texts.add("");
    const dbReference<SaleOrder> saleRef = insert(sale);
    database.commit();
    {
        dbCursor<SaleOrder> sales(dbAnyCursor::dbCursorForUpdate);
        sales.at(saleRef);
        sales.remove();
    }
    Delivery d;
    d.id = 90;
    d.transDate = currentDateTime();
    d.deposit = 200;
    d.cash = 800;
    d.completeDate.stamp = deliveryNotCompleted;
    d.installDate.stamp = deliveryNoInstallation;
    d.category = cashCategory;
    d.remark = texts.add("");
    d.so = saleRef;
    const dbReference<Delivery> orphan = insert(d);
    ASSERT_EQ(orphan.objectId(), saleRef.objectId());
    const dbReference<Delivery> ref = addNote({91, 200, 800, cashCategory});
    database.commit();
    openList();
    ASSERT_EQ(listedNumbers(), QStringList{"91"});

    // Note 91's sale goes while the list shows it: the link cleared, then the sale removed.
    list->cells().setRow(1);
    const dbReference<SaleOrder> sale91 = deliveryOf(ref).so;
    {
        dbCursor<Delivery> notes(dbAnyCursor::dbCursorForUpdate);
        notes.at(ref)->so = dbReference<SaleOrder>();
        notes.update();
        dbCursor<SaleOrder> sales(dbAnyCursor::dbCursorForUpdate);
        sales.at(sale91);
        sales.remove();
    }
    database.commit();
    runner.expectMessage(QStringLiteral("這送貨單的銷售記錄已不存在, 不能完成送貨."));
    runner.expect<TDeliveryForm>([](TDeliveryForm& f) {
        EXPECT_FALSE(f.saveAction->isEnabled());
        EXPECT_TRUE(f.deliveryPanel->isHidden());
        f.cancelActionExecute();
    });
    list->updateActionExecute();
    for (const dbReference<Delivery> note : {orphan, ref}) {
        EXPECT_EQ(completeDelivery(note, currentDateTime()), 0);
        database.commit();
        EXPECT_EQ(deliveryOf(note).completeDate.stamp, deliveryNotCompleted);
    }
    EXPECT_DOUBLE_EQ(balance(), 1000);
    list->refreshGrid();
    EXPECT_TRUE(listedNumbers().isEmpty());
}

// A number another note has: said, and the window again with what was typed; a free one
// is stored.
TEST_F(DeliveryList, TakenNumberShowsTheWindowAgain) {
    addNote({60, 100, 200, cashCategory});
    const auto ref = addNote({61, 100, 200, cashCategory});
    openList();
    list->cells().setRow(rowOf(61));
    runner.expect<TDeliveryForm>([](TDeliveryForm& f) {
        f.id->setText(QStringLiteral("60"));
        f.remark->setText(QStringLiteral("後門"));
        f.saveActionExecute();
    });
    runner.expectMessage(QStringLiteral("送貨單編號已存在"));
    runner.expect<TDeliveryForm>([](TDeliveryForm& f) {
        EXPECT_EQ(f.remark->text(), "後門");
        f.id->setText(QStringLiteral("62"));
        f.saveActionExecute();
    });
    list->updateActionExecute();
    EXPECT_EQ(deliveryOf(ref).id, 62);
    EXPECT_EQ(fromRecord(deliveryOf(ref).remark), "後門");
}

class DeliveryListPrint : public DeliveryList {
  protected:
    void SetUp() override {
        DeliveryList::SetUp();
        addDeliveryLayout();
        cooker = addProduct({"4901234567894", 1000, 50, 0, 0, {}, 0, 0, 0, "日本製電飯煲連蒸籠及配件"});
        kettle = addProduct({"4901234567801", 300, 50, 0, 0, {}, 0, 0, 0, "電熱水壺"});
        database.commit();
    }
    dbReference<Product> cooker, kettle;
    layoutTest::RecordingPagePrinter printers;
};

// Batch printing: No prints nothing, Yes every note in grid order, each with its own
// contact and install date only; marked rows print alone.
TEST_F(DeliveryListPrint, BatchPrinting) {
    const QDateTime day(QDate(2026, 3, 5), QTime(10, 0));
    const auto first = addNote({70, 100, 200, cashCategory, defaultPeriod, day, false, false, true, {{cooker, 1}}});
    addNote({71, 100, 200, cashCategory, defaultPeriod, day, false, false, false, {{kettle, 2}}});
    {
        dbCursor<Delivery> deliveries(dbAnyCursor::dbCursorForUpdate);
        deliveries.at(first)->installDate = stampOf(QDateTime(QDate(2026, 3, 9), QTime(9, 0)));
        deliveries.update();
        database.commit();
    }
    openList();
    runner.expectConfirm(QStringLiteral("列印全部嗎?"), false);
    list->bathPrintButtonClick();
    EXPECT_TRUE(printers.jobs.empty());

    runner.expectConfirm(QStringLiteral("列印全部嗎?"), true);
    list->bathPrintButtonClick();
    ASSERT_EQ(printers.jobs.size(), 2u);
    const auto& one = printers.jobs[0].ops;
    const auto& two = printers.jobs[1].ops;
    EXPECT_NE(textOp(one, QStringLiteral("送貨編號: 70")), nullptr);
    EXPECT_NE(textOp(one, QStringLiteral("4901234567894")), nullptr);
    EXPECT_NE(textOp(one, QStringLiteral("安裝日期: 2026/03/09")), nullptr);
    EXPECT_NE(textOp(one, QStringLiteral("聯絡人: 陳大文")), nullptr);
    EXPECT_NE(textOp(two, QStringLiteral("送貨編號: 71")), nullptr);
    EXPECT_NE(textOp(two, QStringLiteral("4901234567801")), nullptr);
    EXPECT_EQ(textOp(two, QStringLiteral("4901234567894")), nullptr);
    EXPECT_EQ(textOp(two, QStringLiteral("安裝日期: 2026/03/09")), nullptr) << "not the note before";
    EXPECT_NE(textOp(two, QStringLiteral("聯絡人: ")), nullptr) << "a sale without customer has no contact";

    printers.jobs.clear();
    list->setRowMarked(2, true);
    list->bathPrintButtonClick();
    ASSERT_EQ(printers.jobs.size(), 1u);
    EXPECT_NE(textOp(printers.jobs[0].ops, QStringLiteral("送貨編號: 71")), nullptr);
}

// What looks marked is what prints: rows 3 to 6, 9 and 10 marked with the mouse, then a plain
// click on row 12. The rows painted in the selection colour (selected or marked) are the
// notes 列印收據 prints; the selected row is drawn apart from them.
TEST_F(DeliveryListPrint, TheRowsThatLookMarkedAreTheNotesPrinted) {
    {
        dbCursor<Customer> customers(dbAnyCursor::dbCursorForUpdate);
        customers.at(customerRef)->id = texts.add("4710088412345");
        customers.update();
    }
    const int first = 2026070000;
    for (int n = 1; n <= 14; ++n)
        addNote({first + n, 0, 100, cashCategory, defaultPeriod, QDateTime(QDate(2026, 3, 5), QTime(10, 0)), false,
                 false, true, {{cooker, 1}}});
    openList();
    list->setWindowState(Qt::WindowNoState);
    list->resize(1024, 768);
    list->show();
    QApplication::processEvents();
    ASSERT_EQ(list->recordRowCount(), 14);
    QWidget* view = list->grid->viewport();
    auto at = [&](int row) { return list->grid->visualRect(list->grid->model()->index(row - 1, 2)).center(); };
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at(3));
    QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, at(3));
    QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, at(6));
    for (int row : {9, 10}) QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, at(row));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at(12));
    ASSERT_EQ(list->selectedRow(), 12);

    const QColor markColour = list->palette().color(QPalette::Highlight);
    const PaintedGrid painted = paintGrid(*list->grid);
    std::set<QString> looksMarked;
    for (qsizetype i = 0; i < painted.cells.size(); ++i) {
        const int row = painted.cellRows[i];
        if (painted.cellSelected[i] || painted.cellFills[i] == markColour)
            looksMarked.insert(list->cells().cell(TDeliveryListForm::colNumber, row));
    }
    for (const int row : painted.filledRowPanels)
        looksMarked.insert(list->cells().cell(TDeliveryListForm::colNumber, row));
    std::set<QString> printed;
    list->bathPrintButtonClick();
    for (const auto& job : printers.jobs)
        for (int n = first + 1; n <= first + 14; ++n)
            if (textOp(job.ops, QStringLiteral("送貨編號: %1").arg(n))) printed.insert(QString::number(n));
    std::set<QString> marked;
    for (int row : {3, 4, 5, 6, 9, 10}) marked.insert(QString::number(first + row));
    EXPECT_EQ(printed, marked);
    EXPECT_EQ(looksMarked, printed);

    const QString grabs = qEnvironmentVariable("KORVEL_GRAB_DIR");
    if (!grabs.isEmpty()) EXPECT_TRUE(list->grab().save(QDir(grabs).filePath("delivery-list-marks.png")));
}

// F11: the listed notes in the print preview, headless, under the shop's name and the range;
// what the transaction held is committed before the preview shows.
TEST_F(DeliveryListPrint, PrintPreviewShowsTheListedNotes) {
    const QDateTime day(QDate(2026, 3, 5), QTime(10, 0));
    addNote({2000000071, 100, 1234567.5f, cashCategory, defaultPeriod, day, false, false, true, {{cooker, 1}}});
    addNote({72, 0, 300, chequeCategory, {}, day, false, false, false, {{kettle, 2}}});
    openList();
    {
        dbCursor<Config> config(dbAnyCursor::dbCursorForUpdate);
        ASSERT_GT(config.select(), 0);
        config.get()->regName = texts.add("翠鳶家品電器有限公司");
        config.update();
    }
    installGridReportPreview();
    runner.expect<TPrintPreviewForm>([](TPrintPreviewForm& preview) {
        EXPECT_TRUE(preview.GmPreview1->landscape()) << "the columns are wider than 700 px";
        const QStringList texts = preview.GmPreview1->pageTexts(0);
        for (const char* text : {"翠鳶家品電器有限公司", "送貨單列表", "由2026/02/06至2026/03/08", "送貨編號",
                                 "2000000071", "李小明有限公司香港九龍灣總店", "1234567.50", "72", "NA", "300.00"})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
        preview.close();
    });
    list->printAction->execute();
    setGridReportPreview(nullptr);
    database.rollback();
    dbCursor<Config> config;
    ASSERT_GT(config.select(), 0);
    EXPECT_STREQ(config.get()->regName, "翠鳶家品電器有限公司");
}

TEST_F(DeliveryListPrint, ProductOrderReport) {
    const QDateTime day(QDate(2026, 3, 5), QTime(10, 0));
    addNote({80, 0, 2000, cashCategory, defaultPeriod, day, false, false, true, {{cooker, 2}}});
    addNote({81, 0, 3300, cashCategory, defaultPeriod, day, false, false, true, {{cooker, 3}, {kettle, 1}}});
    openList();
    runner.expect<TListForm>([&](TListForm& report) {
        EXPECT_EQ(report.windowTitle(), "貨品訂貨報表");
        EXPECT_EQ(report.title->text(), "時段: 所有");
        EXPECT_EQ(report.subTtitle->text(), "由2026/02/06至2026/03/08");
        const StringGrid& g = *report.grid;
        ASSERT_EQ(g.rowCount(), 4);
        EXPECT_EQ(g.rowCells(1).mid(1), (QStringList{"日本製電飯煲連蒸籠及配件", "4901234567894", "5"}));
        EXPECT_EQ(g.rowCells(2).mid(1), (QStringList{"電熱水壺", "4901234567801", "1"}));
        EXPECT_EQ(g.rowCells(3), (QStringList{"", "總數:", "2", "6"}));
        EXPECT_EQ(report.lastTextCol, 2);
    });
    list->reportButtonClick();

    list->customer->setText(QStringLiteral("NOBODY"));
    list->queryDeliveries();
    runner.expect<TListForm>([](TListForm& report) {
        ASSERT_EQ(report.grid->rowCount(), 2);
        EXPECT_EQ(report.grid->rowCells(1), (QStringList{"", "總數:", "0", "0"}));
    });
    list->reportButtonClick();
}

// A sale line and a category whose records are gone, their ids now naming records of other
// tables: the row shows no category and the report leaves the line out.
TEST_F(DeliveryListPrint, IdsReusedByOtherTablesAreReadAsGone) {
    const QDateTime day(QDate(2026, 3, 5), QTime(10, 0));
    DeliveryCategory transferCategory;
    transferCategory.name = texts.add("轉賬");
    transferCategory.payMethod = texts.add("轉賬");
    const dbReference<DeliveryCategory> transfer = insert(transferCategory);
    const auto note = addNote({82, 0, 3300, transfer, defaultPeriod, day, false, false, true, {{cooker, 2}, {kettle, 1}}});
    dbReference<SaleItem> kettleLine;
    {
        dbCursor<Delivery> deliveries;
        dbCursor<SaleOrder> sales;
        kettleLine = sales.at(deliveries.at(note)->so)->saleItems[1];
    }
    {
        dbCursor<SaleItem> lines(dbAnyCursor::dbCursorForUpdate);
        lines.at(kettleLine);
        lines.remove();
    }
    database.commit();
    const auto product = addProduct({"4901234567818", 10, 50, 0, 0, {}, 0, 0, 0, "新貨品"});
    database.commit();
    ASSERT_EQ(product.objectId(), kettleLine.objectId()) << "the freed id goes to the next record";
    {
        dbCursor<DeliveryCategory> categories(dbAnyCursor::dbCursorForUpdate);
        categories.at(transfer);
        categories.remove();
    }
    database.commit();
    DeliveryPeriod evening;
    evening.name = texts.add("晚上");
    ASSERT_EQ(insert(evening).objectId(), transfer.objectId());
    database.commit();

    openList();
    const int row = rowOf(82);
    ASSERT_GT(row, 0);
    EXPECT_EQ(list->cells().cell(TDeliveryListForm::colCategory, row), "NA");
    EXPECT_EQ(list->cells().cell(TDeliveryListForm::colPeriod, row), "預設");
    runner.expect<TListForm>([&](TListForm& report) {
        const StringGrid& g = *report.grid;
        ASSERT_EQ(g.rowCount(), 3);
        EXPECT_EQ(g.rowCells(1).mid(1), (QStringList{"日本製電飯煲連蒸籠及配件", "4901234567894", "2"}));
        EXPECT_EQ(g.rowCells(2), (QStringList{"", "總數:", "1", "2"}));
    });
    list->reportButtonClick();
}

TEST_F(DeliveryListPrint, ExportWithoutTitles) {
    for (int n = 90; n < 94; ++n) addNote({n, 0, 100, cashCategory});
    openList();
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("送貨單.xlsx"));
    runner.expect<FileDialog>([&](FileDialog& dialog) {
        dialog.FileName = file;
        dialog.setModalResult(mrOk);
    });
    runner.expectConfirm(QStringLiteral("4資料已成功輸出到%1, 開啟嗎?").arg(file), false);
    list->exportActionExecute();
    Workbook book = Workbook::open(file.toStdString());
    EXPECT_EQ(book.lastRow(1), 4);
    EXPECT_EQ(book.cellText(1, 2, 1), "90") << "the first delivery in the first row";
    EXPECT_EQ(book.cellText(1, 2, 4), "93");
}

}  // namespace

namespace {

// The main menu's delivery command opens the list; bit 8 of the update rights lets it
// complete notes.
TEST_F(DeliveryList, TheMainMenuOpensTheListWithTheEmployeesRights) {
    for (bool right : {false, true}) {
        TMainForm main(nullptr);
        main.updateRights = right ? 1 << 8 : 0;
        runner.expect<TDeliveryListForm>([right](TDeliveryListForm& shown) {
            EXPECT_EQ(shown.updateAction->isEnabled(), right);
            shown.closeActionExecute();
        });
        main.deliveryActionExecute();
    }
    EXPECT_EQ(runner.shownCount(), 2);
}

}  // namespace

// The note editor lists the categories when it opens; another note's editor deletes the unused
// 其他 before 完成送貨. Categories 現金 (cash), 支票, 其他, 月結, 轉數快 (cash); note 70 in 現金,
// 200 deposit and 800 balance, drawer 1000. The chosen category is found by its name: 月結
// is stored (though 轉數快 now stands at its place) and the drawer stays 1000, as a credit
// note's balance is not collected; 其他 chosen is refused as gone, and the note stays open in
// 現金 with the drawer at 1000.
class DeliveryCategoryMeanwhile : public DeliveryList, public ::testing::WithParamInterface<bool> {};

TEST_P(DeliveryCategoryMeanwhile, IsFoundByItsName) {
    const bool chooseDeleted = GetParam();
    auto addCategory = [this](const char* name, bool cash) {
        DeliveryCategory c;
        c.name = texts.add(name);
        c.payMethod = texts.add(name);
        c.cash = cash;
        return insert(c);
    };
    addCategory("其他", false);
    const auto credit = addCategory("月結", false);
    addCategory("轉數快", true);
    setBalance(1000);
    database.commit();
    const auto ref = addNote({70, 200, 800, cashCategory});
    openList();
    list->cells().setRow(rowOf(70));
    runner.expect<TDeliveryForm>([&](TDeliveryForm& f) {
        ASSERT_EQ(f.category->count(), 5);
        f.category->setCurrentIndex(chooseDeleted ? 2 : 3);
        TDeliveryForm other(nullptr);
        other.category->setCurrentIndex(2);
        runner.expectConfirm(QStringLiteral("刪除這個類別?"), true);
        other.deleteCatClick();
        database.commit();
        if (chooseDeleted) runner.expectMessage(QStringLiteral("類別 '其他' 已不存在, 請重新選擇."));
        f.saveActionExecute();
    });
    if (chooseDeleted) runner.expect<TDeliveryForm>([](TDeliveryForm& f) { f.cancelActionExecute(); });
    list->updateActionExecute();
    database.rollback();
    EXPECT_EQ(countOf<DeliveryCategory>(), 4);
    const Delivery d = deliveryOf(ref);
    EXPECT_EQ(d.category, chooseDeleted ? cashCategory : credit);
    EXPECT_EQ(d.completeDate.stamp == deliveryNotCompleted, chooseDeleted);
    EXPECT_DOUBLE_EQ(balance(), 1000);
}

INSTANTIATE_TEST_SUITE_P(DeliveryList, DeliveryCategoryMeanwhile, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "ChosenOneDeleted" : "OneBeforeItDeleted");
                         });
