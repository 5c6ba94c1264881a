// The sale screen's delivery button through the delivery note window: a cash sale saved
// with its note (the drawer takes the deposit), a number another note has, and a stored
// sale's note opened from the sales list's 更改, where the drawer and the note must agree.
#include "deliveryfixture.h"

#include <QPlainTextEdit>

#include "deliverylistform.h"
#include "gridreport.h"
#include "salerecords.h"
#include "settingform.h"
#include "soform.h"
#include "solistform.h"
#include "ui/action.h"

using namespace deliveryTest;

namespace {

class SaleDelivery : public DeliveryShop {
  protected:
    void SetUp() override {
        DeliveryShop::SetUp();
        installSaleScreenDelivery();
        product = addProduct({"4901234567894", 1000, 50, 0, 0, {}, 0, 0, 0, "日本製電飯煲連蒸籠及配件"});
        changeSetting([](Setting& s) { s.deliveryID = 9001; });
    }
    // A sale of one cooker to the customer, its note answered by answer.
    void ringUp() {
        open();
        screen->showCustomer(customerRef);
        screen->id->setText(QStringLiteral("501"));
        scan(QStringLiteral("4901234567894"));
    }
    // Sale number 501 taken by a stored sale, so that a save of the screen's sale is refused.
    void takeSaleNumber501() {
        SaleOrder taken;
        taken.id = 501;
        taken.remark = taken.name = texts.add("");
        insert(taken);
        database.commit();
    }
    // 送貨 with a deposit typed and the note saved: the sale's save under the taken number 501
    // is refused, and the note stays pending on the screen.
    void noteRefusedByTheTakenNumber(const QString& deposit) {
        runner.expect<TDeliveryForm>([deposit](TDeliveryForm& f) {
            f.deposit->setText(deposit);
            QKeyEvent enter = saleTest::enterKey();
            f.depositKeyPress(enter);
            f.saveActionExecute();
        });
        runner.expectMessage(QStringLiteral("銷售編號已存在"));
        screen->deliveryButtonClick();
    }
    dbReference<Product> product;
};

TEST_F(SaleDelivery, CashSaleSavedWithItsNoteTheDrawerTakesTheDeposit) {
    ringUp();
    runner.expect<TDeliveryForm>([](TDeliveryForm& f) {
        EXPECT_EQ(f.id->text(), "9001");
        EXPECT_EQ(f.deposit->text(), "1000.00") << "the screen's total";
        EXPECT_EQ(f.itemList->cell(TDeliveryForm::colCode, 1), "4901234567894");
        EXPECT_EQ(f.transDate->date(), QDate(2026, 3, 8)) << "today + the shop's 3 days";
        EXPECT_EQ(f.person->text(), "陳大文");
        f.deposit->setText(QStringLiteral("200"));
        QKeyEvent enter = saleTest::enterKey();
        f.depositKeyPress(enter);
        f.saveActionExecute();
    });
    screen->deliveryButtonClick();

    ASSERT_EQ(countOf<SaleOrder>(), 1);
    ASSERT_EQ(countOf<Delivery>(), 1);
    dbCursor<Delivery> deliveries;
    deliveries.select();
    const Delivery d = *deliveries.get();
    EXPECT_EQ(d.id, 9001);
    EXPECT_FLOAT_EQ(d.deposit, 200);
    EXPECT_FLOAT_EQ(d.cash, 800);
    EXPECT_EQ(d.category, cashCategory);
    dbCursor<SaleOrder> sales;
    sales.select();
    EXPECT_EQ(d.so, sales.currentRef());
    EXPECT_EQ(sales.get()->delivery, deliveries.currentRef());
    EXPECT_DOUBLE_EQ(balance(), 200) << "the deposit, not the sale's 1000";
    dbCursor<Setting> settings;
    settings.select();
    EXPECT_EQ(settings.get()->deliveryID, 9002);

    // Completed from the list in its cash category: the balance of 800 joins the drawer.
    screen.reset();
    TDeliveryListForm list(nullptr);
    ASSERT_EQ(list.recordRowCount(), 1);
    list.cells().setRow(1);
    runner.expect<TDeliveryForm>([](TDeliveryForm& f) {
        EXPECT_EQ(f.itemList->cell(TDeliveryForm::colCode, 1), "4901234567894");
        EXPECT_EQ(f.cash->text(), "800.00");
        f.saveActionExecute();
    });
    list.updateActionExecute();
    EXPECT_DOUBLE_EQ(balance(), 1000);
    EXPECT_EQ(list.recordRowCount(), 0);
}

TEST_F(SaleDelivery, TakenNumberRefusedNothingStored) {
    addNote({9001, 100, 200, cashCategory});
    ringUp();
    runner.expect<TDeliveryForm>([](TDeliveryForm& f) { f.saveActionExecute(); });
    runner.expectMessage(QStringLiteral("送貨單編號已存在"));
    screen->deliveryButtonClick();
    EXPECT_EQ(countOf<Delivery>(), 1);
    EXPECT_EQ(countOf<SaleOrder>(), 1) << "only the note's own fixture sale";
    EXPECT_EQ(screen->pendingDelivery.id, 0);
}

// A note typed for a sale whose save was refused (the number is taken) was made for those
// lines: once the lines change, F4 holds it to the new total, and 送貨 makes it again for them.
struct LinesChanged {
    const char* what;
    std::vector<const char*> scans;  // after the cooker was removed when removeCooker
    bool removeCooker;
    double total;  // the sale's worth after the change
};
void PrintTo(const LinesChanged& c, std::ostream* out) { *out << c.what; }

class RefusedSaveNote : public SaleDelivery, public ::testing::WithParamInterface<LinesChanged> {};

TEST_P(RefusedSaveNote, IsHeldToTheLinesItIsSavedWith) {
    const LinesChanged& c = GetParam();
    changeSetting([](Setting& s) { s.useDeliveryID = false; });  // the sale keeps its own number
    addProduct({"4907654321098", 300, 50, 0, 0, {}, 0, 0, 0, "不銹鋼電熱水壺"});
    takeSaleNumber501();
    ringUp();
    noteRefusedByTheTakenNumber(QStringLiteral("200"));
    ASSERT_EQ(countOf<SaleOrder>(), 1);

    screen->id->setText(QStringLiteral("502"));
    if (c.removeCooker) {
        screen->itemList->setRow(1);
        runner.expectConfirm(QStringLiteral("刪除貨品 '日本製電飯煲連蒸籠及配件' 嗎?"), true);
        screen->deleteItemButtonClick();
    }
    for (const char* code : c.scans) scan(QString::fromUtf8(code));
    runner.expectMessage(QStringLiteral("金額錯誤."));
    screen->saveAction->execute();
    EXPECT_EQ(countOf<SaleOrder>(), 1) << "no sale with a note made for other lines";
    EXPECT_EQ(screen->PageControl1->currentIndex(), TSOForm::pageOther);

    // 送貨 again: the window shows the sale as it is now, the deposit kept.
    const QString total = QString::number(c.total, 'f', 2);
    const QString left = QString::number(c.total - 200, 'f', 2);
    runner.expect<TDeliveryForm>([&](TDeliveryForm& f) {
        EXPECT_EQ(f.totalAmount->text(), total);
        EXPECT_EQ(f.deposit->text(), QStringLiteral("200.00"));
        EXPECT_EQ(f.cash->text(), left);
        f.saveActionExecute();
    });
    screen->deliveryButtonClick();
    ASSERT_EQ(countOf<SaleOrder>(), 2);
    dbQuery number("id=");
    int32_t saved = 502;
    number.add(saved);
    dbCursor<SaleOrder> sales;
    ASSERT_EQ(sales.select(number), 1);
    const Delivery note = deliveryOf(sales.get()->delivery);
    EXPECT_FLOAT_EQ(note.deposit, 200);
    EXPECT_FLOAT_EQ(note.cash, float(c.total - 200));
    EXPECT_DOUBLE_EQ(balance(), 200) << "the deposit of a cash sale";
}

INSTANTIATE_TEST_SUITE_P(
    LinesChangedAfterTheRefusal, RefusedSaveNote,
    ::testing::Values(LinesChanged{"second cooker", {"4901234567894"}, false, 2000},
                      LinesChanged{"kettle for the cooker", {"4907654321098"}, true, 300}),
    [](const ::testing::TestParamInfo<LinesChanged>& info) {
        return std::string(info.param.removeCooker ? "KettleForTheCooker" : "SecondCooker");
    });

// Cancel at the sale screen: nothing stored, the customer as it was.
TEST_F(SaleDelivery, CancelChangesNothing) {
    ringUp();
    runner.expect<TDeliveryForm>([](TDeliveryForm& f) {
        f.person->setText(QStringLiteral("黃小姐"));
        f.cancelActionExecute();
    });
    screen->deliveryButtonClick();
    EXPECT_EQ(countOf<Delivery>(), 0);
    EXPECT_EQ(fromRecord(customerOf(customerRef).person), "陳大文");
}

// A stored sale opened by the sales list's 更改, its note through 送貨.
class StoredSaleNote : public SaleDelivery {
  protected:
    void SetUp() override {
        SaleDelivery::SetUp();
        dbCursor<SaleOrderCategory> categories;
        ASSERT_GT(categories.select("cash=true"), 0);
        cashSale = categories.currentRef();
    }
    void TearDown() override {
        list.reset();
        SaleDelivery::TearDown();
    }
    // A cash sale of one cooker with its note: deposit 200, balance 800.
    dbReference<Delivery> addCookerNote(int32_t number, bool completed, bool voided) {
        return addNote({number, 200, 800, cashCategory, defaultPeriod, QDateTime(QDate(2026, 3, 5), QTime(10, 0)),
                        completed, voided, true, {{product, 1}}, cashSale});
    }
    // 更改 on the note's sale, then 送貨: onScreen sees the screen first, onNote the window.
    void editThroughSalesList(int32_t noteNumber, std::function<void(TSOForm&)> onScreen,
                              std::function<void(TDeliveryForm&)> onNote) {
        list = std::make_unique<TSOListForm>(nullptr);
        const int row = list->cells().findRow(TSOListForm::colNumber, QString::number(noteNumber + 500000), 1);
        ASSERT_GT(row, 0);
        list->cells().setRow(row);
        runner.expect<TSOForm>([this, onScreen, onNote](TSOForm& form) {
            onScreen(form);
            runner.expect<TDeliveryForm>(onNote);
            form.deliveryButtonClick();
        });
        list->updateActionExecute();
    }
    dbReference<SaleOrderCategory> cashSale;
    std::unique_ptr<TSOListForm> list;
};

// Saving a completed note unchanged must not reopen it: the delivery list would collect its
// balance a second time. What may change is still written.
TEST_F(StoredSaleNote, CompletedNoteKeepsItsCompletionAndCategory) {
    const auto ref = addCookerNote(9101, true, false);
    setBalance(1000);
    const Delivery before = deliveryOf(ref);
    editThroughSalesList(9101, [](TSOForm&) {}, [](TDeliveryForm& f) {
        EXPECT_FALSE(f.deposit->isEnabled());
        EXPECT_FALSE(f.category->isEnabled()) << "the collected balance went to the drawer by it";
        f.category->setCurrentIndex(1);
        f.remark->setText(QStringLiteral("後門交貨"));
        f.saveActionExecute();
    });
    const Delivery after = deliveryOf(ref);
    EXPECT_EQ(after.completeDate.stamp, before.completeDate.stamp);
    EXPECT_EQ(after.category, cashCategory);
    EXPECT_FLOAT_EQ(after.deposit, 200);
    EXPECT_FLOAT_EQ(after.cash, 800);
    EXPECT_STREQ(after.remark, "後門交貨");
    EXPECT_DOUBLE_EQ(balance(), 1000);
    TDeliveryListForm deliveries(nullptr);
    EXPECT_EQ(deliveries.recordRowCount(), 0) << "not offered for completion again";
}

// The deposit went into the drawer with the sale; a changed deposit the drawer never saw
// would make the void give back more than was taken.
TEST_F(StoredSaleNote, DepositStaysWhatTheDrawerTook) {
    const auto ref = addCookerNote(9102, false, false);
    setBalance(200);
    editThroughSalesList(9102, [](TSOForm&) {}, [](TDeliveryForm& f) {
        EXPECT_FALSE(f.deposit->isEnabled());
        f.deposit->setText(QStringLiteral("500"));
        QKeyEvent enter = saleTest::enterKey();
        f.depositKeyPress(enter);
        f.saveActionExecute();
    });
    EXPECT_FLOAT_EQ(deliveryOf(ref).deposit, 200);
    EXPECT_FLOAT_EQ(deliveryOf(ref).cash, 800);
    EXPECT_DOUBLE_EQ(balance(), 200);
    runner.expectConfirm(QStringLiteral("注銷銷售編號 '509102' 嗎?"), true);
    list->deleteAction->execute();
    EXPECT_DOUBLE_EQ(balance(), 0);
}

// A voided sale is read-only: neither its note nor its header is written, whichever road.
TEST_F(StoredSaleNote, VoidedSaleIsOnlyLookedAt) {
    Customer c;
    c.id = texts.add("C002");
    c.name = texts.add("黃大仙祠附近五金雜貨批發商行");
    const auto other = insert(c);
    database.commit();
    const auto ref = addCookerNote(9103, false, true);
    const dbReference<SaleOrder> sale = deliveryOf(ref).so;
    setBalance(0);
    editThroughSalesList(9103, [other](TSOForm& form) { form.showCustomer(other); }, [](TDeliveryForm& f) {
        EXPECT_FALSE(f.saveAction->isEnabled());
        f.remark->setText(QStringLiteral("不應寫入"));
        f.saveActionExecute();
    });
    // The header's own road below the windows refuses it too.
    changeSaleHeader(sale, SaleHeader{{}, other, {}, "不應寫入"});
    database.commit();

    dbCursor<SaleOrder> sales;
    EXPECT_EQ(sales.at(sale)->customer, customerRef);
    EXPECT_EQ(sales.at(sale)->category, cashSale);
    EXPECT_STREQ(sales.at(sale)->remark, "");
    EXPECT_STREQ(deliveryOf(ref).remark, "");
    EXPECT_DOUBLE_EQ(customerOf(customerRef).mark, 0);
    EXPECT_DOUBLE_EQ(customerOf(other).mark, 0);
    EXPECT_DOUBLE_EQ(balance(), 0);
}


// 完成送貨 on a note the delivery list opened, after another window did something to the note
// or its sale while the editor stood open. The editor says why the note cannot be completed
// and nothing is booked on top of what the other window did; a sale voided and restored
// meanwhile is completed as usual. Ledger by hand: the drawer at 1000 and 50 cookers before;
// a void gives back the 200 deposit and takes the cooker back; completing adds the balance of
// 800 once.
TEST_F(StoredSaleNote, CompletionAfterAnotherWindowSaysWhyItCannot) {
    enum Meanwhile { voided, voidedAndRestored, completedElsewhere, purged, saleUnlinked };
    struct Case {
        const char* what;
        Meanwhile meanwhile;
        const char* message;  // nullptr: completed
        double drawer;
        double stock;
        bool completed;
    };
    const Case cases[] = {
        {"sale purged with its note", purged, "這送貨單已被刪除, 不能儲存.", 1000, 50, false},
        {"sale voided in the sales list", voided, "這送貨單的銷售已注銷, 不能完成送貨.", 800, 51, false},
        {"sale voided and restored", voidedAndRestored, nullptr, 1800, 50, true},
        {"note completed in another delivery list", completedElsewhere, "這送貨單已完成送貨, 不能再完成.", 1800, 50,
         true},
        {"sale gone, the note left", saleUnlinked, "這送貨單的銷售記錄已不存在, 不能完成送貨.", 1000, 50, false},
    };
    int32_t number = 9201;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const dbReference<Delivery> ref =
            addNote({number, 200, 800, cashCategory, defaultPeriod, QDateTime(QDate(2026, 3, 1), QTime(10, 0)), false,
                     false, true, {{product, 1}}, cashSale});
        const dbReference<SaleOrder> sale = deliveryOf(ref).so;
        const QString saleNumber = QString::number(number + 500000);
        {
            dbCursor<Product> products(dbAnyCursor::dbCursorForUpdate);
            products.at(product)->totalQuantity = 50;
            products.update();
        }
        setBalance(1000);

        // The sales list on the note's sale, as the back office would open it.
        auto salesList = [&] {
            list = std::make_unique<TSOListForm>(nullptr);
            list->fromDate->setDate(QDate(2026, 2, 1));
            list->cancel->setCurrentIndex(TSOListForm::showAll);
            list->querySales();
            list->cells().setRow(list->cells().findRow(TSOListForm::colNumber, saleNumber, 1));
        };
        TDeliveryListForm deliveries(nullptr);
        deliveries.cells().setRow(deliveries.cells().findRow(TDeliveryListForm::colNumber, QString::number(number), 1));
        ASSERT_GT(deliveries.selectedRow(), 0);
        runner.expect<TDeliveryForm>([&](TDeliveryForm& f) {
            ASSERT_EQ(f.saveAction->caption(), "完成送貨");
            switch (c.meanwhile) {
                case voided:
                case voidedAndRestored:
                    salesList();
                    runner.expectConfirm("注銷銷售編號 '" + saleNumber + "' 嗎?", true);
                    list->deleteActionExecute();
                    if (c.meanwhile == voidedAndRestored) {
                        runner.expectConfirm("銷售編號 '" + saleNumber + "'已注銷, 取消注銷嗎?.", true);
                        list->deleteActionExecute();
                    }
                    break;
                case completedElsewhere: {
                    TDeliveryListForm other(nullptr);
                    other.cells().setRow(other.cells().findRow(TDeliveryListForm::colNumber, QString::number(number), 1));
                    runner.expect<TDeliveryForm>([](TDeliveryForm& g) { g.saveActionExecute(); });
                    other.updateActionExecute();
                    break;
                }
                case purged: {
                    TSettingForm settings(nullptr, database);
                    settings.historyDate->setDate(QDate(2026, 3, 2));
                    settings.PageControl1->setCurrentIndex(2);
                    settings.grid->setRow(2);
                    runner.expectConfirm("清除1個銷售記錄嗎?", true);
                    settings.removeHistoryButtonClick();
                    ASSERT_FALSE(isLiveRecordOf(ref));
                    break;
                }
                case saleUnlinked: {
                    // A link an old file broke: the note names no sale any more.
                    dbCursor<Delivery> notes(dbAnyCursor::dbCursorForUpdate);
                    notes.at(ref)->so = dbReference<SaleOrder>();
                    notes.update();
                    database.commit();
                    break;
                }
            }
            f.remark->setText(QStringLiteral("後門交貨"));
            if (c.message) runner.expectMessage(QString::fromUtf8(c.message));
            f.saveActionExecute();
        });
        deliveries.updateActionExecute();
        database.rollback();

        EXPECT_DOUBLE_EQ(balance(), c.drawer);
        dbCursor<Product> products;
        EXPECT_DOUBLE_EQ(products.at(product)->totalQuantity, c.stock);
        if (isLiveRecordOf(ref)) {
            const Delivery after = deliveryOf(ref);
            EXPECT_EQ(after.completeDate.stamp != deliveryNotCompleted, c.completed);
            // A refused save writes nothing of the window.
            EXPECT_EQ(QString::fromUtf8(after.remark) == QStringLiteral("後門交貨"), c.message == nullptr);
        }
        if (c.meanwhile != purged && c.meanwhile != saleUnlinked) {
            dbCursor<SaleOrder> sales;
            EXPECT_EQ(sales.at(sale)->cancel, c.meanwhile == voided);
        }
        EXPECT_EQ(deliveries.recordRowCount(), 0) << "the list shows the note no longer";
        list.reset();
        ++number;
    }
}


// 送貨 on a stored sale's screen, the note window open while another window voids the sale or
// purges it with its note: the note's save says so and writes nothing; the drawer is as the
// void left it (the 200 deposit given back) or as before the purge.
TEST_F(StoredSaleNote, NoteOfTheSaleScreenAfterAnotherWindowSaysWhy) {
    struct Case {
        const char* what;
        bool purge;
        const char* message;
        double drawer;
    };
    const Case cases[] = {
        {"sale purged", true, "這送貨單已被刪除, 不能儲存.", 1000},
        {"sale voided", false, "這銷售已注銷, 不能儲存送貨單.", 800},
    };
    int32_t number = 9301;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto ref = addNote({number, 200, 800, cashCategory, defaultPeriod, QDateTime(QDate(2026, 3, 1), QTime(10, 0)),
                                  false, false, true, {{product, 1}}, cashSale});
        setBalance(1000);
        const QString saleNumber = QString::number(number + 500000);
        list = std::make_unique<TSOListForm>(nullptr);
        list->fromDate->setDate(QDate(2026, 2, 1));
        list->querySales();
        list->cells().setRow(list->cells().findRow(TSOListForm::colNumber, saleNumber, 1));
        ASSERT_GT(list->selectedRow(), 0);
        runner.expect<TSOForm>([&](TSOForm& form) {
            runner.expect<TDeliveryForm>([&](TDeliveryForm& f) {
                if (c.purge) {
                    TSettingForm settings(nullptr, database);
                    settings.historyDate->setDate(QDate(2026, 3, 2));
                    settings.PageControl1->setCurrentIndex(2);
                    settings.grid->setRow(2);
                    runner.expectConfirm("清除1個銷售記錄嗎?", true);
                    settings.removeHistoryButtonClick();
                } else {
                    TSOListForm other(nullptr);
                    other.fromDate->setDate(QDate(2026, 2, 1));
                    other.querySales();
                    other.cells().setRow(other.cells().findRow(TSOListForm::colNumber, saleNumber, 1));
                    runner.expectConfirm("注銷銷售編號 '" + saleNumber + "' 嗎?", true);
                    other.deleteActionExecute();
                }
                f.remark->setText(QStringLiteral("後門交貨"));
                runner.expectMessage(QString::fromUtf8(c.message));
                f.saveActionExecute();
            });
            form.deliveryButtonClick();
            EXPECT_NE(form.modalResult(), mrOk) << "the screen is not closed as saved";
            form.cancelActionExecute();
        });
        list->updateActionExecute();
        database.rollback();
        EXPECT_DOUBLE_EQ(balance(), c.drawer);
        if (isLiveRecordOf(ref)) {
            EXPECT_STREQ(deliveryOf(ref).remark, "");
        }
        list.reset();
        ++number;
    }
}


// A note stored with amounts the shop's decimals do not show (made while the shop kept cents,
// or of part units): its deposit and balance, each shown rounded, need not add up to the
// total shown, yet they are what the window saves. 送貨 on its sale saves its other fields,
// and the delivery list then completes it; neither is refused as a sum that does not add up.
TEST_F(StoredSaleNote, AmountsShownRoundedAreSavedAsStored) {
    struct Case {
        const char* what;
        int decimals;
        float deposit, balance;  // shown each rounded: 201 + 800, 89.56 + 89.57
    };
    const Case cases[] = {{"whole units", 0, 200.5f, 799.5f}, {"cents", 2, 89.555f, 89.565f}};
    int32_t number = 9110;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        decimalLength = c.decimals;
        const auto ref = addNote({number, c.deposit, c.balance, cashCategory, defaultPeriod,
                                  QDateTime(QDate(2026, 3, 5), QTime(10, 0)), false, false, true, {{product, 1}},
                                  cashSale});
        editThroughSalesList(number, [](TSOForm&) {}, [](TDeliveryForm& f) {
            f.remark->setText(QStringLiteral("後門交貨"));
            f.saveActionExecute();
        });
        Delivery after = deliveryOf(ref);
        EXPECT_STREQ(after.remark, "後門交貨");
        EXPECT_FLOAT_EQ(after.deposit, c.deposit);
        EXPECT_FLOAT_EQ(after.cash, c.balance);

        TDeliveryListForm deliveries(nullptr);
        ASSERT_EQ(deliveries.recordRowCount(), 1);
        deliveries.cells().setRow(1);
        runner.expect<TDeliveryForm>([](TDeliveryForm& f) { f.saveActionExecute(); });
        deliveries.updateActionExecute();
        after = deliveryOf(ref);
        EXPECT_NE(after.completeDate.stamp, deliveryNotCompleted) << "completed, not refused";
        EXPECT_FLOAT_EQ(after.deposit, c.deposit);
        EXPECT_FLOAT_EQ(after.cash, c.balance);
        ++number;
    }
}

// The sales list's 更改 shows a stored sale's note in a screen of its own. The cashier's
// screen open beside it keeps its own note, or none, whichever road closes the other: a note
// never passes from one sale to another.
enum class OtherScreen { cancelled, headerSaved, noteSaved };
struct NoteBeside {
    const char* name;
    OtherScreen road;
    bool ownNote;  // the cashier typed a note of 300 + 700 and the save was refused
};
void PrintTo(const NoteBeside& c, std::ostream* out) { *out << c.name; }

class NoteOfAnotherScreen : public StoredSaleNote, public ::testing::WithParamInterface<NoteBeside> {};

TEST_P(NoteOfAnotherScreen, StaysWithItsOwnSale) {
    const NoteBeside& c = GetParam();
    changeSetting([](Setting& s) { s.useDeliveryID = false; });  // the sale keeps its own number
    addCookerNote(9104, false, false);                            // 200 + 800, as the cashier's sale
    if (c.ownNote) takeSaleNumber501();
    ringUp();
    if (c.ownNote) {
        noteRefusedByTheTakenNumber(QStringLiteral("300"));
        screen->id->setText(QStringLiteral("502"));
    }
    // Both screens work in the program's one transaction: the cashier's line is committed, so
    // that the other screen's cancel (a rollback) leaves it.
    database.commit();

    list = std::make_unique<TSOListForm>(nullptr);
    const int row = list->cells().findRow(TSOListForm::colNumber, QStringLiteral("509104"), 1);
    ASSERT_GT(row, 0);
    list->cells().setRow(row);
    runner.expect<TSOForm>([&](TSOForm& form) {
        EXPECT_EQ(form.deliveryId->text(), QStringLiteral("9104"));
        switch (c.road) {
            case OtherScreen::cancelled:
                form.cancelActionExecute();
                break;
            case OtherScreen::headerSaved:
                form.saveAction->execute();
                break;
            case OtherScreen::noteSaved:
                runner.expect<TDeliveryForm>([](TDeliveryForm& f) {
                    f.remark->setText(QStringLiteral("後門交貨"));
                    f.saveActionExecute();
                });
                form.deliveryButtonClick();
                break;
        }
    });
    list->updateActionExecute();

    setBalance(0);
    screen->saveAction->execute();
    dbQuery query("id=");
    int32_t number = c.ownNote ? 502 : 501;
    query.add(number);
    dbCursor<SaleOrder> sales;
    ASSERT_EQ(sales.select(query), 1) << "the cashier's sale saved under its own number";
    const SaleOrder sale = *sales.get();
    if (c.ownNote) {
        ASSERT_FALSE(sale.delivery.isNull());
        const Delivery note = deliveryOf(sale.delivery);
        EXPECT_EQ(note.id, 9001);
        EXPECT_FLOAT_EQ(note.deposit, 300);
        EXPECT_FLOAT_EQ(note.cash, 700);
        EXPECT_DOUBLE_EQ(balance(), 300) << "the deposit the cashier took";
    } else {
        EXPECT_TRUE(sale.delivery.isNull()) << "no note was made for this sale";
        EXPECT_DOUBLE_EQ(balance(), 1000) << "the whole cash sale";
    }
    EXPECT_EQ(countOf<Delivery>(), c.ownNote ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, NoteOfAnotherScreen,
    ::testing::Values(NoteBeside{"Cancelled", OtherScreen::cancelled, false},
                      NoteBeside{"NoteSaved", OtherScreen::noteSaved, false},
                      NoteBeside{"HeaderSavedOwnNotePending", OtherScreen::headerSaved, true},
                      NoteBeside{"NoteSavedOwnNotePending", OtherScreen::noteSaved, true}),
    [](const ::testing::TestParamInfo<NoteBeside>& info) { return std::string(info.param.name); });

// A stored cash sale (1000, deposit 200 in the drawer) open from the sales list while a second
// sales list moves it onto a credit category and another customer with a remark. The first
// screen then saves its note through 送貨, or itself, with its header left as it showed it:
// what the other window stored stands, and the drawer and the points stay where it left them
// (nothing moved back from the first screen's stale view).
class HeaderOfAnotherWindow : public StoredSaleNote, public ::testing::WithParamInterface<bool> {};

TEST_P(HeaderOfAnotherWindow, StandsWhenTheScreenLeftItsHeaderAsShown) {
    const bool throughNote = GetParam();
    Customer c;
    c.id = texts.add("C002");
    c.name = texts.add("李小明");
    const auto other = insert(c);
    SaleOrderCategory card;
    card.name = texts.add("信用卡");
    card.payMethod = texts.add("信用卡");
    const auto credit = insert(card);
    const QString creditName = QStringLiteral("信用卡");
    database.commit();
    const auto ref = addCookerNote(9401, false, false);
    const dbReference<SaleOrder> sale = deliveryOf(ref).so;
    setBalance(1000);

    double drawerAfterOther = 0, pointsOfFirst = 0, pointsOfOther = 0;
    list = std::make_unique<TSOListForm>(nullptr);
    list->cells().setRow(list->cells().findRow(TSOListForm::colNumber, QStringLiteral("509401"), 1));
    ASSERT_GT(list->selectedRow(), 0);
    runner.expect<TSOForm>([&](TSOForm& form) {
        {
            TSOListForm second(nullptr);
            second.cells().setRow(second.cells().findRow(TSOListForm::colNumber, QStringLiteral("509401"), 1));
            runner.expect<TSOForm>([&](TSOForm& screen) {
                screen.category->setCurrentIndex(screen.category->findText(creditName));
                screen.categoryChange();
                screen.showCustomer(other);
                screen.remark->setPlainText(QStringLiteral("改由李先生收貨"));
                screen.saveActionExecute();
            });
            second.updateActionExecute();
        }
        drawerAfterOther = balance();
        pointsOfFirst = customerOf(customerRef).mark;
        pointsOfOther = customerOf(other).mark;
        if (throughNote) {
            runner.expect<TDeliveryForm>([](TDeliveryForm& f) { f.saveActionExecute(); });
            form.deliveryButtonClick();
        } else {
            form.saveActionExecute();
        }
    });
    list->updateActionExecute();
    database.rollback();

    EXPECT_DOUBLE_EQ(drawerAfterOther, 800) << "the deposit left the drawer with the cash category";
    dbCursor<SaleOrder> sales;
    EXPECT_EQ(sales.at(sale)->category, credit);
    EXPECT_EQ(sales.at(sale)->customer, other);
    EXPECT_STREQ(sales.at(sale)->remark, "改由李先生收貨");
    EXPECT_DOUBLE_EQ(balance(), drawerAfterOther);
    EXPECT_DOUBLE_EQ(customerOf(customerRef).mark, pointsOfFirst);
    EXPECT_DOUBLE_EQ(customerOf(other).mark, pointsOfOther);
}

INSTANTIATE_TEST_SUITE_P(Roads, HeaderOfAnotherWindow, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "NoteSaved" : "ScreenSaved");
                         });

}  // namespace
