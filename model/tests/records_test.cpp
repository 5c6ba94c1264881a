// The shop's records through the engine (model tests): records whose stored column order
// differs from their member order come back with every value in its member and are stored
// with every value in the column of its name; a sale owns its delivery note (removing the sale
// removes the note, removing the note only clears the sale's reference) but not its lines; a
// byte array stored empty comes back empty; a new record holds no dates and null references.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../engine/tests/testutil.h"
#include "model.h"
#include "stored_schema.h"
#include "typedcursor.h"
#include "zenka.h"

using korvelTest::TempDbFolder;

namespace {

// A stored record read column by column through the stored description of its table.
class StoredRow {
  public:
    // Reads the table's stored description once, then takes the stored record for the oid; every
    // accessor below looks a column up by its name in that description, so the values are found by
    // stored name and offset, not by member position.
    StoredRow(dbDatabase* db, const char* table, dbFormat::oid_t oid)
        : tableName(table),
          description(storedSchema::readUserTable(db, table)),
          record(db->getRecord(oid)) {}

    // Reads a fixed-size value of type V at the column's stored place; a column missing from the
    // description has already been reported, and V{} (zero, false or a zero oid) comes back so the
    // test runs on and the comparison that follows fails too.
    template <class V>
    V fixed(const char* column) const {
        const storedSchema::Field* f = field(column);
        return f == nullptr ? V{} : storedSchema::fixedValue<V>(record, *f);
    }
    // A missing column gives "<no column>", a text that no expected value in these tests equals,
    // so the comparison fails visibly instead of matching an empty string.
    std::string text(const char* column) const {
        const storedSchema::Field* f = field(column);
        return f == nullptr ? std::string("<no column>") : storedSchema::stringValue(record, *f);
    }
    // An empty vector comes back both for a missing column and for a column stored with no
    // elements; only the failure reported by field() tells them apart.
    template <class E>
    std::vector<E> elements(const char* column) const {
        const storedSchema::Field* f = field(column);
        return f == nullptr ? std::vector<E>{} : storedSchema::arrayValue<E>(record, *f);
    }
    // A date is stored as its stamp.
    double stamp(const char* column) const { return fixed<double>(column); }
    // A reference is checked as the raw object id stored in the column, which the tests compare
    // with objectId() of the reference they inserted.
    dbFormat::oid_t ref(const char* column) const { return fixed<dbFormat::oid_t>(column); }

  private:
    // The one place that reports a column absent from the stored table; ADD_FAILURE does not stop
    // the test, so every missing column of a record is reported in one run.
    const storedSchema::Field* field(const char* column) const {
        const storedSchema::Field* f = description.find(column);
        if (f == nullptr) ADD_FAILURE() << tableName << "." << column << ": not stored";
        return f;
    }

    std::string tableName;
    storedSchema::Table description;
    // The stored bytes of the record; they are read only through the offsets and sizes in
    // description.
    const char* record;
};

// Turns an array of references into plain object ids so EXPECT_EQ can compare it with a vector and
// print both sides on a mismatch.
std::vector<dbFormat::oid_t> oids(const dbArray<dbReference<Discount>>& a) {
    std::vector<dbFormat::oid_t> out;
    for (size_t i = 0; i < a.length(); i++) out.push_back(a[i].objectId());
    return out;
}

// Copies the array's elements out for the same reason, so a fetched font compares directly with
// the vector it was built from.
std::vector<signed char> bytesOf(const dbArray<signed char>& a) {
    std::vector<signed char> out;
    for (size_t i = 0; i < a.length(); i++) out.push_back(a[i]);
    return out;
}

// select() with no condition selects every record of T and returns their number; the cursor is
// local, so its selection ends when the count is returned.
template <class T>
int countOf() {
    dbCursor<T> all;
    return all.select();
}

class ModelRecords : public ::testing::Test {
  protected:
    // Each test gets a fresh database file in its own temporary folder; a failed open stops the
    // test before any insert.
    void SetUp() override { ASSERT_TRUE(db.open(folder.dbName(), folder.file().c_str())); }
    // Anything left uncommitted is rolled back before closing; the isOpen check is needed because
    // expectConsistentFile has already closed the database.
    void TearDown() override {
        if (db.isOpen()) {
            db.rollback();
            db.close();
        }
    }

    // Closes the database and runs the whole-file check on its file.
    void expectConsistentFile() {
        // The whole-file check reads the file on its own, so the database is closed first; after
        // this call the fixture's database stays closed, which makes it the last step of a test.
        db.close();
        const dbCheckReport check = storedSchema::checkFile(folder.file());
        // Only the first problem is printed, which is enough to find the failing part of the file.
        EXPECT_TRUE(check.ok) << (check.problems.empty() ? "" : check.problems.front());
    }

    TempDbFolder folder;
    zenkaDatabase db;
};

}  // namespace

// minPrice is stored 15th though it belongs with the prices; every one of the 22 columns keeps
// its own value on the way in and out.
TEST_F(ModelRecords, ProductKeepsEveryValueInItsMemberAndColumn) {
    // The category and the unit are inserted first so that the product's references point at
    // records that exist.
    ProductCategory category;
    category.name = const_cast<char*>("飲料");
    const auto categoryRef = insert(category);
    Unit unit;
    unit.name = const_cast<char*>("瓶");
    const auto unitRef = insert(unit);
    // One Discount object serves twice: each insert stores a separate record, so discount1 and
    // discount2 have different oids and hold 10 at 16.5 and 50 at 15.
    Discount breakPrice;
    breakPrice.quantity = 10.0f;
    breakPrice.price = 16.5f;
    const auto discount1 = insert(breakPrice);
    breakPrice.quantity = 50.0f;
    breakPrice.price = 15.0f;
    const auto discount2 = insert(breakPrice);

    // Two different dates, so that a swap of saleDate and poDate would show in the stamp
    // comparisons below.
    const zenkaTDateTime sold(2026, 3, 14, 15, 9, 26), bought(2026, 2, 1, 8, 30, 0);
    Product p;
    p.id = const_cast<char*>("P-0001");
    p.barcode = const_cast<char*>("4710088412345");
    p.name = const_cast<char*>("烏龍茶 500毫升");
    p.description = const_cast<char*>("無糖");
    p.purchasePrice = 11.5f;
    p.salePrice = 18.0f;
    p.category = categoryRef;
    p.unit = unitRef;
    p.averagePrice = 11.875;
    p.totalQuantity = 123.5;
    p.bound = 24.0f;
    p.initStock = 100.0f;
    // Appended in the order discount1, discount2; both the member and the stored column are
    // checked for that same order.
    p.discounts.append(discount1);
    p.discounts.append(discount2);
    p.commission = 0.05f;
    p.minPrice = 16.25f;
    p.canSale = true;
    p.remark = const_cast<char*>("冷藏");
    p.price1 = 17.5f;
    p.price2 = 17.0f;
    p.price3 = 16.75f;
    p.saleDate = sold;
    p.poDate = bought;
    // Committed before reading back, so both the cursor and StoredRow see the stored record rather
    // than the object in memory.
    const auto ref = insert(p);
    db.commit();

    dbCursor<Product> products;
    const Product* r = products.at(ref);
    EXPECT_STREQ(r->id, "P-0001");
    EXPECT_STREQ(r->barcode, "4710088412345");
    EXPECT_STREQ(r->name, "烏龍茶 500毫升");
    EXPECT_STREQ(r->description, "無糖");
    EXPECT_EQ(r->purchasePrice, 11.5f);
    EXPECT_EQ(r->salePrice, 18.0f);
    EXPECT_TRUE(r->category == categoryRef);
    EXPECT_TRUE(r->unit == unitRef);
    EXPECT_EQ(r->averagePrice, 11.875);
    EXPECT_EQ(r->totalQuantity, 123.5);
    EXPECT_EQ(r->bound, 24.0f);
    EXPECT_EQ(r->initStock, 100.0f);
    EXPECT_EQ(oids(r->discounts),
              (std::vector<dbFormat::oid_t>{discount1.objectId(), discount2.objectId()}));
    EXPECT_EQ(r->commission, 0.05f);
    EXPECT_EQ(r->minPrice, 16.25f);
    EXPECT_TRUE(r->canSale);
    EXPECT_STREQ(r->remark, "冷藏");
    EXPECT_EQ(r->price1, 17.5f);
    EXPECT_EQ(r->price2, 17.0f);
    EXPECT_EQ(r->price3, 16.75f);
    EXPECT_EQ(r->saleDate.stamp, sold.stamp);
    EXPECT_EQ(r->poDate.stamp, bought.stamp);

    // The same record read by stored column name: each value must sit in the column of its own
    // name even where the stored order differs from the member order.
    const StoredRow row(&db, "Product", ref.objectId());
    EXPECT_EQ(row.text("id"), "P-0001");
    EXPECT_EQ(row.text("barcode"), "4710088412345");
    EXPECT_EQ(row.text("name"), "烏龍茶 500毫升");
    EXPECT_EQ(row.text("description"), "無糖");
    EXPECT_EQ(row.fixed<float>("purchasePrice"), 11.5f);
    EXPECT_EQ(row.fixed<float>("salePrice"), 18.0f);
    EXPECT_EQ(row.ref("category"), categoryRef.objectId());
    EXPECT_EQ(row.ref("unit"), unitRef.objectId());
    EXPECT_EQ(row.fixed<double>("averagePrice"), 11.875);
    EXPECT_EQ(row.fixed<double>("totalQuantity"), 123.5);
    EXPECT_EQ(row.fixed<float>("bound"), 24.0f);
    EXPECT_EQ(row.fixed<float>("initStock"), 100.0f);
    EXPECT_EQ(row.elements<dbFormat::oid_t>("discounts"),
              (std::vector<dbFormat::oid_t>{discount1.objectId(), discount2.objectId()}));
    EXPECT_EQ(row.fixed<float>("commission"), 0.05f);
    EXPECT_EQ(row.fixed<float>("minPrice"), 16.25f);
    // A bool is stored as one byte holding 1 for true.
    EXPECT_EQ(row.fixed<uint8_t>("canSale"), 1);
    EXPECT_EQ(row.text("remark"), "冷藏");
    EXPECT_EQ(row.fixed<float>("price1"), 17.5f);
    EXPECT_EQ(row.fixed<float>("price2"), 17.0f);
    EXPECT_EQ(row.fixed<float>("price3"), 16.75f);
    EXPECT_EQ(row.stamp("saleDate"), sold.stamp);
    EXPECT_EQ(row.stamp("poDate"), bought.stamp);

    // The columns select by name through the engine's own reading of the stored record.
    EXPECT_EQ(products.select("minPrice = 16.25 and commission < 0.1 and price3 = 16.75"), 1);
    EXPECT_EQ(products.select("barcode = '4710088412345'"), 1);
}

// quotationID is stored 36th; every one of the 40 columns keeps its own value.
TEST_F(ModelRecords, SettingKeepsEveryValueInItsMemberAndColumn) {
    // Sixty distinct byte values: i = 0 gives -100 and i = 14 gives -2, while i = 33 gives 131,
    // which the cast wraps to -125.
    std::vector<signed char> font(60);
    for (size_t i = 0; i < font.size(); i++) font[i] = static_cast<signed char>(i * 7 - 100);

    Setting s;
    s.cashier_port = 15;
    s.poID = 202610001;
    s.soID = 202630001;
    s.printReceipt = true;
    s.receiptType = 2;
    s.display_port = 3;
    s.deliveryID = 202670001;
    s.deliveryDay = 5;
    s.inPO = false;
    s.dec_len = 1;
    s.useDeliveryID = true;
    s.priceDisplay = 1;
    s.displayBarcode = false;
    s.printCount = 4;
    s.allowNegative = true;
    s.displayCost = false;
    s.allowSamePID = true;
    s.productUnit = const_cast<char*>("單位");
    s.productID = const_cast<char*>("編號");
    s.jumpCustomer = false;
    s.displayDrawer = true;
    s.showFirstCategory = false;
    s.mainColor = 8421376;
    s.allowNegativeSale = true;
    s.skin = -1;  // all bits set: no skin
    s.cashPrinter = 6;
    s.saleDate = false;
    s.showSI = true;
    s.inputPrice = false;
    s.discountWarn = 30;
    s.discountRate = 12.5f;
    s.productFont.assign(font.data(), font.size());
    s.useReader = true;
    s.poNegative = false;
    s.saveOpenDrawer = true;
    s.quotationID = 202620001;
    s.enterCustomer = true;
    s.id = const_cast<char*>("shop-id");
    s.email = const_cast<char*>("shop@example.com");
    s.password = const_cast<char*>("secret");
    const auto ref = insert(s);
    db.commit();

    dbCursor<Setting> settings;
    const Setting* r = settings.at(ref);
    EXPECT_EQ(r->cashier_port, 15);
    EXPECT_EQ(r->poID, 202610001);
    EXPECT_EQ(r->soID, 202630001);
    EXPECT_TRUE(r->printReceipt);
    EXPECT_EQ(r->receiptType, 2);
    EXPECT_EQ(r->display_port, 3);
    EXPECT_EQ(r->deliveryID, 202670001);
    EXPECT_EQ(r->deliveryDay, 5);
    EXPECT_FALSE(r->inPO);
    EXPECT_EQ(r->dec_len, 1);
    EXPECT_TRUE(r->useDeliveryID);
    EXPECT_EQ(r->priceDisplay, 1);
    EXPECT_FALSE(r->displayBarcode);
    EXPECT_EQ(r->printCount, 4);
    EXPECT_TRUE(r->allowNegative);
    EXPECT_FALSE(r->displayCost);
    EXPECT_TRUE(r->allowSamePID);
    EXPECT_STREQ(r->productUnit, "單位");
    EXPECT_STREQ(r->productID, "編號");
    EXPECT_FALSE(r->jumpCustomer);
    EXPECT_TRUE(r->displayDrawer);
    EXPECT_FALSE(r->showFirstCategory);
    EXPECT_EQ(r->mainColor, 8421376);
    EXPECT_TRUE(r->allowNegativeSale);
    // The member holds the -1 set above; read as an unsigned byte it is 255, the same byte the
    // stored column gives below.
    EXPECT_EQ(uint8_t(r->skin), 255);
    EXPECT_EQ(r->cashPrinter, 6);
    EXPECT_FALSE(r->saleDate);
    EXPECT_TRUE(r->showSI);
    EXPECT_FALSE(r->inputPrice);
    EXPECT_EQ(r->discountWarn, 30);
    EXPECT_EQ(r->discountRate, 12.5f);
    EXPECT_EQ(bytesOf(r->productFont), font);
    EXPECT_TRUE(r->useReader);
    EXPECT_FALSE(r->poNegative);
    EXPECT_TRUE(r->saveOpenDrawer);
    EXPECT_EQ(r->quotationID, 202620001);
    EXPECT_TRUE(r->enterCustomer);
    EXPECT_STREQ(r->id, "shop-id");
    EXPECT_STREQ(r->email, "shop@example.com");
    EXPECT_STREQ(r->password, "secret");

    const StoredRow row(&db, "Setting", ref.objectId());
    // Each column is read with the width of its kind: int8_t for the one-byte integers, uint8_t
    // for the booleans, int32_t for the four-byte integers.
    EXPECT_EQ(row.fixed<int8_t>("cashier_port"), 15);
    EXPECT_EQ(row.fixed<int32_t>("poID"), 202610001);
    EXPECT_EQ(row.fixed<int32_t>("soID"), 202630001);
    EXPECT_EQ(row.fixed<uint8_t>("printReceipt"), 1);
    EXPECT_EQ(row.fixed<int8_t>("receiptType"), 2);
    EXPECT_EQ(row.fixed<int8_t>("display_port"), 3);
    EXPECT_EQ(row.fixed<int32_t>("deliveryID"), 202670001);
    EXPECT_EQ(row.fixed<int32_t>("deliveryDay"), 5);
    EXPECT_EQ(row.fixed<uint8_t>("inPO"), 0);
    EXPECT_EQ(row.fixed<int8_t>("dec_len"), 1);
    EXPECT_EQ(row.fixed<uint8_t>("useDeliveryID"), 1);
    EXPECT_EQ(row.fixed<int8_t>("priceDisplay"), 1);
    EXPECT_EQ(row.fixed<uint8_t>("displayBarcode"), 0);
    EXPECT_EQ(row.fixed<int8_t>("printCount"), 4);
    EXPECT_EQ(row.fixed<uint8_t>("allowNegative"), 1);
    EXPECT_EQ(row.fixed<uint8_t>("displayCost"), 0);
    EXPECT_EQ(row.fixed<uint8_t>("allowSamePID"), 1);
    EXPECT_EQ(row.text("productUnit"), "單位");
    EXPECT_EQ(row.text("productID"), "編號");
    EXPECT_EQ(row.fixed<uint8_t>("jumpCustomer"), 0);
    EXPECT_EQ(row.fixed<uint8_t>("displayDrawer"), 1);
    EXPECT_EQ(row.fixed<uint8_t>("showFirstCategory"), 0);
    EXPECT_EQ(row.fixed<int32_t>("mainColor"), 8421376);
    EXPECT_EQ(row.fixed<uint8_t>("allowNegativeSale"), 1);
    EXPECT_EQ(row.fixed<uint8_t>("skin"), 255);
    EXPECT_EQ(row.fixed<int32_t>("cashPrinter"), 6);
    EXPECT_EQ(row.fixed<uint8_t>("saleDate"), 0);
    EXPECT_EQ(row.fixed<uint8_t>("showSI"), 1);
    EXPECT_EQ(row.fixed<uint8_t>("inputPrice"), 0);
    EXPECT_EQ(row.fixed<int8_t>("discountWarn"), 30);
    EXPECT_EQ(row.fixed<float>("discountRate"), 12.5f);
    EXPECT_EQ(row.elements<signed char>("productFont"), font);
    EXPECT_EQ(row.fixed<uint8_t>("useReader"), 1);
    EXPECT_EQ(row.fixed<uint8_t>("poNegative"), 0);
    EXPECT_EQ(row.fixed<uint8_t>("saveOpenDrawer"), 1);
    EXPECT_EQ(row.fixed<int32_t>("quotationID"), 202620001);
    EXPECT_EQ(row.fixed<uint8_t>("enterCustomer"), 1);
    EXPECT_EQ(row.text("id"), "shop-id");
    EXPECT_EQ(row.text("email"), "shop@example.com");
    EXPECT_EQ(row.text("password"), "secret");

    EXPECT_EQ(settings.select("quotationID = 202620001 and soID = 202630001"), 1);
}

// A byte array stored with length 0 comes back with length 0, no elements and no buffer, also
// when the cursor's buffer held a font from the record before.
TEST_F(ModelRecords, AnEmptyByteArrayIsFetchedEmpty) {
    // Three given bytes and 57 zeros, so the record before holds a 60-byte font.
    const signed char font[60] = {1, 2, 3};
    Setting withFont;
    withFont.productFont.assign(font, sizeof font);
    // Inserted first so that the cursor visits it before the empty record and leaves its font in
    // the cursor's buffer.
    insert(withFont);
    Setting withoutFont;
    // A new Setting starts with no font, so the second record is stored with a byte array of
    // length 0.
    ASSERT_EQ(withoutFont.productFont.length(), 0u);
    const auto emptyRef = insert(withoutFont);
    db.commit();

    dbCursor<Setting> settings;
    // Both records are selected; the first fetched must be the one with the 60-byte font.
    ASSERT_EQ(settings.select(), 2);
    ASSERT_EQ(settings.get()->productFont.length(), 60u);
    ASSERT_NE(settings.next(), nullptr);
    // Makes sure the record now in the cursor is the empty one, so the checks below test the empty
    // array rather than the first record again.
    ASSERT_TRUE(settings.currentRef() == emptyRef);
    const dbArray<signed char>& fetched = settings.get()->productFont;
    EXPECT_EQ(fetched.length(), 0u);
    // No buffer at all: the 60 bytes held by the cursor for the record before must not be kept as
    // this record's array.
    EXPECT_EQ(fetched.base(), nullptr);
    EXPECT_FALSE(fetched.owned());

    // The stored column of the empty record holds no elements either.
    EXPECT_EQ(
        StoredRow(&db, "Setting", emptyRef.objectId()).elements<signed char>("productFont").size(),
        0u);
}

namespace {

// A sale of two lines with a delivery note, inserted and committed.
struct SaleWithDelivery {
    dbReference<SaleOrder> sale;
    dbReference<Delivery> delivery;
    std::vector<dbReference<SaleItem>> lines;
};

// The delivery note is inserted before the sale so the sale can refer to it; each line is inserted
// before it is appended to the sale, and one commit at the end stores all four records.
SaleWithDelivery insertSaleWithDelivery(dbDatabase& db) {
    SaleWithDelivery out;
    Delivery d;
    d.id = 202670001;
    d.transDate = zenkaTDateTime(2026, 5, 4, 0, 0, 0);
    d.deposit = 30.0f;
    d.cash = 70.0f;
    // A stamp of 0.0, not noDateStamp, so the note holds a completion date.
    d.completeDate = 0.0;
    d.remark = const_cast<char*>("下午送");
    out.delivery = insert(d);

    SaleOrder s;
    s.id = 202670001;
    s.transDate = zenkaTDateTime(2026, 5, 1, 10, 15, 0);
    // Two lines at 20 each, quantities 2 and 3, which add up to the 100 the sale receives below.
    for (float quantity : {2.0f, 3.0f}) {
        SaleItem line;
        line.price = 20.0f;
        line.quantity = quantity;
        out.lines.push_back(insert(line));
        s.saleItems.append(out.lines.back());
    }
    s.receive = 100.0f;
    s.delivery = out.delivery;
    out.sale = insert(s);
    db.commit();
    return out;
}

}  // namespace

// Inserting the sale with its delivery note set fills the note's sale; removing the sale removes
// the note it owns, and leaves the lines, which only the sale referred to.
TEST_F(ModelRecords, RemovingASaleRemovesItsDeliveryNoteAndLeavesItsLines) {
    // A second sale with no delivery note, used at the end to show that its removal takes nothing
    // else with it.
    const SaleWithDelivery made = insertSaleWithDelivery(db);
    SaleOrder other;
    other.id = 202630001;
    const auto withoutDelivery = insert(other);
    db.commit();
    {
        dbCursor<Delivery> deliveries;
        // The note's sale was never set by hand; it holds the sale because the sale was inserted
        // with its delivery set.
        EXPECT_TRUE(deliveries.at(made.delivery)->so == made.sale);
    }
    ASSERT_EQ(countOf<Delivery>(), 1);
    ASSERT_EQ(countOf<SaleItem>(), 2);

    {
        // Removing a record needs a cursor opened for update; the block ends the cursor before the
        // commit.
        dbCursor<SaleOrder> sales(dbAnyCursor::dbCursorForUpdate);
        sales.at(made.sale);
        sales.remove();
    }
    db.commit();
    EXPECT_EQ(countOf<SaleOrder>(), 1);
    EXPECT_EQ(countOf<Delivery>(), 0) << "the sale's delivery note goes with it";
    EXPECT_EQ(countOf<SaleItem>(), 2) << "the lines stay; the program removes them";
    dbCursor<SaleItem> lines;
    // Each line is still fetched by its own reference, not just counted.
    for (const auto& line : made.lines) EXPECT_NE(lines.at(line), nullptr);

    // A sale without a delivery note removes nothing else.
    {
        dbCursor<SaleOrder> sales(dbAnyCursor::dbCursorForUpdate);
        sales.at(withoutDelivery);
        sales.remove();
    }
    db.commit();
    // Both sales are gone and the two lines remain.
    EXPECT_EQ(countOf<SaleOrder>(), 0);
    EXPECT_EQ(countOf<SaleItem>(), 2);
    db.commit();
    // The file stays consistent after both removals; this closes the database, so nothing can
    // follow it.
    expectConsistentFile();
}

// Removing the delivery note first clears the sale's reference to it; the sale stays whole.
TEST_F(ModelRecords, RemovingADeliveryNoteClearsTheSalesReferenceAndLeavesTheSale) {
    const SaleWithDelivery made = insertSaleWithDelivery(db);
    {
        // The note is removed on its own while its sale still refers to it.
        dbCursor<Delivery> deliveries(dbAnyCursor::dbCursorForUpdate);
        deliveries.at(made.delivery);
        deliveries.remove();
    }
    db.commit();
    EXPECT_EQ(countOf<Delivery>(), 0);
    ASSERT_EQ(countOf<SaleOrder>(), 1);
    dbCursor<SaleOrder> sales;
    const SaleOrder* s = sales.at(made.sale);
    // The sale's reference to the removed note is now null.
    EXPECT_TRUE(s->delivery.isNull());
    EXPECT_EQ(s->id, 202670001);
    // The sale keeps its two lines, its number and the money received.
    EXPECT_EQ(s->saleItems.length(), 2u);
    EXPECT_EQ(s->receive, 100.0f);
    EXPECT_EQ(countOf<SaleItem>(), 2);
    db.commit();
    // The file stays consistent with a sale whose reference was cleared.
    expectConsistentFile();
}

// A new record holds no dates (-1.0) and null references, the constructor's empty texts where
// the shop gives them, and no bytes.
TEST(ModelNewRecords, HoldNoDatesNullReferencesAndTheirEmptyTexts) {
    // A default date holds noDateStamp, so every date member below is checked against that one
    // constant.
    EXPECT_EQ(zenkaTDateTime().stamp, noDateStamp);
    const Product p;
    EXPECT_EQ(p.saleDate.stamp, noDateStamp);
    EXPECT_EQ(p.poDate.stamp, noDateStamp);
    EXPECT_TRUE(p.category.isNull());
    EXPECT_TRUE(p.unit.isNull());
    // The array of discounts starts with no elements.
    EXPECT_EQ(p.discounts.length(), 0u);

    const Setting s;
    EXPECT_EQ(s.productFont.length(), 0u);
    EXPECT_FALSE(s.enterCustomer);
    // The texts must point at empty strings, not be null; the ASSERTs stop the test before STREQ
    // is reached with a null pointer.
    ASSERT_NE(s.id, nullptr);
    ASSERT_NE(s.email, nullptr);
    ASSERT_NE(s.password, nullptr);
    EXPECT_STREQ(s.id, "");
    EXPECT_STREQ(s.email, "");
    EXPECT_STREQ(s.password, "");

    const ProductCategory c;
    // The category's text also starts as an empty string, not a null pointer.
    ASSERT_NE(c.catrid, nullptr);
    EXPECT_STREQ(c.catrid, "");

    const SaleOrder o;
    // A new sale has no date and neither a delivery note nor a customer.
    EXPECT_EQ(o.transDate.stamp, noDateStamp);
    EXPECT_TRUE(o.delivery.isNull());
    EXPECT_TRUE(o.customer.isNull());

    // A new delivery note, as the sale screen starts each sale with: no dates, no links, no money.
    const Delivery d;
    // The number and both amounts start at zero, and each of the three dates holds noDateStamp.
    EXPECT_EQ(d.id, 0);
    EXPECT_EQ(d.transDate.stamp, noDateStamp);
    EXPECT_EQ(d.completeDate.stamp, noDateStamp);
    EXPECT_EQ(d.installDate.stamp, noDateStamp);
    // Each of the three references of a new note is null.
    EXPECT_TRUE(d.so.isNull());
    EXPECT_TRUE(d.category.isNull());
    EXPECT_TRUE(d.period.isNull());
    EXPECT_EQ(d.deposit, 0.0f);
    EXPECT_EQ(d.cash, 0.0f);
}
