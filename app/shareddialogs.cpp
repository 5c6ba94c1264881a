// The program's message, confirmation and input boxes (application layer).
#include "shareddialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "globals.h"
#include "ui/controls.h"
#include "ui/application.h"
#include "ui/environment.h"
#include "ui/textentry.h"

namespace {

// The message box's measures: the text's margins, the widest text, the buttons.
constexpr int textMargin = 24;
constexpr int widestText = 600;
constexpr int narrowestText = 260;  // a short message still looks like a message box
constexpr int buttonHeight = 40;
constexpr int buttonGap = 36;  // between the yes and the no button
constexpr int buttonsBelowText = 20;
constexpr int marginBelowButtons = 20;

// How long after the release of a 4 or 6 it answers at the soonest: long enough for the press
// that X sends with a held key's release to be seen, too short for anyone to notice.
constexpr int releaseSettleMs = 30;

}  // namespace

TYesNoForm::TYesNoForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("信息"));
    QFont normal = font();
    normal.setPixelSize(16);
    setFont(normal);

    msg = new QLabel(this);
    msg->setAlignment(Qt::AlignCenter);
    msg->setWordWrap(true);

    // Created first, so it is first in tab order and has the focus when the form opens:
    // Enter right away answers no.
    NoButton = new QPushButton(this);
    NoButton->resize(92, buttonHeight);
    YesButton = new QPushButton(this);
    YesButton->resize(100, buttonHeight);
    fitToText();

    // The digits 4 and 6 are no shortcuts of the actions: they answer only once it is sure
    // that no scanner typed them (NoButtonKeyPress).
    YesAction = new Action(this, QStringLiteral("是 F4"), Qt::Key_F4);
    NoAction = new Action(this, QStringLiteral("否 Esc"), Qt::Key_Escape);
    YesAction->onExecute([this] { YesActionExecute(); });
    NoAction->onExecute([this] { NoActionExecute(); });
    YesAction->bind(YesButton);
    NoAction->bind(NoButton);

    m_loneKeyWait = new QTimer(this);
    m_loneKeyWait->setSingleShot(true);
    connect(m_loneKeyWait, &QTimer::timeout, this, [this] {
        // From the event loop, which an exception must not cross.
        try {
            // Keys the window system stamped within the wait may still be on their way, behind
            // a program that was busy when they came: they are seen before the digit counts
            // as pressed alone.
            QCoreApplication::processEvents();
            answerIfAlone();
        } catch (...) {
            Application::reportException(std::current_exception());
        }
    });
    // Its digits answer only when pressed alone (NoButtonKeyPress): it tells a scanner's burst
    // from them itself, and a burst answers nothing.
    setWatchesScans(false);
    // Whichever button has the focus: the message box has only its yes button.
    for (QPushButton* button : {NoButton, YesButton})
        setKeyHandler(button, [this](QKeyEvent& event) { return NoButtonKeyPress(event); });
}

void TYesNoForm::setVisible(bool visible) {
    // Before the dialog places itself over its owner, which it does at its size.
    if (visible && !isVisible()) fitToText();
    // Shown anew or closed, no key of before is held back.
    if (visible != isVisible()) forgetRun();
    Form::setVisible(visible);
}

void TYesNoForm::fitToText() {
    std::vector<QPushButton*> buttons;
    for (QPushButton* button : {YesButton, NoButton})
        if (!button->isHidden()) buttons.push_back(button);
    int buttonsWidth = 0;
    for (QPushButton* button : buttons) buttonsWidth += button->width();
    if (buttons.size() > 1) buttonsWidth += buttonGap * int(buttons.size() - 1);

    const QRect natural = msg->fontMetrics().boundingRect(
        QRect(0, 0, widestText, 100000), Qt::AlignCenter | Qt::TextWordWrap, msg->text());
    const int textWidth = std::max({natural.width() + 2, buttonsWidth, narrowestText});
    const int textHeight = std::max(msg->heightForWidth(textWidth), msg->fontMetrics().height());
    msg->setGeometry(textMargin, textMargin, textWidth, textHeight);

    const int formWidth = textWidth + 2 * textMargin;
    const int buttonsTop = textMargin + textHeight + buttonsBelowText;
    int x = (formWidth - buttonsWidth) / 2;
    for (QPushButton* button : buttons) {
        button->move(x, buttonsTop);
        x += button->width() + buttonGap;
    }
    setFixedSize(formWidth, buttonsTop + buttonHeight + marginBelowButtons);
}

void TYesNoForm::YesActionExecute() {
    // F4 after a digit still waiting is the answer: the digit's is dropped.
    forgetRun();
    setModalResult(mrOk);
}

void TYesNoForm::NoActionExecute() {
    forgetRun();
    setModalResult(mrCancel);
}

namespace {

bool isReturnKey(const QKeyEvent& event) {
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

}  // namespace

bool TYesNoForm::NoButtonKeyPress(QKeyEvent& event) {
    const ScanBurst::Key pace = m_keys.press(event);
    const quint32 time = quint32(event.timestamp());
    // X sends a held key's repeat as a release and a press of one time. Qt marks the two as a
    // repeat when it finds the press queued behind the release, which it may not yet be in a
    // busy program: the digit's key is still down.
    const bool repeatOfRelease =
        m_heldAnswer && !m_heldDown && time != 0 && time == m_heldUpAt && isHeldKey(event);
    // A repeat of the digit's key is one: the key is down. Of any other key ScanBurst tells a
    // held key's repeats (the first long after the press) from a scanner's key typed twice,
    // which X marks as a repeat too.
    const bool digitRepeat = m_heldAnswer && event.isAutoRepeat() && isHeldKey(event);
    const bool heldRepeat =
        (event.isAutoRepeat() && pace == ScanBurst::Key::alone) || digitRepeat || repeatOfRelease;
    // The clock wraps: the gap survives it. A key the program sent itself has no time and
    // belongs to no run.
    const bool inRun = m_inRun && time != 0 &&
                       (quint32(time - m_runLast) <= quint32(ScanBurst::loneKeyWaitMs) || m_heldDown ||
                        digitRepeat || repeatOfRelease);
    if (!inRun) {
        // The run before is over with no key after it: its digit, still held back (its
        // timer not yet run, the program busy), was pressed alone. This key came while the
        // question still showed, and is its own.
        if (m_heldAnswer) {
            answerHeldKey();
            if (modalResult() != mrNone) return true;
        }
        forgetRun();
        return startRun(event, pace);
    }

    m_runLast = time;
    // The key of the run's digit held down, and a modifier (a scanner's Shift before a letter:
    // the letter decides).
    if (heldRepeat) {
        if (digitRepeat || repeatOfRelease) m_heldDown = true;
        return true;
    }
    if (ScanBurst::isModifier(event) && pace == ScanBurst::Key::alone) return true;
    // The rest of a code answers nothing.
    if (m_runRefused) return true;
    if (m_heldAnswer && pace == ScanBurst::Key::alone) {
        // Pressed twice, as a person makes sure.
        if (event.text() == m_heldDigit && m_heldPresses == 1) {
            m_heldPresses = 2;
            m_heldDown = true;
            m_loneKeyWait->start(ScanBurst::loneKeyWaitMs);
            return true;
        }
        // Return after the digit confirms it.
        if (isReturnKey(event)) {
            answerHeldKey();
            return true;
        }
    }
    refuseRun();
    return true;
}

bool TYesNoForm::startRun(const QKeyEvent& event, ScanBurst::Key pace) {
    const quint32 time = quint32(event.timestamp());
    // A key that follows one of no run at a scanner's pace (a code after a Tab, say).
    if (pace != ScanBurst::Key::alone) {
        m_inRun = true;
        m_runLast = time;
        refuseRun();
        return true;
    }
    // The digits of the main keyboard and of the numeric keypad alike.
    Action* answer = event.text() == QLatin1String("4")   ? YesAction
                     : event.text() == QLatin1String("6") ? NoAction
                                                          : nullptr;
    // A key the program sent itself has no scanner behind it.
    if (time == 0) {
        if (!answer) return false;
        answer->execute();
        return true;
    }
    // A key held down since before the question: its repeats are nothing to it.
    if (event.isAutoRepeat()) return true;
    // Return, Tab and the rest do what they do on the buttons (Return right after the
    // question opens answers no, the no button having the focus).
    if (!ScanBurst::typesCharacter(event)) return false;
    m_inRun = true;
    m_runLast = time;
    if (answer) {
        m_heldAnswer = answer;
        m_heldDigit = event.text();
        m_heldKey = event.key();
        m_heldScanCode = event.nativeScanCode();
        m_heldPresses = 1;
        m_heldDown = true;
        m_heldUpAt = 0;
        m_loneKeyWait->start(ScanBurst::loneKeyWaitMs);
    }
    return true;
}

bool TYesNoForm::isHeldKey(const QKeyEvent& event) const {
    if (m_heldScanCode != 0 && event.nativeScanCode() != 0) return event.nativeScanCode() == m_heldScanCode;
    return event.key() == m_heldKey;
}

void TYesNoForm::keyReleaseEvent(QKeyEvent* event) {
    if (m_heldAnswer && m_heldDown && isHeldKey(*event) && !event->isAutoRepeat()) {
        m_heldDown = false;
        m_heldUpAt = quint32(event->timestamp());
        // Not at once: a press of the same time may follow, the release being a repeat's.
        if (!m_loneKeyWait->isActive() || m_loneKeyWait->remainingTime() < releaseSettleMs)
            m_loneKeyWait->start(releaseSettleMs);
    }
    Form::keyReleaseEvent(event);
}

void TYesNoForm::answerIfAlone() {
    if (m_heldAnswer && !m_heldDown && !m_loneKeyWait->isActive()) answerHeldKey();
}

void TYesNoForm::answerHeldKey() {
    Action* answer = std::exchange(m_heldAnswer, nullptr);
    forgetRun();
    if (answer) answer->execute();
}

void TYesNoForm::refuseRun() {
    // Its keys were pressed here and are dropped: the bell says so, once for the code.
    if (!m_runRefused) environment().beep();
    m_runRefused = true;
    m_heldAnswer = nullptr;
    m_heldDown = false;
    m_loneKeyWait->stop();
}

void TYesNoForm::forgetRun() {
    m_inRun = false;
    m_runRefused = false;
    m_heldAnswer = nullptr;
    m_heldDown = false;
    m_heldPresses = 0;
    m_loneKeyWait->stop();
}

PromptKind TYesNoForm::promptKind() const {
    return NoButton->isHidden() ? PromptKind::message : PromptKind::confirm;
}

QString TYesNoForm::promptText() const { return msg->text(); }

void TYesNoForm::answerPrompt(bool yes, const QString&) {
    if (yes || NoButton->isHidden()) {
        YesAction->execute();
    } else {
        NoAction->execute();
    }
}

TInputForm::TInputForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("輸入字串"));
    resize(450, 224);

    msg = new QLabel(QStringLiteral("請輸入字串:"), this);
    msg->setGeometry(24, 24, 393, 41);
    msg->setAlignment(Qt::AlignCenter);
    msg->setWordWrap(true);

    // First in tab order, so it has the focus when the form opens.
    inputText = new QLineEdit(this);
    inputText->setGeometry(40, 72, 353, inputText->sizeHint().height());

    NoButton = new QPushButton(this);
    NoButton->setGeometry(229, 115, 92, 33);
    YesButton = new QPushButton(this);
    YesButton->setGeometry(117, 115, 100, 33);

    YesAction = new Action(this, QStringLiteral("是 F4"), Qt::Key_F4);
    NoAction = new Action(this, QStringLiteral("否 Esc"), Qt::Key_Escape);
    YesAction->onExecute([this] { YesActionExecute(); });
    NoAction->onExecute([this] { NoActionExecute(); });
    YesAction->bind(YesButton);
    NoAction->bind(NoButton);

    setKeyHandler(inputText, [this](QKeyEvent& event) { return inputTextKeyDown(event); });
}

void TInputForm::YesActionExecute() {
    // A blank entry is no answer: the form stays open.
    if (inputText->text().trimmed().isEmpty()) return;
    setModalResult(mrOk);
}

void TInputForm::NoActionExecute() { setModalResult(mrCancel); }

bool TInputForm::inputTextKeyDown(QKeyEvent& event) {
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
    YesAction->execute();
    return true;
}

QString TInputForm::promptText() const { return msg->text(); }

void TInputForm::answerPrompt(bool yes, const QString& text) {
    if (yes) {
        inputText->setText(text);
        YesAction->execute();
    } else {
        NoAction->execute();
    }
}

namespace {
QString boxNameOf(const QWidget& box) {
    const QString name = box.accessibleName();
    return name.isEmpty() ? QString() : QStringLiteral("「%1」").arg(name);
}
}  // namespace

QString controlCharactersNotice(const QWidget& box) {
    return boxNameOf(box) + QStringLiteral("輸入的文字含有控制字元, 已刪除.");
}

QString notInCodeNotice(const QWidget& box) {
    return boxNameOf(box) + QStringLiteral("不能有注音或全形符號, 已刪除.");
}

namespace {
// A text box that took control characters out of what the user entered says so in the
// program's message box. Installed when this file is part of a program, which every
// program with windows is, so the program and the tests of its windows say the same.
const bool textEntryNoticeInstalled = [] {
    setTextEntryNotice([](QWidget* box, TakenOut what) {
        showMessageBox(what == TakenOut::notInCode ? notInCodeNotice(*box) : controlCharactersNotice(*box),
                       box->window());
    });
    return true;
}();
}  // namespace

void showMessageBox(const QString& text, QWidget* owner) {
    TYesNoForm form(owner);
    form.msg->setText(text);
    // One button, in the middle.
    form.NoButton->hide();
    form.YesButton->setText(QStringLiteral("確定"));
    form.showModal();
}

const char* const scanRefusedText = "此處不能掃描條碼.";

void installSharedDialogs() {
    setScanRefusal([](Form& form, const QString&) {
        showMessageBox(QString::fromUtf8(scanRefusedText), &form);
    });
    setNumberQuestion([](const QString& question, QWidget* owner) { return confirmBox(question, owner); });
}

bool confirmBox(const QString& text, QWidget* owner) {
    TYesNoForm form(owner);
    form.msg->setText(text);
    return form.showModal() == mrOk;
}

bool inputBox(const QString& prompt, QString& text, QWidget* owner) {
    TInputForm form(owner);
    form.msg->setText(prompt);
    if (text == QLatin1String("PASSWORD")) {
        setPasswordMode(form.inputText, true);
        // A password may be on a card that is scanned.
        form.setCodeBox(form.inputText);
        text.clear();
    }
    form.inputText->setText(text);
    if (form.showModal() != mrOk) return false;
    text = form.inputText->text();
    return true;
}

bool inputNumber(const QString& prompt, QString& text, NumberKind kind, QWidget* owner, NumberBound bound) {
    TInputForm form(owner);
    form.msg->setText(prompt);
    setNumberKind(form.inputText, kind);
    if (bound) setNumberBound(form.inputText, std::move(bound));
    // The question names what is asked for: "請輸入採購數量:" asks about 採購數量.
    QString caption = captionName(prompt);
    for (const QString& ask : {QStringLiteral("請輸入"), QStringLiteral("輸入")}) {
        if (caption.startsWith(ask)) {
            caption.remove(0, ask.size());
            break;
        }
    }
    setNumberCaption(form.inputText, caption);
    form.inputText->setText(text);
    if (form.showModal() != mrOk) return false;
    text = form.inputText->text();
    return true;
}

void showHelpPage(const QString& fileName, QWidget* owner, const QString& baseFolder) {
    const QString folder =
        baseFolder.isEmpty() ? QString::fromStdString(database.baseFolder) : baseFolder;
    const QString page = QDir(folder).filePath(QStringLiteral("help/") + fileName);
    if (QFileInfo::exists(page)) {
        environment().open(page);
    } else {
        showMessageBox(QStringLiteral("沒有安裝說明檔案: ") + QDir::toNativeSeparators(page), owner);
    }
}
