// The report window's commands of the line-by-line lists (see documentreports.cpp).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "reportform.h"

#include <QLabel>
#include <QPushButton>

#include "customerlistform.h"
#include "recordtext.h"
#include "shareddialogs.h"

// Each caption is looked up with commandButton, so it must match a button's text exactly; that
// button is enabled and its click is tied to the handler paired with it.
void TReportForm::connectDocumentReports() {
    const std::pair<const char*, void (TReportForm::*)()> commands[] = {
        {"採購詳表", &TReportForm::poDetailButtonClick}, {"採購未存", &TReportForm::po_no_inButtonClick},
        {"退貨詳表", &TReportForm::returnButtonClick},   {"送貨報表", &TReportForm::deliveryButtonClick},
        {"月結單", &TReportForm::monthButtonClick},      {"客戶到期", &TReportForm::expireButtonClick},
    };
    for (const auto& [caption, handler] : commands) {
        QPushButton* b = commandButton(QString::fromUtf8(caption));
        b->setEnabled(true);
        // The member pointer is captured by value, so one lambda form serves all six handlers.
        connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    }
}

void TReportForm::poDetailButtonClick() {
    TYesNoForm question(this);
    question.msg->setText(QStringLiteral("請選擇排序資料:"));
    question.YesButton->setText(QStringLiteral("日期"));
    question.NoButton->setText(QStringLiteral("供應商"));
    // Esc, like "供應商", sorts by supplier.
    const bool byDate = question.showModal() == mrOk;
    // purchaseDetailReport takes true for supplier order, hence the negation.
    runDefinition(purchaseDetailReport(!byDate));
}

void TReportForm::po_no_inButtonClick() { runDefinition(orderedNotReceivedReport()); }

void TReportForm::returnButtonClick() { runDefinition(returnDetailReport()); }

void TReportForm::deliveryButtonClick() { runDefinition(deliveryReport()); }

void TReportForm::monthButtonClick() {
    // A cancelled pick leaves the report on show as it is.
    const dbReference<Customer> customer = pickCustomer(this);
    if (customer.isNull()) return;
    QString caption;
    {
        // The braces end the cursor's life before runDefinition starts the report.
        zenkaCursor<Customer> customers;
        const Customer* c = recordAt(customers, customer);
        // A customer whose record can no longer be read ends the command with nothing run.
        if (c == nullptr) return;
        // The caption is id, name and the button's text joined by single spaces, e.g. an id of 17
        // gives "17 <name> 月結單".
        caption = fromRecord(c->id) + QLatin1Char(' ') + fromRecord(c->name) + QLatin1Char(' ') +
                  commandButton(QStringLiteral("月結單"))->text();
    }
    runDefinition(customerStatementReport(customer, caption));
}

void TReportForm::expireButtonClick() {
    // The report's title is whatever the "客戶到期" button shows.
    runDefinition(customerExpiryReport(commandButton(QStringLiteral("客戶到期"))->text()));
}
