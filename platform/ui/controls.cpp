// Password and upper-case edits, clickable labels and the busy cursor (platform layer).
#include "ui/controls.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QValidator>

namespace {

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

void setPasswordMode(QLineEdit* edit, bool on) {
    edit->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
    // The mask character is a style hint; the style sheet fixes it to '*' (42).
    edit->setStyleSheet(on ? QStringLiteral("QLineEdit { lineedit-password-character: 42; }")
                           : QString());
}

void setUpperCase(QLineEdit* edit) {
    edit->setValidator(new UpperCaseValidator(edit));
    edit->setText(edit->text());
}

ClickableLabel::ClickableLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}

BusyCursor::BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

BusyCursor::~BusyCursor() { QApplication::restoreOverrideCursor(); }
