// The login window (application shell): the program's main form, alive for the whole run.
// Its constructor is the program's start-up: it opens the database, writes the records of a
// new shop, brings an older file up to the current data version, runs the daily backup and,
// while no employee exists, opens the main window with every right so that the shop can be
// set up. Afterwards an employee logs in by login barcode, or by number and password; the
// login checks the employee and shows the main window with the employee's rights.
//
// The login barcode is always a bound query parameter. There is no code that opens the
// employee list without a login: a barcode that no employee has is refused like any other.
#pragma once

#include <array>
#include <cstdint>

#include "reference.h"
#include "shop.h"
#include "ui/action.h"
#include "ui/form.h"

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// The sales brief that the login window offers without a login ("銷售簡報"): registered by
// the reports area, which shows its window modally over owner and frees it. Nothing happens
// while none is registered.
void setSalesBriefOpener(std::function<void(QWidget* owner)> opener);

class TLoginForm : public Form {
    Q_OBJECT
  public:
    // Start-up, in this order: open the database (on failure "資料庫開啟錯誤." and exit code
    // 1), the records of a new shop, the data steps, the shop-name banner, cashPrinterIndex,
    // the settings window, the leftovers of backups and the daily backup, and the road
    // without employees (the main window with every right; when it closes and still no
    // employee exists, the about window and exit code 0). Exceptions of these steps reach the
    // caller.
    explicit TLoginForm(QWidget* owner = nullptr);
    ~TLoginForm() override;

    QWidget* bannerPanel;
    QLabel* regName;
    QLabel* english;
    QLineEdit* barcode;
    QLineEdit* id;
    QLineEdit* password;
    std::array<QPushButton*, 10> digitButtons{};  // captions "0" to "9", by digit
    QPushButton* clear;
    QPushButton* loginButton;
    QPushButton* helpButton;
    QPushButton* queryButton;
    QPushButton* YesButton;
    QPushButton* NoButton;

    Action* helpAction;
    Action* reportAction;
    Action* loginAction;
    Action* exitAction;

    // Checks employee and, when it may log in, shows the main window with its rights; the
    // login window is hidden meanwhile and shown again with its three fields empty.
    void loginEmployee(const dbReference<Employee>& employee);

    bool barcodeKeyPress(QKeyEvent& event);
    void loginButtonClick();
    bool idKeyPress(QKeyEvent& event);
    bool passwordKeyPress(QKeyEvent& event);
    void loginActionExecute();
    void Button1Click(int digit);
    void clearClick();
    void reportActionExecute();
    void helpActionExecute();
    void exitActionExecute();

  signals:
    // The window closed for good: the program ends.
    void closedForGood();

  protected:
    void FormShow() override;
    void FormClose(bool& keepOpen) override;

  private:
    enum class NumberRoute { password, loginAction };
    void barcodeRoute();
    void numberRoute(NumberRoute route);
    void setBannerText(const QString& text);
};
