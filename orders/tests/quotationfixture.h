// A shop for the quotation window's tests: the sale screen's test shop (the program's
// database in a folder of the test's own, products with their breaks, the fake environment
// and the scripted modal runner) with a quotation window made on demand.
#pragma once

#include "../../pos/tests/salefixture.h"

#include <QPushButton>

#include "quotationform.h"

namespace quotationTest {

using saleTest::countOf;
using saleTest::enterKey;
using saleTest::ProductRow;

class QuotationShop : public saleTest::SaleShop {
  protected:
    void SetUp() override {
        SaleShop::SetUp();
        quotationServices() = QuotationServices();
    }
    void TearDown() override {
        form.reset();
        quotationServices() = QuotationServices();
        SaleShop::TearDown();
    }

    // A sale category besides the first run's, committed.
    dbReference<SaleOrderCategory> addCategory(const char* name, double ratio) {
        SaleOrderCategory c;
        c.name = texts.add(name);
        c.payMethod = texts.add(name);
        c.ratio = ratio;
        const auto ref = insert(c);
        database.commit();
        return ref;
    }

    // A new quotation as the list opens one: the first category, number 5, committed.
    TQuotationForm& openQuotation() {
        form = std::make_unique<TQuotationForm>(nullptr);
        if (form->category->count() > 0) {
            form->category->setCurrentIndex(0);
            form->categoryChange();
        }
        form->id->setText(QStringLiteral("5"));
        database.commit();
        return *form;
    }

    void scanQuote(const QString& code, const QString& count = QStringLiteral("1")) {
        form->quantity->setText(count);
        form->barcode->setText(code);
        QKeyEvent enter = enterKey();
        form->barcodeKeyPress(enter);
    }

    // Types text into box and presses Enter through the box's key handler.
    void enterIn(QLineEdit* box, const QString& text) {
        box->setText(text);
        QKeyEvent enter = enterKey();
        form->dispatchKey(box, enter);
    }

    QuotationItem quoteLine(int row) {
        dbCursor<QuotationItem> lines;
        return *lines.at(form->lineRef(row));
    }
    QString quoteCell(int col, int row) const { return form->itemList->cell(col, row); }

    std::unique_ptr<TQuotationForm> form;
};

}  // namespace quotationTest
