// Numbers typed into the layout windows (see layoutinput.h).
#include "layoutinput.h"

#include <QLineEdit>
#include <cmath>

#include "numbertext.h"
#include "shareddialogs.h"

QLineEdit* layoutNumberEdit(QWidget* parent, NumberKind kind, int maxWidth) {
    auto* edit = new QLineEdit(parent);
    setNumberKind(edit, kind);
    edit->setMaximumWidth(maxWidth);
    return edit;
}

// The message travels as the standard exception text, converted to std::string here and back again
// by message().
LayoutInputError::LayoutInputError(QWidget* box, const QString& message)
    : std::runtime_error(message.toStdString()), badBox(box) {}

int layoutWholeNumber(const QLineEdit* edit, const QString& label, int low, int high) {
    bool ok = false;
    // The text is trimmed and read in base 10; empty or non-digit text sets ok to false. Example:
    // with low 1 and high 1048576, "0" throws with the range "1 至 1048576".
    const int value = edit->text().trimmed().toInt(&ok, 10);
    if (!ok || value < low || value > high)
        throw LayoutInputError(const_cast<QLineEdit*>(edit),
                               QStringLiteral("「%1」必須是 %2 至 %3 的整數.")
                                   .arg(label)
                                   .arg(low)
                                   .arg(high));
    return value;
}

double layoutPositiveReal(const QLineEdit* edit, const QString& label, double high) {
    double value = 0;
    bool ok = true;
    try {
        value = textToReal(edit->text().toStdString());
    } catch (const ConversionError&) {
        ok = false;
    }
    // A failed conversion, infinity or NaN, zero or a negative value, and a value above high all
    // give the same message.
    if (!ok || !std::isfinite(value) || value <= 0 || value > high)
        throw LayoutInputError(const_cast<QLineEdit*>(edit),
                               QStringLiteral("「%1」必須是大於 0 而不超過 %2 的數字.").arg(label).arg(high));
    return value;
}

void showLayoutInputError(const LayoutInputError& error, QWidget* owner) {
    showMessageBox(error.message(), owner);
    // A null box leaves the focus where it was.
    if (error.box()) error.box()->setFocus();
}
