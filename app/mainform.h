// The main window (application shell): the back-office menu, one large button per function
// of the shop. A new one is made for each login (and once at start-up on a shop without
// employees), shown modally over the hidden login window and freed when it closes.
//
// Its actions, in this order (the login's rights loop relies on it):
//   #  action           caption           key     enabled at login by permission bit
//   0  helpAction       "說明 F1"          F1      always
//   1  quickSaleAction  "銷售貨品 F2"      F2      1
//   2  saleAction       "銷售記錄 F3"      F3      2
//   3  purchaseAction   "採購貨品 F4"      F4      3
//   4  stockAction      "存貨更正 F5"      F5      4
//   5  customerAction   "客戶管理 F6"      F6      5
//   6  supplierAction   "供應商管理 F7"    F7      6
//   7  productAction    "貨品管理 F8"      F8      7
//   8  employeeAction   "員工管理 F9"      F9      8 (and whenever no employee holds bit 8)
//   9  reportAction     "報表 F10"         F10     9
//  10  systemAction     "系統設定 F11"     F11     10
//  11  expenseAction    "雜項支出 (&E)"    Ctrl+E  11
//  12  cashAction       "現金管理 (&H)"    Ctrl+H  12
//  13  deliveryAction   "送貨管理 (&D)"    none    14
//  14  returnAction     "退貨管理 (&R)"    Ctrl+R  15
//  15  quotationAction  "報價管理 (&Q)"    Ctrl+Q  16
//  16  exitAction       "退出 F12"         F12     always
//  17  enterAction      (none)            Enter   stays enabled; does nothing
// Bit 13 of permission enables no menu action (the sale screen's sales brief tests it).
//
// Each list window the menu opens gets its insert, update and delete actions enabled from
// one bit of the employee's add, update and delete masks (listWindowRights below).
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <functional>

#include "ui/action.h"
#include "ui/form.h"

class QLabel;
class QPushButton;
class QStatusBar;
class QWidget;
class TMainForm;
class TZenkaForm;

// The windows of the areas above the shell (the sale screen, the lists, the reports) are
// reached through openers that those areas register at start; an action whose window no area
// has registered does nothing. An opener creates its window with main as owner, hands it
// what the main window gives it, shows it modally and frees it:
//   quickSale       the sale screen: its historyAction enabled as main.saleAction is; from
//                   Setting, without saleDate transDate disabled and timeEdit hidden,
//                   readButton visible by useReader, id showing soID; the first sale
//                   category selected (categoryChange) when there is one; with a current
//                   employee its name and number shown, and without its permission bit 2
//                   addCat, editCat and deleteCat hidden, id and transDate disabled and
//                   printAction disabled and hidden; deleteItemButton disabled without bit 0
//                   of main.deleteRights; printAction disabled and hidden while printReceipt
//                   is checked; then commit and show.
//   salesList and the other lists: their actions by applyListRights (the products list also
//                   its stockButton by add bit productListStockButtonAddBit and allowCostChange
//                   by update bit productListCostChangeUpdateBit).
//   reports         the report window, without rights.
// The main window itself refuses the sales list while no product exists, and commits after
// the product list closes.
enum class MenuWindow {
    quickSale,
    salesList,
    purchaseOrders,
    stockCorrections,
    customers,
    suppliers,
    products,
    reports,
    expenses,
    cash,
    deliveries,
    returns,
    quotations,
};
using MenuWindowOpener = std::function<void(TMainForm& main)>;
void setMenuWindowOpener(MenuWindow window, MenuWindowOpener opener);

// The online-account window the main window keeps (zenkaForm): registered by the online
// area, which makes it with main as owner (so it goes with the main window) and logs in to
// the online account of the Zenka record when its email is set.
using OnlineAccountFactory = std::function<TZenkaForm*(TMainForm& main)>;
void setOnlineAccountFactory(OnlineAccountFactory factory);

class TMainForm : public Form {
    Q_OBJECT
  public:
    // Reads Setting (decimalLength), paints the main colour, makes sortSpareGrid and sets
    // MainForm to this window. The caller then sets the rights masks, the banner, the status
    // text and the actions' enabled states, shows it modally and frees it.
    explicit TMainForm(QWidget* owner);
    ~TMainForm() override;

    // Copies of the logged-in employee's addPermission, updatePermission and
    // deletePermission; all allRights on the start-up road of a shop without employees.
    int32_t addRights = 0;
    int32_t updateRights = 0;
    int32_t deleteRights = 0;
    static constexpr int32_t allRights = 0x7fff;

    // The online-account window, kept while the main window lives; null when no online area
    // is part of the program.
    TZenkaForm* zenkaForm = nullptr;

    QLabel* Label2;
    QLabel* regName;
    QWidget* Panel1;
    QStatusBar* StatusBar1;
    QLabel* statusPanel;  // the status bar's one panel

    Action* helpAction;
    Action* quickSaleAction;
    Action* saleAction;
    Action* purchaseAction;
    Action* stockAction;
    Action* customerAction;
    Action* supplierAction;
    Action* productAction;
    Action* employeeAction;
    Action* reportAction;
    Action* systemAction;
    Action* expenseAction;
    Action* cashAction;
    Action* deliveryAction;
    Action* returnAction;
    Action* quotationAction;
    Action* exitAction;
    Action* enterAction;

    // The 17 buttons in reading order (row by row), each bound to its action.
    std::array<QPushButton*, 17> buttons{};

    // Enables actions 1 to 15 from the permission mask as the table above gives them; help
    // and exit stay enabled. (The employee action's rescue is the login's, not done here.)
    void applyPermission(int32_t permission);

    void helpActionExecute();
    void quickSaleActionExecute();
    void saleActionExecute();
    void purchaseActionExecute();
    void stockActionExecute();
    void customerActionExecute();
    void supplierActionExecute();
    void productActionExecute();
    void employeeActionExecute();
    void reportActionExecute();
    void systemActionExecute();
    void expenseActionExecute();
    void cashActionExecute();
    void deliveryActionExecute();
    void returnActionExecute();
    void quotationActionExecute();
    void exitActionExecute();
    void enterActionExecute();

    // Centres the button panel below the banner.
    void FormResize();

  protected:
    void FormShow() override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void openMenuWindow(MenuWindow window);
};

// The permission bit that enables main-menu action `action` (its index in the table above),
// or -1 for the actions that no bit decides (help, exit, enter).
int menuActionPermissionBit(int action);

// The shop's name as stored (Config.regName); empty without a Config record.
QString storedShopName();

// Paints the main window, its button panel, Label2 and the banner in Setting.mainColor.
void applyMainColor(TMainForm* form);

// The rights a list window gets from the main window: for its insert, update and delete
// actions, the bit of addRights, updateRights and deleteRights that enables each, or -1 when
// the window keeps that action as it is designed.
struct ListWindowRights {
    int insertBit;
    int updateBit;
    int deleteBit;
};
enum class ListWindow {
    sales,           // TSOListForm
    purchaseOrders,  // TPOListForm
    stock,           // TStockListForm
    customers,       // TCustomerListForm
    suppliers,       // TSupplierListForm
    products,        // TProductListForm; also stockButton by add bit 2, allowCostChange by
                     // update bit 7
    employees,       // TEmployeeListForm, only while someone holds both employee rights
    expenses,        // TExpenseListForm
    cash,            // TCashListForm
    deliveries,      // TDeliveryListForm
    returns,         // TSRListForm
    quotations,      // TQuotationListForm
};
ListWindowRights listWindowRights(ListWindow window);

// Sets a list window's three actions from the main window's masks (null actions and those
// the window keeps as designed are left alone).
void applyListRights(const TMainForm& main, ListWindow window, Action* insertAction,
                     Action* updateAction, Action* deleteAction);

// The product list's stock-correction button and whether its card may change the cost.
constexpr int productListStockButtonAddBit = 2;
constexpr int productListCostChangeUpdateBit = 7;
