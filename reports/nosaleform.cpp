// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "nosaleform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/controls.h"
#include "datestamp.h"
#include "recordtext.h"

TNoSaleForm::TNoSaleForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("滯銷報表選項"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("說明: 滯銷報表列出在指定日後後沒有銷售的貨品資料."), this));

    auto* dateRow = new QHBoxLayout;
    dateRow->addWidget(new QLabel(QStringLiteral("查詢日期"), this));
    transDate = new QDateEdit(this);
    useProgramDateForm(transDate);
    transDate->setCalendarPopup(true);
    dateRow->addWidget(transDate);
    dateRow->addWidget(new QLabel(QStringLiteral("後沒有銷售的貨品."), this));
    dateRow->addStretch();
    layout->addLayout(dateRow);

    auto* categoryRow = new QHBoxLayout;
    categoryRow->addWidget(new QLabel(QStringLiteral("查詢貨品類別:"), this));
    category = new QComboBox(this);
    category->setMinimumWidth(200);
    categoryRow->addWidget(category);
    categoryRow->addStretch();
    layout->addLayout(categoryRow);

    showStockOnly = new QCheckBox(QStringLiteral("只顯示現存量大過零的貨品"), this);
    // Only products in stock are asked for unless the box is cleared.
    showStockOnly->setChecked(true);
    layout->addWidget(showStockOnly);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    YesButton = new QPushButton(this);
    NoButton = new QPushButton(this);
    buttons->addWidget(YesButton);
    buttons->addWidget(NoButton);
    layout->addLayout(buttons);
    YesAction = new Action(this, QStringLiteral("確定 F10"), Qt::Key_F10);
    NoAction = new Action(this, QStringLiteral("取消 Esc"), Qt::Key_Escape);
    YesAction->onExecute([this] { YesActionExecute(); });
    NoAction->onExecute([this] { NoActionExecute(); });
    YesAction->bind(YesButton);
    NoAction->bind(NoButton);

    // 所有 takes entry 0, so each category read below sits one entry after its reference in
    // m_categories; chosenCategory relies on that offset.
    category->addItem(QStringLiteral("所有"));
    zenkaCursor<ProductCategory> categories;
    // select returns the count of categories; with none, the loop is not entered and only 所有 is
    // listed.
    if (categories.select() > 0) {
        do {
            m_categories.push_back(categories.currentRef());
            category->addItem(fromRecord(categories.get()->name));
        } while (categories.next() != nullptr);
    }
    // With any category present, the first one is chosen to start with, not 所有; all categories are
    // chosen only when none exist.
    category->setCurrentIndex(m_categories.empty() ? 0 : 1);
    // The cut-off starts a year before the day of currentDate, through defaultCutOff.
    transDate->setDate(defaultCutOff(momentOf(currentDate()).date()));
}

QDate TNoSaleForm::defaultCutOff(const QDate& today) {
    // QDate::addYears takes 29 February to 28 February of a common year.
    return today.addYears(-1);
}

// Ends the window as accepted; the fields keep the choices for chosenCategory, cutOff and
// showStockOnly.
void TNoSaleForm::YesActionExecute() { setModalResult(mrOk); }

void TNoSaleForm::NoActionExecute() { setModalResult(mrCancel); }

dbReference<ProductCategory> TNoSaleForm::chosenCategory() const {
    const int k = category->currentIndex();
    // Entry 0 (所有), no selection (-1) and any entry past the list all give a null reference; entry
    // 2 gives m_categories[1].
    if (k < 1 || size_t(k) > m_categories.size()) return {};
    return m_categories[size_t(k - 1)];
}

zenkaTDateTime TNoSaleForm::cutOff() const { return stampOf(transDate->date()); }
