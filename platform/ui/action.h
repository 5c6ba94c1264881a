// Actions: the commands of a form (platform layer, on Qt Widgets). An action has a caption,
// up to two shortcut keys, enabled and visible states and one execute callback; buttons
// bound to it show its caption, follow its states and run it when clicked.
//
// Shortcuts are matched by the form itself (see form.h), not by Qt's shortcut map, so that
// they work the same in the program and in tests where no window is ever active. A key of
// the numeric keypad matches only when the shortcut names the keypad key (Qt::KeypadModifier);
// the keypad's Enter counts as Enter.
#pragma once

#include <QKeyCombination>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

class QAbstractButton;
class QKeyEvent;
class Form;

class Action : public QObject {
    Q_OBJECT
  public:
    // The action belongs to form, which matches its shortcuts. Keys: Qt::Key_F4,
    // Qt::Key_Escape, Qt::Key_Return, Qt::CTRL | Qt::Key_S, Qt::Key_4, ...; an empty key
    // combination (Qt::Key_unknown) means none.
    Action(Form* form, const QString& caption, QKeyCombination key = {},
           QKeyCombination secondKey = {});

    QString caption() const { return m_caption; }
    void setCaption(const QString& caption);

    QKeyCombination key() const { return m_key; }
    QKeyCombination secondKey() const { return m_secondKey; }
    void setKeys(QKeyCombination key, QKeyCombination secondKey = {});
    // True when event is one of the action's keys.
    bool matches(const QKeyEvent& event) const;

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);

    void onExecute(std::function<void()> callback) { m_onExecute = std::move(callback); }
    // Runs the callback when the action is enabled; true when it ran. Exceptions of the
    // callback reach the caller.
    bool execute();

    // Binds button: it takes the caption, enabled and visible states now and follows each
    // of them when the action changes it; a click runs the action. A window may still
    // re-caption or hide the button itself afterwards.
    void bind(QAbstractButton* button);

  private:
    QString m_caption;
    QKeyCombination m_key;
    QKeyCombination m_secondKey;
    bool m_enabled = true;
    bool m_visible = true;
    std::function<void()> m_onExecute;
    std::vector<QPointer<QAbstractButton>> m_buttons;
};

// The key of event in the form shortcuts are written in: keypad Enter as Enter, and the
// keypad flag kept only for keys that the main keyboard has apart (digits and operators).
QKeyCombination shortcutKeyOf(const QKeyEvent& event);
