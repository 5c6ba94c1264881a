// A shop for the sale screen's tests (point of sale): the program's database opened in a
// folder of the test's own (its base folder), with the records of a new database, a unit, a
// product category and the products a test seeds, all committed; the fake environment, the
// scripted modal runner, and a sale screen made on demand.
#pragma once

// The engine's headers come before Qt's.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "backup.h"
#include "fakeenvironment.h"
#include "firstrun.h"
#include "datestamp.h"
#include "deviceports.h"
#include "globals.h"
#include "migrations.h"
#include "moneytext.h"
#include "saleservices.h"
#include "scriptedrunner.h"
#include "soform.h"
#include "sotext.h"
#include "shareddialogs.h"

namespace saleTest {

struct ProductRow {
    const char* barcode;
    float salePrice;
    double stock = 100;
    double cost = 0;
    float minPrice = 0;
    // Quantity breaks: {units, what they cost together}.
    std::vector<std::pair<float, float>> breaks = {};
    float price1 = 0;
    float price2 = 0;
    float price3 = 0;
    const char* name = "貨品";
};

inline QKeyEvent enterKey() { return QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier); }

// Replaces what box holds as keys typed over it do. Text the program sets is its own, and no
// number gate judges it (ui/numbergate.h); text typed is the user's, and is judged.
inline void typeOver(QLineEdit* box, const QString& text) {
    box->selectAll();
    box->insert(text);
}

class SaleShop : public ::testing::Test {
  protected:
    void SetUp() override {
        // The program's dialogs where the platform asks for one, as at start-up.
        installSharedDialogs();
        ASSERT_TRUE(folder.isValid());
        previousFolder = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(folder.path()));
        database.baseFolder.clear();
        currentEmployee = dbReference<Employee>();
        env.clock = QDateTime(QDate(2026, 3, 5), QTime(14, 30, 15));
        ASSERT_TRUE(database.open("Korvel"));
        writeFirstRunRecords(database);
        runDataMigrations(database);
        Unit unit;
        unit.name = texts.add("個");
        unitRef = insert(unit);
        ProductCategory category;
        category.name = texts.add("雜貨");
        category.initString = texts.add("");
        categoryRef = insert(category);
        database.commit();
        previousDecimals = decimalLength;
        decimalLength = 2;
        saleScreenServices() = SaleScreenServices();
    }

    void TearDown() override {
        screen.reset();
        // A saved sale starts the day's archive on a worker thread, written into this test's
        // folder: it ends here, while the folder is still there, and a failure of it is this
        // test's, not reported in a later test's window. What the test left uncommitted goes
        // first: the archive's copy waits for no sale being entered.
        if (database.isOpen()) database.rollback();
        finishDailyBackup();
        // Tests that connect the drawer or the display to a fake port give the ports back.
        setDevicePath("COM1", "");
        setDevicePath("COM2", "");
        saleScreenServices() = SaleScreenServices();
        decimalLength = previousDecimals;
        if (database.isOpen()) {
            database.rollback();
            database.close();
        }
        database.baseFolder.clear();
        currentEmployee = dbReference<Employee>();
        QDir::setCurrent(previousFolder);
    }

    // Changes the one Setting record and commits (before the screen is made, which copies it).
    void changeSetting(const std::function<void(Setting&)>& change) {
        dbCursor<Setting> settings(dbAnyCursor::dbCursorForUpdate);
        ASSERT_GT(settings.select(), 0);
        change(*settings.get());
        settings.update();
        database.commit();
    }

    dbReference<Product> addProduct(const ProductRow& row) {
        Product p;
        p.id = texts.add(row.barcode);
        p.barcode = texts.add(row.barcode);
        p.name = texts.add(row.name);
        p.description = texts.add("");
        p.remark = texts.add("");
        p.salePrice = row.salePrice;
        p.minPrice = row.minPrice;
        p.averagePrice = row.cost;
        p.totalQuantity = row.stock;
        p.price1 = row.price1;
        p.price2 = row.price2;
        p.price3 = row.price3;
        p.canSale = true;
        p.unit = unitRef;
        p.category = categoryRef;
        for (const auto& [units, price] : row.breaks) {
            Discount d;
            d.quantity = units;
            d.price = price;
            p.discounts.append(insert(d));
        }
        const dbReference<Product> ref = insert(p);
        database.commit();
        return ref;
    }

    Product productOf(dbReference<Product> ref) {
        dbCursor<Product> products;
        return *products.at(ref);
    }
    double stockOf(dbReference<Product> ref) { return productOf(ref).totalQuantity; }

    SaleItem lineOf(int row) {
        dbCursor<SaleItem> lines;
        return *lines.at(dbReference<SaleItem>(screen->itemList->cell(0, row).toUInt()));
    }

    TSOForm& open() {
        screen = std::make_unique<TSOForm>(nullptr);
        if (screen->category->count() > 0) {
            screen->category->setCurrentIndex(0);
            screen->categoryChange();
        }
        return *screen;
    }

    // Types code (and quantity) into the barcode box and presses Enter.
    void scan(const QString& code, const QString& count = QStringLiteral("1")) {
        screen->quantity->setText(count);
        screen->barcode->setText(code);
        QKeyEvent enter = enterKey();
        screen->barcodeKeyPress(enter);
    }

    QString cell(int col, int row) const { return screen->itemList->cell(col, row); }
    QString total() const { return screen->totalAmount->text(); }

    QTemporaryDir folder;
    QString previousFolder;
    FakeEnvironment env;
    ScriptedRunner runner;
    zenkaBuffer texts;
    dbReference<Unit> unitRef;
    dbReference<ProductCategory> categoryRef;
    std::unique_ptr<TSOForm> screen;
    int previousDecimals = -1;
};

template <class T>
int countOf() {
    dbCursor<T> all;
    return all.select();
}

}  // namespace saleTest
