// A scanner's burst in any form: the form's code boxes take it as typed, every other box keeps
// its value and the code goes to the form's scan handler, or to the program's refusal; a key
// held down is never a scan, a scanner's doubled character always part of one.
#include "ui/form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>
#include <optional>
#include <vector>

#include "pacedkeys.h"
#include "ui/scanburst.h"

namespace {

// A window with a code box (whose Return is logged), a number box and a text of lines.
class Till : public Form {
  public:
    Till() {
        auto* layout = new QVBoxLayout(this);
        for (QWidget* w : {static_cast<QWidget*>(code), static_cast<QWidget*>(number), static_cast<QWidget*>(note)})
            layout->addWidget(w);
        setCodeBox(code);
        setKeyHandler(code, [this](QKeyEvent& event) {
            if (event.key() != Qt::Key_Return) return false;
            entered.push_back(code->text());
            code->clear();
            return true;
        });
        number->setText(QStringLiteral("1"));
        note->setPlainText(QStringLiteral("備註"));
    }
    QLineEdit* code = new QLineEdit(this);
    QLineEdit* number = new QLineEdit(this);
    QPlainTextEdit* note = new QPlainTextEdit(this);
    std::vector<QString> entered;  // what the code box's Return found in it
};

class ScanWatch : public ::testing::Test {
  protected:
    void SetUp() override {
        previous = setScanRefusal([this](Form&, const QString& code) { refusedCodes.push_back(code); });
        till.resize(400, 300);
        till.show();
        till.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&till));
    }
    void TearDown() override { setScanRefusal(previous); }

    ScanRefusal previous;
    std::vector<QString> refusedCodes;
    Till till;
};

TEST_F(ScanWatch, ABurstIsACodeInACodeBoxAndAScanEverywhereElse) {
    std::vector<QString> scanned;
    // In the code box: as typed, Return and all.
    till.code->setFocus();
    typeAtPace(&till, QStringLiteral("47110001"), scannerGapMs);
    EXPECT_EQ(till.entered, std::vector<QString>{QStringLiteral("47110001")});

    // In the number box, at the end of its 1: the box keeps its 1, the form refuses the scan.
    till.number->setFocus();
    till.number->end(false);
    typeAtPace(&till, QStringLiteral("47110001"), scannerGapMs);
    EXPECT_EQ(till.number->text(), QStringLiteral("1"));
    EXPECT_EQ(refusedCodes, std::vector<QString>{QStringLiteral("47110001")});

    // With a scan handler, the code goes there; the text of lines keeps its text too.
    till.setScanHandler([&](const QString& code) { scanned.push_back(code); });
    till.note->setFocus();
    typeAtPace(&till, QStringLiteral("4710000000011"), scannerGapMs);
    EXPECT_EQ(till.note->toPlainText(), QStringLiteral("備註"));
    EXPECT_EQ(scanned, std::vector<QString>{QStringLiteral("4710000000011")});
    EXPECT_EQ(refusedCodes.size(), 1u);

    // Keys a person types are the box's, Return included.
    till.number->setFocus();
    till.number->selectAll();
    typeAtPace(&till, QStringLiteral("12"), personGapMs);
    EXPECT_EQ(till.number->text(), QStringLiteral("12"));
    EXPECT_EQ(scanned.size(), 1u);
}

// Key presses with the window system's times and its repeat flag, as X gives them.
struct Press {
    char key;  // 'R': Return
    quint32 at;
    bool repeat = false;
};

std::optional<QString> scanOf(const std::vector<Press>& presses) {
    ScanBurst burst;
    std::optional<QString> code;
    for (const Press& p : presses) {
        const bool isReturn = p.key == 'R';
        QKeyEvent event(QEvent::KeyPress, isReturn ? Qt::Key_Return : p.key, Qt::NoModifier,
                        isReturn ? QStringLiteral("\r") : QString(QChar(p.key)), p.repeat);
        event.setTimestamp(p.at);
        if (burst.press(event) == ScanBurst::Key::scan) code = burst.code();
    }
    return code;
}

TEST(ScanBurstRepeats, AHeldKeyIsNoScanAScannersDoubledCharacterIs) {
    struct Case {
        const char* what;
        std::vector<Press> presses;
        std::optional<QString> code;
    };
    const Case cases[] = {
        {"a scan", {{'4', 100}, {'7', 104}, {'1', 108}, {'1', 112}, {'0', 116}, {'R', 120}}, QStringLiteral("47110")},
        // X marks a key pressed again in the millisecond of its release as a repeat.
        {"a scan whose doubled characters X marks as repeats",
         {{'4', 100}, {'7', 104}, {'1', 108}, {'1', 108, true}, {'0', 112}, {'0', 112, true}, {'R', 116}},
         QStringLiteral("471100")},
        // 1 held down: its repeats start after the repeat delay and come 33 ms apart; Return
        // pressed right after it is let go.
        {"1 held down, then Return",
         {{'1', 100}, {'1', 600, true}, {'1', 633, true}, {'1', 666, true}, {'1', 699, true}, {'1', 732, true},
          {'R', 760}},
         std::nullopt},
        {"a scan after a held key",
         {{'1', 100}, {'1', 600, true}, {'1', 633, true}, {'4', 2000}, {'7', 2004}, {'1', 2008}, {'1', 2008, true},
          {'R', 2012}},
         QStringLiteral("4711")},
    };
    for (const Case& c : cases) EXPECT_EQ(scanOf(c.presses), c.code) << c.what;
}

}  // namespace
