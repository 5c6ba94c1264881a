// The product list's insert, update and delete, driven headless through the modal runner over
// a small shop: the code and barcode rules (quotes in them are bound values), the cost reset,
// the picture file that follows the product's code and goes with the product, the delete's
// questions and its cascade over stock corrections, purchases, sales and returns, and the
// engine's whole-file check of what the deletes committed.
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "storefixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <random>

#include "numberbounds.h"
#include "pacedentry.h"
#include "productform.h"
#include "productlistform.h"
#include "salelinks.h"
#include "shareddialogs.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

class ProductMaintenanceTest : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        currentEmployee = dbReference<Employee>();
        ProductCategory drinks;
        drinks.name = text("飲品");
        drinks.initString = text("D");
        drinks.count = 7;
        drink = insert(drinks);
        ProductCategory snacks;
        snacks.name = text("零食");
        snacks.initString = text("S");
        snacks.count = 3;
        snack = insert(snacks);
        Unit bottle;
        bottle.name = text("瓶");
        this->bottle = insert(bottle);
        quoted = addProduct("A'1", "47'10", 0, 3);
        stocked = addProduct("B2", "4711", 5, 4);
        plain = addProduct("C3", "4712", 0, 2);
        database.commit();
        QDir(QString::fromStdString(database.baseFolder)).mkpath("image");
    }

    dbReference<Product> addProduct(const char* id, const char* barcode, double stock, double cost) {
        Product p;
        p.id = text(id);
        p.barcode = text(barcode);
        p.name = text(id);
        p.category = drink;
        p.unit = bottle;
        p.totalQuantity = stock;
        p.averagePrice = cost;
        p.purchasePrice = float(cost);
        return insert(p);
    }

    void setSetting(const std::function<void(Setting&)>& change) {
        dbCursor<Setting> settings(dbCursor<Setting>::dbCursorForUpdate);
        ASSERT_GT(settings.select(), 0);
        change(*settings.get());
        settings.update();
        database.commit();
    }

    Product stored(dbReference<Product> ref) {
        zenkaCursor<Product> products;
        const Product* p = products.at(ref);
        EXPECT_NE(p, nullptr);
        return p ? *p : Product();
    }
    bool alive(dbReference<Product> ref) {
        zenkaCursor<Product> products;
        return products.at(ref) != nullptr;
    }

    // Selects the list's row of a product.
    void selectRow(TProductListForm& list, dbReference<Product> ref) {
        StringGrid& g = list.cells();
        const int row = g.findRow(TProductListForm::colRecord, QString::number(ref.objectId()), 1);
        ASSERT_GT(row, 0);
        g.setRow(row);
    }

    // Yes to the delete of the product coded code and to each of its cascade's questions.
    void expectYesToTheDelete(const QString& code) {
        runner.expectConfirm("刪除貨品編號 '" + code + "' 嗎?", true);
        runner.expectConfirm("這貨品有存貨更改記錄, 刪除這貨品會刪除這貨品的所有存貨更改記錄, 刪除嗎?", true);
        runner.expectConfirm("這貨品有採購記錄, 刪除這貨品會刪除這貨品的所有採購記錄, 會影其他貨品的庫存, 刪除嗎?", true);
        runner.expectConfirm("這貨品有銷售記錄, 刪除這貨品會刪除這貨品的所有銷售記錄, 會影其他貨品的庫存, 刪除嗎?", true);
    }

    // Fills the card with these codes and a sale and purchase price, then saves.
    static std::function<void(TProductForm&)> save(QString id, QString barcode, QString purchase = "6") {
        return [=](TProductForm& card) {
            if (card.category->currentIndex() < 0) card.category->setCurrentIndex(0);
            card.id->setText(id);
            card.barcode->setText(barcode);
            if (card.name->text().isEmpty()) card.name->setText("新貨");
            card.salePrice->setText("10");
            card.purchasePrice->setText(purchase);
            QTest::keyClick(&card, Qt::Key_F4);
        };
    }
    static void cancel(TProductForm& card) { QTest::keyClick(&card, Qt::Key_Escape); }

    QString picture(const char* id) { return productPicturePathFor(id); }
    static QString productPicturePathFor(const char* id) {
        return QString::fromStdString(database.baseFolder) + "/image/" + id + ".jpg";
    }
    static void touch(const QString& file) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("jpeg");
    }

    dbReference<ProductCategory> drink, snack;
    dbReference<Unit> bottle;
    dbReference<Product> quoted, stocked, plain;
};

// The codes of a new product against the stored "A'1" / "47'10": each refusal is told over
// the card, which stays open where it stood with what was typed; the user gives up there,
// and nothing is stored.
TEST_F(ProductMaintenanceTest, InsertRefusesTakenCodesAndBarcodesAsTyped) {
    struct Case {
        const char* id;
        const char* barcode;
        bool allowSamePID;
        const char* message;  // null: stored
    } cases[] = {
        {"A'1", "999", false, "貨品編號已存在."},
        {"A'1", "999", true, nullptr},
        {"X9", "47'10", false, "貨品條碼已存在."},
        {"X9", "47'10", true, "貨品條碼已存在."},
        {"A'", "47'", false, nullptr},  // a prefix is another code
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.barcode);
        setSetting([&](Setting& s) { s.allowSamePID = c.allowSamePID; });
        const int before = countOf<Product>();
        TProductListForm list(nullptr);
        TProductForm* shownCard = nullptr;
        QPoint place;
        runner.expect<TProductForm>([&, typeAndSave = save(c.id, c.barcode)](TProductForm& card) {
            shownCard = &card;
            place = card.pos();
            typeAndSave(card);
        });
        if (c.message) {
            runner.expect<TYesNoForm>([&](TYesNoForm& box) {
                EXPECT_EQ(box.msg->text(), c.message);
                ASSERT_NE(shownCard, nullptr);
                EXPECT_TRUE(shownCard->isVisible()) << "the card stays while its message shows";
                EXPECT_EQ(box.parentWidget(), shownCard) << "the message belongs over the card";
                box.YesAction->execute();
            });
            runner.expect<TProductForm>([&](TProductForm& card) {
                EXPECT_EQ(&card, shownCard);
                EXPECT_TRUE(card.isVisible());
                EXPECT_EQ(card.pos(), place);
                EXPECT_EQ(card.id->text(), c.id) << "the input survives the refusal";
                cancel(card);
            });
        }
        list.insertActionExecute();
        EXPECT_EQ(countOf<Product>(), before + (c.message ? 0 : 1));
        if (!c.message) {
            // Stored ones are taken away again so the next case starts from the same shop.
            dbCursor<Product> products(dbCursor<Product>::dbCursorForUpdate);
            dbQuery q("barcode=");
            QByteArray b(c.barcode);
            q.add(b.constData());
            ASSERT_EQ(products.select(q), 1);
            products.remove();
            database.commit();
        }
    }
}

TEST_F(ProductMaintenanceTest, InsertOnTheFilteredCategoryStoresCostStockAndCounter) {
    setSetting([](Setting& s) { s.receiptType = 3; });
    TProductListForm list(nullptr);
    list.category->setCurrentIndex(list.category->findText("零食"));
    runner.expect<TProductForm>([](TProductForm& card) {
        EXPECT_EQ(card.category->currentText(), "零食");
        EXPECT_EQ(card.id->text(), "S3") << "the category proposes its next code";
        EXPECT_EQ(card.initStock->text(), "1");
        card.purchasePrice->setText("6.5");
        card.salePrice->setText("10");
        card.productID->setText("貨號");  // as a rename on the card leaves it
        card.captionsChanged = true;
        QTest::keyClick(&card, Qt::Key_F4);
    });
    list.insertActionExecute();
    EXPECT_EQ(list.cells().cell(TProductListForm::colId, 0), "貨號");
    {
        dbCursor<Setting> settings;
        ASSERT_GT(settings.select(), 0);
        EXPECT_STREQ(settings.get()->productID, "貨號");
        database.commit();
    }

    dbCursor<Product> products;
    ASSERT_EQ(products.select("id='S3'"), 1);
    EXPECT_EQ(products.get()->totalQuantity, 1);
    EXPECT_DOUBLE_EQ(products.get()->averagePrice, 6.5);
    EXPECT_EQ(products.get()->category, snack);
    zenkaCursor<ProductCategory> categories;
    EXPECT_EQ(categories.at(snack)->count, 4);
    EXPECT_EQ(categories.at(drink)->count, 7);
    database.commit();
    const StringGrid& g = list.cells();
    EXPECT_EQ(g.row(), g.rowCount() - 1) << "the new product's row, the last, is selected";
    EXPECT_EQ(g.cell(TProductListForm::colId, g.row()), "S3");
}

// A taken barcode or code is refused only when it changed; the cost follows the purchase price
// only while nothing has moved the product.
TEST_F(ProductMaintenanceTest, UpdateChecksChangedCodesAndResetsTheCostOfUnmovedProducts) {
    {
        PurchaseItem line;
        line.product = stocked;
        line.quantity = 5;
        insert(line);
        database.commit();
    }
    TProductListForm list(nullptr);
    EXPECT_FALSE(list.cells().rowCount() < 4);

    // Keeping its own codes is no clash; the stock-free product takes the new price as cost.
    selectRow(list, quoted);
    runner.expect<TProductForm>([](TProductForm& card) {
        EXPECT_FALSE(card.initStock->isEnabled());
        EXPECT_FALSE(card.totalQuantity->isEnabled());
        card.purchasePrice->setText("8");
        QTest::keyClick(&card, Qt::Key_F4);
    });
    list.updateActionExecute();
    EXPECT_DOUBLE_EQ(stored(quoted).averagePrice, 8);
    EXPECT_EQ(list.cells().cell(TProductListForm::colCost, list.cells().row()), "8.00");

    // Another's barcode, then another's code: refused, the user gives up, nothing changes.
    selectRow(list, plain);
    runner.expect<TProductForm>(save("C3", "47'10"));
    runner.expectMessage("貨品條碼已存在.");
    runner.expect<TProductForm>(save("A'1", "4712"));
    runner.expectMessage("貨品編號已存在.");
    runner.expect<TProductForm>(cancel);
    list.updateActionExecute();
    EXPECT_STREQ(stored(plain).id, "C3");
    EXPECT_STREQ(stored(plain).barcode, "4712");

    // Stock 5 and a purchase line: the average cost stays.
    selectRow(list, stocked);
    runner.expect<TProductForm>(save("B2", "4711", "9"));
    list.updateActionExecute();
    EXPECT_DOUBLE_EQ(stored(stocked).averagePrice, 4);
    EXPECT_FLOAT_EQ(stored(stocked).purchasePrice, 9);
    EXPECT_TRUE(fileConsistent());
}

// The card shows stock at 2 decimals and costs at the shop's: saving a card the user only
// renamed keeps what is stored at full precision (a stock of 20.495 sold in part units, a
// cost of 391.5046) and books no stock. A cost typed through "更改成本" on a product nothing
// has moved yet is kept, not replaced by the purchase price.
TEST_F(ProductMaintenanceTest, AnUntouchedCardKeepsStockAndCostAndATypedCostIsKept) {
    const dbReference<Product> partly = addProduct("E5", "4715", 20.495, 391.5046);
    {
        Stock moved;
        moved.product = partly;
        moved.quantity = 1;
        insert(moved);
    }
    const dbReference<Product> unmoved = addProduct("F6", "4716", 50, 380);
    database.commit();
    TProductListForm list(nullptr);
    list.canChangeCost = true;

    selectRow(list, partly);
    runner.expect<TProductForm>([](TProductForm& card) {
        EXPECT_EQ(card.totalQuantity->text(), "20.50");
        card.name->setText("電飯煲 (新款)");
        QTest::keyClick(&card, Qt::Key_F4);
    });
    list.updateActionExecute();
    EXPECT_STREQ(stored(partly).name, "電飯煲 (新款)");
    EXPECT_EQ(stored(partly).totalQuantity, 20.495);
    EXPECT_EQ(stored(partly).averagePrice, 391.5046);
    EXPECT_EQ(countOf<Stock>(), 1) << "no correction for a card only renamed";

    // A price the user changes is read from what was typed.
    selectRow(list, partly);
    runner.expect<TProductForm>([](TProductForm& card) {
        card.salePrice->setText("1,234.56");
        QTest::keyClick(&card, Qt::Key_F4);
    });
    list.updateActionExecute();
    EXPECT_FLOAT_EQ(stored(partly).salePrice, 1234.56f);
    EXPECT_EQ(stored(partly).totalQuantity, 20.495);

    for (const char* typed : {"450", "0"}) {
        SCOPED_TRACE(typed);
        selectRow(list, unmoved);
        runner.expect<TProductForm>([&](TProductForm& card) {
            ASSERT_TRUE(card.costButton->isVisibleTo(&card));
            runner.expectInput("請輸入最新成本:", QString(typed));
            card.costButton->click();
            QTest::keyClick(&card, Qt::Key_F4);
        });
        list.updateActionExecute();
        EXPECT_EQ(stored(unmoved).averagePrice, std::stod(typed));
        EXPECT_EQ(stored(unmoved).totalQuantity, 50);
    }
    // Nothing typed: the unmoved product takes its purchase price again.
    selectRow(list, unmoved);
    runner.expect<TProductForm>(save("F6", "4716", "390"));
    list.updateActionExecute();
    EXPECT_EQ(stored(unmoved).averagePrice, 390);
    EXPECT_TRUE(fileConsistent());
}

// A code that lands in a number box of the card, or in 更改成本's, at a pace never seen as a
// scan: asked about before the card takes it; 否 leaves the box as it was and stores nothing
// of it. The product's own prices and cost stay as they were, and with them its price bound.
class CardNumbers : public ProductMaintenanceTest {
  protected:
    void SetUp() override {
        ProductMaintenanceTest::SetUp();
        // Moved by a correction: its cost stays whatever its purchase price says.
        gift = addProduct("G8", "4710000000035", 16, 900);
        {
            dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
            products.at(gift)->name = text("頂級凍頂烏龍茶葉禮盒裝（附手提袋及賀卡，半斤裝）");
            products.update();
            Stock moved;
            moved.product = gift;
            moved.quantity = 16;
            insert(moved);
        }
        restock();
    }

    // The gift's prices, cost, least stock and stock as each case starts from.
    void restock() {
        dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
        Product* p = products.at(gift);
        p->salePrice = 1500;
        p->price1 = 1400;
        p->price2 = 1300;
        p->price3 = 1200;
        p->purchasePrice = 900;
        p->averagePrice = 900;
        p->bound = 3;
        p->totalQuantity = 16;
        products.update();
        database.commit();
    }

    // The gift's figures as stored.
    struct Figures {
        float sale, gold, silver, bronze, purchase, least;
        double cost, stock;
        bool operator==(const Figures&) const = default;
        friend void PrintTo(const Figures& f, std::ostream* os) {
            *os << "sale " << f.sale << ", gold " << f.gold << ", silver " << f.silver << ", bronze " << f.bronze
                << ", purchase " << f.purchase << ", least stock " << f.least << ", cost " << f.cost << ", stock "
                << f.stock;
        }
    };
    Figures figures() {
        const Product p = stored(gift);
        database.commit();
        return {p.salePrice, p.price1, p.price2, p.price3, p.purchasePrice, p.bound, p.averagePrice, p.totalQuantity};
    }
    static constexpr Figures asStocked = {1500, 1400, 1300, 1200, 900, 3, 900, 16};

    // Opens the gift's card from the list, runs steps on it and saves it with F4.
    void onTheCard(const std::function<void(TProductForm&)>& steps) {
        TProductListForm list(nullptr);
        list.canChangeCost = true;
        selectRow(list, gift);
        runner.expect<TProductForm>([&](TProductForm& card) {
            steps(card);
            if (card.modalResult() == mrNone) pacedEntry::pressF4(card);
            EXPECT_EQ(card.modalResult(), mrOk) << "the card was not saved";
        });
        list.updateActionExecute();
    }

    dbReference<Product> gift;
};

TEST_F(CardNumbers, ACodeInAPriceOrTheLeastStockIsAskedAboutAndNoStoresNothing) {
    struct Box {
        const char* caption;
        QLineEdit* TProductForm::*box;
        const char* shown;
    };
    const Box boxes[] = {
        {"售價", &TProductForm::salePrice, "1500.00"},
        {"金價", &TProductForm::price1, "1400.00"},
        {"最低存量", &TProductForm::bound, "3"},
    };
    for (const Box& b : boxes) {
        for (const pacedEntry::Ending& ending : pacedEntry::slowScans) {
            SCOPED_TRACE(std::string(b.caption) + ", " + ending.what);
            restock();
            onTheCard([&](TProductForm& card) {
                QLineEdit* box = card.*b.box;
                ASSERT_EQ(box->text(), QString::fromUtf8(b.shown));
                box->setFocus(Qt::TabFocusReason);
                box->selectAll();
                const bool first = b.box == &TProductForm::salePrice && &ending == pacedEntry::slowScans;
                runner.expectConfirm(QString::fromUtf8(b.caption) + "是否47110001嗎?", false,
                                     first ? "card-price-question.png" : nullptr);
                pacedEntry::typeEnded(card, "47110001", ending);
                EXPECT_EQ(box->text(), QString::fromUtf8(b.shown));
                EXPECT_EQ(card.modalResult(), mrNone) << "the F4 after 否 saved the card";
            });
            EXPECT_EQ(figures(), asStocked);
            EXPECT_FLOAT_EQ(float(numberBounds::salePriceBound(stored(gift))), 15000);
            database.commit();
        }
    }
}

TEST_F(CardNumbers, ACodeInTheNewCostIsAskedAboutAndNoStoresNothing) {
    for (const pacedEntry::Ending& ending : pacedEntry::slowScans) {
        SCOPED_TRACE(ending.what);
        restock();
        onTheCard([&](TProductForm& card) {
            const QString cost = card.averagePrice->text();
            runner.expect<TInputForm>([&](TInputForm& prompt) {
                EXPECT_EQ(prompt.promptText(), "請輸入最新成本:");
                prompt.inputText->setFocus(Qt::TabFocusReason);
                prompt.inputText->selectAll();
                runner.expectConfirm("最新成本是否47110001嗎?", false,
                                     &ending == pacedEntry::slowScans ? "card-cost-question.png" : nullptr);
                pacedEntry::typeEnded(prompt, "47110001", ending);
                EXPECT_EQ(prompt.inputText->text(), cost);
                EXPECT_EQ(prompt.modalResult(), mrNone) << "the prompt took the code";
                QTest::keyClick(prompt.inputText, Qt::Key_Escape);
            });
            card.costButton->click();
            EXPECT_EQ(card.averagePrice->text(), cost);
            EXPECT_FALSE(card.typedCost.has_value());
        });
        EXPECT_EQ(figures(), asStocked);
    }
}

// Typed by hand up to the product's own bound (ten times its highest price or cost, never
// below 10,000), a number is taken without a word; above it, it is asked about and 是 takes
// it. The bound is the stored product's: a price just typed on the card lifts no other box's.
TEST_F(CardNumbers, AHandTypedNumberUpToTheProductsOwnBoundIsTakenAndAboveItAsked) {
    struct Case {
        const char* what;
        QLineEdit* TProductForm::*box;  // null: 更改成本
        const char* typed;
        const char* question;  // when asked; answered 是
        Figures after;
    };
    const Case cases[] = {
        {"售價 ten times 1,500", &TProductForm::salePrice, "15000", nullptr, {15000, 1400, 1300, 1200, 900, 3, 900, 16}},
        {"售價 above it", &TProductForm::salePrice, "15001", "售價是否15001嗎?", {15001, 1400, 1300, 1200, 900, 3, 900, 16}},
        {"金價", &TProductForm::price1, "1450.5", nullptr, {1500, 1450.5, 1300, 1200, 900, 3, 900, 16}},
        {"最低存量 9,999", &TProductForm::bound, "9999", nullptr, {1500, 1400, 1300, 1200, 900, 9999, 900, 16}},
        {"最低存量 above 10,000", &TProductForm::bound, "10001", "最低存量是否10001嗎?", {1500, 1400, 1300, 1200, 900, 10001, 900, 16}},
        {"更改成本 below ten times the sale price", nullptr, "14999", nullptr, {1500, 1400, 1300, 1200, 900, 3, 14999, 16}},
        {"更改成本 above it", nullptr, "15000.5", "最新成本是否15000.5嗎?", {1500, 1400, 1300, 1200, 900, 3, 15000.5, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restock();
        if (c.question) runner.expectConfirm(QString::fromUtf8(c.question), true);
        onTheCard([&](TProductForm& card) {
            if (!c.box) {
                runner.expect<TInputForm>([&](TInputForm& prompt) {
                    prompt.inputText->selectAll();
                    pacedEntry::typeByHand(prompt, QString::fromUtf8(c.typed));
                    EXPECT_EQ(prompt.modalResult(), mrOk);
                });
                card.costButton->click();
                return;
            }
            (card.*c.box)->setFocus(Qt::TabFocusReason);
            (card.*c.box)->selectAll();
            pacedEntry::typeByHand(card, QString::fromUtf8(c.typed));
        });
        EXPECT_EQ(figures(), c.after);
    }
    restock();

    // 是 for a 47-million 售價 does not make 47 million a price of this product while the card
    // is open: 金價 still asks.
    runner.expectConfirm("售價是否47110000嗎?", true);
    runner.expectConfirm("金價是否47110000嗎?", false);
    onTheCard([&](TProductForm& card) {
        card.salePrice->setFocus(Qt::TabFocusReason);
        card.salePrice->selectAll();
        pacedEntry::typeByHand(card, "47110000");
        card.price1->setFocus(Qt::TabFocusReason);
        card.price1->selectAll();
        pacedEntry::typeByHand(card, "47110000");
        EXPECT_EQ(card.price1->text(), "1400.00");
    });
    EXPECT_EQ(figures(), (Figures{47110000, 1400, 1300, 1200, 900, 3, 900, 16}));

    // A new product has no prices of its own yet: 10,000 is taken, more is asked about.
    for (const bool above : {false, true}) {
        SCOPED_TRACE(above ? "a new product, above 10,000" : "a new product, 10,000");
        const QString typed = above ? "10001" : "10000";
        if (above) runner.expectConfirm("售價是否10001嗎?", true);
        TProductListForm list(nullptr);
        runner.expect<TProductForm>([&](TProductForm& card) {
            card.category->setCurrentIndex(card.category->findText("飲品"));
            card.categoryChange();
            card.salePrice->setFocus(Qt::TabFocusReason);
            card.salePrice->selectAll();
            pacedEntry::typeByHand(card, typed);
            pacedEntry::pressF4(card);
        });
        list.insertActionExecute();
        dbCursor<Product> products;
        ASSERT_EQ(products.select(above ? "id='D8'" : "id='D7'"), 1);
        EXPECT_FLOAT_EQ(products.get()->salePrice, typed.toFloat());
        database.commit();
    }
}

TEST_F(ProductMaintenanceTest, ThePictureFollowsAChangedCodeUnlessCodesMayBeShared) {
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared);
        setSetting([&](Setting& s) { s.allowSamePID = shared; });
        const char* from = shared ? "E5" : "C3";
        const char* to = shared ? "F6" : "E5";
        touch(picture(from));
        TProductListForm list(nullptr);
        selectRow(list, plain);
        runner.expect<TProductForm>(save(to, "4712"));
        list.updateActionExecute();
        EXPECT_STREQ(stored(plain).id, to);
        EXPECT_EQ(QFile::exists(picture(to)), !shared);
        EXPECT_EQ(QFile::exists(picture(from)), shared);
    }
}

TEST_F(ProductMaintenanceTest, NothingSelectedBundleOffersAndQuotationsRefuseTheCommands) {
    TProductListForm list(nullptr);
    list.cells().setRowCount(1);
    runner.expectMessage("沒有選擇資料.");
    list.updateActionExecute();
    runner.expectMessage("沒有選擇資料.");
    list.deleteActionExecute();

    // A bundle offer or a quotation line naming the product keeps it: the delete would leave
    // the reference pointing at a removed record.
    struct Case {
        const char* code;
        std::function<void(dbReference<Product>)> refer;
        const char* message;
    } cases[] = {
        {"D4",
         [&](dbReference<Product> p) {
             DiscountItem offer;
             offer.category = drink;
             offer.product = p;
             insert(offer);
         },
         "這貨品有組合折扣記錄, 不能刪除."},
        {"E5",
         [](dbReference<Product> p) {
             QuotationItem line;
             line.price = 12;
             line.quantity = 1;
             line.product = p;
             Quotation quotation;
             quotation.id = 1;
             quotation.items.append(insert(line));
             insert(quotation);
         },
         "這貨品有報價記錄, 不能刪除."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        dbReference<Product> named = addProduct(c.code, c.code, 0, 1);
        c.refer(named);
        database.commit();
        list.queryProducts();
        selectRow(list, named);
        runner.expectConfirm(QStringLiteral("刪除貨品編號 '%1' 嗎?").arg(c.code), true);
        runner.expectMessage(c.message);
        list.deleteActionExecute();
        EXPECT_TRUE(alive(named));
    }
}

// The quantity breaks belong to their product alone; a picture stays while another product of
// the same code (shared codes allowed) still shows it.
TEST_F(ProductMaintenanceTest, DeleteTakesTheQuantityBreaksAndASharedPictureOnlyWithTheLastCode) {
    setSetting([](Setting& s) { s.allowSamePID = true; });
    dbReference<Product> twin = addProduct("C3", "4799", 0, 2);
    {
        Discount twoForFive;
        twoForFive.quantity = 2;
        twoForFive.price = 5;
        const dbReference<Discount> ref = insert(twoForFive);
        dbCursor<Product> products(dbCursor<Product>::dbCursorForUpdate);
        products.at(plain)->discounts.append(ref);
        products.update();
        database.commit();
    }
    touch(picture("C3"));
    TProductListForm list(nullptr);
    selectRow(list, plain);
    runner.expectConfirm("刪除貨品編號 'C3' 嗎?", true);
    list.deleteActionExecute();
    EXPECT_FALSE(alive(plain));
    EXPECT_EQ(countOf<Discount>(), 0);
    EXPECT_TRUE(QFile::exists(picture("C3")));

    selectRow(list, twin);
    runner.expectConfirm("刪除貨品編號 'C3' 嗎?", true);
    list.deleteActionExecute();
    EXPECT_FALSE(QFile::exists(picture("C3")));
    EXPECT_TRUE(fileConsistent());
}

// A code stored before codes were checked may leave the image folder: deleting or renaming
// that product touches no file outside it (the file beside the folder stays where it is).
TEST_F(ProductMaintenanceTest, AStoredCodeOutsideTheImageFolderTouchesNoFile) {
    const QString outside = QString::fromStdString(database.baseFolder) + "/x.jpg";
    struct Case {
        const char* what;
        std::function<void(TProductListForm&)> command;
    } cases[] = {
        {"delete",
         [&](TProductListForm& list) {
             runner.expectConfirm("刪除貨品編號 '../x' 嗎?", true);
             list.deleteActionExecute();
         }},
        {"renamed to a sound code",
         [&](TProductListForm& list) {
             runner.expect<TProductForm>(save("X9", "../x"));
             list.updateActionExecute();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const dbReference<Product> legacy = addProduct("../x", "../x", 0, 1);
        database.commit();
        touch(outside);
        TProductListForm list(nullptr);
        selectRow(list, legacy);
        c.command(list);
        EXPECT_TRUE(QFile::exists(outside));
        EXPECT_FALSE(QFile::exists(picture("X9")));
        if (alive(legacy)) {
            dbCursor<Product> products(dbCursor<Product>::dbCursorForUpdate);
            products.at(legacy);
            products.remove();
            database.commit();
        }
    }
}

// The delete as it was made before what goes with the sales was found through their set: the
// purchase orders made from each sale and its returns found by a query of their own ("so=").
// Kept here as the measure of what the delete must leave.
constexpr auto forUpdate = dbAnyCursor::dbCursorForUpdate;

template <class T>
void removeLines(const dbArray<dbReference<T>>& array) {
    std::vector<dbReference<T>> refs;
    for (size_t i = 0; i < array.length(); i++) refs.push_back(array[i]);
    for (const dbReference<T>& ref : refs) {
        dbCursor<T> lines(forUpdate);
        try {
            lines.at(ref);
        } catch (const dbException&) {
            continue;  // gone
        }
        lines.remove();
    }
}

void deleteWithOneQueryPerSale(dbReference<Product> product) {
    dbQuery byProduct("product=");
    byProduct.add(product);
    dbCursor<Stock> corrections(forUpdate);
    if (corrections.select(byProduct) > 0) corrections.removeSelection();
    dbQuery inPurchases("exists i:(purchaseItems[i].product=");
    inPurchases.add(product).add(")");
    dbCursor<PurchaseOrder> purchases(forUpdate);
    if (purchases.select(inPurchases) > 0) {
        do removeLines(purchases.get()->purchaseItems);
        while (purchases.next());
        purchases.removeSelection();
    }
    dbQuery inSales("exists i:(saleItems[i].product=");
    inSales.add(product).add(")");
    dbCursor<SaleOrder> sales(forUpdate);
    if (sales.select(inSales) > 0) {
        do {
            dbReference<SaleOrder> sale = sales.currentRef();
            dbQuery bySale("so=");
            bySale.add(sale);
            std::vector<dbReference<PurchaseOrder>> linked;
            dbCursor<PurchaseOrder> orders;
            if (orders.select(bySale) > 0) {
                do linked.push_back(orders.currentRef());
                while (orders.next());
            }
            for (const dbReference<PurchaseOrder>& order : linked) dropSaleLinkOfGoingSale(order);
            removeLines(sales.get()->saleItems);
            dbCursor<SaleReturn> returns(forUpdate);
            if (returns.select(bySale) > 0) {
                do removeLines(returns.get()->returnItems);
                while (returns.next());
                returns.removeSelection();
            }
        } while (sales.next());
        sales.removeSelection();
    }
    dbCursor<Product> products(forUpdate);
    removeLines(products.at(product)->discounts);
    products.at(product);
    products.remove();
}

// Sales of one to three lines of the three products on the list, some with a delivery note,
// some with a line that has gone (its id given to a record of another table), returns of
// some of them, purchase orders made from some (their lines copy sale lines, so that they
// stand for them, some only those of the other products; voided or not), purchase orders of
// their own, stock corrections, and quantity breaks of the product that goes.
void fillShop(unsigned seed, const std::vector<dbReference<Product>>& goods) {
    std::mt19937 random(seed);
    auto below = [&](int n) { return int(random() % unsigned(n)); };
    auto anyOf = [&](const auto& list) { return list[size_t(below(int(list.size())))]; };
    std::vector<dbReference<SaleOrder>> made;
    for (int i = 0; i < 40; i++) {
        SaleOrder s;
        s.id = 100 + i;
        for (int k = 1 + below(3); k > 0; k--) {
            SaleItem line;
            line.quantity = float(1 + below(3));
            line.price = 10;
            line.averagePrice = float(2 + below(5));
            line.product = anyOf(goods);
            s.saleItems.append(insert(line));
        }
        if (below(3) == 0) {
            Delivery note;
            note.id = 500 + i;
            s.delivery = insert(note);
        }
        made.push_back(insert(s));
        if (below(6) == 0) {
            dbCursor<SaleOrder> stored;
            dbCursor<SaleItem> lines(dbAnyCursor::dbCursorForUpdate);
            lines.at(stored.at(made.back())->saleItems[0]);
            lines.remove();
            Expense e;
            e.id = 900 + i;
            insert(e);
        }
    }
    for (int i = 0; i < 15; i++) {
        SaleReturn r;
        r.so = anyOf(made);
        for (int k = 1 + below(2); k > 0; k--) {
            ReturnItem item;
            item.quantity = 1;
            item.product = anyOf(goods);
            r.returnItems.append(insert(item));
        }
        insert(r);
    }
    for (int i = 0; i < 15; i++) {
        PurchaseOrder po;
        po.id = 1 + i;
        po.cancel = below(4) == 0;
        po.so = anyOf(made);
        dbCursor<SaleOrder> sales;
        dbCursor<SaleItem> lines;
        const dbArray<dbReference<SaleItem>> sold = sales.at(po.so)->saleItems;
        // Some orders are for the other products only: those the delete leaves.
        const bool others = below(2) == 0;
        for (size_t k = 0; k < sold.length(); k++) {
            if (!dbIsLiveRecordOf(sold[k])) continue;
            const SaleItem* line = lines.at(sold[k]);
            if (others && line->product == goods[1]) continue;
            PurchaseItem item;
            item.ordered = below(4) == 0 ? line->quantity + 1 : line->quantity;
            item.quantity = item.ordered;
            item.product = line->product;
            po.purchaseItems.append(insert(item));
        }
        if (i == 0 || below(3) == 0) {
            // One of its own, holding the product that goes.
            po.so = dbReference<SaleOrder>();
            PurchaseItem item;
            item.ordered = 1;
            item.product = goods[1];
            po.purchaseItems.append(insert(item));
        }
        insert(po);
    }
    for (int i = 0; i < 4; i++) {
        Stock correction;
        correction.product = i == 0 ? goods[1] : anyOf(goods);
        correction.quantity = 1;
        insert(correction);
    }
    dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
    Product* p = products.at(goods[1]);
    for (int i = 0; i < 2; i++) {
        Discount d;
        d.quantity = float(2 + i);
        p->discounts.append(insert(d));
    }
    products.at(goods[1]);
    products.update();
}

// Through the list, with Yes to every question: the same records stay, byte for byte, as with
// the delete that queried the orders and the returns of each sale, over shops of several
// seeds.
TEST_F(ProductMaintenanceTest, DeleteLeavesWhatTheDeleteWithAQueryPerSaleLeft) {
    auto shop = [this] {
        return recordBytes<SaleOrder, SaleItem, SaleReturn, ReturnItem, PurchaseOrder, PurchaseItem, Delivery, Stock,
                           Product, Discount, Expense>();
    };
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::vector<dbReference<Product>> goods{quoted, plain, stocked};
        fillShop(seed, goods);
        database.commit();
        const auto before = shop();
        deleteWithOneQueryPerSale(plain);
        const auto expected = shop();
        database.rollback();
        ASSERT_EQ(shop(), before);
        ASSERT_NE(expected, before);

        TProductListForm list(nullptr);
        selectRow(list, plain);
        expectYesToTheDelete("C3");
        list.deleteActionExecute();
        EXPECT_EQ(shop(), expected);
        database.commit();
        EXPECT_TRUE(fileConsistent());
        // The next seed's shop has the product again.
        plain = addProduct("C3", "4712", 0, 2);
        database.commit();
    }
}

// A sale of three lines (the product to delete and two others) with a return, a purchase
// order holding the product, one made from the sale, and a stock correction.
class ProductDeleteTest : public ProductMaintenanceTest {
  protected:
    void SetUp() override {
        ProductMaintenanceTest::SetUp();
        Stock correction;
        correction.product = plain;
        correction.quantity = 2;
        insert(correction);

        PurchaseItem bought;
        bought.product = plain;
        PurchaseItem other;
        other.product = stocked;
        PurchaseOrder order;
        order.id = 1;
        order.purchaseItems.append(insert(bought));
        order.purchaseItems.append(insert(other));
        purchase = insert(order);

        SaleOrder sale;
        sale.id = 1;
        for (dbReference<Product> p : {quoted, plain, stocked}) {
            SaleItem line;
            line.product = p;
            line.quantity = 1;
            sale.saleItems.append(insert(line));
        }
        this->sale = insert(sale);
        ReturnItem back;
        back.product = plain;
        back.quantity = 1;
        SaleReturn ret;
        ret.so = this->sale;
        ret.returnItems.append(insert(back));
        insert(ret);
        PurchaseOrder fromSale;
        fromSale.id = 2;
        fromSale.so = this->sale;
        madeFromSale = insert(fromSale);
        database.commit();
        touch(picture("C3"));
    }

    dbReference<PurchaseOrder> purchase, madeFromSale;
    dbReference<SaleOrder> sale;
};

TEST_F(ProductDeleteTest, ANoToAnyQuestionDeletesNothing) {
    struct Case {
        bool stock, purchases, sales;  // the answers; the questions end at the first No
    } cases[] = {{false, true, true}, {true, false, true}, {true, true, false}};
    for (const Case& c : cases) {
        TProductListForm list(nullptr);
        selectRow(list, plain);
        runner.expectConfirm("刪除貨品編號 'C3' 嗎?", true);
        runner.expectConfirm("這貨品有存貨更改記錄, 刪除這貨品會刪除這貨品的所有存貨更改記錄, 刪除嗎?", c.stock);
        if (c.stock)
            runner.expectConfirm("這貨品有採購記錄, 刪除這貨品會刪除這貨品的所有採購記錄, 會影其他貨品的庫存, 刪除嗎?",
                                 c.purchases);
        if (c.stock && c.purchases)
            runner.expectConfirm("這貨品有銷售記錄, 刪除這貨品會刪除這貨品的所有銷售記錄, 會影其他貨品的庫存, 刪除嗎?",
                                 c.sales);
        list.deleteActionExecute();
        EXPECT_TRUE(alive(plain));
        EXPECT_EQ(countOf<Stock>(), 1);
        EXPECT_EQ(countOf<PurchaseOrder>(), 2);
        EXPECT_EQ(countOf<SaleItem>(), 3);
        EXPECT_TRUE(QFile::exists(picture("C3")));
    }
    TProductListForm list(nullptr);
    selectRow(list, plain);
    runner.expectConfirm("刪除貨品編號 'C3' 嗎?", false);
    list.deleteActionExecute();
    EXPECT_TRUE(alive(plain));
}

TEST_F(ProductDeleteTest, YesToAllTakesTheProductItsRecordsAndPictureAndLeavesASoundFile) {
    TProductListForm list(nullptr);
    const int rows = list.cells().rowCount();
    selectRow(list, plain);
    expectYesToTheDelete("C3");
    list.deleteActionExecute();

    EXPECT_FALSE(alive(plain));
    EXPECT_EQ(list.cells().rowCount(), rows - 1);
    EXPECT_FALSE(QFile::exists(picture("C3")));
    EXPECT_EQ(countOf<Stock>(), 0);
    EXPECT_EQ(countOf<PurchaseItem>(), 0) << "every line of the order goes with it";
    EXPECT_EQ(countOf<SaleOrder>(), 0);
    EXPECT_EQ(countOf<SaleItem>(), 0);
    EXPECT_EQ(countOf<SaleReturn>(), 0);
    EXPECT_EQ(countOf<ReturnItem>(), 0);
    {
        dbCursor<PurchaseOrder> orders;
        ASSERT_EQ(orders.select(), 1);
        EXPECT_EQ(orders.currentRef(), madeFromSale);
        EXPECT_TRUE(orders.get()->so.isNull());
        database.commit();
    }
    EXPECT_DOUBLE_EQ(stored(stocked).totalQuantity, 5) << "other products' stock is left alone";
    EXPECT_TRUE(alive(quoted));
    EXPECT_TRUE(fileConsistent());

    // A product nothing refers to: one question, and the file stays sound.
    list.queryProducts();
    selectRow(list, quoted);
    runner.expectConfirm("刪除貨品編號 'A'1' 嗎?", true);
    list.deleteActionExecute();
    EXPECT_FALSE(alive(quoted));
    EXPECT_TRUE(fileConsistent());
}

}  // namespace
