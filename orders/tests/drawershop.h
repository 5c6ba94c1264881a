// The shop of the drawer lists' tests (orders): the sales-list shop with the cash drawer on a
// pseudo-terminal behind COM1, so a test reads whether the drawer was opened, and a balance
// of 0 in the drawer.
#pragma once

#include "../../pos/tests/saleslistfixture.h"
#include "../../platform/tests/pseudoterminal.h"

class DrawerShop : public saleTest::SalesList {
  protected:
    void SetUp() override {
        SalesList::SetUp();
        ASSERT_TRUE(drawerPort.ready());
        setDevicePath("COM1", drawerPort.slavePath());
        changeSetting([](Setting& s) { s.cashier_port = drawerCom1; });
        setDrawer(0);
    }

    // What was sent to the drawer since the last look: "\x07" when it was opened.
    std::string drawerBytes() { return drawerPort.written(); }

    PseudoTerminal drawerPort;
};
