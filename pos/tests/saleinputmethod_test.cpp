// The sale screen under a real Chinese input method, chewing switched on as it is after a
// name was typed: a scanner's codes, the keypad commands and the numbers typed on the main
// key row arrive as typed, and names typed through chewing keep what chewing committed.
//
// The test program runs offscreen, where no input method can be reached. Each test therefore
// starts a desktop of its own (X server, session bus, input method daemon) and runs itself
// once more on it, where it types at the X level and checks the screen.
#include "salefixture.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include "../../platform/tests/privateinputmethod.h"
#include "../../platform/tests/pseudoterminal.h"

namespace {

using namespace saleTest;

// True in the run on the test's own desktop.
bool onTheDesktop() {
    return QGuiApplication::platformName() == QLatin1String("xcb") && qEnvironmentVariableIsSet("QT_IM_MODULE");
}

class SaleUnderInputMethod : public SaleShop, public ::testing::WithParamInterface<PrivateInputMethod::Kind> {
  protected:
    // Runs this test again on a desktop with the input method; false when it cannot run here.
    void runOnDesktop() {
        PrivateInputMethod desktop(GetParam());
        if (!desktop.start()) GTEST_SKIP() << desktop.name().toStdString() << " cannot run here: " << desktop.failure().toStdString();
        desktop.runCurrentTest();
    }

    // Types text at the X level into box and waits until done holds (the input method answers
    // over the bus, so what was typed may land a little after the last key).
    template <class Done>
    bool type(QLineEdit* box, const QString& text, Done done) {
        if (!box->hasFocus()) {
            box->setFocus(Qt::OtherFocusReason);
            box->selectAll();
        }
        // The input method hears of the new focus over the bus before the first key.
        QTest::qWait(100);
        return PrivateInputMethod::typeKeys(text) && QTest::qWaitFor(done, 5000);
    }

    // Types the first key of a chewing syllable into box until the input method composes it
    // (it takes a moment to make its context for a new window: keys typed before pass by).
    bool startComposing(QLineEdit* box, const QString& key) {
        struct Preedit : QObject {
            bool seen = false;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::InputMethod &&
                    !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty())
                    seen = true;
                return false;
            }
        } preedit;
        box->installEventFilter(&preedit);
        for (int attempt = 0; attempt < 20 && !preedit.seen; ++attempt) {
            box->clear();
            box->setFocus(Qt::OtherFocusReason);
            if (!PrivateInputMethod::typeKeys(key)) break;
            QTest::qWaitFor([&] { return preedit.seen; }, 500);
        }
        box->removeEventFilter(&preedit);
        return preedit.seen;
    }
};

TEST_P(SaleUnderInputMethod, CodesAndNumbersArriveAsTypedAndNamesAsComposed) {
    if (!onTheDesktop()) return runOnDesktop();

    PseudoTerminal drawer;
    ASSERT_TRUE(drawer.ready());
    setDevicePath("COM1", drawer.slavePath());
    changeSetting([](Setting& s) {
        s.cashier_port = drawerCom1;
        s.displayDrawer = true;
    });
    addProduct({"4710202406116", 65, 100, 0, 0, {}, 0, 0, 0, "測試綠茶"});
    addProduct({"ZQ12AB", 30});
    TSOForm& form = open();
    form.showMaximized();
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form, 3000)) {
        ASSERT_TRUE(PrivateInputMethod::focus(form.winId()));
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form, 3000));
    }

    // The sale's name typed first through chewing (ㄘㄜˋ ㄕˋ, committed by Return) is kept as
    // committed, and leaves chewing on, as a cashier leaves it.
    form.PageControl1->setCurrentIndex(TSOForm::pageSale);
    ASSERT_TRUE(startComposing(form.name, "h")) << "chewing never composed";
    EXPECT_TRUE(type(form.name, "k4g4\n", [&] { return form.name->text() == QStringLiteral("測試"); }))
        << "銷售名稱 holds " << form.name->text().toStdString();

    // Scans at scanner speed, each ended by Return: a 13-digit code and one with letters
    // (looked up in capitals).
    EXPECT_TRUE(type(form.barcode, "4710202406116\n", [&] { return form.lineCount() == 1; }))
        << "barcode box holds " << form.barcode->text().toStdString();
    EXPECT_TRUE(type(form.barcode, "zq12ab\n", [&] { return form.lineCount() == 2; }))
        << "barcode box holds " << form.barcode->text().toStdString();
    // A picture of the whole screen for a person to look at, when asked for.
    if (const QByteArray shot = qgetenv("KORVEL_INPUT_METHOD_SHOT"); !shot.isEmpty()) {
        QTest::qWait(300);  // the X server shows what the last paint drew
        form.screen()->grabWindow(0).save(QString::fromLocal8Bit(shot));
    }

    // The keypad command 7 typed on the main row opens the drawer.
    EXPECT_TRUE(type(form.barcode, "7\n", [&] { return drawer.written() == "\x07"; }))
        << "barcode box holds " << form.barcode->text().toStdString();

    // Digits on the main row arrive in 數量 and in 收取, whose Return takes the payment.
    EXPECT_TRUE(type(form.quantity, "3", [&] { return form.quantity->text() == "3"; }))
        << "數量 holds " << form.quantity->text().toStdString();
    EXPECT_TRUE(type(form.receive, "2000\n", [&] { return form.change->text() == "1905.00"; }))
        << "收取 holds " << form.receive->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Chewing, SaleUnderInputMethod,
                         ::testing::Values(PrivateInputMethod::ibus, PrivateInputMethod::fcitx5),
                         [](const ::testing::TestParamInfo<PrivateInputMethod::Kind>& kind) {
                             return kind.param == PrivateInputMethod::ibus ? "ibus" : "fcitx5";
                         });

}  // namespace
