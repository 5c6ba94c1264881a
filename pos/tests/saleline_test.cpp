// The sale-line dialog on its own (entry checks, discount, warning colour, price history,
// picture, look-ups) and as the sale screen's "加" and "改": the line, the stock and the totals
// it leaves behind, and nothing at all after a cancel.
#include "salefixture.h"

#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include "discountspread.h"
#include "imageform.h"
#include "numpadform.h"
#include "paintedgrid.h"
#include "productlistform.h"
#include "salelineservices.h"
#include "siform.h"
#include "ui/stringgrid.h"

using namespace saleTest;

namespace {

class SaleLineDialog : public SaleShop {
  protected:
    dbReference<Customer> addCustomer(const char* id, const char* name) {
        Customer c;
        c.id = texts.add(id);
        c.name = texts.add(name);
        c.address1 = c.address2 = c.address3 = c.address4 = texts.add("");
        c.person = c.telephone = c.mobile = c.fax = c.email = c.website = c.remark =
            texts.add("");
        const auto ref = insert(c);
        database.commit();
        return ref;
    }

    // A stored sale on day of March 2026 with one line per price.
    void addSale(int day, dbReference<Customer> buyer, dbReference<Product> product,
                 std::vector<float> prices, bool cancelled = false) {
        SaleOrder sale;
        sale.id = ++saleNumber;
        sale.transDate = stampOf(QDateTime(QDate(2026, 3, 1).addDays(day), QTime(10, 0)));
        sale.customer = buyer;
        sale.remark = sale.name = texts.add("");
        sale.cancel = cancelled;
        for (float price : prices) {
            SaleItem line;
            line.price = price;
            line.quantity = 2;
            line.product = product;
            sale.saleItems.append(insert(line));
        }
        insert(sale);
        database.commit();
    }

    QString history(int col, int row) const { return dialog->grid->cell(col, row); }

    std::unique_ptr<TSIForm> dialog = std::make_unique<TSIForm>(nullptr);
    int saleNumber = 0;
};

TEST_F(SaleLineDialog, EntryChecksRefuseByMessageAndFocusInTheirOrder) {
    const auto item = addProduct({"P1", 100, 10, 0, 50});
    struct Case {
        const char* price;
        const char* quantity;
        bool allowNegative;
        const char* message;  // nullptr: accepted
        QLineEdit* TSIForm::*focus;
        const char* question = nullptr;  // asked and answered yes before it is accepted
    };
    const Case cases[] = {
        {"1234567.89", "1", false, "單價太大.", &TSIForm::price},  // ten characters
        // Nine once trimmed; far above the product's price, so asked about.
        {" 123456.78 ", "1", false, nullptr, nullptr, "售價是否123456.78嗎?"},
        {"1e99", "1", false, "單價太大.", &TSIForm::price},       // short, but no price
        {"abc", "1", false, "單價錯誤", nullptr},
        {"1,000", "1", false, "單價錯誤", nullptr},
        {"", "1", false, "單價錯誤", nullptr},
        {"10", "1234567890", false, "數量太大.", &TSIForm::quantity},
        {"10", "x", false, "數量錯誤", &TSIForm::quantity},
        {"10", "-1", false, "數量必須是正數.", &TSIForm::quantity},
        {"10", "-1", true, nullptr, nullptr},
        {"10", "0", false, nullptr, nullptr},
        {"10", "2", false, nullptr, nullptr},  // below the lowest price: the screen raises it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.price) + " / " + c.quantity);
        TSIForm form(nullptr);
        form.selectProductButton->hide();
        form.showSaleProduct(item);
        form.allowNegative = c.allowNegative;
        runner.expect<TSIForm>([&](TSIForm& shown) {
            shown.barcode->setFocus();
            // A price asked about is one typed: what the program sets is its own.
            if (c.question) {
                typeOver(shown.price, QString::fromUtf8(c.price));
            } else {
                shown.price->setText(QString::fromUtf8(c.price));
            }
            shown.quantity->setText(QString::fromUtf8(c.quantity));
            if (c.message) runner.expectMessage(QString::fromUtf8(c.message));
            if (c.question) runner.expectConfirm(QString::fromUtf8(c.question), true);
            shown.YesAction->execute();
            if (!c.message) return;
            EXPECT_EQ(shown.modalResult(), mrNone);
            EXPECT_EQ(shown.focusWidget(), c.focus ? shown.*c.focus : shown.barcode);
            shown.NoAction->execute();
        });
        EXPECT_EQ(form.showModal(), c.message ? mrCancel : mrOk);
    }

    runner.expectMessage(QStringLiteral("未選擇貨品"));
    dialog->YesActionExecute();
    EXPECT_EQ(dialog->modalResult(), mrNone);
}

TEST_F(SaleLineDialog, DiscountByRateAndAmountRoundsAboveAHundredAndMovesOnToThePrice) {
    struct Case {
        const char* listPrice;
        const char* rate;
        const char* off;
        const char* price;
        bool focusOnPrice;
        const char* question = nullptr;  // asked and answered yes before the price is made
    };
    const Case cases[] = {
        {"120", "7.5", "0", "111.00", true},
        {"123.45", "3", "0", "119.70", true},  // 11974 cents: down to the ten
        {"123.45", "2", "0", "121.00", true},  // 12098 cents: up to the ten
        {"123.45", "2", "1.5", "119.50", true},
        {"50", "3.3", "0", "48.35", false},  // not above 100.00: no step to tens
        {"50", "0", "2.5", "47.50", false},
        {"100", "0", "0", "100.00", false},
        // More off than the price it discounts: asked about.
        {"80", "100", "5", "-5.00", false, "折扣金額是否5嗎?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.listPrice) + " " + c.rate + " " + c.off);
        TSIForm form(nullptr);
        form.selectProductButton->hide();
        runner.expect<TSIForm>([&](TSIForm& shown) {
            shown.oPrice->setText(QString::fromUtf8(c.listPrice));
            shown.discountRate->setText(QString::fromUtf8(c.rate));
            // An amount off asked about is one typed: what the program sets is its own.
            if (c.question) {
                typeOver(shown.discountAmount, QString::fromUtf8(c.off));
            } else {
                shown.discountAmount->setText(QString::fromUtf8(c.off));
            }
            shown.quantity->setFocus();
            if (c.question) runner.expectConfirm(QString::fromUtf8(c.question), true);
            shown.discountAction->execute();
            EXPECT_EQ(shown.price->text(), QString::fromUtf8(c.price));
            EXPECT_EQ(shown.focusWidget(), c.focusOnPrice ? shown.price : shown.quantity);
        });
        form.showModal();
    }

    // A field that is no number stops the discount with the conversion message.
    dialog->oPrice->setText(QStringLiteral("100"));
    dialog->price->setText(QStringLiteral("95"));
    for (QLineEdit* field : {dialog->discountRate, dialog->discountAmount, dialog->oPrice}) {
        const QString kept = field->text();
        field->setText(QStringLiteral("9x"));
        runner.expectMessage(QStringLiteral("'9x' 不是有效的數字."));
        dialog->discountActionExecute();
        EXPECT_EQ(dialog->price->text(), QStringLiteral("95"));
        EXPECT_EQ(field->text(), QStringLiteral("9x"));
        field->setText(kept);
    }

    // More than all of the price off is refused; all of it is taken.
    dialog->discountRate->setText(QStringLiteral("150"));
    runner.expectMessage(QStringLiteral("折扣率太大."));
    dialog->discountActionExecute();
    EXPECT_EQ(dialog->price->text(), QStringLiteral("95"));
    dialog->discountRate->setText(QStringLiteral("100"));
    dialog->discountActionExecute();
    EXPECT_EQ(dialog->price->text(), QStringLiteral("0"));

    // Enter in the rate runs it; Enter in the price gives the amount off; reset undoes it.
    dialog->discountRate->setText(QStringLiteral("10"));
    QKeyEvent enter = enterKey();
    EXPECT_TRUE(dialog->discountKeyPress(enter));
    EXPECT_EQ(dialog->price->text(), QStringLiteral("90.00"));
    dialog->price->setText(QStringLiteral("85"));
    dialog->priceKeyPress(enter);
    EXPECT_EQ(dialog->discountAmount->text(), QStringLiteral("15.00"));
    EXPECT_EQ(dialog->discountRate->text(), QStringLiteral("10"));
    dialog->resetActionExecute();
    EXPECT_EQ(dialog->discountAmount->text(), QStringLiteral("0"));
    EXPECT_EQ(dialog->price->text(), QStringLiteral("100"));
    EXPECT_EQ(dialog->discountRate->text(), QStringLiteral("10"));

    // The number pad of a discount label writes that label's field and runs the discount;
    // a field the caller locked opens no pad.
    runner.expect<TNumPadForm>([](TNumPadForm& pad) {
        pad.num->setText(QStringLiteral("20"));
        pad.saveAction->execute();
    });
    dialog->numberPadClick(dialog->Label5);
    EXPECT_EQ(dialog->discountRate->text(), QStringLiteral("20"));
    EXPECT_EQ(dialog->price->text(), QStringLiteral("80.00"));
    dialog->price->setEnabled(false);
    dialog->numberPadClick(dialog->Label6);
    EXPECT_EQ(dialog->price->text(), QStringLiteral("80.00"));
}

TEST_F(SaleLineDialog, TurnsYellowOnlyBeyondTheWarningDiscount) {
    const QColor face = dialog->palette().color(QPalette::Window);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
    dialog->oPrice->setText(QStringLiteral("100"));
    dialog->discountWarn = 10;
    const std::pair<const char*, bool> cases[] = {{"90", false}, {"89.99", true}, {"95", false}};
    for (const auto& [shownPrice, yellow] : cases) {
        dialog->price->setText(QString::fromUtf8(shownPrice));
        EXPECT_FALSE(dialog->discountKeyPress(key));  // any key, and the key goes on
        EXPECT_EQ(dialog->palette().color(QPalette::Window), yellow ? QColor(Qt::yellow) : face)
            << shownPrice;
    }
    dialog->discountWarn = 0;
    dialog->price->setText(QStringLiteral("10"));
    dialog->discountKeyPress(key);
    EXPECT_EQ(dialog->palette().color(QPalette::Window), face);
}

TEST_F(SaleLineDialog, HistoryShowsTheNewestSalesOfTheProductForTheCustomer) {
    const auto item = addProduct({"P1", 100});
    const auto other = addProduct({"P2", 7});
    const auto buyer = addCustomer("C1", "陳大文");
    const auto someoneElse = addCustomer("C2", "李四");
    for (int day = 0; day < 25; ++day) addSale(day, buyer, item, {float(100 + day)});
    addSale(26, someoneElse, item, {60});
    addSale(27, {}, item, {70});
    addSale(28, buyer, item, {80}, true);  // voided: not shown
    addSale(29, buyer, other, {7});

    dialog->saleCustomer = buyer;
    dialog->showSaleProduct(item);
    ASSERT_EQ(dialog->grid->rowCount(), 21);
    EXPECT_EQ(dialog->grid->fixedRows(), 1);
    EXPECT_EQ(dialog->grid->rowCells(1),
              (QStringList{"C1", QStringLiteral("陳大文"), "2026/03/25", "2", "124.00"}));
    EXPECT_EQ(history(4, 20), QStringLiteral("105.00"));  // the 20 newest of 25
    EXPECT_EQ(dialog->quantity->text(), QString());     // not showing: left alone

    // What the user sees: the heading row painted whole above the rows. The dialog's style
    // sheet gives the grid a style of its own, which painting must leave working for the
    // fills that follow.
    const PaintedGrid painted = paintGrid(*dialog->gridView);
    EXPECT_EQ(painted.headings, shownHeadings(*dialog->gridView));
    EXPECT_TRUE(painted.clippedHeadings.isEmpty()) << painted.clippedHeadings.join(' ').toStdString();
    EXPECT_TRUE(painted.cells.contains(QStringLiteral("陳大文")));
    for (const QString& heading : shownHeadings(*dialog->gridView))
        EXPECT_FALSE(painted.cells.contains(heading)) << heading.toStdString() << " drawn as a row";

    // Without a customer every sale counts; one without a customer is "NA", "非客戶".
    dialog->saleCustomer = {};
    dialog->showSaleProduct(item);
    EXPECT_EQ(dialog->grid->rowCells(1).mid(0, 2), (QStringList{"NA", QStringLiteral("非客戶")}));
    EXPECT_EQ(history(4, 1), QStringLiteral("70.00"));
    EXPECT_EQ(history(0, 2), QStringLiteral("C2"));

    // A pick of a history row copies its price; the header does nothing.
    dialog->gridSelectCell(2);
    EXPECT_EQ(dialog->price->text(), QStringLiteral("60.00"));
    dialog->gridSelectCell(0);
    EXPECT_EQ(dialog->price->text(), QStringLiteral("60.00"));
    // Showing the dialog picks no row by itself: a changed line's price stays.
    dialog->selectProductButton->hide();
    dialog->price->setText(QStringLiteral("1"));
    runner.expect<TSIForm>([](TSIForm& shown) {
        EXPECT_EQ(shown.price->text(), QStringLiteral("1"));
        shown.NoAction->execute();
    });
    EXPECT_EQ(dialog->showModal(), mrCancel);

    // Never sold: the header alone, still a heading, and nothing selected.
    const auto fresh = addProduct({"P3", 5});
    dialog->showSaleProduct(fresh);
    EXPECT_EQ(dialog->grid->rowCount(), 1);
    EXPECT_EQ(dialog->grid->fixedRows(), 1);
    EXPECT_TRUE(dialog->grid->selection().isEmpty());

    // Every heading and a whole date of a sale fit the design widths, past the cell's margins.
    const QFontMetrics metrics(dialog->grid->font());
    for (int col = 0; col < dialog->grid->colCount(); ++col)
        EXPECT_LE(metrics.horizontalAdvance(dialog->grid->cell(col, 0)), dialog->grid->colWidth(col))
            << dialog->grid->cell(col, 0).toStdString();
    EXPECT_GE(dialog->grid->colWidth(2), metrics.horizontalAdvance(QStringLiteral("2026/03/25")) + 8)
        << "date column " << dialog->grid->colWidth(2);
}

TEST_F(SaleLineDialog, HistoryStopsAfterTheSaleThatReachesTwentyRows) {
    const auto item = addProduct({"P1", 100});
    for (int day = 0; day < 10; ++day) addSale(day, {}, item, {1, 2, 3});
    dialog->showSaleProduct(item);
    EXPECT_EQ(dialog->grid->rowCount(), 22);  // seven sales of three lines
    EXPECT_EQ(history(2, 21), QStringLiteral("2026/03/04"));
}

TEST_F(SaleLineDialog, ShowsTheProductAndItsPictureAndFindsByCodeAndBarcode) {
    const auto quoted = addProduct({"A'1", 12.5, 10, 0, 9});
    const auto plain = addProduct({"B2", 3});
    {
        dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
        products.at(plain)->barcode = texts.add("4711");
        products.update();
        database.commit();
    }
    ASSERT_TRUE(QDir(folder.path()).mkpath("image"));
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(productPicturePath(QStringLiteral("A'1")), "JPEG"));

    // A code with a quote is only a code; the picture comes from its file.
    dialog->id->setText(QStringLiteral("a'1"));
    QKeyEvent enter = enterKey();
    dialog->idKeyPress(enter);
    EXPECT_EQ(dialog->saleProduct, quoted);
    EXPECT_EQ(dialog->name->text(), QStringLiteral("貨品"));
    EXPECT_EQ(dialog->unit->text(), QStringLiteral("個"));
    EXPECT_EQ(dialog->oPrice->text(), QStringLiteral("12.50"));
    EXPECT_EQ(dialog->price->text(), QStringLiteral("12.50"));
    EXPECT_EQ(dialog->minPrice->text(), QStringLiteral("9.00"));
    EXPECT_FALSE(dialog->image->pixmap().isNull());

    // A double click opens the picture window on the product's file; its picture comes back.
    runner.expect<TImageForm>([](TImageForm& window) {
        EXPECT_EQ(window.imagePath, productPicturePath(QStringLiteral("A'1")));
        EXPECT_FALSE(window.picture().isNull());
        QImage changed(4, 4, QImage::Format_RGB32);
        changed.fill(Qt::blue);
        window.setPicture(changed);
        window.setModalResult(mrCancel);
    });
    dialog->imageDblClick();
    EXPECT_EQ(dialog->image->pixmap().toImage().pixelColor(0, 0), QColor(Qt::blue));

    // No match is silent and changes nothing.
    dialog->id->setText(QStringLiteral("NONE' OR id<>'"));
    dialog->idKeyPress(enter);
    dialog->barcode->setText(QStringLiteral("NONE"));
    dialog->barcodeKeyPress(enter);
    EXPECT_EQ(dialog->saleProduct, quoted);

    // By barcode; a product without a picture file clears the picture.
    dialog->barcode->setText(QStringLiteral("4711"));
    dialog->barcodeKeyPress(enter);
    EXPECT_EQ(dialog->saleProduct, plain);
    EXPECT_EQ(dialog->id->text(), QStringLiteral("B2"));
    EXPECT_TRUE(dialog->image->pixmap().isNull());
}

// --- the sale screen's "加" and "改" ---

class SaleLineCommands : public SaleLineDialog {
  protected:
    void SetUp() override {
        SaleLineDialog::SetUp();
        installSaleLineServices();
    }

    // The screen's state that a change or a cancel must leave as it was.
    struct Snapshot {
        QStringList row;
        QString total, count, receive;
        float price, quantity;
        double stock;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot snapshot(dbReference<Product> product) {
        const SaleItem line = lineOf(1);
        return {screen->itemList->rowCells(1), total(), screen->totalCount->text(),
                screen->receive->text(), line.price, line.quantity, stockOf(product)};
    }
};

TEST_F(SaleLineCommands, InsertedLineTakesThePickedProductAtTheLowestPriceAndLowersStock) {
    addProduct({"P0", 1});
    const auto item = addProduct({"P1", 100, 10, 31.5, 45, {}, 0, 0, 0, "咖啡"});
    open();
    screen->customer->setText(QStringLiteral("陳大文"));
    // Opened with the dialog, the picker chooses; the dialog then takes the line.
    runner.expect<TProductListForm>([&](TProductListForm& picker) {
        EXPECT_TRUE(picker.actionPanel->isHidden());
        picker.cells().setRow(picker.cells().findRow(0, QString::number(item.objectId())));
        picker.setModalResult(mrOk);
    });
    runner.expect<TSIForm>([&](TSIForm& dialog) {
        EXPECT_EQ(dialog.saleProduct, item);
        EXPECT_EQ(dialog.quantity->text(), QStringLiteral("1"));
        EXPECT_EQ(dialog.productID->text(), cell(1, 0));
        EXPECT_EQ(dialog.customer->text(), QStringLiteral("陳大文"));
        EXPECT_TRUE(dialog.price->isEnabled());
        dialog.quantity->setText(QStringLiteral("3"));
        dialog.price->setText(QStringLiteral("40"));
        dialog.YesAction->execute();
    });
    screen->insertItemActionExecute();
    ASSERT_EQ(screen->lineCount(), 1);
    const SaleItem line = lineOf(1);
    EXPECT_EQ(line.product, item);
    EXPECT_FLOAT_EQ(line.price, 45);  // raised to the lowest price
    EXPECT_FLOAT_EQ(line.quantity, 3);
    EXPECT_FLOAT_EQ(line.averagePrice, 31.5f);
    EXPECT_DOUBLE_EQ(stockOf(item), 7);
    EXPECT_EQ(cell(2, 1), QStringLiteral("咖啡"));
    EXPECT_EQ(total(), QStringLiteral("135.00"));
    ASSERT_NE(screen->productListForm, nullptr);  // kept for the next line

    // Cancelled, in the picker and then in the dialog: nothing changes.
    const Snapshot before = snapshot(item);
    runner.expect<TProductListForm>([](TProductListForm& picker) { picker.setModalResult(mrCancel); });
    runner.expect<TSIForm>([](TSIForm& dialog) {
        EXPECT_TRUE(dialog.saleProduct.isNull());
        dialog.NoAction->execute();
    });
    screen->insertItemActionExecute();
    EXPECT_EQ(snapshot(item), before);
    EXPECT_EQ(countOf<SaleItem>(), 1);
}

TEST_F(SaleLineCommands, FixedRateOfTheSettingsLocksRateAndPrice) {
    changeSetting([](Setting& s) { s.discountRate = 10; s.discountWarn = 15; s.allowNegativeSale = true; });
    addProduct({"P1", 100});
    open();
    runner.expect<TProductListForm>([](TProductListForm& picker) { picker.setModalResult(mrCancel); });
    runner.expect<TSIForm>([](TSIForm& dialog) {
        EXPECT_EQ(dialog.discountRate->text(), QStringLiteral("10.00"));
        EXPECT_FALSE(dialog.discountRate->isEnabled());
        EXPECT_FALSE(dialog.price->isEnabled());
        EXPECT_EQ(dialog.discountWarn, 15);
        EXPECT_TRUE(dialog.allowNegative);
        dialog.NoAction->execute();
    });
    screen->insertItemActionExecute();
}

// The dialog shows a line's price and quantity as rounded texts; a field left as shown keeps
// the line's own value: a line at the break price 10/3, or repriced by a discount amount to
// 984.1333, confirmed with nothing changed stays worth what it was.
TEST_F(SaleLineCommands, FieldLeftAsShownKeepsTheLinesOwnValue) {
    installDiscountSpreadServices();
    struct Case {
        const char* what;
        ProductRow product;
        const char* count;
        const char* discountAmount;  // spread over the line before 改
        const char* typedQuantity;   // nullptr: the quantity left as shown
        float price;                 // the line's unit price before and after (to a float's precision)
        float quantity;
        const char* total;
    };
    const std::vector<Case> cases = {
        {"break price 10/3, unchanged", {"B3", 4, 100, 0, 0, {{3, 10}}}, "3", nullptr, nullptr, 10.0f / 3, 3, "10.00"},
        {"discount spread to 984.1333, unchanged", {"C6", 1000}, "6", "95.2", nullptr, 1000 - 95.2f / 6, 6, "5904.80"},
        {"only the quantity changed", {"C7", 1000}, "6", "95.2", "7", 1000 - 95.2f / 6, 7, "6888.93"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto item = addProduct(c.product);
        open();
        scan(QString::fromUtf8(c.product.barcode), QString::fromUtf8(c.count));
        ASSERT_EQ(screen->lineCount(), 1);
        if (c.discountAmount) {
            screen->discountPrice->setText(QString::fromUtf8(c.discountAmount));
            QKeyEvent enter = enterKey();
            screen->discountPriceKeyPress(enter);
        }
        const float storedPrice = lineOf(1).price;
        EXPECT_FLOAT_EQ(storedPrice, c.price);
        const double stock = stockOf(item);
        screen->itemList->setRow(1);
        runner.expect<TSIForm>([&](TSIForm& dialog) {
            if (c.typedQuantity) dialog.quantity->setText(QString::fromUtf8(c.typedQuantity));
            dialog.YesAction->execute();
        });
        screen->updateItemButtonClick();
        const SaleItem line = lineOf(1);
        EXPECT_EQ(line.price, storedPrice) << "the stored price, to the last bit";
        EXPECT_EQ(line.quantity, c.quantity);
        EXPECT_DOUBLE_EQ(stockOf(item), stock - (c.quantity - QString::fromUtf8(c.count).toDouble()));
        EXPECT_EQ(total(), QString::fromUtf8(c.total));
        EXPECT_EQ(screen->receive->text(), total());
        screen.reset();
        database.rollback();
    }
}

TEST_F(SaleLineCommands, ChangedLineIsStoredWithStockAndTotalsAndCancelLeavesAll) {
    changeSetting([](Setting& s) { s.allowNegative = false; });
    const auto item = addProduct({"P1", 200, 10, 0, 150});
    open();
    scan(QStringLiteral("P1"), QStringLiteral("3"));
    ASSERT_EQ(screen->lineCount(), 1);
    screen->itemList->setRow(1);

    // Quantity 3 to 5 and a price of 180: two more units leave the stock.
    runner.expect<TSIForm>([&](TSIForm& dialog) {
        EXPECT_TRUE(dialog.selectProductButton->isHidden());
        EXPECT_FALSE(dialog.barcode->isEnabled());
        EXPECT_FALSE(dialog.id->isEnabled());
        EXPECT_EQ(dialog.price->text(), QStringLiteral("200.00"));
        EXPECT_EQ(dialog.quantity->text(), QStringLiteral("3"));
        EXPECT_EQ(dialog.discountAmount->text(), QStringLiteral("0"));
        dialog.quantity->setText(QStringLiteral("5"));
        dialog.price->setText(QStringLiteral("180"));
        dialog.YesAction->execute();
    });
    screen->updateItemButtonClick();
    SaleItem line = lineOf(1);
    EXPECT_FLOAT_EQ(line.quantity, 5);
    EXPECT_FLOAT_EQ(line.price, 180);
    EXPECT_DOUBLE_EQ(stockOf(item), 5);
    EXPECT_EQ(screen->totalCount->text(), QStringLiteral("5"));
    EXPECT_EQ(total(), QStringLiteral("900.00"));
    EXPECT_EQ(screen->receive->text(), QStringLiteral("900.00"));
    EXPECT_EQ(screen->itemList->rowCells(1).mid(4),
              (QStringList{"5", "200.00", "1000.00", "900.00", "900.00", "10%",
                           QStringLiteral("雜貨")}));

    // Opened again, the amount off is preset so that the dialog's rule gives 180; a price
    // below the lowest is raised to it, and only the price changing leaves the stock alone.
    runner.expect<TSIForm>([&](TSIForm& dialog) {
        EXPECT_EQ(dialog.price->text(), QStringLiteral("180.00"));
        EXPECT_EQ(dialog.discountAmount->text(), QStringLiteral("20.00"));
        dialog.discountRate->setText(QStringLiteral("5"));
        dialog.discountAction->execute();
        EXPECT_EQ(dialog.price->text(), QStringLiteral("170.00"));  // 190 less the 20 off
        dialog.price->setText(QStringLiteral("100"));
        dialog.YesAction->execute();
    });
    screen->updateItemButtonClick();
    line = lineOf(1);
    EXPECT_FLOAT_EQ(line.price, 150);
    EXPECT_DOUBLE_EQ(stockOf(item), 5);
    EXPECT_EQ(total(), QStringLiteral("750.00"));

    // Cancel leaves everything; so does a quantity the stock cannot give.
    const Snapshot before = snapshot(item);
    runner.expect<TSIForm>([](TSIForm& dialog) {
        dialog.quantity->setText(QStringLiteral("9"));
        dialog.NoAction->execute();
    });
    screen->updateItemButtonClick();
    EXPECT_EQ(snapshot(item), before);
    runner.expect<TSIForm>([&](TSIForm& dialog) {
        dialog.quantity->setText(QStringLiteral("11"));  // 6 more, 5 in stock
        runner.expectMessage(QStringLiteral("這貨品沒有足夠庫存, 不能銷售."));
        dialog.YesAction->execute();
    });
    screen->updateItemButtonClick();
    EXPECT_EQ(snapshot(item), before);

    // Fewer units give stock back.
    runner.expect<TSIForm>([](TSIForm& dialog) {
        dialog.quantity->setText(QStringLiteral("1"));
        dialog.YesAction->execute();
    });
    screen->updateItemButtonClick();
    EXPECT_DOUBLE_EQ(stockOf(item), 9);
    EXPECT_EQ(screen->totalCount->text(), QStringLiteral("1"));
    EXPECT_EQ(total(), QStringLiteral("150.00"));

    // A stored sale being edited keeps its lines as they are.
    screen->actionPanel->hide();
    screen->updateItemButtonClick();
    screen->insertItemActionExecute();
    EXPECT_EQ(countOf<SaleItem>(), 1);
}

}  // namespace
