// The sale screen's delivery button ("送貨"): the delivery note window on the sale being
// entered or edited. For a new sale, OK fills the screen's pending delivery and saves the
// sale at once, which stores the note with it; for a stored sale opened for editing, OK
// writes the window into the sale's own note and closes the screen, its deposit, balance
// and completion as stored; a voided sale's note is only shown. Cancel changes nothing.
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"

#include <QComboBox>
#include <algorithm>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "deliveries.h"
#include "deliveryform.h"
#include "devices.h"
#include "globals.h"
#include "listquery.h"
#include "moneytext.h"
#include "namedrecords.h"
#include "saleservices.h"
#include "shareddialogs.h"
#include "soform.h"
#include "ui/environment.h"

namespace {

void prepareFromSale(TDeliveryForm& window, TSOForm& form, const Setting& setting) {
    window.saleDate->setDateTime(form.saleDateTime());
    // The sale's lines, laid out as on the screen.
    StringGrid& lines = *window.itemList;
    const StringGrid& sale = *form.itemList;
    lines.setRowCount(sale.rowCount());
    for (int c = 0; c < TDeliveryForm::columnCount; ++c) {
        lines.setColWidth(c, sale.colWidth(c));
        for (int r = 1; r < sale.rowCount(); ++r) lines.setCell(c, r, sale.cell(c, r));
    }
    lines.setFixedRows(1);
    window.employee->setText(form.employee->text());
    window.totalAmount->setText(form.totalAmount->text());
    window.totalCount->setText(form.totalCount->text());
    window.deposit->setText(form.totalAmount->text());
    if (setting.useDeliveryID)
        window.invoicePanel->hide();
    else
        window.invoice->setText(form.id->text());
    window.id->setText(QString::number(setting.deliveryID));
    const QDateTime when = environment().now().addDays(setting.deliveryDay);
    window.transDate->setDateTime(when);
    window.installDate->setDateTime(when);
    const int position = form.category->currentIndex();
    if (position < window.category->count()) window.category->setCurrentIndex(position);
    window.remark->setText(form.remark->toPlainText());
}

// What the drawer already holds of a stored note stays as stored: the deposit taken with the
// sale, the balance and whether it was collected (completing is the delivery list's, which
// moves the drawer with it), and, once collected, the category that says whether the
// balance went into the drawer. The window has no completion panel here, so what it reads
// back as "not completed" is not the user's word.
void keepStoredMoney(Delivery& note, const Delivery& stored) {
    note.so = stored.so;
    note.deposit = stored.deposit;
    note.cash = stored.cash;
    note.completeDate = stored.completeDate;
    if (stored.completeDate.stamp != deliveryNotCompleted) note.category = stored.category;
}

void editSaleDelivery(TSOForm& form) {
    Setting setting;
    {
        dbCursor<Setting> settings;
        if (settings.select() == 0) return;
        setting = *settings.get();
    }
    TDeliveryForm window(&form);
    prepareFromSale(window, form, setting);
    window.showDelivery(form.pendingDelivery.id != 0 ? &form.pendingDelivery : nullptr, form.customerRef);
    // A note still pending from a refused save of a new sale whose lines changed since: the
    // window shows the sale as it is now, the deposit kept (up to the new total) and the
    // balance what is left, so that the note is made again for these lines.
    if (form.pendingDelivery.id != 0 && form.orderRef.isNull() && !form.pendingNoteFits()) {
        double total = 0;
        try {
            total = parseMoney(form.totalAmount->text().toStdString());
        } catch (const ConversionError&) {
        }
        const double deposit = std::min(double(form.pendingDelivery.deposit), total);
        window.totalAmount->setText(form.totalAmount->text());
        window.deposit->setText(QString::fromStdString(formatReal(deposit, -1)));
        window.cash->setText(QString::fromStdString(formatReal(total - deposit, -1)));
    }

    // A stored sale's note is edited as the delivery list edits it: the deposit went into the
    // drawer when the sale was made and stays what it is. A voided sale's note can only be
    // looked at: nothing of a voided sale is written, here or by the header edit after it.
    const bool storedSale = !form.orderRef.isNull();
    bool voided = false;
    if (storedSale) {
        window.deposit->setEnabled(false);
        if (isLiveRecordOf(form.orderRef)) {
            dbCursor<SaleOrder> sales;
            voided = sales.at(form.orderRef)->cancel;
        }
        if (voided) window.saveAction->setEnabled(false);
        if (form.pendingDelivery.completeDate.stamp != deliveryNotCompleted) window.category->setEnabled(false);
    }

    for (;;) {
        if (window.showModal() != mrOk) return;
        int32_t number = 0;
        const bool numbered = readWholeNumber(window.id->text(), number);

        // A stored sale opened for editing: its own note takes the window.
        if (storedSale) {
            if (voided) return;
            // Another window may have voided the sale or removed it with its note while this
            // one was open: nothing of a voided or removed sale is written.
            dbReference<Delivery> noteRef;
            bool voidedSince = false;
            if (isLiveRecordOf(form.orderRef)) {
                dbCursor<SaleOrder> sales;
                noteRef = sales.at(form.orderRef)->delivery;
                voidedSince = sales.at(form.orderRef)->cancel;
            }
            if (voidedSince) {
                showMessageBox(QStringLiteral("這銷售已注銷, 不能儲存送貨單."), &window);
                return;
            }
            if (!isLiveRecordOf(noteRef)) {
                showMessageBox(QStringLiteral("這送貨單已被刪除, 不能儲存."), &window);
                return;
            }
            {
                if (numbered && deliveryNumberTaken(number, noteRef)) {
                    showMessageBox(QStringLiteral("送貨單編號已存在"), &window);
                    continue;
                }
                Delivery stored;
                {
                    dbCursor<Delivery> deliveries;
                    stored = *deliveries.at(noteRef);
                }
                Delivery note = stored;
                if (!window.fillDeliveryFromForm(note)) continue;
                keepStoredMoney(note, stored);
                {
                    dbCursor<Delivery> deliveries(dbAnyCursor::dbCursorForUpdate);
                    *deliveries.at(noteRef) = note;
                    deliveries.update();
                }
                form.deliveryId->setText(QString::number(note.id));
                form.pendingDelivery.id = note.id;
                form.pendingDelivery.transDate = note.transDate;
                form.pendingDelivery.deposit = note.deposit;
                form.pendingDelivery.completeDate = note.completeDate;
                form.pendingDelivery.cash = note.cash;
                form.pendingDelivery.installDate = note.installDate;
                form.pendingDelivery.remark = form.stringPool->add(note.remark ? note.remark : "");
                form.markRecordsChanged();
            }
            form.setModalResult(mrOk);
            return;
        }

        // A new sale: the number must be free, then the sale is saved with its note.
        if (numbered && deliveryNumberTaken(number)) {
            showMessageBox(QStringLiteral("送貨單編號已存在"), &form);
            return;
        }
        Delivery note = form.pendingDelivery;
        if (!window.fillDeliveryFromForm(note)) continue;
        // The window's texts end with it; the screen's pool keeps the remark for the save.
        note.remark = form.stringPool->add(note.remark ? note.remark : "");
        note.so = dbReference<SaleOrder>();
        form.pendingDelivery = note;
        form.markRecordsChanged();
        // The drawer opens on a committed sale only; a save that opens it itself has
        // already done so.
        if (form.saveActionExecute() && !form.saveOpenDrawer) openCashDrawer(form.cashierPort, database.baseFolder);
        return;
    }
}

}  // namespace

void installSaleScreenDelivery() { saleScreenServices().editDelivery = editSaleDelivery; }

// The program links this area whole, so the sale screen's delivery button opens the window
// from the program's start.
namespace {
const bool saleDeliveryInstalled = (installSaleScreenDelivery(), true);
}  // namespace
