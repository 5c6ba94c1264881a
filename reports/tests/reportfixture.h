// A shop database of one report test (reports tests): Korvel.zek in a folder of its own, the
// platform clock fixed at 2026-03-05 14:30, the shop's name stored, two decimals, and helpers
// that store the records the reports read.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "../../engine/tests/testutil.h"
#include "model.h"
#include "typed.h"
#include "typedcursor.h"
#include "zenka.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QStringList>
#include <climits>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "datestamp.h"
#include "fakeenvironment.h"
#include "globals.h"
#include "gridreport.h"
#include "moneytext.h"
#include "pagepreviewhook.h"
#include "printoutput.h"
#include "printpreview.h"
#include "printpreviewform.h"
#include "scriptedrunner.h"
#include "ui/stringgrid.h"
#include "shareddialogs.h"

namespace reportTest {

struct Line {
    dbReference<Product> product;
    float quantity;
    float price;
    float cost;
};

// A purchase line ordered and received apart.
struct PurchaseLine {
    dbReference<Product> product;
    float ordered;
    float received;
    float price;
};

class ReportFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // The program's dialogs where the platform asks for one, as at start-up.
        installSharedDialogs();
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previousFolder = cwd;
        ASSERT_EQ(chdir(folder.folder().c_str()), 0);
        env.clock = QDateTime(QDate(2026, 3, 5), QTime(14, 30));
        decimalLength = 2;
        database.baseFolder.clear();
        ASSERT_TRUE(database.open(folder.dbName(), folder.file().c_str()));
        Config shop;
        shop.regName = texts.add("翠鳶科技公司");
        insert(shop);
        database.commit();
    }
    void TearDown() override {
        currentEmployee = {};
        setGridReportPreview(nullptr);
        if (database.isOpen()) {
            database.rollback();
            database.close();
        }
        database.baseFolder.clear();
        decimalLength = -1;
        ASSERT_EQ(chdir(previousFolder.c_str()), 0);
    }

    static zenkaTDateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
        return stampOf(QDateTime(QDate(year, month, day), QTime(hour, minute, second)));
    }

    dbReference<ProductCategory> productCategory(const char* name) {
        ProductCategory c;
        c.name = texts.add(name);
        return insert(c);
    }
    dbReference<Product> product(const char* id, const char* name, dbReference<ProductCategory> category,
                                 double stock = 0, double cost = 0) {
        Product p;
        p.id = texts.add(id);
        p.barcode = texts.add(id);
        p.name = texts.add(name);
        p.category = category;
        p.totalQuantity = stock;
        p.averagePrice = cost;
        return insert(p);
    }
    // A product at listPrice with commission (per unit from 1 up, a share below).
    dbReference<Product> priced(const char* id, const char* name, dbReference<ProductCategory> category,
                                float listPrice, float commission = 0) {
        const auto p = product(id, name, category);
        dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
        Product* rec = products.at(p);
        rec->salePrice = listPrice;
        rec->commission = commission;
        products.update();
        return p;
    }
    // Changes the shop's one Setting record, storing it first when there is none.
    void shopSetting(const std::function<void(Setting&)>& change) {
        dbCursor<Setting> settings(dbAnyCursor::dbCursorForUpdate);
        if (settings.select() == 0) {
            Setting s;
            change(s);
            insert(s);
        } else {
            change(*settings.get());
            settings.update();
        }
        database.commit();
    }
    dbReference<SaleOrderCategory> saleCategory(const char* name) {
        SaleOrderCategory c;
        c.name = texts.add(name);
        c.payMethod = texts.add(name);
        return insert(c);
    }
    dbReference<Employee> employee(int32_t id, const char* name) {
        Employee e;
        e.id = id;
        e.name = texts.add(name);
        return insert(e);
    }
    // Logs in a new employee numbered id, who may see what products cost or not; committed.
    // The fixture logs out when the test ends.
    void logInEmployee(int32_t id, bool seesCosts) {
        currentEmployee = employee(id, "門市店員");
        {
            dbCursor<Employee> employees(dbAnyCursor::dbCursorForUpdate);
            employees.at(currentEmployee)->productCost = seesCosts;
            employees.update();
        }
        database.commit();
    }
    dbReference<Customer> customer(const char* id, const char* name, const char* telephone, const char* category) {
        CustomerCategory cc;
        cc.name = texts.add(category);
        Customer c;
        c.id = texts.add(id);
        c.name = texts.add(name);
        c.telephone = texts.add(telephone);
        c.category = insert(cc);
        return insert(c);
    }
    dbReference<SaleOrder> sale(int32_t id, zenkaTDateTime when, const std::vector<Line>& lines,
                                dbReference<SaleOrderCategory> category, dbReference<Employee> seller = {},
                                dbReference<Customer> buyer = {}, const char* remark = "", bool cancelled = false) {
        SaleOrder o;
        o.id = id;
        o.transDate = when;
        o.category = category;
        o.employee = seller;
        o.customer = buyer;
        o.remark = texts.add(remark);
        o.cancel = cancelled;
        for (const Line& l : lines) {
            SaleItem item;
            item.product = l.product;
            item.quantity = l.quantity;
            item.price = l.price;
            item.averagePrice = l.cost;
            o.saleItems.append(insert(item));
        }
        return insert(o);
    }
    void openDelivery(dbReference<SaleOrder> so, float deposit, float balance) {
        DeliveryCategory dc;
        dc.name = texts.add("現金");
        Delivery d;
        d.id = 1;
        d.transDate = at(2026, 3, 20);
        d.completeDate = zenkaTDateTime(deliveryNotCompleted);
        d.deposit = deposit;
        d.cash = balance;
        d.so = so;
        d.category = insert(dc);
        const dbReference<Delivery> stored = insert(d);
        dbCursor<SaleOrder> sales(dbAnyCursor::dbCursorForUpdate);
        sales.at(so)->delivery = stored;
        sales.update();
    }
    dbReference<SaleReturn> saleReturn(dbReference<SaleOrder> so, zenkaTDateTime when, std::initializer_list<Line> lines) {
        SaleReturn r;
        r.so = so;
        r.transDate = when;
        r.remark = texts.add("");
        for (const Line& l : lines) {
            ReturnItem item;
            item.product = l.product;
            item.quantity = l.quantity;
            item.price = l.price;
            item.averagePrice = l.cost;
            r.returnItems.append(insert(item));
        }
        return insert(r);
    }
    // A purchase order whose lines were received whole.
    dbReference<PurchaseOrder> purchase(int32_t id, zenkaTDateTime when, std::initializer_list<Line> lines,
                                        dbReference<Supplier> supplier = {}, bool cancelled = false) {
        std::vector<PurchaseLine> received;
        for (const Line& l : lines) received.push_back({l.product, l.quantity, l.quantity, l.price});
        return storePurchase(id, when, received, supplier, cancelled);
    }
    dbReference<PurchaseOrder> purchaseOrder(int32_t id, zenkaTDateTime when, std::initializer_list<PurchaseLine> lines,
                                             dbReference<Supplier> supplier = {}, bool cancelled = false) {
        return storePurchase(id, when, std::vector<PurchaseLine>(lines), supplier, cancelled);
    }
    dbReference<PurchaseOrder> storePurchase(int32_t id, zenkaTDateTime when, const std::vector<PurchaseLine>& lines,
                                             dbReference<Supplier> supplier, bool cancelled) {
        PurchaseOrder o;
        o.id = id;
        o.transDate = when;
        o.supplier = supplier;
        o.cancel = cancelled;
        o.remark = texts.add("");
        for (const PurchaseLine& l : lines) {
            PurchaseItem item;
            item.product = l.product;
            item.ordered = l.ordered;
            item.quantity = l.received;
            item.price = l.price;
            o.purchaseItems.append(insert(item));
        }
        return insert(o);
    }
    dbReference<Supplier> supplier(const char* id, const char* name) {
        Supplier s;
        s.id = texts.add(id);
        s.name = texts.add(name);
        return insert(s);
    }

    // The grid's rows from row 1, each as its cells from column 1 joined by "|", with the
    // trailing empty cells left off.
    static QStringList rowsOf(const StringGrid& g, bool withId = false) {
        QStringList rows;
        for (int r = 1; r < g.rowCount(); ++r) {
            QStringList cells = g.rowCells(r);
            if (!withId) cells.removeFirst();
            while (!cells.isEmpty() && cells.last().isEmpty()) cells.removeLast();
            rows.append(cells.join('|'));
        }
        return rows;
    }

    // The text of what print puts in the shared print preview, as a PDF of the preview's
    // pages read back: print runs the window's print command (answering its questions first).
    QString printedText(const std::function<void()>& print) {
        installGridReportPreview();
        installPagePreview();
        const QString pdf = QString::fromStdString(folder.folder()) + QStringLiteral("/printed.pdf");
        QString failure = QStringLiteral("no preview shown");
        runner.expect<TPrintPreviewForm>([&](TPrintPreviewForm& preview) {
            failure = writePdf(*preview.GmPreview1, pdf);
            // Where the preview is to be looked at: as a 1024x768 screen shows it.
            if (const QString grabs = qEnvironmentVariable("KORVEL_GRAB_DIR"); !grabs.isEmpty()) {
                preview.setWindowState(Qt::WindowNoState);
                preview.resize(1024, 768 - 32);
                QCoreApplication::processEvents();
                preview.grab().save(QDir(grabs).filePath("print-preview-" + preview.GmPreview1->title() + ".png"));
            }
            preview.Button1->click();
        });
        print();
        EXPECT_EQ(failure, QString());
        QProcess reader;
        reader.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        EXPECT_TRUE(reader.waitForFinished(60000));
        // Qt writes glyphs that Chinese characters share with the Kangxi radicals as the
        // radicals; compatibility normalisation gives the characters back.
        return QString::fromUtf8(reader.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    }

    korvelTest::TempDbFolder folder;
    std::string previousFolder;
    zenkaBuffer texts;
    FakeEnvironment env;
    ScriptedRunner runner;
};

}  // namespace reportTest
