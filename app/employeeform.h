// The employee card "員工表格" (application layer): one employee's login number, name,
// password, login barcode, personal details, commission, withdrawal and the four rights
// masks, each edited as a check list whose item i is bit i of the mask. The employee list
// creates it for one insert or change and shows it again after every refused save, with the
// user's input intact, until a save succeeds or the user cancels.
#pragma once

#include <QStringList>

#include "reference.h"
#include "shop.h"
#include "ui/form.h"
#include "zenka.h"

class Action;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

class TEmployeeForm : public Form {
    Q_OBJECT
  public:
    explicit TEmployeeForm(QWidget* owner);

    // The items of the four check lists, bit 0 first.
    static const QStringList permissionItems;
    static const QStringList addPermissionItems;
    static const QStringList updatePermissionItems;
    static const QStringList deletePermissionItems;

    // Record to window.
    void showEmployee(const Employee& record);
    // Window to record: the texts go into textPool, which keeps them until the record is
    // written. False, after its message, when the login number is empty, not a whole number
    // or the password is shorter than four characters, or the commission is no percentage.
    bool readEmployee(Employee& record);

    // Ticks every item of the four lists (a new employee starts with every right).
    void tickEveryRight();
    // The mask of a list: bit i set exactly when item i is ticked.
    static int32_t maskOf(const QListWidget* list);
    static void showMask(QListWidget* list, int32_t mask);

    QLineEdit* id;
    QLineEdit* name;
    QLineEdit* password;
    QLineEdit* verify;
    QLineEdit* telephone;
    QLineEdit* barcode;
    QPlainTextEdit* address;
    QPlainTextEdit* remark;
    QLineEdit* hkid;
    QLineEdit* commission;
    QCheckBox* removed;
    QCheckBox* productCost;
    QListWidget* permission;
    QListWidget* addPermission;
    QListWidget* updatePermission;
    QListWidget* deletePermission;
    QPushButton* uSave;
    QPushButton* uCancel;
    QPushButton* poPrint;
    QPushButton* helpButton;
    QPushButton* productButton;
    Action* saveAction;
    Action* cancelAction;
    Action* printAction;
    Action* helpAction;

    void saveActionExecute();
    void cancelActionExecute();
    // The employee's barcode labels (eBarcode.cfg): the label window with the login number,
    // the name and the login barcode, through the opener the printing layer installs
    // (labelwindow.h); nothing while none is installed.
    void printActionExecute();
    void helpActionExecute();
    void productButtonClick();

    // The employee being changed; null while a new one is entered.
    dbReference<Employee> editedEmployee;
    zenkaBuffer textPool;

  private:
    // The login number and the password are usable; says why not otherwise.
    bool checkLogin();
};

// Opens the employee windows' help page, help/employee.htm under the base folder, or says
// that it is not installed.
void openEmployeeHelp(QWidget* owner);
