// The objects the whole program shares (application shell): the one database, the employee
// who logged in last, the rights bits, and the windows that live for the whole run or for a
// login. Windows reach the database and the logged-in employee only through these.
#pragma once

#include <cstdint>

#include "reference.h"
#include "shop.h"
#include "zenka.h"

class StringGrid;
class TMainForm;
class TSettingForm;

// The program's database ("Korvel", Korvel.zek in the base folder), constructed before any
// window with the program's settings (read-write, 1 MB growing by 4 MB, 65,536 index entries,
// one thread) and opened by the login window. Tests open it in a folder of their own; they
// clear baseFolder first, which otherwise keeps the folder of the first open.
extern zenkaDatabase database;

// The employee who logged in last; null until the first login (and on the start-up road of
// a shop without employees). It stays set after the main window closes.
extern dbReference<Employee> currentEmployee;

// Bit i of a rights mask: permissionBits[i] == 1 << i, for i = 0 to 16.
constexpr int permissionBitCount = 17;
extern const int32_t permissionBits[permissionBitCount];

// The main window while one exists (set first in its constructor, cleared when it goes).
extern TMainForm* MainForm;

// A spare grid owned by the main window while one exists: windows keep a grid's total row
// aside in it while the grid sorts.
extern StringGrid* sortSpareGrid;

// The settings window, made once by the login window and kept for the whole run.
extern TSettingForm* settingForm;
