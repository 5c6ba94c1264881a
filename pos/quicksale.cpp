// The main window's quick sale (see quicksale.h).
#include "quicksale.h"

#include "typedcursor.h"
#include "namedrecords.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>

#include "globals.h"
#include "mainform.h"
#include "salerecords.h"
#include "soform.h"

// Readies a new sale screen from the main window's rights, the stored settings and the current
// employee, then commits, before the screen is shown.
void prepareQuickSale(TMainForm& main, TSOForm& screen) {
    screen.historyAction->setEnabled(main.saleAction->isEnabled());

    dbCursor<Setting> settings;
    // With no Setting record, the date, time, reader button and sale number stay as the screen
    // made them.
    if (settings.select() > 0) {
        const Setting* s = settings.get();
        if (!s->saleDate) {
            screen.transDate->setEnabled(false);
            screen.timeEdit->hide();
        }
        screen.readButton->setVisible(s->useReader);
        // The sale number is the first free one after the settings' soID.
        screen.id->setText(QString::number(firstFreeSaleNumber(s->soID)));
    }

    if (screen.category->count() > 0) {
        // The first category is chosen and categoryChange run here, so the screen starts on it; an
        // empty list is left alone.
        screen.category->setCurrentIndex(0);
        screen.categoryChange();
    }

    applyEmployeeToSaleScreen(screen);
    // The delete button is locked only when an employee is logged in and the main window's delete
    // rights lack sales records.
    if (!currentEmployee.isNull() && (main.deleteRights & deleteRight::salesRecords) == 0) {
        screen.deleteItemButton->setEnabled(false);
    }

    database.commit();
}

void applyEmployeeToSaleScreen(TSOForm& screen) {
    if (isLiveRecordOf(currentEmployee)) {
        dbCursor<Employee> employees;
        const Employee* e = employees.at(currentEmployee);
        screen.employee->setText(QString::fromUtf8(e->name ? e->name : ""));
        screen.employeeId->setText(QString::number(e->id));
        if ((e->permission & menuRight::salesRecords) == 0) {
            screen.addCat->hide();
            screen.editCat->hide();
            screen.deleteCat->hide();
            screen.id->setEnabled(false);
            screen.transDate->setEnabled(false);
            screen.printAction->setEnabled(false);
            screen.printAction->setVisible(false);
        }
    }
    // A checked print-receipt box hides the print action even for an employee who has the right.
    if (screen.printReceipt->isChecked()) {
        screen.printAction->setEnabled(false);
        screen.printAction->setVisible(false);
    }
}

void quickSale(TMainForm& main) {
    TSOForm screen(&main);
    prepareQuickSale(main, screen);
    screen.showModal();
}

void installQuickSale() { setMenuWindowOpener(MenuWindow::quickSale, quickSale); }

// The program links this layer whole, so the sale screen is on the menu when it loads.
namespace {
const bool quickSaleInstalled = (installQuickSale(), true);
}
