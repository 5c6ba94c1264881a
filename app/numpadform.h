// The number pad "數目輸入" (application layer): a number entered by touch, one key at a
// time. The caller may preset num, shows the pad modally and, on OK, reads num's text and
// converts it itself: the pad makes texts such as ".", "00" or "-." without complaint.
//
// The number is the one of the box the pad fills, and a caller says what that is: the box's
// kind, its caption and its own bound (ui/numbergate.h). A number touched beyond the bound is
// asked about before the pad closes, as if typed into the box itself; a no leaves the pad
// open with num as it was.
//
// Entry rules of the keys "0".."9", "00", "." and "-":
//   "."  is ignored when num already has one; otherwise it is appended like a digit;
//   "-"  removes a leading "-", or puts one in front of any text but "0" (which stays);
//   a digit (or "." or "00") replaces num when num is exactly "0", else is appended.
#pragma once

#include <QString>

#include "ui/action.h"
#include "ui/form.h"
#include "ui/numbergate.h"

class QKeyEvent;
class QLineEdit;
class QPushButton;

class TNumPadForm : public Form {
    Q_OBJECT
  public:
    // A pad whose number is of kind, asked about as caption ("收取是否…嗎?") beyond bound, or
    // beyond the kind's bound when none is given.
    TNumPadForm(QWidget* owner, NumberKind kind, const QString& caption, NumberBound bound = {});
    // A pad that says nothing of its number: one the caller judges itself.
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
