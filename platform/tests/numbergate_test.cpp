// The number gate: a number beyond its kind is asked about on every road that takes it (Return,
// Tab, leaving the box, a command by key or by button), once; no puts the box back and stops
// the road; what the program sets, codes and numbers within the bound pass without a word.
#include "ui/numbergate.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "ui/action.h"
#include "ui/form.h"
#include "ui/stringgrid.h"

namespace {

// Tests the number gate on line edits, a spin box and a string grid column. A box gets a kind with
// setNumberKind, a caption with setNumberCaption or its accessible name, and optionally a bound
// with setNumberBound. When typed text goes beyond the bound, the gate calls the function
// installed by setNumberQuestion with the caption and the text. The fixture swaps that function
// for a stub that records every question and returns its answer field, and puts the previous one
// back in TearDown. PriceForm supplies a price box, a code box, a plain box, and a save command on
// F4 and a button that records what the price box held.
class PriceForm : public Form {
  public:
    PriceForm() {
        auto* layout = new QVBoxLayout(this);
        price = new QLineEdit(this);
        barcode = new QLineEdit(this);
        other = new QLineEdit(this);
        saveButton = new QPushButton(this);
        for (QWidget* w : std::initializer_list<QWidget*>{price, barcode, other, saveButton}) layout->addWidget(w);
        setNumberKind(price, NumberKind::price);
        setNumberCaption(price, QStringLiteral("售價"));
        setNumberKind(barcode, NumberKind::code);
        // Set by the program, so it raises no question; it is also the text a no answer restores
        // in the first test.
        price->setText(QStringLiteral("215"));
        save = new Action(this, QStringLiteral("儲存 F4"), Qt::Key_F4);
        // Each run of the command appends the price text, so saved shows whether a road reached
        // the command and with which value.
        save->onExecute([this] { saved << price->text(); });
        // The button runs the same command and is one of the roads the gate guards.
        save->bind(saveButton);
        auto* cancel = new Action(this, QStringLiteral("取消 Esc"), Qt::Key_Escape);
        // Escape runs this command, which takes no number, so it must pass without a question.
        cancel->onExecute([this] { cancelled = true; });
    }

    QLineEdit* price;
    QLineEdit* barcode;
    QLineEdit* other;
    QPushButton* saveButton;
    Action* save;
    QStringList saved;
    bool cancelled = false;
};

class NumberGate : public ::testing::Test {
  protected:
    void SetUp() override {
        // The real question function is kept so that TearDown can restore it for the tests that
        // follow.
        previous = setNumberQuestion([this](const QString& question, QWidget*) {
            asked << question;
            return answer;
        });
        // The form must be shown and active for focus changes and key clicks to reach its boxes.
        form.show();
        QApplication::setActiveWindow(&form);
        form.price->setFocus();
        form.price->selectAll();
    }
    void TearDown() override { setNumberQuestion(previous); }

    void type(QLineEdit* box, const QString& text) {
        // Selecting everything first makes the typed keys replace the box's text instead of adding
        // to it.
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
    }

    NumberQuestion previous;
    QStringList asked;
    bool answer = false;
    // Constructed before SetUp runs, so SetUp can show it and focus its price box.
    PriceForm form;
};

struct Road {
    const char* name;
    std::function<void(PriceForm&)> take;
    // True only for the two roads that run the save command, the only ones that can record a
    // value.
    bool savesWhenTaken;
};

const Road roads[] = {
    {"Return", [](PriceForm& f) { QTest::keyClick(f.price, Qt::Key_Return); }, false},
    {"Tab", [](PriceForm& f) { QTest::keyClick(f.price, Qt::Key_Tab); }, false},
    {"another box clicked", [](PriceForm& f) { f.other->setFocus(Qt::MouseFocusReason); }, false},
    {"the save key", [](PriceForm& f) { QTest::keyClick(f.price, Qt::Key_F4); }, true},
    {"the save button", [](PriceForm& f) { f.saveButton->click(); }, true},
};

TEST_F(NumberGate, ANumberBeyondItsKindIsAskedOnEveryRoadAndNoPutsTheBoxBack) {
    for (const Road& road : roads) {
        for (const bool yes : {false, true}) {
            SCOPED_TRACE(std::string(road.name) + (yes ? ", yes" : ", no"));
            // Reset by the program, which the gate does not ask about, so every pass starts from
            // 215.
            form.price->setText(QStringLiteral("215"));
            form.saved.clear();
            asked.clear();
            answer = yes;
            type(form.price, QStringLiteral("47110001"));
            road.take(form);
            QApplication::processEvents();
            // Exactly one question, made of the caption, the typed text and the fixed words around
            // them.
            EXPECT_EQ(asked, QStringList{QStringLiteral("售價是否47110001嗎?")});
            // No puts 215 back; yes keeps the typed number.
            EXPECT_EQ(form.price->text(), yes ? QStringLiteral("47110001") : QStringLiteral("215"));
            if (!yes) EXPECT_TRUE(form.price->hasFocus()) << "the keyboard is not back in the box";
            // Only a command road answered yes saves, and it saves the new number.
            EXPECT_EQ(form.saved, road.savesWhenTaken && yes ? QStringList{QStringLiteral("47110001")} : QStringList{});
            // Taken once, asked once: the next road takes it without a word.
            asked.clear();
            // Runs the command directly: after no the box holds 215 again, and after yes the
            // number has already been accepted.
            form.save->execute();
            EXPECT_TRUE(asked.isEmpty());
        }
    }
}

TEST_F(NumberGate, WhatTheProgramSetsCodesAndNumbersWithinTheirBoundPassUnasked) {
    form.price->setText(QStringLiteral("47110001"));  // the program's own
    // The code kind raises no question, even for a 13-digit code followed by Return.
    type(form.barcode, QStringLiteral("4710000000011"));
    QTest::keyClick(form.barcode, Qt::Key_Return);
    // Grouping commas and decimals are read as a number, and this one stays within the price
    // bound.
    type(form.price, QStringLiteral("9,999.50"));
    QTest::keyClick(form.price, Qt::Key_F4);
    type(form.price, QStringLiteral("12a"));  // no number: the window's own check says so
    QTest::keyClick(form.price, Qt::Key_F4);
    EXPECT_TRUE(asked.isEmpty()) << asked.join(' ').toStdString();
    EXPECT_EQ(form.saved, (QStringList{QStringLiteral("9,999.50"), QStringLiteral("12a")}));

    // A negative number counts as its size; Escape's command takes nothing, so asks nothing.
    type(form.price, QStringLiteral("-47110001"));
    // Escape runs the cancel command, which takes no number, so there is no question yet.
    QTest::keyClick(form.price, Qt::Key_Escape);
    EXPECT_TRUE(form.cancelled);
    EXPECT_TRUE(asked.isEmpty());
    // Tab leaves the box, a road that takes the number; the minus sign stays in the question's
    // text.
    QTest::keyClick(form.price, Qt::Key_Tab);
    EXPECT_EQ(asked, QStringList{QStringLiteral("售價是否-47110001嗎?")});
}

TEST_F(NumberGate, ABoundOfTheWindowsOwnAndASpinBox) {
    double cost = 20;
    // cost is captured by reference and gives a bound of 20 × 10 = 200, so 201 is beyond it.
    setNumberBound(form.price, [&] { return cost * 10; });
    type(form.price, QStringLiteral("201"));
    QTest::keyClick(form.price, Qt::Key_Return);
    EXPECT_EQ(asked, QStringList{QStringLiteral("售價是否201嗎?")});

    auto* copies = new QSpinBox(&form);
    // The spin box's own range admits 47110001, so only the gate can refuse it.
    copies->setRange(0, 99999999);
    setNumberKind(copies, NumberKind::pages);
    // With no caption set, the accessible name becomes the caption in the question.
    copies->setAccessibleName(QStringLiteral("列印頁數"));
    copies->show();
    copies->setFocus();
    copies->selectAll();
    QTest::keyClicks(copies, QStringLiteral("47110001"));
    asked.clear();
    QTest::keyClick(copies, Qt::Key_Return);
    EXPECT_EQ(asked, QStringList{QStringLiteral("列印頁數是否47110001嗎?")});
    // answer is still false here, so the spin box goes back to its earlier 0.
    EXPECT_EQ(copies->value(), 0) << copies->text().toStdString();
}

TEST_F(NumberGate, AGridColumnAsksBeforeItsCellTakesTheNumber) {
    StringGrid grid;
    grid.setColCount(3);
    grid.setRowCount(2);
    // Row 0 is fixed and holds the column captions; setCell takes the column first, then the row.
    grid.setFixedRows(1);
    grid.setCell(1, 0, QStringLiteral("數量"));
    grid.setCell(1, 1, QStringLiteral("1"));
    grid.setCell(2, 1, QStringLiteral("備註"));
    grid.setEditable(true);
    // Column 1 holds quantities, with a bound of 1000 returned by the given function.
    grid.setColKind(1, NumberKind::quantity, [](int) { return 1000.0; });
    EXPECT_TRUE(grid.colTakesKeysAsTyped(1));

    // A no makes editCell return false and leave the old text; the question takes its caption from
    // the column's row-0 cell.
    EXPECT_FALSE(grid.editCell(1, 1, QStringLiteral("47110001")));
    EXPECT_EQ(grid.cell(1, 1), QStringLiteral("1"));
    EXPECT_EQ(asked, QStringList{QStringLiteral("數量是否47110001嗎?")});
    answer = true;
    // 2000 is also beyond 1000, but the yes lets it into the cell.
    EXPECT_TRUE(grid.editCell(1, 1, QStringLiteral("2000")));
    EXPECT_EQ(grid.cell(1, 1), QStringLiteral("2000"));
    asked.clear();
    // Within the bound, so no question.
    EXPECT_TRUE(grid.editCell(1, 1, QStringLiteral("999")));
    EXPECT_TRUE(grid.editCell(2, 1, QStringLiteral("47110001")));  // a column of text
    EXPECT_TRUE(asked.isEmpty());
}

}  // namespace
