// The payment category dialog (application layer).
// The engine's headers come before Qt's: the engine has members named like Qt's keywords.
#include "model.h"
#include "typedcursor.h"

#include "paymentcategoryform.h"

#include <QByteArray>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "namedrecords.h"
#include "shareddialogs.h"
#include "ui/numbergate.h"

TPaymentCategoryForm::TPaymentCategoryForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("類別設定"));
    resize(446, 285);

    // Created in tab order: name first, so it has the focus when the dialog opens.
    auto* nameLabel = new QLabel(QStringLiteral("類別名稱:"), this);
    // Fixed pixel positions on the 446 by 285 dialog; nothing is laid out by a layout manager.
    nameLabel->setGeometry(24, 20, 80, 24);
    name = new QLineEdit(this);
    name->setGeometry(110, 20, 220, 24);

    method = new QLabel(QStringLiteral("付款方式:"), this);
    method->setGeometry(24, 54, 80, 24);
    payMethod = new QLineEdit(this);
    payMethod->setGeometry(110, 54, 220, 24);

    cash = new QCheckBox(QStringLiteral("現金類別"), this);
    cash->setGeometry(110, 86, 200, 24);
    // Checked at build time, so a new category counts as cash unless the user clears it.
    cash->setChecked(true);

    // The label, box and hint sit on one panel so one hide or show covers all three.
    ratioPanel = new QWidget(this);
    ratioPanel->setGeometry(0, 114, 446, 56);
    auto* ratioLabel = new QLabel(QStringLiteral("服務費率:"), ratioPanel);
    ratioLabel->setGeometry(24, 4, 80, 24);
    ratio = new QLineEdit(QStringLiteral("0"), ratioPanel);
    // A percentage of the amount paid.
    setNumberKind(ratio, NumberKind::rate);
    ratio->setGeometry(110, 4, 80, 24);
    auto* ratioHint = new QLabel(QStringLiteral("例如 Visa 收 3%, 輸入3."), ratioPanel);
    ratioHint->setGeometry(110, 30, 320, 22);
    ratioPanel->hide();

    auto* note = new QLabel(QStringLiteral("註: 如果選擇現金類別, 金額會直接加入到現金管理內."), this);
    note->setGeometry(24, 176, 400, 40);
    note->setWordWrap(true);

    BitBtn1 = new QPushButton(QStringLiteral("儲存"), this);
    BitBtn1->setGeometry(120, 226, 92, 36);
    BitBtn2 = new QPushButton(QStringLiteral("關閉"), this);
    BitBtn2->setGeometry(234, 226, 92, 36);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { uSaveClick(); });
    // Close needs no handler: it ends the dialog with Cancel.
    bindModalResult(BitBtn2, mrCancel);

    // Enter in any of the three boxes moves on instead of saving, so only the save button or its
    // click ends with OK.
    for (QLineEdit* edit : {name, payMethod, ratio}) {
        setKeyHandler(edit, [this](QKeyEvent& event) { return nameKeyPress(event); });
    }
}

void TPaymentCategoryForm::FormShow() { centreOnScreen(*this); }

void TPaymentCategoryForm::uSaveClick() {
    // Only this blank test trims; the name check in askPaymentCategory compares the text as typed,
    // spaces included.
    if (name->text().trimmed().isEmpty()) {
        showMessageBox(QStringLiteral("請先輸入資料."), this);
        name->setFocus(Qt::OtherFocusReason);
        return;
    }
    setModalResult(mrOk);
}

bool TPaymentCategoryForm::nameKeyPress(QKeyEvent& event) {
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
    // The next control follows creation order: name, payMethod, then the cash box.
    focusNextControl();
    return true;
}

// Defined here and instantiated below for the three category tables only, so another T fails to
// link.
template <class T>
bool paymentCategoryNameTaken(const QString& name) {
    return recordNameTaken<T>(name);
}

template <class T>
bool askPaymentCategory(TPaymentCategoryForm& form, const std::optional<QString>& storedName,
                        const StoredCashFlag* storedCash) {
    // A refusal is told over the dialog, which stays open with what was typed.
    form.setOkCheck([&] {
        const QString typed = form.name->text();
        // Keeping the stored name passes: changing "Visa" and saving it still as "Visa" is
        // accepted, while another name held by any category, or any held name for a new category,
        // is refused.
        if (!(storedName && typed == *storedName) && paymentCategoryNameTaken<T>(typed)) {
            showMessageBox(QStringLiteral("這類別已存在."), &form);
            return false;
        }
        // The flag is compared first, so used(), which looks up documents, runs only when the user
        // changed the cash box on a stored category.
        if (storedCash && form.cash->isChecked() != storedCash->cash && storedCash->used()) {
            showMessageBox(storedCash->refusal, &form);
            return false;
        }
        return true;
    });
    return form.showModal() == mrOk;
}

// Explicit instantiations for the three tables that share this dialog.
template bool paymentCategoryNameTaken<SaleOrderCategory>(const QString&);
template bool paymentCategoryNameTaken<PurchaseOrderCategory>(const QString&);
template bool paymentCategoryNameTaken<DeliveryCategory>(const QString&);
template bool askPaymentCategory<SaleOrderCategory>(TPaymentCategoryForm&, const std::optional<QString>&,
                                                    const StoredCashFlag*);
template bool askPaymentCategory<PurchaseOrderCategory>(TPaymentCategoryForm&, const std::optional<QString>&,
                                                        const StoredCashFlag*);
template bool askPaymentCategory<DeliveryCategory>(TPaymentCategoryForm&, const std::optional<QString>&,
                                                   const StoredCashFlag*);
