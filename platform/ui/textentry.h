// What a user enters into a text box of the program (platform layer, on Qt Widgets).
//
// Texts are stored as NUL-terminated UTF-8, so a NUL pasted into a name would cut the name
// there without a word, and the other control characters are invisible on screen, lost or
// garbled on receipts, the pole display and in workbooks. Qt's boxes take them from the
// clipboard, a drop or an input method as they come. One rule therefore holds for every
// box of the program: such characters are taken out as soon as they are entered, and the
// user is told so.
//
// The Application guards each line edit, plain-text and rich-text box when Qt polishes it
// (before it is first shown), item views' cell editors included, so no window does this
// itself. The guard acts on what the user enters: in a line edit on its edits only (text
// the program sets is its own); in a multi-line box on every change while it is editable.
#pragma once

#include <QString>
#include <functional>
#include <initializer_list>

class QLineEdit;
class QWidget;

// A character no stored text keeps: the C0 controls, DEL and the C1 controls. A multi-line
// box keeps tabs and line breaks (a carriage return and line feed together make one line
// feed). A one-line box turns a tab into a blank, and a line break inside the text too, so
// words pasted from several lines stay apart; line breaks at its start and end go, as a
// copied spreadsheet cell ends with one.
QString withoutControlCharacters(const QString& text, bool multiLine = false);
// How many characters withoutControlCharacters takes out of text (blanks in place of tabs
// and line breaks are not counted).
int controlCharactersRemoved(const QString& text, bool multiLine = false);

// Guards box when it is a QLineEdit, QPlainTextEdit or QTextEdit (once; other widgets are
// left alone). The Application calls it for every widget it polishes.
void guardTextEntry(QWidget* box);

// Boxes that take a code or a number (a scanned barcode, a product or customer number, the
// sale screen's keypad commands, a quantity, a price, an amount) take the keys as they are
// typed, whatever the input method's state: a shop types its names through chewing and
// leaves it on, and a keyboard-wedge scanner then types its digits and Enter into the same
// input method, which turns them into zhuyin and commits them with the Enter. Turning the
// widget attribute Qt::WA_InputMethodEnabled off does not help on Qt 6.4 (an editable
// QLineEdit still answers the input method's "enabled?" question with yes, and ibus goes
// on converting); what the input method plugins of ibus and fcitx5 both obey is that
// answer, which such a box gives as "no" whenever asked, so key presses reach it as typed.
// Its hints also ask for Latin text without prediction, for input methods that read them.
//
// What no code holds is taken out of what the user enters into such a box, and the user is
// told: zhuyin and its tone marks, the CJK and full-width punctuation and the full-width
// forms of letters and digits (pasted, or typed before the box was made one).
void takeKeysAsTyped(QLineEdit* box);
void takeKeysAsTyped(std::initializer_list<QLineEdit*> boxes);
bool takesKeysAsTyped(const QWidget* box);
// Whether c is a character no code holds.
bool isNeverInCode(QChar c);

// Told, after the box holds its cleaned text, that characters were taken out of what the
// user entered into box: control characters, or characters no code holds in a box that
// takes keys as typed. The application layer installs the message box that says so;
// without one the cleaning is silent. Returns the notice it replaces.
enum class TakenOut { controlCharacters, notInCode };
using TextEntryNotice = std::function<void(QWidget* box, TakenOut what)>;
TextEntryNotice setTextEntryNotice(TextEntryNotice notice);
