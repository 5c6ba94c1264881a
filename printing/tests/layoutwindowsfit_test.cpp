// Every box of the layout windows can be reached on a 1024x768 screen: shown at the room such
// a screen leaves a window, each input widget lies whole inside the parts of the window that
// show it (a scrolled panel's visible part included), none of them off the window or cut.
#include "layoutfixture.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <functional>
#include <memory>

#include "barcodeform.h"
#include "deliverysetupform.h"
#include "excelformatform.h"
#include "poreceiptform.h"
#include "posreceiptform.h"
#include "quotationsetupform.h"
#include "receiptform.h"
#include "settingwizardform.h"

namespace {

using layoutTest::LayoutShop;

class LayoutWindowsFit : public LayoutShop {};

// What a 1024x768 screen leaves a window inside its frame and title bar.
constexpr QSize screenRoom(1024, 768 - 32);

bool isInputWidget(const QWidget* w) {
    if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w) ||
        qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QPlainTextEdit*>(w))
        return true;
    if (!qobject_cast<const QLineEdit*>(w)) return false;
    const QWidget* parent = w->parentWidget();
    return !qobject_cast<const QComboBox*>(parent) && !qobject_cast<const QAbstractSpinBox*>(parent);
}

// Where w stands in window, or an empty rectangle when a widget round it cuts any of it off.
QRect wholeIn(const QWidget& w, const QWidget& window) {
    const QRect rect(w.mapTo(&window, QPoint(0, 0)), w.size());
    for (const QWidget* around = w.parentWidget(); around; around = around->parentWidget()) {
        if (!QRect(around->mapTo(&window, QPoint(0, 0)), around->size()).contains(rect)) return {};
        if (around == &window) break;
    }
    return rect;
}

struct LayoutWindow {
    const char* name;
    std::function<std::unique_ptr<Form>()> open;
};

template <class T>
LayoutWindow window(const char* name) {
    return {name, [] { return std::unique_ptr<Form>(new T(nullptr)); }};
}

TEST_F(LayoutWindowsFit, EveryInputWidgetIsWholeOnA1024x768Screen) {
    const LayoutWindow windows[] = {
        window<TPOSReceiptForm>("零售列印機收據設定"), window<TReceiptForm>("A4 收據設定"),
        window<TDeliverySetupForm>("送貨單設定"),      window<TPOReceiptForm>("採購訂單設定"),
        window<TQuotationSetupForm>("報價單設定"),     window<TBarCodeForm>("條碼列印"),
        window<TExcelFormatForm>("Excel 格式"),        window<TSettingWizardForm>("標籤設定精靈"),
    };
    for (const LayoutWindow& w : windows) {
        SCOPED_TRACE(w.name);
        std::unique_ptr<Form> form = w.open();
        form->setWindowState(Qt::WindowNoState);
        form->resize(screenRoom);  // opened full-screen on a screen this small
        form->show();
        QApplication::processEvents();
        EXPECT_LE(form->width(), screenRoom.width());
        EXPECT_LE(form->height(), screenRoom.height());
        int inputs = 0;
        for (QWidget* input : form->findChildren<QWidget*>()) {
            if (!isInputWidget(input) || !input->isVisibleTo(form.get())) continue;
            ++inputs;
            const QString name = input->accessibleName().isEmpty()
                                     ? QString::fromLatin1(input->metaObject()->className()) +
                                           " " + input->property("text").toString()
                                     : input->accessibleName();
            EXPECT_FALSE(wholeIn(*input, *form).isEmpty())
                << name.toStdString() << " at " << input->mapTo(form.get(), QPoint(0, 0)).x()
                << "," << input->mapTo(form.get(), QPoint(0, 0)).y() << " size "
                << input->width() << "x" << input->height();
        }
        EXPECT_GT(inputs, 5);
        form->hide();
        database.rollback();
    }
}

}  // namespace
