// Boxes of stored numbers (see numberbox.h).
#include "numberbox.h"

#include <QLineEdit>
#include <QVariant>

#include "moneytext.h"

namespace {
// The two properties each box keeps: the exact text showStoredNumber put there and the unrounded
// number behind it. Comparing that text with the box's current text is how every reader below
// tells an untouched box from an edited one.
constexpr char shownTextProperty[] = "korvelShownText";
constexpr char storedNumberProperty[] = "korvelStoredNumber";
}  // namespace

void showStoredNumber(QLineEdit* box, double stored, int decimals) {
    const QString text = QString::fromStdString(formatReal(stored, decimals));
    box->setText(text);
    box->setProperty(shownTextProperty, text);
    box->setProperty(storedNumberProperty, stored);
}

std::optional<double> readNumberBox(const QLineEdit* box) {
    const QVariant shown = box->property(shownTextProperty);
    // While the text is still the shown one, the stored number wins over the text: stored 12.345
    // shown with 2 decimals as "12.35" reads back 12.345, not 12.35.
    if (shown.isValid() && shown.toString() == box->text()) return box->property(storedNumberProperty).toDouble();
    try {
        // Surrounding spaces are dropped first; a text that parseMoney rejects with
        // ConversionError gives nullopt.
        return parseMoney(box->text().trimmed().toStdString());
    } catch (const ConversionError&) {
        return std::nullopt;
    }
}

std::optional<double> untouchedStoredNumber(const QLineEdit* box) {
    const QVariant shown = box->property(shownTextProperty);
    if (!shown.isValid() || shown.toString() != box->text()) return std::nullopt;
    return box->property(storedNumberProperty).toDouble();
}

std::optional<double> shownStoredNumber(const QLineEdit* box) {
    const QVariant stored = box->property(storedNumberProperty);
    // Only the stored property is checked, not the text, so this answers even after the user typed
    // over the box.
    if (!stored.isValid()) return std::nullopt;
    return stored.toDouble();
}

void rebaseNumberBox(QLineEdit* box, double stored, int decimals) {
    // Only the properties change, not the box's text: a typed "7" stays and is read as 7, while
    // text equal to the new formatting of stored reads as stored.
    box->setProperty(shownTextProperty, QString::fromStdString(formatReal(stored, decimals)));
    box->setProperty(storedNumberProperty, stored);
}
