// The expense dialog "雜項支出表格" (orders): one sundry expense, its number, date, category,
// remark, amount and whether it was paid from the drawer. It never stores the expense: the
// expense list presets or fills it, shows it and stores what fillExpenseFromForm gives it.
// It keeps the expense categories itself: an added, renamed or removed category is
// committed at once, so it stays even when the dialog is then cancelled.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"

#include <QByteArray>
#include <QTime>

#include "recorddialog.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;

class TExpenseForm : public RecordDialog {
    Q_OBJECT
  public:
    // Dated now; amount "0"; 現金支付 ticked; the categories listed, none chosen.
    explicit TExpenseForm(QWidget* owner);

    QLineEdit* name;      // "備註:"
    QLineEdit* id;        // "編號:", upper case
    QComboBox* category;  // "類別:", the categories in stored order (item n = row n)
    QPushButton* addCat;     // "加入類別"
    QPushButton* editCat;    // "更改類別"
    QPushButton* deleteCat;  // "刪除類別"
    QLineEdit* cost;         // "支出:"
    QDateEdit* transDate;    // "日期:"; the time of day is kept beside it
    QCheckBox* cash;         // "現金支付"

    // Set when a category was added, renamed or removed: the list refills its filter.
    bool categoriesChanged = false;

    // Record to dialog. The amount shows with the shop's decimals; left as shown, it reads
    // back as the stored amount.
    void showExpense(const Expense& expense);
    // Dialog to record. False after "類別錯誤" (no category chosen), "編號錯誤" (a number that
    // is blank or not a whole number of 32 bits) or the conversion error of an amount that
    // is not a number (or does not fit the field); the caller shows the dialog again. The
    // remark's text is the dialog's own: store the record while the dialog lives.
    bool fillExpenseFromForm(Expense& expense);

    // Category upkeep; each commits when it changed the table. Names are bound values.
    void addCatClick();
    void editCatClick();
    void deleteCatClick();

  private:
    void loadCategories();

    QTime m_timeOfDay;  // the picker shows only the date
    QByteArray m_name;
};
