// The objects the whole program shares (application shell).
#include "globals.h"

zenkaDatabase database(dbDatabase::dbAllAccess, 1048576, 4194304, 65536, 1);

dbReference<Employee> currentEmployee;

// Indexed by bit number; the highest entry, 1 << 16, is 65536 and fits in int32_t.
const int32_t permissionBits[permissionBitCount] = {
    1 << 0,  1 << 1,  1 << 2,  1 << 3,  1 << 4,  1 << 5,  1 << 6,  1 << 7,  1 << 8,
    1 << 9,  1 << 10, 1 << 11, 1 << 12, 1 << 13, 1 << 14, 1 << 15, 1 << 16,
};

TMainForm* MainForm = nullptr;

StringGrid* sortSpareGrid = nullptr;

TSettingForm* settingForm = nullptr;
