// A shop database of one test (app tests): Korvel.zek in a folder of its own, which is the
// current folder while the database is open (so it is the base folder), with the platform
// clock fixed and a printer list of three printers whose default is the second.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros (slots, signals) would rewrite
// the engine's member names.
#include "../../engine/tests/testutil.h"
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QRandomGenerator>
#include <QStringList>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "fakeenvironment.h"
#include "printoutput.h"
#include "shareddialogs.h"

namespace shopTest {

class FakePagePrinter : public PagePrinter {
  public:
    FakePagePrinter() { setPagePrinter(this); }
    ~FakePagePrinter() override { setPagePrinter(nullptr); }

    QStringList printerNames() override { return {"Receipt", "Office", "PDF"}; }
    int defaultPrinterIndex() override { return defaultIndex; }
    QString print(const PrintDocument&, int, int, int) override { return {}; }

    int defaultIndex = 1;
};

class ShopFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The program's dialogs where the platform asks for one, as at start-up.
        installSharedDialogs();
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previousFolder = cwd;
        ASSERT_EQ(chdir(folder.folder().c_str()), 0);
        env.clock = QDateTime(QDate(2026, 3, 5), QTime(14, 30, 15));
        ASSERT_TRUE(db.open(folder.dbName(), folder.file().c_str()));
    }
    void TearDown() override {
        if (db.isOpen()) {
            db.rollback();
            db.close();
        }
        ASSERT_EQ(chdir(previousFolder.c_str()), 0);
    }

    // Commits, closes and opens the file again, so that what follows reads what was stored.
    void reopen() {
        db.commit();
        db.close();
        ASSERT_TRUE(db.open(folder.dbName(), folder.file().c_str()));
    }

    korvelTest::TempDbFolder folder;
    FakeEnvironment env;
    FakePagePrinter printer;
    zenkaDatabase db;
    std::string previousFolder;
};

template <class T>
int countOf() {
    dbCursor<T> all;
    return all.select();
}

// Every stored row of T by object id, byte for byte.
template <class T>
std::map<dbFormat::oid_t, std::string> rowsOf(dbDatabase& db) {
    std::map<dbFormat::oid_t, std::string> rows;
    dbCursor<T> all;
    if (all.select() == 0) return rows;
    do {
        const char* row = dbAnyCursor::getRow(&db, all.currentId());
        dbFormat::dbRecordHeader header;
        std::memcpy(&header, row, sizeof header);
        rows[all.currentId()] = std::string(row, header.size);
    } while (all.next());
    return rows;
}

template <class... T>
std::vector<std::map<dbFormat::oid_t, std::string>> rowsOfTables(dbDatabase& db) {
    return {rowsOf<T>(db)...};
}

// Every stored row of every table of the shop.
inline std::vector<std::map<dbFormat::oid_t, std::string>> wholeShop(dbDatabase& db) {
    return rowsOfTables<Config, ColWidth, Setting, Employee, BusinessTime, SaleOrderCategory,
                        SaleOrder, PackageItem, Package, SaleItem, QuotationItem,
                        ProductCategory, Unit, Discount, Product, Stock, StockTake,
                        DiscountItem, PackageDiscount, SupplierCategory, Supplier,
                        CustomerCategory, Customer, PurchaseItem, PurchaseOrderCategory,
                        PurchaseOrder, Delivery, DeliveryCategory, DeliveryPeriod, SaleReturn,
                        ReturnItem, Quotation, ExpenseCategory, Expense, Cash, ReceiptSetup,
                        POSReceiptSetup, POReceiptSetup, DeliverySetup, QuotationSetup,
                        ExcelFormat, Http, Zenka>(db);
}

// Some megabytes that compress poorly, committed, so that an archive of the shop takes a while
// to write.
inline void addNoise(dbDatabase& db) {
    zenkaBuffer texts;
    QRandomGenerator generator(11);
    QByteArray name(4096, '\0');
    for (int i = 0; i < 2000; ++i) {
        for (char& c : name) c = char('!' + generator.bounded(90));
        ExpenseCategory category;
        category.name = texts.add(name.constData());
        insert(category);
    }
    db.commit();
}

// The bytes of a stored byte array.
inline std::vector<unsigned char> bytesOf(const dbArray<signed char>& a) {
    std::vector<unsigned char> out;
    for (size_t i = 0; i < a.length(); i++) out.push_back((unsigned char)a[i]);
    return out;
}

// The 60 bytes of a stored Windows font: height in pixels (stored negative), weight, character
// set and the face name's bytes; every other byte 0.
inline std::vector<unsigned char> storedFontBytes(int pixels, int weight, int charSet,
                                               const std::string& face) {
    std::vector<unsigned char> b(60, 0);
    const int32_t height = -pixels;
    std::memcpy(&b[0], &height, 4);
    std::memcpy(&b[16], &weight, 4);
    b[23] = (unsigned char)charSet;
    std::memcpy(&b[28], face.data(), face.size());
    return b;
}

// 細明體 as Windows names it, in Big5.
inline const std::string mingLiuBig5 = "\xB2\xD3\xA9\xFA\xC5\xE9";

}  // namespace shopTest
