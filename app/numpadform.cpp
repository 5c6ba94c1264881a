// The number pad (application layer).
#include "numpadform.h"
#include "ui/textentry.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <utility>

TNumPadForm::TNumPadForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("數目輸入"));

    num = new QLineEdit(QStringLiteral("0"), this);
    num->setAlignment(Qt::AlignRight);
    takeKeysAsTyped(num);
    QFont big = num->font();
    big.setPixelSize(24);
    num->setFont(big);

    // Makes one key whose caption is the very text Button1Click adds; big is taken by reference
    // and is only used while the constructor runs.
    auto key = [this, &big](const char* caption) {
        auto* button = new QPushButton(QString::fromLatin1(caption), this);
        button->setFont(big);
        button->setMinimumSize(64, 52);
        // A touch on a key leaves the focus in num, where Enter still means done.
        button->setFocusPolicy(Qt::NoFocus);
        // All thirteen keys share one handler and pass their own button, so the key's caption
        // alone selects the entry rule.
        connect(button, &QPushButton::clicked, this, [this, button] { Button1Click(button); });
        return button;
    };
    // The members are numbered in creation order, not by caption (Button2 is "0", Button13 is
    // "-"); the grid below places them as a calculator's pad.
    Button1 = key("1");
    Button2 = key("0");
    Button3 = key("00");
    Button4 = key("2");
    Button5 = key("3");
    Button6 = key(".");
    Button7 = key("4");
    Button8 = key("5");
    Button9 = key("6");
    Button10 = key("7");
    Button11 = key("8");
    Button12 = key("9");
    Button13 = key("-");

    YesButton = new QPushButton(this);
    NoButton = new QPushButton(this);
    BitBtn1 = new QPushButton(this);
    // The command buttons take no focus either, so the keyboard stays in num and Enter keeps
    // meaning done.
    for (QPushButton* button : {YesButton, NoButton, BitBtn1}) {
        button->setMinimumSize(100, 52);
        button->setFocusPolicy(Qt::NoFocus);
    }

    // The keys as on a calculator's pad; the commands beside them.
    auto* layout = new QGridLayout(this);
    // num spans all four columns; column 3 below it holds the commands.
    layout->addWidget(num, 0, 0, 1, 4);
    layout->addWidget(Button10, 1, 0);
    layout->addWidget(Button11, 1, 1);
    layout->addWidget(Button12, 1, 2);
    layout->addWidget(Button7, 2, 0);
    layout->addWidget(Button8, 2, 1);
    layout->addWidget(Button9, 2, 2);
    layout->addWidget(Button1, 3, 0);
    layout->addWidget(Button4, 3, 1);
    layout->addWidget(Button5, 3, 2);
    layout->addWidget(Button2, 4, 0);
    layout->addWidget(Button3, 4, 1);
    layout->addWidget(Button6, 4, 2);
    layout->addWidget(Button13, 5, 0);
    layout->addWidget(YesButton, 1, 3);
    layout->addWidget(BitBtn1, 2, 3);
    layout->addWidget(NoButton, 3, 3);

    // Each action carries its function key, and bind ties it to its button, so a touch and a key
    // press run the same handler.
    saveAction = new Action(this, QStringLiteral("完成 F4"), Qt::Key_F4);
    cancelAction = new Action(this, QStringLiteral("取消 F12"), Qt::Key_F12);
    clearAction = new Action(this, QStringLiteral("清除 F5"), Qt::Key_F5);
    saveAction->onExecute([this] { saveActionExecute(); });
    cancelAction->onExecute([this] { cancelActionExecute(); });
    clearAction->onExecute([this] { clearActionExecute(); });
    saveAction->bind(YesButton);
    cancelAction->bind(NoButton);
    clearAction->bind(BitBtn1);

    // Enter in num is routed to numKeyPress.
    setKeyHandler(num, [this](QKeyEvent& event) { return numKeyPress(event); });
}

TNumPadForm::TNumPadForm(QWidget* owner, NumberKind kind, const QString& caption, NumberBound bound)
    : TNumPadForm(owner) {
    // The pad is built first by the delegating constructor; then num gets its kind, caption and,
    // only when one is given, its own bound, else the kind's bound applies.
    setNumberKind(num, kind);
    if (bound) setNumberBound(num, std::move(bound));
    setNumberCaption(num, caption);
}

void TNumPadForm::FormShow() { centreOnScreen(*this); }

void TNumPadForm::Button1Click(QPushButton* pressed) {
    const QString k = pressed->text();
    const QString text = num->text();
    // A touched key is the user's, as a typed one is: what it makes is judged (the program's
    // own setText never is).
    auto touched = [this](const QString& made) {
        // Selecting all and inserting replaces the whole text as a user edit would, so num's gate
        // judges the result; setText would bypass that judgement.
        num->selectAll();
        num->insert(made);
    };
    if (k == QLatin1String("-")) {
        if (text.startsWith(QLatin1Char('-'))) {
            // "-12" becomes "12"; "12" becomes "-12"; a bare "0" gets no sign and is left as it
            // is.
            touched(text.mid(1));
        } else if (text != QLatin1String("0")) {
            touched(QLatin1Char('-') + text);
        }
        return;
    }
    // A second point is dropped: "1.5" with "." stays "1.5".
    if (k == QLatin1String(".") && text.contains(QLatin1Char('.'))) return;
    // A lone "0" is replaced: "0" then "7" gives "7", "0" then "00" gives "00"; otherwise the
    // caption is appended: "12" then "00" gives "1200".
    touched(text == QLatin1String("0") ? k : text + k);
}

bool TNumPadForm::numKeyPress(QKeyEvent& event) {
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
    // Returning true consumes the key so num does not handle Enter itself.
    setModalResult(mrOk);
    return true;
}

void TNumPadForm::saveActionExecute() { setModalResult(mrOk); }

void TNumPadForm::cancelActionExecute() { setModalResult(mrCancel); }

// Set by the program, so this reset to "0" is not judged by the gate.
void TNumPadForm::clearActionExecute() { num->setText(QStringLiteral("0")); }
