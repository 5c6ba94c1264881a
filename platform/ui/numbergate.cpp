// The number gate (see numbergate.h).
#include "ui/numbergate.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScopedValueRollback>
#include <QTimer>
#include <QVariant>
#include <cmath>
#include <limits>

#include "ui/controls.h"
#include "ui/textentry.h"

namespace {

constexpr char kindProperty[] = "korvelNumberKind";
// The text the box held when its number was last taken (or the program set it).
constexpr char takenTextProperty[] = "korvelNumberTaken";
constexpr char captionProperty[] = "korvelNumberCaption";
// The text the user answered yes for.
constexpr char answeredProperty[] = "korvelNumberAnswered";

struct BoundHolder : QObject {
    NumberBound bound;
};
constexpr char boundObjectName[] = "korvelNumberBound";

NumberQuestion& question() {
    static NumberQuestion q;
    return q;
}

// One question at a time: the focus leaving the box for the question itself, or a command
// run while it is open, judges nothing.
bool asking = false;
// The focus is leaving a box: it goes back there once the focus change has ended, never in
// the middle of it.
bool leaving = false;

QLineEdit* judgedEdit(QWidget* w) {
    for (; w; w = w->parentWidget()) {
        if (w->property(kindProperty).isValid()) {
            if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit;
            if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) return spin->findChild<QLineEdit*>();
            return nullptr;
        }
        // Only a spin box's own edit looks up to its box.
        if (!qobject_cast<QAbstractSpinBox*>(w->parentWidget())) return nullptr;
    }
    return nullptr;
}

// The box that carries the kind, bound and caption of edit: itself, or its spin box.
QWidget* carrier(QLineEdit* edit) {
    if (edit->property(kindProperty).isValid()) return edit;
    return edit->parentWidget();
}

// Leaving a box is one of the roads that take its number. Leaving it because another window
// came up (the question itself), a menu opened or the window is going away takes nothing.
class LeaveGuard : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // What a box shows when the keyboard comes to it, before anything is typed, is what it
        // goes back to (a spin box fills its edit only once it is shown).
        if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut) return false;
        QLineEdit* edit = judgedEdit(static_cast<QWidget*>(watched));
        if (!edit) return false;
        if (event->type() == QEvent::FocusIn) {
            if (!edit->isModified()) edit->setProperty(takenTextProperty, edit->text());
        } else {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason || !edit->isVisible())
                return false;
            const QScopedValueRollback<bool> away(leaving, true);
            if (!numberGatePasses(edit)) {
                // Back once the focus change under way has ended.
                QWidget* box = static_cast<QWidget*>(watched);
                QTimer::singleShot(0, box, [box] { box->setFocus(Qt::OtherFocusReason); });
            }
        }
        return false;
    }
};

LeaveGuard* leaveGuard() {
    static auto* guard = new LeaveGuard(qApp);
    return guard;
}

// box: the edit itself, or the spin box around it (which takes the focus events itself).
void watch(QLineEdit* edit, QWidget* box) {
    edit->setProperty(takenTextProperty, edit->text());
    // What the program puts in the box is its own: only what the user typed is judged.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit](const QString& text) {
        if (!edit->isModified()) edit->setProperty(takenTextProperty, text);
    });
    box->installEventFilter(leaveGuard());
}

}  // namespace

double numberKindBound(NumberKind kind) {
    switch (kind) {
        case NumberKind::code:
            return std::numeric_limits<double>::infinity();
        // No small shop sells, buys, corrects or counts ten thousand of one product at once.
        case NumberKind::quantity:
            return 10000;
        // A price of ten thousand or more is asked about unless the window judges it against
        // the product's own prices.
        case NumberKind::price:
            return 10000;
        // No cash record, expense or drawer of a small shop reaches a million; every
        // eight-digit code but those starting 00 does.
        case NumberKind::money:
            return 1000000;
        case NumberKind::points:
            return 1000000;
        // No label run or copy count a shop prints reaches five thousand pages.
        case NumberKind::pages:
            return 5000;
        // Percentages: a commission or a mark-up beyond ten times the price is no rate.
        case NumberKind::rate:
            return 1000;
        // Ten years.
        case NumberKind::days:
            return 3660;
        // No paper, label or type is a metre.
        case NumberKind::length:
            return 1000;
        // No layout has a thousand rows, columns or labels across.
        case NumberKind::count:
            return 1000;
    }
    return std::numeric_limits<double>::infinity();
}

const char* numberKindName(NumberKind kind) {
    switch (kind) {
        case NumberKind::code: return "code";
        case NumberKind::quantity: return "quantity";
        case NumberKind::price: return "price";
        case NumberKind::money: return "money";
        case NumberKind::points: return "points";
        case NumberKind::pages: return "pages";
        case NumberKind::rate: return "rate";
        case NumberKind::days: return "days";
        case NumberKind::length: return "length";
        case NumberKind::count: return "count";
    }
    return "?";
}

void setNumberKind(QLineEdit* box, NumberKind kind) {
    const bool watched = box->property(kindProperty).isValid();
    box->setProperty(kindProperty, int(kind));
    takeKeysAsTyped(box);
    if (!watched) watch(box, box);
}

void setNumberKind(QAbstractSpinBox* box, NumberKind kind) {
    const bool watched = box->property(kindProperty).isValid();
    box->setProperty(kindProperty, int(kind));
    if (auto* edit = box->findChild<QLineEdit*>(); edit && !watched) watch(edit, box);
}

std::optional<NumberKind> numberKindOf(const QWidget* box) {
    const QVariant kind = box->property(kindProperty);
    if (!kind.isValid()) return std::nullopt;
    return NumberKind(kind.toInt());
}

void setNumberBound(QWidget* box, NumberBound bound) {
    auto* holder = box->findChild<BoundHolder*>(boundObjectName, Qt::FindDirectChildrenOnly);
    if (!holder) {
        holder = new BoundHolder;
        holder->setObjectName(boundObjectName);
        holder->setParent(box);
    }
    holder->bound = std::move(bound);
}

double numberBoundOf(const QWidget* box) {
    if (auto* holder = box->findChild<BoundHolder*>(boundObjectName, Qt::FindDirectChildrenOnly);
        holder && holder->bound)
        return holder->bound();
    const std::optional<NumberKind> kind = numberKindOf(box);
    return kind ? numberKindBound(*kind) : std::numeric_limits<double>::infinity();
}

void setNumberCaption(QWidget* box, const QString& caption) { box->setProperty(captionProperty, caption); }

std::optional<double> typedNumber(const QString& text) {
    QString plain = text.trimmed();
    plain.remove(QLatin1Char(','));
    if (plain.isEmpty()) return std::nullopt;
    bool ok = false;
    const double value = plain.toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

bool numberAnswered(const QString& caption, double value, double bound, const QString& typed, QWidget* owner) {
    if (std::abs(value) <= bound || !question() || asking) return true;
    const QScopedValueRollback<bool> busy(asking, true);
    return question()(caption + QStringLiteral("是否") + typed.trimmed() + QStringLiteral("嗎?"), owner);
}

bool numberGatePasses(QWidget* w) {
    QLineEdit* edit = judgedEdit(w);
    if (!edit || asking) return true;
    const QString text = edit->text();
    const QString taken = edit->property(takenTextProperty).toString();
    if (text == taken) return true;
    QWidget* box = carrier(edit);
    const std::optional<double> value = typedNumber(text);
    // Not a number: the window's own check says what is wrong with it.
    if (!value) return true;
    QString caption = box->property(captionProperty).toString();
    if (caption.isEmpty()) caption = box->accessibleName();
    const double bound = numberBoundOf(box);
    if (numberAnswered(caption, *value, bound, text, box->window())) {
        edit->setProperty(takenTextProperty, text);
        if (std::abs(*value) > bound) edit->setProperty(answeredProperty, text);
        return true;
    }
    edit->setText(taken);
    // A spin box holds its value apart from its edit's text.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(box)) spin->interpretText();
    edit->selectAll();
    if (!leaving && !box->hasFocus()) box->setFocus(Qt::OtherFocusReason);
    return false;
}

bool numberAnsweredYes(const QWidget* box) {
    QLineEdit* edit = judgedEdit(const_cast<QWidget*>(box));
    if (!edit) return false;
    const QVariant answered = edit->property(answeredProperty);
    return answered.isValid() && answered.toString() == edit->text();
}

bool windowNumbersPass(QWidget* window) {
    const QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        if (!w->property(kindProperty).isValid()) continue;
        // A box of a window opened inside this one (a child form) is that window's.
        if (w->window() != window->window()) continue;
        if (!numberGatePasses(w)) return false;
    }
    return true;
}

NumberQuestion setNumberQuestion(NumberQuestion q) { return std::exchange(question(), std::move(q)); }
