// The category dialog (see categoryform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typed.h"
#include "typedcursor.h"

#include "categoryform.h"

#include <QByteArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

#include "namedrecords.h"
#include "recordtext.h"
#include "shareddialogs.h"
#include "ui/controls.h"
#include "ui/numbergate.h"
#include "ui/textentry.h"

namespace {

// Sets the size in pixels, the same unit as the fixed geometries the dialog places its controls
// at.
QFont pixelFont(const QString& family, int pixels) {
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

// Puts a 100-pixel caption at x 30 and the edit at x 140 on the same row y, both 24 pixels high.
// Both are children of parent, which owns them. Only the edit is returned, since the caption is
// never touched again.
QLineEdit* labelledEdit(QWidget* parent, const QString& caption, int y, int width,
                        const QString& text = {}) {
    auto* label = new QLabel(caption, parent);
    label->setGeometry(30, y, 100, 24);
    auto* edit = new QLineEdit(text, parent);
    edit->setGeometry(140, y, width, 24);
    return edit;
}

// The whole number in edit within [low, high]; otherwise a message naming the box, the focus
// in it, and nothing.
std::optional<int64_t> wholeNumber(QLineEdit* edit, const QString& caption, int64_t low,
                                   int64_t high, QWidget* owner) {
    bool ok = false;
    // Trimming comes first, so " 42 " parses. A blank box or a text such as "12abc" leaves ok
    // false. A number outside the range fails the same way: with 0..100, "-1" parses but is below
    // low and gets the message.
    const qlonglong value = edit->text().trimmed().toLongLong(&ok);
    if (ok && value >= low && value <= high) return value;
    showMessageBox(QStringLiteral("「%1」必須是 %2 至 %3 的整數.").arg(caption).arg(low).arg(high),
                   owner);
    edit->setFocus(Qt::OtherFocusReason);
    return std::nullopt;
}

}  // namespace

// Controls sit at fixed pixel positions inside a 455 by 287 window. The customer-only panel is
// built for every category and left hidden, so one dialog class serves all three kinds.
TCategoryForm::TCategoryForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("類別設定"));
    setFont(pixelFont(QStringLiteral("細明體"), 16));
    resize(455, 287);

    // Created in tab order: name first, so it has the focus when the dialog opens.
    name = labelledEdit(this, QStringLiteral("類別名稱:"), 20, 260);
    initString = labelledEdit(this, QStringLiteral("首字串:"), 54, 120);
    setUpperCase(initString);
    count = labelledEdit(this, QStringLiteral("自動編號:"), 88, 120, QStringLiteral("1"));

    // The panel groups the two customer fields so askCategory can show them with one call. Its
    // children's y values (4 and 38) are relative to the panel's own top at 118.
    discountPanel = new QWidget(this);
    discountPanel->setGeometry(0, 118, 455, 76);
    discount = labelledEdit(discountPanel, QStringLiteral("購物折扣:"), 4, 80, QStringLiteral("0"));
    discount->setToolTip(QStringLiteral("0代表沒有折扣, 10代表九折."));
    setUpperCase(discount);
    expireDay = labelledEdit(discountPanel, QStringLiteral("到期日數:"), 38, 80, QStringLiteral("0"));
    expireDay->setToolTip(QStringLiteral("0代表不會到期, 365代表一年."));
    setUpperCase(expireDay);
    // The prefix and the counter make the codes of the category's records.
    setNumberKind(initString, NumberKind::code);
    setNumberKind(count, NumberKind::code);
    setNumberKind(discount, NumberKind::rate);
    setNumberKind(expireDay, NumberKind::days);
    // Hidden here so product and supplier categories never see the fields; askCategory shows the
    // panel only when T is CustomerCategory.
    discountPanel->hide();

    BitBtn1 = new QPushButton(QStringLiteral("儲存"), this);
    BitBtn1->setGeometry(122, 226, 92, 36);
    BitBtn2 = new QPushButton(QStringLiteral("關閉"), this);
    BitBtn2->setGeometry(240, 226, 92, 36);
    // Save goes through uSaveClick, so a blank name never reaches the OK result.
    connect(BitBtn1, &QPushButton::clicked, this, [this] { uSaveClick(); });
    // Close sets Cancel directly, with no check at all.
    bindModalResult(BitBtn2, mrCancel);
}

// Runs when the dialog is shown and places it in the middle of the screen.
void TCategoryForm::FormShow() { centreOnScreen(*this); }

// Strips code points up to 32 (space and the C0 controls) from both ends of a copy; the box keeps
// its own text. Example: "\t A " becomes "A" and passes, while "   " becomes empty and is refused.
void TCategoryForm::uSaveClick() {
    // Blanks and control characters at either end do not make a name.
    QString typed = name->text();
    while (!typed.isEmpty() && typed.front().unicode() <= 32) typed.remove(0, 1);
    while (!typed.isEmpty() && typed.back().unicode() <= 32) typed.chop(1);
    if (typed.isEmpty()) {
        showMessageBox(QStringLiteral("請先輸入資料."), this);
        name->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Only the name is checked here; duplicate names and the numbers are left to the check that
    // askCategory installs.
    setModalResult(mrOk);
}

// One template serves the three category tables. The customer flag selects the discount and days
// fields at compile time with if constexpr, so the other two T need not have those members.
template <class T>
dbReference<T> askCategory(QWidget* card, const dbReference<T>& changing) {
    constexpr bool customer = std::is_same_v<T, CustomerCategory>;
    TCategoryForm form(card);
    std::optional<QString> storedName;
    // When editing, the stored record fills the boxes. storedName remembers its name so that
    // keeping the name unchanged is not refused as a duplicate of itself.
    if (!changing.isNull()) {
        dbCursor<T> stored;
        const T* category = stored.at(changing);
        storedName = fromRecord(category->name);
        form.name->setText(*storedName);
        form.initString->setText(fromRecord(category->initString));
        form.count->setText(QString::number(category->count));
        if constexpr (customer) {
            form.discount->setText(QString::number(category->discount));
            form.expireDay->setText(QString::number(category->expireDay));
        }
    }
    if constexpr (customer) form.discountPanel->show();

    // A refused entry is told over the dialog, which stays open with what was typed.
    dbReference<T> result;
    // result is set only on the paths that write a record, so a refused attempt leaves it null.
    form.setOkCheck([&] {
        const QString typed = form.name->text();
        // The duplicate test is skipped only when editing and the text equals the stored name
        // exactly. The text is not trimmed, so a name that differs only by a trailing blank counts
        // as changed.
        if (!(storedName && typed == *storedName) && recordNameTaken<T>(typed)) {
            showMessageBox(QStringLiteral("這類別已存在."), &form);
            return false;
        }
        // Every number is read before anything is written, so a bad one stores nothing.
        const auto counter = wholeNumber(form.count, QStringLiteral("自動編號"), 0,
                                         std::numeric_limits<int32_t>::max(), &form);
        // The range 0..2147483647 ensures the int32_t cast in fill cannot wrap; a value such as
        // 3000000000 is refused by wholeNumber instead.
        if (!counter) return false;
        // These stay 0 for product and supplier categories, which store neither field.
        int64_t percent = 0, days = 0;
        if constexpr (customer) {
            // A discount of 0..100 fits the int8_t it is stored in. The days range 0..32767 is
            // exactly the range of int16_t.
            const auto d = wholeNumber(form.discount, QStringLiteral("購物折扣"), 0, 100, &form);
            if (!d) return false;
            const auto e = wholeNumber(form.expireDay, QStringLiteral("到期日數"), 0,
                                       std::numeric_limits<int16_t>::max(), &form);
            if (!e) return false;
            percent = *d;
            days = *e;
        }

        // The record's char* fields point into these UTF-8 buffers, which stay alive until the
        // lambda returns, after insert or update has run.
        const QByteArray nameText = typed.toUtf8();
        const QByteArray prefixText = form.initString->text().toUtf8();
        // One filler serves both paths, so a new category and a changed one get the same fields
        // written.
        auto fill = [&](T& category) {
            category.name = const_cast<char*>(nameText.constData());
            category.initString = const_cast<char*>(prefixText.constData());
            category.count = int32_t(*counter);
            if constexpr (customer) {
                category.discount = int8_t(percent);
                category.expireDay = int16_t(days);
            }
        };
        // A new category is built on the stack and inserted; result takes the reference of the new
        // record.
        if (changing.isNull()) {
            T category;
            fill(category);
            result = insert(category);
            return true;
        }
        // A changed category is reopened through an update cursor, overwritten in place and
        // written back. Its reference stays the same.
        dbCursor<T> stored(dbCursor<T>::dbCursorForUpdate);
        fill(*stored.at(changing));
        stored.update();
        result = changing;
        return true;
    });
    // Any close other than OK returns null, whatever result holds.
    return form.showModal() == mrOk ? result : dbReference<T>();
}

// These explicit instantiations exist because the template body lives only in this file; these
// three are the only T that callers can link against.
template dbReference<ProductCategory> askCategory(QWidget*, const dbReference<ProductCategory>&);
template dbReference<SupplierCategory> askCategory(QWidget*, const dbReference<SupplierCategory>&);
template dbReference<CustomerCategory> askCategory(QWidget*, const dbReference<CustomerCategory>&);
