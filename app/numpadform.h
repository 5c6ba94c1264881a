// The number pad "數目輸入" (application layer): a number entered by touch, one key at a
// time. The caller may preset num, shows the pad modally and, on OK, reads num's text and
// converts it itself: the pad makes texts such as ".", "00" or "-." without complaint.
//
// Entry rules of the keys "0".."9", "00", "." and "-":
//   "."  is ignored when num already has one; otherwise it is appended like a digit;
//   "-"  removes a leading "-", or puts one in front of any text but "0" (which stays);
//   a digit (or "." or "00") replaces num when num is exactly "0", else is appended.
#pragma once

#include "ui/action.h"
#include "ui/form.h"

class QKeyEvent;
class QLineEdit;
class QPushButton;

class TNumPadForm : public Form {
    Q_OBJECT
  public:
    explicit TNumPadForm(QWidget* owner);

    QLineEdit* num;  // "0" at first; Enter closes with OK
    // "1", "0", "00", "2", "3", ".", "4", "5", "6", "7", "8", "9", "-".
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QPushButton* Button4;
    QPushButton* Button5;
    QPushButton* Button6;
    QPushButton* Button7;
    QPushButton* Button8;
    QPushButton* Button9;
    QPushButton* Button10;
    QPushButton* Button11;
    QPushButton* Button12;
    QPushButton* Button13;
    QPushButton* YesButton;
    QPushButton* NoButton;
    QPushButton* BitBtn1;
    Action* saveAction;    // "完成 F4": OK
    Action* cancelAction;  // "取消 F12": Cancel
    Action* clearAction;   // "清除 F5": num back to "0"

    // The one handler of the 13 keys: applies the entry rules to the key's caption.
    void Button1Click(QPushButton* key);
    bool numKeyPress(QKeyEvent& event);
    void saveActionExecute();
    void cancelActionExecute();
    void clearActionExecute();

  protected:
    void FormShow() override;
};
