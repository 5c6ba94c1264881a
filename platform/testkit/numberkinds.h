// Which boxes of a window take a number without saying what it is (platform test kit).
//
// Every box, grid column and input prompt that takes a number says what the number is
// (ui/numbergate.h), so that the one gate asks about a number beyond its kind. A box is
// taken to take a number when it takes keys as typed (codes and numbers do), when it is a
// spin box, when it has a validator, or when the window filled it with a number; a grid
// column when it takes keys as typed or its editable cells hold numbers. Those among them
// without a kind are listed, each as "<window class> <caption or object name>".
#pragma once

#include <QStringList>

class QWidget;

QStringList numbersWithoutKind(const QWidget& window);
