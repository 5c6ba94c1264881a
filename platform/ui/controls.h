// Thin helpers where a control of the program behaves otherwise than the plain Qt widget
// (platform layer, on Qt Widgets): password and upper-case edits, labels that take clicks,
// radio groups chosen by index, and the busy cursor. Everything else (combo boxes, check
// boxes, date pickers, tabs, images) is the Qt widget itself.
#pragma once

#include <QGroupBox>
#include <QBrush>
#include <QLabel>
#include <QPen>
#include <QStringList>

class QButtonGroup;
class QDate;
class QDateTime;
class QDateTimeEdit;
class QLineEdit;
class QTime;
class QRadioButton;

// Dates and times on screen and on paper in the program's own numeric form, yyyy/mm/dd and
// hh:mm:ss, whatever the machine's locale: a shop reads the same dates in every window, on
// its receipts and in its lists.
QString dateText(const QDate& date);
QString timeText(const QTime& time);
QString dateTimeText(const QDateTime& moment);  // date, a blank, time
// A date (or date-and-time) box showing that form, with the calendar pop-up.
void useProgramDateForm(QDateTimeEdit* edit, bool withTime = false);

// Password mode shows one '*' per character (the style's own mask character otherwise), and
// the box takes keys as typed whatever the input method (ui/textentry.h).
void setPasswordMode(QLineEdit* edit, bool on);

// Upper-case mode turns every letter typed or set into its capital.
void setUpperCase(QLineEdit* edit);

// A line edit in parent starting with text: read-only (a box the window fills), or in
// upper-case mode (codes and names typed at the counter).
QLineEdit* readOnlyEdit(QWidget* parent, const QString& text = {});
QLineEdit* upperCaseEdit(QWidget* parent, const QString& text = {});

// Labels and the boxes they name. A box carries its label's caption (without the colon)
// as its accessible name, so a screen reader says which box is which, and the label has the
// box as its buddy. Tests drive windows by the same names through boxLabelled.
//
// pairLabel pairs one label with its box, where a window knows which belong together.
// pairLabelsWithBoxes pairs every input box of window (line edits, combo boxes, spin and
// date boxes, text boxes) that has no name yet with the label beside it: the nearest label
// of the same parent on its left whose middle is within the box's height, else the nearest
// one just above it and starting over it. Form calls it each time a form is shown.
void pairLabel(QLabel* label, QWidget* box);
void pairLabelsWithBoxes(QWidget& window);
// The caption as an accessible name: blanks, a trailing colon and '&' marks taken off.
QString captionName(const QString& caption);
// The input boxes of window (hidden ones included) whose accessible name is caption, in
// the order of the window's children; empty when none.
QList<QWidget*> boxesLabelled(const QWidget& window, const QString& caption);
QWidget* boxLabelled(const QWidget& window, const QString& caption);  // the first, or null

// A label that reports a click of the left mouse button.
class ClickableLabel : public QLabel {
    Q_OBJECT
  public:
    explicit ClickableLabel(const QString& text = {}, QWidget* parent = nullptr);

  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A captioned group of radio buttons, one per item, of which at most one is chosen; windows
// read and set the choice by its index, as the records store it.
class RadioGroup : public QGroupBox {
    Q_OBJECT
  public:
    explicit RadioGroup(const QString& caption = {}, QWidget* parent = nullptr);

    // Replaces the buttons; nothing is chosen afterwards.
    void setItems(const QStringList& items);
    QStringList items() const;
    QRadioButton* button(int index) const;

    // The chosen item; -1 when none.
    int itemIndex() const;
    // -1 or an index outside the items chooses none.
    void setItemIndex(int index);

  signals:
    // The choice changed, by the user or by setItemIndex.
    void itemIndexChanged(int index);

  private:
    QButtonGroup* m_buttons;
};

// A drawn shape, outlined with its pen and filled with its brush: the border of a printed
// card, a dividing line (a rectangle 1 px wide or high), a circle. Takes no input.
class Shape : public QWidget {
    Q_OBJECT
  public:
    enum Kind { rectangle, ellipse };
    explicit Shape(QWidget* parent = nullptr, Kind kind = rectangle);

    Kind kind;
    QPen pen{Qt::black};
    QBrush brush{Qt::white};

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// The busy cursor while the object lives; nested ones restore in order.
class BusyCursor {
  public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};
