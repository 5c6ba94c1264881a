// The message, confirmation and input boxes, answered headless through the modal runner the
// way a cashier answers them: keys of the main keyboard and the numeric keypad, buttons,
// the close box.
#include "shareddialogs.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "fakeenvironment.h"
#include "pacedkeys.h"
#include "scriptedrunner.h"
#include "ui/scanburst.h"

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

// One key event of what the hands or a scanner do at an open question, at a time (in
// milliseconds after the first) as the window system stamps it.
struct Stroke {
    enum Kind {
        tap,     // a press and its release
        down,    // a press
        repeat,  // a held key's repeat: a press and a release marked so
        up,      // a release
        pause,   // no key for twice the question's wait: the question must still be open
    };
    Kind kind;
    int atMs = 0;
    Qt::Key key = Qt::Key_unknown;
    bool keypad = false;
};

QString textOf(Qt::Key key) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return QString(QChar('0' + (key - Qt::Key_0)));
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return QString(QChar('A' + (key - Qt::Key_A)));
    switch (key) {
        case Qt::Key_Return: return QStringLiteral("\r");
        case Qt::Key_Tab: return QStringLiteral("\t");
        case Qt::Key_Escape: return QString(QChar(27));
        default: return {};
    }
}

// code's keys gapMs apart from startMs on, then suffix (Return, Tab or nothing).
std::vector<Stroke> scanned(const char* code, int gapMs, KeySuffix suffix, int startMs = 0) {
    std::vector<Stroke> keys;
    int at = startMs;
    for (const char* c = code; *c; ++c, at += gapMs) {
        const Qt::Key key = *c >= '0' && *c <= '9' ? Qt::Key(Qt::Key_0 + (*c - '0')) : Qt::Key(Qt::Key_A + (*c - 'A'));
        keys.push_back({Stroke::tap, at, key});
    }
    if (suffix != KeySuffix::none) keys.push_back({Stroke::tap, at, suffix == KeySuffix::tab ? Qt::Key_Tab : Qt::Key_Return});
    return keys;
}

// Hands strokes to the control with the focus in form, stamped as the window system would.
void strike(Form& form, const std::vector<Stroke>& strokes) {
    static quint64 clock = 5000000;
    clock += 100000;
    auto send = [&](QEvent::Type type, const Stroke& s, bool autoRepeat) {
        QWidget* target = form.focusWidget() ? form.focusWidget() : &form;
        const Qt::KeyboardModifiers modifiers = s.keypad ? Qt::KeypadModifier : Qt::NoModifier;
        QKeyEvent event(type, s.key, modifiers, textOf(s.key), autoRepeat);
        event.setTimestamp(clock + quint64(s.atMs));
        QApplication::sendEvent(target, &event);
    };
    for (const Stroke& s : strokes) {
        switch (s.kind) {
            case Stroke::pause:
                QTest::qWait(ScanBurst::loneKeyWaitMs * 2);
                EXPECT_EQ(form.modalResult(), mrNone) << "answered before " << &s - strokes.data();
                break;
            case Stroke::tap:
            case Stroke::repeat:
                send(QEvent::KeyPress, s, s.kind == Stroke::repeat);
                send(QEvent::KeyRelease, s, s.kind == Stroke::repeat);
                break;
            case Stroke::down:
                send(QEvent::KeyPress, s, false);
                break;
            case Stroke::up:
                send(QEvent::KeyRelease, s, false);
                break;
        }
    }
}

// A 4 or 6 answers only when it is a key pressed alone. Followed within the question's wait by
// another character key, at whatever pace a scanner is set to, it is a code's first key: no
// answer, the question stays, the code's keys go nowhere and the bell rings once; a 4 pressed
// alone afterwards answers. Return after the digit, the digit pressed twice or held down
// answer once; Esc or F4 after it are the answer.
TEST(SharedDialogsTest, A4Or6AnswersOnlyAsAKeyPressedAlone) {
    enum Outcome { stays, yes, no };
    struct Case {
        const char* what;
        std::vector<Stroke> keys;
        Outcome outcome;
        int bells;
    };
    const std::vector<Stroke> heldDown = {
        {Stroke::down, 0, Qt::Key_4},     {Stroke::pause},
        {Stroke::repeat, 500, Qt::Key_4}, {Stroke::repeat, 530, Qt::Key_4},
        {Stroke::repeat, 560, Qt::Key_4}, {Stroke::pause},
        {Stroke::up, 580, Qt::Key_4},
    };
    // The same as X hands it over when Qt has not yet seen the press behind a repeat's release:
    // a repeat as a release and a press of one time, neither marked, among repeats marked.
    const std::vector<Stroke> heldDownUnmarked = {
        {Stroke::down, 0, Qt::Key_4},     {Stroke::pause},
        {Stroke::up, 660, Qt::Key_4},     {Stroke::down, 660, Qt::Key_4},
        {Stroke::repeat, 700, Qt::Key_4}, {Stroke::up, 740, Qt::Key_4},
        {Stroke::down, 740, Qt::Key_4},   {Stroke::repeat, 780, Qt::Key_4},
        {Stroke::pause},                  {Stroke::up, 800, Qt::Key_4},
    };
    const Case cases[] = {
        {"a code scanned at 60 ms a key, Return", scanned("47110001", 60, KeySuffix::returnKey), stays, 1},
        {"a code scanned at 80 ms a key, Return", scanned("47110001", 80, KeySuffix::returnKey), stays, 1},
        {"a code scanned at 80 ms a key, Tab", scanned("47110001", 80, KeySuffix::tab), stays, 1},
        {"a code scanned at 150 ms a key, nothing after", scanned("47110001", 150, KeySuffix::none), stays, 1},
        {"a code starting with 6 at 60 ms", scanned("69000001", 60, KeySuffix::returnKey), stays, 1},
        {"a code with a 4 and a 6 inside at 80 ms", scanned("12345678", 80, KeySuffix::returnKey), stays, 1},
        {"a code with letters at 80 ms", scanned("4A7B", 80, KeySuffix::returnKey), stays, 1},
        {"a code at a scanner's pace", scanned("47110001", scannerGapMs, KeySuffix::returnKey), stays, 1},
        {"4 alone", {{Stroke::tap, 0, Qt::Key_4}}, yes, 0},
        {"6 alone", {{Stroke::tap, 0, Qt::Key_6}}, no, 0},
        {"keypad 4 alone", {{Stroke::tap, 0, Qt::Key_4, true}}, yes, 0},
        {"keypad 6 alone", {{Stroke::tap, 0, Qt::Key_6, true}}, no, 0},
        {"4 then Return", {{Stroke::tap, 0, Qt::Key_4}, {Stroke::tap, 120, Qt::Key_Return}}, yes, 0},
        {"6 then Return", {{Stroke::tap, 0, Qt::Key_6}, {Stroke::tap, 120, Qt::Key_Return}}, no, 0},
        {"4 pressed twice", {{Stroke::tap, 0, Qt::Key_4}, {Stroke::tap, 150, Qt::Key_4}}, yes, 0},
        {"6 pressed twice", {{Stroke::tap, 0, Qt::Key_6}, {Stroke::tap, 150, Qt::Key_6}}, no, 0},
        {"4 held down, answered when it comes up", heldDown, yes, 0},
        {"4 held down, its repeats unmarked", heldDownUnmarked, yes, 0},
        {"4 then Esc", {{Stroke::tap, 0, Qt::Key_4}, {Stroke::tap, 100, Qt::Key_Escape}}, no, 0},
        {"6 then F4", {{Stroke::tap, 0, Qt::Key_6}, {Stroke::tap, 100, Qt::Key_F4}}, yes, 0},
    };
    FakeEnvironment env;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int bellsBefore = env.beeps;
        ScriptedRunner runner;
        runner.expect<TYesNoForm>([&](TYesNoForm& form) {
            strike(form, c.keys);
            QTest::qWait(ScanBurst::loneKeyWaitMs * 2);
            EXPECT_EQ(form.modalResult(), c.outcome == stays ? mrNone : c.outcome == yes ? mrOk : mrCancel);
            EXPECT_EQ(env.beeps - bellsBefore, c.bells);
            if (c.outcome != stays) return;
            EXPECT_TRUE(form.isVisible());
            // Pressed alone now, 4 answers.
            strike(form, {{Stroke::tap, 0, Qt::Key_4}});
            EXPECT_TRUE(QTest::qWaitFor([&] { return form.modalResult() != mrNone; }, 10000));
            EXPECT_EQ(env.beeps - bellsBefore, c.bells);
        });
        EXPECT_EQ(confirmBox(QStringLiteral("數量是否2000嗎?")), c.outcome != no);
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
