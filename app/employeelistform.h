// The employee list "員工列表" (application layer), on the list window frame. In management mode (the command panel
// actionPanel visible) it adds, changes, deletes, prints and exports employees; with the
// panel hidden by the caller it is a picker: Enter or a double click on an employee closes
// it with OK, and the caller reads the chosen employee's record id from column 0 of the
// selected row. Every command but close does nothing in picker mode.
//
// The grid: column 0 the record id (1 px, hidden), 1 "編號", 2 "名稱", 3 "電話"; its widths
// are kept in the ColWidth rows of grid 8. Withdrawn employees are listed like the others.
#pragma once

#include "listwindow.h"

class QLineEdit;

class TEmployeeListForm : public ListWindowForm {
    Q_OBJECT
  public:
    explicit TEmployeeListForm(QWidget* owner);

    // Refills the grid from the filters: the login number in id and a part of the name in
    // name, both when both are given; every employee when neither is. A number that is no
    // whole number lists nobody.
    void queryEmployees();
    void refreshGrid() override { queryEmployees(); }

    // The frame's actions; export is "輸出 F5".
    QLineEdit* id;
    QLineEdit* name;

    void insertActionExecute() override;
    void updateActionExecute() override;
    void deleteActionExecute() override;
};

// The list as a picker over owner; the chosen employee, null when none was chosen.
dbReference<Employee> pickEmployee(QWidget* owner);
// The employee whose login number is the whole number text holds; null when text is no
// whole number or no employee has it.
dbReference<Employee> employeeWithNumber(const QString& text);
