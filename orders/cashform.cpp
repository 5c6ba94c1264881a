// The cash record dialog (see cashform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"

#include "cashform.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "datestamp.h"
#include "moneytext.h"
#include "numberbox.h"
#include "shareddialogs.h"
#include "ui/action.h"
#include "ui/controls.h"
#include "ui/numbergate.h"

// The dialog starts dated now with the amount "0"; showCash later replaces the date, the time of
// day and the amount with those of an existing record.
TCashForm::TCashForm(QWidget* owner) : RecordDialog(owner, QStringLiteral("cash.htm")) {
    setWindowTitle(QStringLiteral("現金資料"));
    QFont font(QStringLiteral("細明體"));
    font.setPixelSize(16);
    setFont(font);

    // Each read-only box is greyed, and it is parented to the dialog, which owns it and deletes it
    // with itself.
    auto readOnly = [this] {
        auto* e = new QLineEdit(this);
        e->setReadOnly(true);
        e->setStyleSheet(QStringLiteral("background-color: silver"));
        return e;
    };
    employee_id = readOnly();
    employee_name = readOnly();
    transDate = new QDateEdit(this);
    transDate->setCalendarPopup(true);
    transDate->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    const QDateTime now = momentOf(currentDateTime());
    transDate->setDate(now.date());
    // The picker keeps only the date, so the time of day from the same moment is held here and
    // joined back to the date in fillCashFromForm.
    m_timeOfDay = now.time();
    amount = new QLineEdit(QStringLiteral("0"), this);
    setUpperCase(amount);
    // Money into or out of the drawer: a code that landed here reads as millions.
    setNumberKind(amount, NumberKind::money);
    remark = new QLineEdit(this);
    // Room for a long employee name and remark at the counter's 16-pixel font.
    employee_name->setMinimumWidth(320);
    remark->setMinimumWidth(320);

    auto* fields = new QGridLayout;
    int row = 0;
    auto line = [&](const QString& label, QWidget* control, QWidget* after = nullptr) {
        fields->addWidget(new QLabel(label, this), row, 0);
        fields->addWidget(control, row, 1);
        if (after) fields->addWidget(after, row, 2);
        ++row;
    };
    line(QStringLiteral("員工編號:"), employee_id);
    line(QStringLiteral("員工名稱:"), employee_name);
    line(QStringLiteral("日期:"), transDate);
    line(QStringLiteral("金額:"), amount, new QLabel(QStringLiteral("(正數存入, 負數取出)"), this));
    line(QStringLiteral("備註:"), remark);
    fields->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttonRow());

    // The tab order runs from the amount through the remark and the buttons, then wraps to the
    // read-only employee boxes and the date, so the amount comes first again.
    setTabOrder(amount, remark);
    setTabOrder(remark, uSave);
    setTabOrder(uSave, uCancel);
    setTabOrder(uCancel, helpButton);
    setTabOrder(helpButton, employee_id);
    setTabOrder(employee_id, employee_name);
    setTabOrder(employee_name, transDate);
    amount->setFocus();
}

void TCashForm::showCash(const Cash& cash) {
    const QDateTime moment = momentOf(cash.transDate);
    transDate->setDate(moment.date());
    m_timeOfDay = moment.time();
    showStoredNumber(amount, cash.amount);
    // A record with no remark shows an empty box.
    remark->setText(QString::fromUtf8(cash.remark ? cash.remark : ""));
}

std::optional<double> TCashForm::amountValue() const {
    try {
        // This conversion is only a check: its result is dropped, and a ConversionError means the
        // text is no number; the value returned comes from readNumberBox.
        textToReal(amount->text().toStdString());
    } catch (const ConversionError&) {
        return std::nullopt;
    }
    return readNumberBox(amount);
}

void TCashForm::fillCashFromForm(Cash& cash) {
    // The picked date is joined with the time of day kept from showCash or construction, so an
    // edited record keeps its original time.
    cash.transDate = stampOf(QDateTime(transDate->date(), m_timeOfDay));
    // After an OK close the amount has already converted, so the 0 only covers a call made on text
    // that is no number.
    cash.amount = amountValue().value_or(0);
    // cash.remark points into m_remark's bytes, so the record's remark holds only while this
    // dialog lives and until the next call replaces m_remark.
    m_remark = remark->text().toUtf8();
    cash.remark = m_remark.data();
}

void TCashForm::saveActionExecute() {
    const std::optional<double> value = amountValue();
    if (!value) return;
    // The comparison is exact after conversion, so "0.00" or "-0" also reads as 0 and is refused.
    if (*value == 0) {
        showMessageBox(QStringLiteral("請輸入金額."), this);
        return;
    }
    setModalResult(mrOk);
}
