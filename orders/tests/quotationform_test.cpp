// The quotation window itself: its grid and column widths, saving a new quotation (checks,
// number, date, the next number), closing with and without OK in both modes, a stored
// quotation loaded and changed in place, and what an employee without the cost right sees.
#include "quotationfixture.h"

#include <QComboBox>
#include <QDir>
#include <QDateEdit>
#include <QLabel>
#include <QPlainTextEdit>

#include "../../platform/tests/pseudoterminal.h"
#include "datestamp.h"
#include "deviceports.h"
#include "solistform.h"

using namespace quotationTest;

namespace {

using QuotationWindow = QuotationShop;

int32_t nextQuotationNumber() {
    dbCursor<Setting> settings;
    settings.select();
    return settings.get()->quotationID;
}

std::map<int, int> storedWidths() {
    std::map<int, int> widths;
    dbCursor<ColWidth> rows;
    if (rows.select("type=0") > 0) {
        do widths[rows.get()->col] = rows.get()->width;
        while (rows.next());
    }
    return widths;
}

TEST_F(QuotationWindow, GridTakesTheSharedWidthsAndSavesOnlyItsOwnColumns) {
    changeSetting([](Setting& s) { s.displayBarcode = true; });
    const auto removeWidths = [] {
        dbCursor<ColWidth> rows(dbAnyCursor::dbCursorForUpdate);
        rows.removeAll();
        database.commit();
    };
    // A new shop's rows are the A4 receipt's: the window takes the widths of its columns.
    openQuotation();
    EXPECT_EQ(storedWidths().size(), 8u);
    EXPECT_EQ(form->itemList->colWidth(2), storedWidths()[2]);
    form.reset();

    // No rows at all: the window stores one per column of its own.
    removeWidths();
    openQuotation();
    EXPECT_EQ(form->itemList->colCount(), 10);
    EXPECT_EQ(quoteCell(1, 0), QStringLiteral("貨品條碼"));
    EXPECT_EQ(quoteCell(9, 0), QStringLiteral("成本"));
    EXPECT_EQ(storedWidths().size(), 10u);
    EXPECT_EQ(storedWidths()[2], 300);
    form.reset();
    removeWidths();

    // The sale screen's eleven rows are shared; a width of 4 or less hides its column.
    open();  // the sale screen stores its rows
    database.commit();
    screen.reset();
    {
        dbCursor<ColWidth> rows(dbAnyCursor::dbCursorForUpdate);
        ASSERT_EQ(rows.select("type=0"), 11);
        do {
            if (rows.get()->col == 2) rows.get()->width = 4;
            if (rows.get()->col == 10) rows.get()->width = 123;
            rows.update();
        } while (rows.next());
        database.commit();
    }
    addProduct({"P", 10});
    openQuotation();
    EXPECT_EQ(form->itemList->colWidth(2), 0);
    EXPECT_EQ(form->itemList->colWidth(9), 70);
    form->itemList->setColWidth(3, 77);
    scanQuote(QStringLiteral("P"));
    form->saveActionExecute();
    const std::map<int, int> widths = storedWidths();
    EXPECT_EQ(widths.size(), 11u);
    EXPECT_EQ(widths.at(3), 77);
    EXPECT_EQ(widths.at(10), 123);  // the sale screen's own column keeps its width
}

TEST_F(QuotationWindow, SaveRefusesStoresDatesAndAdvancesTheNextNumber) {
    addProduct({"P", 10});
    {
        Quotation taken;
        taken.id = 4;
        taken.name = taken.remark = texts.add("");
        insert(taken);
        database.commit();
    }
    struct Case {
        const char* what;
        const char* number;
        int32_t next;        // Setting.quotationID before
        bool line;
        bool category;
        const char* message;  // nullptr: stored
        int32_t nextAfter;
    };
    const Case cases[] = {
        {"no category", "5", 5, true, false, "類別錯誤", 5},
        {"no number", "  ", 5, true, true, "編號錯誤", 5},
        {"a number that is no whole number", "5' or id>0", 5, true, true, "編號錯誤", 5},
        {"no line", "5", 5, false, true, "最少要輸入一個銷售貨品", 5},
        {"a number taken", "4", 5, true, true, "銷售編號已存在", 5},
        {"the proposed number", "5", 5, true, true, nullptr, 6},
        {"a number below the proposal", "3", 7, true, true, nullptr, 7},
        {"a number above the proposal", "20", 7, true, true, nullptr, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        changeSetting([&](Setting& s) { s.quotationID = c.next; });
        env.clock = QDateTime(QDate(2026, 3, 5), QTime(9, 0));
        openQuotation();
        form->id->setText(QString::fromUtf8(c.number));
        if (!c.category) form->category->setCurrentIndex(-1);
        if (c.line) scanQuote(QStringLiteral("P"), QStringLiteral("2"));
        form->name->setText(QStringLiteral("大廈工程"));
        form->remark->setPlainText(QStringLiteral("三十天內有效"));
        form->transDate->setDate(QDate(2025, 1, 1));
        env.clock = QDateTime(QDate(2026, 3, 5), QTime(16, 45, 30));
        const int before = countOf<Quotation>();
        if (c.message) runner.expectMessage(QString::fromUtf8(c.message));
        form->saveAction->execute();
        EXPECT_TRUE(form->saveAction->isEnabled());
        if (c.message) {
            EXPECT_EQ(countOf<Quotation>(), before);
            EXPECT_EQ(form->lineCount(), c.line ? 1 : 0);
        } else {
            dbQuery query("id=");
            int32_t number = QString::fromUtf8(c.number).toInt();
            query.add(number);
            dbCursor<Quotation> stored;
            ASSERT_EQ(stored.select(query), 1);
            const Quotation* q = stored.get();
            EXPECT_EQ(momentOf(q->transDate), env.clock);
            EXPECT_EQ(QString::fromUtf8(q->name), QStringLiteral("大廈工程"));
            EXPECT_EQ(QString::fromUtf8(q->remark), QStringLiteral("三十天內有效"));
            EXPECT_FALSE(q->category.isNull());
            EXPECT_TRUE(q->customer.isNull());
            ASSERT_EQ(q->items.length(), 1u);
            dbCursor<QuotationItem> lines;
            EXPECT_FLOAT_EQ(lines.at(q->items[0])->quantity, 2);
            EXPECT_EQ(form->modalResult(), mrOk);
            EXPECT_EQ(form->lineCount(), 0);  // cleared
        }
        EXPECT_EQ(nextQuotationNumber(), c.nextAfter);
        form.reset();
        database.rollback();
    }
    // What was saved was committed: nothing of it goes with a rollback.
    EXPECT_EQ(countOf<Quotation>(), 4);
    EXPECT_EQ(countOf<QuotationItem>(), 3);
}

TEST_F(QuotationWindow, ClosingWithoutOkRollsBackInBothModes) {
    addProduct({"P", 10, 100, 4});
    addProduct({"Q", 20, 100, 8});
    // A new quotation with two lines asks; No keeps it open, Yes leaves no line behind.
    openQuotation();
    scanQuote(QStringLiteral("P"));
    scanQuote(QStringLiteral("Q"));
    EXPECT_EQ(countOf<QuotationItem>(), 2);
    runner.expect<TQuotationForm>([&](TQuotationForm& shown) {
        runner.expectConfirm(QStringLiteral("取消此單嗎?"), false);
        shown.cancelAction->execute();
        EXPECT_EQ(shown.modalResult(), mrNone);
        runner.expectConfirm(QStringLiteral("取消此單嗎?"), true);
        shown.cancelAction->execute();
    });
    EXPECT_EQ(form->showModal(), mrCancel);
    EXPECT_EQ(countOf<QuotationItem>(), 0);

    // A stored quotation, changed as the list changes one: the grid and its items move
    // together, a cancel asks nothing and the stored lines stay as they were.
    Quotation stored;
    stored.id = 9;
    stored.name = texts.add("舊單");
    stored.remark = texts.add("");
    stored.discount = 5;
    stored.transDate = stampOf(QDateTime(QDate(2026, 2, 1), QTime(11, 22, 33)));
    for (const char* code : {"P", "Q"}) {
        QuotationItem line;
        line.price = 9;
        line.quantity = 3;
        line.product = productWithBarcode(QString::fromUtf8(code));
        stored.items.append(insert(line));
    }
    const auto storedRef = insert(stored);
    database.commit();

    const auto openStored = [&](dbCursor<Quotation>& cursor) {
        form = std::make_unique<TQuotationForm>(nullptr);
        form->quotationRef = storedRef;
        form->historyAction->setEnabled(false);
        form->historyAction->setVisible(false);
        form->loadQuotation(*cursor.at(storedRef));
    };
    {
        dbCursor<Quotation> cursor(dbAnyCursor::dbCursorForUpdate);
        openStored(cursor);
        EXPECT_FALSE(form->isNewMode());
        EXPECT_EQ(form->lineCount(), 2);
        EXPECT_EQ(form->discount->text(), QStringLiteral("5"));
        EXPECT_EQ(form->name->text(), QStringLiteral("舊單"));
        EXPECT_EQ(form->quotationDateTime(), QDateTime(QDate(2026, 2, 1), QTime(11, 22, 33)));
        EXPECT_TRUE(form->customerRef.isNull());
        EXPECT_TRUE(form->customerId->text().isEmpty());
        EXPECT_EQ(form->totalAmount->text(), QStringLiteral("54.00"));
        EXPECT_EQ(form->totalCost->text(), QStringLiteral("36.00"));
        scanQuote(QStringLiteral("P"));
        form->itemList->setRow(2);
        runner.expectConfirm(QStringLiteral("刪除貨品 '貨品' 嗎?"), true);
        form->deleteItemButtonClick();
        ASSERT_EQ(cursor.get()->items.length(), 2u);
        EXPECT_EQ(cursor.get()->items[1], form->lineRef(2));
        runner.expect<TQuotationForm>([](TQuotationForm& shown) { shown.cancelAction->execute(); });
        EXPECT_EQ(form->showModal(), mrCancel);
    }
    {
        dbCursor<Quotation> cursor;
        ASSERT_EQ(cursor.at(storedRef)->items.length(), 2u);
        EXPECT_EQ(countOf<QuotationItem>(), 2);
    }

    // With OK the list stores the record whose items the window changed.
    {
        dbCursor<Quotation> cursor(dbAnyCursor::dbCursorForUpdate);
        openStored(cursor);
        scanQuote(QStringLiteral("Q"));
        runner.expect<TQuotationForm>([](TQuotationForm& shown) { shown.saveAction->execute(); });
        EXPECT_EQ(form->showModal(), mrOk);
        cursor.update();
        database.commit();
    }
    dbCursor<Quotation> cursor;
    EXPECT_EQ(cursor.at(storedRef)->items.length(), 3u);
    EXPECT_EQ(countOf<Quotation>(), 1);  // the window stored no new quotation
}

TEST_F(QuotationWindow, PoleDisplayWelcomesWhenTheWindowOpensAndCloses) {
    PseudoTerminal display;
    ASSERT_TRUE(display.ready());
    setDevicePath("COM2", display.slavePath());
    changeSetting([](Setting& s) { s.display_port = displayCom1 + 1; });
    addProduct({"P", 10});
    openQuotation();
    EXPECT_EQ(display.written(), "\x1bs1\x1bQA    ** WELCOME **\r");
    scanQuote(QStringLiteral("P"));
    EXPECT_EQ(display.written(), "");  // a quotation takes no money
    runner.expect<TQuotationForm>([&](TQuotationForm& shown) {
        runner.expectConfirm(QStringLiteral("取消此單嗎?"), true);
        shown.cancelAction->execute();
    });
    form->showModal();
    EXPECT_EQ(display.written(), "\x1bs1\x1bQA    ** WELCOME **\r");
}

// Whatever tells a product's cost stays hidden from an employee without the cost right: the
// cost column, the cost and profit totals, the margin (profit / cost) and the pricing by a
// margin on the cost; the stored width of the cost column stays as it was for the others.
TEST_F(QuotationWindow, AnEmployeeWithoutTheCostRightSeesNoCost) {
    addProduct({"P", 100, 10, 37.13f});
    {
        // The window then stores one width per column of its own, the cost column's 70.
        dbCursor<ColWidth> rows(dbAnyCursor::dbCursorForUpdate);
        rows.removeAll();
        database.commit();
    }
    for (const bool right : {false, true}) {
        SCOPED_TRACE(right);
        const int32_t number = right ? 2 : 1;
        logInEmployee(number, right);
        openQuotation();
        runner.expect<TQuotationForm>([&](TQuotationForm& shown) {
            const std::vector<QWidget*> costs = {shown.totalCost,       shown.totalCostLabel, shown.totalProfit,
                                                 shown.totalProfitLabel, shown.totalProfitRate, shown.profit,
                                                 shown.amount};
            // Hidden, not merely on a page not shown.
            for (size_t i = 0; i < costs.size(); ++i) EXPECT_EQ(costs[i]->isHidden(), !right) << i;
            EXPECT_EQ(shown.itemList->isColHidden(TQuotationForm::colCost), !right);
            EXPECT_EQ(shown.focusWidget(), shown.barcode);
            scanQuote(QStringLiteral("P"));
            EXPECT_EQ(quoteCell(TQuotationForm::colCost, 1), right ? QStringLiteral("37.13") : QString());
            QStringList labels;
            for (const QLabel* label : shown.findChildren<QLabel*>())
                if (!label->isHidden()) labels << label->text();
            EXPECT_EQ(labels.contains(QStringLiteral("利潤率:")), right);
            EXPECT_EQ(labels.contains(QStringLiteral("毛利率:")), right);
            EXPECT_EQ(labels.contains(QStringLiteral("總售價:")), right);
            EXPECT_TRUE(labels.contains(QStringLiteral("折扣金額:")));
            // A look at the window as the user has it, when asked for.
            if (const QString grabs = qEnvironmentVariable("KORVEL_GRAB_DIR"); !grabs.isEmpty()) {
                shown.resize(1024, 768);
                shown.grab().save(QDir(grabs).filePath(right ? "quotation-costs.png" : "quotation-no-costs.png"));
                // The page of the whole-order pricing, where the cost boxes were.
                shown.PageControl1->setCurrentIndex(TQuotationForm::pageOther);
                shown.grab().save(QDir(grabs).filePath(right ? "quotation-other-costs.png" : "quotation-other-no-costs.png"));
                shown.PageControl1->setCurrentIndex(TQuotationForm::pageSale);
            }
            shown.id->setText(QString::number(number));
            shown.saveActionExecute();
        });
        form->showModal();
        EXPECT_EQ(form->employeeRef, currentEmployee);
        EXPECT_EQ(storedWidths().at(TQuotationForm::colCost), 70) << "the hidden column keeps its stored width";
    }
}

TEST_F(QuotationWindow, EarlierSalesAreOnlyForAnEmptyQuotationAndHelpOpensItsPage) {
    addProduct({"P", 10});
    openQuotation();
    form->customerId->setText(QStringLiteral("C001"));
    runner.expect<TSOListForm>([](TSOListForm& list) {
        EXPECT_TRUE(list.actionPanel->isHidden());
        EXPECT_EQ(list.customer->text(), QStringLiteral("C001"));
        EXPECT_EQ(list.cancel->currentIndex(), TSOListForm::showValid);
        list.setModalResult(mrCancel);
    });
    form->historyAction->execute();
    scanQuote(QStringLiteral("P"));
    runner.expectMessage(QStringLiteral("在銷售貨品後不能使用此功能."));
    form->historyAction->execute();

    const QString page = QString::fromStdString(database.baseFolder) + "/help/quotation.htm";
    runner.expectMessage(QStringLiteral("沒有安裝說明檔案: ") + page);
    form->helpAction->execute();
    EXPECT_TRUE(env.opened.isEmpty());
    QDir(folder.path()).mkpath(QStringLiteral("help"));
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    form->helpAction->execute();
    EXPECT_EQ(env.opened, QStringList{page});
}

}  // namespace
