// A shop for the sale return tests: the sales list's test shop (sales, customers, drawer
// balance) with a fake drawer on COM1, and helpers that drive the return window the way a
// user does: a sale shown, quantities typed into the input box, lines changed through the
// sale-line dialog.
#pragma once

#include "../../pos/tests/saleslistfixture.h"
#include "../../platform/tests/pseudoterminal.h"

#include <QLineEdit>
#include <optional>

#include "salereturns.h"
#include "siform.h"
#include "srform.h"
#include "ui/stringgrid.h"

namespace returnTest {

using saleTest::LineRow;
using saleTest::ProductRow;
using saleTest::SaleRow;

class ReturnShop : public saleTest::SalesList {
  protected:
    void SetUp() override {
        SalesList::SetUp();
        ASSERT_TRUE(drawerPort.ready());
        setDevicePath("COM1", drawerPort.slavePath());
        changeSetting([](Setting& s) { s.cashier_port = drawerCom1; });
        setDrawer(1000);
    }
    void TearDown() override {
        form.reset();
        SalesList::TearDown();
    }

    TSRForm& openForm() {
        form = std::make_unique<TSRForm>(nullptr);
        return *form;
    }

    // The row of the sale grid, or of the return grid, whose line has oid.
    static int rowOf(const StringGrid& grid, uint32_t oid) {
        return grid.findRow(TSRForm::colId, QString::number(oid), 1);
    }

    // Types typed as the returned quantity of sale grid row; message is the refusal expected
    // (nullopt: none).
    void returnRow(TSRForm& f, int row, const QString& typed, std::optional<QString> message = std::nullopt) {
        f.saleList->setRow(row);
        runner.expectInput(QStringLiteral("請輸入退貨數量: "), typed);
        if (message) runner.expectMessage(*message);
        f.returnButtonClick();
    }
    // Changes return grid row to quantity typed in the sale-line dialog.
    void changeRow(TSRForm& f, int row, const QString& typed, std::optional<QString> message = std::nullopt) {
        f.itemList->setRow(row);
        runner.expect<TSIForm>([typed](TSIForm& dialog) {
            EXPECT_FALSE(dialog.price->isEnabled());
            dialog.quantity->setText(typed);
            dialog.YesActionExecute();
        });
        if (message) runner.expectMessage(*message);
        f.updateItemButtonClick();
    }

    // A stored return of quantity units of sale line, committed as the list stores it.
    dbReference<SaleReturn> storedReturn(dbReference<SaleOrder> sale,
                                         std::vector<std::pair<dbReference<SaleItem>, float>> lines) {
        SaleReturn r;
        r.so = sale;
        r.transDate = stampOf(at(5, 9, 0));
        r.remark = texts.add("");
        for (const auto& [line, quantity] : lines) r.returnItems.append(addReturnLine(line, quantity));
        const auto ref = storeReturn(r);
        database.commit();
        return ref;
    }

    dbReference<SaleItem> saleLine(dbReference<SaleOrder> sale, size_t index) {
        dbCursor<SaleOrder> sales;
        return sales.at(sale)->saleItems[index];
    }

    // Gives sale a delivery note that is not completed (inside the open transaction).
    void addOpenDeliveryNote(dbReference<SaleOrder> sale) {
        Delivery d;
        d.id = 1;
        d.so = sale;
        d.remark = texts.add("");
        d.completeDate = zenkaTDateTime(deliveryNotCompleted);
        const auto note = insert(d);
        dbCursor<SaleOrder> sales(dbAnyCursor::dbCursorForUpdate);
        sales.at(sale)->delivery = note;
        sales.update();
    }

    int returnItemCount() { return saleTest::countOf<ReturnItem>(); }

    PseudoTerminal drawerPort;
    std::unique_ptr<TSRForm> form;
};

}  // namespace returnTest
