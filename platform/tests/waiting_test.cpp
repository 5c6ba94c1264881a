// The keys kept by a wait: handed on to their boxes when the wait ends, or dropped, and the
// bell rings only when a key the user pressed is among the dropped ones.
#include "ui/waiting.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <stdexcept>
#include <vector>

#include "fakeenvironment.h"
#include "testapart.h"

namespace {

// A box that notes the keys it gets: "5+" for a press of 5, "5-" for its release.
class KeyLog : public QLineEdit {
  public:
    using QLineEdit::QLineEdit;
    QStringList keys;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        keys << QKeySequence(event->key()).toString() + "+";
        QLineEdit::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        keys << QKeySequence(event->key()).toString() + "-";
        QLineEdit::keyReleaseEvent(event);
    }
};

// How the wait ends, and what changed on the screen before its keys are handed on.
enum class End { byItself, givenUp, windowOpens, otherBoxGoes };

struct Key {
    QEvent::Type type;
    Qt::Key key;
    bool forOtherBox = false;
};

constexpr QEvent::Type press = QEvent::KeyPress;
constexpr QEvent::Type release = QEvent::KeyRelease;

struct Case {
    const char* name;
    std::vector<Key> typed;  // during the wait
    End end;
    int beeps;
    QStringList reached;  // by the box
};

TEST(KeptKeys, TheBellRingsOnlyForADroppedPress) {
    const Case cases[] = {
        {"a key pressed and released, the wait ends", {{press, Qt::Key_5}, {release, Qt::Key_5}},
         End::byItself, 0, {"5+", "5-"}},
        // A scanner's Return: pressed before the wait that it began, released during it.
        {"the release of the key that began the wait, the wait ends", {{release, Qt::Key_Return}},
         End::byItself, 0, {"Return-"}},
        {"a key pressed and released, the wait given up", {{press, Qt::Key_5}, {release, Qt::Key_5}},
         End::givenUp, 1, {}},
        {"a key pressed alone, the wait given up", {{press, Qt::Key_5}}, End::givenUp, 1, {}},
        {"the release of the key that began the wait, the wait given up", {{release, Qt::Key_Return}},
         End::givenUp, 0, {}},
        {"a key pressed and released, a window opens over the box",
         {{press, Qt::Key_5}, {release, Qt::Key_5}}, End::windowOpens, 1, {}},
        {"the release of the key that began the wait, a window opens over the box",
         {{release, Qt::Key_Return}}, End::windowOpens, 0, {}},
        // The release types nothing: the key after it reaches its box.
        {"a release for a box that went, then a key for the box",
         {{release, Qt::Key_Return, true}, {press, Qt::Key_5}, {release, Qt::Key_5}}, End::otherBoxGoes,
         0, {"5+", "5-"}},
        // A code is never cut in two: what follows a dropped key is dropped with it, its
        // release too.
        {"a key for a box that went, then a key for the box",
         {{press, Qt::Key_4, true}, {press, Qt::Key_5}, {release, Qt::Key_4, true}, {release, Qt::Key_5}},
         End::otherBoxGoes, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEnvironment env;
        QWidget window;
        auto* box = new KeyLog(&window);
        QPointer<KeyLog> other = new KeyLog(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(box);
        layout->addWidget(other);
        window.show();
        box->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        const bool ended = waitWhile(QStringLiteral("查詢中"), [&](int) {
            for (const Key& key : c.typed) {
                QWidget* to = key.forOtherBox ? static_cast<QWidget*>(other) : box;
                if (key.type == press)
                    QTest::keyPress(to, key.key);
                else
                    QTest::keyRelease(to, key.key);
            }
            if (c.end == End::givenUp) QTest::keyClick(box, Qt::Key_Escape);
            return c.end != End::givenUp;
        });
        EXPECT_EQ(ended, c.end != End::givenUp);
        EXPECT_TRUE(box->keys.isEmpty()) << "a key reached its box inside the wait";

        // What the work that waited does before the event loop hands the keys on.
        QDialog opened(&window);
        if (c.end == End::windowOpens) opened.show();
        if (c.end == End::otherBoxGoes) delete other;
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();

        EXPECT_EQ(box->keys, c.reached);
        EXPECT_EQ(env.beeps, c.beeps);
    }
}

// Work that throws inside a wait: the exception reaches the caller, and the wait is over
// with it; the keys typed after it go to their box, not to a wait that is gone.
TEST(KeptKeys, WorkThatThrowsEndsItsWait) {
    // A wait that outlived its work ends the program at the next key: run apart.
    if (!runningApart()) {
        runCurrentTestApart();
        return;
    }
    FakeEnvironment env;
    QWidget window;
    auto* box = new KeyLog(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(box);
    window.show();
    box->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_THROW(waitWhile(QStringLiteral("列印中"), [](int) -> bool { throw std::runtime_error("out of paper"); }),
                 std::runtime_error);
    QTest::keyClick(box, Qt::Key_5);
    QCoreApplication::processEvents();
    EXPECT_EQ(box->keys, QStringList({"5+", "5-"}));
    EXPECT_EQ(box->text(), QStringLiteral("5"));
}

}  // namespace
