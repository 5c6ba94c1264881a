// The design values of the shop's document layouts (application shell).
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"

#include "defaultlayouts.h"

#include <array>
#include <filesystem>
#include <string_view>

#include "big5.h"
#include "ui/logfont.h"

namespace {

// Character sets of the stored fonts.
constexpr uint8_t defaultCharSet = 1;
constexpr uint8_t chineseBig5CharSet = 136;

constexpr int32_t regularWeight = 400;
constexpr int32_t boldWeight = 700;

enum class Weight { regular, bold };

// A stored font as the Windows font dialog leaves it for a face at a pixel height: the
// height negative (character height), every other field its default. The face name is
// stored in the bytes Windows gives it: Big5 for the Chinese faces.
void fillFont(dbArray<signed char>& font, std::string_view face, int pixels, Weight weight) {
    LOGFONT logFont;
    logFont.lfHeight = -pixels;
    logFont.lfWeight = weight == Weight::bold ? boldWeight : regularWeight;
    // The character set follows the converted bytes: any byte at or above 0x80 marks a Big5 face,
    // so Arial and Times New Roman keep the default set and the mingLiu face takes the Big5 set.
    const std::string faceBytes = toBig5(face);
    bool ascii = true;
    for (unsigned char c : faceBytes) ascii = ascii && c < 0x80;
    logFont.lfCharSet = ascii ? defaultCharSet : chineseBig5CharSet;
    // At most sizeof - 1 bytes are copied, so a longer face name is cut short and the last byte of
    // lfFaceName is never written here.
    faceBytes.copy(logFont.lfFaceName, sizeof logFont.lfFaceName - 1);
    const auto bytes = logFont.toBytes();
    // The record's array receives the serialised LOGFONT bytes, reinterpreted as signed char to
    // match the dbArray element type.
    font.assign(reinterpret_cast<const signed char*>(bytes.data()), bytes.size());
}

// Converted to Big5 bytes by fillFont before it is stored.
constexpr std::string_view mingLiu = "細明體";
constexpr std::string_view arial = "Arial";
constexpr std::string_view timesNewRoman = "Times New Roman";

// The sample texts every layout window starts with.
constexpr const char* sampleChineseName = "翠鳶科技公司";
// The two sample names are also what isSampleName matches, so renameSampleCompany changes only
// layouts that still show them.
constexpr const char* sampleEnglishName = "Zenka Technology Company";
constexpr const char* sampleAddress =
    "         香港九龍觀塘道 388 號 翠鳶中心 12 樓\n"
    "電話: 2345 6789   電郵: info@zenka.com.hk   網址: www.zenka.com.hk";
constexpr const char* sampleFoot =
    "顧客注意事項:\n"
    "(1) 所有退還之貨品, 請於七天內, 帶同發票到任何分店辦理\n"
    "(2) 所有貨品概不退回現金, 只能換同等價值貨品\n"
    "(3) 本公司保留拒絕退換個別貨品之權利";
constexpr const char* receiptTitle = "收據";
constexpr const char* deliveryTitle = "送貨單";
constexpr const char* purchaseOrderTitle = "採購訂單";
constexpr const char* quotationTitle = "報價單";
constexpr const char* purchaseOrderFoot =
    "顧客注意事項:\n"
    "(1) 所有退還之貨品, 請於七天內辦理\n"
    "(2) 本公司保留拒絕退換個別貨品之權利";
// The captions of the purchase order's signature block, spaced over its rule.
constexpr const char* purchaseOrderSign = "   製單      檢驗      批核   ";
constexpr const char* rollReceiptFoot = "       歡迎再次光臨\n** THANK YOU - COME AGAIN **";

// The printer the Excel template is printed on unless the shop chooses another: the PDF
// printer of CUPS (cups-pdf).
constexpr const char* defaultExcelPrinter = "PDF";

}  // namespace

CompanyNames defaultCompanyNames() {
    dbCursor<Config> config;
    // Only the first Config row is read; no row, a null regName, an empty name or firstRunShopName
    // all fall through to the sample names.
    if (config.select() > 0 && config.get()->regName != nullptr) {
        const std::string name = config.get()->regName;
        // The one stored name fills both the Chinese and the English line.
        if (!name.empty() && name != firstRunShopName) return {name, name};
    }
    return {sampleChineseName, sampleEnglishName};
}

namespace {

// Null, and any text that is not exactly one of the two sample strings (a sample name with words
// added, say), is not a sample name, so that line is kept.
bool isSampleName(const char* text) {
    return text != nullptr &&
           (std::string_view(text) == sampleChineseName || std::string_view(text) == sampleEnglishName);
}

// The two company lines of every stored record of T, reached through lines(record).
template <class T, class Lines>
void renameSampleLines(const std::string& name, zenkaBuffer& texts, Lines lines) {
    // The cursor is opened for update so that layouts.update() can write the changed record back;
    // with no records of T nothing happens.
    dbCursor<T> layouts(dbAnyCursor::dbCursorForUpdate);
    if (layouts.select() <= 0) return;
    for (T* layout = layouts.first(); layout != nullptr; layout = layouts.next()) {
        bool changed = false;
        // lines gives pointers to the record's own char* fields, so assigning through them changes
        // the cursor's current record in place.
        for (char** line : lines(*layout)) {
            // Each line is checked on its own: a record whose English line the shop rewrote still
            // has a sample Chinese line replaced.
            if (!isSampleName(*line)) continue;
            *line = texts.add(name);
            changed = true;
        }
        // Only records that had at least one sample line are written back.
        if (changed) layouts.update();
    }
}

// The four page layouts keep their company lines in their nested page member, so one lambda
// reaches them for every T.
template <class T>
void renamePageLayouts(const std::string& name, zenkaBuffer& texts) {
    renameSampleLines<T>(name, texts, [](T& r) {
        return std::array<char**, 2>{&r.page.chinese, &r.page.english};
    });
}

}  // namespace

void renameSampleCompany(const std::string& name, zenkaBuffer& texts) {
    // The roll receipt holds its company lines directly rather than in a PageLayout, so it needs a
    // lambda of its own.
    renameSampleLines<POSReceiptSetup>(name, texts, [](POSReceiptSetup& r) {
        return std::array<char**, 2>{&r.chinese, &r.english};
    });
    renamePageLayouts<ReceiptSetup>(name, texts);
    renamePageLayouts<DeliverySetup>(name, texts);
    renamePageLayouts<QuotationSetup>(name, texts);
    renamePageLayouts<POReceiptSetup>(name, texts);
}

void fillLoginWindowFont(dbArray<signed char>& font) {
    fillFont(font, mingLiu, 16, Weight::regular);
}

void fillDefaultPOSReceiptSetup(POSReceiptSetup& r, zenkaBuffer& texts, int32_t printerIndex) {
    // defaultCompanyNames reads Config, so a new roll receipt takes the shop's entered name when
    // there is one.
    const CompanyNames names = defaultCompanyNames();
    r.chinese = texts.add(names.chinese);
    r.chineseLeft = 17;
    r.chineseTop = 1;
    r.chineseColor = windowTextColor;
    fillFont(r.chineseFont, mingLiu, 19, Weight::bold);

    r.english = texts.add(names.english);
    r.englishLeft = 7;
    r.englishTop = 7;
    r.englishColor = windowTextColor;
    fillFont(r.englishFont, mingLiu, 16, Weight::bold);

    r.title = texts.add(receiptTitle);
    r.titleLeft = 27;
    r.titleTop = 13;
    r.titleColor = windowTextColor;
    fillFont(r.titleFont, mingLiu, 24, Weight::bold);

    r.foot = texts.add(rollReceiptFoot);
    r.footLeft = 13;
    r.footColor = windowTextColor;
    fillFont(r.footFont, mingLiu, 11, Weight::regular);

    r.pageWidth = 80;
    r.tableLeft = 2;
    r.tableTop = 33;
    r.tableHeight = 15;
    r.tableColor = windowTextColor;
    fillFont(r.tableFont, mingLiu, 11, Weight::regular);

    // The code and discount columns take the posColumnNotPrinted marker rather than a width; the
    // other four columns get widths.
    r.idWidth = posColumnNotPrinted;
    r.productWidth = 100;
    r.unitPriceWidth = 50;
    r.quantityWidth = 40;
    r.priceWidth = 60;
    r.discountWidth = posColumnNotPrinted;
    r.charCount = 16;

    r.printer = printerIndex;
    r.printLine = true;
    r.printMark = false;
    r.printRemark = false;
    r.isChinese = true;
    r.discountRate = posDiscountRate;

    r.imageLeft = 10;
    r.imageTop = 5;
    r.image.clear();
}

namespace {

// The page shape every document layout starts from, with the delivery note's values; the
// other documents move the foot and the title and set values of their own.
void fillDefaultPageLayout(PageLayout& p, zenkaBuffer& texts, int32_t printerIndex,
                           const char* title) {
    // Every value written here is the delivery note's; the callers that differ overwrite fields
    // after this call, so their assignments must come after it.
    const CompanyNames names = defaultCompanyNames();
    p.chinese = texts.add(names.chinese);
    p.chineseLeft = 85;
    p.chineseTop = 10;
    p.chineseColor = windowTextColor;
    fillFont(p.chineseFont, mingLiu, 27, Weight::bold);

    p.english = texts.add(names.english);
    p.englishLeft = 70;
    p.englishTop = 17;
    p.englishColor = windowTextColor;
    fillFont(p.englishFont, mingLiu, 21, Weight::bold);

    p.address = texts.add(sampleAddress);
    p.addressLeft = 60;
    p.addressTop = 25;
    p.addressColor = windowTextColor;
    fillFont(p.addressFont, timesNewRoman, 13, Weight::regular);

    p.foot = texts.add(sampleFoot);
    p.footLeft = 100;
    p.footTop = 120;
    p.footColor = windowTextColor;
    fillFont(p.footFont, mingLiu, 11, Weight::regular);

    p.title = texts.add(title);
    p.titleLeft = 95;
    p.titleTop = 35;
    p.titleColor = windowTextColor;
    fillFont(p.titleFont, mingLiu, 32, Weight::bold);

    p.tableLeft = 10;
    p.tableTop = 50;
    p.row = 10;
    p.tableHeight = 20;
    p.tableColor = windowTextColor;
    // Arial stays for the delivery note and the quotation; the A4 receipt and the purchase order
    // replace it with mingLiu at 13 pixels after this call.
    fillFont(p.tableFont, arial, 13, Weight::regular);

    p.image.clear();
    p.imageLeft = 10;
    p.imageTop = 5;
    p.pageHeight = 145;
    p.pageWidth = 210;
    p.printer = printerIndex;
}

// The A4 receipt, the purchase order and the quotation keep their foot and title here.
void moveFootAndTitleLeft(PageLayout& p) {
    // Against the delivery note's values the foot moves from 100 to 10 and the title from 95 to
    // 100.
    p.footLeft = 10;
    p.titleLeft = 100;
}

}  // namespace

void insertReceiptColumnWidths() {
    auto add = [](int column, int16_t width) {
        ColWidth w;
        // Nothing checks for existing rows of gridSaleLines: each call inserts eight more, one for
        // column 0 and seven for the table.
        w.type = gridSaleLines;
        w.col = int8_t(column);
        w.width = width;
        insert(w);
    };
    add(0, 1);
    // Table column c goes to grid column c + 1: the code width 130 to column 1, the name width 205
    // to column 2, the net amount 85 to column 7.
    for (int c = 0; c < receiptColumnCount; ++c) add(c + 1, receiptColumnWidths[c]);
}

void fillDefaultReceiptSetup(ReceiptSetup& r, zenkaBuffer& texts, int32_t printerIndex) {
    PageLayout& p = r.page;
    fillDefaultPageLayout(p, texts, printerIndex, receiptTitle);
    moveFootAndTitleLeft(p);
    // Below the table of ten rows, with room under it for a two-line remark.
    p.footTop = a4ReceiptFootTop;
    // Set after fillDefaultPageLayout so that it replaces that function's Arial table font.
    fillFont(p.tableFont, mingLiu, 13, Weight::regular);

    r.printMethod = true;
    r.printEmployee = true;
    r.printRemark = true;
    r.printBorder = false;
    r.isChinese = true;
    r.fixedRow = true;
    r.printBox = false;
}

void fillDefaultDeliverySetup(DeliverySetup& r, zenkaBuffer& texts, int32_t printerIndex) {
    fillDefaultPageLayout(r.page, texts, printerIndex, deliveryTitle);
}

void fillDefaultPOReceiptSetup(POReceiptSetup& r, zenkaBuffer& texts, int32_t printerIndex) {
    PageLayout& p = r.page;
    fillDefaultPageLayout(p, texts, printerIndex, purchaseOrderTitle);
    moveFootAndTitleLeft(p);
    // The purchase order's shorter foot replaces the sample foot that fillDefaultPageLayout wrote.
    p.foot = texts.add(purchaseOrderFoot);
    // The table starts at 60 rather than 50, with row 5 rather than 10; the signature captions sit
    // at left 110, top 130.
    p.tableTop = 60;
    p.row = 5;
    fillFont(p.tableFont, mingLiu, 13, Weight::regular);

    r.type = poReceiptPurchaseOrder;
    r.sign = texts.add(purchaseOrderSign);
    r.signLeft = 110;
    r.signTop = 130;
    r.signColor = windowTextColor;
    fillFont(r.signFont, mingLiu, 16, Weight::regular);
    r.fixedRow = true;
}

void fillDefaultQuotationSetup(QuotationSetup& r, zenkaBuffer& texts, int32_t printerIndex) {
    fillDefaultPageLayout(r.page, texts, printerIndex, quotationTitle);
    moveFootAndTitleLeft(r.page);
    r.printMethod = true;
    r.printEmployee = true;
    r.printRemark = true;
    r.printAddress = true;
    // Only the attention line's colour and font are set here; the quotation keeps
    // fillDefaultPageLayout's Arial table font.
    r.attnColor = windowTextColor;
    fillFont(r.attnFont, mingLiu, 16, Weight::regular);
}

void fillDefaultExcelFormat(ExcelFormat& r, zenkaBuffer& texts, const std::string& excelPath) {
    r.excel = texts.add(excelPath);
    // The header fields each name one cell of the template, such as B10 for the customer.
    r.customer = texts.add("B10");
    r.address1 = texts.add("B11");
    r.address2 = texts.add("B12");
    r.address3 = texts.add("");
    r.address4 = texts.add("");
    r.person = texts.add("B13");
    r.telephone = texts.add("B14");
    r.mobile = texts.add("");
    r.fax = texts.add("D14");
    r.page = texts.add("H10");
    r.date = texts.add("H11");
    r.id = texts.add("H12");
    r.payMethod = texts.add("H13");
    r.employee = texts.add("H14");
    r.remark = texts.add("A40");
    r.installDate = texts.add("");
    r.installTime = texts.add("");
    r.startLine = 17;
    r.endLine = 38;
    r.productId = texts.add("A");
    r.productName = texts.add("B");
    r.unit = texts.add("");
    r.quantity = texts.add("G");
    r.price = texts.add("H");
    r.discountRate = texts.add("");
    r.amount = texts.add("");
    r.discount = texts.add("I");
    r.totalAmount = texts.add("");
    r.deposit = texts.add("");
    r.balance = texts.add("");
    // The total cell I39 sits just under the last item row 38, and the remark cell A40 under that.
    r.total = texts.add("I39");
    r.receive = texts.add("");
    r.change = texts.add("");
    // The printer is stored as a name in the text pool, not as an index as the other layouts store
    // it.
    r.printer = texts.add(defaultExcelPrinter);
}

std::string defaultExcelTemplatePath(const std::string& baseFolder) {
    const std::string path = baseFolder + "/" + defaultExcelTemplateName;
    std::error_code error;
    // The error_code overload does not throw: a missing file, a folder of that name or an
    // unreadable path all give an empty result.
    return std::filesystem::is_regular_file(path, error) ? path : std::string();
}
