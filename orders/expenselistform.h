// The expense list "雜項支出列表" (orders), on the list window frame: the sundry expenses of a
// date range, of one category or all, with a remark filter, and their total in the label
// totalAmount. Inserts, changes and deletes go through the expense dialog and the drawer
// functions of drawermoves.h: an expense paid in cash moves Config.cash in the same commit,
// and the drawer opens when the balance moved (always on an insert or delete of one).
//
// Grid 9 of ColWidth; columns 日期 (date and time), 類別, 編號, 備註, 支出 (right-aligned).
// Filters: the range (00:00 of the first day to the last millisecond of the last), the
// category by name and the remark anywhere, all bound values; no order. Print: the caption
// and the total, then "由" the first date "至" the last; export: the frame's workbook.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"

#include "listwindow.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class TExpenseForm;
class TMainForm;

class TExpenseListForm : public ListWindowForm {
    Q_OBJECT
  public:
    explicit TExpenseListForm(QWidget* owner);

    enum Column { colDate = 1, colCategory = 2, colId = 3, colName = 4, colCost = 5 };

    QDateEdit* fromDate;  // today minus 30 days
    QDateEdit* toDate;    // today
    QComboBox* category;  // "所有", then the categories in stored order
    QLineEdit* name;      // the remark filter
    QLabel* totalAmount;  // "總金額: " and the total of the listed amounts

    // The list's refresh (queryExpenses).
    void refreshGrid() override;
    // Through the dialog, shown again while its number is taken or its contents refused;
    // each stored change is committed with the drawer balance it moved.
    void insertActionExecute() override;
    void updateActionExecute() override;
    void deleteActionExecute() override;

    // Refills the category filter and selects position (0: "所有").
    void loadCategories(int position = 0);

  protected:
    GridReport printReport() override;

  private:
    // After a stored dialog: the filter reloaded when its categories changed, then the list.
    void afterDialog(const TExpenseForm& form);
};

// The main menu's expense window: the list with the employee's rights.
void openExpenseList(TMainForm& main);
