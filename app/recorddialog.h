// A dialog that edits one record for its caller (application layer): the form with the bottom
// row of "說明 F1" at the left and "儲存 F4", "取消 Esc" at the right, each a button bound to
// its action. Cancel closes with mrCancel, help opens the dialog's page under help/, save runs
// saveActionExecute, which closes with mrOk unless the dialog checks something first.
#pragma once

#include <QString>

#include "ui/form.h"

class Action;
class QHBoxLayout;
class QPushButton;

// No Q_OBJECT: it adds no signals or slots, and the dialogs derived from it declare their own.
class RecordDialog : public Form {
  public:
    RecordDialog(QWidget* owner, const QString& helpPage);

    QPushButton* helpButton;
    QPushButton* uSave;
    QPushButton* uCancel;
    Action* saveAction;    // "儲存 F4", hint "儲存資料"
    Action* cancelAction;  // "取消 Esc"
    Action* helpAction;    // "說明 F1"

    virtual void saveActionExecute() { setModalResult(mrOk); }

  protected:
    // The bottom row, for the dialog's layout (taken once).
    QHBoxLayout* buttonRow() const { return m_buttonRow; }

  private:
    QHBoxLayout* m_buttonRow;
};
