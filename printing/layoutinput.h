// Numbers typed into the layout windows (printing layer). A position, width, count or row
// that does not convert, or that its stored field cannot hold, stops the drawing or the
// saving with a message that names the box; nothing is stored and the window stays open.
#pragma once

#include <QString>
#include <stdexcept>

#include "ui/numbergate.h"

class QLineEdit;
class QWidget;

class LayoutInputError : public std::runtime_error {
  public:
    LayoutInputError(QWidget* box, const QString& message);
    QWidget* box() const { return badBox; }
    QString message() const { return QString::fromStdString(what()); }

  private:
    QWidget* badBox;
};

// A box of a layout window for a number of kind (a length in millimetres, or a count of rows
// or characters), maxWidth pixels wide at most.
QLineEdit* layoutNumberEdit(QWidget* parent, NumberKind kind, int maxWidth);

// The whole number in edit, between low and high; label names the box in the message.
int layoutWholeNumber(const QLineEdit* edit, const QString& label, int low, int high);
// The real number in edit (a dot for the decimals, whatever the desktop's locale), above
// zero and at most high.
double layoutPositiveReal(const QLineEdit* edit, const QString& label, double high);

// Shows the error to the user over owner and puts the focus on the box that failed.
void showLayoutInputError(const LayoutInputError& error, QWidget* owner);
