// The online account window (see zenkaform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"

#include "zenkaform.h"

#include <QBuffer>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "couponform.h"
#include "globals.h"
#include "imageform.h"
#include "mainform.h"
#include "onlinecode.h"
#include "onlineservices.h"
#include "programlog.h"
#include "settingform.h"
#include "shareddialogs.h"
#include "ui/action.h"
#include "ui/environment.h"
#include "ui/filedialogs.h"
#include "ui/numbergate.h"
#include "ui/waiting.h"

namespace {

// The service's video introduction of the mobile app.
constexpr const char* introductionVideo = "https://www.korvel.shop/app-video";

}  // namespace

// True when either side is 1080, so a 1080 x 540 picture passes and so does 720 x 1080; only a
// picture with neither side at 1080 is refused by profileReady.
bool hasShopPictureSize(const QImage& picture) {
    return picture.width() == 1080 || picture.height() == 1080;
}

// Builds the widgets, wires buttons and actions, and lays the window out; the publish, read and
// coupon buttons start hidden and are shown only after a sign-in (showAccountLayout,
// readButtonClick).
TZenkaForm::TZenkaForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("ZenkaForm"));
    resize(875, 574);
    QFont font(QStringLiteral("細明體"));
    font.setPixelSize(16);
    setFont(font);

    email = new QLineEdit(this);
    password = new QLineEdit(this);
    password->setEchoMode(QLineEdit::Password);
    loginButton = new QPushButton(QStringLiteral("註冊或登入"), this);
    name = new QLineEdit(this);
    tel = new QLineEdit(this);
    address = new QLineEdit(this);
    website = new QLineEdit(this);
    // A phone number is a code, never a number to judge.
    setNumberKind(tel, NumberKind::code);
    description = new QPlainTextEdit(this);
    description->setLineWrapMode(QPlainTextEdit::NoWrap);
    photoPanel = new QLabel(QStringLiteral("圖案 (1080X540)"), this);
    photoPanel->setAlignment(Qt::AlignCenter);
    photoPanel->setFrameShape(QFrame::Box);
    image = new QLabel(photoPanel);
    image->setScaledContents(true);
    // Both the stretched picture and the panel under it send their mouse releases to eventFilter,
    // so a click opens the viewer or the file dialog whether or not a picture is shown.
    image->installEventFilter(this);
    photoPanel->installEventFilter(this);
    appButton = new QPushButton(QStringLiteral("上傳Zenka手機APP"), this);
    appButton->setToolTip(QStringLiteral("Save"));
    readButton = new QPushButton(QStringLiteral("讀入"), this);
    couponButton = new QPushButton(QStringLiteral("優惠設定"), this);
    helpButton = new QPushButton(this);
    NoButton = new QPushButton(this);
    // None of these buttons takes the dialog's default role when it gets focus.
    for (QPushButton* b : {loginButton, appButton, readButton, couponButton, helpButton, NoButton})
        b->setAutoDefault(false);
    appButton->hide();
    readButton->hide();
    couponButton->hide();

    helpAction = new Action(this, QStringLiteral("觀看影片介紹 F1"), Qt::Key_F1);
    NoAction = new Action(this, QStringLiteral("關閉 Esc"), Qt::Key_Escape);
    // Ctrl+E has no caption; it unlocks the e-mail and password through enableActionExecute so
    // that another account can be entered.
    enableAction = new Action(this, QString(), Qt::CTRL | Qt::Key_E);
    helpAction->onExecute([this] { helpActionExecute(); });
    // Escape and the close button end the modal run with mrCancel; the settings window's opener
    // counts only mrOk as a change.
    NoAction->onExecute([this] { setModalResult(mrCancel); });
    markCloseCommand(*NoAction);
    enableAction->onExecute([this] { enableActionExecute(); });
    helpAction->bind(helpButton);
    NoAction->bind(NoButton);
    connect(loginButton, &QPushButton::clicked, this, [this] { loginButtonClick(); });
    connect(appButton, &QPushButton::clicked, this, [this] { appButtonClick(); });
    connect(readButton, &QPushButton::clicked, this, [this] { readButtonClick(); });
    connect(couponButton, &QPushButton::clicked, this, [this] { couponButtonClick(); });

    OpenDialog2 = new FileDialog(this, FileDialog::open);
    // Only .jpg and .bmp files are offered when choosing the shop picture.
    OpenDialog2->setFilter(QStringLiteral("JPeg Image (*.jpg)|*.jpg|Bitmap (*.bmp)|*.bmp"));

    auto* fields = new QGridLayout;
    int row = 0;
    // Each call puts a caption, tied as buddy to its control, in column 0 and the control in
    // column 1 of the current row, then moves down; row is captured by reference, so the rows
    // placed by hand for loginButton and description keep the same count.
    auto line = [&](const QString& caption, QWidget* control) {
        auto* label = new QLabel(caption, this);
        label->setBuddy(control);
        fields->addWidget(label, row, 0);
        fields->addWidget(control, row, 1);
        ++row;
    };
    line(QStringLiteral("Email:"), email);
    line(QStringLiteral("Password:"), password);
    fields->addWidget(loginButton, row++, 1, Qt::AlignLeft);
    line(QStringLiteral("店舖名稱:"), name);
    line(QStringLiteral("店舖電話:"), tel);
    line(QStringLiteral("店舖地址:"), address);
    line(QStringLiteral("網站:"), website);
    auto* descriptionLabel = new QLabel(QStringLiteral("店舖形容:"), this);
    descriptionLabel->setBuddy(description);
    // Aligned to the top so the caption stays beside the first line of the taller text box.
    fields->addWidget(descriptionLabel, row, 0, Qt::AlignTop);
    fields->addWidget(description, row++, 1);
    fields->setColumnStretch(1, 1);

    // The picture keeps the 2:1 shape of the 1080 x 540 picture the app shows.
    photoPanel->setFixedSize(360, 180);
    auto* right = new QVBoxLayout;
    right->addWidget(photoPanel);
    right->addStretch();

    auto* top = new QHBoxLayout;
    top->addLayout(fields, 1);
    top->addLayout(right);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(appButton);
    buttons->addWidget(readButton);
    buttons->addWidget(couponButton);
    buttons->addStretch();
    buttons->addWidget(helpButton);
    buttons->addWidget(NoButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
}

TZenkaForm::~TZenkaForm() { releaseRequestLayer(); }

// Keeps the picture for publishing and viewing; the label is sized to the whole panel and hidden
// for a null picture, so the panel's own caption shows when there is none.
void TZenkaForm::setPicture(const QImage& picture) {
    m_picture = picture;
    image->setPixmap(picture.isNull() ? QPixmap() : QPixmap::fromImage(picture));
    image->setGeometry(photoPanel->rect());
    image->setVisible(!picture.isNull());
}

// A mouse release on the picture or the panel is consumed here and opens imageClick; every other
// event goes on to the base class.
bool TZenkaForm::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == image || watched == photoPanel) && event->type() == QEvent::MouseButtonRelease) {
        imageClick();
        return true;
    }
    return Form::eventFilter(watched, event);
}

void TZenkaForm::FormShow() {
    // Whether the account is in use shows once the start's sign-in has been answered.
    waitForSignIn();
    {
        dbCursor<Zenka> zenka;
        // With a Zenka record its e-mail fills the field; without one an empty record is inserted,
        // so storeCredentials later finds a record to update.
        if (zenka.select() > 0) {
            email->setText(QString::fromUtf8(zenka.get()->email ? zenka.get()->email : ""));
        } else {
            Zenka empty;
            insert(empty);
        }
    }
    password->clear();
    // The account is in use while the program holds its tokens; a stored e-mail without
    // them (a start without a kept token, or a renewal that failed) asks for the password.
    const bool inUse = !email->text().isEmpty() && !accessToken.empty();
    email->setReadOnly(inUse);
    password->setReadOnly(inUse);
    loginButton->setVisible(!inUse);
    // Not in use: the publish and coupon buttons are hidden in case an earlier showing left them
    // visible, and the log-in button stays for the user.
    if (!inUse) {
        appButton->hide();
        couponButton->hide();
        return;
    }
    // With the e-mail read-only, loginButtonClick sends no log-in: it only shows the account
    // layout and reads the profile.
    loginButtonClick();
}

// Switches to the signed-in layout: fields locked, password emptied, publish button shown; the
// coupon button waits for a complete profile read.
void TZenkaForm::showAccountLayout() {
    loginButton->hide();
    email->setReadOnly(true);
    password->setReadOnly(true);
    password->clear();
    appButton->show();
}

// Checked in order: a picture present, its size, then the shop name; the first failure shows its
// message and, for the name, focuses the field.
bool TZenkaForm::profileReady() {
    if (m_picture.isNull()) {
        showMessageBox(QStringLiteral("請有店舖選擇圖案."), this);
        return false;
    }
    if (!hasShopPictureSize(m_picture)) {
        showMessageBox(QStringLiteral("請選擇一張1080圖, 現在是%1X%2")
                           .arg(m_picture.width())
                           .arg(m_picture.height()),
                       this);
        return false;
    }
    if (name->text().isEmpty()) {
        showMessageBox(QStringLiteral("請輸入店舖名稱."), this);
        name->setFocus();
        return false;
    }
    return true;
}

// The e-mail is stored only when keepEmail holds, otherwise emptied; the password is emptied
// either way. Without a Zenka record nothing changes but the commit still runs.
void TZenkaForm::storeCredentials(bool keepEmail) {
    zenkaBuffer texts;
    dbCursor<Zenka> zenka(dbAnyCursor::dbCursorForUpdate);
    if (zenka.select() > 0) {
        zenka.get()->email = texts.add(keepEmail ? email->text().toStdString() : std::string());
        // The password is never kept: the refresh token signs the shop in next time.
        zenka.get()->password = texts.add("");
        zenka.update();
    }
    database.commit();
}

// With editable fields it logs in; an empty reply offers a sign-up, which needs profileReady and
// then publishes the profile at once. Read-only fields mean an account in use, so no request is
// sent. Example: a new e-mail gets an empty log-in reply, the user confirms, the sign-up returns
// tokens, the e-mail is stored and the profile uploaded, then readButtonClick reads it back.
void TZenkaForm::loginButtonClick() {
    if (email->text().isEmpty()) return;
    const std::string mail = email->text().toStdString();
    const std::string secret = password->text().toStdString();
    const bool editable = !email->isReadOnly();
    std::string reply;
    if (editable) reply = logIn(mail, secret);
    // A window closed while the service answered asks and says nothing more: it is going.
    if (windowClosingAfterWait(this)) return;
    if (reply.empty() && editable) {
        if (!confirmBox(QStringLiteral("無法登入, 是否建立新店舖?"), this)) return;
        if (!profileReady()) return;
        const std::string signedUp = signUp(mail, secret);
        if (windowClosingAfterWait(this)) return;
        // The sign-up reply's tokens are taken here because signUp, unlike logIn, does not take
        // them.
        if (signedUp.empty() || !takeTokens(signedUp, mail)) {
            // Nothing was made on the service: stay in the log-in layout, store nothing.
            showMessageBox(QStringLiteral("無法建立新店舖."), this);
            return;
        }
        email->setReadOnly(true);
        storeCredentials(true);
        appButtonClick();
    }
    showAccountLayout();
    readButtonClick();
}

// Reads the shop profile with a bearer GET of account; all six keys must be strings or no field
// changes and the missing key is logged. The coupon button is shown only after a complete read.
void TZenkaForm::readButtonClick() {
    if (!apiBaseUrl) return;
    const std::string reply = getRequest(std::string(apiBaseUrl) + "account");
    if (reply.empty() || windowClosingAfterWait(this)) return;
    // Parsed without exceptions: malformed text yields a discarded value, which is not an object,
    // so text() returns null for every key and the loop below stops.
    const nlohmann::json profile = nlohmann::json::parse(reply, nullptr, false);
    auto text = [&](const char* key) -> const nlohmann::json* {
        if (!profile.is_object()) return nullptr;
        const auto it = profile.find(key);
        return it != profile.end() && it->is_string() ? &*it : nullptr;
    };
    for (const char* key : {"name", "description", "address", "tel", "website", "image"}) {
        if (!text(key)) {
            writeProgramLog(QStringLiteral("online: the shop profile lacks \"%1\"")
                                .arg(QLatin1String(key)));
            return;
        }
    }
    auto value = [&](const char* key) { return QString::fromStdString(text(key)->get<std::string>()); };
    name->setText(value("name"));
    description->setPlainText(value("description"));
    address->setText(value("address"));
    tel->setText(value("tel"));
    website->setText(value("website"));
    // Long names and addresses read from their first character.
    for (QLineEdit* edit : {name, address, tel, website}) edit->setCursorPosition(0);
    // An empty image name keeps the current picture; a failed download or data that does not
    // decode as JPEG keeps it too.
    const std::string picture = text("image")->get<std::string>();
    if (!picture.empty() && imageBaseUrl) {
        QBuffer stream;
        stream.open(QIODevice::ReadWrite);
        QImage shop;
        // The name is percent-encoded because it becomes a path segment; "a b" becomes "a%20b".
        if (downloadToStream(std::string(imageBaseUrl) + "shops/" + percentEncoded(picture) + ".jpg",
                             stream) &&
            shop.loadFromData(stream.data(), "JPG"))
            setPicture(shop);
    }
    couponButton->show();
}

// Renews the token first without checking the result, then validates the profile, makes sure the
// handle exists and PUTs the profile as a multipart form.
void TZenkaForm::appButtonClick() {
    renewToken();
    if (!profileReady()) return;
    // prepareRequest(false) shows its own message box when the library cannot be loaded.
    if (!curlHandle) prepareRequest(false);
    if (!curlLibrary) {
        showMessageBox(QStringLiteral("請下載新版Korvel.exe安裝, 內有 libcurl.dll "), this);
        return;
    }
    // The picture goes from memory: no file is left in the shop's folder.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    m_picture.save(&buffer, "JPG");
    // Line breaks are sent as CR LF.
    const QString lines = description->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // The picture is the only file part, JPEG bytes with the file name and type given; the other
    // five are text fields.
    const std::vector<FormPart> parts = {
        {"name", name->text().toStdString(), {}, {}},
        {"description", lines.toStdString(), {}, {}},
        {"address", address->text().toStdString(), {}, {}},
        {"tel", tel->text().toStdString(), {}, {}},
        {"website", website->text().toStdString(), {}, {}},
        {"image", jpeg.toStdString(), "data.jpg", "image/jpeg"},
    };
    // Without apiBaseUrl the reply is empty and the failure message shows.
    const std::string reply = apiBaseUrl ? sendForm("PUT", std::string(apiBaseUrl) + "account", parts)
                                         : std::string();
    if (windowClosingAfterWait(this)) return;
    showMessageBox(reply.empty() ? QStringLiteral("無法修改") : QStringLiteral("己成功修改"), this);
}

// With a picture, the viewer shows it and whatever picture the viewer holds afterwards replaces
// ours; without one, a chosen file is read, and a file that cannot be read leaves the picture
// empty.
void TZenkaForm::imageClick() {
    if (!m_picture.isNull()) {
        TImageForm viewer(this);
        viewer.setPicture(m_picture);
        viewer.showModal();
        setPicture(viewer.picture());
        return;
    }
    if (!OpenDialog2->Execute()) return;
    const QImage chosen = readPictureFile(OpenDialog2->FileName, this);
    if (!chosen.isNull()) setPicture(chosen);
}

void TZenkaForm::couponButtonClick() {
    // The coupon list is given this window, through which its requests go.
    TCouponListForm coupons(this, *this);
    coupons.showModal();
}

void TZenkaForm::helpActionExecute() {
    environment().open(QString::fromLatin1(introductionVideo));
}

// Unlocks the fields and shows the log-in button; if the window then closes without a log-in,
// FormClose stores an empty e-mail because the field is no longer read-only.
void TZenkaForm::enableActionExecute() {
    email->setReadOnly(false);
    password->setReadOnly(false);
    loginButton->show();
}

void TZenkaForm::FormClose(bool&) {
    // Only an account in use keeps its e-mail: the next start signs in with it.
    storeCredentials(email->isReadOnly());
}

// What the online area adds to the shell when the program loads: the online account window
// that the main window keeps, the settings window's "Zenka APP設定", and the service as the
// customer card reaches it. Kept with the window so that whatever links the window has them.
namespace {

// Null before the main window exists or while it holds no account window.
TZenkaForm* keptAccountWindow() { return MainForm ? MainForm->zenkaForm : nullptr; }

// Registers the online code, the account window factory, the settings opener and the two service
// hooks; it runs once during static initialization through onlineAreaInstalled.
void installOnlineArea() {
    installOnlineCode();
    setOnlineAccountFactory([](TMainForm& main) {
        auto* account = new TZenkaForm(&main);  // goes with the main window
        // The sign-in runs in the background, so the factory returns without waiting on the
        // service.
        account->signInAtStart();
        return account;
    });
    setSetupWindowOpener(SetupWindow::onlineAccount, [](QWidget* owner) {
        if (TZenkaForm* account = keptAccountWindow()) return account->showModal() == mrOk;
        // Without a main window (the settings window opened on its own) a window for this
        // showing only.
        TZenkaForm account(owner);
        account.signInAtStart();
        return account.showModal() == mrOk;
    });
    // Only the main window's kept account window counts; a window made by the settings opener is
    // not kept, so its library never answers true here.
    onlineServices().libraryLoaded = [] {
        const TZenkaForm* account = keptAccountWindow();
        return account && account->curlLibrary;
    };
    // path is appended to apiBaseUrl; the empty text when there is no kept window or no base URL,
    // as for any failed request.
    onlineServices().postRequest = [](const std::string& path, const std::string& body) {
        TZenkaForm* account = keptAccountWindow();
        if (!account || !apiBaseUrl) return std::string();
        return account->postRequest(std::string(apiBaseUrl) + path, body);
    };
}

// The comma expression calls installOnlineArea as part of initializing this variable, during the
// program's static initialization.
const bool onlineAreaInstalled = (installOnlineArea(), true);

}  // namespace
