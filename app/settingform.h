// The settings window "系統設定" (application shell): the options of the two one-record
// tables Config and Setting, the backups, the purge of old records, the drawer and display
// tests, the drawer's cash balance, and the buttons that open the setup windows of the
// other areas.
//
// One window lives for the whole run: the login window makes it once, after the first-run
// records and the data steps, and keeps it in settingForm (globals.h):
//
//   settingForm = new TSettingForm(loginWindow, database);   // counts the purge, commits
//
// The main window's settings action shows it:
//
//   settingForm->editSettings();       // load, show modally, store, commit
//   applyMainColor();                  // the main window repaints in the stored colour
//
// The shop's name is edited here too; when it changes, the main window's banner shows it and
// stored layouts whose company lines still hold the sample names take it (defaultlayouts.h).
//
// There is no cancel: however the window closes, its values are stored. A value that does
// not convert (or a backup count below 1, which would leave the backups without a slot)
// keeps the window open with a message naming the box, so nothing is ever half-stored.
//
// The automatic backups are the backup service (backup.h); backupDaily and backupAfterSale
// here only run it with this window as the owner of its messages.
//
// Setup windows of other areas (layouts, price list, bundle discounts, the online account)
// are opened through setSetupWindowOpener; a button whose window no area has registered
// yet does nothing.
#pragma once

#include <QDate>
#include <QString>
#include <QByteArray>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "backupfile.h"

#include "ui/action.h"
#include "ui/form.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;
class ClickableLabel;
class RadioGroup;
class StringGridView;
class StringGrid;
struct Config;
struct Setting;
class zenkaBuffer;
class zenkaDatabase;
class PurgeRun;

// The setup windows of other areas that the settings window opens.
enum class SetupWindow {
    priceList,      // "更改貨品價格": the opener returns true when it closed with OK
    discounts,      // "組合折扣設定"
    a4Receipt,      // "A4  收據設定"
    posReceipt,     // "POS 收據設定"
    deliveryNote,   // "送貨單設定"
    excelFormat,    // "Excel 格式設定"
    purchaseOrder,  // "採購訂單設定"
    quotation,      // "報價單設定"
    onlineAccount,  // "Zenka APP設定" (Ctrl+M)
};
// The opener shows its window modally over owner and returns whether it closed with OK.
using SetupWindowOpener = std::function<bool(QWidget* owner)>;
void setSetupWindowOpener(SetupWindow window, SetupWindowOpener opener);

class TSettingForm : public Form {
    Q_OBJECT
  public:
    // Builds the window, counts the purge (and commits), loads the backup options from
    // Config. db must be open.
    TSettingForm(QWidget* owner, zenkaDatabase& db);
    ~TSettingForm() override;

    // The main window's settings action: selects Config and Setting for update, loads every
    // control, shows the window modally, stores every control and commits. False (with
    // nothing stored, rolled back) only when a value could not be stored after all.
    bool editSettings();

    // Record to window and window to record. storeSettings converts every value first and
    // touches neither record when one fails; then it returns the first box that failed and
    // its message. Only the fields the window owns are written.
    void loadSettings(const Config& config, const Setting& setting);
    struct StoreProblem {
        QWidget* box = nullptr;
        QString message;
    };
    std::optional<StoreProblem> storeSettings(Config& config, Setting& setting);
    // The conversions of storeSettings alone: the first box that does not convert.
    std::optional<StoreProblem> checkSettings() const;

    // The automatic backups (backup.h), with this window as the owner of their messages.
    void backupDaily();
    void backupAfterSale();

    // --- above the tabs: the shop's name (Config.regName), on its windows and printouts ---
    QLineEdit* regName;
    // --- tab 備份 ---
    QCheckBox* everyday;
    QCheckBox* everytime;
    QLineEdit* totalBackup;
    QLineEdit* totalSaleBackup;
    QLineEdit* path;
    QPushButton* pathButton;
    QPushButton* backup;
    QPushButton* restore;
    // --- tab 進銷 ---
    QLineEdit* poID;
    QLineEdit* soID;
    QLineEdit* quotationID;
    QWidget* deliveryPanel;
    QLineEdit* deliveryID;
    QCheckBox* useDeliveryID;
    QCheckBox* inPO;
    QComboBox* dec_len;
    QComboBox* priceDisplay;
    QCheckBox* displayBarcode;
    QCheckBox* allowNegative;
    QCheckBox* displayCost;
    QCheckBox* allowSamePID;
    QCheckBox* jumpCustomer;
    QCheckBox* displayDrawer;
    QCheckBox* showFirstCategory;
    QCheckBox* allowNegativeSale;
    QCheckBox* saleDate;
    QCheckBox* showSI;
    QCheckBox* inputPrice;
    QCheckBox* useReader;
    QCheckBox* poNegative;
    QCheckBox* enterCustomer;
    QLineEdit* discountWarn;
    QLineEdit* discountRate;
    QPushButton* priceButton;
    QPushButton* discountButton;
    // --- tab 清除 ---
    QDateEdit* historyDate;
    QPushButton* removeHistoryButton;
    StringGridView* gridView;
    StringGrid* grid;
    QPushButton* XiButton1;
    // The purge's progress runs in ProgressBar1; "取消 Esc" stops it, shown only meanwhile.
    QPushButton* purgeCancelButton;
    Action* purgeCancelAction;
    // How long a purge works between two repaints.
    std::chrono::microseconds purgeStep{std::chrono::milliseconds(20)};
    // --- tab 收據 ---
    QCheckBox* printReceipt;
    QWidget* printPanel;
    QLineEdit* printCount;
    QRadioButton* pos;
    QRadioButton* a4;
    QRadioButton* excel;
    QButtonGroup* receiptTypeGroup;
    QWidget* deliveryReceiptPanel;
    QLineEdit* deliveryDay;
    QPushButton* a4Button;
    QPushButton* posButton;
    QPushButton* deliveryButton;
    QPushButton* excelButton;
    QPushButton* poButton;
    QPushButton* quotationButton;
    // --- tab 收銀機 ---
    RadioGroup* cashier_port;
    QWidget* cashPanel;
    QComboBox* printer;
    QCheckBox* saveOpenDrawer;
    QPushButton* openButton;
    // --- tab 顯示器 ---
    RadioGroup* display_port;
    QPushButton* displayButton;
    // --- tab 顏色 ---
    ClickableLabel* mainColor;
    ClickableLabel* productFont;
    QCheckBox* isSkin;
    QComboBox* skin;
    // --- the window ---
    QTabWidget* PageControl1;
    QProgressBar* ProgressBar1;
    QPushButton* helpButton;
    QPushButton* NoButton;
    QPushButton* zenkaButton;
    QPushButton* httpButton;  // "手機功能", shown only while a web-shop window exists
    Action* helpAction;
    Action* NoAction;
    Action* mobileAction;

    // The archive of the on-demand backup.
    TBackupFile BackupFile1;
    // The stem of the further volumes of the last on-demand backup (TBackupFile::volumeStem).
    QString backupVolumeStem;

    // --- handlers ---
    void backupClick();
    void restoreClick();
    bool BackupFile1NeedDisk(int disk);
    void pathButtonClick();
    void priceButtonClick();
    void XiButton1Click();
    void openButtonClick();
    void displayButtonClick();
    void mainColorClick();
    void productFontClick();
    void cashier_portClick();
    void printReceiptClick();
    void helpActionExecute();
    void NoActionExecute();
    void mobileActionExecute();
    void httpButtonClick();
    // The purge (tab 清除): the counts of the grid for historyDate, and the purge of the
    // kind selected in the grid.
    void countPurgeRecords();
    void historyDateChange();
    void removeHistoryButtonClick();
    bool isPurging() const { return m_purging; }

  protected:
    void FormShow() override;
    void FormClose(bool& keepOpen) override;

  private:
    void buildBackupTab(QWidget* tab);
    void buildTradeTab(QWidget* tab);
    void buildPurgeTab(QWidget* tab);
    void buildReceiptTab(QWidget* tab);
    void buildDrawerTab(QWidget* tab);
    void buildDisplayTab(QWidget* tab);
    void buildColourTab(QWidget* tab);
    void openSetupWindow(SetupWindow window);
    // Runs the purge a step at a time with the progress shown, the window repainting and
    // Esc, 取消 or the close box stopping it, then commits it in steps, the window still
    // repainting but no longer taking Esc; false when stopped (nothing committed).
    bool runPurge(PurgeRun& run);
    void setPurging(bool purging);
    QString baseFolder() const;

    zenkaDatabase& m_db;
    std::unique_ptr<zenkaBuffer> m_buffer;  // the texts stored into Config and Setting
    QString m_cashPrinterName;  // the drawer printer's stored name, also while it is not listed
    int m_loadedCashPrinter = -1;  // the printer list's choice as loaded
    uint32_t m_mainColor = 0;               // the panel colour as stored (a COLORREF)
    bool m_purging = false;
    bool m_purgeCancelled = false;
    QByteArray m_productFontBytes;          // the stored LOGFONT the panel font started from
    bool m_productFontChanged = false;
};
