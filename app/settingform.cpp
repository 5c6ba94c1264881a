// The settings window "系統設定" (application shell).
// The engine's headers come before Qt's, whose `slots` keyword would break them.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "settingform.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cfloat>
#include <cmath>
#include <map>

#include "backup.h"
#include "defaultlayouts.h"
#include "devices.h"
#include "folderselectform.h"
#include "moneytext.h"
#include "numbertext.h"
#include "printoutput.h"
#include "programlog.h"
#include "purge.h"
#include "rawprint.h"
#include "shareddialogs.h"
#include "webshop.h"
#include "ui/controls.h"
#include "ui/environment.h"
#include "ui/filedialogs.h"
#include "ui/logfont.h"
#include "ui/numbergate.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"

namespace {

constexpr auto forUpdate = dbAnyCursor::dbCursorForUpdate;
constexpr int purgePage = 2;  // the tab "清除"

// The map is made on first use and holds one opener per window; setting a window again replaces
// its opener. A window with no entry makes its button do nothing, because openSetupWindow only
// calls what it finds here.
std::map<SetupWindow, SetupWindowOpener>& setupWindowOpeners() {
    static std::map<SetupWindow, SetupWindowOpener> openers;
    return openers;
}

// Registering the kind is what lets FormClose find the box later through numberKindOf and check it
// with numberGatePasses.
QLineEdit* numberEdit(const QString& designText, NumberKind kind) {
    auto* edit = new QLineEdit(designText);
    edit->setMaximumWidth(120);
    setNumberKind(edit, kind);
    return edit;
}

// The page of the tabs that holds box shown.
void showPageOf(QTabWidget* tabs, QWidget* box) {
    // Every ancestor is tried, not only the parent. Whichever ancestor is a page of tabs sets the
    // current index. A box outside any page leaves the index as it was.
    for (QWidget* w = box->parentWidget(); w != nullptr; w = w->parentWidget()) {
        const int page = tabs->indexOf(w);
        if (page >= 0) tabs->setCurrentIndex(page);
    }
}

// A labelled row of a grid layout: label in column 0, the control in column 1.
void addRow(QGridLayout* layout, const QString& label, QWidget* control) {
    // Each call puts its row below the rows the layout already has, so the order of calls is the
    // order on screen.
    const int row = layout->rowCount();
    layout->addWidget(new QLabel(label), row, 0);
    layout->addWidget(control, row, 1, Qt::AlignLeft);
}

// The panel colour of a clickable label.
void paintPanel(QLabel* panel, const QColor& color) {
    // Without auto-fill, the Window colour of the palette is not painted and the label stays
    // transparent.
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, color);
    panel->setPalette(palette);
}

// A whole number in [low, high] from the text of edit, or the problem naming label.
std::optional<int> wholeNumber(const QLineEdit* edit, int low, int high) {
    bool ok = false;
    // The text is trimmed and read in base 10, and the bounds are inclusive. " 12 " passes;
    // "12abc" fails. With bounds 1 and 32767, "0" gives nullopt.
    const int value = edit->text().trimmed().toInt(&ok, 10);
    if (!ok || value < low || value > high) return std::nullopt;
    return value;
}

// A finite real that a real4 field holds, from the text of edit (strict conversion).
std::optional<double> realNumber(const QLineEdit* edit) {
    double value = 0;
    try {
        // textToReal throws ConversionError on text it rejects, and that becomes nullopt here, as
        // does a value real4Field refuses.
        value = textToReal(edit->text().toStdString());
    } catch (const ConversionError&) {
        return std::nullopt;
    }
    if (!real4Field(value)) return std::nullopt;
    return value;
}

QString wholeNumberMessage(const QString& label, int low, int high) {
    // The full int32 range means any integer, so the message leaves the bounds out. For the print
    // count's range, the message reads "必須是 -128 至 127 的整數".
    if (low == INT32_MIN && high == INT32_MAX) return QStringLiteral("「%1」必須是整數.").arg(label);
    return QStringLiteral("「%1」必須是 %2 至 %3 的整數.").arg(label).arg(low).arg(high);
}

}  // namespace

void setSetupWindowOpener(SetupWindow window, SetupWindowOpener opener) {
    // An empty opener removes the window's entry instead of storing an empty function.
    if (opener) {
        setupWindowOpeners()[window] = std::move(opener);
    } else {
        setupWindowOpeners().erase(window);
    }
}

// --- TSettingForm ---

TSettingForm::TSettingForm(QWidget* owner, zenkaDatabase& db)
    : Form(owner), m_db(db), m_buffer(std::make_unique<zenkaBuffer>()) {
    // The window's controls exist only once the build functions below have run. historyDate, grid,
    // priceDisplay and printer are used after them in this constructor.
    setWindowTitle(QStringLiteral("系統設定"));
    resize(640, 560);

    auto* shopRow = new QHBoxLayout;
    regName = new QLineEdit;
    shopRow->addWidget(new QLabel(QStringLiteral("公司名稱:")));
    shopRow->addWidget(regName, 1);

    PageControl1 = new QTabWidget(this);
    PageControl1->setStyleSheet(QStringLiteral("QTabBar::tab { height: 30px; width: 80px; }"));
    // The order of these captions sets the tab indexes. purgePage (2) and the pages[] indexes
    // below both depend on it.
    const QStringList tabs{"備份", "進銷", "清除", "收據", "收銀機", "顯示器", "顏色"};
    std::vector<QWidget*> pages;
    for (const QString& caption : tabs) {
        pages.push_back(new QWidget);
        PageControl1->addTab(pages.back(), caption);
    }
    buildBackupTab(pages[0]);
    buildTradeTab(pages[1]);
    buildPurgeTab(pages[2]);
    buildReceiptTab(pages[3]);
    buildDrawerTab(pages[4]);
    buildDisplayTab(pages[5]);
    buildColourTab(pages[6]);

    ProgressBar1 = new QProgressBar(this);
    // The bar shows the backups' percentages; setPurging changes its range while a purge runs and
    // sets it back to 0..100 afterwards.
    ProgressBar1->setRange(0, 100);
    ProgressBar1->hide();

    auto* bottom = new QWidget(this);
    auto* bottomLayout = new QHBoxLayout(bottom);
    helpButton = new QPushButton(bottom);
    zenkaButton = new QPushButton(bottom);
    NoButton = new QPushButton(bottom);
    bottomLayout->addWidget(helpButton);
    bottomLayout->addWidget(zenkaButton);
    // "手機功能": the web-shop window, offered only while there is one.
    httpButton = new QPushButton(QStringLiteral("手機功能"), bottom);
    httpButton->setAutoDefault(false);
    // Whether the button shows is decided once, here, from HttpForm at the time the window is
    // made.
    httpButton->setVisible(HttpForm != nullptr);
    connect(httpButton, &QPushButton::clicked, this, [this] { httpButtonClick(); });
    bottomLayout->addWidget(httpButton);
    bottomLayout->addStretch();
    bottomLayout->addWidget(NoButton);
    // Each command carries its key and is bound to its button: F1 for help, Esc to close, Ctrl+M
    // for the app settings.
    helpAction = new Action(this, QStringLiteral("說明 F1"), Qt::Key_F1);
    NoAction = new Action(this, QStringLiteral("關閉 Esc"), Qt::Key_Escape);
    mobileAction = new Action(this, QStringLiteral("Zenka APP設定"), Qt::CTRL | Qt::Key_M);
    helpAction->onExecute([this] { helpActionExecute(); });
    NoAction->onExecute([this] { NoActionExecute(); });
    mobileAction->onExecute([this] { mobileActionExecute(); });
    helpAction->bind(helpButton);
    NoAction->bind(NoButton);
    mobileAction->bind(zenkaButton);
    // Esc stops a running purge: the window's own Esc command is off while one runs.
    purgeCancelButton = new QPushButton(bottom);
    purgeCancelButton->setAutoDefault(false);
    purgeCancelButton->setFocusPolicy(Qt::NoFocus);
    bottomLayout->insertWidget(0, purgeCancelButton);
    purgeCancelAction = new Action(this, QStringLiteral("取消 Esc"), Qt::Key_Escape);
    purgeCancelAction->onExecute([this] { m_purgeCancelled = true; });
    purgeCancelAction->bind(purgeCancelButton);
    // This command starts disabled and hidden. setPurging switches it and the window's own Esc
    // command in opposite directions, so that only one Esc command is enabled at a time.
    purgeCancelAction->setEnabled(false);
    purgeCancelAction->setVisible(false);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(shopRow);
    layout->addWidget(PageControl1);
    layout->addWidget(ProgressBar1);
    layout->addWidget(bottom);

    // The purge starts one year back; QDate maps 29 February to the 28th.
    historyDate->setDate(environment().today().addYears(-1));
    connect(historyDate, &QDateEdit::dateChanged, this, [this] { historyDateChange(); });
    // Row 0 is the header. countPurgeRecords cuts the grid back to it and then appends one row per
    // kind of record.
    grid->setColCount(3);
    grid->setRowCount(1);
    grid->setRowCells(0, {QStringLiteral("資料"), QStringLiteral("剩餘"), QStringLiteral("清除")});
    grid->setColWidth(0, 200);
    grid->setColWidth(1, 50);
    grid->setColWidth(2, 50);
    // Counted when the page is shown, not here: the window is made at every start, and
    // counting the sales of a large shop would keep the cashier waiting for a page seldom
    // opened.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int page) {
        if (page == purgePage) countPurgeRecords();
    });

    PageControl1->setCurrentIndex(0);
    priceDisplay->setCurrentIndex(0);

    // The list comes from the raw print spooler, while the default index comes from pagePrinter.
    // That index is only used when it falls inside the list; otherwise the first printer is
    // chosen.
    const std::vector<std::string> printers = rawPrintSpooler().printerNames();
    for (const std::string& name : printers) printer->addItem(QString::fromStdString(name));
    if (!printers.empty()) {
        const int systemDefault = pagePrinter().defaultPrinterIndex();
        printer->setCurrentIndex(systemDefault >= 0 && systemDefault < printer->count() ? systemDefault
                                                                                       : 0);
    }

    // The daily backup at start-up reads the backup options from here too.
    dbCursor<Config> config;
    // With no Config record, the boxes keep the values the builders gave them (1 and 1000
    // archives). editSettings later loads every field through loadSettings.
    if (config.select() > 0 && config.first() != nullptr) {
        const Config& c = *config.get();
        everytime->setChecked(c.everytime);
        everyday->setChecked(c.everyday);
        totalBackup->setText(QString::number(c.totalBackup));
        totalSaleBackup->setText(QString::number(c.totalSaleBackup));
        // A null path shows as an empty box.
        path->setText(QString::fromUtf8(c.path != nullptr ? c.path : ""));
    }
}

TSettingForm::~TSettingForm() = default;

void TSettingForm::buildBackupTab(QWidget* tab) {
    auto* layout = new QGridLayout(tab);
    everyday = new QCheckBox(QStringLiteral("每日"));
    everytime = new QCheckBox(QStringLiteral("每次銷售"));
    // How many archives each ring keeps: a count, whether one is written a day or a sale.
    totalBackup = numberEdit(QStringLiteral("1"), NumberKind::count);
    totalSaleBackup = numberEdit(QStringLiteral("1000"), NumberKind::count);
    // Both boxes stand beside "保留數目:": the question names which ring it is about.
    setNumberCaption(totalBackup, QStringLiteral("每日保留數目"));
    setNumberCaption(totalSaleBackup, QStringLiteral("每次銷售保留數目"));
    layout->addWidget(everyday, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("保留數目:")), 0, 1);
    layout->addWidget(totalBackup, 0, 2);
    layout->addWidget(everytime, 1, 0);
    layout->addWidget(new QLabel(QStringLiteral("保留數目:")), 1, 1);
    layout->addWidget(totalSaleBackup, 1, 2);
    path = new QLineEdit;
    path->setReadOnly(true);
    pathButton = new QPushButton(QStringLiteral("..."));
    layout->addWidget(new QLabel(QStringLiteral("備份位置:")), 2, 0);
    layout->addWidget(path, 2, 1, 1, 2);
    layout->addWidget(pathButton, 2, 3);
    backup = new QPushButton(QStringLiteral("執行備份"));
    restore = new QPushButton(QStringLiteral("執行修復 "));
    layout->addWidget(backup, 3, 0);
    layout->addWidget(restore, 3, 1);
    layout->setRowStretch(4, 1);
    connect(pathButton, &QPushButton::clicked, this, [this] { pathButtonClick(); });
    connect(backup, &QPushButton::clicked, this, [this] { backupClick(); });
    connect(restore, &QPushButton::clicked, this, [this] { restoreClick(); });
}

void TSettingForm::buildTradeTab(QWidget* tab) {
    auto* outer = new QHBoxLayout(tab);
    auto* numbers = new QGridLayout;
    // The next numbers of the documents: codes, as long as the shop numbers them.
    poID = numberEdit({}, NumberKind::code);
    soID = numberEdit({}, NumberKind::code);
    quotationID = numberEdit({}, NumberKind::code);
    addRow(numbers, QStringLiteral("採購編號:"), poID);
    addRow(numbers, QStringLiteral("銷售編號:"), soID);
    addRow(numbers, QStringLiteral("報價編號:"), quotationID);
    deliveryPanel = new QWidget;
    auto* deliveryLayout = new QHBoxLayout(deliveryPanel);
    deliveryLayout->setContentsMargins(0, 0, 0, 0);
    deliveryID = numberEdit({}, NumberKind::code);
    deliveryLayout->addWidget(new QLabel(QStringLiteral("送貨單編號:")));
    deliveryLayout->addWidget(deliveryID);
    // The delivery number has its own label inside a panel that spans both columns of the grid.
    numbers->addWidget(deliveryPanel, numbers->rowCount(), 0, 1, 2, Qt::AlignLeft);
    dec_len = new QComboBox;
    // The item's index is the number of decimals: index 2 is "2". storeSettings writes the index
    // as dec_len.
    dec_len->addItems({"0", "1", "2"});
    addRow(numbers, QStringLiteral("金額小數位:"), dec_len);
    priceDisplay = new QComboBox;
    priceDisplay->addItems({QStringLiteral("原價"), QStringLiteral("折扣價")});
    addRow(numbers, QStringLiteral("銷售單價顯示:"), priceDisplay);
    discountWarn = numberEdit(QStringLiteral("0"), NumberKind::rate);
    discountRate = numberEdit(QStringLiteral("0"), NumberKind::rate);
    addRow(numbers, QStringLiteral("銷售折扣警告比率:"), discountWarn);
    addRow(numbers, QStringLiteral("銷售固定折扣比率:"), discountRate);
    priceButton = new QPushButton(QStringLiteral("更改貨品價格"));
    discountButton = new QPushButton(QStringLiteral("組合折扣設定"));
    numbers->addWidget(priceButton, numbers->rowCount(), 0);
    // rowCount is read again for each add, so every button goes on a new row below the last.
    numbers->addWidget(discountButton, numbers->rowCount(), 0);
    numbers->setRowStretch(numbers->rowCount(), 1);
    outer->addLayout(numbers);

    auto* checks = new QVBoxLayout;
    // Each box goes under the one before it, so the order of the calls below is the order of the
    // column.
    auto check = [checks](const char* caption) {
        auto* box = new QCheckBox(QString::fromUtf8(caption));
        checks->addWidget(box);
        return box;
    };
    useDeliveryID = check("銷售編號使用送貨編號");
    inPO = check("採購時存入");
    displayBarcode = check("進銷列印顯示條貨品條碼");
    allowNegative = check("容許負數庫存");
    displayCost = check("銷售和存貨更正顯示買價");
    allowSamePID = check("容許相同貨品編號");
    jumpCustomer = check("銷售時在條碼欄按 [Enter] 鍵跳到客戶");
    displayDrawer = check("銷售顯示[收銀機]鈕");
    showFirstCategory = check("貨品列表顯示第一個類別");
    allowNegativeSale = check("容許銷售負數數量");
    saleDate = check("銷售可改銷售日期");
    showSI = check("銷售輸入條碼後顯示銷售視窗");
    inputPrice = check("必需輸入採購價及售價才可建立貨品");
    useReader = check("銷售可用盤點機");
    poNegative = check("採購容許輸入負數數量");
    enterCustomer = check("必須選擇客戶或輸入備註");
    checks->addStretch();
    outer->addLayout(checks);

    connect(priceButton, &QPushButton::clicked, this, [this] { priceButtonClick(); });
    connect(discountButton, &QPushButton::clicked, this,
            [this] { openSetupWindow(SetupWindow::discounts); });
}

void TSettingForm::buildPurgeTab(QWidget* tab) {
    auto* layout = new QVBoxLayout(tab);
    auto* row = new QHBoxLayout;
    historyDate = new QDateEdit;
    historyDate->setCalendarPopup(true);
    historyDate->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    removeHistoryButton = new QPushButton(QStringLiteral("執行清除"));
    row->addWidget(new QLabel(QStringLiteral("由")));
    row->addWidget(historyDate);
    row->addWidget(new QLabel(QStringLiteral("日期前")));
    row->addWidget(removeHistoryButton);
    row->addStretch();
    layout->addLayout(row);
    gridView = new StringGridView;
    // grid points into gridView, which owns it; it is valid for as long as the view is.
    grid = &gridView->grid();
    grid->setRowSelect(true);
    layout->addWidget(gridView);
    XiButton1 = new QPushButton(QStringLiteral("設定現金結餘"));
    layout->addWidget(XiButton1, 0, Qt::AlignLeft);
    connect(removeHistoryButton, &QPushButton::clicked, this,
            [this] { removeHistoryButtonClick(); });
    connect(XiButton1, &QPushButton::clicked, this, [this] { XiButton1Click(); });
}

void TSettingForm::buildReceiptTab(QWidget* tab) {
    auto* layout = new QVBoxLayout(tab);
    printReceipt = new QCheckBox(QStringLiteral("自動列印收據"));
    layout->addWidget(printReceipt);
    printPanel = new QWidget;
    auto* printLayout = new QHBoxLayout(printPanel);
    printLayout->setContentsMargins(0, 0, 0, 0);
    printCount = numberEdit(QStringLiteral("1"), NumberKind::pages);
    printLayout->addWidget(new QLabel(QStringLiteral("列印張數:")));
    printLayout->addWidget(printCount);
    printLayout->addStretch();
    layout->addWidget(printPanel);
    pos = new QRadioButton(QStringLiteral("使用 POS 80mm 列印機"));
    a4 = new QRadioButton(QStringLiteral("A4 列印機"));
    excel = new QRadioButton(QStringLiteral("Excel 格式列印"));
    receiptTypeGroup = new QButtonGroup(this);
    // Each button's id is its receiptType value. loadSettings finds a button by that id, and
    // storeSettings reads the id back with checkedId.
    receiptTypeGroup->addButton(pos, receiptRoll);
    receiptTypeGroup->addButton(a4, receiptA4);
    receiptTypeGroup->addButton(excel, receiptExcel);
    layout->addWidget(pos);
    layout->addWidget(a4);
    layout->addWidget(excel);
    deliveryReceiptPanel = new QWidget;
    auto* deliveryLayout = new QHBoxLayout(deliveryReceiptPanel);
    deliveryLayout->setContentsMargins(0, 0, 0, 0);
    deliveryDay = numberEdit(QStringLiteral("1"), NumberKind::days);
    deliveryLayout->addWidget(new QLabel(QStringLiteral("預設送貨天數:")));
    deliveryLayout->addWidget(deliveryDay);
    deliveryLayout->addStretch();
    layout->addWidget(deliveryReceiptPanel);
    auto* buttons = new QGridLayout;
    a4Button = new QPushButton(QStringLiteral("A4  收據設定"));
    posButton = new QPushButton(QStringLiteral("POS 收據設定"));
    deliveryButton = new QPushButton(QStringLiteral("送貨單設定"));
    excelButton = new QPushButton(QStringLiteral("Excel 格式設定"));
    poButton = new QPushButton(QStringLiteral("採購訂單設定"));
    quotationButton = new QPushButton(QStringLiteral("報價單設定"));
    const std::pair<QPushButton*, SetupWindow> setupButtons[] = {
        {a4Button, SetupWindow::a4Receipt},         {posButton, SetupWindow::posReceipt},
        {deliveryButton, SetupWindow::deliveryNote}, {excelButton, SetupWindow::excelFormat},
        {poButton, SetupWindow::purchaseOrder},      {quotationButton, SetupWindow::quotation},
    };
    int i = 0;
    for (const auto& [button, window] : setupButtons) {
        // The buttons fill two columns: i from 0 to 5 gives rows 0, 0, 1, 1, 2, 2 and columns 0,
        // 1, 0, 1, 0, 1.
        buttons->addWidget(button, i / 2, i % 2);
        ++i;
        // The window is captured by value, so each button opens its own window and not the last
        // one in the loop.
        connect(button, &QPushButton::clicked, this, [this, w = window] { openSetupWindow(w); });
    }
    layout->addLayout(buttons);
    layout->addStretch();
    connect(printReceipt, &QCheckBox::clicked, this, [this] { printReceiptClick(); });
}

void TSettingForm::buildDrawerTab(QWidget* tab) {
    // The sixteen ports stand in a column of their own, the printer and the test beside them:
    // one under the other they made the window taller than a 768-line screen.
    auto* outer = new QHBoxLayout(tab);
    auto* layout = new QVBoxLayout;
    QStringList ports{QStringLiteral("沒有")};
    // The stored cashier_port is an index into this list. Index 0 is "沒有", then come the serial
    // ports, the printer ports, LPT1, PCI Card and USB Default, and drawerUsbDefault is compared
    // with that index. Changing the order changes what stored values mean.
    for (int n = 1; n <= drawerSerialPorts; n++) ports << QStringLiteral("COM%1").arg(n);
    for (int n = 1; n <= drawerPrinterPorts; n++) ports << QStringLiteral("列印機 COM%1").arg(n);
    ports << QStringLiteral("LPT1") << QStringLiteral("PCI Card") << QStringLiteral("USB Default");
    cashier_port = new RadioGroup(QStringLiteral("Com Port"), tab);
    cashier_port->setItems(ports);
    outer->addWidget(cashier_port);
    outer->addLayout(layout, 1);
    cashPanel = new QWidget;
    auto* cashLayout = new QHBoxLayout(cashPanel);
    cashLayout->setContentsMargins(0, 0, 0, 0);
    printer = new QComboBox;
    cashLayout->addWidget(new QLabel(QStringLiteral("USB 列印機:")));
    cashLayout->addWidget(printer, 1);
    layout->addWidget(cashPanel);
    saveOpenDrawer = new QCheckBox(QStringLiteral("銷售單儲存後才打開收銀機"));
    layout->addWidget(saveOpenDrawer);
    openButton = new QPushButton(QStringLiteral("測試"));
    layout->addWidget(openButton, 0, Qt::AlignLeft);
    layout->addStretch();
    connect(cashier_port, &RadioGroup::itemIndexChanged, this, [this] { cashier_portClick(); });
    connect(openButton, &QPushButton::clicked, this, [this] { openButtonClick(); });
}

void TSettingForm::buildDisplayTab(QWidget* tab) {
    auto* layout = new QVBoxLayout(tab);
    QStringList ports{QStringLiteral("沒有")};
    // Index 0 is "沒有", then COM1 upwards. The stored display_port is an index into this list.
    for (int n = 1; n <= displaySerialPorts; n++) ports << QStringLiteral("COM%1").arg(n);
    display_port = new RadioGroup(QStringLiteral("Com Port"), tab);
    display_port->setItems(ports);
    layout->addWidget(display_port);
    displayButton = new QPushButton(QStringLiteral("測試"));
    layout->addWidget(displayButton, 0, Qt::AlignLeft);
    layout->addStretch();
    connect(displayButton, &QPushButton::clicked, this, [this] { displayButtonClick(); });
}

void TSettingForm::buildColourTab(QWidget* tab) {
    auto* layout = new QVBoxLayout(tab);
    mainColor = new ClickableLabel(QStringLiteral("按此改變顏色"));
    mainColor->setAlignment(Qt::AlignCenter);
    mainColor->setMinimumHeight(60);
    productFont = new ClickableLabel(QStringLiteral("貨品列表字型"));
    productFont->setAlignment(Qt::AlignCenter);
    productFont->setMinimumHeight(60);
    layout->addWidget(mainColor);
    layout->addWidget(productFont);
    // The skin choice is not offered.
    isSkin = new QCheckBox(QStringLiteral("佈版:"));
    skin = new QComboBox;
    // Both controls stay hidden, and storeSettings always writes settingNoSkin whatever they hold.
    isSkin->hide();
    skin->hide();
    layout->addWidget(isSkin);
    layout->addWidget(skin);
    layout->addStretch();
    connect(mainColor, &ClickableLabel::clicked, this, [this] { mainColorClick(); });
    connect(productFont, &ClickableLabel::clicked, this, [this] { productFontClick(); });
}

QString TSettingForm::baseFolder() const { return QString::fromStdString(m_db.baseFolder); }

// --- record to window, window to record ---

void TSettingForm::loadSettings(const Config& config, const Setting& setting) {
    // A null text shows as an empty box.
    regName->setText(QString::fromUtf8(config.regName != nullptr ? config.regName : ""));
    everytime->setChecked(config.everytime);
    everyday->setChecked(config.everyday);
    totalBackup->setText(QString::number(config.totalBackup));
    totalSaleBackup->setText(QString::number(config.totalSaleBackup));
    path->setText(QString::fromUtf8(config.path != nullptr ? config.path : ""));

    poID->setText(QString::number(setting.poID));
    soID->setText(QString::number(setting.soID));
    quotationID->setText(QString::number(setting.quotationID));
    deliveryID->setText(QString::number(setting.deliveryID));
    useDeliveryID->setChecked(setting.useDeliveryID);
    inPO->setChecked(setting.inPO);
    // A stored index beyond the list clears the selection (-1). storeSettings would then write -1
    // back.
    dec_len->setCurrentIndex(setting.dec_len < dec_len->count() ? setting.dec_len : -1);
    priceDisplay->setCurrentIndex(setting.priceDisplay < priceDisplay->count()
                                      ? setting.priceDisplay
                                      : -1);
    displayBarcode->setChecked(setting.displayBarcode);
    allowNegative->setChecked(setting.allowNegative);
    displayCost->setChecked(setting.displayCost);
    allowSamePID->setChecked(setting.allowSamePID);
    jumpCustomer->setChecked(setting.jumpCustomer);
    displayDrawer->setChecked(setting.displayDrawer);
    showFirstCategory->setChecked(setting.showFirstCategory);
    allowNegativeSale->setChecked(setting.allowNegativeSale);
    saleDate->setChecked(setting.saleDate);
    showSI->setChecked(setting.showSI);
    inputPrice->setChecked(setting.inputPrice);
    useReader->setChecked(setting.useReader);
    poNegative->setChecked(setting.poNegative);
    enterCustomer->setChecked(setting.enterCustomer);
    discountWarn->setText(QString::number(setting.discountWarn));
    // The warning rate is shown as an integer; the fixed rate goes through formatReal as a real.
    discountRate->setText(QString::fromStdString(formatReal(setting.discountRate)));

    printReceipt->setChecked(setting.printReceipt);
    // The page-count panel shows only while automatic printing is on; printReceiptClick keeps it
    // in step.
    printPanel->setVisible(setting.printReceipt);
    printCount->setText(QString::number(setting.printCount));
    // A receiptType with no button here unchecks all three buttons. An exclusive group does not
    // let its checked button be unchecked, so exclusivity is switched off while the buttons are
    // cleared. storeSettings then finds checkedId -1 and writes receiptJewellery.
    if (QAbstractButton* chosen = receiptTypeGroup->button(setting.receiptType)) {
        chosen->setChecked(true);
    } else {
        receiptTypeGroup->setExclusive(false);
        for (QAbstractButton* button : receiptTypeGroup->buttons()) button->setChecked(false);
        receiptTypeGroup->setExclusive(true);
    }
    deliveryDay->setText(QString::number(setting.deliveryDay));

    cashier_port->setItemIndex(setting.cashier_port);
    // The drawer printer by its name; a file of an older release keeps its place in the
    // list alone. A printer that is gone keeps its name and shows as none.
    m_cashPrinterName = QString::fromUtf8(setting.cashPrinterName ? setting.cashPrinterName : "");
    // A stored name comes first. Without one, the older index is used when it is in range;
    // otherwise nothing is chosen. A name missing from the list makes findText return -1, but
    // m_cashPrinterName keeps it so that it is stored again.
    const QString shown = !m_cashPrinterName.isEmpty() ? m_cashPrinterName
                          : setting.cashPrinter >= 0 && setting.cashPrinter < printer->count()
                              ? printer->itemText(setting.cashPrinter)
                              : QString();
    printer->setCurrentIndex(
        shown.isEmpty() ? -1 : printer->findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive));
    // The index shown at load is remembered, so that storeSettings and openButtonClick can tell a
    // new choice from the loaded one.
    m_loadedCashPrinter = printer->currentIndex();
    saveOpenDrawer->setChecked(setting.saveOpenDrawer);
    display_port->setItemIndex(setting.display_port);

    m_mainColor = COLORREF(setting.mainColor);
    paintPanel(mainColor, colorFromColorRef(m_mainColor));
    const auto& fontBytes = setting.productFont;
    // The raw bytes are kept so that an unchanged font can be written back exactly. The label's
    // font changes only when the bytes parse as a LOGFONT.
    m_productFontBytes = QByteArray(reinterpret_cast<const char*>(fontBytes.elements()),
                                    qsizetype(fontBytes.length()));
    m_productFontChanged = false;
    if (auto logFont = LOGFONT::fromBytes(fontBytes.elements(), fontBytes.length())) {
        productFont->setFont(fontFromLogFont(*logFont));
    }
}

std::optional<TSettingForm::StoreProblem> TSettingForm::checkSettings() const {
    struct WholeBox {
        QLineEdit* edit;
        const char* label;
        int low;
        int high;
    };
    // The bounds match the types storeSettings casts to: int16 for the archive counts, int32 for
    // the numbers, and int8 for the print count and warning rate. Passing here keeps those casts
    // from cutting values short. For example, a print count of "200" fails.
    const WholeBox boxes[] = {
        // Below one slot the backups' rings have no slot to write.
        {totalBackup, "每日保留數目", 1, INT16_MAX},
        {totalSaleBackup, "每次銷售保留數目", 1, INT16_MAX},
        {poID, "採購編號", INT32_MIN, INT32_MAX},
        {soID, "銷售編號", INT32_MIN, INT32_MAX},
        {quotationID, "報價編號", INT32_MIN, INT32_MAX},
        {deliveryID, "送貨單編號", INT32_MIN, INT32_MAX},
        {deliveryDay, "預設送貨天數", INT32_MIN, INT32_MAX},
        {printCount, "列印張數", INT8_MIN, INT8_MAX},
        {discountWarn, "銷售折扣警告比率", INT8_MIN, INT8_MAX},
    };
    // The first failing box in the table's order is reported, then a blank name, then the rate.
    // One problem is returned at a time.
    for (const WholeBox& box : boxes) {
        if (!wholeNumber(box.edit, box.low, box.high)) {
            return StoreProblem{box.edit,
                                wholeNumberMessage(QString::fromUtf8(box.label), box.low, box.high)};
        }
    }
    // A name of only spaces counts as blank, because the text is trimmed first.
    if (regName->text().trimmed().isEmpty()) {
        return StoreProblem{regName, QStringLiteral("「公司名稱」不能空白.")};
    }
    if (!realNumber(discountRate)) {
        return StoreProblem{discountRate, QStringLiteral("「銷售固定折扣比率」必須是數字.")};
    }
    return std::nullopt;
}

std::optional<TSettingForm::StoreProblem> TSettingForm::storeSettings(Config& config,
                                                                      Setting& setting) {
    // Every value is converted before anything is written.
    if (std::optional<StoreProblem> problem = checkSettings()) return problem;
    // The conversion result is not checked here because checkSettings has accepted every box this
    // reads.
    auto whole = [](const QLineEdit* edit) { return edit->text().trimmed().toInt(nullptr, 10); };

    // Strings added for an earlier store are dropped. From here on, the string fields written
    // below point into m_buffer.
    m_buffer->reset();
    config.everytime = everytime->isChecked();
    config.everyday = everyday->isChecked();
    config.totalBackup = int16_t(whole(totalBackup));
    config.totalSaleBackup = int16_t(whole(totalSaleBackup));
    config.path = m_buffer->add(path->text().toUtf8().toStdString());
    config.regName = m_buffer->add(regName->text().trimmed().toUtf8().toStdString());

    setting.cashier_port = int8_t(cashier_port->itemIndex());
    setting.display_port = int8_t(display_port->itemIndex());
    setting.poID = whole(poID);
    setting.soID = whole(soID);
    setting.quotationID = whole(quotationID);
    setting.deliveryID = whole(deliveryID);
    setting.deliveryDay = whole(deliveryDay);
    setting.printReceipt = printReceipt->isChecked();
    setting.displayBarcode = displayBarcode->isChecked();
    setting.displayCost = displayCost->isChecked();
    setting.saleDate = saleDate->isChecked();
    setting.inPO = inPO->isChecked();
    setting.useDeliveryID = useDeliveryID->isChecked();
    setting.dec_len = int8_t(dec_len->currentIndex());
    setting.priceDisplay = int8_t(priceDisplay->currentIndex());
    setting.allowNegative = allowNegative->isChecked();
    setting.allowNegativeSale = allowNegativeSale->isChecked();
    setting.useReader = useReader->isChecked();
    setting.saveOpenDrawer = saveOpenDrawer->isChecked();
    setting.poNegative = poNegative->isChecked();
    setting.jumpCustomer = jumpCustomer->isChecked();
    setting.displayDrawer = displayDrawer->isChecked();
    setting.showFirstCategory = showFirstCategory->isChecked();
    setting.allowSamePID = allowSamePID->isChecked();
    setting.printCount = int8_t(whole(printCount));
    setting.mainColor = int32_t(m_mainColor);
    // An unchanged font is stored again byte for byte; a changed one as a 60-byte LOGFONT
    // over the one it replaced.
    if (m_productFontChanged || m_productFontBytes.size() != qsizetype(LOGFONT::size)) {
        const LOGFONT base =
            LOGFONT::fromBytes(m_productFontBytes.constData(), size_t(m_productFontBytes.size()))
                .value_or(LOGFONT{});
        const auto bytes = logFontFromFont(productFont->font(), base).toBytes();
        m_productFontBytes = QByteArray(bytes.data(), qsizetype(bytes.size()));
        m_productFontChanged = false;
    }
    setting.productFont.assign(reinterpret_cast<const signed char*>(m_productFontBytes.constData()),
                               size_t(m_productFontBytes.size()));
    // A printer chosen anew is kept by its name; an untouched choice keeps what was stored.
    if (printer->currentIndex() != m_loadedCashPrinter && printer->currentIndex() >= 0)
        m_cashPrinterName = printer->currentText();
    setting.cashPrinter = printer->currentIndex();
    setting.cashPrinterName = m_buffer->add(m_cashPrinterName.toStdString());
    setting.enterCustomer = enterCustomer->isChecked();
    // The current printer and decimal count are also set outside the records, alongside the stored
    // fields.
    cashPrinterIndex = printer->currentIndex();
    cashPrinterName = m_cashPrinterName.toStdString();
    setting.skin = settingNoSkin;
    decimalLength = setting.dec_len;
    // With no button checked, as after loading a type that has none, receiptJewellery is stored.
    setting.receiptType = int8_t(receiptTypeGroup->checkedId() >= 0 ? receiptTypeGroup->checkedId()
                                                                    : receiptJewellery);
    setting.showSI = showSI->isChecked();
    setting.inputPrice = inputPrice->isChecked();
    setting.discountWarn = int8_t(whole(discountWarn));
    // Dereferencing is fine here because checkSettings has already accepted this conversion.
    setting.discountRate = float(*realNumber(discountRate));
    return std::nullopt;
}

bool TSettingForm::editSettings() {
    {
        // The load runs in a scope of its own, so its cursors end before the window is shown.
        dbCursor<Config> config(forUpdate);
        dbCursor<Setting> setting(forUpdate);
        Config* c = config.select() > 0 ? config.first() : nullptr;
        Setting* s = setting.select() > 0 ? setting.first() : nullptr;
        if (c != nullptr && s != nullptr) loadSettings(*c, *s);
    }
    // Whatever closes the window, including 關閉 Esc, its values are stored below; FormClose keeps
    // it open while a box fails its check.
    showModal();

    // The window may have committed meanwhile (the purge, the cash balance): select again.
    dbCursor<Config> config(forUpdate);
    dbCursor<Setting> setting(forUpdate);
    Config* c = config.select() > 0 ? config.first() : nullptr;
    Setting* s = setting.select() > 0 ? setting.first() : nullptr;
    // Without both records nothing is stored. The commit still ends the transaction the cursors
    // opened.
    if (c == nullptr || s == nullptr) {
        m_db.commit();
        return false;
    }
    const std::string oldName = c->regName != nullptr ? c->regName : "";
    // A problem rolls back everything this call changed.
    if (storeSettings(*c, *s)) {
        m_db.rollback();
        return false;
    }
    const std::string newName = c->regName != nullptr ? c->regName : "";
    config.update();
    setting.update();
    // The rename runs only when the name differs, and before the commit, with m_buffer still
    // holding the new strings.
    if (newName != oldName) renameSampleCompany(newName, *m_buffer);
    m_db.commit();
    return true;
}

void TSettingForm::backupDaily() { ::backupDaily(m_db, this); }

void TSettingForm::backupAfterSale() { ::backupAfterSale(m_db, this); }

// --- the window ---

void TSettingForm::FormShow() {
    // The printer choice matters only for the USB Default port.
    cashPanel->setVisible(cashier_port->itemIndex() == drawerUsbDefault);
    // Shown again on the page where it was closed: the records may have changed since.
    if (PageControl1->currentIndex() == purgePage) countPurgeRecords();
}

void TSettingForm::FormClose(bool& keepOpen) {
    // This runs only while a purge is under way.
    if (m_purging) {
        // Closing the window stops the purge first; the window stays until it has.
        m_purgeCancelled = true;
        keepOpen = true;
        return;
    }
    // Outside a modal showing, closing checks nothing.
    if (!isShownModally()) return;
    // Closing stores: a number typed beyond reason (a code scanned into a box and never
    // ended) is asked about first, and a no keeps the window open on that box as it was.
    // The question names the box; its page is shown once the answer is no.
    for (QLineEdit* box : findChildren<QLineEdit*>()) {
        // Only number boxes of this window are gated; boxes belonging to other windows found among
        // the children are skipped.
        if (box->window() != this || !numberKindOf(box)) continue;
        if (!numberGatePasses(box)) {
            showPageOf(PageControl1, box);
            box->setFocus();
            keepOpen = true;
            return;
        }
    }
    // This is the same check storeSettings runs, so a window that closes will store without a
    // problem.
    if (std::optional<StoreProblem> problem = checkSettings()) {
        showMessageBox(problem->message, this);
        showPageOf(PageControl1, problem->box);
        problem->box->setFocus();
        keepOpen = true;
    }
}

void TSettingForm::cashier_portClick() {
    cashPanel->setVisible(cashier_port->itemIndex() == drawerUsbDefault);
}

void TSettingForm::printReceiptClick() { printPanel->setVisible(printReceipt->isChecked()); }

// Cancel only sets the result; editSettings stores the values all the same.
void TSettingForm::NoActionExecute() { setModalResult(mrCancel); }

void TSettingForm::helpActionExecute() {
    showHelpPage(QStringLiteral("setting.htm"), this, baseFolder());
}

void TSettingForm::mobileActionExecute() { openSetupWindow(SetupWindow::onlineAccount); }

void TSettingForm::httpButtonClick() {
    // A commit happens only when the web-shop window returns true.
    if (showWebShopWindow(this)) m_db.commit();
}

void TSettingForm::openSetupWindow(SetupWindow window) {
    auto found = setupWindowOpeners().find(window);
    if (found != setupWindowOpeners().end()) found->second(this);
}

void TSettingForm::priceButtonClick() {
    auto found = setupWindowOpeners().find(SetupWindow::priceList);
    if (found == setupWindowOpeners().end()) return;
    // The price window's result decides whether its changes are committed or rolled back.
    if (found->second(this)) {
        m_db.commit();
    } else {
        m_db.rollback();
    }
}

void TSettingForm::pathButtonClick() {
    TFolderSelectForm picker(this);
    // Cancelling the picker empties the path, leaving no backup folder.
    if (picker.showModal() != mrOk) {
        path->clear();
        return;
    }
    const QString folder = picker.folder->text();
    // The per-sale archives have the daily archives' names: each ring would write over the
    // other's. Refused, the backup folder stays as it was.
    if (isSaleBackupFolder(m_db, folder)) {
        showMessageBox(QStringLiteral("這是每次銷售備份的資料夾, 每日備份不能使用它 "
                                      "(兩者的備份檔案名稱相同, 會互相覆蓋). 請選擇另一個資料夾."),
                       this);
        return;
    }
    // A folder is accepted only after the sale-backup check above.
    path->setText(folder);
}

void TSettingForm::openButtonClick() {
    // For a test, the drawer uses the printer on screen, unsaved, by the same rule as
    // storeSettings: a new choice goes by its text, an untouched one by the kept name.
    if (cashier_port->itemIndex() == drawerUsbDefault) {
        cashPrinterIndex = printer->currentIndex();
        cashPrinterName = printer->currentIndex() != m_loadedCashPrinter && printer->currentIndex() >= 0
                              ? printer->currentText().toStdString()
                              : m_cashPrinterName.toStdString();
    }
    openCashDrawer(cashier_port->itemIndex(), m_db.baseFolder);
}

void TSettingForm::displayButtonClick() {
    // A fixed sample number with two decimals is sent to the chosen port.
    showOnPoleDisplay(display_port->itemIndex(), "123456.78", 2);
}

void TSettingForm::XiButton1Click() {
    QString text;
    if (!inputNumber(QStringLiteral("請輸入現金結餘:"), text, NumberKind::money, this)) return;
    double cash = 0;
    try {
        // parseMoney throws ConversionError on text it rejects; that is reported and nothing is
        // written.
        cash = parseMoney(text.toStdString());
    } catch (const ConversionError&) {
        showMessageBox(QStringLiteral("「現金結餘」必須是數字."), this);
        return;
    }
    dbCursor<Config> config(forUpdate);
    // Without a Config record nothing is stored, but the commit still runs.
    if (config.select() > 0 && config.first() != nullptr) {
        config.get()->cash = cash;
        config.update();
    }
    m_db.commit();
}

void TSettingForm::mainColorClick() {
    ColorDialog dialog(this);
    dialog.Color = colorFromColorRef(m_mainColor);
    if (!dialog.Execute()) return;
    // Only the member and the panel change here; the record gets the colour when the window
    // stores.
    m_mainColor = colorRefFromColor(dialog.Color);
    paintPanel(mainColor, dialog.Color);
}

void TSettingForm::productFontClick() {
    FontDialog dialog(this);
    dialog.Font = productFont->font();
    if (!dialog.Execute()) return;
    productFont->setFont(dialog.Font);
    // The flag makes storeSettings rebuild the LOGFONT bytes from this font.
    m_productFontChanged = true;
}

// --- backup and restore ---

void TSettingForm::backupClick() {
    FileDialog dialog(this, FileDialog::save);
    dialog.Title = QStringLiteral("請輸入備份檔案");
    dialog.setFilter(QStringLiteral("翠鳶備份檔案|*.zkb"));
    dialog.setDefaultExt(QStringLiteral(".zkb"));
    dialog.FileName = QString::fromLatin1(backupFileStem);
    if (!dialog.Execute()) return;
    const QString archiveName = dialog.FileName;
    if (QFileInfo::exists(archiveName)) {
        // Replaced only once the new archive is whole.
        if (!confirmBox(archiveName + QStringLiteral("已存在, 取代它嗎?"), this)) return;
    }

    // The size limit comes from the free space where the archive goes. The volume stem is kept so
    // BackupFile1NeedDisk can measure again for each new volume.
    BackupFile1.MaxSize = freeSpaceLimit(archiveName);
    backupVolumeStem = TBackupFile::volumeStem(archiveName);
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    // The archive is made from a copy taken under the shared lock, with the database open:
    // another program that stores a sale meanwhile waits for the copy, and the archive holds
    // one committed state. The window's own reads end first. The copy and the compression run
    // on a worker; the window waits for them, and its 取消 removes what was written.
    m_db.commit();
    bool gaveUp = false;
    QString error;
    QString failure;
    const bool ok = runBackupWork(
        QStringLiteral("正在備份, 請稍候..."),
        [this, &archiveName, &error, &failure](BackupWork& work) {
            const auto stopped = [&work] { return work.stopped(); };
            // The callbacks refer to work, which exists only inside this call. They are cleared
            // after runBackupWork returns, so that no later call reaches a gone object.
            BackupFile1.OnProgress = [&work](const QString&, int percent) { work.setProgress(percent); };
            BackupFile1.OnNeedDisk = [this, &work](int disk) {
                return work.ask([this, disk] { return BackupFile1NeedDisk(disk); });
            };
            BackupFile1.OnCancel = stopped;
            DatabaseCopy copy(m_db, stopped);
            const bool written = copy.write(BackupFile1, archiveName);
            error = copy.lastError();
            failure = copy.failureMessage();
            return written;
        },
        [this](int percent) { ProgressBar1->setValue(percent); }, &gaveUp);
    BackupFile1.OnProgress = nullptr;
    BackupFile1.OnNeedDisk = nullptr;
    BackupFile1.OnCancel = nullptr;
    ProgressBar1->hide();
    // A failure is logged with the copy's error; giving up is logged as cancelled.
    if (!ok) writeProgramLog(QStringLiteral("backup %1: %2").arg(archiveName, gaveUp ? QStringLiteral("cancelled") : error));
    // Given up, nothing of it is left and nothing needs saying.
    if (!ok && gaveUp) return;
    showMessageBox(ok ? QStringLiteral("備份完成.") : failure, this);
}

bool TSettingForm::BackupFile1NeedDisk(int disk) {
    TYesNoForm question(this);
    question.msg->setText(QStringLiteral("請輸入磁碟片#") + QString::number(disk));
    question.NoButton->setText(QStringLiteral("取消"));
    question.YesButton->setText(QStringLiteral("確定"));
    // Anything but OK makes the backup stop at this volume.
    if (question.showModal() != mrOk) return false;
    // An older volume of this number stays until the new archive is whole.
    BackupFile1.MaxSize = freeSpaceLimit(backupVolumeStem);
    return true;
}

void TSettingForm::restoreClick() {
    FileDialog dialog(this, FileDialog::open);
    dialog.setFilter(QStringLiteral("Zenka Backup File|*.zkb"));
    dialog.setDefaultExt(QStringLiteral(".zkb"));
    dialog.FileName = QString::fromLatin1(backupFileStem);
    if (!dialog.Execute()) return;
    const QString archiveName = dialog.FileName;
    // A folder or a missing name is refused before anything is closed.
    if (!QFileInfo(archiveName).isFile()) {
        showMessageBox(QStringLiteral("檔案不存在."), this);
        return;
    }
    if (!confirmBox(QStringLiteral("修復會取代現有的資料庫, 確定嗎?"), this)) return;
    // The chosen archive may be today's, still being written; and the program ends below.
    finishDailyBackup();

    // Another process with the shop open would go on storing into the file replaced under it,
    // and lose all of it. Alone, the database is closed, and no other process opens it until
    // the file is whole again at its place: an open meanwhile waits, or is refused when it
    // reaches the file from elsewhere (a container with a /dev/shm of its own).
    dbReplacementHold othersKeptOut;
    // When another process holds the file, nothing has been changed yet and the window carries on
    // as before.
    if (!m_db.closeForReplacement(othersKeptOut)) {
        showMessageBox(QStringLiteral("這商店檔案正由另一個程式使用中, 不能修復; 檔案未更改. "
                                      "請先關閉該程式再試."),
                       this);
        return;
    }
    QString cause;
    bool gaveUp = false;
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    // Extracted and checked on a worker: until the new file is put in place the window's 取消
    // gives it up, the old file kept.
    const QString base = baseFolder();
    const bool ok = runBackupWork(
        QStringLiteral("正在修復, 請稍候..."),
        [&](BackupWork& work) {
            return restoreDatabaseFile(
                archiveName, base, [&work](int percent) { work.setProgress(percent); }, &cause,
                [&work] { return work.stopped(); }, &othersKeptOut);
        },
        [this](int percent) { ProgressBar1->setValue(percent); }, &gaveUp);
    ProgressBar1->hide();
    // The hold is let go only after the work is over, whatever its outcome.
    othersKeptOut.release();
    QString message;
    if (ok) {
        message = QStringLiteral("修復完成. 請從新執行程式.");
    } else if (gaveUp) {
        message = QStringLiteral("修復已取消, 資料庫檔案未更改. 請從新執行程式.");
    } else {
        // The cause is added only when the restore gave one.
        message = QStringLiteral("修復失敗. ") + (cause.isEmpty() ? QString() : cause + u' ') +
                  QStringLiteral("請從新執行程式.");
    }
    showMessageBox(message, this);
    // The program ends either way; the next start opens whichever file is there.
    environment().exitProcess(0);
}

// --- the purge ---

void TSettingForm::countPurgeRecords() {
    const double cutoff = purgeCutoff(historyDate->date());
    // The grid is cut back to its header row and then gets one row per kind.
    // removeHistoryButtonClick later takes a selected row number as the kind it purges.
    grid->setRowCount(1);
    for (int kind = purgePurchases; kind <= purgeKindCount; kind++) {
        const PurgeCount count = countPurge(kind, cutoff);
        grid->appendRow({purgeLabel(kind), QString::number(count.remaining),
                         QString::number(count.purged)});
    }
    // The header row stays fixed while the grid scrolls.
    grid->setFixedRows(1);
    // The commit ends the transaction the counting opened.
    m_db.commit();
}

void TSettingForm::historyDateChange() {
    if (PageControl1->currentIndex() == purgePage) countPurgeRecords();
}

void TSettingForm::removeHistoryButtonClick() {
    const int row = grid->selection().top;
    // The header row and rows beyond the kinds do nothing.
    if (row < 1 || row > purgeKindCount) return;
    // Column 2 holds the count that would be purged; zero is refused with a message.
    const QString count = grid->cell(2, row);
    if (count.toInt() == 0) {
        showMessageBox(QStringLiteral("沒有任何清除記錄, 請更改日期再試."), this);
        return;
    }
    if (!confirmBox(QStringLiteral("清除") + count + QStringLiteral("個") + grid->cell(0, row) +
                        QStringLiteral("嗎?"),
                    this)) {
        return;
    }
    PurgeRun run(row, purgeCutoff(historyDate->date()));
    // One commit for the whole purge: a stop (or a crash) before it leaves every record.
    if (!runPurge(run)) m_db.rollback();
    countPurgeRecords();
}

void TSettingForm::setPurging(bool purging) {
    m_purging = purging;
    // The cancel flag is cleared both at the start and at the end, so a stale Esc never stops the
    // next purge.
    m_purgeCancelled = false;
    regName->setEnabled(!purging);
    PageControl1->setEnabled(!purging);
    // The only enabled command left is purgeCancelAction, whose Esc stops the purge.
    for (Action* a : {helpAction, NoAction, mobileAction}) a->setEnabled(!purging);
    httpButton->setEnabled(!purging);
    purgeCancelAction->setEnabled(purging);
    purgeCancelAction->setVisible(purging);
    // The backups' percentages use the bar too.
    ProgressBar1->setRange(0, purging ? 1 : 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setVisible(purging);
}

bool TSettingForm::runPurge(PurgeRun& run) {
    setPurging(true);
    bool finished = false;
    try {
        finished = runPurgeInSteps(run, purgeStep, [this, &run] {
            // A range of 0..0 would turn QProgressBar into a busy indicator, so the maximum is at
            // least 1. The value is clamped to it.
            ProgressBar1->setRange(0, std::max(run.total(), 1));
            ProgressBar1->setValue(std::min(run.done(), ProgressBar1->maximum()));
            // The window repaints and takes the cancel key between steps.
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            // Returning false stops the steps, leaving runPurgeInSteps unfinished.
            return !m_purgeCancelled;
        });
        if (finished) {
            // Committing a purge of years writes hundreds of megabytes: a step at a time too,
            // but no longer stopped, so that what the user sees is all of it or none.
            purgeCancelAction->setEnabled(false);
            commitInSteps(m_db, purgeStep, [] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
        }
    } catch (...) {
        setPurging(false);
        m_db.rollback();
        throw;
    }
    setPurging(false);
    // False means the run was stopped, and removeHistoryButtonClick rolls back.
    return finished;
}
