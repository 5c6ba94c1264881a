// The message, confirmation and input boxes, answered headless through the modal runner the
// way a cashier answers them: keys of the main keyboard and the numeric keypad, buttons,
// the close box.
#include "shareddialogs.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "pacedkeys.h"
#include "scriptedrunner.h"

namespace {

struct Answer {
    const char* name;
    std::function<void(Form&)> act;
    bool yes;
};

void press(Form& form, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // To the control with the focus, as the window system delivers keys.
    QTest::keyClick(form.focusWidget(), key, modifiers);
}

TEST(SharedDialogsTest, ConfirmBoxAnswers) {
    const Answer answers[] = {
        {"Enter right after it opens: the no button has the focus",
         [](Form& f) { press(f, Qt::Key_Return); }, false},
        {"4", [](Form& f) { press(f, Qt::Key_4); }, true},
        {"6", [](Form& f) { press(f, Qt::Key_6); }, false},
        {"keypad 4", [](Form& f) { press(f, Qt::Key_4, Qt::KeypadModifier); }, true},
        {"keypad 6", [](Form& f) { press(f, Qt::Key_6, Qt::KeypadModifier); }, false},
        {"F4", [](Form& f) { press(f, Qt::Key_F4); }, true},
        {"Esc", [](Form& f) { press(f, Qt::Key_Escape); }, false},
        {"the yes button",
         [](Form& f) { QTest::mouseClick(static_cast<TYesNoForm&>(f).YesButton, Qt::LeftButton); },
         true},
        {"the close box", [](Form& f) { f.close(); }, false},
    };
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.name);
        ScriptedRunner runner;
        runner.expect<TYesNoForm>([&](TYesNoForm& form) {
            EXPECT_EQ(form.windowTitle(), "信息");
            EXPECT_EQ(form.msg->text(), "取消此單嗎?");
            EXPECT_EQ(form.YesButton->text(), "是 F4");
            EXPECT_EQ(form.NoButton->text(), "否 Esc");
            EXPECT_EQ(form.focusWidget(), form.NoButton);
            answer.act(form);
            EXPECT_FALSE(form.isVisible());
        });
        EXPECT_EQ(confirmBox("取消此單嗎?"), answer.yes);
    }
}

// A code scanned while the box is open types digits and Return at a scanner's pace: none of
// them answers, the box stays open, and 4 or 6 pressed alone afterwards still answer.
TEST(SharedDialogsTest, AScannersBurstIsNoAnswerAKeyPressedAloneIs) {
    struct Case {
        const char* what;
        bool question;
        const char* scanned;  // at a scanner's pace, with Return; none: nothing scanned
        const char* alone;    // then pressed alone
        bool yes;
    };
    const Case cases[] = {
        {"a code starting with 4, then 6", true, "47110001", "6", false},
        {"a code starting with 6, then 4", true, "69000001", "4", true},
        {"a code with a 4 inside, then 4", true, "12345678", "4", true},
        {"4 alone", true, nullptr, "4", true},
        {"6 alone", true, nullptr, "6", false},
        {"a message, a code, then 6", false, "47110001", "6", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedRunner runner;
        runner.expect<TYesNoForm>([&](TYesNoForm& form) {
            scanThenAnswer(&form, c.scanned, c.alone);
            EXPECT_FALSE(form.isVisible());
        });
        if (c.question) {
            EXPECT_EQ(confirmBox(QStringLiteral("取消此單嗎?")), c.yes);
        } else {
            showMessageBox(QStringLiteral("貨品條碼錯誤."));
        }
    }
}

TEST(SharedDialogsTest, MessageBoxHasOneButtonAndEveryAnswerClosesIt) {
    const Qt::Key keys[] = {Qt::Key_F4, Qt::Key_Return, Qt::Key_4, Qt::Key_6, Qt::Key_Escape};
    for (Qt::Key key : keys) {
        SCOPED_TRACE(key);
        ScriptedRunner runner;
        runner.expect<TYesNoForm>([&](TYesNoForm& form) {
            EXPECT_TRUE(form.NoButton->isHidden());
            EXPECT_EQ(form.YesButton->text(), "確定");
            EXPECT_EQ(form.focusWidget(), form.YesButton);
            press(form, key);
            EXPECT_NE(form.modalResult(), mrNone);
        });
        showMessageBox("沒有選擇資料.");
    }
}

// The box takes the size of its text in the windows' normal font: the whole text inside the
// label, the buttons shown centred under it, nothing beyond a 1024x768 screen, and no large
// empty box round a short message.
TEST(SharedDialogsTest, MessageAndConfirmBoxesTakeTheSizeOfTheirText) {
    const QString shortText = QStringLiteral("沒有選擇資料.");
    const QString longText =
        QString("有銷售記錄, 員工必須要有刪除銷售記錄權限才能取消銷售.").repeated(4);
    struct Case {
        const char* name;
        QString text;
        bool confirm;
    };
    const Case cases[] = {{"short message", shortText, false},
                          {"short question", QStringLiteral("取消此單嗎?"), true},
                          {"long message", longText, false},
                          {"lines of their own", QStringLiteral("第一行\n第二行\n第三行"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRunner runner;
        runner.expect<TYesNoForm>([&](TYesNoForm& form) {
            EXPECT_EQ(form.msg->font().pixelSize(), 16);
            const QRect label = form.msg->geometry();
            const QRect needed = form.msg->fontMetrics().boundingRect(
                label, Qt::AlignCenter | Qt::TextWordWrap, c.text);
            EXPECT_TRUE(label.contains(needed)) << "text " << needed.width() << "x" << needed.height();
            EXPECT_TRUE(form.rect().contains(label));
            EXPECT_LE(form.width(), 1024);
            EXPECT_LE(form.height(), 700);
            std::vector<QPushButton*> shown;
            for (QPushButton* button : {form.YesButton, form.NoButton})
                if (!button->isHidden()) shown.push_back(button);
            ASSERT_EQ(shown.size(), c.confirm ? 2u : 1u);
            const QRect buttons = shown.front()->geometry().united(shown.back()->geometry());
            EXPECT_GE(buttons.top(), label.bottom());
            EXPECT_TRUE(form.rect().contains(buttons));
            EXPECT_LE(std::abs(buttons.center().x() - form.rect().center().x()), 1);
            if (c.text == longText) {
                EXPECT_GT(label.height(), form.msg->fontMetrics().height() * 3 / 2)
                    << "the text takes more than one line";
            } else {
                // No more room than the text and the buttons take.
                EXPECT_LE(form.width(), std::max({needed.width(), buttons.width(), 260}) + 60);
                EXPECT_LE(form.height() - buttons.bottom(), 30);
                EXPECT_LE(buttons.top() - label.bottom(), 30);
            }
            press(form, Qt::Key_F4);
        });
        if (c.confirm) {
            confirmBox(c.text);
        } else {
            showMessageBox(c.text);
        }
    }
}

TEST(SharedDialogsTest, PasswordEntryIsMaskedAndTheCallersTextEmptied) {
    ScriptedRunner runner;
    runner.expect<TInputForm>([](TInputForm& form) {
        EXPECT_EQ(form.windowTitle(), "輸入字串");
        EXPECT_EQ(form.size(), QSize(450, 224));
        EXPECT_EQ(form.msg->text(), "請輸入密碼:");
        EXPECT_EQ(form.focusWidget(), form.inputText);
        EXPECT_EQ(form.inputText->text(), "");
        QTest::keyClicks(form.inputText, "1234");
        EXPECT_EQ(form.inputText->displayText(), "****");
        press(form, Qt::Key_Return);
    });
    QString text = "PASSWORD";
    EXPECT_TRUE(inputBox("請輸入密碼:", text));
    EXPECT_EQ(text, "1234");

    runner.expect<TInputForm>([](TInputForm& form) {
        QTest::keyClicks(form.inputText, "99");
        press(form, Qt::Key_Escape);
    });
    text = "PASSWORD";
    EXPECT_FALSE(inputBox("請輸入密碼:", text));
    EXPECT_EQ(text, "") << "emptied before the box opened, cancelled or not";
}

TEST(SharedDialogsTest, BlankEntriesDoNotCloseAndEntriesKeepTheirBlanks) {
    ScriptedRunner runner;
    runner.expect<TInputForm>([](TInputForm& form) {
        EXPECT_EQ(form.inputText->text(), "abc");
        EXPECT_EQ(form.inputText->displayText(), "abc");
        form.inputText->clear();
        press(form, Qt::Key_Return);
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.modalResult(), mrNone);
        form.inputText->setText("   ");
        press(form, Qt::Key_F4);
        QTest::mouseClick(form.YesButton, Qt::LeftButton);
        EXPECT_TRUE(form.isVisible()) << "blanks only";
        form.inputText->setText("  A-12 ");
        press(form, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_FALSE(form.isVisible());
    });
    QString text = "abc";
    EXPECT_TRUE(inputBox("請輸入字串:", text));
    EXPECT_EQ(text, "  A-12 ");

    runner.expect<TInputForm>(
        [](TInputForm& form) { QTest::mouseClick(form.NoButton, Qt::LeftButton); });
    text = "abc";
    EXPECT_FALSE(inputBox("請輸入字串:", text));
    EXPECT_EQ(text, "abc");
}

TEST(SharedDialogsTest, ScriptedPromptsAnswerTheBoxesByTheirText) {
    ScriptedRunner runner;
    runner.expectMessage("已儲存.");
    runner.expectConfirm("刪除此記錄嗎?", true);
    runner.expectConfirm("刪除此記錄嗎?", false);
    runner.expectInput("請輸入密碼:", "1234");
    runner.expectInput("請輸入數量:", std::nullopt);
    showMessageBox("已儲存.");
    EXPECT_TRUE(confirmBox("刪除此記錄嗎?"));
    EXPECT_FALSE(confirmBox("刪除此記錄嗎?"));
    QString password = "PASSWORD";
    EXPECT_TRUE(inputBox("請輸入密碼:", password));
    EXPECT_EQ(password, "1234");
    QString count = "1";
    EXPECT_FALSE(inputBox("請輸入數量:", count));
    EXPECT_EQ(count, "1");
}

void answerAMessageAsAConfirmation() {
    ScriptedRunner runner;
    runner.expectConfirm("已儲存.", true);
    showMessageBox("已儲存.");
}

void answerAnInputWithBlanks() {
    ScriptedRunner runner;
    runner.expectInput("請輸入字串:", "  ");
    QString text;
    inputBox("請輸入字串:", text);
}

TEST(SharedDialogsTest, AScriptThatDoesNotFitTheBoxFails) {
    EXPECT_NONFATAL_FAILURE(answerAMessageAsAConfirmation(), "confirmation");
    EXPECT_NONFATAL_FAILURE(answerAnInputWithBlanks(), "stayed open");
}

}  // namespace
