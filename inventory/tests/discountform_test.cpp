// The bundle offers list and editor driven headless through the modal runner, over a shop of
// products and categories with Chinese names: the numbering of new offers, rows for a product
// (through the product picker) and for any product of a category, the save checks, the items
// rewritten on every save, cancel rolling back, and the delete that takes the items with it
// and leaves a sound file.
#include "storefixture.h"

#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <map>

#include "discountform.h"
#include "pacedentry.h"
#include "shareddialogs.h"
#include "settingform.h"
#include "productlistform.h"
#include "ui/action.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

#include "../../platform/tests/testapart.h"
#include "../../app/tests/zhuyinpaste.h"

namespace {

class DiscountTest : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        for (const char* name : {"飲品", "零食"}) {
            ProductCategory c;
            c.name = text(name);
            c.initString = text("");
            categories[name] = insert(c);
        }
        addProduct("飲品", "D001", "綠茶", 8);
        addProduct("零食", "S001", "媽媽's 餅乾", 12.5f);
        database.commit();
    }

    void addProduct(const char* category, const char* id, const char* name, float price) {
        Product p;
        p.id = p.barcode = text(id);
        p.name = text(name);
        p.description = p.remark = text("");
        p.category = categories.at(category);
        p.salePrice = price;
        p.canSale = true;
        products[name] = insert(p);
    }

    // An offer stored directly: (product name or nullptr with a category, quantity, price).
    struct Condition {
        const char* product;
        const char* category;
        float quantity;
        float price;
    };
    dbReference<PackageDiscount> addOffer(int32_t id, const char* name,
                                          std::vector<Condition> conditions) {
        PackageDiscount offer;
        offer.id = id;
        offer.name = text(name);
        for (const Condition& c : conditions) {
            DiscountItem item;
            if (c.product) item.product = products.at(c.product);
            if (c.category) item.category = categories.at(c.category);
            item.quantity = c.quantity;
            item.price = c.price;
            offer.items.append(insert(item));
        }
        const dbReference<PackageDiscount> ref = insert(offer);
        database.commit();
        return ref;
    }

    // The product picker's next showing: the product named is chosen with Enter, or none.
    void pickProduct(const char* name) {
        runner.expect<TProductListForm>([name](TProductListForm& list) {
            EXPECT_TRUE(list.actionPanel->isHidden());
            if (!name) {
                list.close();
                return;
            }
            list.cells().setRow(list.cells().findRow(TProductListForm::colName, name));
            QTest::keyClick(list.grid, Qt::Key_Return);
        });
    }

    // The editor's next showing, answered by handler.
    void editor(std::function<void(TDiscountForm&)> handler) {
        runner.expect<TDiscountForm>(std::move(handler));
    }

    // The stored conditions of an offer: product name or category name, quantity, price.
    struct Stored {
        QString product;
        QString category;
        float quantity;
        float price;
        bool operator==(const Stored&) const = default;
    };
    std::vector<Stored> conditionsOf(const dbReference<PackageDiscount>& ref) {
        std::vector<Stored> result;
        dbCursor<PackageDiscount> offers;
        const PackageDiscount* offer = offers.at(ref);
        for (size_t i = 0; i < offer->items.length(); ++i) {
            dbCursor<DiscountItem> items;
            const DiscountItem* item = items.at(offer->items[i]);
            Stored s{{}, {}, item->quantity, item->price};
            if (!item->product.isNull()) {
                dbCursor<Product> p;
                s.product = QString::fromUtf8(p.at(item->product)->name);
            }
            if (!item->category.isNull()) {
                dbCursor<ProductCategory> c;
                s.category = QString::fromUtf8(c.at(item->category)->name);
            }
            result.push_back(s);
        }
        database.commit();
        return result;
    }

    std::map<std::string, dbReference<ProductCategory>> categories;
    std::map<std::string, dbReference<Product>> products;
};

void selectRow(TDiscountListForm& list, const QString& number) {
    list.cells().setRow(list.cells().findRow(1, number));
}

TEST_F(DiscountTest, NewOffersAreNumberedAfterTheHighestAndStoredWithTheirRows) {
    TDiscountListForm list(nullptr);
    EXPECT_EQ(list.windowTitle(), "組合折扣列表");
    EXPECT_EQ(list.cells().rowCount(), 1);

    editor([&](TDiscountForm& form) {
        EXPECT_EQ(form.windowTitle(), "組合折扣資料");
        EXPECT_EQ(form.id->text(), "101");
        EXPECT_EQ(form.category->currentText(), "飲品") << "the first category in stored order";
        EXPECT_EQ(form.product->text(), "任何貨品");
        EXPECT_EQ(form.quantity->text(), "1");
        EXPECT_EQ(form.price->text(), "0");

        // A product through the picker: its category fixed, its list price proposed.
        pickProduct("媽媽's 餅乾");
        QTest::mouseClick(form.selectButton, Qt::LeftButton);
        EXPECT_EQ(form.category->currentText(), "零食");
        EXPECT_FALSE(form.category->isEnabled());
        EXPECT_EQ(form.product->text(), "媽媽's 餅乾");
        EXPECT_EQ(form.price->text(), "12.50");
        EXPECT_EQ(form.focusWidget(), form.quantity);
        form.quantity->setText("2");
        form.price->setText("10");
        QTest::mouseClick(form.insertItemButton, Qt::LeftButton);
        EXPECT_EQ(form.product->text(), "任何貨品") << "the next row starts afresh";
        EXPECT_TRUE(form.category->isEnabled());

        // Any drink, after a picker closed without a choice.
        pickProduct(nullptr);
        QTest::mouseClick(form.selectButton, Qt::LeftButton);
        EXPECT_TRUE(form.chosenProduct().isNull());
        form.category->setCurrentIndex(0);
        form.quantity->setText("3");
        form.price->setText("6.5");
        QTest::mouseClick(form.insertItemButton, Qt::LeftButton);

        const StringGrid& g = form.items();
        ASSERT_EQ(g.rowCount(), 3);
        EXPECT_EQ(g.rowCells(1), QStringList({QString::number(products["媽媽's 餅乾"].objectId()),
                                              "零食", "媽媽's 餅乾", "2", "10", "20.00"}));
        EXPECT_EQ(g.rowCells(2), QStringList({"0", "飲品", "任何貨品", "3", "6.5", "19.50"}));
        EXPECT_EQ(form.totalQuantity->text(), "5");
        EXPECT_EQ(form.totalAmount->text(), "39.50");
        form.name->setText("下午茶 \"組合\"");
        QTest::keyClick(form.name, Qt::Key_F4);
    });
    list.insertAction->execute();
    database.rollback();  // the command committed: nothing is left to roll back
    ASSERT_EQ(list.cells().rowCount(), 2);
    EXPECT_EQ(list.cells().rowCells(1).mid(1), QStringList({"101", "下午茶 \"組合\""}));
    const dbReference<PackageDiscount> first(list.cells().cell(0, 1).toUInt());
    EXPECT_EQ(conditionsOf(first), (std::vector<Stored>{{"媽媽's 餅乾", "", 2, 10},
                                                         {"", "飲品", 3, 6.5f}}));

    // Opened again: the product's row shows the product's own category.
    editor([&](TDiscountForm& form) {
        EXPECT_EQ(form.id->text(), "101");
        EXPECT_EQ(form.items().rowCells(1).mid(1),
                  QStringList({"零食", "媽媽's 餅乾", "2", "10.00", "20.00"}));
        EXPECT_EQ(form.totalAmount->text(), "39.50");
        QTest::keyClick(form.name, Qt::Key_Escape);
    });
    selectRow(list, "101");
    list.updateAction->execute();

    // Numbers go on from the highest, whatever order they were stored in.
    addOffer(105, "舊組合", {{"綠茶", nullptr, 2, 7}});
    addOffer(103, "另一組合", {{"綠茶", nullptr, 3, 7}});
    editor([](TDiscountForm& form) {
        EXPECT_EQ(form.id->text(), "106");
        QTest::keyClick(form.name, Qt::Key_Escape);
    });
    list.insertAction->execute();
    list.fillDiscountList();
    QStringList numbers;
    for (int row = 1; row < list.cells().rowCount(); ++row) numbers << list.cells().cell(1, row);
    EXPECT_EQ(numbers, QStringList({"105", "103", "101"})) << "the newest first";
    database.commit();
    EXPECT_TRUE(fileConsistent());
}

TEST_F(DiscountTest, TheSaveChecksKeepTheEditorOpenWithWhatWasTyped) {
    const struct {
        const char* what;
        std::function<void(TDiscountForm&)> change;  // on a sound editor with one row
        QString message;
    } cases[] = {
        {"no row", [](TDiscountForm& f) { f.items().setRowCount(1); }, "請輸入貨品."},
        {"blank name", [](TDiscountForm& f) { f.name->setText("  "); }, "請輸入名字."},
        {"number", [](TDiscountForm& f) { f.id->setText("1O1"); }, "「編號」必須是整數."},
        {"quantity cell", [](TDiscountForm& f) { f.items().editCell(3, 1, "兩"); },
         "第 1 行的數量必須是數字."},
        {"price cell", [](TDiscountForm& f) { f.items().editCell(4, 1, ""); },
         "第 1 行的單價必須是數字."},
        // Finite as doubles, but infinite in the condition's single-precision fields: asked
        // about as a number no offer means, then taken as typed.
        {"quantity beyond the field",
         [this](TDiscountForm& f) {
             runner.expectConfirm("數量是否1e39嗎?", true);
             f.items().editCell(3, 1, "1e39");
         },
         "第 1 行的數量必須是數字."},
        {"price beyond the field",
         [this](TDiscountForm& f) {
             runner.expectConfirm("單價是否-1e39嗎?", true);
             f.items().editCell(4, 1, "-1e39");
         },
         "第 1 行的單價必須是數字."},
        {"category gone", [](TDiscountForm& f) { f.items().editCell(1, 1, "玩具"); },
         "第 1 行的類別不存在."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        editor([&](TDiscountForm& form) {
            form.name->setText("組合");
            form.quantity->setText("2");
            form.price->setText("5");
            QTest::mouseClick(form.insertItemButton, Qt::LeftButton);
            c.change(form);
            runner.expectMessage(c.message);
            QTest::mouseClick(form.saveButton, Qt::LeftButton);
            EXPECT_EQ(form.modalResult(), mrNone);
            if (c.message == "請輸入名字.") EXPECT_EQ(form.focusWidget(), form.name);
            form.close();
        });
        TDiscountListForm list(nullptr);
        list.insertAction->execute();
        EXPECT_EQ(countOf<PackageDiscount>(), 0);
        EXPECT_EQ(countOf<DiscountItem>(), 0);
    }

    // A product row whose identifier names no product (here a category's) is refused, and so
    // are a quantity or price that is not a number before the row is added.
    editor([&](TDiscountForm& form) {
        form.name->setText("組合");
        form.quantity->setText("一");
        runner.expectMessage("「數量」必須是數字.");
        QTest::mouseClick(form.insertItemButton, Qt::LeftButton);
        EXPECT_EQ(form.focusWidget(), form.quantity);
        form.quantity->setText("1");
        form.price->setText("5元");
        runner.expectMessage("「單價」必須是數字.");
        QTest::mouseClick(form.insertItemButton, Qt::LeftButton);
        EXPECT_EQ(form.items().rowCount(), 1) << "no half row";
        form.price->setText("5");
        QTest::mouseClick(form.insertItemButton, Qt::LeftButton);
        form.items().editCell(0, 1, QString::number(categories["飲品"].objectId()));
        runner.expectMessage("第 1 行的貨品不存在.");
        QTest::keyClick(form.name, Qt::Key_F4);
        form.close();
    });
    TDiscountListForm list(nullptr);
    list.insertAction->execute();
    EXPECT_EQ(countOf<DiscountItem>(), 0);
}

TEST_F(DiscountTest, ChangingRewritesTheItemsAndCancelLeavesTheOfferAsItWas) {
    const dbReference<PackageDiscount> tea =
        addOffer(101, "綠茶優惠", {{"綠茶", nullptr, 2, 7}, {nullptr, "零食", 1, 10}});
    addOffer(102, "餅乾優惠", {{"媽媽's 餅乾", nullptr, 3, 11}});
    TDiscountListForm list(nullptr);

    // A quantity typed over in the grid is stored, though the amount column still shows the
    // old amount; a row removed is gone.
    editor([](TDiscountForm& form) {
        form.items().editCell(TDiscountForm::colQuantity, 1, "4");
        form.items().setRow(2);
        QTest::mouseClick(form.deleteItemButton, Qt::LeftButton);
        EXPECT_EQ(form.items().cell(TDiscountForm::colAmount, 1), "14.00");
        EXPECT_EQ(form.totalQuantity->text(), "4");
        form.name->setText("綠茶 4 件");
        QTest::keyClick(form.name, Qt::Key_F4);
    });
    selectRow(list, "101");
    list.updateAction->execute();
    database.rollback();
    EXPECT_EQ(conditionsOf(tea), (std::vector<Stored>{{"綠茶", "", 4, 7}}));
    EXPECT_EQ(list.cells().cell(2, list.cells().findRow(1, "101")), "綠茶 4 件");
    EXPECT_EQ(countOf<DiscountItem>(), 2) << "the removed rows' items are gone";

    // Cancelled after changes: nothing stored.
    editor([](TDiscountForm& form) {
        form.items().editCell(TDiscountForm::colPrice, 1, "1");
        form.name->setText("改了");
        QTest::keyClick(form.name, Qt::Key_Escape);
    });
    emit list.grid->cellDoubleClicked(1, list.cells().findRow(1, "101"));
    EXPECT_EQ(conditionsOf(tea), (std::vector<Stored>{{"綠茶", "", 4, 7}}));
    EXPECT_TRUE(fileConsistent());
}

// Zhuyin pasted over a row's quantity: the message shows over the editor as the program shows
// it, active with the focus, and the edit goes on below it. The cell's editor was once deleted
// under its own paste while the message was open, which ended the program: the test runs
// apart, where that ending fails it.
TEST_F(DiscountTest, ZhuyinPastedIntoAQuantityCellIsSaidAndTheEditGoesOn) {
    if (!runningApart()) return runCurrentTestApart();
    const dbReference<PackageDiscount> tea = addOffer(101, "綠茶優惠", {{"綠茶", nullptr, 2, 7}});
    TDiscountListForm list(nullptr);
    editor([&](TDiscountForm& form) {
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        const ZhuyinPaste paste =
            pasteZhuyinIntoCell(runner, *form.itemList, TDiscountForm::colQuantity - form.items().fixedCols());
        const QPointer<QLineEdit>& cellEditor = paste.editor;
        const QString& said = paste.said;
        EXPECT_EQ(said, QStringLiteral("「數量」不能有注音或全形符號, 已刪除."));
        ASSERT_TRUE(cellEditor) << "the cell's editor went while the message was open";
        EXPECT_EQ(cellEditor->text(), QStringLiteral("3"));

        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        ASSERT_TRUE(cellEditor);
        EXPECT_TRUE(cellEditor->hasFocus());
        QTest::keyClick(cellEditor, Qt::Key_F4);
    });
    selectRow(list, "101");
    list.updateAction->execute();
    EXPECT_EQ(conditionsOf(tea), (std::vector<Stored>{{"綠茶", "", 3, 7}}));
}

// A code that lands in a condition's 數量 or 單價, in a cell of the grid or in the box of the
// next row, at a pace never seen as a scan: asked about; 否 leaves the cell or box as it was,
// and the offer is stored as it stood. By hand, a quantity up to 10,000 and a price up to the
// product's own bound are taken without a word.
TEST_F(DiscountTest, ACodeInAQuantityOrPriceIsAskedAboutAndNoStoresNothing) {
    const dbReference<PackageDiscount> tea = addOffer(101, "綠茶優惠", {{"綠茶", nullptr, 2, 7}});
    TDiscountListForm list(nullptr);
    editor([&](TDiscountForm& form) {
        form.resize(1024, 768);
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        StringGrid& g = form.items();
        StringGridView& view = *form.itemList;
        struct Where {
            const char* caption;
            int col;             // a cell of row 1
            QLineEdit* TDiscountForm::*box;  // else this box
        };
        const Where places[] = {{"數量", TDiscountForm::colQuantity, nullptr},
                                {"單價", TDiscountForm::colPrice, nullptr},
                                {"數量", -1, &TDiscountForm::quantity},
                                {"單價", -1, &TDiscountForm::price}};
        for (const Where& at : places) {
            for (const pacedEntry::Ending& ending : pacedEntry::slowScans) {
                SCOPED_TRACE(std::string(at.caption) + (at.box ? " box, " : " cell, ") + ending.what);
                QString before;
                if (at.box) {
                    QLineEdit* box = form.*at.box;
                    before = box->text();
                    box->setFocus(Qt::TabFocusReason);
                    box->selectAll();
                } else {
                    before = g.cell(at.col, 1);
                    const QModelIndex index = view.model()->index(1 - g.fixedRows(), at.col - g.fixedCols());
                    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(index).center());
                    view.setFocus(Qt::MouseFocusReason);
                }
                runner.expectConfirm(QString::fromUtf8(at.caption) + "是否47110001嗎?", false);
                pacedEntry::typeEnded(form, "47110001", ending);
                QCoreApplication::processEvents();
                EXPECT_EQ(at.box ? (form.*at.box)->text() : g.cell(at.col, 1), before);
                EXPECT_EQ(form.modalResult(), mrNone) << "the offer was saved";
                EXPECT_EQ(form.totalQuantity->text(), "2");
                if (QWidget* editor = QApplication::focusWidget(); editor && view.isAncestorOf(editor))
                    QTest::keyClick(editor, Qt::Key_Escape);
            }
        }
        QTest::keyClick(form.name, Qt::Key_F4);
        EXPECT_EQ(form.modalResult(), mrOk);
    });
    selectRow(list, "101");
    list.updateAction->execute();
    EXPECT_EQ(conditionsOf(tea), (std::vector<Stored>{{"綠茶", "", 2, 7}}));

    // By hand: a quantity of 9,999 and a price of 10,000 (綠茶 sells at 8) without a word;
    // 10,001 asked about.
    runner.expectConfirm("單價是否10001嗎?", true);
    editor([&](TDiscountForm& form) {
        for (const auto& [box, typed] : {std::pair{form.quantity, "9999"}, {form.price, "10000"}}) {
            box->setFocus(Qt::TabFocusReason);
            box->selectAll();
            pacedEntry::typeByHand(form, QString::fromUtf8(typed), KeySuffix::tab);
        }
        QTest::mouseClick(form.insertItemButton, Qt::LeftButton);
        form.price->setFocus(Qt::TabFocusReason);
        form.price->selectAll();
        pacedEntry::typeByHand(form, "10001", KeySuffix::tab);
        QTest::mouseClick(form.insertItemButton, Qt::LeftButton);
        QTest::keyClick(form.name, Qt::Key_F4);
    });
    selectRow(list, "101");
    list.updateAction->execute();
    EXPECT_EQ(conditionsOf(tea), (std::vector<Stored>{{"綠茶", "", 2, 7}, {"", "飲品", 9999, 10000}, {"", "飲品", 9999, 10001}}));
}

TEST_F(DiscountTest, DeleteAsksAndTakesTheItemsWithTheOffer) {
    TDiscountListForm empty(nullptr);
    runner.expectMessage("沒有選擇資料.");
    empty.deleteAction->execute();
    runner.expectMessage("沒有選擇資料.");
    empty.updateAction->execute();

    addOffer(101, "綠茶優惠", {{"綠茶", nullptr, 2, 7}, {nullptr, "零食", 1, 10}});
    const dbReference<PackageDiscount> kept = addOffer(102, "餅乾優惠", {{"媽媽's 餅乾", nullptr, 3, 11}});
    TDiscountListForm list(nullptr);
    selectRow(list, "101");
    runner.expectConfirm("刪除 '綠茶優惠' 嗎?", false);
    list.deleteAction->execute();
    EXPECT_EQ(countOf<PackageDiscount>(), 2);

    selectRow(list, "101");
    runner.expectConfirm("刪除 '綠茶優惠' 嗎?", true);
    list.deleteAction->execute();
    database.rollback();  // committed by the delete
    EXPECT_EQ(list.cells().rowCount(), 2);
    EXPECT_EQ(countOf<PackageDiscount>(), 1);
    EXPECT_EQ(countOf<DiscountItem>(), 1);
    EXPECT_EQ(conditionsOf(kept), (std::vector<Stored>{{"媽媽's 餅乾", "", 3, 11}}));
    EXPECT_TRUE(fileConsistent());
}

TEST_F(DiscountTest, HelpOpensItsPageOnlyWhenThereIsOne) {
    TDiscountListForm list(nullptr);
    const QString base = QString::fromStdString(database.baseFolder);
    runner.expectMessage(QStringLiteral("沒有安裝說明檔案: ") + base + "/help/discount.htm");
    list.helpAction->execute();
    EXPECT_TRUE(env.opened.isEmpty());
    ASSERT_TRUE(QDir(base).mkpath("help"));
    const QString page = base + "/help/discount.htm";
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    list.helpAction->execute();
    EXPECT_EQ(env.opened, QStringList{page});
}

TEST_F(DiscountTest, TheSettingsWindowOpensTheList) {
    TSettingForm settings(nullptr, database);
    runner.expect<TDiscountListForm>([&settings](TDiscountListForm& list) {
        EXPECT_EQ(list.parentWidget(), &settings);
        QTest::keyClick(list.grid, Qt::Key_Escape);
    });
    settings.discountButton->click();
}

}  // namespace
