// The product list's maintenance commands and workbook commands (inventory). Each does
// nothing while the list is a picker. The product card, the delete with its questions, the
// stock-correction dialog and the workbook export and import are not part of the program
// yet: until they are, the commands stop there.
#include "productlistform.h"

#include <QWidget>

#include "ui/action.h"

void TProductListForm::insertActionExecute() {
    if (actionPanel->isHidden()) return;
}

void TProductListForm::updateActionExecute() {
    if (actionPanel->isHidden() || !updateAction->isEnabled()) return;
}

void TProductListForm::deleteActionExecute() {
    if (actionPanel->isHidden()) return;
}

void TProductListForm::stockButtonClick() {
    if (actionPanel->isHidden()) return;
}

void TProductListForm::exportActionExecute() {
    if (actionPanel->isHidden()) return;
}

void TProductListForm::importActionExecute() {
    if (actionPanel->isHidden()) return;
}
