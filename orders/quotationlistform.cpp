// The quotation list (see quotationlistform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "namedrecords.h"
#include "zenka.h"

#include "quotationlistform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <algorithm>
#include <vector>

#include "datestamp.h"
#include "globals.h"
#include "mainform.h"
#include "moneytext.h"
#include "quicksale.h"
#include "quotationform.h"
#include "recordtext.h"
#include "shareddialogs.h"
#include "salerecords.h"
#include "soform.h"
#include "solistform.h"
#include "ui/controls.h"
#include "ui/numbergate.h"
#include "ui/stringgrid.h"

namespace {

// A category whose record is gone shows nothing; its object id may since name a record of
// another table.
QString categoryText(dbReference<SaleOrderCategory> ref) { return recordNameOf(ref); }

}  // namespace

TQuotationListForm::TQuotationListForm(QWidget* owner)
    : ListWindowForm(owner, {QStringLiteral("報價單列表"),
                             gridSaleList,
                             saleListColumns(),
                             colEmployee,
                             colEmployee,
                             QStringLiteral("quotation.htm")}) {
    category = addFilterCombo(QStringLiteral("銷售類別:"));
    id = addFilterEdit(QStringLiteral("報價編號:"));
    setUpperCase(id);
    setNumberKind(id, NumberKind::code);
    const QDate today = momentOf(currentDateTime()).date();
    fromDate = addFilterDate(QStringLiteral("日期由:"), today.addDays(-1));
    toDate = addFilterDate(QStringLiteral("至"), today);
    cancel = addFilterCombo(QStringLiteral("顯示:"),
                            {QStringLiteral("所有"), QStringLiteral("未注銷"), QStringLiteral("已注銷")});
    newFilterLine();
    customer = addFilterEdit(QStringLiteral("客戶編號:"));
    setUpperCase(customer);
    setNumberKind(customer, NumberKind::code);
    remark = addFilterEdit(QStringLiteral("備註:"));
    finishFilters();

    insertAction->setCaption(QStringLiteral("加入 F2"));
    updateAction->setCaption(QStringLiteral("更改 F3"));
    deleteAction->setCaption(QStringLiteral("注銷 F4"));
    setHint(deleteAction, QStringLiteral("取消資料"));
    setHint(printAction, QStringLiteral("列印輸出"));
    // No export here; F5 is the conversion.
    exportAction->setVisible(false);
    exportAction->setEnabled(false);
    exportAction->setKeys({});
    soAction = addAction(QStringLiteral("轉為銷售 F5"), Qt::Key_F5, [this] { soActionExecute(); });
    lastAddedButton()->setMinimumWidth(130);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    statusPanel = new QLabel(StatusBar1);
    StatusBar1->addWidget(statusPanel, 1);
    layout()->addWidget(StatusBar1);

    {
        QSignalBlocker quiet(category);
        loadCategories();
    }
    {
        QSignalBlocker quiet(cancel);
        cancel->setCurrentIndex(showOpen);
    }
    searchQuotations();
}

void TQuotationListForm::loadCategories() {
    QSignalBlocker quiet(category);
    fillSaleCategories(*category);
    category->insertItem(0, QStringLiteral("所有"));
    category->setCurrentIndex(0);
}

void TQuotationListForm::searchQuotations() {
    ListQuery q;
    q.dateRange("transDate", fromDate->date(), toDate->date());
    if (category->currentIndex() > 0)
        q.term().text("category!=null and category.name=").value(category->currentText());
    if (!q.wholeNumber("id", id, QStringLiteral("報價編號必須是整數."), this)) return;
    if (!customer->text().trimmed().isEmpty())
        q.term().text("customer!=null and customer.id=").value(customer->text());
    q.contains("remark", remark->text());
    if (cancel->currentIndex() == showOpen) q.term().text("cancel=false");
    if (cancel->currentIndex() == showCancelled) q.term().text("cancel=true");
    q.orderByDescending("transDate");
    fillGrid<Quotation>(q, [](dbReference<Quotation>, const Quotation& record) {
        double count = 0;
        double amount = 0;
        dbCursor<QuotationItem> lines;
        for (size_t i = 0; i < record.items.length(); ++i) {
            if (!isLiveRecordOf(record.items[i])) continue;
            const QuotationItem* line = lines.at(record.items[i]);
            count += line->quantity;
            amount += lineAmount(line->quantity, line->price);
        }
        const QDateTime when = momentOf(record.transDate);
        return QStringList{dateText(when.date()) + ' ' + when.time().toString(QStringLiteral("hh:mm")),
                           categoryText(record.category),
                           QString::number(record.id),
                           saleCustomerText(record.customer),
                           saleEmployeeText(record.employee),
                           QString::fromStdString(formatMoney2dp(count)),
                           QString::fromStdString(formatReal(amount, -1)),
                           record.cancel ? QStringLiteral("是") : QStringLiteral("否")};
    });
    statusPanel->setText(QStringLiteral("顯示貨品數量: ") + QString::number(recordRowCount()));
}

// --- new and changed quotations ---

void TQuotationListForm::insertActionExecute() {
    if (isPicker()) return;
    TQuotationForm form(this);
    form.timeEdit->hide();
    // Both lists hold the sale categories in stored order, the filter after "所有".
    const int preset = std::max(category->currentIndex() - 1, 0);
    if (preset < form.category->count()) {
        form.category->setCurrentIndex(preset);
        form.categoryChange();
    }
    {
        dbCursor<Setting> settings;
        if (settings.select() > 0) form.id->setText(QString::number(settings.get()->quotationID));
    }
    form.showEmployee(currentEmployee);
    database.commit();
    form.showModal();
    if (form.categoriesChanged) loadCategories();
    searchQuotations();
    database.commit();
}

void TQuotationListForm::updateActionExecute() {
    if (isPicker() || !updateAction->isEnabled()) return;
    const int row = selectedRow();
    const dbReference<Quotation> ref = selectedRecord<Quotation>();
    if (ref.isNull()) return;
    dbCursor<Quotation> quotations(dbAnyCursor::dbCursorForUpdate);
    Quotation* record = quotations.at(ref);

    TQuotationForm form(this);
    form.quotationRef = ref;
    if (record->cancel) form.saveAction->setEnabled(false);
    form.historyAction->setEnabled(false);
    form.historyAction->setVisible(false);
    for (QPushButton* command : {form.addCat, form.editCat, form.deleteCat}) command->hide();
    form.id->setEnabled(false);
    form.transDate->setEnabled(false);
    form.loadQuotation(*record);
    if (form.showModal() != mrOk) return;
    // Another window may have cancelled the quotation or turned it into a sale while this one
    // was open (the window saves only a quotation that was open when it was shown): a change
    // of a cancelled quotation is refused, whatever the record held here still says.
    {
        dbCursor<Quotation> stored;
        if (stored.at(ref)->cancel) {
            showMessageBox(QStringLiteral("這報價單已注銷, 不能儲存."), this);
            database.rollback();
            searchQuotations();
            return;
        }
    }
    // The cursor held since the window opened loses its place when another window commits,
    // and a write of that window refreshes what it holds: the record is read again, and its
    // lines are the window's own with those another window added meanwhile.
    std::vector<dbReference<QuotationItem>> lines;
    for (int line = 1; line <= form.lineCount(); ++line)
        if (const dbReference<QuotationItem> item = form.lineRef(line); isLiveRecordOf(item)) lines.push_back(item);
    record = quotations.at(ref);
    for (size_t i = 0; i < record->items.length(); ++i) {
        const dbReference<QuotationItem> line = record->items[i];
        if (isLiveRecordOf(line) && std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
    }
    record->items = dbArray<dbReference<QuotationItem>>();
    for (const dbReference<QuotationItem>& line : lines) record->items.append(line);

    // The header back into the record and the row, which keeps its place until the next
    // refresh.
    StringGrid& g = cells();
    const int chosen = form.category->currentIndex();
    if (chosen != saleCategoryPosition(record->category)) {
        const dbReference<SaleOrderCategory> categoryRef = saleCategoryAt(chosen);
        if (!categoryRef.isNull()) {
            record->category = categoryRef;
            g.setCell(colCategory, row, categoryText(categoryRef));
        }
    }
    if (form.customerRef != record->customer) {
        record->customer = form.customerRef;
        g.setCell(colCustomer, row, saleCustomerText(form.customerRef));
    }
    if (form.employeeRef != record->employee) {
        record->employee = form.employeeRef;
        g.setCell(colEmployee, row, saleEmployeeText(form.employeeRef));
    }
    g.setCell(colCount, row, form.totalCount->text());
    g.setCell(colAmount, row, form.totalAmount->text());
    zenkaBuffer texts;
    record->remark = texts.add(form.remark->toPlainText().toStdString());
    record->name = texts.add(form.name->text().toStdString());
    quotations.update();
    database.commit();
}

void TQuotationListForm::deleteActionExecute() {
    if (isPicker()) return;
    const dbReference<Quotation> ref = selectedRecord<Quotation>();
    if (ref.isNull()) return;
    dbCursor<Quotation> quotations(dbAnyCursor::dbCursorForUpdate);
    Quotation* record = quotations.at(ref);
    const QString number = QString::number(record->id);
    const QString question = record->cancel
                                 ? QStringLiteral("銷售編號 '") + number + QStringLiteral("'已注銷, 取消注銷嗎?.")
                                 : QStringLiteral("注銷報價編號 '") + number + QStringLiteral("' 嗎?");
    if (!confirmBox(question, this)) return;
    record->cancel = !record->cancel;
    quotations.update();
    searchQuotations();
    database.commit();
}

// --- into a sale ---

void TQuotationListForm::soActionExecute() {
    if (isPicker()) return;
    // The quotation converted is kept by reference: it is the one marked once the sale is
    // saved, whatever row is selected by then.
    const dbReference<Quotation> ref = selectedRecord<Quotation>();
    if (ref.isNull()) return;
    Quotation quotation;
    {
        dbCursor<Quotation> quotations;
        quotation = *quotations.at(ref);
    }
    // A row that showed the quotation open while another window has since cancelled it or
    // turned it into a sale: selling it now would sell it twice. A quotation the user chose as
    // cancelled is turned into a sale as ever.
    if (quotation.cancel && cells().cell(colCancelled, selectedRow()) != QStringLiteral("是")) {
        showMessageBox(QStringLiteral("這報價單已注銷, 不能轉為銷售."), this);
        searchQuotations();
        database.commit();
        return;
    }
    // What the screen takes from here on is the sale's alone, to be rolled back with it.
    database.commit();
    {
        TSOForm screen(this);
        // a. One sale, then the screen closes with OK.
        screen.saleReportButton->hide();
        screen.transDate->setEnabled(false);
        screen.timeEdit->hide();
        // b.
        {
            dbCursor<Setting> settings;
            if (settings.select() > 0)
                screen.id->setText(QString::number(firstFreeSaleNumber(settings.get()->soID)));
        }
        // c, d.
        applyEmployeeToSaleScreen(screen);
        // e. A category that is gone leaves the screen without one.
        screen.category->setCurrentIndex(saleCategoryPosition(quotation.category));
        screen.categoryChange();
        // f.
        if (isLiveRecordOf(quotation.customer)) screen.showCustomer(quotation.customer);
        // g. The screen's own checks (stock, lowest price, breaks) apply to every line.
        {
            dbCursor<QuotationItem> lines;
            dbCursor<Product> products;
            for (size_t i = 0; i < quotation.items.length(); ++i) {
                if (!isLiveRecordOf(quotation.items[i])) continue;
                const QuotationItem line = *lines.at(quotation.items[i]);
                if (!isLiveRecordOf(line.product)) continue;
                SaleItem item;
                item.averagePrice = float(products.at(line.product)->averagePrice);
                item.price = line.price;
                item.quantity = line.quantity;
                item.product = line.product;
                item.checked = false;
                screen.addSaleLine(item);
            }
        }
        // h.
        screen.name->setText(fromRecord(quotation.name));

        if (screen.showModal() != mrOk) {
            // 6. The lines the screen took go, and their stock comes back.
            database.rollback();
            return;
        }
    }
    // 5. The sale was saved and committed by the screen.
    {
        dbCursor<Quotation> quotations(dbAnyCursor::dbCursorForUpdate);
        if (Quotation* converted = isLiveRecordOf(ref) ? quotations.at(ref) : nullptr) {
            converted->cancel = true;
            quotations.update();
        }
    }
    searchQuotations();
    database.commit();
}

// --- print ---

QString TQuotationListForm::printSubtitle() const {
    return saleListSubtitle(cells(), colCount, colAmount, fromDate->date(), toDate->date());
}

GridReport TQuotationListForm::printReport() {
    GridReport report = ListWindowForm::printReport();
    report.subtitle2 = printSubtitle();
    report.y = 150;
    return report;
}

void openQuotationList(TMainForm& main) {
    TQuotationListForm list(&main);
    applyListRights(main, ListWindow::quotations, list.insertAction, list.updateAction, list.deleteAction);
    list.showModal();
}

// The program links this area whole, so the list becomes the main menu's quotation window
// when the program loads.
namespace {
const bool quotationListRegistered =
    (setMenuWindowOpener(MenuWindow::quotations, [](TMainForm& main) { openQuotationList(main); }), true);
}  // namespace
