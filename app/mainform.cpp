// The main window (application shell).
#include "mainform.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>

#include "employeelistform.h"
#include "globals.h"
#include "model.h"
#include "moneytext.h"
#include "settingform.h"
#include "shareddialogs.h"
#include "typedcursor.h"
#include "webshop.h"
#include "ui/environment.h"
#include "ui/logfont.h"
#include "ui/stringgrid.h"

namespace {

// Three columns of 200-pixel buttons at x 26, 266 and 506 leave 40-pixel gaps, and rows step 80
// for 70-pixel buttons. The sixth row starts at y 400 and ends at 470, which fits the 473-pixel
// panel.
constexpr int buttonWidth = 200;
constexpr int buttonHeight = 70;
constexpr int columnX[3] = {26, 266, 506};
constexpr int rowStep = 80;
constexpr int panelWidth = 729;
constexpr int panelHeight = 473;

// Action index -> permission bit (-1: no bit decides).
constexpr int permissionBitOfAction[] = {
    -1,                                          // help
    1,  2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,      // quick sale .. cash
    14, 15, 16,                                  // delivery, return, quotation
    -1, -1,                                      // exit, enter
};

// Each entry is {insertBit, updateBit, deleteBit}, and listWindowRights indexes it by ListWindow's
// value, so the rows must follow that enum's order. For example, sales takes insert and delete
// from bit 0 and keeps its update action as designed.
constexpr ListWindowRights listRights[] = {
    {0, -1, 0},    // sales: copy into a new sale, void
    {1, 0, 1},     // purchase orders
    {2, -1, 2},    // stock corrections
    {3, 1, 3},     // customers
    {4, 2, 4},     // suppliers
    {5, 3, 5},     // products
    {6, 4, 6},     // employees
    {7, 5, 7},     // expenses
    {8, 6, 8},     // cash
    {-1, 8, -1},   // deliveries
    {9, 9, 9},     // returns
    {10, 10, 10},  // quotations
};

// A negative bit always yields false, so the -1 entries of both tables never enable anything
// through this test; other bits are looked up in permissionBits before masking.
bool hasBit(int32_t mask, int bit) { return bit >= 0 && (mask & permissionBits[bit]) != 0; }

// The count depends on quotations being the last MenuWindow enumerator; an enumerator added after
// it would index past the opener array.
constexpr int menuWindowCount = int(MenuWindow::quotations) + 1;

// Function-local static, built on first use, with one slot per MenuWindow; an empty slot means no
// area has registered that window.
MenuWindowOpener& openerOf(MenuWindow window) {
    static MenuWindowOpener openers[menuWindowCount];
    return openers[int(window)];
}

// A single factory slot that stays empty until the online area registers one; the constructor
// tests it before calling.
OnlineAccountFactory& onlineAccountFactory() {
    static OnlineAccountFactory factory;
    return factory;
}

}  // namespace

// A later registration for the same window replaces the earlier opener.
void setMenuWindowOpener(MenuWindow window, MenuWindowOpener opener) {
    openerOf(window) = std::move(opener);
}

void setOnlineAccountFactory(OnlineAccountFactory factory) {
    onlineAccountFactory() = std::move(factory);
}

// Indices outside the table also give -1. For example, 17 (enter) maps to -1 inside the table and
// 18 maps to -1 by the bounds test, so applyPermission leaves both alone.
int menuActionPermissionBit(int action) {
    if (action < 0 || action >= int(std::size(permissionBitOfAction))) return -1;
    return permissionBitOfAction[action];
}

ListWindowRights listWindowRights(ListWindow window) { return listRights[int(window)]; }

// An action is touched only when it is non-null and its bit is 0 or more. For example, the sales
// list's update action (bit -1) keeps whatever state the window gave it.
void applyListRights(const TMainForm& main, ListWindow window, Action* insertAction,
                     Action* updateAction, Action* deleteAction) {
    const ListWindowRights rights = listWindowRights(window);
    if (insertAction && rights.insertBit >= 0) {
        insertAction->setEnabled(hasBit(main.addRights, rights.insertBit));
    }
    if (updateAction && rights.updateBit >= 0) {
        updateAction->setEnabled(hasBit(main.updateRights, rights.updateBit));
    }
    if (deleteAction && rights.deleteBit >= 0) {
        deleteAction->setEnabled(hasBit(main.deleteRights, rights.deleteBit));
    }
}

// Only the first Config record the cursor returns is read; a missing record or a null regName both
// give an empty string.
QString storedShopName() {
    dbCursor<Config> config;
    const Config* shop = config.select() > 0 ? config.get() : nullptr;
    return shop && shop->regName ? QString::fromUtf8(shop->regName) : QString();
}

// Without a Setting record nothing is repainted. Auto-fill is turned on for each widget because a
// palette's Window colour is painted only on widgets that fill their background.
void applyMainColor(TMainForm* form) {
    dbCursor<Setting> setting;
    if (setting.select() == 0) return;
    const QColor color = colorFromColorRef(COLORREF(setting.get()->mainColor));
    for (QWidget* widget : {static_cast<QWidget*>(form), form->Panel1,
                            static_cast<QWidget*>(form->Label2),
                            static_cast<QWidget*>(form->regName)}) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, color);
        widget->setPalette(palette);
        widget->setAutoFillBackground(true);
    }
}

// MainForm points at the newest main window from here on, before any child widget or opener can
// look it up.
TMainForm::TMainForm(QWidget* owner) : Form(owner) {
    MainForm = this;
    setWindowTitle(QStringLiteral("Zenka 零售系統 "));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(1024, 700);

    Label2 = new QLabel(this);
    Label2->setFixedHeight(16);
    regName = new QLabel(this);
    regName->setAlignment(Qt::AlignCenter);
    QFont bannerFont = regName->font();
    bannerFont.setPixelSize(37);
    bannerFont.setBold(true);
    regName->setFont(bannerFont);
    regName->setStyleSheet(QStringLiteral("color: yellow;"));
    regName->setFixedHeight(56);

    Panel1 = new QWidget(this);
    Panel1->resize(panelWidth, panelHeight);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    statusPanel = new QLabel(QStringLiteral("可按 [F1] 鍵查看說明"), StatusBar1);
    StatusBar1->addWidget(statusPanel, 1);

    // The actions are created in the same order as the entries of permissionBitOfAction, because
    // applyPermission pairs each position in actions() with that table's entry at the same index.
    helpAction = new Action(this, QStringLiteral("說明 F1"), Qt::Key_F1);
    quickSaleAction = new Action(this, QStringLiteral("銷售貨品 F2"), Qt::Key_F2);
    saleAction = new Action(this, QStringLiteral("銷售記錄 F3"), Qt::Key_F3);
    purchaseAction = new Action(this, QStringLiteral("採購貨品 F4"), Qt::Key_F4);
    stockAction = new Action(this, QStringLiteral("存貨更正 F5"), Qt::Key_F5);
    customerAction = new Action(this, QStringLiteral("客戶管理 F6"), Qt::Key_F6);
    supplierAction = new Action(this, QStringLiteral("供應商管理 F7"), Qt::Key_F7);
    productAction = new Action(this, QStringLiteral("貨品管理 F8"), Qt::Key_F8);
    employeeAction = new Action(this, QStringLiteral("員工管理 F9"), Qt::Key_F9);
    reportAction = new Action(this, QStringLiteral("報表 F10"), Qt::Key_F10);
    systemAction = new Action(this, QStringLiteral("系統設定 F11"), Qt::Key_F11);
    expenseAction = new Action(this, QStringLiteral("雜項支出 (&E)"), Qt::CTRL | Qt::Key_E);
    cashAction = new Action(this, QStringLiteral("現金管理 (&H)"), Qt::CTRL | Qt::Key_H);
    deliveryAction = new Action(this, QStringLiteral("送貨管理 (&D)"));
    returnAction = new Action(this, QStringLiteral("退貨管理 (&R)"), Qt::CTRL | Qt::Key_R);
    quotationAction = new Action(this, QStringLiteral("報價管理 (&Q)"), Qt::CTRL | Qt::Key_Q);
    exitAction = new Action(this, QStringLiteral("退出 F12"), Qt::Key_F12);
    enterAction = new Action(this, QString(), Qt::Key_Return);

    // Every command ends with no transaction of this process open. The window it opened has
    // closed by then, but it, or what the menu reads after it (the shop's name and colour after
    // the settings), may still hold the lock a read or a for-update cursor took: another
    // process's sale would wait on it until the program ends. A window that leaves a change
    // uncommitted is closed as the product list always was, with a commit; an error that
    // escapes the command is rolled back by the top-level handler instead.
    auto command = [this](Action* action, void (TMainForm::*handler)()) {
        // The commit runs only when the handler returns normally and the database is still open;
        // an exception skips it and leaves the rollback to the top-level handler.
        action->onExecute([this, handler] {
            (this->*handler)();
            if (database.isOpen()) database.commit();
        });
    };
    command(helpAction, &TMainForm::helpActionExecute);
    command(quickSaleAction, &TMainForm::quickSaleActionExecute);
    command(saleAction, &TMainForm::saleActionExecute);
    command(purchaseAction, &TMainForm::purchaseActionExecute);
    command(stockAction, &TMainForm::stockActionExecute);
    command(customerAction, &TMainForm::customerActionExecute);
    command(supplierAction, &TMainForm::supplierActionExecute);
    command(productAction, &TMainForm::productActionExecute);
    command(employeeAction, &TMainForm::employeeActionExecute);
    command(reportAction, &TMainForm::reportActionExecute);
    command(systemAction, &TMainForm::systemActionExecute);
    command(expenseAction, &TMainForm::expenseActionExecute);
    command(cashAction, &TMainForm::cashActionExecute);
    command(deliveryAction, &TMainForm::deliveryActionExecute);
    command(returnAction, &TMainForm::returnActionExecute);
    command(quotationAction, &TMainForm::quotationActionExecute);
    command(exitAction, &TMainForm::exitActionExecute);
    command(enterAction, &TMainForm::enterActionExecute);

    // Rows of three; the last row holds help and a double-width exit button.
    Action* const grid[] = {
        quickSaleAction, saleAction,     purchaseAction, stockAction,    customerAction,
        supplierAction,  productAction,  employeeAction, reportAction,   expenseAction,
        cashAction,      systemAction,   deliveryAction, returnAction,   quotationAction,
        helpAction,      exitAction,
    };
    QFont buttonFont = font();
    buttonFont.setPixelSize(24);
    // Button i goes to row i / 3 and column i % 3. For example, help (i 15) lands at x 26, y 400,
    // and exit (i 16) lands at x 266, y 400 before it is widened below.
    for (int i = 0; i < int(std::size(grid)); ++i) {
        auto* button = new QPushButton(Panel1);
        button->setFont(buttonFont);
        button->setGeometry(columnX[i % 3], (i / 3) * rowStep, buttonWidth, buttonHeight);
        button->setAutoDefault(false);
        grid[i]->bind(button);
        buttons[i] = button;
    }
    // Exit spans columns 2 and 3 of the last row.
    buttons[16]->setGeometry(columnX[1], 5 * rowStep, 440, buttonHeight);

    // Without a Setting record decimalLength keeps the value it already had.
    dbCursor<Setting> setting;
    if (setting.select() > 0) decimalLength = setting.get()->dec_len;
    applyMainColor(this);

    sortSpareGrid = new StringGrid(this);
    // Without a registered factory zenkaForm stays null.
    if (onlineAccountFactory()) zenkaForm = onlineAccountFactory()(*this);
}

// MainForm is cleared only if it still points here, so a newer main window's pointer survives this
// one's destruction.
TMainForm::~TMainForm() {
    // FormDestroy: the spare grid and the online-account window go with the window.
    delete sortSpareGrid;
    sortSpareGrid = nullptr;
    releaseWebShopWindow();
    if (MainForm == this) MainForm = nullptr;
}

// Position i in actions() gets bit menuActionPermissionBit(i). For example, a mask of 0 disables
// actions 1 to 15, while help, exit and enter (bit -1) keep their current state.
void TMainForm::applyPermission(int32_t permission) {
    const std::vector<Action*> list = actions();
    for (int i = 0; i < int(list.size()); ++i) {
        const int bit = menuActionPermissionBit(i);
        if (bit >= 0) list[i]->setEnabled(hasBit(permission, bit));
    }
}

// The geometry is set before the maximised state, so the window fills the screen's available area
// even where maximising has no effect.
void TMainForm::FormShow() {
    // Without a window manager (a bare X server) maximising does nothing: take the screen.
    if (QScreen* shown = screen()) setGeometry(shown->availableGeometry());
    setWindowState(windowState() | Qt::WindowMaximized);
    FormResize();
}

// The layout is redone after every resize, because FormResize positions widgets by hand rather
// than through a layout.
void TMainForm::resizeEvent(QResizeEvent* event) {
    Form::resizeEvent(event);
    FormResize();
}

// The panel is centred in the height below the banner, with the status bar included. For example,
// at 1024 by 700 with the banner ending at 72, x is (1024 - 729) / 2 = 147 and y is (700 - 72 -
// 473) / 2 + 72 - 2 = 77 + 70 = 147.
void TMainForm::FormResize() {
    const int statusHeight = StatusBar1->sizeHint().height();
    Label2->setGeometry(0, 0, width(), 16);
    regName->setGeometry(0, 16, width(), regName->height());
    StatusBar1->setGeometry(0, height() - statusHeight, width(), statusHeight);
    const int bannerBottom = regName->y() + regName->height();
    // Integer division truncates toward zero, as the window's layout always has.
    Panel1->move((width() - Panel1->width()) / 2,
                 (height() - bannerBottom - Panel1->height()) / 2 + bannerBottom - 2);
}

void TMainForm::helpActionExecute() {
    showHelpPage(QStringLiteral("index.htm"), this);
}

void TMainForm::openMenuWindow(MenuWindow window) {
    // Copied: an opener may register openers itself.
    const MenuWindowOpener opener = openerOf(window);
    if (opener) opener(*this);
}

void TMainForm::quickSaleActionExecute() { openMenuWindow(MenuWindow::quickSale); }

// With no product record, the message asks the user to enter products first and the sales list is
// never opened.
void TMainForm::saleActionExecute() {
    dbCursor<Product> products;
    if (products.select() == 0) {
        showMessageBox(QStringLiteral("請先按 [貨品] 鈕制輸入貨品."), this);
        return;
    }
    openMenuWindow(MenuWindow::salesList);
}

void TMainForm::purchaseActionExecute() { openMenuWindow(MenuWindow::purchaseOrders); }

void TMainForm::stockActionExecute() { openMenuWindow(MenuWindow::stockCorrections); }

void TMainForm::customerActionExecute() { openMenuWindow(MenuWindow::customers); }

void TMainForm::supplierActionExecute() { openMenuWindow(MenuWindow::suppliers); }

// The commit runs as soon as the product list's opener returns; the command wrapper then commits a
// second time.
void TMainForm::productActionExecute() {
    openMenuWindow(MenuWindow::products);
    database.commit();
}

// The list window lives on the stack and is destroyed when the modal loop returns.
void TMainForm::employeeActionExecute() {
    TEmployeeListForm list(this);
    // The masks decide only once someone may both open and change the employee list;
    // until then whoever opens it may add, change and delete employees.
    dbCursor<Employee> employees;
    // The scan stops at the first employee holding both the employee menu right and the employee
    // update right. If no employee does, the list's insert, update and delete actions stay as the
    // window designed them, whatever this user's masks are.
    bool rightsHandedOut = false;
    if (employees.select() > 0) {
        do {
            const Employee* e = employees.get();
            if ((e->permission & menuRight::employees) &&
                (e->updatePermission & updateRight::employees)) {
                rightsHandedOut = true;
                break;
            }
        } while (employees.next() != nullptr);
    }
    if (rightsHandedOut) {
        applyListRights(*this, ListWindow::employees, list.insertAction, list.updateAction,
                        list.deleteAction);
    }
    list.showModal();
}

void TMainForm::reportActionExecute() { openMenuWindow(MenuWindow::reports); }

// With no settings window nothing happens. Otherwise the banner text and colours are re-read
// afterwards, so changes made in the settings appear at once.
void TMainForm::systemActionExecute() {
    if (settingForm == nullptr) return;
    settingForm->editSettings();
    regName->setText(storedShopName());
    applyMainColor(this);
}

void TMainForm::expenseActionExecute() { openMenuWindow(MenuWindow::expenses); }

void TMainForm::cashActionExecute() { openMenuWindow(MenuWindow::cash); }

void TMainForm::deliveryActionExecute() { openMenuWindow(MenuWindow::deliveries); }

void TMainForm::returnActionExecute() { openMenuWindow(MenuWindow::returns); }

void TMainForm::quotationActionExecute() { openMenuWindow(MenuWindow::quotations); }

// Ends this window's modal loop with mrCancel; the caller that showed it frees it.
void TMainForm::exitActionExecute() { setModalResult(mrCancel); }

// Return is bound here and deliberately does nothing, apart from the commit the command wrapper
// adds.
void TMainForm::enterActionExecute() {}
