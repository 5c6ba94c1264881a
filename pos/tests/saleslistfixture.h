// The shop of the sales list's tests (point of sale): sales, categories, customers and
// employees seeded and committed, the list window made on demand, and every row of the tables
// a sale command touches taken byte for byte.
#pragma once

#include "salefixture.h"

#include <QDir>
#include <QFile>
#include <map>
#include <string>

#include "check.h"
#include "gridreport.h"
#include "solistform.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace saleTest {

// One sale line to seed; cost is stored as the item's averagePrice.
struct LineRow {
    dbReference<Product> product;
    float quantity;
    float price;
    float cost;
};

// A sale to seed. A null category becomes cashCategory in addSale, while customer and employee are
// stored as given, null included.
struct SaleRow {
    int32_t number;
    QDateTime when;
    dbReference<SaleOrderCategory> category = {};
    dbReference<Customer> customer = {};
    const char* remark = "";
    bool cancel = false;
    std::vector<LineRow> lines = {};
    dbReference<Employee> employee = {};
};

class SalesList : public SaleShop {
  protected:
    // The base set-up must leave exactly one sale category, which the assertion checks and which
    // becomes cashCategory; the non-cash credit category is added and committed after it.
    void SetUp() override {
        SaleShop::SetUp();
        // The preview is set to null here and again at tear-down, so each test starts and ends
        // without one.
        setGridReportPreview(nullptr);
        dbCursor<SaleOrderCategory> categories;
        ASSERT_EQ(categories.select(), 1);
        cashCategory = categories.currentRef();  // "現金", a cash category
        creditCategory = addCategory("月結", false);
    }
    void TearDown() override {
        // The list window is destroyed before the base fixture's own tear-down runs.
        list.reset();
        setGridReportPreview(nullptr);
        SaleShop::TearDown();
    }

    dbReference<SaleOrderCategory> addCategory(const char* name, bool cash) {
        SaleOrderCategory c;
        // The same name is used for both the name and the pay method.
        c.name = texts.add(name);
        c.payMethod = texts.add(name);
        c.cash = cash;
        const auto ref = insert(c);
        database.commit();
        return ref;
    }
    // mark is the points balance that pointsOf reads back; it is committed at once like every
    // other add helper.
    dbReference<Customer> addCustomer(const char* id, const char* name, double mark = 0) {
        Customer c;
        c.id = texts.add(id);
        c.name = texts.add(name);
        c.mark = mark;
        const auto ref = insert(c);
        database.commit();
        return ref;
    }
    // Puts customer in a new category "會員" (initial "M", 10% off, never expiring); committed.
    void makeMember(dbReference<Customer> customer) {
        CustomerCategory members;
        members.name = texts.add("會員");
        members.initString = texts.add("M");
        members.discount = 10;
        members.expireDay = membershipNeverExpires;
        const auto category = insert(members);
        // An update cursor is needed to change the customer's category; the category insert and
        // the update share one commit.
        dbCursor<Customer> customers(dbAnyCursor::dbCursorForUpdate);
        customers.at(customer)->category = category;
        customers.update();
        database.commit();
    }
    dbReference<Employee> addEmployee(int32_t id, const char* name) {
        Employee e;
        e.id = id;
        e.name = texts.add(name);
        const auto ref = insert(e);
        database.commit();
        return ref;
    }
    // Each item is inserted first and its reference appended, then the order itself is inserted;
    // one commit covers them all. The order's name is always an empty text.
    dbReference<SaleOrder> addSale(const SaleRow& row) {
        SaleOrder s;
        s.id = row.number;
        s.transDate = stampOf(row.when);
        s.category = row.category.isNull() ? cashCategory : row.category;
        s.customer = row.customer;
        s.employee = row.employee;
        s.remark = texts.add(row.remark);
        s.name = texts.add("");
        s.cancel = row.cancel;
        for (const LineRow& l : row.lines) {
            SaleItem item;
            item.product = l.product;
            item.quantity = l.quantity;
            item.price = l.price;
            item.averagePrice = l.cost;
            s.saleItems.append(insert(item));
        }
        const auto ref = insert(s);
        database.commit();
        return ref;
    }
    // Builds a time on the given day of the fixture's fixed month; for example at(5, 14, 30) is
    // day 5 at 14:30:00.000.
    static QDateTime at(int day, int hour, int minute, int second = 0, int millisecond = 0) {
        return QDateTime(QDate(2026, 3, day), QTime(hour, minute, second, millisecond));
    }

    TSOListForm& openList() {
        // Any earlier window is destroyed when the pointer is replaced, so each call gives a
        // freshly loaded list.
        list = std::make_unique<TSOListForm>(nullptr);
        return *list;
    }
    // Only valid after openList, since list is dereferenced directly.
    StringGrid& grid() { return list->cells(); }
    // The sale numbers listed, top to bottom.
    std::vector<int> numbers() {
        std::vector<int> n;
        // Row 0 is the header, so reading starts at row 1; a list with no sales gives an empty
        // vector.
        for (int row = 1; row < grid().rowCount(); ++row)
            n.push_back(grid().cell(TSOListForm::colNumber, row).toInt());
        return n;
    }
    void selectNumber(int number) {
        // Searches the number column from row 1; a number not listed fails the assertion and
        // leaves the selection where it was.
        const int row = grid().findRow(TSOListForm::colNumber, QString::number(number), 1);
        ASSERT_GT(row, 0);
        grid().setRow(row);
    }

    double drawer() {
        dbCursor<Config> c;
        // Gives -1 when there is no Config record, so a missing record is told apart from an empty
        // drawer.
        return c.select() > 0 ? c.get()->cash : -1;
    }
    void setDrawer(double cash) {
        dbCursor<Config> c(dbAnyCursor::dbCursorForUpdate);
        ASSERT_GT(c.select(), 0);
        c.get()->cash = cash;
        c.update();
        database.commit();
    }
    double pointsOf(dbReference<Customer> ref) {
        dbCursor<Customer> c;
        return c.at(ref)->mark;
    }
    bool isVoided(dbReference<SaleOrder> ref) {
        dbCursor<SaleOrder> s;
        return s.at(ref)->cancel;
    }
    int widthRows() {
        dbCursor<ColWidth> widths;
        // Counts the column-width records of type 1.
        return widths.select("type=1");
    }

    // Every row of the tables a sale command touches, byte for byte.
    std::map<uint32_t, std::string> rows() {
        std::map<uint32_t, std::string> all;
        // A record's length is read from its own first four bytes, so the string holds the whole
        // record keyed by its object id; an empty table adds nothing.
        auto take = [&](auto cursor) {
            if (cursor.select() == 0) return;
            do {
                const uint32_t id = cursor.currentRef().objectId();
                const char* record = database.getRecord(id);
                all[id] = std::string(record, *reinterpret_cast<const uint32_t*>(record));
            } while (cursor.next());
        };
        take(dbCursor<SaleOrder>());
        take(dbCursor<SaleItem>());
        take(dbCursor<Product>());
        take(dbCursor<Customer>());
        take(dbCursor<Config>());
        take(dbCursor<Delivery>());
        take(dbCursor<PurchaseOrder>());
        take(dbCursor<SaleOrderCategory>());
        return all;
    }

    // The committed file passes the engine's whole-file check.
    bool fileConsistent() {
        // Reads the committed database file from the test folder and checks the whole image; each
        // problem found becomes its own test failure before the verdict is returned.
        QFile file(QDir(folder.path()).filePath(QStringLiteral("Korvel.zek")));
        if (!file.open(QIODevice::ReadOnly)) return false;
        const QByteArray bytes = file.readAll();
        const dbCheckReport report =
            dbCheckImage(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), -1);
        for (const std::string& problem : report.problems) ADD_FAILURE() << problem;
        return report.ok;
    }

    // Both are set in SetUp: the one seeded category and the credit category added after it.
    dbReference<SaleOrderCategory> cashCategory;
    dbReference<SaleOrderCategory> creditCategory;
    // Null until openList is called.
    std::unique_ptr<TSOListForm> list;
};

}  // namespace saleTest
