// The login window and the program's start-up (application shell).
#include "loginform.h"

#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "aboutform.h"
#include "backup.h"
#include "big5.h"
#include "devices.h"
#include "firstrun.h"
#include "globals.h"
#include "mainform.h"
#include "migrations.h"
#include "moneytext.h"
#include "model.h"
#include "settingform.h"
#include "shareddialogs.h"
#include "typedcursor.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/environment.h"
#include "ui/numbergate.h"

namespace {

// A shop name longer than this many Big5 bytes is shown in smaller type.
constexpr std::size_t bannerBytesAtFullSize = 22;
constexpr int smallBannerPointSize = 18;
constexpr int fullBannerPixelSize = 35;

// The login window waits for the cashier with no lock of this process held: what an attempt
// read must not keep another process's sale waiting while a refusal is read or until the
// next login.
void endRead() { database.commit(); }

std::function<void(QWidget*)>& salesBriefOpener() {
    static std::function<void(QWidget*)> opener;
    return opener;
}

bool isEnter(const QKeyEvent& event) {
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

bool anyLiveEmployee() {
    dbCursor<Employee> employees;
    return employees.select("removed=false") > 0;
}

// True when one of the selected employees has bit of its permission mask.
bool anyHolds(dbCursor<Employee>& employees, int32_t bit) {
    if (employees.first() == nullptr) return false;
    do {
        if (employees.get()->permission & bit) return true;
    } while (employees.next() != nullptr);
    return false;
}

QLabel* fieldLabel(const QString& text, QWidget* parent, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(x, y, 110, 36);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont font = label->font();
    font.setPixelSize(20);
    label->setFont(font);
    return label;
}

QLineEdit* field(QWidget* parent, int x, int y) {
    auto* edit = new QLineEdit(parent);
    edit->setGeometry(x, y, 240, 36);
    QFont font = edit->font();
    font.setPixelSize(20);
    edit->setFont(font);
    return edit;
}

}  // namespace

void setSalesBriefOpener(std::function<void(QWidget* owner)> opener) {
    salesBriefOpener() = std::move(opener);
}

TLoginForm::TLoginForm(QWidget* owner) : Form(owner) {
    // 1. The window.
    setWindowTitle(QStringLiteral("登入"));
    setFixedSize(866, 478);

    bannerPanel = new QFrame(this);
    bannerPanel->setGeometry(0, 0, 866, 120);
    bannerPanel->setAutoFillBackground(true);
    QPalette bannerPalette = bannerPanel->palette();
    bannerPalette.setColor(QPalette::Window, QColor(0x00, 0x80, 0x80));
    bannerPalette.setColor(QPalette::WindowText, Qt::white);
    bannerPanel->setPalette(bannerPalette);
    regName = new QLabel(bannerPanel);
    regName->setGeometry(0, 12, 866, 52);
    regName->setAlignment(Qt::AlignCenter);
    QFont nameFont = regName->font();
    nameFont.setPixelSize(fullBannerPixelSize);
    nameFont.setBold(true);
    regName->setFont(nameFont);
    english = new QLabel(QStringLiteral("Zenka 零售系統"), bannerPanel);
    english->setGeometry(0, 68, 866, 40);
    english->setAlignment(Qt::AlignCenter);
    QFont englishFont = english->font();
    englishFont.setPixelSize(27);
    englishFont.setBold(true);
    english->setFont(englishFont);

    // The three fields first, so that they lead the tab order.
    fieldLabel(QStringLiteral("登入條碼:"), this, 40, 150);
    barcode = field(this, 160, 150);
    setPasswordMode(barcode, true);
    fieldLabel(QStringLiteral("員工編號:"), this, 40, 210);
    id = field(this, 160, 210);
    fieldLabel(QStringLiteral("密碼:"), this, 40, 270);
    password = field(this, 160, 270);
    setPasswordMode(password, true);
    // The card, the number and the password are codes: no number of them is asked about.
    for (QLineEdit* box : {barcode, id, password}) setNumberKind(box, NumberKind::code);

    // The keypad: 7 8 9 / 4 5 6 / 1 2 3 / 0 clear login. Its buttons never take the focus,
    // so the digits go on into the barcode while a scanner or the keyboard types there.
    QFont keyFont = font();
    keyFont.setPixelSize(22);
    auto keypadButton = [&](const QString& caption, int column, int row) {
        auto* button = new QPushButton(caption, this);
        button->setGeometry(470 + column * 120, 140 + row * 60, 110, 52);
        button->setFont(keyFont);
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
        return button;
    };
    for (int digit = 1; digit <= 9; ++digit) {
        digitButtons[digit] =
            keypadButton(QString::number(digit), (digit - 1) % 3, 2 - (digit - 1) / 3);
    }
    digitButtons[0] = keypadButton(QStringLiteral("0"), 0, 3);
    clear = keypadButton(QStringLiteral("清除"), 1, 3);
    loginButton = keypadButton(QStringLiteral("登入"), 2, 3);
    for (int digit = 0; digit <= 9; ++digit) {
        connect(digitButtons[digit], &QPushButton::clicked, this,
                [this, digit] { Button1Click(digit); });
    }
    connect(clear, &QPushButton::clicked, this, [this] { clearClick(); });
    connect(loginButton, &QPushButton::clicked, this, [this] {
        try {
            loginButtonClick();
        } catch (...) {
            Application::reportException(std::current_exception());
        }
    });

    // The bottom bar.
    auto bottomButton = [&](int x, int width) {
        auto* button = new QPushButton(this);
        button->setGeometry(x, 400, width, 50);
        button->setFont(keyFont);
        button->setAutoDefault(false);
        return button;
    };
    helpButton = bottomButton(40, 150);
    queryButton = bottomButton(230, 170);
    YesButton = bottomButton(470, 170);
    NoButton = bottomButton(660, 170);
    helpAction = new Action(this, QStringLiteral("說明 F1"), Qt::Key_F1);
    reportAction = new Action(this, QStringLiteral("銷售簡報"));
    loginAction = new Action(this, QStringLiteral("登入 F4"), Qt::Key_F4);
    exitAction = new Action(this, QStringLiteral("離開 F12"), Qt::Key_F12);
    helpAction->onExecute([this] { helpActionExecute(); });
    reportAction->onExecute([this] { reportActionExecute(); });
    loginAction->onExecute([this] { loginActionExecute(); });
    exitAction->onExecute([this] { exitActionExecute(); });
    helpAction->bind(helpButton);
    reportAction->bind(queryButton);
    loginAction->bind(YesButton);
    exitAction->bind(NoButton);

    setKeyHandler(barcode, [this](QKeyEvent& event) { return barcodeKeyPress(event); });
    setKeyHandler(id, [this](QKeyEvent& event) { return idKeyPress(event); });
    setKeyHandler(password, [this](QKeyEvent& event) { return passwordKeyPress(event); });
    // An employee's card or number, and a password, may all be scanned off a card; a card
    // scanned while the keyboard is elsewhere is read as a card.
    for (QLineEdit* box : {id, password}) setCodeBox(box);
    setScansGoTo(barcode);

    // 2, 3. The database. A stored column that the program does not describe was stored by a
    // newer release: the file is refused rather than converted without it. No release has
    // retired a stored column yet; one that does names it here, so that older files still open.
    database.refuseNewerLayouts();
    bool opened = false;
    try {
        opened = database.open("Korvel", nullptr, dbDatabase::waitForever, 0);
    } catch (const dbException& error) {
        // The open converts an older release's tables in one transaction, which a full disk
        // ends before its commit: the file is as it was.
        if (!error.diskFull()) throw;
        showMessageBox(QStringLiteral("磁碟已滿, 無法轉換商店檔案; 檔案未更改."), this);
        environment().exitProcess(1);
        return;
    }
    if (!opened) {
        // A copy of another release that has the shop open works on; this one must not.
        const dbDatabase::OpenFailure why = database.openFailure();
        showMessageBox(why == dbDatabase::OpenFailure::newerLayout
                           ? QStringLiteral("這商店檔案由較新版本的程式寫入, 本程式無法開啟, "
                                            "檔案未更改.")
                       : why == dbDatabase::OpenFailure::otherRelease
                           ? QStringLiteral("這商店檔案正由另一版本的程式使用中, 請先關閉該程式.")
                       // A process still works in the file that was at the path before (a
                       // restore or a copy put the new one there): this one would not see it.
                       : why == dbDatabase::OpenFailure::replaced
                           ? QStringLiteral("這商店檔案已被取代, 但另一個程式仍在使用原來的檔案. "
                                            "請先關閉該程式再試.")
                       // Another program has the file open from where this one cannot share its
                       // locks (another container that mounts the shop folder).
                       : why == dbDatabase::OpenFailure::unsharedLocks
                           ? QStringLiteral("這商店檔案正由另一個程式使用中, 兩者無法同時使用. "
                                            "請先關閉該程式.")
                           : QStringLiteral("資料庫開啟錯誤."),
                       this);
        environment().exitProcess(1);
        return;
    }

    // 4, 5. A new shop's records (committed by themselves), then the data steps, committed
    // before the daily backup copies the file.
    writeFirstRunRecords(database);
    try {
        runDataMigrations(database);
    } catch (const DataStepError& error) {
        // Rolled back: the file stays at its old version, and the message names the step.
        database.rollback();
        showMessageBox(QString::fromUtf8(error.what()), this);
        environment().exitProcess(1);
        return;
    }
    database.commit();

    // 6. The shop's name.
    if (const QString name = storedShopName(); !name.isEmpty()) regName->setText(name);

    // 7. The drawer printer and the shop's decimals, from the first start on: the sales
    // brief opened here before any login shows money as every later window does.
    {
        dbCursor<Setting> setting;
        if (setting.select() > 0) {
            cashPrinterIndex = setting.get()->cashPrinter;
            cashPrinterName = setting.get()->cashPrinterName ? setting.get()->cashPrinterName : "";
            decimalLength = setting.get()->dec_len;
        }
    }

    // 8. The settings window, kept for the whole run, and the daily backup, after what an
    // automatic backup or a restore left when the program ended during it, and after the
    // rings were set to go on past their newest archives when the file was restored; a day
    // whose archive did not end then is backed up again.
    settingForm = new TSettingForm(this, database);
    backupsAtStart(database, settingForm);

    // 9. No employee can log in yet: the main window with every right, to enter the first.
    if (!anyLiveEmployee()) {
        {
            TMainForm main(this);
            main.addRights = TMainForm::allRights;
            main.updateRights = TMainForm::allRights;
            main.deleteRights = TMainForm::allRights;
            main.regName->setText(regName->text());
            database.commit();
            main.showModal();
        }
        if (!anyLiveEmployee()) {
            TAboutForm* about = new TAboutForm(this);
            finishDailyBackup();  // its copy is taken from the open database
            database.close();
            about->showModal();
            delete about;
            delete settingForm;
            settingForm = nullptr;
            finishDailyBackup();
            environment().exitProcess(0);
            return;
        }
    }

    // 10. A long shop name in smaller type.
    setBannerText(regName->text());

    // 11.
    database.commit();
}

TLoginForm::~TLoginForm() {
    // The program ends with this window: the daily archive may still be being written from
    // its copy, and must not be left half-way.
    finishDailyBackup();
    // The settings window is the login window's; the global must not outlive it.
    delete settingForm;
    settingForm = nullptr;
}

void TLoginForm::setBannerText(const QString& text) {
    regName->setText(text);
    // The name may have changed in the settings window since: a short one grows back.
    QFont font = regName->font();
    if (toBig5(text.toStdString()).size() > bannerBytesAtFullSize) {
        font.setPointSize(smallBannerPointSize);
    } else {
        font.setPixelSize(fullBannerPixelSize);
    }
    regName->setFont(font);
}

void TLoginForm::FormShow() {}

// --- login by barcode ---

bool TLoginForm::barcodeKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    barcodeRoute();
    return true;
}

void TLoginForm::loginButtonClick() { barcodeRoute(); }

void TLoginForm::barcodeRoute() {
    if (barcode->text().isEmpty()) {
        id->setFocus();
        return;
    }
    // The scanned text is a bound string value, never part of the condition's text.
    const std::string code = barcode->text().toStdString();
    dbQuery query;
    query.add("barcode=").add(code.c_str());
    dbReference<Employee> found;
    {
        dbCursor<Employee> employees;
        if (employees.select(query) > 0) found = employees.currentRef();
    }
    endRead();
    if (!found.isNull()) {
        loginEmployee(found);
        barcode->selectAll();
        return;
    }
    showMessageBox(QStringLiteral("找不到員工登入條碼."), this);
    barcode->selectAll();
}

// --- login by number and password ---

bool TLoginForm::idKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    focusNextControl();
    return true;
}

bool TLoginForm::passwordKeyPress(QKeyEvent& event) {
    if (!isEnter(event)) return false;
    numberRoute(NumberRoute::password);
    return true;
}

void TLoginForm::loginActionExecute() {
    // F4 belongs to the main window while that is shown over the hidden login window.
    if (!isVisible()) return;
    numberRoute(NumberRoute::loginAction);
}

void TLoginForm::numberRoute(NumberRoute route) {
    bool converted = false;
    int32_t number = id->text().trimmed().toInt(&converted);
    if (!converted) {
        showMessageBox(QStringLiteral("員工編號錯誤."), this);
        id->selectAll();
        id->setFocus();
        return;
    }
    dbQuery query;
    query.add("id=").add(number);
    dbReference<Employee> found;
    std::string stored;
    {
        dbCursor<Employee> employees;
        if (employees.select(query) > 0) {
            found = employees.currentRef();
            const char* kept = employees.get()->password;
            stored = kept ? kept : "";
        }
    }
    endRead();
    if (found.isNull()) {
        showMessageBox(QStringLiteral("找不到員工編號 '") + id->text() + QStringLiteral("."),
                       this);
        if (route == NumberRoute::password) {
            id->selectAll();
            id->setFocus();
        }
        return;
    }
    if (password->text().toStdString() != stored) {
        showMessageBox(QStringLiteral("密碼錯誤."), this);
        password->selectAll();
        if (route == NumberRoute::loginAction) password->setFocus();
        return;
    }
    loginEmployee(found);
    id->setFocus();
}

// --- the login itself ---

void TLoginForm::loginEmployee(const dbReference<Employee>& employee) {
    QString number, name, refusal;
    int32_t permission = 0, addPermission = 0, updatePermission = 0, deletePermission = 0;
    {
        dbCursor<Employee> cursor;
        const Employee* e = cursor.at(employee);
        number = QString::number(e->id);
        name = QString::fromUtf8(e->name ? e->name : "");
        permission = e->permission;
        addPermission = e->addPermission;
        updatePermission = e->updatePermission;
        deletePermission = e->deletePermission;
        if (e->removed) {
            refusal = QStringLiteral("員工編號 '") + number + QStringLiteral("' 己被刪除, 不能登入.");
        } else if ((permission & permissionBits[0]) == 0) {
            // Without the login right only while no live employee has it, so that a shop
            // that has not handed out rights yet can still log in.
            dbCursor<Employee> live;
            live.select("removed=false");
            if (anyHolds(live, permissionBits[0])) {
                refusal = QStringLiteral("員工編號 '") + number + QStringLiteral("' 沒有登入權限.");
            }
        }
    }
    endRead();
    if (!refusal.isEmpty()) {
        showMessageBox(refusal, this);
        return;
    }

    hide();
    {
        TMainForm main(this);
        main.addRights = addPermission;
        main.updateRights = updatePermission;
        main.deleteRights = deletePermission;
        main.regName->setText(regName->text());
        main.statusPanel->setText(QStringLiteral("登入編號: ") + number +
                                  QStringLiteral(" 名稱: ") + name);
        currentEmployee = employee;
        main.applyPermission(permission);
        // Someone must always be able to reach the employee list.
        if (!main.employeeAction->isEnabled()) {
            dbCursor<Employee> all;
            all.select();
            if (!anyHolds(all, permissionBits[8])) main.employeeAction->setEnabled(true);
        }
        database.commit();
        main.showModal();
    }
    // The shop may have been renamed in the settings window meanwhile.
    setBannerText(storedShopName());
    endRead();
    id->clear();
    password->clear();
    barcode->clear();
    show();
}

// --- the keypad and the other commands ---

void TLoginForm::Button1Click(int digit) { barcode->setText(barcode->text() + QString::number(digit)); }

void TLoginForm::clearClick() { barcode->clear(); }

void TLoginForm::reportActionExecute() {
    const std::function<void(QWidget*)> opener = salesBriefOpener();
    if (opener) opener(this);
}

void TLoginForm::helpActionExecute() {
    showHelpPage(QStringLiteral("login.htm"), this);
}

void TLoginForm::exitActionExecute() { close(); }

void TLoginForm::FormClose(bool& keepOpen) {
    if (!database.isOpen()) return;
    if (!confirmBox(QStringLiteral("關閉系統?"), this)) {
        keepOpen = true;
        return;
    }
    hide();
    {
        TAboutForm about(this);
        about.showModal();
    }
    delete settingForm;
    settingForm = nullptr;
    emit closedForGood();
}
