// The cash list "現金管理列表" (orders), on the list window frame: the money put into the
// drawer or taken out of it outside a sale, oldest first, and the drawer balance Config.cash
// beside the filters. Every insert, change and delete goes through the cash record dialog and
// the drawer functions of drawermoves.h, opens the drawer and commits record and balance
// together.
//
// Grid 11 of ColWidth; columns 日期, 員工編號, 員工名稱, 備註, 金額 (right-aligned). Filters:
// the date range and the remark anywhere (a bound value). Its own grid font, row height and
// 5-pixel right margin of the amounts; portrait print without a second subtitle; no export
// (F5 does nothing).
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"

#include "listwindow.h"

class QDateEdit;
class QLabel;
class QLineEdit;
class TMainForm;

class TCashListForm : public ListWindowForm {
    Q_OBJECT
  public:
    explicit TCashListForm(QWidget* owner);

    enum Column { colDate = 1, colEmployeeId = 2, colEmployeeName = 3, colRemark = 4, colAmount = 5 };

    QDateEdit* fromDate;  // today minus 30 days
    QDateEdit* toDate;    // today
    QLineEdit* remark;
    QLabel* balance;      // Config.cash with the shop's decimals and separators

    // The records of the range, oldest first; commits.
    void refreshGrid() override;
    void insertActionExecute() override;
    void updateActionExecute() override;
    void deleteActionExecute() override;
    // Shows the stored balance.
    void showBalance();
    // After a record moved money: commits, then opens the drawer and shows the list again.
    void finishDrawerCommand();

  protected:
    GridReport printReport() override;
};

// The main menu's cash window: the list with the employee's rights.
void openCashList(TMainForm& main);
