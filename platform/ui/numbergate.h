// What a number typed into a window is, and the one gate every such number passes before a
// window takes it (platform layer, on Qt Widgets).
//
// Every box, grid column and input prompt that takes a number says what the number is: a
// quantity, a unit price or cost, an amount of money, points, pages or copies, a rate, days,
// a length or a count of a layout, or a code (a barcode, a document or record number). Each
// kind but code has a bound that a shop's own numbers never meet, while a barcode that landed
// in the box does: a scanner set to a slow pace, or to end its code with Tab or with nothing,
// is never seen to burst, and its code then reads as a number. Such a number is asked about ("<caption>是否<typed>嗎?")
// before the window takes it, on every road: Return, Tab, leaving the box, and any command
// of the window (its key or its button). No leaves the box as it was and stops the key or
// the command; yes takes the number as typed, and it is not asked about again.
//
// A window may judge a box against a bound of its own (a product's prices, a sale's total):
// setNumberBound. The question comes from the program's own yes/no box, which the
// application installs (setNumberQuestion); without one every number is taken.
#pragma once

#include <QString>
#include <functional>
#include <optional>

class QAbstractSpinBox;
class QLineEdit;
class QWidget;

enum class NumberKind {
    code,      // a barcode, a product, customer or document number: no bound
    quantity,  // sold, bought, corrected, counted, a least stock
    price,     // a unit price or a cost
    money,     // an amount: a cash record, an expense, a deposit, the drawer's balance
    points,    // a member's points
    pages,     // pages or copies to print
    rate,      // a percentage: a commission, a discount rate
    days,      // a number of days
    length,    // a length on paper or screen in millimetres, a type size in points
    count,     // rows, columns or labels of a layout, lines on a page, a place in a sheet
};

// The highest number of kind (in size: a negative number counts as its size) taken without a
// question; infinity for a code.
double numberKindBound(NumberKind kind);
// The kind's name in English, for messages of tests.
const char* numberKindName(NumberKind kind);

// Says what box takes. The box takes keys as typed whatever the input method (textentry.h).
// Its caption in the question is its accessible name (the label beside it, see controls.h)
// unless setNumberCaption gives another.
void setNumberKind(QLineEdit* box, NumberKind kind);
// A spin box: its inner edit is judged.
void setNumberKind(QAbstractSpinBox* box, NumberKind kind);
// The kind box (a line edit or spin box) was given; nullopt when none.
std::optional<NumberKind> numberKindOf(const QWidget* box);

// A bound of box's own in place of its kind's, asked each time the box is judged.
using NumberBound = std::function<double()>;
void setNumberBound(QWidget* box, NumberBound bound);
// The bound box is judged against now: its own, else its kind's.
double numberBoundOf(const QWidget* box);
void setNumberCaption(QWidget* box, const QString& caption);

// Judges the number typed into box (or the box whose inner edit it is) when its text has
// changed since it was last taken: true to go on. Beyond its bound the user is asked; on no
// the box shows again what it held, selected, with the keyboard in it, and false comes back.
// A box without a kind, a code, a text that is no number, and a number within the bound pass.
bool numberGatePasses(QWidget* box);
// True when box holds a number the user was asked about and answered yes for: a window's own
// check of the same number asks no second time.
bool numberAnsweredYes(const QWidget* box);
// Judges every box with a kind inside window, in the order of its children; false at the
// first one the user answered no for.
bool windowNumbersPass(QWidget* window);

// The text of the number in text ("1,234.5" -> 1234.5); nullopt when it is no number.
std::optional<double> typedNumber(const QString& text);

// True to take value: it is within bound, or the user answered yes to
// "<caption>是否<typed>嗎?" (typed trimmed) over owner.
bool numberAnswered(const QString& caption, double value, double bound, const QString& typed,
                    QWidget* owner);

// The program's yes/no question; returns the one it replaces.
using NumberQuestion = std::function<bool(const QString& question, QWidget* owner)>;
NumberQuestion setNumberQuestion(NumberQuestion question);
