// A keyboard-wedge scanner's burst of keys (platform layer).
#include "ui/scanburst.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QPointer>
#include <QWidget>
#include <utility>

namespace {

bool isModifierKey(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
            return true;
        default:
            return false;
    }
}

bool isReturn(const QKeyEvent& event) {
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

// The cell editor of an item view that w is, when it is one.
QWidget* cellEditorOf(QWidget* w, QAbstractItemView** viewOut) {
    QWidget* viewport = w ? w->parentWidget() : nullptr;
    auto* view = viewport ? qobject_cast<QAbstractItemView*>(viewport->parentWidget()) : nullptr;
    if (!view || view->viewport() != viewport) return nullptr;
    const QModelIndex current = view->currentIndex();
    if (!current.isValid() || view->indexWidget(current) != w) return nullptr;
    *viewOut = view;
    return w;
}

// The box whose text w's keys change: w itself (a line edit, a text of several lines), or
// the line edit inside a combo box or spin box, which get the keys and hand them on to it.
QWidget* textBoxOf(QWidget* w) {
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)) return w;
    if (qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w))
        return w->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    return nullptr;
}

QString textIn(const QWidget* box, int* cursor) {
    if (const auto* edit = qobject_cast<const QLineEdit*>(box)) {
        *cursor = edit->cursorPosition();
        return edit->text();
    }
    const auto* lines = static_cast<const QPlainTextEdit*>(box);
    *cursor = lines->textCursor().position();
    return lines->toPlainText();
}

void putText(QWidget* box, const QString& text, int cursor) {
    if (auto* edit = qobject_cast<QLineEdit*>(box)) {
        edit->setText(text);
        edit->setCursorPosition(cursor);
        return;
    }
    auto* lines = static_cast<QPlainTextEdit*>(box);
    lines->setPlainText(text);
    QTextCursor at = lines->textCursor();
    at.setPosition(cursor);
    lines->setTextCursor(at);
}

}  // namespace

ScanBurst::Key ScanBurst::press(const QKeyEvent& event) {
    const quint32 time = quint32(event.timestamp());
    const bool timed = time != 0;
    // The window system's clock is a 32-bit count of milliseconds: the gap survives its wrap.
    const bool fast = timed && m_lastTimed && quint32(time - m_last) <= scanKeyGapMs;
    // A key held down repeats at about a scanner's pace once its repeat delay (a quarter of a
    // second or more) has passed: its repeats are no part of a burst. X marks a key pressed
    // again at once after its release as a repeat too, the second 1 of a scanner's 47110001
    // among them: such a "repeat" follows its key within a scanner's gap, a held key's first
    // repeat never does.
    if (event.isAutoRepeat() && (!fast || m_held)) {
        m_held = true;
        forget();
        return Key::alone;
    }
    m_held = false;
    m_last = time;
    m_lastTimed = timed;
    // A key at a person's pace starts afresh.
    if (!fast) m_run.clear();

    if (isModifierKey(event.key())) return fast ? Key::following : Key::alone;
    if (isReturn(event)) {
        const QString run = std::exchange(m_run, QString());
        if (!fast) return Key::alone;
        if (run.size() < shortestScan) return Key::following;
        m_code = run;
        return Key::scan;
    }
    if (typesCharacter(event)) {
        m_run += event.text();
    } else {
        m_run.clear();
    }
    return fast ? Key::following : Key::alone;
}

bool ScanBurst::typesCharacter(const QKeyEvent& event) {
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QString text = event.text();
    return text.size() == 1 && text.at(0).isPrint() && !text.at(0).isSpace();
}

bool ScanBurst::isModifier(const QKeyEvent& event) { return isModifierKey(event.key()); }

void ScanBurst::forget() {
    m_lastTimed = false;
    m_run.clear();
}

bool ScanTaker::seen(QWidget* widget, const QKeyEvent& event) {
    // A key goes through a form's steps once more when a widget leaves it to its parent, and
    // when a view hands the key that opened a cell editor on to the editor: one key, one
    // look. The next key of a scanner goes to the same widget again, the same key on to
    // another.
    const bool again = &event == m_lastEvent && event.timestamp() == m_lastTime && event.key() == m_lastKey &&
                       m_lastReceiver && widget != m_lastReceiver &&
                       (widget == m_lastReceiver->parentWidget() || m_lastReceiver->isAncestorOf(widget));
    m_lastEvent = &event;
    m_lastTime = event.timestamp();
    m_lastKey = event.key();
    m_lastReceiver = widget;
    return again;
}

void ScanTaker::pass(QWidget* widget, const QKeyEvent& event) {
    if (seen(widget, event)) return;
    m_burst.forget();
    m_box = nullptr;
}

bool ScanTaker::take(QWidget* widget, const QKeyEvent& event) {
    if (seen(widget, event)) return false;
    const ScanBurst::Key kind = m_burst.press(event);
    QWidget* box = textBoxOf(widget);
    // A key that starts a run may start a burst: what the box holds before it is what it
    // shows again should the run end as a scan.
    if (kind == ScanBurst::Key::alone) {
        m_box = box;
        if (box) m_boxText = textIn(box, &m_boxCursor);
    }
    if (kind != ScanBurst::Key::scan) return false;

    QAbstractItemView* view = nullptr;
    if (QWidget* editor = cellEditorOf(widget, &view)) {
        if (QAbstractItemDelegate* delegate = view->itemDelegateForIndex(view->currentIndex()))
            emit delegate->closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    } else if (box && box == m_box) {
        putText(box, m_boxText, m_boxCursor);
    }
    // Copied: the handler may end the watch or the window this taker belongs to.
    const auto onScan = m_onScan;
    const QString code = m_burst.code();
    onScan(code);
    return true;
}
