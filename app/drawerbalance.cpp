// The running cash-drawer balance (see drawerbalance.h).
#include "typedcursor.h"

#include "drawerbalance.h"

#include "devices.h"
#include "globals.h"

// A plain read cursor; a select() of 0 means the database has no Config record, and the balance
// then counts as 0.
double drawerBalance() {
    dbCursor<Config> config;
    return config.select() == 0 ? 0 : config.get()->cash;
}

// The cursor is opened for update so that update() writes the changed cash back; for example cash
// 100 and delta -30 store 70 and return 100.
double moveDrawerBalance(double delta) {
    dbCursor<Config> config(dbAnyCursor::dbCursorForUpdate);
    if (config.select() == 0) return 0;
    const double before = config.get()->cash;
    config.get()->cash = before + delta;
    config.update();
    return before;
}

void openShopDrawer() {
    dbCursor<Setting> settings;
    if (settings.select() > 0) openCashDrawer(settings.get()->cashier_port, database.baseFolder);
}
