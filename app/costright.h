// The right to see what products cost (application layer): Employee.productCost of the
// employee who logged in, which the product card, and every window that shows a product's
// costs beside it, honours.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "typedcursor.h"
#include "namedrecords.h"

#include "globals.h"

// True when the employee who logged in may see what products cost, and while no employee has
// logged in (the start-up road of a shop without employees).
inline bool employeeSeesCosts() {
    if (!isLiveRecordOf(currentEmployee)) return true;
    dbCursor<Employee> employees;
    return employees.at(currentEmployee)->productCost;
}
