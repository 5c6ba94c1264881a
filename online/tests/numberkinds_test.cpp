// In every window of the walk of every window (windowwalk.h), a box, grid column or input
// prompt that takes a number says what the number is, so that the one gate asks about a
// number beyond its kind: one that does not is a number a scanned code can land in unasked.

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "windowwalk.h"

#include <QLineEdit>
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

class NumberKindsWalk : public windowWalk::WindowWalk {
  public:
    std::set<QString> problems;

  protected:
    void look(Form& form) override {
        for (const QString& box : numbersWithoutKind(form)) problems.insert(box);
    }

    void lookAtPrompt(Form& form, Prompt& prompt) override {
        if (prompt.promptKind() != PromptKind::input) return;
        auto* input = qobject_cast<TInputForm*>(&form);
        if (!input || numberKindOf(input->inputText) || input->inputText->echoMode() != QLineEdit::Normal) return;
        if (!textPrompts.count(prompt.promptText())) problems.insert(QStringLiteral("input prompt ") + prompt.promptText());
    }
};

class NumberKinds : public windowWalk::WalkFromLogin {};

TEST_F(NumberKinds, NoWindowTakesANumberWithoutSayingWhatItIs) {
    NumberKindsWalk walker;
    walkFromLogin(walker);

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

    QStringList problems;
    for (const QString& p : walker.problems) problems << p;
    EXPECT_TRUE(problems.isEmpty()) << "numbers without a kind:\n" << problems.join('\n').toStdString();
    std::printf("windows walked: %s\n", visited.join(' ').toUtf8().constData());
}

}  // namespace numberKindsTest
