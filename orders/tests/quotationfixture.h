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

    // A customer category with its member discount and days of membership (0: without end).
    dbReference<CustomerCategory> addCustomerCategory(const char* name, int discount, int days) {
        CustomerCategory c;
        c.name = texts.add(name);
        c.initString = texts.add("M");
        c.count = 1;
        c.discount = int8_t(discount);
        c.expireDay = int16_t(days);
        const auto ref = insert(c);
        database.commit();
        return ref;
    }

    struct CustomerRow {
        const char* id;
        const char* name;
        dbReference<CustomerCategory> category = {};
        QDate expires = {};
        bool removed = false;
        const char* address1 = "";
        const char* telephone = "";
        const char* fax = "";
    };
    dbReference<Customer> addCustomer(const CustomerRow& row) {
        Customer c;
        for (char** text : {&c.address2, &c.address3, &c.address4, &c.person, &c.mobile,
                            &c.email, &c.website, &c.remark})
            *text = texts.add("");
        c.id = texts.add(row.id);
        c.name = texts.add(row.name);
        c.address1 = texts.add(row.address1);
        c.telephone = texts.add(row.telephone);
        c.fax = texts.add(row.fax);
        c.category = row.category;
        c.removed = row.removed;
        if (row.expires.isValid()) c.expireDate = stampOf(row.expires);
        const auto ref = insert(c);
        database.commit();
        return ref;
    }

    struct QuoteLine {
        dbReference<Product> product;
        float quantity;
        float price;
    };
    struct QuotationRow {
        int32_t id;
        QDateTime when;
        dbReference<SaleOrderCategory> category = {};
        std::vector<QuoteLine> lines = {};
        dbReference<Customer> customer = {};
        dbReference<Employee> employee = {};
        bool cancel = false;
        const char* name = "";
    };
    // A stored quotation with its lines, committed.
    dbReference<Quotation> addQuotation(const QuotationRow& row) {
        Quotation q;
        q.id = row.id;
        q.transDate = stampOf(row.when);
        q.category = row.category;
        q.customer = row.customer;
        q.employee = row.employee;
        q.cancel = row.cancel;
        q.name = texts.add(row.name);
        q.remark = texts.add("");
        for (const QuoteLine& l : row.lines) {
            QuotationItem item;
            item.product = l.product;
            item.quantity = l.quantity;
            item.price = l.price;
            q.items.append(insert(item));
        }
        const auto ref = insert(q);
        database.commit();
        return ref;
    }

    // Logs in a new employee numbered id, who may see what products cost or not; committed.
    // The shop logs out when the test ends.
    void logInEmployee(int32_t id, bool seesCosts) {
        Employee e;
        e.id = id;
        e.name = texts.add("陳大文");
        e.password = texts.add("");
        e.productCost = seesCosts;
        currentEmployee = insert(e);
        database.commit();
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
