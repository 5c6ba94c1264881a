// The number pad and the folder picker driven headless through the modal runner: their
// captions and keys, the number pad's entry rules, and choosing a folder.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "folderselectform.h"
#include "numpadform.h"
#include "scriptedrunner.h"

namespace {

// --- number pad ---

QPushButton* keyOf(TNumPadForm& pad, const QString& caption) {
    // Searches the thirteen numbered keys for the caption; on no match it records a test failure
    // and returns nullptr.
    for (QPushButton* key : {pad.Button1, pad.Button2, pad.Button3, pad.Button4, pad.Button5,
                             pad.Button6, pad.Button7, pad.Button8, pad.Button9, pad.Button10,
                             pad.Button11, pad.Button12, pad.Button13}) {
        if (key->text() == caption) return key;
    }
    ADD_FAILURE() << "no key " << caption.toStdString();
    return nullptr;
}

// Touches the keys one after the other; "C" is the clear command.
void touch(TNumPadForm& pad, const QStringList& keys) {
    for (const QString& key : keys) {
        // "C" stands for BitBtn1, the clear button, which has no caption among the number keys.
        QTest::mouseClick(key == "C" ? pad.BitBtn1 : keyOf(pad, key), Qt::LeftButton);
    }
}

TEST(NumPadTest, KeysCaptionsAndCommands) {
    ScriptedRunner runner;
    runner.expect<TNumPadForm>([](TNumPadForm& pad) {
        EXPECT_EQ(pad.windowTitle(), "數目輸入");
        // The captions follow the button numbers, not the digits: Button2 is "0", Button6 is ".",
        // Button13 is "-".
        const QStringList captions{"1", "0", "00", "2", "3", ".", "4",
                                   "5", "6", "7", "8", "9", "-"};
        const QPushButton* keys[] = {pad.Button1, pad.Button2,  pad.Button3,  pad.Button4,
                                     pad.Button5, pad.Button6,  pad.Button7,  pad.Button8,
                                     pad.Button9, pad.Button10, pad.Button11, pad.Button12,
                                     pad.Button13};
        for (int i = 0; i < 13; ++i) EXPECT_EQ(keys[i]->text(), captions[i]) << i;
        EXPECT_EQ(pad.YesButton->text(), "完成 F4");
        EXPECT_EQ(pad.NoButton->text(), "取消 F12");
        EXPECT_EQ(pad.BitBtn1->text(), "清除 F5");
        EXPECT_EQ(pad.num->text(), "0");
        EXPECT_EQ(pad.focusWidget(), pad.num);

        touch(pad, {"1", "2"});
        // F5 clears like BitBtn1, putting back "0"; F12 cancels, so showModal returns mrCancel.
        QTest::keyClick(pad.focusWidget(), Qt::Key_F5);
        EXPECT_EQ(pad.num->text(), "0");
        touch(pad, {"7"});
        EXPECT_EQ(pad.focusWidget(), pad.num) << "a touched key keeps the focus in num";
        QTest::keyClick(pad.focusWidget(), Qt::Key_F12);
    });
    TNumPadForm cancelled(nullptr);
    EXPECT_EQ(cancelled.showModal(), mrCancel);

    // Each of the four ways accepts, and the preset "2.5" followed by "0" shows that a key appends
    // to a non-zero start.
    struct Close {
        const char* name;
        std::function<void(TNumPadForm&)> act;
    } closes[] = {
        {"F4", [](TNumPadForm& pad) { QTest::keyClick(pad.num, Qt::Key_F4); }},
        {"Enter", [](TNumPadForm& pad) { QTest::keyClick(pad.num, Qt::Key_Return); }},
        {"keypad Enter",
         [](TNumPadForm& pad) { QTest::keyClick(pad.num, Qt::Key_Enter, Qt::KeypadModifier); }},
        {"done", [](TNumPadForm& pad) { QTest::mouseClick(pad.YesButton, Qt::LeftButton); }},
    };
    for (const Close& close : closes) {
        SCOPED_TRACE(close.name);
        runner.expect<TNumPadForm>([&](TNumPadForm& pad) {
            EXPECT_EQ(pad.num->text(), "2.5") << "preset by the caller";
            touch(pad, {"0"});
            close.act(pad);
        });
        // A new pad for each way, so every run starts from the preset.
        TNumPadForm pad(nullptr);
        pad.num->setText("2.5");
        EXPECT_EQ(pad.showModal(), mrOk);
        EXPECT_EQ(pad.num->text(), "2.50");
    }
}

TEST(NumPadTest, EntryRules) {
    struct Case {
        QString start;
        QStringList keys;
        QString shown;
    } cases[] = {
        {"0", {"5"}, "5"},
        {"0", {"."}, "."},
        {"0", {"00"}, "00"},
        {"0", {"0"}, "0"},
        {"12", {"-"}, "-12"},
        {"0", {"1", "2", ".", "5", "0"}, "12.50"},
        {"0", {"1", ".", "2", ".", "3"}, "1.23"},        // one point only
        {"0", {"-"}, "0"},                                 // nothing to negate
        {"0", {"3", "-", "-"}, "3"},                       // twice: unsigned again
        {"0", {"4", "-", "5"}, "-45"},
        {"0", {"9", "C", "7"}, "7"},                       // cleared, then replaced
        {"0", {".", "-"}, "-."},                           // not checked: the caller converts
        {"0", {"1", "00", "00"}, "10000"},
        {"-0", {"-"}, "0"},
    };
    // The pad is never shown here, so the keys are clicked directly with no script queued. Worked
    // case: start "0", keys 1 . 2 . 3: "1" replaces the lone zero, the second "." is ignored,
    // giving "1.23".
    for (const Case& c : cases) {
        TNumPadForm pad(nullptr);
        pad.num->setText(c.start);
        touch(pad, c.keys);
        EXPECT_EQ(pad.num->text(), c.shown) << c.start.toStdString() << " then "
                                            << c.keys.join(' ').toStdString();
    }
}

// --- folder picker ---

TEST(FolderSelectTest, StartsInTheCurrentFolderAndShowsTheChosenOne) {
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    // The canonical path resolves links in the temporary path, so it matches the path the picker
    // shows.
    const QString base = QDir(temporary.path()).canonicalPath();
    ASSERT_TRUE(QDir(base).mkpath("shop/backup"));
    ASSERT_TRUE(QDir(base).mkpath("shop/daily"));
    const QString previous = QDir::currentPath();
    // The picker starts in the current folder, so it is moved into shop and restored at the end.
    ASSERT_TRUE(QDir::setCurrent(base + "/shop"));

    ScriptedRunner runner;
    runner.expect<TFolderSelectForm>([&](TFolderSelectForm& form) {
        EXPECT_EQ(form.windowTitle(), "資料");
        EXPECT_EQ(form.saveButton->text(), "確定 F4");
        EXPECT_EQ(form.exitButton->text(), "取消 Esc");
        EXPECT_EQ(form.helpAction->caption(), "說明 F1");
        EXPECT_EQ(form.DriveComboBox1->currentText(), "/");
        EXPECT_EQ(form.folder->text(), base + "/shop");

        // Its subfolders follow the way down to it.
        QStringList listed;
        for (int i = 0; i < form.DirectoryListBox1->count(); ++i) {
            // Item texts are trimmed, so any leading spacing in the list does not count in the
            // comparison.
            listed << form.DirectoryListBox1->item(i)->text().trimmed();
        }
        ASSERT_GE(listed.size(), 3);
        // The last three entries are the current folder followed by its two subfolders.
        EXPECT_EQ(listed.mid(listed.size() - 3), (QStringList{"shop", "backup", "daily"}));

        QListWidgetItem* backup = form.DirectoryListBox1->item(listed.size() - 2);
        // The signal is emitted directly to stand for a double click or Enter on the item.
        emit form.DirectoryListBox1->itemActivated(backup);
        EXPECT_EQ(form.folder->text(), base + "/shop/backup");
        QTest::keyClick(form.focusWidget(), Qt::Key_F1);
        EXPECT_TRUE(form.isVisible()) << "help does nothing";
        // F4 accepts, so showModal returns mrOk and the chosen folder remains in the field.
        QTest::keyClick(form.focusWidget(), Qt::Key_F4);
    });
    TFolderSelectForm chosen(nullptr);
    EXPECT_EQ(chosen.showModal(), mrOk);
    EXPECT_EQ(chosen.folder->text(), base + "/shop/backup");

    runner.expect<TFolderSelectForm>([&](TFolderSelectForm& form) {
        form.DriveComboBox1->setCurrentIndex(0);
        // setCurrentIndex does not emit activated, which QComboBox sends only for a user's choice,
        // so it is emitted by hand.
        emit form.DriveComboBox1->activated(0);
        EXPECT_EQ(form.folder->text(), "/") << "a drive's choice moves the list to its root";
        // Escape cancels, so showModal returns mrCancel.
        QTest::keyClick(form.focusWidget(), Qt::Key_Escape);
    });
    TFolderSelectForm cancelled(nullptr);
    EXPECT_EQ(cancelled.showModal(), mrCancel);
    QDir::setCurrent(previous);
}

}  // namespace
