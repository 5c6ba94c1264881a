// Boxes that take a number without a kind (see numberkinds.h).
#include "numberkinds.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>

#include "ui/numbergate.h"
#include "ui/stringgridview.h"
#include "ui/textentry.h"

namespace {

// The box is named by its accessible name, else its object name, else "(unnamed <class>)", with
// the window's class in front. For a window of class SaleForm and a box with object name qty, the
// name is "SaleForm qty".
QString nameOf(const QWidget& window, const QWidget& box) {
    QString name = box.accessibleName();
    if (name.isEmpty()) name = box.objectName();
    if (name.isEmpty()) name = QStringLiteral("(unnamed %1)").arg(QString::fromLatin1(box.metaObject()->className()));
    return QString::fromLatin1(window.metaObject()->className()) + QLatin1Char(' ') + name;
}

// An edit that belongs to another control: a spin box's, a combo box's, a cell editor.
bool isInnerEdit(const QWidget& edit) {
    // Every ancestor is checked, not only the parent, so an edit nested deeper inside a spin box,
    // combo box or item view is skipped; its owner is checked instead.
    for (const QWidget* p = edit.parentWidget(); p; p = p->parentWidget()) {
        if (qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QComboBox*>(p) ||
            qobject_cast<const QAbstractItemView*>(p))
            return true;
    }
    return false;
}

}  // namespace

QStringList numbersWithoutKind(const QWidget& window) {
    QStringList found;
    for (QLineEdit* edit : window.findChildren<QLineEdit*>()) {
        // Edits of other windows, inner edits and read-only edits are passed over. An empty plain
        // edit counts only when it takes keys as typed or has a validator.
        if (edit->window() != window.window() || isInnerEdit(*edit) || edit->isReadOnly()) continue;
        if (numberKindOf(edit)) continue;
        if (takesKeysAsTyped(edit) || edit->validator() || typedNumber(edit->text()))
            found << nameOf(window, *edit);
    }
    for (QAbstractSpinBox* spin : window.findChildren<QAbstractSpinBox*>()) {
        // Date and time edits are excluded; every other writable spin box without a kind is
        // listed.
        if (spin->window() != window.window() || qobject_cast<QDateTimeEdit*>(spin) || spin->isReadOnly()) continue;
        if (!numberKindOf(spin)) found << nameOf(window, *spin);
    }
    for (QComboBox* combo : window.findChildren<QComboBox*>()) {
        if (combo->window() != window.window() || !combo->isEditable() || numberKindOf(combo)) continue;
        // Only editable combo boxes are looked at, and their edit's validator is not a reason to
        // list them.
        if (QLineEdit* edit = combo->lineEdit(); edit && (takesKeysAsTyped(edit) || typedNumber(edit->text())))
            found << nameOf(window, *combo);
    }
    for (StringGridView* view : window.findChildren<StringGridView*>()) {
        if (view->window() != window.window()) continue;
        const StringGrid& grid = view->grid();
        if (!grid.isEditable()) continue;
        // Fixed columns are skipped, as are hidden columns and columns that already have a kind.
        for (int col = grid.fixedCols(); col < grid.colCount(); ++col) {
            if (grid.colKind(col) || grid.isColHidden(col)) continue;
            bool number = grid.colTakesKeysAsTyped(col);
            // The scan stops at the first editable cell holding a number; one such cell makes the
            // whole column count.
            for (int row = grid.fixedRows(); !number && row < grid.rowCount(); ++row)
                number = grid.isCellEditable(col, row) && typedNumber(grid.cell(col, row)).has_value();
            if (number) {
                // The heading comes from row 0 when there are fixed rows. Otherwise the index is
                // used: column 3 of a grid without fixed rows shows as "column 3".
                const QString heading = grid.fixedRows() > 0 ? grid.cell(col, 0) : QString::number(col);
                found << nameOf(window, *view) + QStringLiteral(" column ") + heading;
            }
        }
    }
    return found;
}
