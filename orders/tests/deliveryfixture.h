// A shop for the delivery tests: the sale screen's test shop (the program's database in a
// folder of the test's own with the records of a new database: the cash delivery category
// "現金" and the period "預設"), a customer, and helpers that store sales with delivery notes.
#pragma once

#include "../../pos/tests/salefixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>

#include "defaultlayouts.h"
#include "deliveries.h"
#include "deliveryform.h"
#include "namedrecords.h"
#include "recordtext.h"
#include "ui/stringgrid.h"

namespace deliveryTest {

using saleTest::countOf;

// Each test starts from this shop: SaleShop::SetUp runs first, then the customer, the non-cash
// cheque category and a zero drawer balance are stored and committed, so a test's
// database.rollback() keeps them.
class DeliveryShop : public saleTest::SaleShop {
  protected:
    void SetUp() override {
        SaleShop::SetUp();
        Customer c;
        c.id = texts.add("C001");
        c.name = texts.add("李小明有限公司香港九龍灣總店");
        c.person = texts.add("陳大文");
        c.telephone = texts.add("0212345678");
        c.mobile = texts.add("98765432");
        c.fax = texts.add("");
        c.address1 = texts.add("九龍灣宏照道三十八號企業廣場五期");
        c.address2 = texts.add("二座十樓");
        c.address3 = texts.add("");
        c.address4 = texts.add("");
        customerRef = insert(c);
        // An ASSERT in SetUp ends SetUp on failure, and gtest then skips the test body.
        cashCategory = firstRecordNamed<DeliveryCategory>(QString::fromUtf8(defaultDeliveryCategoryName));
        ASSERT_FALSE(cashCategory.isNull());
        DeliveryCategory cheque;
        cheque.name = texts.add("支票");
        cheque.payMethod = texts.add("支票");
        // A category whose cash flag is false leaves the drawer balance as it was when one of its
        // notes is completed.
        cheque.cash = false;
        chequeCategory = insert(cheque);
        defaultPeriod = firstRecordNamed<DeliveryPeriod>(QString::fromUtf8(defaultDeliveryPeriodName));
        // setBalance commits on its own; the commit after it stores the customer and cheque
        // category too.
        setBalance(0);
        database.commit();
    }

    // The design delivery-note layout, 10 lines a page, on the first printer; committed.
    void addDeliveryLayout() {
        DeliverySetup layout;
        fillDefaultDeliverySetup(layout, texts, 0);
        layout.page.row = 10;
        insert(layout);
        database.commit();
    }

    void setBalance(double value) {
        // The cursor must be opened for update, or update() cannot write the changed Config row.
        dbCursor<Config> config(dbAnyCursor::dbCursorForUpdate);
        ASSERT_GT(config.select(), 0);
        config.get()->cash = value;
        config.update();
        database.commit();
    }
    double balance() {
        dbCursor<Config> config;
        // With no Config row, 0 is returned rather than reading through get().
        return config.select() > 0 ? config.get()->cash : 0;
    }

    Customer customerOf(dbReference<Customer> ref) {
        dbCursor<Customer> customers;
        return *customers.at(ref);
    }
    Delivery deliveryOf(dbReference<Delivery> ref) {
        dbCursor<Delivery> deliveries;
        return *deliveries.at(ref);
    }

    // A stored sale of product lines (quantity each) on day, with a delivery note, committed.
    struct NoteRow {
        // Tests fill a NoteRow by position, so the field order must not change: {26, 100, 50,
        // chequeCategory, {}, day, false, false, false} sets withCustomer to false.
        int32_t number;
        double deposit;
        double balance;
        dbReference<DeliveryCategory> category;
        dbReference<DeliveryPeriod> period = {};
        QDateTime saleTime = QDateTime(QDate(2026, 3, 5), QTime(10, 0));
        bool completed = false;
        bool voided = false;
        bool withCustomer = true;
        std::vector<std::pair<dbReference<Product>, double>> lines = {};
        dbReference<SaleOrderCategory> saleCategory = {};
    };
    dbReference<Delivery> addNote(const NoteRow& row) {
        SaleOrder sale;
        // The sale's id is derived from the note's number: note 26 gets sale 500026.
        sale.id = row.number + 500000;
        sale.transDate = stampOf(row.saleTime);
        sale.customer = row.withCustomer ? customerRef : dbReference<Customer>();
        sale.cancel = row.voided;
        sale.remark = texts.add("");
        sale.category = row.saleCategory;
        for (const auto& [product, quantity] : row.lines) {
            SaleItem item;
            item.product = product;
            // The quantity is narrowed to float, and the price is the product's stored salePrice.
            item.quantity = float(quantity);
            item.price = productPrice(product);
            // Each line is inserted before the sale, so its reference can be appended to
            // saleItems.
            sale.saleItems.append(insert(item));
        }
        const dbReference<SaleOrder> saleRef = insert(sale);
        Delivery d;
        d.id = row.number;
        // The note is dated a day after the sale and completed two days after it: a sale on
        // 2026/03/05 gives a completion date of 2026/03/07.
        d.transDate = stampOf(row.saleTime.addDays(1));
        d.deposit = float(row.deposit);
        d.cash = float(row.balance);
        // Open notes keep the deliveryNotCompleted stamp.
        d.completeDate.stamp = row.completed ? stampOf(row.saleTime.addDays(2)).stamp : deliveryNotCompleted;
        d.installDate.stamp = deliveryNoInstallation;
        d.category = row.category;
        d.period = row.period;
        d.remark = texts.add("");
        d.so = saleRef;
        const dbReference<Delivery> ref = insert(d);
        {
            // The sale can point at its note only after the note is inserted. Both records are
            // then committed together.
            dbCursor<SaleOrder> sales(dbAnyCursor::dbCursorForUpdate);
            sales.at(saleRef)->delivery = ref;
            sales.update();
        }
        database.commit();
        return ref;
    }
    float productPrice(dbReference<Product> ref) {
        dbCursor<Product> products;
        return products.at(ref)->salePrice;
    }

    // The editor with total, deposit and balance as a sale screen leaves them.
    std::unique_ptr<TDeliveryForm> newEditor(const QString& total = QStringLiteral("300.00")) {
        // The deposit is set to the whole total, so a new editor starts with nothing left to
        // collect. The note number 77 is the same for every editor.
        auto form = std::make_unique<TDeliveryForm>(nullptr);
        form->totalAmount->setText(total);
        form->deposit->setText(total);
        form->id->setText(QStringLiteral("77"));
        return form;
    }

    // These references are set in SetUp and used by the tests as their fixed customer, categories
    // and period.
    dbReference<Customer> customerRef;
    dbReference<DeliveryCategory> cashCategory;
    dbReference<DeliveryCategory> chequeCategory;
    dbReference<DeliveryPeriod> defaultPeriod;
};

}  // namespace deliveryTest
