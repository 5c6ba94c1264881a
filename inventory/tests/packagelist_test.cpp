// The saved baskets list driven headless through the modal runner, over baskets with Chinese
// names, quotes and a percent sign: the name filter matched literally, the totals, the ways of
// choosing, and the delete that takes the basket's lines with it and leaves a sound file.
#include "storefixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <map>
#include <utility>
#include <vector>

#include "packagelistform.h"
#include "ui/action.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

// One basket line: the barcode becomes the item's id, and price and quantity are copied as given.
struct Line {
    const char* barcode;
    float price;
    float quantity;
};

// Four baskets whose names hold an apostrophe, a percent sign and Chinese text, one of them with
// no lines, so the filter cases can check that these characters match only themselves.
class PackageListTest : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        // 10.5×2 + 4×1 gives this basket the quantity 3 and the total 25.00 checked below.
        add("週末派對", {{"4710001", 10.5f, 2}, {"4710002", 4, 1}});
        add("Joe's 早餐", {{"4710003", 12, 1}});
        add("100% 果汁組", {{"4710004", 15, 3}, {"4710005", 1.25f, 4}});
        add("空籃", {});
        // Committed, so each test starts from these baskets and a rollback returns to them.
        database.commit();
    }

    // Each line is inserted first and its reference collected, then the basket is inserted and
    // kept by name for the tests to look up.
    void add(const char* name, std::vector<Line> lines) {
        Package basket;
        basket.name = text(name);
        for (const Line& l : lines) {
            PackageItem item;
            item.id = text(l.barcode);
            item.price = l.price;
            item.quantity = l.quantity;
            basket.items.append(insert(item));
        }
        baskets[name] = insert(basket);
    }

    // Column 1 of every row after the heading row 0.
    static QStringList names(TPackageListForm& list) {
        QStringList result;
        for (int row = 1; row < list.cells().rowCount(); ++row) result << list.cells().cell(1, row);
        return result;
    }

    std::map<QString, dbReference<Package>> baskets;
};

TEST_F(PackageListTest, TheFilterFindsNamesLiterallyAndTotalsTheLines) {
    TPackageListForm list(nullptr);
    EXPECT_EQ(list.windowTitle(), "套裝列表");
    EXPECT_EQ(list.cells().rowCount(), 1) << "the caller fills it";
    EXPECT_EQ(list.cells().rowCells(0), QStringList({"ID", "套裝名稱", "總數量", "總金額"}));

    // The count of baskets found; with an empty filter all four come back in name order.
    EXPECT_EQ(list.queryPackages(), 4);
    EXPECT_EQ(names(list), QStringList({"100% 果汁組", "Joe's 早餐", "空籃", "週末派對"}));
    const int party = list.cells().findRow(1, "週末派對");
    EXPECT_EQ(list.cells().cell(0, party).toUInt(), baskets["週末派對"].objectId());
    // Columns 2 and 3 are the total quantity and the total amount: 2+1 = 3 and 10.5×2 + 4×1 =
    // 25.00.
    EXPECT_EQ(list.cells().rowCells(party).mid(2), QStringList({"3.00", "25.00"}));
    EXPECT_EQ(list.cells().rowCells(list.cells().findRow(1, "空籃")).mid(2), QStringList({"0", "0"}));

    // Each filter runs against the rows the one before left. Blanks around it are trimmed, and _
    // and % match only those characters, as does the quoted text.
    const struct {
        const char* filter;
        QStringList expected;  // empty: none found, the rows before stay
    } cases[] = {
        {"  早餐 ", {"Joe's 早餐"}},
        {"'s", {"Joe's 早餐"}},
        {"%", {"100% 果汁組"}},
        {"_", {}},
        {"' or name<>'", {}},
        {"籃", {"空籃"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        const QStringList before = names(list);
        list.name->setText(c.filter);
        // No match: a message, a count of 0, and the names of the case before stay, so the order
        // of the cases matters.
        if (c.expected.isEmpty()) {
            runner.expectMessage("沒有套裝記錄.");
            EXPECT_EQ(list.queryPackages(), 0);
            EXPECT_EQ(names(list), before);
        } else {
            EXPECT_EQ(list.queryPackages(), c.expected.size());
            EXPECT_EQ(names(list), c.expected);
        }
    }
    database.commit();
}

TEST_F(PackageListTest, ChoosingByEnterButtonDoubleClickAndOneMatch) {
    // Each way is its own modal session; pickPackage returns true only when a basket was chosen
    // and then sets chosen.
    enum Way { enterInGrid, selectButton, doubleClick, cancel };
    for (Way way : {enterInGrid, selectButton, doubleClick, cancel}) {
        SCOPED_TRACE(int(way));
        runner.expect<TPackageListForm>([way](TPackageListForm& list) {
            const int row = list.cells().findRow(1, "Joe's 早餐");
            list.cells().setRow(row);
            switch (way) {
                case enterInGrid:
                    list.grid->setFocus();
                    QTest::keyClick(list.grid, Qt::Key_Return);
                    break;
                case selectButton:
                    QTest::mouseClick(list.selectButton, Qt::LeftButton);
                    break;
                case doubleClick:
                    // The signal is emitted directly, with the row that was just selected.
                    emit list.grid->cellDoubleClicked(1, row);
                    break;
                case cancel:
                    QTest::keyClick(list.name, Qt::Key_Escape);
                    break;
            }
        });
        dbReference<Package> chosen;
        // The false argument goes with a caller whose sale has lines; in that case the delete
        // button is hidden, as the next session checks.
        EXPECT_EQ(pickPackage(nullptr, false, chosen), way != cancel);
        if (way != cancel) EXPECT_EQ(chosen, baskets["Joe's 早餐"]);
        database.commit();
    }

    // Enter in the filter: one match closes at once; none leaves the earlier single row
    // unchosen; two matches list them.
    runner.expect<TPackageListForm>([&](TPackageListForm& list) {
        EXPECT_FALSE(list.deleteButton->isVisible()) << "the caller's sale has lines";
        list.name->setText("派對");
        QTest::keyClick(list.name, Qt::Key_Return);
    });
    dbReference<Package> chosen;
    EXPECT_TRUE(pickPackage(nullptr, false, chosen));
    EXPECT_EQ(chosen, baskets["週末派對"]);

    // A filter that finds nothing leaves the rows of the one before: a single row there is
    // not a choice.
    runner.expect<TPackageListForm>([&](TPackageListForm& list) {
        EXPECT_TRUE(list.deleteButton->isVisible()) << "the caller's document has no lines";
        list.name->setText("早餐");
        list.queryPackages();
        list.name->setText("沒有");
        runner.expectMessage("沒有套裝記錄.");
        QTest::keyClick(list.name, Qt::Key_Return);
        // mrNone: the one earlier row is not taken as a choice, and the window stays open.
        EXPECT_EQ(list.modalResult(), mrNone);
        EXPECT_EQ(names(list), QStringList({"Joe's 早餐"}));
        list.name->setText("組");
        // Keypad Enter works as Return; only the juice basket's name holds 組, so the window closes
        // with OK.
        QTest::keyClick(list.name, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(list.modalResult(), mrOk);
    });
    EXPECT_TRUE(pickPackage(nullptr, true, chosen));
    EXPECT_EQ(chosen, baskets["100% 果汁組"]);
    database.commit();
}

TEST_F(PackageListTest, NothingSelectedIsRefused) {
    {
        // Both tables are emptied, lines as well as baskets, so the list has no row to choose.
        dbCursor<Package> all(dbCursor<Package>::dbCursorForUpdate);
        all.removeAll();
        dbCursor<PackageItem> lines(dbCursor<PackageItem>::dbCursorForUpdate);
        lines.removeAll();
    }
    database.commit();
    TPackageListForm list(nullptr);
    runner.expectMessage("沒有套裝記錄.");
    list.queryPackages();
    // With only the heading row, select and delete both answer with the same message and leave the
    // result at mrNone.
    runner.expectMessage("沒有選擇資料.");
    QTest::mouseClick(list.selectButton, Qt::LeftButton);
    runner.expectMessage("沒有選擇資料.");
    QTest::mouseClick(list.deleteButton, Qt::LeftButton);
    EXPECT_EQ(list.modalResult(), mrNone);
}

TEST_F(PackageListTest, DeleteTakesTheLinesWithItAndCommits) {
    const int linesBefore = countOf<PackageItem>();
    // The fixture's lines: 2 + 1 + 2 + 0 = 5.
    ASSERT_EQ(linesBefore, 5);
    TPackageListForm list(nullptr);
    list.name->setText("果汁");
    list.queryPackages();
    list.cells().setRow(1);

    // A refused confirmation keeps the row; the rollback that follows then shows that nothing was
    // written.
    runner.expectConfirm("刪除套裝 '100% 果汁組' 嗎?", false);
    QTest::mouseClick(list.deleteButton, Qt::LeftButton);
    // The heading row and the one juice row.
    EXPECT_EQ(list.cells().rowCount(), 2);
    database.rollback();
    EXPECT_EQ(countOf<Package>(), 4);

    runner.expectConfirm("刪除套裝 '100% 果汁組' 嗎?", true);
    QTest::mouseClick(list.deleteButton, Qt::LeftButton);
    EXPECT_EQ(list.cells().rowCount(), 1) << "the header row alone";
    // Committed by the delete: a rollback changes nothing.
    database.rollback();
    EXPECT_EQ(countOf<Package>(), 3);
    // The juice basket's two lines go with it: 5 − 2 = 3.
    EXPECT_EQ(countOf<PackageItem>(), linesBefore - 2);
    EXPECT_TRUE(fileConsistent());

    // From the middle of the whole list: the rows below move up.
    list.name->clear();
    list.queryPackages();
    // The empty basket sits between Joe's and the party basket in the name order.
    list.cells().setRow(list.cells().findRow(1, "空籃"));
    runner.expectConfirm("刪除套裝 '空籃' 嗎?", true);
    QTest::mouseClick(list.deleteButton, Qt::LeftButton);
    EXPECT_EQ(names(list), QStringList({"Joe's 早餐", "週末派對"}));
    // The empty basket had no lines, so the line count does not fall again.
    EXPECT_EQ(countOf<PackageItem>(), linesBefore - 2);
    dbCursor<Package> left;
    ASSERT_EQ(left.select("order by name"), 2);
    // Ordered by name, Joe's basket comes first with its one line.
    EXPECT_EQ(left.get()->items.length(), 1u);
    database.commit();
    EXPECT_TRUE(fileConsistent());
}

}  // namespace
