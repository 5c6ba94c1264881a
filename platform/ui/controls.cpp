// Password and upper-case edits, clickable labels, radio groups and the busy cursor
// (platform layer).
#include "ui/controls.h"
#include "ui/textentry.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QValidator>
#include <algorithm>

namespace {

// Rewrites every input to its upper case in place and always answers Acceptable, so it never
// rejects a keystroke; it only changes what the box holds.
class UpperCaseValidator : public QValidator {
  public:
    using QValidator::QValidator;
    // QLineEdit runs the validator on typed and on set text alike.
    State validate(QString& input, int&) const override {
        input = input.toUpper();
        return Acceptable;
    }
};

}  // namespace

namespace {

// The boxes a user types into or chooses in; the line edit inside a combo or spin box is
// part of its box.
bool isInputBox(const QWidget* widget) {
    // Combo and spin boxes count as whole boxes. A line edit counts only when its parent is
    // neither, so the edit inside a combo or spin box is not listed a second time beside its box.
    if (qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
        qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QTextEdit*>(widget))
        return true;
    if (!qobject_cast<const QLineEdit*>(widget)) return false;
    const QWidget* parent = widget->parentWidget();
    return !(qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent));
}

QList<QWidget*> inputBoxes(const QWidget& window) {
    QList<QWidget*> boxes;
    // findChildren searches the whole tree, so boxes inside nested group boxes and tabs are found,
    // hidden ones included.
    for (QWidget* widget : window.findChildren<QWidget*>())
        if (isInputBox(widget)) boxes << widget;
    return boxes;
}

// How far label stands from box when it names it, smaller is nearer; -1 when it does not.
int labelDistance(const QRect& label, const QRect& box) {
    // Beside: the label ends left of the box (with slack), its vertical middle lies within the
    // box's height, and the gap is at most 150. Example: label right 90, box left 100, label
    // middle 110, box spanning 100 to 120 gives 10. Above: a label whose bottom is 95 over a box
    // top of 100 gives 150 + 5 = 155, more than any beside label.
    constexpr int slack = 4;
    constexpr int widestGapBeside = 150;
    constexpr int widestGapAbove = 24;
    const int middle = label.center().y();
    if (label.right() <= box.left() + slack && middle >= box.top() - slack &&
        middle <= box.bottom() + slack && box.left() - label.right() <= widestGapBeside)
        return std::max(0, box.left() - label.right());
    if (label.bottom() <= box.top() + slack && box.top() - label.bottom() <= widestGapAbove &&
        label.left() >= box.left() - 2 * slack && label.left() < box.right())
        // Beside comes first: a label above is taken only when none is beside.
        return widestGapBeside + std::max(0, box.top() - label.bottom());
    return -1;
}

}  // namespace

// Example: "&Name :" loses '&' to "Name :", then the colon and the blank before it, giving "Name".
// Both the ASCII and the full-width colon are removed, repeatedly.
QString captionName(const QString& caption) {
    QString name = caption;
    name.remove(QLatin1Char('&'));
    name = name.trimmed();
    while (name.endsWith(QLatin1Char(':')) || name.endsWith(QChar(0xFF1A)))
        name = name.chopped(1).trimmed();
    return name;
}

void pairLabel(QLabel* label, QWidget* box) {
    label->setBuddy(box);
    box->setAccessibleName(captionName(label->text()));
}

void pairLabelsWithBoxes(QWidget& window) {
    for (QWidget* box : inputBoxes(window)) {
        // A box that already has a name is left alone, so running this again on each show keeps
        // earlier pairings and names set by pairLabel.
        if (!box->accessibleName().isEmpty()) continue;
        QWidget* parent = box->parentWidget();
        if (!parent) continue;
        // Boxes placed by a layout that has not run yet stand nowhere.
        if (QLayout* layout = parent->layout()) layout->activate();
        QLabel* nearest = nullptr;
        int nearestDistance = 0;
        // Only labels that are direct children of the box's parent are candidates. A label that
        // already has a buddy is skipped, so one label names at most one box. On equal distances
        // the earlier child wins, because the test is strictly less.
        for (QObject* child : parent->children()) {
            auto* label = qobject_cast<QLabel*>(child);
            if (!label || label->buddy() || captionName(label->text()).isEmpty()) continue;
            const int distance = labelDistance(label->geometry(), box->geometry());
            if (distance >= 0 && (!nearest || distance < nearestDistance)) {
                nearest = label;
                nearestDistance = distance;
            }
        }
        if (nearest) pairLabel(nearest, box);
    }
}

QList<QWidget*> boxesLabelled(const QWidget& window, const QString& caption) {
    QList<QWidget*> boxes;
    for (QWidget* box : inputBoxes(window))
        if (box->accessibleName() == caption) boxes << box;
    return boxes;
}

QWidget* boxLabelled(const QWidget& window, const QString& caption) {
    const QList<QWidget*> boxes = boxesLabelled(window, caption);
    return boxes.isEmpty() ? nullptr : boxes.front();
}

void setPasswordMode(QLineEdit* edit, bool on) {
    edit->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
    // The mask character is a style hint; the style sheet fixes it to '*' (42).
    edit->setStyleSheet(on ? QStringLiteral("QLineEdit { lineedit-password-character: 42; }")
                           : QString());
    // What is typed unseen is a code (a password, a badge's barcode): an input method would
    // turn it into characters nobody sees.
    if (on) takeKeysAsTyped(edit);
}

void setUpperCase(QLineEdit* edit) {
    // The validator is parented to the edit and goes with it. Setting the text again runs the new
    // validator over what the box already holds, so existing text turns upper case too.
    edit->setValidator(new UpperCaseValidator(edit));
    edit->setText(edit->text());
}

QLineEdit* readOnlyEdit(QWidget* parent, const QString& text) {
    auto* edit = new QLineEdit(text, parent);
    edit->setReadOnly(true);
    return edit;
}

QLineEdit* upperCaseEdit(QWidget* parent, const QString& text) {
    auto* edit = new QLineEdit(text, parent);
    setUpperCase(edit);
    return edit;
}

Shape::Shape(QWidget* parent, Kind kind) : QWidget(parent), kind(kind) {
    // Clicks pass through to the widgets under the shape.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Shape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(pen);
    painter.setBrush(brush);
    // Shrinking by one keeps a one-pixel pen's right and bottom edges inside the widget. A shape 1
    // px wide has equal left and right, so the line drawn is vertical.
    const QRect bounds = rect().adjusted(0, 0, -1, -1);
    if (kind == ellipse)
        painter.drawEllipse(bounds);
    else if (height() == 1 || width() == 1)
        painter.drawLine(bounds.topLeft(), bounds.bottomRight());
    else
        painter.drawRect(bounds);
}

ClickableLabel::ClickableLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // Only a release inside the label counts, so a press dragged off the label and released
    // elsewhere is no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}

RadioGroup::RadioGroup(const QString& caption, QWidget* parent)
    : QGroupBox(caption, parent), m_buttons(new QButtonGroup(this)) {
    new QVBoxLayout(this);
    // idToggled fires for the button unchecked and for the one checked; only the checked one is
    // reported, so a change gives one signal.
    connect(m_buttons, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked) emit itemIndexChanged(id);
    });
}

void RadioGroup::setItems(const QStringList& items) {
    // Removing a button from the group before deleting it toggles nothing, so the cleared choice
    // is reported by hand, and only when there was one. New ids are 0 to n-1, matching the item
    // indexes.
    const bool wasChosen = itemIndex() >= 0;
    for (QAbstractButton* button : m_buttons->buttons()) {
        m_buttons->removeButton(button);
        delete button;
    }
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        layout()->addWidget(button);
        m_buttons->addButton(button, i);
    }
    if (wasChosen) emit itemIndexChanged(-1);
}

QStringList RadioGroup::items() const {
    QStringList texts;
    for (QAbstractButton* button : m_buttons->buttons()) texts << button->text();
    return texts;
}

QRadioButton* RadioGroup::button(int index) const {
    return static_cast<QRadioButton*>(m_buttons->button(index));
}

int RadioGroup::itemIndex() const { return m_buttons->checkedId(); }

void RadioGroup::setItemIndex(int index) {
    if (QRadioButton* chosen = button(index)) {
        chosen->setChecked(true);
        return;
    }
    QAbstractButton* checked = m_buttons->checkedButton();
    if (!checked) return;
    // An exclusive group never lets its last checked button go.
    m_buttons->setExclusive(false);
    checked->setChecked(false);
    m_buttons->setExclusive(true);
    // Unchecking gives only idToggled with false, which the constructor's handler ignores, hence
    // this signal.
    emit itemIndexChanged(-1);
}

// QApplication keeps override cursors on a stack: each destructor pops the cursor its constructor
// pushed.
BusyCursor::BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

BusyCursor::~BusyCursor() { QApplication::restoreOverrideCursor(); }

namespace {
// Four-digit year, two-digit month, day and 24-hour time, whatever the locale.
const QString programDateForm = QStringLiteral("yyyy/MM/dd");
const QString programTimeForm = QStringLiteral("hh:mm:ss");
}  // namespace

QString dateText(const QDate& date) { return date.toString(programDateForm); }

QString timeText(const QTime& time) { return time.toString(programTimeForm); }

QString dateTimeText(const QDateTime& moment) {
    return dateText(moment.date()) + QLatin1Char(' ') + timeText(moment.time());
}

void useProgramDateForm(QDateTimeEdit* edit, bool withTime) {
    edit->setCalendarPopup(true);
    // The same forms that dateText and dateTimeText print, so a box shows dates as lists and
    // receipts do.
    edit->setDisplayFormat(withTime ? programDateForm + QLatin1Char(' ') + programTimeForm
                                    : programDateForm);
}
