// The cash record dialog "現金資料" (orders): money put into the drawer (a positive amount)
// or taken out of it (a negative one) outside a sale, with its date and a remark. It reads
// and writes no table: the cash list fills it, shows it and stores what it accepted.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"

#include <QByteArray>
#include <QTime>
#include <optional>

#include "recorddialog.h"

class QDateEdit;
class QLineEdit;

class TCashForm : public RecordDialog {
    Q_OBJECT
  public:
    // Dated now; amount "0"; the employee boxes empty (the caller writes them).
    explicit TCashForm(QWidget* owner);

    QLineEdit* employee_id;    // read only
    QLineEdit* employee_name;  // read only
    QDateEdit* transDate;      // shows the date; the time of day is kept beside it
    QLineEdit* amount;         // upper case
    QLineEdit* remark;

    // Record to dialog: date and time, amount with the shop's decimals, remark.
    void showCash(const Cash& cash);
    // Dialog to record (the employee is the caller's). The remark's text is the dialog's
    // own: store the record while the dialog lives. Run after the dialog closed with OK.
    void fillCashFromForm(Cash& cash);
    // The amount typed: a plain decimal number (no separators, not empty), or the stored
    // amount while its shown text is untouched; nothing when the text is not a number.
    std::optional<double> amountValue() const;

    // An amount that is not a number leaves the dialog open without a word; 0 is refused
    // with "請輸入金額."; any other closes with OK.
    void saveActionExecute() override;

  private:
    QTime m_timeOfDay;  // the picker shows only the date
    QByteArray m_remark;
};
