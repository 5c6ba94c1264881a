// The quotation window's package offers (through the sale screen's bundle matcher) and saved
// baskets: offers that reprice or split the lines at their list price, the newest that fits,
// lines priced otherwise left alone; "存" and "取" with their refusals.
#include "quotationfixture.h"

#include <QPlainTextEdit>

#include "packagelistform.h"

using namespace quotationTest;

namespace {

// One part of a package offer; addOffer copies its product, category, quantity and price into a
// DiscountItem record.
struct Part {
    dbReference<Product> product;  // null: any product of category
    dbReference<ProductCategory> category;
    float quantity;
    float price;
};

class QuotationPackages : public QuotationShop {
  protected:
    void SetUp() override {
        QuotationShop::SetUp();
        installQuotationServices();
    }

    // Inserts each part as its own DiscountItem and appends the references in the order given. It
    // then inserts the offer and commits, so a quotation opened afterwards finds it.
    void addOffer(int32_t id, const std::vector<Part>& parts) {
        PackageDiscount offer;
        offer.id = id;
        offer.name = texts.add("offer");
        for (const Part& p : parts) {
            DiscountItem item;
            item.product = p.product;
            item.category = p.category;
            item.quantity = p.quantity;
            item.price = p.price;
            offer.items.append(insert(item));
        }
        insert(offer);
        database.commit();
    }

    // Each line as "quantity x unit price" from its cells.
    QStringList shownLines() const {
        QStringList lines;
        // Lines start at row 1 (lineRef(1) is the first line), so the row above them is skipped.
        for (int row = 1; row < form->itemList->rowCount(); ++row)
            lines << quoteCell(TQuotationForm::colCode, row) + ' ' +
                         quoteCell(TQuotationForm::colQuantity, row) + 'x' +
                         quoteCell(TQuotationForm::colPrice, row);
        return lines;
    }
};

// Each case's lines and total, traced. Case one: A x 5 against 3 of A at 8.00 gives 2 x 10.00 + 3
// x 8.00 = 44.00. Case two: the whole offer gives 2 x 9.00 + 1 x 5.00 = 23.00. Case three: A x 1
// falls short of the two A the offer needs, so the list prices give 16.00.
TEST_F(QuotationPackages, OffersRepriceOrSplitTheLinesAtTheirListPrice) {
    const auto a = addProduct({"A", 10});
    const auto b = addProduct({"B", 6});
    ProductCategory other;
    other.name = texts.add("文具");
    other.initString = texts.add("");
    const auto pens = insert(other);
    database.commit();
    {
        // The category change is committed before any quotation opens, so the scans see C under
        // pens.
        dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
        products.at(addProduct({"C", 4}))->category = pens;
        products.update();
        database.commit();
    }

    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, std::vector<Part>>> offers;
        std::vector<std::pair<const char*, const char*>> scans;  // code, quantity
        bool handPriceFirst;  // the first line's price changed by hand before the last scan
        QStringList lines;
        const char* total;
    };
    const Case cases[] = {
        {"3 of A at 8.00 on A x 5: split",
         {{101, {{a, {}, 3, 8}}}},
         {{"A", "5"}},
         false,
         {"A 2x10.00", "A 3x8.00"},
         "44.00"},
        {"2 A at 9.00 and 1 B at 5.00: both lines whole",
         {{101, {{a, {}, 2, 9}, {b, {}, 1, 5}}}},
         {{"A", "2"}, {"B", "1"}},
         false,
         {"A 2x9.00", "B 1x5.00"},
         "23.00"},
        {"the same offer on A x 1 and B x 1 does not fit",
         {{101, {{a, {}, 2, 9}, {b, {}, 1, 5}}}},
         {{"A", "1"}, {"B", "1"}},
         false,
         {"A 1x10.00", "B 1x6.00"},
         "16.00"},
        {"a part with a category and no product",
         {{101, {{{}, pens, 2, 3}}}},
         {{"C", "2"}},
         false,
         {"C 2x3.00"},
         "6.00"},
        {"offers 5 and 7 both fit: 7",
         {{5, {{a, {}, 1, 9}}}, {7, {{a, {}, 1, 7}}}},
         {{"A", "1"}},
         false,
         {"A 1x7.00"},
         "7.00"},
        {"a line priced by hand is never touched",
         {{101, {{a, {}, 2, 9}, {b, {}, 1, 5}}}},
         {{"A", "2"}, {"B", "1"}},
         true,
         {"A 2x9.50", "B 1x6.00"},
         "25.00"},
    };
    // Each case first removes every offer and commits. Without that, offers added by earlier cases
    // would still match.
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        {
            dbCursor<PackageDiscount> offers(dbAnyCursor::dbCursorForUpdate);
            offers.removeAll();
            database.commit();
        }
        for (const auto& [id, parts] : t.offers) addOffer(id, parts);
        openQuotation();
        for (size_t i = 0; i < t.scans.size(); ++i) {
            if (t.handPriceFirst && i + 1 == t.scans.size()) {
                dbCursor<QuotationItem> lines(dbAnyCursor::dbCursorForUpdate);
                lines.at(form->lineRef(1))->price = 9.5f;
                lines.update();
                dbCursor<Product> products;
                // The line is written against product a, which holds because the only hand-price
                // case scans A first.
                form->writeLineCells(1, form->lineRef(1), *lines.get(), *products.at(a));
            }
            scanQuote(QString::fromUtf8(t.scans[i].first), QString::fromUtf8(t.scans[i].second));
        }
        EXPECT_EQ(shownLines(), t.lines);
        EXPECT_EQ(form->totalAmount->text(), QString::fromUtf8(t.total));
        // What the cells show is what is stored.
        double stored = 0;
        // Sums quantity x price over the stored records and compares it with the shown total
        // within half a cent.
        for (int row = 1; row < form->itemList->rowCount(); ++row)
            stored += double(quoteLine(row).quantity) * quoteLine(row).price;
        EXPECT_NEAR(stored, form->totalAmount->text().toDouble(), 0.005);
        // Cancels and drops the window, then rolls back, so the next case starts from what is
        // committed.
        form->cancelActionExecute();
        form.reset();
        database.rollback();
    }
}

// A split in a stored quotation's lines: the new line joins its items.
TEST_F(QuotationPackages, SplitLineJoinsTheStoredQuotation) {
    const auto a = addProduct({"A", 10});
    addOffer(101, {{a, {}, 3, 8}});
    Quotation stored;
    stored.id = 9;
    stored.name = stored.remark = texts.add("");
    openQuotation();
    // The test expects the window to append to this very object's items when a line is added.
    form->loadQuotation(stored);
    form->historyAction->setVisible(false);
    scanQuote("A", "5");
    // A x 5 splits into two lines, and the split-off line's reference becomes the stored
    // quotation's second item, the same as lineRef(2).
    ASSERT_EQ(stored.items.length(), 2u);
    EXPECT_EQ(stored.items[1], form->lineRef(2));
}

TEST_F(QuotationPackages, BasketsSavedAndLoadedAtTheStoredPrices) {
    addProduct({"4710000000001", 12, 100, 0, 0, {}, 0, 0, 0, "超長的中文貨品名稱一號"});
    addProduct({"4710000000002", 5});
    openQuotation();
    scanQuote("4710000000001", "3");
    scanQuote("4710000000002", "1");
    // Prices as stored, not as the cells round them.
    {
        // Prices are changed only in the records, not the cells, so the saved basket must take
        // record prices: 10 and 4.5.
        dbCursor<QuotationItem> lines(dbAnyCursor::dbCursorForUpdate);
        lines.at(form->lineRef(1))->price = 10;
        lines.update();
        lines.at(form->lineRef(2))->price = 4.5f;
        lines.update();
    }
    form->remark->setPlainText("備註");
    const int linesBefore = countOf<QuotationItem>();

    // A taken name keeps the lines.
    {
        // A package already named 午餐, so the first save attempt meets a taken name.
        PackageItem item;
        item.id = texts.add("X");
        Package taken;
        taken.name = texts.add("午餐");
        taken.items.append(insert(item));
        insert(taken);
    }
    // The runner answers the name prompt with 午餐 and expects the refusal that follows.
    runner.expectInput(QStringLiteral("請輸入套裝的名稱:"), QStringLiteral("午餐"));
    runner.expectMessage(QStringLiteral("套裝名稱己存在."));
    form->savePackageClick();
    EXPECT_EQ(form->lineCount(), 2);
    // A cancelled name keeps them too.
    runner.expectInput(QStringLiteral("請輸入套裝的名稱:"), std::nullopt);
    // The prompt is answered with no name (cancelled); the lines must stay.
    form->savePackageClick();
    EXPECT_EQ(form->lineCount(), 2);

    runner.expectInput(QStringLiteral("請輸入套裝的名稱:"), QStringLiteral("早餐"));
    runner.expectMessage(QStringLiteral("套裝已成功儲存."));
    form->savePackageClick();
    // A successful save empties the window: no lines, total "0" and an empty remark.
    EXPECT_EQ(form->lineCount(), 0);
    EXPECT_EQ(form->totalAmount->text(), "0");
    EXPECT_EQ(form->remark->toPlainText(), "");
    // The two quotation line records are gone from the table as well.
    EXPECT_EQ(countOf<QuotationItem>(), linesBefore - 2) << "the lines were rolled back";
    // After the rollback the package is still found, so the save committed it.
    database.rollback();
    {
        dbCursor<Package> packages;
        ASSERT_EQ(packages.select("name='早餐'"), 1);
    }
    const dbReference<Package> saved = [] {
        dbCursor<Package> packages;
        packages.select("name='早餐'");
        return packages.currentRef();
    }();
    const std::vector<PackageLine> items = packageLines(saved);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].barcode, "4710000000001");
    EXPECT_FLOAT_EQ(items[0].price, 10);
    EXPECT_FLOAT_EQ(items[0].quantity, 3);
    EXPECT_FLOAT_EQ(items[1].price, 4.5f);

    // "取" adds them again at those prices; a barcode no product has is named and skipped.
    {
        dbCursor<PackageItem> lines(dbAnyCursor::dbCursorForUpdate);
        PackageItem gone;
        gone.id = texts.add("9999999999999");
        gone.price = 1;
        gone.quantity = 1;
        const auto goneRef = insert(gone);
        dbCursor<Package> packages(dbAnyCursor::dbCursorForUpdate);
        // The unknown barcode is placed between the two saved items, at index 1.
        packages.at(saved)->items.insert(goneRef, 1);
        packages.update();
        database.commit();
    }
    // The list form is handled by the runner: the name is typed and Enter pressed in the name box.
    runner.expect<TPackageListForm>([](TPackageListForm& list) {
        EXPECT_TRUE(list.deleteButton->isVisibleTo(&list)) << "no line yet";
        list.name->setText("早餐");
        QKeyEvent enter = enterKey();
        list.nameKeyPress(enter);
    });
    runner.expectMessage(QStringLiteral("9999999999999 條碼錯誤."));
    form->loadActionExecute();
    // The unknown barcode is reported and skipped, leaving only the two known lines.
    ASSERT_EQ(form->lineCount(), 2);
    EXPECT_FLOAT_EQ(quoteLine(1).price, 10);
    EXPECT_FLOAT_EQ(quoteLine(1).quantity, 3);
    EXPECT_FLOAT_EQ(quoteLine(2).price, 4.5f);
    // 3 x 10.00 + 1 x 4.50 = 34.50 at the stored prices.
    EXPECT_EQ(form->totalAmount->text(), "34.50");
}

TEST_F(QuotationPackages, SaveRefusedWithoutLinesAndWhileAStoredQuotationChanges) {
    addProduct({"P", 10});
    openQuotation();
    runner.expectMessage(QStringLiteral("請先輸入銷售的貨品."));
    // With no line yet, saving is refused with a message.
    form->savePackageClick();

    Quotation stored;
    stored.id = 9;
    stored.name = stored.remark = texts.add("");
    form->loadQuotation(stored);
    form->historyAction->setVisible(false);
    // Once a stored quotation is loaded and changed by a scan, saving a package is refused. The
    // line, the stored items and the package table stay as they were.
    scanQuote("P");
    runner.expectMessage(QStringLiteral("更改報價單時不能儲存套裝."));
    form->savePackageClick();
    EXPECT_EQ(form->lineCount(), 1);
    EXPECT_EQ(stored.items.length(), 1u);
    EXPECT_EQ(countOf<Package>(), 0);
}

}  // namespace
