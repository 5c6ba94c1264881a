// The employee list "員工列表" (application layer). In management mode (the command panel
// actionPanel visible) it adds, changes, deletes, prints and exports employees; with the
// panel hidden by the caller it is a picker: Enter or a double click on an employee closes
// it with OK, and the caller reads the chosen employee's record id from column 0 of the
// selected row. Every command but close does nothing in picker mode.
//
// The grid: column 0 the record id (1 px, hidden), 1 "編號", 2 "名稱", 3 "電話"; its widths
// are kept in the ColWidth rows of grid 8. Withdrawn employees are listed like the others.
#pragma once

#include "ui/form.h"

class Action;
class QLineEdit;
class QPushButton;
class QWidget;
class StringGrid;
class StringGridView;
class FileDialog;

class TEmployeeListForm : public Form {
    Q_OBJECT
  public:
    explicit TEmployeeListForm(QWidget* owner);

    // Refills the grid from the filters: the login number in id and a part of the name in
    // name, both when both are given; every employee when neither is.
    void queryEmployees();

    QWidget* actionPanel;
    QPushButton* insertButton;
    QPushButton* updateButton;
    QPushButton* deleteButton;
    QPushButton* printButton;
    QPushButton* exportButton;
    QPushButton* closeButton;
    QPushButton* helpButton;
    Action* insertAction;
    Action* updateAction;
    Action* deleteAction;
    Action* printAction;
    Action* exportAction;
    Action* closeAction;
    Action* helpAction;
    QLineEdit* id;
    QLineEdit* name;
    QPushButton* searchButton;
    StringGridView* grid;
    FileDialog* SaveDialog2;

    void insertActionExecute();
    void updateActionExecute();
    void deleteActionExecute();
    void printActionExecute();
    void exportActionExecute();
    void closeActionExecute();
    void helpActionExecute();
    void gridDblClick(int col, int row);
    bool gridKeyPress(QKeyEvent& event);

  private:
    StringGrid& cells();
    bool managing() const;
    // The record id in column 0 of the selected data row; 0 when no data row is selected.
    unsigned selectedRecord();
};
