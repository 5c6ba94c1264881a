// Forms, actions, key routing and the scripted modal runner, driven headless: what every
// window of the program relies on.
#include "ui/form.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QMenu>
#include <QSpinBox>
#include <QLabel>
#include <QHBoxLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <stdexcept>

#include "scriptedrunner.h"
#include "ui/action.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/filedialogs.h"
#include "ui/prompt.h"
#include "ui/stringgridview.h"
#include "ui/textentry.h"

namespace {

// A window with the usual parts: edits, a combo box, a memo, buttons and actions that log
// what they ran.
class SampleForm : public Form {
  public:
    explicit SampleForm(QWidget* owner = nullptr) : Form(owner) {
        auto* layout = new QVBoxLayout(this);
        firstEdit = new QLineEdit(this);
        secondEdit = new QLineEdit(this);
        combo = new QComboBox(this);
        combo->setEditable(true);
        memo = new QPlainTextEdit(this);
        saveButton = new QPushButton(this);
        for (QWidget* w :
             std::initializer_list<QWidget*>{firstEdit, secondEdit, combo, memo, saveButton}) {
            layout->addWidget(w);
        }
        saveAction = makeAction("儲存 F4", Qt::Key_F4, Qt::CTRL | Qt::Key_S);
        cancelAction = makeAction("取消 Esc", Qt::Key_Escape);
        enterAction = makeAction("Enter", Qt::Key_Return);
        digitAction = makeAction("4", Qt::Key_4);
        enterAction->setEnabled(false);
        digitAction->setVisible(false);
        saveAction->bind(saveButton);
    }

    Action* makeAction(const char* caption, QKeyCombination key, QKeyCombination second = {}) {
        auto* action = new Action(this, QString::fromUtf8(caption), key, second);
        action->onExecute([this, caption] { log << QString::fromUtf8(caption); });
        return action;
    }

    QLineEdit* firstEdit;
    QLineEdit* secondEdit;
    QComboBox* combo;
    QPlainTextEdit* memo;
    QPushButton* saveButton;
    Action* saveAction;
    Action* cancelAction;
    Action* enterAction;
    Action* digitAction;
    QStringList log;
    bool keepOpen = false;
    int shows = 0;
    int closeQueries = 0;

  protected:
    void FormShow() override { ++shows; }
    void FormClose(bool& keep) override {
        ++closeQueries;
        keep = keepOpen;
    }
};

class OtherForm : public Form {
  public:
    using Form::Form;
};

// A prompt that closes with OK on yes and Cancel on no.
class SamplePrompt : public Form, public Prompt {
  public:
    SamplePrompt(PromptKind kind, QString text) : m_kind(kind), m_text(std::move(text)) {}
    PromptKind promptKind() const override { return m_kind; }
    QString promptText() const override { return m_text; }
    void answerPrompt(bool yes, const QString&) override { setModalResult(yes ? mrOk : mrCancel); }

  private:
    PromptKind m_kind;
    QString m_text;
};

struct KeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QString ranAction;  // empty: no action runs
    QString editAfter;  // the first edit's text afterwards: whether the key reached it
};

TEST(FormTest, KeysRunTheFirstEnabledVisibleActionBeforeTheControlSeesThem) {
    const KeyCase cases[] = {
        {"F4", Qt::Key_F4, Qt::NoModifier, "儲存 F4", ""},
        {"second key of the same action", Qt::Key_S, Qt::ControlModifier, "儲存 F4", ""},
        {"Esc in an edit", Qt::Key_Escape, Qt::NoModifier, "取消 Esc", ""},
        {"disabled action: the edit gets Enter", Qt::Key_Return, Qt::NoModifier, "", ""},
        {"hidden action: the edit gets the digit", Qt::Key_4, Qt::NoModifier, "", "4"},
        {"a plain letter", Qt::Key_A, Qt::NoModifier, "", "a"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        SampleForm form;
        QTest::keyClick(form.firstEdit, c.key, c.modifiers);
        EXPECT_EQ(form.log, c.ranAction.isEmpty() ? QStringList() : QStringList{c.ranAction});
        EXPECT_EQ(form.firstEdit->text(), c.editAfter);
    }
}

TEST(FormTest, ACommandsKeyTakesWhatACellHoldsBeingTypedFirstEscapeOnlyDropsIt) {
    struct Case {
        const char* name;
        const char* typed;
        Qt::Key key;
        const char* ran;       // with the editor open; without it the key runs its command
        const char* cellSeen;  // by the command: what it works on
    };
    const Case cases[] = {
        {"F4 takes the 7", "7", Qt::Key_F4, "儲存 F4", "7"},
        {"F4 after a refused 7- stops there", "7-", Qt::Key_F4, nullptr, "1"},
        {"Esc drops it and ends the edit only", "7", Qt::Key_Escape, nullptr, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleForm form;
        auto* view = new StringGridView(&form);
        form.layout()->addWidget(view);
        StringGrid& grid = view->grid();
        grid.setColCount(1);
        grid.setRowCount(1);
        grid.setEditable(true);
        grid.setCell(0, 0, "1");
        // The window's refusal (its message said) leaves the cell as it was.
        grid.setEditHandler([](int, int, const QString& text) {
            return text.endsWith(u'-') ? StringGrid::CellEdit::refused : StringGrid::CellEdit::asTyped;
        });
        QString seen;
        for (Action* action : {form.saveAction, form.cancelAction})
            action->onExecute([&, action] {
                form.log << action->caption();
                seen = grid.cell(0, 0);
            });
        form.show();
        view->setCurrentIndex(view->model()->index(0, 0));
        view->edit(view->currentIndex());
        auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(view->currentIndex()));
        ASSERT_NE(editor, nullptr);
        editor->setText(QString::fromUtf8(c.typed));
        QTest::keyClick(editor, c.key);
        EXPECT_EQ(form.log, c.ran ? QStringList{QString::fromUtf8(c.ran)} : QStringList{});
        if (c.ran) EXPECT_EQ(seen, QString::fromUtf8(c.cellSeen));
        EXPECT_EQ(grid.cell(0, 0), QString::fromUtf8(c.cellSeen));
        EXPECT_EQ(view->indexWidget(view->currentIndex()), nullptr) << "the editor stays open";

        form.log.clear();
        QTest::keyClick(view, c.key);
        EXPECT_EQ(form.log.size(), 1) << "no editor open: the key's command runs";
    }
}

TEST(FormTest, KeypadKeysMatchOnlyWhereTheMainKeyboardHasNoOwnKey) {
    SampleForm form;
    form.enterAction->setEnabled(true);
    form.digitAction->setVisible(true);

    QTest::keyClick(form.firstEdit, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(form.log, QStringList{"Enter"});
    QTest::keyClick(form.firstEdit, Qt::Key_4, Qt::KeypadModifier);
    EXPECT_EQ(form.log, QStringList{"Enter"}) << "keypad 4 is not the 4 of the main keyboard";
    EXPECT_EQ(form.firstEdit->text(), "4");
    QTest::keyClick(form.firstEdit, Qt::Key_4);
    EXPECT_EQ(form.log, (QStringList{"Enter", "4"}));
}

TEST(FormTest, KeyHandlersRunAfterTheActionsAndCanSwallowTheKey) {
    SampleForm form;
    QStringList seen;
    form.setKeyHandler(form.combo, [&](QKeyEvent& event) {
        seen << event.text();
        return event.key() == Qt::Key_X;
    });
    QTest::keyClick(form.combo, Qt::Key_X);
    QTest::keyClick(form.combo, Qt::Key_Y);
    // Keys that reach the inner line edit of the combo box are the combo's too.
    QTest::keyClick(form.combo->lineEdit(), Qt::Key_Z);
    QTest::keyClick(form.combo, Qt::Key_F4);
    EXPECT_EQ(seen, (QStringList{"x", "y", "z"}));
    EXPECT_EQ(form.combo->currentText(), "yz");
    EXPECT_EQ(form.log, QStringList{"儲存 F4"});
}

TEST(FormTest, EnterMovesToTheNextControlOnlyWhenTheFormAsksForIt) {
    ScriptedRunner runner;
    runner.expect<SampleForm>([](SampleForm& form) {
        ASSERT_EQ(form.focusWidget(), form.firstEdit) << "the first control in tab order";
        QTest::keyClick(form.firstEdit, Qt::Key_Return);
        EXPECT_EQ(form.focusWidget(), form.firstEdit);

        form.setEnterMovesFocus(true);
        QTest::keyClick(form.firstEdit, Qt::Key_Return);
        EXPECT_EQ(form.focusWidget(), form.secondEdit);
        QTest::keyClick(form.secondEdit, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(form.focusWidget(), form.combo);
        QTest::keyClick(form.combo, Qt::Key_Return);
        EXPECT_EQ(form.focusWidget(), form.memo);
        // A memo takes Enter as a new line.
        QTest::keyClick(form.memo, Qt::Key_Return);
        EXPECT_EQ(form.focusWidget(), form.memo);
        EXPECT_EQ(form.memo->toPlainText(), "\n");
        form.setModalResult(mrOk);
    });
    SampleForm form;
    EXPECT_EQ(form.showModal(), mrOk);
}

TEST(FormTest, AModalResultClosesTheFormUnlessFormCloseKeepsItOpen) {
    ScriptedRunner runner;
    runner.expect<SampleForm>([](SampleForm& form) {
        EXPECT_EQ(form.shows, 1);
        EXPECT_TRUE(form.isVisible());
        form.keepOpen = true;
        form.setModalResult(mrOk);
        EXPECT_EQ(form.closeQueries, 1);
        EXPECT_EQ(form.modalResult(), mrNone);
        EXPECT_TRUE(form.isVisible());

        form.keepOpen = false;
        form.setModalResult(mrYes);
        EXPECT_EQ(form.closeQueries, 2);
        EXPECT_FALSE(form.isVisible());
        form.setModalResult(mrNo);  // closed already: ignored
    });
    runner.expect<SampleForm>([](SampleForm& form) { form.close(); });  // the close box
    runner.expect<SampleForm>([](SampleForm& form) {
        QTest::mouseClick(form.saveButton, Qt::LeftButton);
        EXPECT_EQ(form.log, QStringList{"儲存 F4"});
        form.reject();  // QDialog's own path is the modal result's
    });

    SampleForm form;
    EXPECT_EQ(form.showModal(), mrYes);
    EXPECT_EQ(form.modalResult(), mrYes);
    EXPECT_EQ(form.showModal(), mrCancel);
    EXPECT_EQ(form.showModal(), mrCancel);
    EXPECT_EQ(form.shows, 3);
}

// A card whose entry is refused is shown again by its caller's loop: it must come back
// exactly where it stood (and where the user had dragged it), not re-centred on its owner.
TEST(FormTest, AFormShownAgainKeepsItsPlace) {
    QWidget owner;
    owner.setGeometry(100, 100, 600, 400);
    owner.show();
    QRect firstPlace;
    ScriptedRunner runner;
    runner.expect<OtherForm>([&](OtherForm& card) {
        // Dragged by the user: the window system moves it, which is no move() of the program's.
        card.move(card.pos() + QPoint(37, 23));
        card.setAttribute(Qt::WA_Moved, false);
        firstPlace = card.frameGeometry();
        card.setModalResult(mrOk);
    });
    runner.expect<OtherForm>([&](OtherForm& card) {
        EXPECT_EQ(card.frameGeometry(), firstPlace);
        card.setModalResult(mrOk);
    });
    runner.expect<OtherForm>([&](OtherForm& card) {
        EXPECT_EQ(card.frameGeometry(), firstPlace);
        card.setModalResult(mrCancel);
    });
    OtherForm card(&owner);
    card.resize(300, 200);
    int refusals = 0;
    while (card.showModal() == mrOk) ++refusals;  // every entry refused
    EXPECT_EQ(refusals, 2);
}

// An entry its OK check refuses keeps the form open and shown while the check tells why,
// with the result back at mrNone; the next handler of the class goes on with the open form,
// and an entry the check takes closes it with mrOk.
TEST(FormTest, AnEntryTheOkCheckRefusesKeepsTheFormOpen) {
    ScriptedRunner runner;
    OtherForm card;
    int checks = 0;
    card.setOkCheck([&] {
        ++checks;
        EXPECT_TRUE(card.isVisible()) << "the check runs over the shown form";
        EXPECT_EQ(card.modalResult(), mrNone);
        return checks == 2;
    });
    runner.expect<OtherForm>([](OtherForm& shown) {
        shown.setModalResult(mrOk);
        EXPECT_EQ(shown.modalResult(), mrNone);
        EXPECT_TRUE(shown.isVisible());
        EXPECT_EQ(shown.refusedEntries(), 1);
    });
    runner.expect<OtherForm>([&](OtherForm& shown) {
        EXPECT_EQ(&shown, &card);
        shown.setModalResult(mrOk);
        EXPECT_FALSE(shown.isVisible());
    });
    EXPECT_EQ(card.showModal(), mrOk);
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(runner.shownCount(), 2);

    // Cancel asks nothing.
    runner.expect<OtherForm>([](OtherForm& shown) { shown.setModalResult(mrCancel); });
    EXPECT_EQ(card.showModal(), mrCancel);
    EXPECT_EQ(checks, 2);
}

TEST(FormTest, ModalWindowsNestWithoutAnEventLoop) {
    ScriptedRunner runner;
    runner.expect<SampleForm>([](SampleForm& outer) {
        OtherForm inner(&outer);
        EXPECT_EQ(inner.showModal(), mrOk);
        outer.setModalResult(mrCancel);
    });
    runner.expect<OtherForm>([](OtherForm& inner) { inner.setModalResult(mrOk); });
    SampleForm form;
    EXPECT_EQ(form.showModal(), mrCancel);
    EXPECT_EQ(runner.shownCount(), 2);
}

TEST(FormTest, ButtonsFollowTheirAction) {
    ScriptedRunner runner;
    runner.expect<SampleForm>([](SampleForm& form) {
        QPushButton* button = form.saveButton;
        EXPECT_EQ(button->text(), "儲存 F4");
        form.saveAction->setCaption("存檔 F4");
        EXPECT_EQ(button->text(), "存檔 F4");

        form.saveAction->setEnabled(false);
        EXPECT_FALSE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClick(&form, Qt::Key_F4);
        EXPECT_TRUE(form.log.isEmpty());

        form.saveAction->setEnabled(true);
        form.saveAction->setVisible(false);
        EXPECT_FALSE(button->isVisible());
        QTest::keyClick(&form, Qt::Key_F4);
        EXPECT_TRUE(form.log.isEmpty()) << "a hidden command takes no keys";
        form.saveAction->setVisible(true);
        EXPECT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(form.log, QStringList{"儲存 F4"});
        form.setModalResult(mrOk);
    });
    SampleForm form;
    form.showModal();
}

TEST(FormTest, ExceptionsOfAnActionReachTheTopLevelHandler) {
    QString reported;
    const auto previous = Application::setExceptionHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& error) {
            reported = error.what();
        }
    });
    SampleForm form;
    form.saveAction->onExecute([] { throw std::runtime_error("disk full"); });
    QTest::keyClick(form.firstEdit, Qt::Key_F4);
    EXPECT_EQ(reported, "disk full");
    reported.clear();
    form.saveButton->click();
    EXPECT_EQ(reported, "disk full");
    EXPECT_THROW(form.saveAction->execute(), std::runtime_error) << "a direct call: the caller's";
    Application::setExceptionHandler(previous);
}

TEST(ScriptedRunnerTest, PromptsAreAnsweredInOrderByKindAndExactText) {
    ScriptedRunner runner;
    runner.expectConfirm("刪除此記錄嗎?", true);
    runner.expectConfirm("取消此單嗎?", false);
    runner.expectMessage("已儲存.");
    SamplePrompt first(PromptKind::confirm, "刪除此記錄嗎?");
    SamplePrompt second(PromptKind::confirm, "取消此單嗎?");
    SamplePrompt third(PromptKind::message, "已儲存.");
    EXPECT_EQ(first.showModal(), mrOk);
    EXPECT_EQ(second.showModal(), mrCancel);
    EXPECT_EQ(third.showModal(), mrOk);
}

void showUnexpectedWindow() {
    ScriptedRunner runner;
    SampleForm form;
    EXPECT_EQ(form.showModal(), mrCancel);
}

void showPromptWithOtherText() {
    ScriptedRunner runner;
    runner.expectConfirm("刪除此記錄嗎?", true);
    SamplePrompt prompt(PromptKind::confirm, "刪除全部記錄嗎?");
    prompt.showModal();
}

void showPromptOfOtherKind() {
    ScriptedRunner runner;
    runner.expectMessage("刪除此記錄嗎?");
    SamplePrompt prompt(PromptKind::confirm, "刪除此記錄嗎?");
    prompt.showModal();
}

void leaveAnExpectedWindowUnshown() {
    ScriptedRunner runner;
    runner.expect<OtherForm>([](OtherForm&) {});
}

TEST(ScriptedRunnerTest, WhatTheScriptDidNotSayFailsTheTest) {
    EXPECT_NONFATAL_FAILURE(showUnexpectedWindow(),
                            "unexpected modal window (anonymous namespace)::SampleForm");
    EXPECT_NONFATAL_FAILURE(showPromptWithOtherText(), "刪除全部記錄嗎?");
    EXPECT_NONFATAL_FAILURE(showPromptOfOtherKind(), "confirmation");
    EXPECT_NONFATAL_FAILURE(leaveAnExpectedWindowUnshown(), "OtherForm was never shown");
}

TEST(ControlsTest, UpperCaseAndPasswordEdits) {
    QLineEdit upper;
    setUpperCase(&upper);
    QTest::keyClicks(&upper, "ab1c");
    EXPECT_EQ(upper.text(), "AB1C");
    upper.setText("x-y");
    EXPECT_EQ(upper.text(), "X-Y");

    QLineEdit password;
    setPasswordMode(&password, true);
    password.setText("1234");
    EXPECT_EQ(password.displayText(), "****");
    EXPECT_EQ(password.text(), "1234");
    setPasswordMode(&password, false);
    EXPECT_EQ(password.displayText(), "1234");
}

// The words Qt itself puts on a file dialog and in a text box's menu are Chinese, as every
// other word of the program is.
TEST(ControlsTest, QtsOwnWordsReadChinese) {
    auto texts = [](const auto& widgets) {
        QStringList list;
        for (const auto* widget : widgets) list << widget->text();
        return list;
    };
    for (FileDialog::Mode mode : {FileDialog::open, FileDialog::save}) {
        FileDialog dialog(nullptr, mode);
        const QStringList buttons = texts(dialog.dialog->findChildren<QPushButton*>());
        EXPECT_TRUE(buttons.contains(mode == FileDialog::open ? "開啟(&O)" : "儲存(&S)")) << buttons.join('|').toStdString();
        EXPECT_TRUE(buttons.contains("取消")) << buttons.join('|').toStdString();
        const QStringList labels = texts(dialog.dialog->findChildren<QLabel*>());
        EXPECT_TRUE(labels.contains("尋找於：")) << labels.join('|').toStdString();
        EXPECT_TRUE(labels.contains("檔名(&N)：")) << labels.join('|').toStdString();
    }
    QLineEdit edit;
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList items;
    for (const QAction* action : menu->actions()) items << action->text().section('\t', 0, 0);
    EXPECT_EQ(items, (QStringList{"復原(&U)", "重做(&R)", "", "剪下(&T)", "複製(&C)", "貼上(&P)", "刪除", "", "全部選擇"}));
}

// A control character pasted into any box is taken out at once, and the box says so: a NUL
// would cut the stored text there. A one-line box turns tabs and line breaks into blanks; a
// multi-line box keeps them. Text the program sets into a line edit is its own.
TEST(ControlsTest, BoxesTakeNoControlCharacters) {
    struct Case {
        QString pasted, line, memo;
        bool told;
    } cases[] = {
        {QStringLiteral("茶\0葉"), "茶葉", "茶葉", true},
        {QStringLiteral("\0茶"), "茶", "茶", true},
        {QStringLiteral("x\x01\x1b\x7f\u0085y"), "xy", "xy", true},
        {QStringLiteral("a\tb\r\nc\nd"), "a b c d", "a\tb\nc\nd", false},
        {QStringLiteral("\r\n4710001000017\n"), "4710001000017", "\n4710001000017\n", false},
        {QStringLiteral("普通 text"), "普通 text", "普通 text", false},
    };
    QList<QWidget*> told;
    const TextEntryNotice previous = setTextEntryNotice([&](QWidget* box, TakenOut) { told << box; });
    ScriptedRunner runner;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pasted.toStdString());
        runner.expect<SampleForm>([&](SampleForm& form) {
            told.clear();
            QGuiApplication::clipboard()->setText(c.pasted);
            QTest::keyClick(form.firstEdit, Qt::Key_V, Qt::ControlModifier);
            EXPECT_EQ(form.firstEdit->text(), c.line);
            form.memo->setFocus();
            QTest::keyClick(form.memo, Qt::Key_V, Qt::ControlModifier);
            EXPECT_EQ(form.memo->toPlainText(), c.memo);
            EXPECT_EQ(told, c.told ? (QList<QWidget*>{form.firstEdit, form.memo}) : QList<QWidget*>{});
            // The cell editor of a box inside a combo box is guarded too.
            form.combo->lineEdit()->clear();
            QTest::keyClick(form.combo->lineEdit(), Qt::Key_V, Qt::ControlModifier);
            EXPECT_EQ(form.combo->currentText(), c.line);
        });
        SampleForm form;
        form.showModal();
    }
    // Pasted inside a text, the cursor stands after what was pasted.
    runner.expect<SampleForm>([&](SampleForm& form) {
        form.firstEdit->setText("<>");
        form.firstEdit->setCursorPosition(1);
        QGuiApplication::clipboard()->setText(QStringLiteral("\0茶\r\n葉\0"));
        QTest::keyClick(form.firstEdit, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(form.firstEdit->text(), "<茶 葉>");
        EXPECT_EQ(form.firstEdit->cursorPosition(), 4);
    });
    SampleForm form;
    form.showModal();
    QLineEdit programs;
    programs.show();
    programs.setText(QStringLiteral("a\tb"));
    EXPECT_EQ(programs.text(), "a\tb");
    EXPECT_EQ(withoutControlCharacters(QStringLiteral("a\0b\tc"), false), "ab c");
    EXPECT_EQ(controlCharactersRemoved(QStringLiteral("a\0b\tc\x02")), 2);
    setTextEntryNotice(previous);
}

// Boxes are named by the label beside them, or above them when none is beside, the way
// windows place their captions by hand or through a layout; a box the window named itself,
// a label far away and a label of another group keep out of it.
TEST(ControlsTest, BoxesCarryTheCaptionOfTheirLabel) {
    ScriptedRunner runner;
    runner.expect<OtherForm>([](OtherForm& form) {
        auto at = [&](QWidget* widget, int x, int y, int w, int h) {
            widget->setGeometry(x, y, w, h);
            return widget;
        };
        auto* codeLabel = static_cast<QLabel*>(at(new QLabel("貨品編號:", &form), 10, 10, 80, 20));
        QWidget* code = at(new QLineEdit(&form), 100, 8, 120, 24);
        at(new QLabel(" &單位： ", &form), 10, 40, 80, 20);
        QWidget* unit = at(new QComboBox(&form), 95, 38, 120, 24);
        at(new QLabel("備註", &form), 240, 10, 80, 20);  // above the memo
        QWidget* memo = at(new QPlainTextEdit(&form), 240, 32, 150, 60);
        at(new QLabel("遠處:", &form), 10, 200, 40, 20);  // names nothing
        QWidget* alone = at(new QSpinBox(&form), 300, 200, 60, 24);
        QWidget* named = at(new QLineEdit(&form), 100, 70, 120, 24);
        named->setAccessibleName("條碼");
        at(new QLabel("數量:", &form), 10, 72, 80, 20);

        // A group laid out by its layout: the label beside the box once the layout has run.
        auto* group = new QGroupBox("價錢", &form);
        group->setGeometry(10, 240, 300, 80);
        auto* row = new QHBoxLayout(group);
        row->addWidget(new QLabel("售價:"));
        auto* price = new QLineEdit;
        row->addWidget(price);

        // Names are given when the form is shown, as it is now; showing again keeps them.
        pairLabelsWithBoxes(form);
        EXPECT_EQ(code->accessibleName(), "貨品編號");
        EXPECT_EQ(codeLabel->buddy(), code);
        EXPECT_EQ(unit->accessibleName(), "單位");
        EXPECT_EQ(memo->accessibleName(), "備註");
        EXPECT_EQ(alone->accessibleName(), "");
        EXPECT_EQ(named->accessibleName(), "條碼");
        EXPECT_EQ(price->accessibleName(), "售價");
        EXPECT_EQ(boxLabelled(form, "售價"), price);
        EXPECT_EQ(boxLabelled(form, "數量"), nullptr);
        // The inner line edit of the combo box is part of it, not a box of its own.
        EXPECT_EQ(boxesLabelled(form, "單位"), QList<QWidget*>{unit});
        form.setModalResult(mrOk);
    });
    OtherForm form;
    form.resize(400, 340);
    form.showModal();
}

TEST(ControlsTest, RadioGroupsClickableLabelsAndTheBusyCursor) {
    RadioGroup group("付款方式");
    QSignalSpy changes(&group, &RadioGroup::itemIndexChanged);
    group.setItems({"現金", "信用卡", "支票"});
    EXPECT_EQ(group.items(), (QStringList{"現金", "信用卡", "支票"}));
    EXPECT_EQ(group.itemIndex(), -1);
    group.setItemIndex(2);
    EXPECT_TRUE(group.button(2)->isChecked());
    QTest::mouseClick(group.button(1), Qt::LeftButton);
    EXPECT_EQ(group.itemIndex(), 1);
    EXPECT_FALSE(group.button(2)->isChecked());
    group.setItemIndex(-1);
    EXPECT_EQ(group.itemIndex(), -1);
    group.setItemIndex(7);
    EXPECT_EQ(group.itemIndex(), -1);
    QList<int> seen;
    for (const QList<QVariant>& change : changes) seen << change[0].toInt();
    EXPECT_EQ(seen, (QList<int>{2, 1, -1}));

    ClickableLabel label("說明");
    label.resize(60, 20);
    QSignalSpy clicks(&label, &ClickableLabel::clicked);
    QTest::mouseClick(&label, Qt::LeftButton);
    QTest::mouseClick(&label, Qt::RightButton);
    EXPECT_EQ(clicks.count(), 1);

    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    {
        BusyCursor busy;
        {
            BusyCursor nested;
            EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        }
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace

// A window manager maximises no dialog: a form shown maximised is shown as a window of its
// own, still its owner's (above it), with a maximise button to get the whole
// screen back after the user restored it; a form shown at its size stays a dialog.
TEST(FormTest, AFormShownMaximisedIsAWindowAboveItsOwnerWithAMaximiseButton) {
    QWidget owner;
    owner.show();
    struct Seen {
        Qt::WindowType type;
        Qt::WindowFlags flags;
        Qt::WindowStates state;
        QWidget* parent;
    };
    std::vector<Seen> seen;
    ScriptedRunner runner;
    for (int shown = 0; shown < 3; ++shown)
        runner.expect<OtherForm>([&](OtherForm& form) {
            seen.push_back({form.windowType(), form.windowFlags(), form.windowState(), form.parentWidget()});
            form.setModalResult(mrCancel);
        });
    OtherForm maximised(&owner);
    maximised.setWindowState(Qt::WindowMaximized);
    maximised.showModal();
    maximised.showModal();  // a picker kept between uses
    OtherForm card(&owner);
    card.showModal();
    ASSERT_EQ(seen.size(), 3u);
    for (int i : {0, 1}) {
        EXPECT_EQ(seen[i].type, Qt::Window);
        EXPECT_TRUE(seen[i].flags & Qt::WindowMaximizeButtonHint);
        EXPECT_TRUE(seen[i].flags & Qt::WindowCloseButtonHint);
        EXPECT_TRUE(seen[i].state & Qt::WindowMaximized);
        EXPECT_EQ(seen[i].parent, &owner);
    }
    EXPECT_EQ(seen[2].type, Qt::Dialog);
}
