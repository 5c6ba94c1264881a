// The sale screen and the windows a cashier opens from it, on a 1024x768 screen, with a
// 13-digit barcode typed, lines of long Chinese product names and a customer of a long name:
// each window's frame lies within the screen, and no two of its visible labels, boxes and
// buttons overlap or stand cut by the window.
#include "deliveryfixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabBar>
#include <functional>
#include <string>
#include <vector>

#include "customerlistform.h"
#include "customerservices.h"
#include "numpadform.h"
#include "productlistform.h"
#include "salelineservices.h"
#include "discountspread.h"
#include "siform.h"
#include "soform.h"

using namespace deliveryTest;

namespace {

const QRect smallScreen(0, 0, 1024, 768);

// Lays window out as a 1024x768 screen shows it, whatever screen the test runs on: a maximised
// window fills the screen inside its frame, any other keeps its own size, centred.
void placeOnSmallScreen(QWidget& window) {
    const bool maximised = window.windowState() & Qt::WindowMaximized;
    window.setWindowState(Qt::WindowNoState);
    window.show();
    QApplication::processEvents();
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(),
                           frame.right() - inner.right(), frame.bottom() - inner.bottom());
    if (maximised) {
        window.setGeometry(smallScreen.marginsRemoved(margins));
    } else {
        QRect placed(QPoint(0, 0), frame.size());
        placed.moveCenter(smallScreen.center());
        window.move(placed.topLeft());
    }
    QApplication::processEvents();
}

// A label, box or button the cashier reads or uses: not a part of another such control (a
// combo box's edit, a grid's cells, a tab bar's scroll buttons).
bool isControl(const QWidget* w, const QWidget& window) {
    if (!qobject_cast<const QLabel*>(w) && !qobject_cast<const QLineEdit*>(w) &&
        !qobject_cast<const QComboBox*>(w) && !qobject_cast<const QAbstractSpinBox*>(w) &&
        !qobject_cast<const QPlainTextEdit*>(w) && !qobject_cast<const QAbstractButton*>(w) &&
        !qobject_cast<const QAbstractScrollArea*>(w))
        return false;
    for (const QWidget* p = w->parentWidget(); p && p != &window; p = p->parentWidget()) {
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p) ||
            qobject_cast<const QAbstractScrollArea*>(p) || qobject_cast<const QTabBar*>(p))
            return false;
    }
    return true;
}

std::string describe(const QWidget* w) {
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(w)) text = label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) text = button->text();
    const QPoint at = w->mapTo(w->window(), QPoint(0, 0));
    return std::string(w->metaObject()->className()) + " \"" + text.toStdString() + "\" at " +
           std::to_string(at.x()) + "," + std::to_string(at.y());
}

// Every visible control of window lies whole inside it, shows its caption whole, and covers
// no other.
void expectReadable(const QWidget& window) {
    std::vector<std::pair<const QWidget*, QRect>> controls;
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&window) || !isControl(w, window)) continue;
        const QRect rect(w->mapTo(&window, QPoint(0, 0)), w->size());
        EXPECT_TRUE(window.rect().contains(rect)) << describe(w) << " is cut by the window";
        if (qobject_cast<const QLabel*>(w)) {
            EXPECT_GE(w->width(), w->minimumSizeHint().width()) << describe(w) << " is cut";
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            EXPECT_GT(w->width(), w->fontMetrics().horizontalAdvance(button->text()))
                << describe(w) << " is cut";
        } else if (qobject_cast<const QLineEdit*>(w)) {
            // Squeezed below half its natural width, a box shows a word or two of a name.
            EXPECT_GE(w->width(), w->sizeHint().width() / 2) << describe(w) << " is squeezed";
        }
        controls.emplace_back(w, rect);
    }
    for (size_t i = 0; i < controls.size(); ++i) {
        for (size_t j = i + 1; j < controls.size(); ++j) {
            EXPECT_FALSE(controls[i].second.intersects(controls[j].second))
                << describe(controls[i].first) << " overlaps " << describe(controls[j].first);
        }
    }
}

void expectOnSmallScreen(QWidget& window) {
    placeOnSmallScreen(window);
    EXPECT_TRUE(smallScreen.contains(window.frameGeometry()))
        << "frame " << window.frameGeometry().width() << "x" << window.frameGeometry().height();
    expectReadable(window);
}

class SaleScreenFit : public DeliveryShop {
  protected:
    void SetUp() override {
        DeliveryShop::SetUp();
        installSaleLineServices();
        installSaleScreenDelivery();
        installCustomerServices();
        installDiscountSpreadServices();
        {
            dbCursor<Customer> customers(dbAnyCursor::dbCursorForUpdate);
            customers.at(customerRef)->name =
                texts.add("香港九龍灣宏照道企業廣場五期二座十樓李小明電器貿易有限公司總店");
            customers.update();
            database.commit();
        }
        addProduct({"4901234567894", 1000, 50, 0, 0, {}, 0, 0, 0,
                    "日本製大容量三點五公升電飯煲連不銹鋼蒸籠及全套原廠配件特別版"});
        addProduct({"4907654321098", 300, 50, 0, 0, {}, 0, 0, 0,
                    "德國製不銹鋼一點七公升快速電熱水壺連自動斷電保護裝置白色款"});
        addProduct({"4712345678906", 88, 50, 0, 0, {}, 0, 0, 0,
                    "台灣製陶瓷內膽多功能電子壓力煲六公升連十二種預設烹調模式"});
    }

    // The screen of a sale under way: three lines, the customer, a barcode typed.
    TSOForm& ringUp() {
        open();
        screen->showCustomer(customerRef);
        screen->id->setText(QStringLiteral("501"));
        for (const char* code : {"4901234567894", "4907654321098", "4712345678906"})
            scan(QString::fromLatin1(code));
        screen->barcode->setText(QStringLiteral("4901234567894"));
        return *screen;
    }
};

struct OpenedWindow {
    const char* what;
    // Opens the window from the screen; the runner's check of the window is set already.
    std::function<void(TSOForm&)> open;
    std::function<void(ScriptedRunner&, std::function<void(QWidget&)>)> expect;
};

template <class W>
std::function<void(ScriptedRunner&, std::function<void(QWidget&)>)> shown() {
    return [](ScriptedRunner& runner, std::function<void(QWidget&)> check) {
        runner.expect<W>([check](W& w) { check(w); });
    };
}

TEST_F(SaleScreenFit, ScreenAndItsWindowsFitA1024x768Screen) {
    const OpenedWindow windows[] = {
        {"銷售貨品表格", nullptr, nullptr},
        {"改", [](TSOForm& s) {
             s.itemList->setRow(1);
             s.updateItemButtonClick();
         }, shown<TSIForm>()},
        {"送貨", [](TSOForm& s) { s.deliveryButtonClick(); }, shown<TDeliveryForm>()},
        {"收取", [](TSOForm& s) { s.Label16Click(); }, shown<TNumPadForm>()},
        {"選擇 (客戶)", [](TSOForm& s) { s.selectCustomerActionExecute(); },
         shown<TCustomerListForm>()},
        {"名稱 (貨品)", [](TSOForm& s) {
             s.productName->setText(QStringLiteral("製"));
             QKeyEvent enter = saleTest::enterKey();
             s.productNameKeyPress(enter);
         }, shown<TProductListForm>()},
    };
    for (const OpenedWindow& w : windows) {
        SCOPED_TRACE(w.what);
        TSOForm& form = ringUp();
        if (!w.open) {
            expectOnSmallScreen(form);
        } else {
            placeOnSmallScreen(form);
            int checked = 0;
            w.expect(runner, [&checked](QWidget& window) {
                expectOnSmallScreen(window);
                ++checked;
            });
            w.open(form);
            EXPECT_EQ(checked, 1) << "the window did not open";
        }
        screen.reset();
        database.rollback();
    }
}

}  // namespace
