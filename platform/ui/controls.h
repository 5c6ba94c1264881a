// Thin helpers where a control of the program behaves otherwise than the plain Qt widget
// (platform layer, on Qt Widgets): password and upper-case edits, labels that take clicks,
// and the busy cursor. Everything else (combo boxes, check boxes, radio buttons, date
// pickers, tabs, images) is the Qt widget itself.
#pragma once

#include <QLabel>

class QLineEdit;

// Password mode shows one '*' per character (the style's own mask character otherwise).
void setPasswordMode(QLineEdit* edit, bool on);

// Upper-case mode turns every letter typed or set into its capital.
void setUpperCase(QLineEdit* edit);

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

// The busy cursor while the object lives; nested ones restore in order.
class BusyCursor {
  public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};
