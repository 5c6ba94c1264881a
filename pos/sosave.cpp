// The sale screen: saving a sale (checks, the SaleOrder, the number counters, the drawer
// balance and the customer's points, commit, the backups, the drawer, the next sale).
#include "soform.h"

#include "listedrecord.h"
#include "typedcursor.h"

#include <climits>
#include <optional>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include "backup.h"
#include "datestamp.h"
#include "devices.h"
#include "globals.h"
#include "namedrecords.h"
#include "salerecords.h"
#include "saleservices.h"
#include "settingform.h"
#include "shareddialogs.h"
#include "sotext.h"
#include "ui/environment.h"
#include "ui/numbergate.h"
#include "ui/stringgridview.h"

using namespace saleText;

namespace {

// The sale number in box; nullopt when it is no whole number.
std::optional<int32_t> saleNumber(const QString& text) {
    bool ok = false;
    const int32_t number = text.trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return number;
}

}  // namespace

namespace {

// The save command comes back whichever way a save ends, a refusal and an error included,
// so that the cashier is never left without it.
class SaveCommandHeld {
  public:
    explicit SaveCommandHeld(Action* action) : m_action(action) { m_action->setEnabled(false); }
    ~SaveCommandHeld() { m_action->setEnabled(true); }
    SaveCommandHeld(const SaveCommandHeld&) = delete;
    SaveCommandHeld& operator=(const SaveCommandHeld&) = delete;

  private:
    Action* m_action;
};

}  // namespace

bool fillSaleOrder(TSOForm& form, SaleOrder& order) {
    // 1 .. 3.
    const int index = form.category->currentIndex();
    const dbReference<SaleOrderCategory> categoryRef = form.chosenCategory();
    if (index < 0 || categoryRef.isNull()) {
        showMessageBox(index < 0 ? QStringLiteral("類別錯誤") : goneCategoryText(*form.category), &form);
        return false;
    }
    const std::optional<int32_t> typedNumber = saleNumber(form.id->text());
    if (!typedNumber) {
        showMessageBox(QStringLiteral("編號錯誤"), &form);
        return false;
    }
    if (form.lineCount() == 0) {
        showMessageBox(QStringLiteral("最少要輸入一個銷售貨品"), &form);
        return false;
    }
    bool ok = false;
    const int percent = form.discount->text().trimmed().toInt(&ok);
    if (!ok || percent < INT8_MIN || percent > INT8_MAX) {
        showMessageBox(QStringLiteral("折扣比例錯誤."), &form);
        return false;
    }

    // 4.
    const double total = number(form.totalAmount->text());
    const double received = numberOr(form.receive->text(), total);
    const zenkaTDateTime when = stampOf(QDateTime(form.transDate->date(), form.m_saleTime));
    order.category = categoryRef;
    order.id = *typedNumber;
    order.customer = form.customerRef;
    order.transDate = when;
    order.remark = form.stringPool->add(form.remark->toPlainText().toStdString());
    order.name = form.stringPool->add(form.name->text().toStdString());
    order.discount = int8_t(percent);
    order.receive = float(received >= total ? received : total);

    // 5. The lines, top to bottom, and the products' last sale date.
    if (form.loadedOrder == nullptr) {
        dbCursor<SaleItem> lines;
        dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
        for (int row = 1; row < form.itemList->rowCount(); ++row) {
            const dbReference<SaleItem> ref(form.itemList->cell(TSOForm::colId, row).toUInt());
            order.saleItems.append(ref);
            Product* product = products.at(lines.at(ref)->product);
            product->saleDate = when;
            products.update();
        }
    }

    // 6.
    order.employee = form.employeeRef;
    return true;
}

bool TSOForm::saveActionExecute() {
    // 1, 2.
    if (!deliveryId->text().isEmpty() && customerRef.isNull()) {
        showMessageBox(QStringLiteral("送貨單必須選擇客戶才能儲存"), this);
        return false;
    }
    if (actionPanel->isHidden()) {
        setModalResult(mrOk);
        return false;
    }
    // 3 .. 5.
    if (category->currentIndex() < 0) {
        showMessageBox(QStringLiteral("類別錯誤"), this);
        barcode->setFocus(Qt::OtherFocusReason);
        return false;
    }
    if (id->text().trimmed().isEmpty()) {
        showMessageBox(QStringLiteral("編號錯誤"), this);
        barcode->setFocus(Qt::OtherFocusReason);
        return false;
    }
    if (lineCount() == 0) {
        showMessageBox(QStringLiteral("最少要輸入一個銷售貨品"), this);
        barcode->setFocus(Qt::OtherFocusReason);
        return false;
    }

    // 收取 as it stands is what the sale stores, though no Return took it (a scanner that ends
    // its code with Tab or with nothing): judged here too for a save that comes from another
    // window (a delivery note's), not through this screen's command.
    if (!numberGatePasses(receive)) return false;

    // A delivery note still pending from a save that was refused was made for the lines as
    // they were then: it is held to the sale as it is now by the note window's own rule.
    if (pendingDelivery.id != 0 && !pendingNoteFits()) {
        showMessageBox(QStringLiteral("金額錯誤."), this);
        PageControl1->setCurrentIndex(pageOther);
        deliveryButton->setFocus(Qt::OtherFocusReason);
        return false;
    }

    // 6.
    dbCursor<Setting> settings;
    if (settings.select() == 0) return false;
    if (settings.get()->enterCustomer && customerRef.isNull() &&
        remark->toPlainText().trimmed().isEmpty()) {
        PageControl1->setCurrentIndex(pageRemark);
        remark->setFocus(Qt::OtherFocusReason);
        showMessageBox(QStringLiteral("必須選擇客戶或輸入備註"), this);
        return false;
    }

    // Another window may have deleted the customer since it was put on the sale: the sale
    // would name a record that is gone (and whose id the next record stored may take).
    if (!customerRef.isNull() && !isLiveRecordOf(customerRef)) {
        PageControl1->setCurrentIndex(pageCustomer);
        showMessageBox(QStringLiteral("客戶編號 '") + customerId->text() + QStringLiteral("' 已被刪除, 請重新選擇客戶."), this);
        customerId->selectAll();
        customerId->setFocus(Qt::OtherFocusReason);
        return false;
    }

    // 7.
    SaveCommandHeld held(saveAction);

    // 8. The number the sale will be stored under, the delivery note's when the shop numbers
    // such sales by their note, must be free.
    const std::optional<int32_t> typed = saleNumber(id->text());
    if (!typed) {
        showMessageBox(QStringLiteral("編號錯誤"), this);
        id->selectAll();
        id->setFocus(Qt::OtherFocusReason);
        return false;
    }
    const bool withDelivery = pendingDelivery.id != 0;
    const bool deliveryNumbered = withDelivery && settings.get()->useDeliveryID;
    const int32_t saleNo = deliveryNumbered ? pendingDelivery.id : *typed;
    const int32_t proposedBefore = settings.get()->soID;
    if (saleNumberTaken(saleNo)) {
        showMessageBox(QStringLiteral("銷售編號已存在"), this);
        id->selectAll();
        id->setFocus(Qt::OtherFocusReason);
        return false;
    }

    // 9. The date: the picker's day at the time of day now (whole minutes), or now.
    const QDateTime now = environment().now();
    const QDateTime when = transDate->isEnabled()
                               ? QDateTime(transDate->date(), QTime(now.time().hour(),
                                                                    now.time().minute()))
                               : now;
    transDate->setDate(when.date());
    m_saleTime = when.time();
    setTimeText(when);

    // 10.
    SaleOrder order;
    if (!fillSaleOrder(*this, order)) return false;
    order.id = saleNo;

    // 12 .. 15. The drawer balance, the sale, its delivery note, the number counters and the
    // customer's points.
    const SaleStored stored = storeSale(order, withDelivery ? &pendingDelivery : nullptr);
    if (stored.sale.isNull()) {
        showMessageBox(QStringLiteral("銷售編號已存在"), this);
        return false;
    }

    // 16. The column widths of the line grid.
    dbQuery widthQuery("type=");
    int32_t grid = gridSaleLines;
    widthQuery.add(grid);
    dbCursor<ColWidth> widths(dbAnyCursor::dbCursorForUpdate);
    if (widths.select(widthQuery) > 0) {
        do {
            widths.get()->width = int16_t(itemList->colWidth(widths.get()->col));
            widths.update();
        } while (widths.next());
    }

    // 17.
    database.commit();

    // The receipts print once the sale is stored: a printer that fails, or a print system
    // that does not answer, costs the receipt and never the sale. They print what the screen
    // shows, so before the number box moves on to the next number. A print that fails is
    // said once, however many copies.
    if (printReceipt->isChecked() && printCount > 0) printActionExecute(printCount);
    if (stored.nextNumber != proposedBefore) id->setText(QString::number(stored.nextNumber));

    // 18. The backups, after the sale is stored.
    if (settingForm != nullptr) {
        settingForm->backupAfterSale();
        settingForm->backupDaily();
    } else {
        backupAfterSale(database, this);
        backupDaily(database, this);
    }

    // 19.
    if (saveOpenDrawer) {
        openCashDrawer(cashierPort, database.baseFolder);
        showMessageBox(QStringLiteral("請收錢和找贖, 完成後按鍵繼續下一單."), this);
    }

    // 20, 21.
    resetForNextSale();
    if (saleReportButton->isHidden()) setModalResult(mrOk);
    return true;
}

bool TSOForm::pendingNoteFits() const {
    const double total = numberOr(totalAmount->text(), 0);
    return sameMoney(total, double(pendingDelivery.deposit) + double(pendingDelivery.cash));
}

void TSOForm::resetForNextSale() {
    remark->clear();
    for (QLineEdit* box : {totalAmount, totalCount, receive, change}) {
        box->setText(QStringLiteral("0"));
    }
    itemList->setRowCount(1);
    if (category->count() > 0) {
        category->setCurrentIndex(0);
        categoryChange();
    }
    customerRef = dbReference<Customer>();
    discount->setText(QStringLiteral("0"));
    discountPrice->setText(QStringLiteral("0"));
    for (QLineEdit* box : {customerId, customer, telephone, mobile, person, fax, remain}) {
        box->clear();
    }
    mark->setText(QStringLiteral("0"));
    address->clear();
    barcode->setFocus(Qt::OtherFocusReason);
    showOnPoleDisplay(displayPort, "0", 1);
    pendingDelivery = Delivery();
    deliveryId->clear();
    PageControl1->setCurrentIndex(pageSale);
    priceLevel = priceLevelList;
    m_recordsChanged = false;
    m_unsurchargedPrice.clear();
    stringPool->reset();
}
