// The settings window (app tests): every option through the window and back into the
// records, unchanged when nothing is touched and changed when every control is; values that
// do not convert and backup counts below 1 keep the window open and store nothing; the
// receipt choice and the decimals without a selection; the folder picker, the cash balance,
// the drawer test on the printer chosen, the help page and the setup windows of other areas.
#include "settingsfixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <cstring>
#include <functional>

#include "defaultlayouts.h"
#include "devices.h"
#include "globals.h"
#include "mainform.h"
#include "folderselectform.h"
#include "moneytext.h"
#include "pacedkeys.h"
#include "settingform.h"
#include "shareddialogs.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/filedialogs.h"
#include "ui/logfont.h"

using namespace settingsTest;

namespace {

const std::vector<unsigned char> mingLiu16Bold =
    shopTest::storedFontBytes(16, 700, 136, shopTest::mingLiuBig5);

// Every option the window owns, as one value, so that a whole set compares at once.
struct Options {
    bool everytime, everyday;
    int totalBackup, totalSaleBackup;
    std::string path;
    int poID, soID, quotationID, deliveryID;
    bool useDeliveryID, inPO;
    int dec_len, priceDisplay;
    bool displayBarcode, allowNegative, displayCost, allowSamePID, jumpCustomer, displayDrawer,
        showFirstCategory, allowNegativeSale, saleDate, showSI, inputPrice, useReader, poNegative,
        enterCustomer;
    int discountWarn;
    float discountRate;
    bool printReceipt;
    int printCount, receiptType, deliveryDay, cashier_port, cashPrinter;
    bool saveOpenDrawer;
    int display_port;
    uint32_t mainColor;
    std::vector<unsigned char> productFont;
    int skin;

    bool operator==(const Options&) const = default;
};

class SettingsWindow : public SettingsShop {
  protected:
    void SetUp() override {
        SettingsShop::SetUp();
        decimalLength = 2;
        cashPrinterIndex = 0;
    }

    Options stored() {
        dbCursor<Config> configs;
        dbCursor<Setting> settings;
        EXPECT_EQ(configs.select(), 1);
        EXPECT_EQ(settings.select(), 1);
        const Config& c = *configs.first();
        const Setting& s = *settings.first();
        Options o{c.everytime, c.everyday, c.totalBackup, c.totalSaleBackup,
                  c.path != nullptr ? c.path : "", s.poID, s.soID, s.quotationID, s.deliveryID,
                  s.useDeliveryID, s.inPO, s.dec_len, s.priceDisplay, s.displayBarcode,
                  s.allowNegative, s.displayCost, s.allowSamePID, s.jumpCustomer,
                  s.displayDrawer, s.showFirstCategory, s.allowNegativeSale, s.saleDate, s.showSI,
                  s.inputPrice, s.useReader, s.poNegative, s.enterCustomer, s.discountWarn,
                  s.discountRate, s.printReceipt, s.printCount, s.receiptType, s.deliveryDay,
                  s.cashier_port, s.cashPrinter, s.saveOpenDrawer, s.display_port,
                  uint32_t(s.mainColor), shopTest::bytesOf(s.productFont), s.skin};
        db.commit();
        return o;
    }

    void store(const Options& o) {
        zenkaBuffer texts;
        dbCursor<Config> configs(dbAnyCursor::dbCursorForUpdate);
        dbCursor<Setting> settings(dbAnyCursor::dbCursorForUpdate);
        ASSERT_EQ(configs.select(), 1);
        ASSERT_EQ(settings.select(), 1);
        Config& c = *configs.first();
        Setting& s = *settings.first();
        c.everytime = o.everytime;
        c.everyday = o.everyday;
        c.totalBackup = int16_t(o.totalBackup);
        c.totalSaleBackup = int16_t(o.totalSaleBackup);
        c.path = texts.add(o.path);
        s.poID = o.poID;
        s.soID = o.soID;
        s.quotationID = o.quotationID;
        s.deliveryID = o.deliveryID;
        s.useDeliveryID = o.useDeliveryID;
        s.inPO = o.inPO;
        s.dec_len = int8_t(o.dec_len);
        s.priceDisplay = int8_t(o.priceDisplay);
        s.displayBarcode = o.displayBarcode;
        s.allowNegative = o.allowNegative;
        s.displayCost = o.displayCost;
        s.allowSamePID = o.allowSamePID;
        s.jumpCustomer = o.jumpCustomer;
        s.displayDrawer = o.displayDrawer;
        s.showFirstCategory = o.showFirstCategory;
        s.allowNegativeSale = o.allowNegativeSale;
        s.saleDate = o.saleDate;
        s.showSI = o.showSI;
        s.inputPrice = o.inputPrice;
        s.useReader = o.useReader;
        s.poNegative = o.poNegative;
        s.enterCustomer = o.enterCustomer;
        s.discountWarn = int8_t(o.discountWarn);
        s.discountRate = o.discountRate;
        s.printReceipt = o.printReceipt;
        s.printCount = int8_t(o.printCount);
        s.receiptType = int8_t(o.receiptType);
        s.deliveryDay = o.deliveryDay;
        s.cashier_port = int8_t(o.cashier_port);
        s.cashPrinter = o.cashPrinter;
        s.saveOpenDrawer = o.saveOpenDrawer;
        s.display_port = int8_t(o.display_port);
        s.mainColor = int32_t(o.mainColor);
        s.productFont.assign(reinterpret_cast<const signed char*>(o.productFont.data()),
                             o.productFont.size());
        s.skin = int8_t(o.skin);
        configs.update();
        settings.update();
        db.commit();
    }

    // Every stored row of the two tables, byte for byte.
    std::vector<std::map<dbFormat::oid_t, std::string>> rows() {
        auto r = shopTest::rowsOfTables<Config, Setting>(db);
        db.commit();
        return r;
    }

    // Closes the window with Esc, as the user does.
    static void closeWithEsc(TSettingForm& form) { form.NoAction->execute(); }
};

const Options optionsA{
    true, false, 9, 250, "/srv/備份.d", 202610042, 202630077, 202620003, 202670011, true, false,
    1, 1, true, false, true, false, true, false, true, false, true, false, true, false, true,
    false, 15, 12.5f, true, 2, receiptA4, 3, drawerUsbDefault, 1, true, 4, 0x00336699,
    mingLiu16Bold, settingNoSkin};

}  // namespace

// Shown and closed untouched: every control shows its field, and every field comes back as
// it was, byte for byte in the rows.
TEST_F(SettingsWindow, UntouchedRoundTripKeepsEveryByte) {
    store(optionsA);
    const auto before = rows();
    TSettingForm form(nullptr, db);
    runner.expect<TSettingForm>([&](TSettingForm& f) {
        EXPECT_TRUE(f.everytime->isChecked());
        EXPECT_FALSE(f.everyday->isChecked());
        EXPECT_EQ(f.totalBackup->text(), "9");
        EXPECT_EQ(f.totalSaleBackup->text(), "250");
        EXPECT_EQ(f.path->text(), "/srv/備份.d");
        EXPECT_EQ(f.soID->text(), "202630077");
        EXPECT_EQ(f.dec_len->currentIndex(), 1);
        EXPECT_EQ(f.priceDisplay->currentText(), "折扣價");
        EXPECT_EQ(f.discountWarn->text(), "15");
        EXPECT_EQ(f.discountRate->text(), "12.50");
        EXPECT_TRUE(f.a4->isChecked());
        EXPECT_FALSE(f.printPanel->isHidden());
        EXPECT_EQ(f.cashier_port->itemIndex(), drawerUsbDefault);
        EXPECT_FALSE(f.cashPanel->isHidden());
        EXPECT_EQ(f.printer->currentText(), "Office");
        EXPECT_EQ(f.display_port->itemIndex(), 4);
        EXPECT_EQ(colorRefFromColor(f.mainColor->palette().color(QPalette::Window)), 0x00336699u);
        EXPECT_EQ(f.PageControl1->tabText(2), "清除");
        closeWithEsc(f);
    });
    EXPECT_TRUE(form.editSettings());
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(stored(), optionsA);
    EXPECT_EQ(cashPrinterIndex, 1);
    EXPECT_EQ(decimalLength, 1);
}

// Every control changed through the window is stored in its field, and shown again the next
// time; the receipt choice and the decimals without a selection store 3 and -1.
TEST_F(SettingsWindow, EveryControlReachesItsField) {
    store(optionsA);
    TSettingForm form(nullptr, db);
    QFont chosenFont = withProgramFallbacks(QFont("DejaVu Sans", 14));
    runner.expect<TSettingForm>([&](TSettingForm& f) {
        f.everytime->setChecked(false);
        f.everyday->setChecked(true);
        f.totalBackup->setText("3");
        f.totalSaleBackup->setText(" 12 ");
        f.poID->setText("5");
        f.soID->setText("-6");
        f.quotationID->setText("7");
        f.deliveryID->setText("8");
        for (QCheckBox* box : {f.useDeliveryID, f.inPO, f.displayBarcode, f.allowNegative,
                               f.displayCost, f.allowSamePID, f.jumpCustomer, f.displayDrawer,
                               f.showFirstCategory, f.allowNegativeSale, f.saleDate, f.showSI,
                               f.inputPrice, f.useReader, f.poNegative, f.enterCustomer,
                               f.saveOpenDrawer}) {
            box->setChecked(!box->isChecked());
        }
        f.dec_len->setCurrentIndex(-1);
        f.priceDisplay->setCurrentIndex(0);
        f.discountWarn->setText("30");
        f.discountRate->setText("7.25");
        f.printReceipt->click();
        EXPECT_TRUE(f.printPanel->isHidden());
        f.printCount->setText("4");
        f.a4->setChecked(false);
        f.receiptTypeGroup->setExclusive(false);
        f.a4->setChecked(false);
        f.receiptTypeGroup->setExclusive(true);
        f.deliveryDay->setText("0");
        f.cashier_port->setItemIndex(drawerLpt1);
        EXPECT_TRUE(f.cashPanel->isHidden());
        f.printer->setCurrentIndex(0);
        f.display_port->setItemIndex(8);
        runner.expect<ColorDialog>([](ColorDialog& d) {
            d.Color = QColor(0x12, 0x34, 0x56);
            d.setModalResult(mrOk);
        });
        f.mainColorClick();
        runner.expect<FontDialog>([&](FontDialog& d) {
            d.Font = chosenFont;
            d.setModalResult(mrOk);
        });
        f.productFontClick();
        closeWithEsc(f);
    });
    ASSERT_TRUE(form.editSettings());

    Options expected = optionsA;
    expected.everytime = false;
    expected.everyday = true;
    expected.totalBackup = 3;
    expected.totalSaleBackup = 12;
    expected.poID = 5;
    expected.soID = -6;
    expected.quotationID = 7;
    expected.deliveryID = 8;
    for (bool* b : {&expected.useDeliveryID, &expected.inPO, &expected.displayBarcode,
                    &expected.allowNegative, &expected.displayCost, &expected.allowSamePID,
                    &expected.jumpCustomer, &expected.displayDrawer, &expected.showFirstCategory,
                    &expected.allowNegativeSale, &expected.saleDate, &expected.showSI,
                    &expected.inputPrice, &expected.useReader, &expected.poNegative,
                    &expected.enterCustomer, &expected.saveOpenDrawer}) {
        *b = !*b;
    }
    expected.dec_len = -1;
    expected.priceDisplay = 0;
    expected.discountWarn = 30;
    expected.discountRate = 7.25f;
    expected.printReceipt = false;
    expected.printCount = 4;
    expected.receiptType = receiptJewellery;
    expected.deliveryDay = 0;
    expected.cashier_port = drawerLpt1;
    expected.cashPrinter = 0;
    expected.display_port = 8;
    expected.mainColor = 0x00563412;
    const LOGFONT base = *LOGFONT::fromBytes(mingLiu16Bold.data(), mingLiu16Bold.size());
    const auto fontBytes = logFontFromFont(chosenFont, base).toBytes();
    expected.productFont.assign(fontBytes.begin(), fontBytes.end());
    ASSERT_EQ(expected.productFont.size(), 60u);
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(decimalLength, -1);
    EXPECT_EQ(cashPrinterIndex, 0);

    // Shown again: the controls read what was stored.
    runner.expect<TSettingForm>([&](TSettingForm& f) {
        EXPECT_EQ(f.totalSaleBackup->text(), "12");
        EXPECT_EQ(f.soID->text(), "-6");
        EXPECT_EQ(f.dec_len->currentIndex(), -1);
        EXPECT_EQ(f.receiptTypeGroup->checkedId(), -1);
        EXPECT_EQ(f.display_port->itemIndex(), 8);
        EXPECT_EQ(f.discountRate->text(), "7.25");
        closeWithEsc(f);
    });
    ASSERT_TRUE(form.editSettings());
    EXPECT_EQ(stored(), expected);
}

// A value that does not convert, or a backup count below 1, is named in a message and keeps
// the window open on its tab; corrected, the window closes and stores. Left wrong all the
// same, nothing of either record is stored.
TEST_F(SettingsWindow, BadValuesKeepTheWindowOpenAndStoreNothing) {
    store(optionsA);
    const auto before = rows();
    TSettingForm form(nullptr, db);
    const struct {
        QLineEdit* TSettingForm::*box;
        const char* text;
        const char* message;
        int tab;
    } cases[] = {
        {&TSettingForm::totalBackup, "0", "「每日保留數目」必須是 1 至 32767 的整數.", 0},
        {&TSettingForm::totalSaleBackup, "-1", "「每次銷售保留數目」必須是 1 至 32767 的整數.", 0},
        {&TSettingForm::totalBackup, "40000", "「每日保留數目」必須是 1 至 32767 的整數.", 0},
        {&TSettingForm::soID, "12a", "「銷售編號」必須是整數.", 1},
        {&TSettingForm::poID, "", "「採購編號」必須是整數.", 1},
        {&TSettingForm::discountWarn, "200", "「銷售折扣警告比率」必須是 -128 至 127 的整數.", 1},
        {&TSettingForm::discountRate, "1,5", "「銷售固定折扣比率」必須是數字.", 1},
        {&TSettingForm::printCount, "1.5", "「列印張數」必須是 -128 至 127 的整數.", 3},
        {&TSettingForm::deliveryDay, "九", "「預設送貨天數」必須是整數.", 3},
        {&TSettingForm::regName, "  ", "「公司名稱」不能空白.", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        runner.expect<TSettingForm>([&](TSettingForm& f) {
            QLineEdit* box = f.*(c.box);
            const QString good = box->text();
            f.PageControl1->setCurrentIndex(6);
            box->setText(QString::fromUtf8(c.text));
            runner.expectMessage(QString::fromUtf8(c.message));
            closeWithEsc(f);
            EXPECT_EQ(f.modalResult(), mrNone);  // still open
            EXPECT_EQ(f.PageControl1->currentIndex(), c.tab);
            box->setText(good);
            closeWithEsc(f);
            EXPECT_EQ(f.modalResult(), mrCancel);
        });
        EXPECT_TRUE(form.editSettings());
        EXPECT_EQ(rows(), before);
    }

    // The runner lets a script leave the window open with a bad value: nothing is stored.
    runner.expect<TSettingForm>([&](TSettingForm& f) {
        f.everyday->setChecked(true);
        f.deliveryID->setText("x");
        runner.expectMessage("「送貨單編號」必須是整數.");
        closeWithEsc(f);
    });
    EXPECT_FALSE(form.editSettings());
    EXPECT_EQ(rows(), before);
}

// The shop's name typed in the settings window is stored, shows at once in the main window's
// banner, and replaces the sample company names in the layouts, stored or still the design's;
// a company line the shop wrote itself stays.
TEST_F(SettingsWindow, ShopNameReachesTheBannerAndTheSampleLayoutLines) {
    zenkaBuffer texts;
    {
        dbCursor<ReceiptSetup> a4(dbAnyCursor::dbCursorForUpdate);
        ASSERT_EQ(a4.select(), 1);
        a4.get()->page.english = texts.add("Chan Kee Store");
        a4.update();
        db.commit();
    }
    TSettingForm form(nullptr, db);
    TMainForm main(nullptr);
    settingForm = &form;
    runner.expect<TSettingForm>([&](TSettingForm& f) {
        EXPECT_EQ(f.regName->text(), "示範有限公司");
        f.regName->setText("  陳記士多  ");
        closeWithEsc(f);
    });
    main.systemActionExecute();
    settingForm = nullptr;

    EXPECT_EQ(main.regName->text(), "陳記士多");
    EXPECT_EQ(storedShopName(), "陳記士多");
    {
        dbCursor<POSReceiptSetup> roll;
        ASSERT_EQ(roll.select(), 1);
        EXPECT_STREQ(roll.get()->chinese, "陳記士多");
        EXPECT_STREQ(roll.get()->english, "陳記士多");
        dbCursor<ReceiptSetup> a4;
        ASSERT_EQ(a4.select(), 1);
        EXPECT_STREQ(a4.get()->page.chinese, "陳記士多");
        EXPECT_STREQ(a4.get()->page.english, "Chan Kee Store");
    }
    DeliverySetup delivery;
    fillDefaultDeliverySetup(delivery, texts, -1);
    EXPECT_STREQ(delivery.page.chinese, "陳記士多");
    db.commit();
    EXPECT_TRUE(fileConsistent());
}

// Cancelling the folder picker empties the backup folder; OK takes the picker's folder.
TEST_F(SettingsWindow, FolderPicker) {
    TSettingForm form(nullptr, db);
    form.path->setText("/old");
    runner.expect<TFolderSelectForm>([](TFolderSelectForm& picker) {
        picker.folder->setText("/backups/shop.d");
        picker.setModalResult(mrOk);
    });
    form.pathButtonClick();
    EXPECT_EQ(form.path->text(), "/backups/shop.d");
    runner.expect<TFolderSelectForm>([](TFolderSelectForm& picker) { picker.setModalResult(mrCancel); });
    form.pathButtonClick();
    EXPECT_EQ(form.path->text(), "");
}

// The per-sale archives' folder is refused as the backup folder however it is named (another
// spelling, a link to it): the daily archives would take its archives' names. The folder
// chosen before stays; another folder is taken.
TEST_F(SettingsWindow, TheSaleFolderIsRefusedAsTheBackupFolder) {
    ASSERT_TRUE(QDir().mkpath(pathOf("sale")));
    ASSERT_TRUE(QDir().mkpath(pathOf("daily")));
    ASSERT_TRUE(QFile::link(pathOf("sale"), pathOf("sales link")));
    TSettingForm form(nullptr, db);
    form.path->setText("/old");
    auto choose = [this, &form](const QString& folder) {
        runner.expect<TFolderSelectForm>([folder](TFolderSelectForm& picker) {
            picker.folder->setText(folder);
            picker.setModalResult(mrOk);
        });
        form.pathButtonClick();
    };
    for (const QString& spelling : {pathOf("sale"), base + "/./sale/", pathOf("daily/../sale"),
                                    pathOf("sales link")}) {
        SCOPED_TRACE(spelling.toStdString());
        runner.expectMessage("這是每次銷售備份的資料夾, 每日備份不能使用它 "
                             "(兩者的備份檔案名稱相同, 會互相覆蓋). 請選擇另一個資料夾.");
        choose(spelling);
        EXPECT_EQ(form.path->text(), "/old");
    }
    EXPECT_EQ(runner.shownCount(), 8);  // each picker and its refusal
    choose(pathOf("daily"));
    EXPECT_EQ(form.path->text(), pathOf("daily"));
}

// The cash balance takes thousands separators; text that is no amount is refused; cancel
// changes nothing.
TEST_F(SettingsWindow, CashBalance) {
    TSettingForm form(nullptr, db);
    runner.expectInput("請輸入現金結餘:", QString("1,234.5"));
    form.XiButton1Click();
    EXPECT_DOUBLE_EQ(config().cash, 1234.5);
    runner.expectInput("請輸入現金結餘:", QString("12元"));
    runner.expectMessage("「現金結餘」必須是數字.");
    form.XiButton1Click();
    runner.expectInput("請輸入現金結餘:", std::nullopt);
    form.XiButton1Click();
    EXPECT_DOUBLE_EQ(config().cash, 1234.5);
}

namespace {

// A key pressed where the keyboard is in window, as the user presses it.
void pressKey(QWidget& window, Qt::Key key) {
    QWidget* at = QApplication::focusWidget();
    if (!at || at->window() != &window) at = window.focusWidget();
    QTest::keyClick(at ? at : &window, key);
}

// The keyboard put in box, on its page, its text selected to be typed over.
void typeOver(TSettingForm& f, QLineEdit* box) {
    for (QWidget* w = box->parentWidget(); w; w = w->parentWidget())
        if (const int page = f.PageControl1->indexOf(w); page >= 0) f.PageControl1->setCurrentIndex(page);
    box->setFocus(Qt::TabFocusReason);
    box->selectAll();
}

const char* const shortCode = "47110001";

}  // namespace

// A scanner set to a slower pace, or to end its code with Tab or with nothing, is never seen
// to burst: its code lands in the drawer's balance or in the days of a delivery as a number.
// It is asked about wherever its keys end (Return, Tab, the prompt's F4, the window's Esc that
// stores), and 否 stores nothing of it: the box shows what it held, the drawer keeps its
// balance to the cent and the settings their days.
TEST_F(SettingsWindow, ACodeInTheDrawerBalanceOrTheDeliveryDaysIsAskedAboutAndNoStoresNothing) {
    store(optionsA);
    changeConfig([](Config& c) {
        static std::string name = "香港九龍灣宏照道企業廣場五期二座十樓李小明電器貿易有限公司總店";
        c.regName = name.data();
        c.cash = 183354.40;
    });
    const auto before = rows();
    TSettingForm form(nullptr, db);
    const QString code = QString::fromUtf8(shortCode);
    const struct {
        const char* what;
        int gapMs;
        KeySuffix suffix;
        bool pictures;  // of both questions, when pictures are taken
    } scans[] = {
        {"60 ms, Return", 60, KeySuffix::returnKey, true}, {"80 ms, Return", 80, KeySuffix::returnKey, false},
        {"60 ms, Tab", 60, KeySuffix::tab, false},         {"80 ms, Tab", 80, KeySuffix::tab, false},
        {"60 ms, unended", 60, KeySuffix::none, false},    {"80 ms, unended", 80, KeySuffix::none, false},
    };
    for (const auto& scan : scans) {
        SCOPED_TRACE(scan.what);
        runner.expect<TSettingForm>([&](TSettingForm& f) {
            // 清除 -> 設定現金結餘.
            f.PageControl1->setCurrentIndex(2);
            runner.expect<TInputForm>([&](TInputForm& prompt) {
                EXPECT_EQ(prompt.msg->text(), "請輸入現金結餘:");
                runner.expectConfirm(QStringLiteral("現金結餘是否47110001嗎?"), false,
                                     scan.pictures ? "setting-cash-question.png" : nullptr);
                typeAtPace(&prompt, code, scan.gapMs, scan.suffix);
                if (scan.suffix == KeySuffix::none) pressKey(prompt, Qt::Key_F4);
                EXPECT_EQ(prompt.modalResult(), mrNone) << "the prompt took the code";
                EXPECT_EQ(prompt.inputText->text(), "");
                pressKey(prompt, Qt::Key_Escape);
            });
            f.XiButton1->click();
            EXPECT_EQ(QString::number(config().cash, 'f', 2), "183354.40");

            typeOver(f, f.deliveryDay);
            runner.expectConfirm(QStringLiteral("預設送貨天數是否47110001嗎?"), false,
                                 scan.pictures ? "setting-days-question.png" : nullptr);
            typeAtPace(&f, code, scan.gapMs, scan.suffix);
            // The window stores as it closes: its Esc is its save.
            if (scan.suffix == KeySuffix::none) pressKey(f, Qt::Key_Escape);
            EXPECT_EQ(f.modalResult(), mrNone) << "closed with the code";
            EXPECT_EQ(f.deliveryDay->text(), "3");
            closeWithEsc(f);
            EXPECT_EQ(f.modalResult(), mrCancel);
        });
        EXPECT_TRUE(form.editSettings());
        EXPECT_EQ(stored().deliveryDay, 3);
        EXPECT_EQ(rows(), before);
        EXPECT_EQ(QString::number(config().cash, 'f', 2), "183354.40");
    }
}

// Numbers typed by hand are taken as typed up to their box's bound, without a word (a
// question there would be unexpected and fail the test), and codes whatever their length; a
// little above the bound they are asked about, and 是 takes them.
TEST_F(SettingsWindow, NumbersTypedByHandUpToTheirBoundAreTakenAndAboveItAsked) {
    store(optionsA);
    TSettingForm form(nullptr, db);
    const struct {
        QLineEdit* TSettingForm::*box;  // nullptr: the prompt of 設定現金結餘
        const char* typed;
        const char* question;  // nullptr: taken without one
        std::function<double()> stored;
        double expected;
    } cases[] = {
        {&TSettingForm::deliveryDay, "3660", nullptr, [&] { return double(stored().deliveryDay); }, 3660},
        {&TSettingForm::deliveryDay, "3661", "預設送貨天數是否3661嗎?", [&] { return double(stored().deliveryDay); }, 3661},
        {&TSettingForm::totalBackup, "1000", nullptr, [&] { return double(stored().totalBackup); }, 1000},
        {&TSettingForm::totalSaleBackup, "1001", "每次銷售保留數目是否1001嗎?",
         [&] { return double(stored().totalSaleBackup); }, 1001},
        {&TSettingForm::printCount, "99", nullptr, [&] { return double(stored().printCount); }, 99},
        {&TSettingForm::discountWarn, "100", nullptr, [&] { return double(stored().discountWarn); }, 100},
        {&TSettingForm::discountRate, "12.5", nullptr, [&] { return double(stored().discountRate); }, 12.5},
        {&TSettingForm::soID, "202612345", nullptr, [&] { return double(stored().soID); }, 202612345},
        {&TSettingForm::deliveryID, shortCode, nullptr, [&] { return double(stored().deliveryID); }, 47110001},
        {nullptr, "1,000,000.00", nullptr, [&] { return config().cash; }, 1000000},
        {nullptr, "1,000,000.01", "現金結餘是否1,000,000.01嗎?", [&] { return config().cash; }, 1000000.01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString typed = QString::fromUtf8(c.typed);
        if (c.box) {
            runner.expect<TSettingForm>([&](TSettingForm& f) {
                typeOver(f, f.*(c.box));
                if (c.question) runner.expectConfirm(QString::fromUtf8(c.question), true);
                typeAtPace(&f, typed, personGapMs, KeySuffix::tab);
                EXPECT_EQ((f.*(c.box))->text(), typed);
                closeWithEsc(f);
            });
            EXPECT_TRUE(form.editSettings());
        } else {
            runner.expect<TInputForm>([&](TInputForm& prompt) {
                if (c.question) runner.expectConfirm(QString::fromUtf8(c.question), true);
                typeAtPace(&prompt, typed, personGapMs, KeySuffix::returnKey);
                EXPECT_EQ(prompt.modalResult(), mrOk);
            });
            form.XiButton1Click();
        }
        EXPECT_EQ(QString::number(c.stored(), 'f', 2), QString::number(c.expected, 'f', 2));
    }
}

// "USB Default" shows the printer list; the drawer test uses the printer chosen there before
// the window is closed.
TEST_F(SettingsWindow, DrawerTestOnTheChosenPrinter) {
    TSettingForm form(nullptr, db);
    EXPECT_EQ(form.printer->currentText(), "Office");  // the system's default printer
    form.cashier_port->setItemIndex(drawerUsbDefault);
    EXPECT_FALSE(form.cashPanel->isHidden());
    form.printer->setCurrentIndex(0);
    form.openButtonClick();
    EXPECT_EQ(cashPrinterIndex, 0);
    ASSERT_EQ(spooler.jobs.size(), 1u);
    EXPECT_EQ(spooler.jobs[0].printer, "Receipt");
    form.cashier_port->setItemIndex(drawerNone);
    EXPECT_TRUE(form.cashPanel->isHidden());
}

// The drawer printer is kept by its name: found wherever it now stands in the list, shown
// as none when it is gone (its name kept, nothing kicked elsewhere), stored anew by name once
// another is chosen.
TEST_F(SettingsWindow, DrawerPrinterByItsName) {
    zenkaBuffer names;
    struct Case {
        const char* stored;
        int32_t place;
        const char* shown;
        const char* chosen;  // picked in the list before closing; nullptr: untouched
        const char* kept;
    };
    const Case cases[] = {
        {"Office", 0, "Office", nullptr, "Office"},
        {"Gone", 1, "", nullptr, "Gone"},
        {"Gone", 1, "", "Receipt", "Receipt"},
    };
    TSettingForm form(nullptr, db);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " / " + (c.chosen ? c.chosen : "untouched"));
        {
            dbCursor<Setting> settings(dbAnyCursor::dbCursorForUpdate);
            ASSERT_EQ(settings.select(), 1);
            settings.get()->cashPrinterName = names.add(c.stored);
            settings.get()->cashPrinter = c.place;
            settings.update();
            db.commit();
        }
        runner.expect<TSettingForm>([&](TSettingForm& f) {
            EXPECT_EQ(f.printer->currentText(), QString::fromUtf8(c.shown));
            if (c.chosen) f.printer->setCurrentIndex(f.printer->findText(c.chosen));
            closeWithEsc(f);
        });
        EXPECT_TRUE(form.editSettings());
        EXPECT_EQ(cashPrinterName, c.kept);
        dbCursor<Setting> settings;
        ASSERT_EQ(settings.select(), 1);
        EXPECT_STREQ(settings.get()->cashPrinterName, c.kept);
        db.commit();
    }
    cashPrinterName.clear();
}

// The help page opens when it exists, and a shop without it is told which file is missing;
// the setup windows of other areas open through their
// openers, the price list committing on OK and rolling back otherwise; without an opener a
// button does nothing.
TEST_F(SettingsWindow, HelpAndSetupWindows) {
    TSettingForm form(nullptr, db);
    runner.expectMessage(QStringLiteral("沒有安裝說明檔案: ") + pathOf("help/setting.htm"));
    form.helpAction->execute();
    EXPECT_TRUE(env.opened.isEmpty());
    ASSERT_TRUE(QDir().mkpath(pathOf("help")));
    ASSERT_TRUE(writeFile(pathOf("help/setting.htm"), "<html></html>"));
    form.helpAction->execute();
    EXPECT_EQ(env.opened, QStringList{pathOf("help/setting.htm")});

    form.a4Button->click();  // nothing registered: nothing happens
    int opened = 0;
    bool closeWithOk = false;
    setSetupWindowOpener(SetupWindow::priceList, [&](QWidget* owner) {
        EXPECT_EQ(owner, &form);
        ++opened;
        Unit unit;
        unit.name = const_cast<char*>("箱");
        insert(unit);
        return closeWithOk;
    });
    setSetupWindowOpener(SetupWindow::a4Receipt, [&](QWidget*) { return ++opened, true; });
    const int units = shopTest::countOf<Unit>();
    db.commit();
    form.priceButton->click();
    EXPECT_EQ(shopTest::countOf<Unit>(), units);
    closeWithOk = true;
    form.priceButton->click();
    db.rollback();
    EXPECT_EQ(shopTest::countOf<Unit>(), units + 1);
    db.commit();
    form.a4Button->click();
    EXPECT_EQ(opened, 3);
    setSetupWindowOpener(SetupWindow::priceList, nullptr);
    setSetupWindowOpener(SetupWindow::a4Receipt, nullptr);
}

namespace {

// What a 1024x768 screen leaves a window inside its frame and title bar, when the window
// manager opens it 20 lines down, as it opened this one.
constexpr QSize screenRoom(1024, 768 - 32 - 20);

// Every visible button, box and label of window lies whole inside it.
void expectControlsInside(const QWidget& window) {
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&window)) continue;
        if (!qobject_cast<const QAbstractButton*>(w) && !qobject_cast<const QLineEdit*>(w) &&
            !qobject_cast<const QComboBox*>(w) && !qobject_cast<const QLabel*>(w))
            continue;
        const QRect rect(w->mapTo(&window, QPoint(0, 0)), w->size());
        EXPECT_TRUE(window.rect().contains(rect)) << w->metaObject()->className() << " at " << rect.y();
    }
}

}  // namespace

// On a 1024x768 screen the window, with a long shop name and a printer of a long name, fits
// on every page, title bar included, and so do the folder picker, colour and font dialogs it
// opens.
TEST_F(SettingsWindow, FitsA1024x768Screen) {
    struct LongNamedQueues : TwoQueues {
        std::vector<std::string> printerNames() override {
            return {"Receipt", "HP_LaserJet_Professional_M1217nfw_MFP_USB_CN12345678"};
        }
    } longNames;
    changeConfig([&](Config& c) {
        static std::string name = "香港九龍灣宏照道企業廣場五期二座十樓李小明電器貿易有限公司總店";
        c.regName = name.data();
    });
    TSettingForm form(nullptr, db);
    runner.expect<TSettingForm>([&](TSettingForm& shown) {
        shown.cashier_port->setItemIndex(drawerUsbDefault);  // the printer list shows
        shown.show();
        QApplication::processEvents();
        for (int page = 0; page < shown.PageControl1->count(); ++page) {
            SCOPED_TRACE(shown.PageControl1->tabText(page).toStdString());
            shown.PageControl1->setCurrentIndex(page);
            QApplication::processEvents();
            EXPECT_LE(shown.width(), screenRoom.width());
            EXPECT_LE(shown.height(), screenRoom.height());
            expectControlsInside(shown);
        }
        runner.expect<TFolderSelectForm>([](TFolderSelectForm& picker) {
            picker.show();
            QApplication::processEvents();
            EXPECT_LE(picker.width(), screenRoom.width());
            EXPECT_LE(picker.height(), screenRoom.height());
            picker.setModalResult(mrCancel);
        });
        shown.pathButton->click();
        auto fits = [](Form& dialog) {
            dialog.show();
            QApplication::processEvents();
            EXPECT_LE(dialog.width(), screenRoom.width()) << dialog.metaObject()->className();
            EXPECT_LE(dialog.height(), screenRoom.height()) << dialog.metaObject()->className();
            dialog.setModalResult(mrCancel);
        };
        runner.expect<ColorDialog>(fits);
        shown.mainColorClick();
        runner.expect<FontDialog>(fits);
        shown.productFontClick();
        closeWithEsc(shown);
    });
    form.editSettings();
}
