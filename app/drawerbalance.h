// The running cash-drawer balance Config.cash (application layer): every place that moves
// money into or out of the drawer outside a sale's own save (voided sales, expenses, cash
// records, cash purchases) changes it here, inside the open transaction of its document, and
// opens the shop's drawer through the device layer.
#pragma once

// The stored drawer balance (0 when the database has no Config record).
double drawerBalance();
// Adds delta to the stored balance, unrounded; returns the balance before. Nothing happens
// when the database has no Config record. The caller commits.
double moveDrawerBalance(double delta);
// Opens the cash drawer of Setting.cashier_port; a drawer that does not open is reported by
// the device layer, and what was stored stays stored.
void openShopDrawer();
