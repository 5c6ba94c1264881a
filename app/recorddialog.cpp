// A dialog that edits one record (see recorddialog.h).
#include "recorddialog.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "shareddialogs.h"
#include "ui/action.h"

RecordDialog::RecordDialog(QWidget* owner, const QString& helpPage) : Form(owner) {
    // Each button is made with autoDefault off, so a focused button does not become a default
    // button.
    auto button = [this] {
        auto* b = new QPushButton(this);
        b->setAutoDefault(false);
        return b;
    };
    helpButton = button();
    uSave = button();
    uCancel = button();
    saveAction = new Action(this, QStringLiteral("儲存 F4"), Qt::Key_F4);
    cancelAction = new Action(this, QStringLiteral("取消 Esc"), Qt::Key_Escape);
    helpAction = new Action(this, QStringLiteral("說明 F1"), Qt::Key_F1);
    saveAction->onExecute([this] { saveActionExecute(); });
    cancelAction->onExecute([this] { setModalResult(mrCancel); });
    // helpPage is captured by value, because the constructor's reference argument may be gone by
    // the time F1 is pressed.
    helpAction->onExecute([this, helpPage] { showHelpPage(helpPage, this); });
    saveAction->bind(uSave);
    cancelAction->bind(uCancel);
    helpAction->bind(helpButton);
    uSave->setToolTip(QStringLiteral("儲存資料"));
    // The row is made without a parent widget; a derived dialog places it through buttonRow(),
    // where the stretch pushes save and cancel to the right.
    m_buttonRow = new QHBoxLayout;
    m_buttonRow->addWidget(helpButton);
    m_buttonRow->addStretch(1);
    m_buttonRow->addWidget(uSave);
    m_buttonRow->addWidget(uCancel);
}
