// A keyboard-wedge scanner's burst of keys (platform layer).
#include "ui/scanburst.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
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

// The character a key types into a code: printable, without a command's modifier. A code may
// hold letters (a scanner sends Shift with them) as well as digits.
bool typesCharacter(const QKeyEvent& event) {
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QString text = event.text();
    return text.size() == 1 && text.at(0).isPrint() && !text.at(0).isSpace();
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

// Watches the key presses of the whole program for those inside one area. An application
// filter sees a key before the widget's own filters, a cell editor's delegate among them,
// which would take the Return as the end of the edit.
class ScanWatch : public QObject {
  public:
    ScanWatch(QWidget* area, std::function<void(const QString&)> onScan)
        : QObject(area), m_area(area), m_scans(std::move(onScan)) {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !receiver->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(receiver);
        auto* key = static_cast<QKeyEvent*>(event);
        // A key goes through here once more when a widget leaves it to its parent, and when a
        // view hands the key that opened a cell editor on to the editor: one key, one look.
        // Qt makes its key events in the same place each time, and a scanner may send two
        // of the same key within a millisecond: the next key goes to the same widget again,
        // the same key on to another.
        const bool seen = event == m_lastEvent && key->timestamp() == m_lastTime && key->key() == m_lastKey &&
                          m_lastReceiver && widget != m_lastReceiver &&
                          (widget == m_lastReceiver->parentWidget() || m_lastReceiver->isAncestorOf(widget));
        m_lastEvent = event;
        m_lastTime = key->timestamp();
        m_lastKey = key->key();
        m_lastReceiver = widget;
        if (seen) return false;
        if (widget != m_area && !m_area->isAncestorOf(widget)) return false;
        return m_scans.take(widget, *key);
    }

  private:
    QWidget* m_area;
    ScanTaker m_scans;
    const QEvent* m_lastEvent = nullptr;
    quint64 m_lastTime = 0;
    int m_lastKey = 0;
    QPointer<QWidget> m_lastReceiver;
};

}  // namespace

ScanBurst::Key ScanBurst::press(const QKeyEvent& event) {
    const quint32 time = quint32(event.timestamp());
    const bool timed = time != 0;
    // The window system's clock is a 32-bit count of milliseconds: the gap survives its wrap.
    const bool fast = timed && m_lastTimed && quint32(time - m_last) <= scanKeyGapMs;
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

bool ScanTaker::take(QWidget* widget, const QKeyEvent& event) {
    const ScanBurst::Key kind = m_burst.press(event);
    auto* edit = qobject_cast<QLineEdit*>(widget);
    // A key that starts a run may start a burst: what the box holds before it is what it
    // shows again should the run end as a scan.
    if (kind == ScanBurst::Key::alone) {
        m_edit = edit;
        if (edit) {
            m_editText = edit->text();
            m_editCursor = edit->cursorPosition();
        }
    }
    if (kind != ScanBurst::Key::scan) return false;

    QAbstractItemView* view = nullptr;
    if (QWidget* editor = cellEditorOf(widget, &view)) {
        if (QAbstractItemDelegate* delegate = view->itemDelegateForIndex(view->currentIndex()))
            emit delegate->closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    } else if (edit && edit == m_edit) {
        edit->setText(m_editText);
        edit->setCursorPosition(m_editCursor);
    }
    // Copied: the handler may end the watch or the window this taker belongs to.
    const auto onScan = m_onScan;
    const QString code = m_burst.code();
    onScan(code);
    return true;
}

void takeScansIn(QWidget* area, std::function<void(const QString& code)> onScan) {
    new ScanWatch(area, std::move(onScan));
}
