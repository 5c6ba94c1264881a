// Every window the main window opens, and every window those open in turn, walked as a
// curious user would: each command of each window pressed (but those that delete, clear,
// restore or void), each window and question it opens walked again, then cancelled. In
// every one of them, a box, grid column or input prompt that takes a number says what the
// number is, so that the one gate asks about a number beyond its kind: one that does not is
// a number a scanned code can land in unasked.
//
// These tests open the windows of every area, so the online area's tests link them all, as
// the program does.

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "../../app/tests/startfixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <map>
#include <memory>
#include <set>

#include "aboutform.h"
#include "couponform.h"
#include "deliveryform.h"
#include "httpform.h"
#include "imageform.h"
#include "mainform.h"
#include "numpadform.h"
#include "piform.h"
#include "zenkaform.h"
#include "numberkinds.h"
#include "sampleload.h"
#include "shareddialogs.h"
#include "ui/numbergate.h"

namespace numberKindsTest {

// The prompts that take a text, not a number: a new one is either added here or given a kind.
const std::set<QString> textPrompts = {
    QStringLiteral("輸入類別名稱:"),       QStringLiteral("輸入送貨時段:"),
    QStringLiteral("請輸入套裝的名稱:"),   QStringLiteral("請輸入新單位:"),
    QStringLiteral("請輸入單位:"),         QStringLiteral("請輸入新字串: "),
    QStringLiteral("請輸入信息:"),
};

// Commands the walk leaves alone: they take away what later windows would show, or end the
// program's run.
bool leftAlone(const QString& caption) {
    for (const char* word : {"刪除", "清除", "還原", "作廢", "退出", "說明", "結束", "關閉", "取消"}) {
        if (caption.contains(QString::fromUtf8(word))) return true;
    }
    return false;
}

bool leftAlone(const Action& action) {
    const int key = action.key().key();
    return key == Qt::Key_Escape || key == Qt::Key_F12 || key == Qt::Key_F1 || leftAlone(action.caption());
}

class WalkingRunner : public ModalRunner {
  public:
    ModalResult run(Form& form) override {
        const QString name = formClassName(form);
        ++visits[name];
        // A window is walked a few times from each window that opens it: a list opened from
        // the menu and as a picker, a card opened new and for a record.
        const QString road = (opener.empty() ? QString() : opener.back()) + QLatin1Char('>') + name;
        const bool walked = ++roads[road] <= visitsPerWindow;
        // Shown as the user sees it: its boxes named by their labels.
        form.show();
        opener.push_back(name);
        const ModalResult result = walk(form, walked);
        opener.pop_back();
        if (form.isVisible()) form.hide();
        return result;
    }

    ModalResult walk(Form& form, bool walked) {
        if (auto* prompt = dynamic_cast<Prompt*>(&form)) {
            checkPrompt(form, *prompt);
            prompt->answerPrompt(prompt->promptKind() == PromptKind::message, {});
            if (form.modalResult() == mrNone) form.setModalResult(mrCancel);
            return form.modalResult();
        }
        for (const QString& box : numbersWithoutKind(form)) problems.insert(box);
        if (depth < maxDepth && walked) {
            ++depth;
            for (Action* action : form.actions()) {
                if (form.modalResult() != mrNone) break;
                if (!action->isEnabled() || !action->isVisible() || leftAlone(*action)) continue;
                action->execute();
                // What the command filled in may be numbers too.
                if (form.modalResult() == mrNone)
                    for (const QString& box : numbersWithoutKind(form)) problems.insert(box);
            }
            // Buttons of their own, bound to no command, on every page of every tab.
            clickButtons(form);
            for (QTabWidget* tabs : form.findChildren<QTabWidget*>()) {
                for (int page = 0; page < tabs->count() && form.modalResult() == mrNone; ++page) {
                    tabs->setCurrentIndex(page);
                    for (const QString& box : numbersWithoutKind(form)) problems.insert(box);
                    clickButtons(form);
                }
            }
            --depth;
        }
        if (form.modalResult() == mrNone) form.setModalResult(mrCancel);
        return form.modalResult();
    }

    void clickButtons(Form& form) {
        for (QAbstractButton* button : form.findChildren<QAbstractButton*>()) {
            if (form.modalResult() != mrNone) break;
            if (button->window() != &form || !button->isVisible() || !button->isEnabled() ||
                button->property("boundAction").isValid() || leftAlone(button->text()) ||
                qobject_cast<QRadioButton*>(button) || qobject_cast<QCheckBox*>(button) ||
                qobject_cast<QTabBar*>(button->parentWidget()))
                continue;
            button->click();
            if (form.modalResult() == mrNone)
                for (const QString& box : numbersWithoutKind(form)) problems.insert(box);
        }
    }

    void checkPrompt(Form& form, Prompt& prompt) {
        if (prompt.promptKind() != PromptKind::input) return;
        auto* input = qobject_cast<TInputForm*>(&form);
        if (!input || numberKindOf(input->inputText) || input->inputText->echoMode() != QLineEdit::Normal) return;
        if (!textPrompts.count(prompt.promptText())) problems.insert(QStringLiteral("input prompt ") + prompt.promptText());
    }

    static constexpr int maxDepth = 4;
    static constexpr int visitsPerWindow = 2;
    std::vector<QString> opener;
    std::map<QString, int> roads;
    int depth = 0;
    std::map<QString, int> visits;
    std::set<QString> problems;
};

class NumberKinds : public startTest::ShopStart {};

TEST_F(NumberKinds, NoWindowTakesANumberWithoutSayingWhatItIs) {
    sampleshop::SampleShop shop(sampleshop::reducedShopSize(40, 300));
    makeShop([&] {
        sampleshop::loadSampleShop(database, shop);
        startTest::insertEmployee({90001, "1234", "E90001", 0x1ffff, false, "數字巡查員", -1, -1, -1});
    });
    // Inside the shop's last month, so that the lists show its documents and their cards open.
    const int lastYear = shop.size().firstYear + shop.size().years - 1;
    env.clock = QDateTime(QDate(lastYear, 12, 20), QTime(10, 0));
    startLogin();

    WalkingRunner walker;
    setModalRunner(&walker);
    login->barcode->setText("E90001");
    login->barcode->setFocus();
    QTest::keyClick(login->barcode, Qt::Key_Return);

    QStringList visited;
    for (const auto& [name, count] : walker.visits) visited << name;
    // The walk reached the windows where a shop types its numbers.
    for (const char* window : {"TMainForm", "TSOForm", "TPOForm", "TProductForm", "TCustomerForm", "TCashForm",
                               "TExpenseForm", "TSettingForm", "TStockForm", "TInputForm"}) {
        EXPECT_TRUE(walker.visits.count(QString::fromLatin1(window))) << window << " not reached; reached: "
                                                                       << visited.join(' ').toStdString();
    }
    // Windows the walk does not open by itself (they need a line, a delivery, an online account
    // or a picture first), and the login window the walk started from: shown as they open.
    for (const QString& box : numbersWithoutKind(*login)) walker.problems.insert(box);
    TZenkaForm account(nullptr);
    const std::vector<std::function<Form*()>> unreached = {
        [] { return new TPIForm(nullptr); },
        [] { return new TDeliveryForm(nullptr); },
        [] { return new TNumPadForm(nullptr, NumberKind::money, QStringLiteral("收取")); },
        [] { return new TImageForm(nullptr); },
        [] { return new TPrintProductForm(nullptr); },
        [] { return new TAboutForm(nullptr); },
        [&] { return new TCouponForm(nullptr, account); },
        [] { return new THttpForm(nullptr, "https://127.0.0.1:1", "", ""); },
    };
    for (const auto& make : unreached) {
        std::unique_ptr<Form> window(make());
        window->show();
        visited << formClassName(*window);
        for (const QString& box : numbersWithoutKind(*window)) walker.problems.insert(box);
        window->hide();
    }

    setModalRunner(&runner);

    QStringList problems;
    for (const QString& p : walker.problems) problems << p;
    EXPECT_TRUE(problems.isEmpty()) << "numbers without a kind:\n" << problems.join('\n').toStdString();
    std::printf("windows walked: %s\n", visited.join(' ').toUtf8().constData());
}

}  // namespace numberKindsTest
