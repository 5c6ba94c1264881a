// Small text helpers shared by the sale screen's source files (point of sale): amounts and
// quantities as the grid and boxes show them, and reading them back.
#pragma once

#include <QKeyEvent>
#include <QString>
#include <string>

#include "moneytext.h"

namespace saleText {

inline QString fromStd(const std::string& text) { return QString::fromStdString(text); }
// An amount with the shop's decimals, no separators.
inline QString amount(double value) { return fromStd(formatReal(value, -1)); }
// A quantity: whole numbers without decimals, others with two.
inline QString quantityText(double value) { return fromStd(formatMoney2dp(value)); }
// A text the screen wrote or the user typed, as a number; throws ConversionError.
inline double number(const QString& text) { return parseMoney(text.trimmed().toStdString()); }
// The same, with fallback for a text that is not a number.
inline double numberOr(const QString& text, double fallback) {
    try {
        return number(text);
    } catch (const ConversionError&) {
        return fallback;
    }
}
inline bool isEnter(const QKeyEvent& event) {
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}
// A text for the pole display.
inline std::string display(double value) { return formatReal(value, -1); }

}  // namespace saleText
