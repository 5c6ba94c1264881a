// The sale screen's smaller handlers: the discount warning's colours, the record column kept
// from in-place editing, the portable scanner's file, the number pad of "收取:", the employee
// by number, what the services of other areas are handed, and what is taken out of a
// line's cell typed over.
#include "salefixture.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTextStream>

#include "employeelistform.h"
#include "numpadform.h"
#include "shareddialogs.h"
#include "ui/stringgridview.h"

#include "../../platform/tests/testapart.h"
#include "../../app/tests/zhuyinpaste.h"

using namespace saleTest;

namespace {

using SaleScreenHandlers = SaleShop;

TEST_F(SaleScreenHandlers, LineDiscountedBeyondTheWarningIsRedOnlyAbove) {
    addProduct({"A", 100, 100, 0, 0, {}, 80, 79});
    open();
    screen->discountWarn = 20;
    screen->priceLevel = priceLevelBronze;  // 80: exactly 20 percent off
    scan(QStringLiteral("A"));
    screen->priceLevel = priceLevelSilver;  // 79: 21 percent off
    scan(QStringLiteral("A"));
    EXPECT_FALSE(screen->itemList->cellColor(5, 1).isValid());
    EXPECT_EQ(screen->itemList->cellColor(5, 2), QColor(Qt::red));
    EXPECT_EQ(screen->itemList->cellFontColor(5, 2), QColor(Qt::white));
    EXPECT_EQ(cell(9, 2), QStringLiteral("21%"));
}

TEST_F(SaleScreenHandlers, RecordColumnIsNotEditedInPlaceTheAmountsAre) {
    addProduct({"A", 10});
    open();
    scan(QStringLiteral("A"));
    const QString id = cell(0, 1);
    screen->itemList->editCell(0, 1, QStringLiteral("8194"));
    EXPECT_EQ(cell(0, 1), id);
    screen->itemList->editCell(7, 1, QStringLiteral("9.00"));
    EXPECT_EQ(cell(7, 1), QStringLiteral("9.00"));
}

TEST_F(SaleScreenHandlers, ANumberTypedOverALineBecomesItsOrIsRefused) {
    addProduct({"A", 50});
    addProduct({"B", 10, 100, 0, 8});  // lowest price 8
    addProduct({"C", 10});
    open();
    scan(QStringLiteral("A"));
    scan(QStringLiteral("B"));
    scan(QStringLiteral("C"), QStringLiteral("0"));
    struct Case {
        const char* what;
        int row;
        int col;
        const char* typed;
        float fixedRate;      // a discount rate fixed in the settings
        const char* message;  // the refusal, if any
        const char* net;      // the line's 實收 afterwards, which is what it stores
        const char* total;
    };
    const Case cases[] = {
        {"折扣率 10%", 1, TSOForm::colDiscount, "10%", 0, nullptr, "45.00", "55.00"},
        {"折扣率 150, more than the price", 1, TSOForm::colDiscount, "150", 0, "折扣率太大.", "45.00", "55.00"},
        {"單價 below the lowest price", 2, TSOForm::colPrice, "5", 0, nullptr, "8.00", "53.00"},
        {"實收 over no units", 3, TSOForm::colNet, "5", 0, "數量是零, 不能更改金額.", "0", "53.00"},
        {"單價 under a fixed rate", 1, TSOForm::colPrice, "30", 5, "已設定固定折扣, 不能更改單價.", "45.00", "53.00"},
        {"折扣率 100, all of the price", 1, TSOForm::colDiscount, "100", 0, nullptr, "0", "8.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen->discountRate = c.fixedRate;
        const QString before = cell(c.col, c.row);
        if (c.message) runner.expectMessage(QString::fromUtf8(c.message));
        screen->itemList->editCell(c.col, c.row, QString::fromUtf8(c.typed));
        if (c.message) {
            EXPECT_EQ(cell(c.col, c.row), before);
        }
        EXPECT_EQ(cell(TSOForm::colNet, c.row), QString::fromUtf8(c.net));
        const SaleItem line = lineOf(c.row);
        EXPECT_EQ(formatReal(lineAmount(line.quantity, line.price)), c.net);
        EXPECT_EQ(total(), QString::fromUtf8(c.total));
    }
}

TEST_F(SaleScreenHandlers, ZhuyinInALineCellIsTakenOutAndTheMessageNamesTheColumn) {
    addProduct({"A", 10});
    open();
    scan(QStringLiteral("A"));
    screen->show();
    StringGridView& view = *screen->itemListView;
    view.setCurrentIndex(view.model()->index(0, TSOForm::colQuantity - screen->itemList->fixedCols()));
    view.edit(view.currentIndex());
    auto* editor = qobject_cast<QLineEdit*>(view.indexWidget(view.currentIndex()));
    ASSERT_NE(editor, nullptr);
    // What chewing left in the cell: its tone mark before the digit.
    QGuiApplication::clipboard()->setText(QStringLiteral("ˇ3"));
    runner.expectMessage(QStringLiteral("「數量」不能有注音或全形符號, 已刪除."));
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(editor->text(), QStringLiteral("3"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the editor hands its text over after the key
    EXPECT_EQ(cell(TSOForm::colQuantity, 1), QStringLiteral("3"));
    EXPECT_EQ(total(), QStringLiteral("30.00"));
}

// The message about what was taken out of a paste shows over the sale screen as the program
// shows it, active with the focus; the edit goes on below it. The cell's editor was once
// deleted under its own paste while the message was open, which ended the program: the
// test runs apart, where that ending fails it.
TEST_F(SaleScreenHandlers, ZhuyinPastedIntoALineCellIsSaidAndTheEditGoesOn) {
    if (!runningApart()) return runCurrentTestApart();
    addProduct({"A", 10});
    open();
    scan(QStringLiteral("A"));
    screen->show();
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    const ZhuyinPaste paste =
        pasteZhuyinIntoCell(runner, *screen->itemListView, TSOForm::colQuantity - screen->itemList->fixedCols());
    const QPointer<QLineEdit>& editor = paste.editor;
    const QString& said = paste.said;
    EXPECT_EQ(said, QStringLiteral("「數量」不能有注音或全形符號, 已刪除."));
    ASSERT_TRUE(editor) << "the cell's editor went while the message was open";
    EXPECT_EQ(editor->text(), QStringLiteral("3"));
    EXPECT_EQ(cell(TSOForm::colQuantity, 1), QStringLiteral("1")) << "the edit is not over yet";

    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->hasFocus());
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(cell(TSOForm::colQuantity, 1), QStringLiteral("3"));
    EXPECT_EQ(lineOf(1).quantity, 3.0f);
    EXPECT_EQ(total(), QStringLiteral("30.00"));
}

// A command's key pressed in a line's cell editor: Esc ends the edit and no more (the sale
// is not asked to be cancelled); a key whose cell edit is refused runs nothing.
TEST_F(SaleScreenHandlers, AKeyInALineCellEditorEndsTheEditOrStopsAtItsRefusal) {
    struct Case {
        const char* typed;
        Qt::Key key;
        const char* message;
    };
    const Case cases[] = {
        {"3", Qt::Key_Escape, nullptr},
        {"3-", Qt::Key_F4, "數量錯誤"},
    };
    addProduct({"A", 10});
    open();
    screen->id->setText(QStringLiteral("120"));
    scan(QStringLiteral("A"));
    // Shown as the program shows it, modally: a cancel would close it, after its question.
    runner.expect<TSOForm>([&](TSOForm& form) {
        StringGridView& view = *form.itemListView;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.typed);
            view.setFocus(Qt::OtherFocusReason);
            view.setCurrentIndex(view.model()->index(0, TSOForm::colQuantity - form.itemList->fixedCols()));
            view.edit(view.currentIndex());
            auto* editor = qobject_cast<QLineEdit*>(view.indexWidget(view.currentIndex()));
            ASSERT_NE(editor, nullptr);
            editor->selectAll();
            QTest::keyClicks(editor, QString::fromUtf8(c.typed));
            if (c.message) runner.expectMessage(QString::fromUtf8(c.message));
            const int shown = runner.shownCount();
            QTest::keyClick(editor, c.key);
            EXPECT_EQ(runner.shownCount(), shown + (c.message ? 1 : 0)) << "no question, nothing else opened";
            EXPECT_EQ(view.indexWidget(view.currentIndex()), nullptr) << "the edit has ended";
            EXPECT_TRUE(form.isVisible());
            EXPECT_EQ(form.modalResult(), mrNone);
            EXPECT_EQ(cell(TSOForm::colQuantity, 1), QStringLiteral("1"));
            EXPECT_EQ(lineOf(1).quantity, 1.0f);
            EXPECT_EQ(total(), QStringLiteral("10.00"));
            EXPECT_EQ(form.lineCount(), 1);
            EXPECT_EQ(countOf<SaleOrder>(), 0) << "nothing saved";
        }
    });
    screen->showModal();
}

TEST_F(SaleScreenHandlers, PortableScannerFileAddsOneLinePerEntry) {
    addProduct({"A", 10});
    addProduct({"B", 4});
    open();
    runner.expectMessage(QStringLiteral("找不到 IR_Read.exe 檔案."));
    screen->barcodeActionExecute();
    EXPECT_TRUE(env.runs.empty());

    QFile program(folder.path() + "/IR_Read.exe");
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.close();
    env.onRun = [&](const FakeEnvironment::Run&) {
        QFile data(folder.path() + "/data.txt");
        EXPECT_FALSE(data.exists());  // an old file is removed before the program runs
        data.open(QIODevice::WriteOnly);
        data.write("A,3\r\nNONE,1\r\nB,2\r\n");
        return 0;
    };
    QFile old(folder.path() + "/data.txt");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("B,99\n");
    old.close();
    runner.expectMessage(QStringLiteral("找不到條碼 'NONE'."));
    screen->barcodeActionExecute();
    ASSERT_EQ(env.runs.size(), 1u);
    EXPECT_EQ(env.runs[0].program, folder.path() + "/IR_Read.exe");
    ASSERT_EQ(screen->lineCount(), 2);
    EXPECT_EQ(cell(4, 1), QStringLiteral("3"));
    EXPECT_EQ(cell(4, 2), QStringLiteral("2"));
    EXPECT_EQ(total(), QStringLiteral("38.00"));
}

TEST_F(SaleScreenHandlers, NumberPadOfTheReceivedLabelTakesThePayment) {
    addProduct({"A", 10});
    open();
    scan(QStringLiteral("A"));
    runner.expect<TNumPadForm>([](TNumPadForm& pad) {
        pad.num->setText(QStringLiteral("20"));
        pad.saveAction->execute();
    });
    screen->Label16Click();
    EXPECT_EQ(screen->receive->text(), QStringLiteral("20.00"));
    EXPECT_EQ(screen->change->text(), QStringLiteral("10.00"));
}

TEST_F(SaleScreenHandlers, EmployeeByNumberOrRefused) {
    zenkaBuffer names;
    Employee e;
    e.id = 7;
    e.name = names.add("何七");
    e.password = e.barcode = e.hkid = e.telephone = e.address = e.remark = names.add("");
    const auto ref = insert(e);
    database.commit();
    open();
    screen->employeeId->setText(QStringLiteral("7"));
    QKeyEvent enter = enterKey();
    screen->employeeIdKeyPress(enter);
    EXPECT_EQ(screen->employeeRef, ref);
    EXPECT_EQ(screen->employee->text(), QStringLiteral("何七"));
    screen->employeeId->setText(QStringLiteral("8"));
    runner.expectMessage(QStringLiteral("員工編號錯誤."));
    screen->employeeIdKeyPress(enter);
    EXPECT_EQ(screen->employeeRef, ref);

    // The employee list as a picker: a choice takes it, closing without one clears it.
    runner.expect<TEmployeeListForm>([](TEmployeeListForm& list) {
        EXPECT_TRUE(list.actionPanel->isHidden());
        list.grid->grid().setRow(1);
        list.setModalResult(mrOk);
    });
    screen->employee->clear();
    screen->selectEmployeeButtonClick();
    EXPECT_EQ(screen->employeeRef, ref);
    EXPECT_EQ(screen->employeeId->text(), QStringLiteral("7"));
    runner.expect<TEmployeeListForm>([](TEmployeeListForm& list) { list.closeAction->execute(); });
    screen->selectEmployeeButtonClick();
    EXPECT_TRUE(screen->employeeRef.isNull());
    EXPECT_TRUE(screen->employee->text().isEmpty());
}

TEST_F(SaleScreenHandlers, BundleOffersAreOfferedOnlyForLinesAtTheListPrice) {
    addProduct({"A", 10, 100, 0, 0, {}, 8});
    std::vector<dbReference<Product>> offered;
    saleScreenServices().applyPackageDiscounts = [&](TSOForm&, dbReference<Product> p) {
        offered.push_back(p);
    };
    int edited = 0;
    saleScreenServices().editSaleLine = [&](TSOForm& form, int row) {
        EXPECT_EQ(row, form.lineCount());
        ++edited;
    };
    open();
    scan(QStringLiteral("A"));
    EXPECT_EQ(offered.size(), 1u);
    screen->priceLevel = priceLevelBronze;
    scan(QStringLiteral("A"));
    EXPECT_EQ(offered.size(), 1u);
    EXPECT_EQ(edited, 0);
    screen->showSI = true;  // the line dialog after every scanned line
    scan(QStringLiteral("A"));
    EXPECT_EQ(edited, 1);
}

TEST_F(SaleScreenHandlers, TwentyTwoCharacterCodesGoToTheOnlineServiceWhenItIsThere) {
    addProduct({"COUPONITEM", 0});
    addProduct({"1234567890123456789012", 5});
    open();
    scan(QStringLiteral("1234567890123456789012"));  // no service: an ordinary barcode
    EXPECT_EQ(screen->lineCount(), 1);
    QStringList asked;
    saleScreenServices().onlineCode = [&](TSOForm&, QString& code) {
        asked << code;
        if (code.startsWith('U')) return false;  // a member card that ends the entry
        code = QStringLiteral("COUPONITEM");
        return true;
    };
    scan(QStringLiteral("U234567890123456789012"));
    EXPECT_EQ(screen->lineCount(), 1);
    scan(QStringLiteral("C234567890123456789012"));
    EXPECT_EQ(screen->lineCount(), 2);
    EXPECT_EQ(cell(1, 2), QStringLiteral("COUPONITEM"));
    runner.expectMessage(QStringLiteral("貨品條碼錯誤."));
    scan(QStringLiteral("C23456789012345678901"));  // 21 characters: only a barcode
    EXPECT_EQ(asked.size(), 2);
}

}  // namespace
