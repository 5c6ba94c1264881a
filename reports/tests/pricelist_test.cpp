// The price list: its filters as bound values, the bulk price change and its refusals, the
// totals line from stored values, print and export carrying the screen's texts, and the
// settings window's road to it.
#include "reportfixture.h"

#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <optional>
#include <tuple>

#include "pacedkeys.h"
#include "pricelistform.h"
#include "settingform.h"
#include "ui/action.h"
#include "ui/filedialogs.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"
#include "workbook.h"

using namespace reportTest;

namespace {

class PriceList : public ReportFixture {
  protected:
    void SetUp() override {
        ReportFixture::SetUp();
        shopSetting([](Setting& s) { s.productID = const_cast<char*>("貨號"); });
        const auto drinks = productCategory("飲品");
        const auto quoted = productCategory("O'Brien 麵包");
        // id, name, category, stock, cost, price
        add("4710001000011", "特濃無糖高山烏龍茶飲料超大瓶裝家庭號", drinks, 10, 8, 15);
        add("4710001000028", "檸檬紅茶", drinks, 3, 12, 10);
        add("B01", "法式長棍麵包", quoted, 2, 20, 18);
        add("B02", "可頌", quoted, 0, 5, 30);
        database.commit();
    }
    dbReference<Product> add(const char* id, const char* name, dbReference<ProductCategory> c, double stock,
                             double cost, float price) {
        const auto p = product(id, name, c, stock, cost);
        dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
        products.at(p)->salePrice = price;
        products.update();
        return p;
    }
    static QStringList names(const TPriceListForm& list) {
        QStringList out;
        for (int r = 1; r < list.cells().rowCount(); ++r) out << list.cells().cell(TPriceListForm::colName, r);
        return out;
    }
    static double priceOf(const char* name) {
        dbCursor<Product> products;
        for (Product* p = products.select() > 0 ? products.first() : nullptr; p; p = products.next())
            if (QString::fromUtf8(p->name) == QString::fromUtf8(name)) return p->salePrice;
        return -999;
    }
    static int rowOf(const TPriceListForm& list, const QString& name) {
        return list.cells().findRow(TPriceListForm::colName, name);
    }
};

TEST_F(PriceList, FiltersAreBoundValuesAndBothBoundsCount) {
    TPriceListForm list(nullptr);
    EXPECT_EQ(list.windowTitle(), "貨品價格列表");
    EXPECT_EQ(list.cells().cell(TPriceListForm::colId, 0), "貨號");
    EXPECT_EQ(list.category->count(), 3);
    EXPECT_EQ(list.updatePrice->text(), "0");
    ASSERT_EQ(list.cells().rowCount(), 5);
    EXPECT_EQ(rowsOf(list.cells())[0],
              "飲品|特濃無糖高山烏龍茶飲料超大瓶裝家庭號|4710001000011|8.00|15.00|7.00|10|80.00|150.00|70.00");

    struct Case {
        const char* what;
        int category;  // index in the drop-down
        std::vector<std::pair<QLineEdit* TPriceListForm::*, const char*>> typed;
        QStringList expected;
    };
    const QStringList all{"特濃無糖高山烏龍茶飲料超大瓶裝家庭號", "檸檬紅茶", "法式長棍麵包", "可頌"};
    const Case cases[] = {
        {"a category whose name holds a quote", 1, {}, {"法式長棍麵包", "可頌"}},
        {"a cost from without its to is ignored", 0, {{&TPriceListForm::purchaseFrom, "10"}}, all},
        {"margin -5 to 0: sold at or below cost",
         0,
         {{&TPriceListForm::profitFrom, "-5"}, {&TPriceListForm::profitTo, "0"}},
         {"檸檬紅茶", "法式長棍麵包"}},
        {"category and selling price 10 to 20",
         2,
         {{&TPriceListForm::saleFrom, "10"}, {&TPriceListForm::saleTo, "20"}},
         {"特濃無糖高山烏龍茶飲料超大瓶裝家庭號", "檸檬紅茶"}},
        {"stock 1 to 3 and cost 10 to 1,000",
         0,
         {{&TPriceListForm::quantityFrom, "1"},
          {&TPriceListForm::quantityTo, "3"},
          {&TPriceListForm::purchaseFrom, "10"},
          {&TPriceListForm::purchaseTo, "1,000"}},
         {"檸檬紅茶", "法式長棍麵包"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPriceListForm form(nullptr);
        form.category->setCurrentIndex(c.category);
        for (const auto& [edit, text] : c.typed) (form.*edit)->setText(QString::fromUtf8(text));
        ASSERT_TRUE(form.searchPriceList());
        EXPECT_EQ(names(form), c.expected);
    }
    EXPECT_EQ(list.category->itemText(1), "O'Brien 麵包");  // names in order

    // A bound that is no number is refused and the list stays as it was.
    list.saleFrom->setText("abc");
    list.saleTo->setText("20");
    runner.expectMessage("銷售金額必須是數值.");
    EXPECT_FALSE(list.searchPriceList());
    EXPECT_EQ(names(list), all);
    list.saleFrom->setText("1e400");
    runner.expectMessage("銷售金額必須是數值.");
    EXPECT_FALSE(list.searchPriceList());
    EXPECT_EQ(runner.shownCount(), 2);
}

TEST_F(PriceList, ChangesTheMarkedPricesAndRefusesNoAmount) {
    TPriceListForm list(nullptr);
    // No row marked: nothing written, the list rebuilt.
    list.updatePrice->setText("-2.5");
    list.updateAction->execute();
    EXPECT_EQ(priceOf("檸檬紅茶"), 10);
    EXPECT_EQ(list.cells().rowCount(), 5);

    list.gridClick(rowOf(list, "檸檬紅茶"), false);
    list.gridClick(rowOf(list, "可頌"), true);
    list.gridClick(rowOf(list, "法式長棍麵包"), true);
    list.gridClick(rowOf(list, "法式長棍麵包"), true);  // a second Ctrl-click unmarks
    EXPECT_EQ(list.selectedRowCount(), 2);
    EXPECT_TRUE(list.isRowSelected(rowOf(list, "可頌")));

    struct Refusal {
        const char* amount;
        const char* message;
    };
    for (const Refusal& r : {Refusal{"0.004", "請輸入更改銷售金額, 正數代表加價, 負數代表減價."},
                             Refusal{"", "請輸入更改銷售金額, 正數代表加價, 負數代表減價."},
                             Refusal{"abc", "更改銷售金額必須是數值."},
                             Refusal{"1e10", "更改銷售金額必須是數值."}}) {
        SCOPED_TRACE(r.amount);
        list.updatePrice->setText(r.amount);
        runner.expectMessage(r.message);
        list.updateAction->execute();
        EXPECT_EQ(list.updatePrice->selectedText(), list.updatePrice->text());
        EXPECT_EQ(priceOf("檸檬紅茶"), 10);
        EXPECT_EQ(priceOf("可頌"), 30);
    }

    list.updatePrice->setText("-2.5");
    list.updateAction->execute();
    EXPECT_EQ(priceOf("檸檬紅茶"), 7.5);
    EXPECT_EQ(priceOf("可頌"), 27.5);
    EXPECT_EQ(priceOf("法式長棍麵包"), 18);
    // Rebuilt from the records, committed, the marks gone.
    EXPECT_EQ(list.cells().cell(TPriceListForm::colPrice, rowOf(list, "檸檬紅茶")), "7.50");
    EXPECT_EQ(list.selectedRowCount(), 0);
    database.rollback();
    EXPECT_EQ(priceOf("檸檬紅茶"), 7.5);

    // No lower limit: a price may go below zero.
    list.selectAllActionExecute();
    EXPECT_EQ(list.selectedRowCount(), 4);
    list.updatePrice->setText("-20");
    list.updateAction->execute();
    EXPECT_EQ(priceOf("檸檬紅茶"), -12.5);
    EXPECT_EQ(list.cells().cell(TPriceListForm::colMargin, rowOf(list, "檸檬紅茶")), "-24.50");
    EXPECT_EQ(runner.shownCount(), 4);
}

// A scanner set to a slower pace, or to end its code with Tab or with nothing, lands its code
// in 更改銷售金額 as a number: it is asked about before the marked prices change by it, and
// 否 leaves the box as it was and changes no price; the change key then finds no amount.
TEST_F(PriceList, ACodeInThePriceChangeIsAskedAboutAndNoChangesNoPrice) {
    const struct {
        const char* what;
        int gapMs;
        KeySuffix suffix;
        const char* picture;
    } scans[] = {
        {"60 ms, Return", 60, KeySuffix::returnKey, "pricelist-change-question.png"},
        {"80 ms, Return", 80, KeySuffix::returnKey, nullptr},
        {"60 ms, Tab", 60, KeySuffix::tab, nullptr},
        {"80 ms, Tab", 80, KeySuffix::tab, nullptr},
        {"60 ms, unended", 60, KeySuffix::none, nullptr},
        {"80 ms, unended", 80, KeySuffix::none, nullptr},
    };
    for (const auto& scan : scans) {
        SCOPED_TRACE(scan.what);
        TPriceListForm list(nullptr);
        list.resize(1024, 768);
        list.show();
        list.selectAllActionExecute();
        list.updatePrice->setFocus(Qt::TabFocusReason);
        list.updatePrice->selectAll();
        runner.expectConfirm(QStringLiteral("更改銷售金額是否47110001嗎?"), false, scan.picture);
        typeAtPace(&list, QStringLiteral("47110001"), scan.gapMs, scan.suffix);
        // Unended, the change key takes it.
        if (scan.suffix == KeySuffix::none) QTest::keyClick(list.focusWidget(), Qt::Key_F3);
        EXPECT_EQ(list.updatePrice->text(), "0");
        // The change key (again), as the user would press it next: no amount to change by.
        runner.expectMessage("請輸入更改銷售金額, 正數代表加價, 負數代表減價.");
        QTest::keyClick(list.focusWidget(), Qt::Key_F3);
        EXPECT_EQ(priceOf("特濃無糖高山烏龍茶飲料超大瓶裝家庭號"), 15);
        EXPECT_EQ(priceOf("檸檬紅茶"), 10);
        EXPECT_EQ(priceOf("法式長棍麵包"), 18);
        EXPECT_EQ(priceOf("可頌"), 30);
    }

    // Typed by hand up to 10,000, a change is taken without a word; above it, asked (each is
    // committed: the second adds to the first).
    for (const auto& [typed, asked, tea] : {std::tuple{"9,999.5", false, 10014.5}, {"10000.5", true, 20015.0}}) {
        SCOPED_TRACE(typed);
        TPriceListForm list(nullptr);
        list.show();
        list.gridClick(rowOf(list, "特濃無糖高山烏龍茶飲料超大瓶裝家庭號"), false);
        list.updatePrice->setFocus(Qt::TabFocusReason);
        list.updatePrice->selectAll();
        if (asked) runner.expectConfirm(QStringLiteral("更改銷售金額是否%1嗎?").arg(typed), true);
        typeAtPace(&list, QString::fromUtf8(typed), personGapMs, KeySuffix::none);
        QTest::keyClick(list.focusWidget(), Qt::Key_F3);
        EXPECT_EQ(priceOf("特濃無糖高山烏龍茶飲料超大瓶裝家庭號"), tea);
        EXPECT_EQ(priceOf("檸檬紅茶"), 10);
    }
}

TEST_F(PriceList, TotalsPrintAndExportCarryTheScreen) {
    // A stored cost of 1.004 shows as 1.00; the totals take the stored value.
    add("C01", "餅乾", productCategory("零食"), 1000, 1.004, 2);
    database.commit();
    TPriceListForm list(nullptr);
    const QString totals =
        "貨品資料: 5   總數量: 1015   總採購金額: 1160.00   總銷售金額: 2216.00   總利潤: 1056.00";
    EXPECT_EQ(list.statusPanel->text(), totals);
    // Nothing listed keeps the previous line.
    list.saleFrom->setText("1000");
    list.saleTo->setText("2000");
    list.searchPriceList();
    EXPECT_EQ(list.cells().rowCount(), 1);
    EXPECT_EQ(list.statusPanel->text(), totals);
    list.saleFrom->clear();
    list.searchPriceList();

    std::optional<GridReport> shown;
    QStringList printed;
    setGridReportPreview([&](QWidget*, const GridReport& r) {
        shown = r;
        printed = rowsOf(*r.grid);
    });
    list.printAction->execute();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, "翠鳶科技公司");
    EXPECT_EQ(shown->subtitle, "貨品價格列表");
    EXPECT_EQ(shown->subtitle2, totals);
    EXPECT_EQ(shown->lastTextCol, 3);
    EXPECT_EQ(shown->landscapeThreshold, 700);
    EXPECT_EQ(shown->x, 50);
    EXPECT_EQ(shown->y, 150);
    EXPECT_EQ(printed, rowsOf(list.cells()));
    EXPECT_TRUE(printed.contains("零食|餅乾|C01|1.00|2.00|1.00|1000|1004.00|2000.00|996.00"));

    const QString out = QString::fromStdString(folder.folder()) + "/prices.xlsx";
    runner.expect<FileDialog>([&](FileDialog& dialog) {
        dialog.FileName = out;
        dialog.setModalResult(mrOk);
    });
    runner.expectConfirm("5資料已成功輸出到" + out + ", 開啟嗎?", false);
    list.exportAction->execute();
    const Workbook book = Workbook::open(out.toStdString());
    EXPECT_EQ(book.lastColumn(1), 10);
    EXPECT_EQ(book.lastRow(1), 6);
    for (int r = 0; r < list.cells().rowCount(); ++r)
        for (int c = 1; c < TPriceListForm::columnCount; ++c)
            EXPECT_EQ(QString::fromStdString(book.cellText(1, c, r + 1)), list.cells().cell(c, r)) << c << "," << r;
}

// An employee who may not see costs finds no cost on the screen, in the totals line, the
// print or the export, and cannot search by cost or by margin (either tells the cost); one
// who may sees them all.
TEST_F(PriceList, AnEmployeeWithoutTheCostRightSeesNoCost) {
    const std::vector<int> costColumns = {TPriceListForm::colCost, TPriceListForm::colMargin,
                                          TPriceListForm::colCostValue, TPriceListForm::colMarginValue};
    for (const bool right : {true, false}) {
        SCOPED_TRACE(right ? "may see costs" : "may not see costs");
        logInEmployee(right ? 20 : 21, right);
        TPriceListForm list(nullptr);
        const QString first = right ? "飲品|特濃無糖高山烏龍茶飲料超大瓶裝家庭號|4710001000011|8.00|15.00|7.00|10|80.00|150.00|70.00"
                                    : "飲品|特濃無糖高山烏龍茶飲料超大瓶裝家庭號|4710001000011||15.00||10||150.00";
        ASSERT_EQ(list.cells().rowCount(), 5);
        EXPECT_EQ(rowsOf(list.cells())[0], first);
        for (const int c : costColumns) {
            EXPECT_EQ(list.cells().cell(c, 0).isEmpty(), !right) << c;
            EXPECT_EQ(list.cells().colWidth(c) == 0, !right) << c;
            for (int r = 1; r < list.cells().rowCount(); ++r)
                EXPECT_EQ(list.cells().cell(c, r).isEmpty(), !right) << c << "," << r;
        }
        const QString totals =
            right ? "貨品資料: 4   總數量: 15   總採購金額: 156.00   總銷售金額: 216.00   總利潤: 60.00"
                  : "貨品資料: 4   總數量: 15   總銷售金額: 216.00";
        EXPECT_EQ(list.statusPanel->text(), totals);

        // The cost and margin filters are gone, labels and all; one set anyway finds by
        // nothing but what may be seen.
        QStringList labels;
        for (const QLabel* label : list.filterPanel->findChildren<QLabel*>())
            if (!label->isHidden()) labels << label->text();
        EXPECT_EQ(labels.contains("採購金額由:"), right);
        EXPECT_EQ(labels.contains("利潤由:"), right);
        EXPECT_EQ(labels.count("至"), right ? 4 : 2);
        for (QLineEdit* edit : {list.purchaseFrom, list.purchaseTo, list.profitFrom, list.profitTo})
            EXPECT_EQ(edit->isHidden(), !right);
        EXPECT_FALSE(list.saleFrom->isHidden());
        list.purchaseFrom->setText("10");
        list.purchaseTo->setText("1000");
        ASSERT_TRUE(list.searchPriceList());
        EXPECT_EQ(list.cells().rowCount(), right ? 3 : 5) << "a search by cost answers only who may see costs";
        list.purchaseFrom->clear();
        ASSERT_TRUE(list.searchPriceList());

        std::optional<GridReport> shown;
        QStringList printed;
        std::vector<int> printedWidths;
        setGridReportPreview([&](QWidget*, const GridReport& r) {
            shown = r;
            printed = rowsOf(*r.grid);
            for (const int c : costColumns) printedWidths.push_back(r.grid->colWidth(c));
        });
        list.printAction->execute();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->subtitle2, totals);
        EXPECT_EQ(printed, rowsOf(list.cells()));
        ASSERT_EQ(printedWidths.size(), costColumns.size());
        for (const int w : printedWidths) EXPECT_EQ(w == 0, !right) << "a hidden column takes no room on paper";

        const QString out = QString::fromStdString(folder.folder()) + (right ? "/costs.xlsx" : "/nocosts.xlsx");
        runner.expect<FileDialog>([&](FileDialog& dialog) {
            dialog.FileName = out;
            dialog.setModalResult(mrOk);
        });
        runner.expectConfirm("4資料已成功輸出到" + out + ", 開啟嗎?", false);
        list.exportAction->execute();
        const Workbook book = Workbook::open(out.toStdString());
        for (const int c : costColumns)
            for (int r = 0; r < list.cells().rowCount(); ++r)
                EXPECT_EQ(book.cellText(1, c, r + 1).empty(), !right) << c << "," << r;

        if (const QString grabs = qEnvironmentVariable("KORVEL_GRAB_DIR"); !grabs.isEmpty()) {
            list.resize(1024, 768);
            list.grab().save(QDir(grabs).filePath(right ? "pricelist-costs.png" : "pricelist-no-costs.png"));
        }
    }
}

// Settings -> "更改貨品價格" -> a change -> close: the settings window rolls back, and the
// change is still there after the database is opened again.
TEST_F(PriceList, TheSettingsWindowOpensItAndItsChangesLast) {
    TSettingForm settings(nullptr, database);
    runner.expect<TPriceListForm>([](TPriceListForm& list) {
        list.gridClick(list.cells().findRow(TPriceListForm::colName, "可頌"), false);
        list.updatePrice->setText("5");
        list.updateAction->execute();
        list.closeAction->execute();
    });
    settings.priceButton->click();
    EXPECT_EQ(runner.shownCount(), 1);
    database.close();
    ASSERT_TRUE(database.open(folder.dbName(), folder.file().c_str()));
    EXPECT_EQ(priceOf("可頌"), 35);
}

}  // namespace

namespace {

// Esc while a search reads: the list, its marks and its totals line stay as they were, the
// commands come back, and the next search lists what the filters say.
TEST_F(PriceList, EscStopsASearchAndLeavesTheListAsItWas) {
    TPriceListForm list(nullptr);
    list.gridClick(rowOf(list, "可頌"), false);
    const QStringList before = rowsOf(list.cells());
    const QString totals = list.statusPanel->text();
    list.category->setCurrentIndex(1);
    bool pressed = false;
    QTimer::singleShot(0, &list, [&] {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        list.dispatchKey(list.grid, esc);
        pressed = true;
    });
    EXPECT_FALSE(list.searchPriceList());
    EXPECT_TRUE(pressed);
    EXPECT_EQ(rowsOf(list.cells()), before);
    EXPECT_TRUE(list.isRowSelected(rowOf(list, "可頌")));
    EXPECT_EQ(list.statusPanel->text(), totals);
    EXPECT_TRUE(list.closeAction->isEnabled());
    EXPECT_TRUE(list.searchButton->isEnabled());
    EXPECT_EQ(list.modalResult(), mrNone) << "Esc stopped the search, not the window";
    EXPECT_TRUE(list.searchPriceList());
    EXPECT_EQ(names(list), QStringList({"法式長棍麵包", "可頌"}));
}

}  // namespace
