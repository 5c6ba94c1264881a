// Actions of a form and their buttons (platform layer).
#include "ui/action.h"

#include <QAbstractButton>
#include <QKeyEvent>

#include "ui/application.h"
#include "ui/form.h"
#include "ui/numbergate.h"

namespace {

bool keypadKeyOfItsOwn(int key) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return true;
    switch (key) {
        case Qt::Key_Asterisk:
        case Qt::Key_Plus:
        case Qt::Key_Minus:
        case Qt::Key_Slash:
        case Qt::Key_Period:
        case Qt::Key_Comma:
            return true;
        default:
            return false;
    }
}

}  // namespace

QKeyCombination shortcutKeyOf(const QKeyEvent& event) {
    int key = event.key();
    Qt::KeyboardModifiers modifiers =
        event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                             Qt::MetaModifier | Qt::KeypadModifier);
    if (key == Qt::Key_Enter) key = Qt::Key_Return;
    if (!keypadKeyOfItsOwn(key)) modifiers &= ~Qt::KeypadModifier;
    return QKeyCombination(modifiers, Qt::Key(key));
}

Action::Action(Form* form, const QString& caption, QKeyCombination key, QKeyCombination secondKey)
    : QObject(form), m_caption(caption), m_key(key), m_secondKey(secondKey) {}

void Action::setCaption(const QString& caption) {
    m_caption = caption;
    for (const auto& button : m_buttons) {
        if (button) button->setText(caption);
    }
}

void Action::setKeys(QKeyCombination key, QKeyCombination secondKey) {
    m_key = key;
    m_secondKey = secondKey;
}

bool Action::matches(const QKeyEvent& event) const {
    const QKeyCombination pressed = shortcutKeyOf(event);
    const QKeyCombination none;
    return (m_key != none && pressed == m_key) || (m_secondKey != none && pressed == m_secondKey);
}

void Action::setEnabled(bool enabled) {
    m_enabled = enabled;
    for (const auto& button : m_buttons) {
        if (button) button->setEnabled(enabled);
    }
}

void Action::setVisible(bool visible) {
    m_visible = visible;
    for (const auto& button : m_buttons) {
        if (button) button->setVisible(visible);
    }
}

bool Action::execute() {
    if (!m_enabled) return false;
    // A command works on what the window's boxes hold: a number beyond reason in one of them
    // is asked about first, and a no stops the command. Escape's commands take nothing.
    if (m_key.key() != Qt::Key_Escape) {
        if (auto* form = qobject_cast<QWidget*>(parent()); form && !windowNumbersPass(form)) return false;
    }
    if (m_onExecute) m_onExecute();
    return true;
}

void Action::bind(QAbstractButton* button) {
    m_buttons.emplace_back(button);
    // The wait finds a button's command by it (a close command clicked during a wait).
    button->setProperty("boundAction", QVariant::fromValue<QObject*>(this));
    button->setText(m_caption);
    button->setEnabled(m_enabled);
    if (!m_visible) button->setVisible(false);
    connect(button, &QAbstractButton::clicked, this, [this] {
        // A click comes through Qt's frames, which an exception must not cross.
        try {
            execute();
        } catch (...) {
            Application::reportException(std::current_exception());
        }
    });
}
