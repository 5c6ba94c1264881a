// The Excel template cell map (see excelformatform.h).
#include "globals.h"
#include "typedcursor.h"

#include "defaultlayouts.h"
#include "excelformatform.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <vector>

#include "layoutinput.h"
#include "ui/numbergate.h"
#include "settingform.h"
#include "shareddialogs.h"
#include "ui/controls.h"
#include "ui/environment.h"
#include "ui/filedialogs.h"
#include "zekexcel.h"
#include "ui/textentry.h"

namespace {

QFont pixelFont(const QString& family, int pixels) {
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

// The last row of a worksheet.
constexpr int lastSheetRow = 1048576;

QString text(const char* value) { return QString::fromUtf8(value ? value : ""); }

// A box holds a cell ("B10") or nothing.
void checkCell(const QLineEdit* edit, const QString& label) {
    // One capital letter, then a row of one to seven digits with no leading zero; the pattern
    // alone lets rows such as 9999999 through, so the row is also checked against lastSheetRow.
    // Example: "B10" captures "10" and passes; "A2000000" matches but 2000000 > 1048576 and
    // throws; "AA5" and "b10" fail the pattern.
    static const QRegularExpression cell(QStringLiteral("^[A-Z]([1-9][0-9]{0,6})$"));
    const QString value = edit->text().trimmed();
    // An empty box is allowed and gets no further check.
    if (value.isEmpty()) return;
    const QRegularExpressionMatch match = cell.match(value);
    // The error carries the failing box so showLayoutInputError can put the focus on it; the
    // const_cast is there because the error type holds a non-const widget pointer.
    if (!match.hasMatch() || match.captured(1).toInt() > lastSheetRow)
        throw LayoutInputError(const_cast<QLineEdit*>(edit),
                               QStringLiteral("「%1」必須是一個欄字母和行數, 例如 B10, 或留空.")
                                   .arg(label));
}

// A box holds a column letter or nothing.
void checkColumn(const QLineEdit* edit, const QString& label) {
    // Only one capital letter from A to Z is accepted, so a column past Z cannot be named here.
    static const QRegularExpression column(QStringLiteral("^[A-Z]$"));
    const QString value = edit->text().trimmed();
    if (!value.isEmpty() && !column.match(value).hasMatch())
        throw LayoutInputError(const_cast<QLineEdit*>(edit),
                               QStringLiteral("「%1」必須是一個欄字母, 例如 A, 或留空.").arg(label));
}

}  // namespace

// texts is the string pool that storeExcelFormat writes the record's texts through; it belongs to
// the window and lives as long as it does.
TExcelFormatForm::TExcelFormatForm(QWidget* owner)
    : Form(owner), texts(std::make_unique<zenkaBuffer>()) {
    setWindowTitle(QStringLiteral("Excel 格式設定"));
    setFont(pixelFont(QStringLiteral("細明體"), 16));
    resize(800, 600);

    // Every cell or column box is built the same way: capitals, code-kind input, and at most 90
    // pixels wide.
    auto cellEdit = [this] {
        auto* edit = new QLineEdit(this);
        setUpperCase(edit);
        // A cell's address ("B5") or a column's letter: the check of the window refuses any
        // other, so no bound.
        setNumberKind(edit, NumberKind::code);
        edit->setMaximumWidth(90);
        return edit;
    };
    excel = new QLineEdit(this);
    // The template path is set only through excelButtonClick; the grey base colour marks the box
    // as not for typing.
    excel->setReadOnly(true);
    {
        QPalette grey = excel->palette();
        grey.setColor(QPalette::Base, QColor(0xc0, 0xc0, 0xc0));
        excel->setPalette(grey);
    }
    customer = cellEdit();
    address1 = cellEdit();
    address2 = cellEdit();
    address3 = cellEdit();
    address4 = cellEdit();
    person = cellEdit();
    telephone = cellEdit();
    mobile = cellEdit();
    fax = cellEdit();
    page = cellEdit();
    date = cellEdit();
    id = cellEdit();
    payMethod = cellEdit();
    employee = cellEdit();
    remark = cellEdit();
    installDate = cellEdit();
    installTime = cellEdit();
    totalAmount = cellEdit();
    deposit = cellEdit();
    balance = cellEdit();
    total = cellEdit();
    receive = cellEdit();
    change = cellEdit();
    // The two row boxes are count boxes instead of cell boxes; their range is enforced only in
    // storeExcelFormat, with the start from 1 to 1048576 and the end from the start up.
    startLine = new QLineEdit(this);
    endLine = new QLineEdit(this);
    for (QLineEdit* edit : {startLine, endLine}) {
        edit->setMaximumWidth(90);
        setNumberKind(edit, NumberKind::count);
    }
    productId = cellEdit();
    productName = cellEdit();
    unit = cellEdit();
    quantity = cellEdit();
    price = cellEdit();
    discountRate = cellEdit();
    amount = cellEdit();
    discount = cellEdit();
    // The printer box is a plain box with no upper-casing and no number kind, so a printer name
    // keeps its case and spaces.
    printer = new QLineEdit(this);

    // Auto-default is turned off on each button, so none of them takes the default-button role
    // that Qt gives focused auto-default buttons in dialogs; the hint becomes a tooltip only when
    // one is given.
    auto button = [this](const QString& caption, const QString& hint = {}) {
        auto* b = new QPushButton(caption, this);
        if (!hint.isEmpty()) b->setToolTip(hint);
        b->setAutoDefault(false);
        return b;
    };
    excelButton = button(QStringLiteral("..."), QStringLiteral("設定Excel檔"));
    getButton = button(QStringLiteral("取"));
    saveButton = button(QStringLiteral("儲存"));
    cancelButton = button(QStringLiteral("取消"));
    helpButton = button(QStringLiteral("說明"));

    // --- layout ---
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(new QLabel(QStringLiteral("Excel 格式檔:"), this));
    pathRow->addWidget(excel, 1);
    pathRow->addWidget(excelButton);

    // Header cells sit in a four-column grid, with labels in columns 0 and 2 and boxes in 1 and 3;
    // the left list has 12 rows and the right 11, so the right side's last grid row stays empty.
    auto* cells = new QGridLayout;
    cells->setVerticalSpacing(2);
    struct Row {
        const char* label;
        QLineEdit* edit;
    };
    const std::vector<Row> leftRows = {
        {"客戶名稱:", customer}, {"地址一:", address1},    {"地址二:", address2},
        {"地址三:", address3},   {"地址四:", address4},    {"聯絡人:", person},
        {"聯絡電話:", telephone}, {"手提電話:", mobile},    {"傳真:", fax},
        {"安裝日期:", installDate}, {"安裝時間:", installTime}, {"備註:", remark}};
    const std::vector<Row> rightRows = {
        {"頁數:", page},        {"日期:", date},         {"銷售編號:", id},
        {"收款方式:", payMethod}, {"員工:", employee},     {"總額:", totalAmount},
        {"訂金:", deposit},     {"尚欠:", balance},      {"應收金額:", total},
        {"收取金額:", receive},  {"找贖:", change}};
    // A row's index in its list is its grid row, so reordering a list moves its boxes on screen;
    // this order is independent of the order used in loadExcelFormat and storeExcelFormat.
    for (size_t i = 0; i < leftRows.size(); ++i) {
        cells->addWidget(new QLabel(QString::fromUtf8(leftRows[i].label), this), int(i), 0,
                         Qt::AlignRight);
        cells->addWidget(leftRows[i].edit, int(i), 1);
    }
    for (size_t i = 0; i < rightRows.size(); ++i) {
        cells->addWidget(new QLabel(QString::fromUtf8(rightRows[i].label), this), int(i), 2,
                         Qt::AlignRight);
        cells->addWidget(rightRows[i].edit, int(i), 3);
    }

    tableGroup = new QGroupBox(QStringLiteral("表格設定"), this);
    auto* lines = new QGridLayout(tableGroup);
    lines->setVerticalSpacing(2);
    lines->addWidget(new QLabel(QStringLiteral("列表開始行數:"), this), 0, 0, Qt::AlignRight);
    lines->addWidget(startLine, 0, 1);
    lines->addWidget(new QLabel(QStringLiteral("列表結束行數:"), this), 0, 2, Qt::AlignRight);
    lines->addWidget(endLine, 0, 3);
    const std::vector<Row> columnRows = {
        {"貨號列", productId}, {"貨品名稱", productName}, {"單位", unit},
        {"數量", quantity},    {"單價", price},          {"折扣率", discountRate},
        {"總金額", amount},    {"折扣金額", discount}};
    // Column boxes go two to a grid row, below the start and end row: index i lands in row 1 + i/2
    // and in column pair (i%2)*2. Example: i=5 (折扣率) gives row 3, columns 2 and 3, and the eight
    // boxes fill rows 1 to 4.
    for (size_t i = 0; i < columnRows.size(); ++i) {
        const int r = 1 + int(i) / 2;
        const int c = (int(i) % 2) * 2;
        lines->addWidget(new QLabel(QString::fromUtf8(columnRows[i].label), this), r, c,
                         Qt::AlignRight);
        lines->addWidget(columnRows[i].edit, r, c + 1);
    }

    auto* printerRow = new QHBoxLayout;
    printerRow->addWidget(new QLabel(QStringLiteral("列印機:"), this));
    printerRow->addWidget(printer, 1);
    printerRow->addWidget(getButton);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(cancelButton);
    buttons->addWidget(helpButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(pathRow);
    layout->addLayout(cells);
    layout->addWidget(tableGroup);
    layout->addLayout(printerRow);
    layout->addStretch();
    layout->addLayout(buttons);

    // Each button forwards to its public handler, so the same handlers can also be called
    // directly.
    connect(excelButton, &QPushButton::clicked, this, [this] { excelButtonClick(); });
    connect(getButton, &QPushButton::clicked, this, [this] { getButtonClick(); });
    connect(saveButton, &QPushButton::clicked, this, [this] { saveButtonClick(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancelButtonClick(); });
    connect(helpButton, &QPushButton::clicked, this, [this] { helpButtonClick(); });

    // The design map shows until the stored one replaces it; without a stored map the
    // design map becomes the stored one (committed by "儲存", undone by "取消").
    const std::string templatePath = defaultExcelTemplatePath(database.baseFolder);
    // design receives the design map for the template under the database's base folder, with
    // designTexts passed along as the pool for its texts during the constructor.
    ExcelFormat design;
    zenkaBuffer designTexts;
    fillDefaultExcelFormat(design, designTexts, templatePath);
    // The boxes are filled from the design map first; a stored record, when there is one, then
    // overwrites every box.
    loadExcelFormat(design);
    dbCursor<ExcelFormat> stored;
    // Only the first selected record is used as the map. When there is none, the design map is
    // inserted without a commit, so the commit in saveButtonClick or the rollback in
    // cancelButtonClick decides whether it stays.
    if (stored.select() > 0)
        loadExcelFormat(*stored.first());
    else
        insert(design);
}

TExcelFormatForm::~TExcelFormatForm() = default;

void TExcelFormatForm::FormShow() { centreOnScreen(*this); }

// Every box is overwritten, the read-only path and the printer included, so nothing from an
// earlier load is left behind.
void TExcelFormatForm::loadExcelFormat(const ExcelFormat& r) {
    excel->setText(text(r.excel));
    customer->setText(text(r.customer));
    address1->setText(text(r.address1));
    address2->setText(text(r.address2));
    address3->setText(text(r.address3));
    address4->setText(text(r.address4));
    person->setText(text(r.person));
    telephone->setText(text(r.telephone));
    mobile->setText(text(r.mobile));
    fax->setText(text(r.fax));
    page->setText(text(r.page));
    date->setText(text(r.date));
    id->setText(text(r.id));
    payMethod->setText(text(r.payMethod));
    employee->setText(text(r.employee));
    remark->setText(text(r.remark));
    installDate->setText(text(r.installDate));
    installTime->setText(text(r.installTime));
    totalAmount->setText(text(r.totalAmount));
    deposit->setText(text(r.deposit));
    balance->setText(text(r.balance));
    total->setText(text(r.total));
    receive->setText(text(r.receive));
    change->setText(text(r.change));
    // Rows are integers in the record and are shown in base 10; a stored 0 shows as "0" and is
    // refused by the next store.
    startLine->setText(QString::number(r.startLine));
    endLine->setText(QString::number(r.endLine));
    productId->setText(text(r.productId));
    productName->setText(text(r.productName));
    unit->setText(text(r.unit));
    quantity->setText(text(r.quantity));
    price->setText(text(r.price));
    discountRate->setText(text(r.discountRate));
    amount->setText(text(r.amount));
    discount->setText(text(r.discount));
    printer->setText(text(r.printer));
}

void TExcelFormatForm::storeExcelFormat(ExcelFormat& r) {
    // Every box is checked before the record is touched.
    const int first =
        layoutWholeNumber(startLine, QStringLiteral("列表開始行數"), 1, lastSheetRow);
    // The end row's lower bound is the start row just read, so an end above the start is refused.
    // Example: start 20 with end 15 throws with the range 20 to 1048576, while start 20 with end
    // 20 passes as a one-row list.
    const int last =
        layoutWholeNumber(endLine, QStringLiteral("列表結束行數"), first, lastSheetRow);
    const std::pair<QLineEdit*, const char*> cellBoxes[] = {
        {customer, "客戶名稱"},   {address1, "地址一"},    {address2, "地址二"},
        {address3, "地址三"},     {address4, "地址四"},    {person, "聯絡人"},
        {telephone, "聯絡電話"},  {mobile, "手提電話"},    {fax, "傳真"},
        {page, "頁數"},          {date, "日期"},         {id, "銷售編號"},
        {payMethod, "收款方式"},  {employee, "員工"},      {remark, "備註"},
        {installDate, "安裝日期"}, {installTime, "安裝時間"}, {totalAmount, "總額"},
        {deposit, "訂金"},       {balance, "尚欠"},      {total, "應收金額"},
        {receive, "收取金額"},    {change, "找贖"}};
    // Boxes are checked in array order, so when several are bad, the first bad one in these lists
    // gets the message and the focus.
    for (auto [box, label] : cellBoxes) checkCell(box, QString::fromUtf8(label));
    const std::pair<QLineEdit*, const char*> columnBoxes[] = {
        {productId, "貨號列"}, {productName, "貨品名稱"}, {unit, "單位"},
        {quantity, "數量"},    {price, "單價"},          {discountRate, "折扣率"},
        {amount, "總金額"},    {discount, "折扣金額"}};
    for (auto [box, label] : columnBoxes) checkColumn(box, QString::fromUtf8(label));

    // The pool is emptied and refilled only after every check has passed, so a refused store
    // leaves both the record and the pool's earlier texts as they were.
    texts->reset();
    // Cell and column texts go into the pool trimmed, the same trimmed text that checkCell and
    // checkColumn accepted.
    auto put = [this](char*& field, const QLineEdit* edit) {
        field = texts->add(edit->text().trimmed().toStdString());
    };
    // The path and the printer name are stored untrimmed, exactly as they stand in their boxes.
    r.excel = texts->add(excel->text().toStdString());
    put(r.customer, customer);
    put(r.address1, address1);
    put(r.address2, address2);
    put(r.address3, address3);
    put(r.address4, address4);
    put(r.person, person);
    put(r.telephone, telephone);
    put(r.mobile, mobile);
    put(r.fax, fax);
    put(r.page, page);
    put(r.date, date);
    put(r.id, id);
    put(r.payMethod, payMethod);
    put(r.employee, employee);
    put(r.remark, remark);
    put(r.installDate, installDate);
    put(r.installTime, installTime);
    put(r.totalAmount, totalAmount);
    put(r.deposit, deposit);
    put(r.balance, balance);
    put(r.total, total);
    put(r.receive, receive);
    put(r.change, change);
    r.startLine = first;
    r.endLine = last;
    put(r.productId, productId);
    put(r.productName, productName);
    put(r.unit, unit);
    put(r.quantity, quantity);
    put(r.price, price);
    put(r.discountRate, discountRate);
    put(r.amount, amount);
    put(r.discount, discount);
    r.printer = texts->add(printer->text().toStdString());
}

// Cancelling the file dialog clears the path instead of keeping the previous one; the filter
// offers only .xls files.
void TExcelFormatForm::excelButtonClick() {
    FileDialog dialog(this, FileDialog::open);
    dialog.setFilter(QStringLiteral("Excel 檔 (*.xls)|*.xls"));
    excel->setText(dialog.Execute() ? dialog.FileName : QString());
}

void TExcelFormatForm::saveButtonClick() {
    try {
        // The cursor is opened for update so that a found record can be changed in place and
        // written back with update().
        dbCursor<ExcelFormat> cursor(dbAnyCursor::dbCursorForUpdate);
        ExcelFormat fresh;
        // With a stored map, the first stored record is filled in place; with none, a local record
        // is filled instead and then inserted.
        ExcelFormat* record = cursor.select() > 0 ? cursor.first() : &fresh;
        storeExcelFormat(*record);
        if (record == &fresh)
            insert(fresh);
        else
            cursor.update();
    } catch (const LayoutInputError& error) {
        // A refused box shows its message and gets the focus, and the window stays open with
        // nothing committed.
        showLayoutInputError(error, this);
        return;
    }
    // The commit covers the whole open transaction, the constructor's insert of the design map
    // included.
    database.commit();
    setModalResult(mrOk);
}

void TExcelFormatForm::cancelButtonClick() {
    // The rollback undoes everything since the last commit, not only this window's own insert.
    database.rollback();
    setModalResult(mrCancel);
}

void TExcelFormatForm::helpButtonClick() {
    showHelpPage(QStringLiteral("excel.htm"), this);
}

// The printer name is taken from the spreadsheet application object's active printer and replaces
// whatever the box held.
void TExcelFormatForm::getButtonClick() {
    TZekExcel application;
    printer->setText(application.activePrinter());
}

// The window lives on the stack for the modal run only; true comes only from saveButtonClick, the
// one place here that sets mrOk.
bool openExcelFormatSetup(QWidget* owner) {
    TExcelFormatForm form(owner);
    return form.showModal() == mrOk;
}

// The program links this layer whole, so the settings window's "Excel 格式設定" opens this
// window from the program's start.
namespace {
// The comma expression runs the registration while static objects are initialized; the bool is
// kept only so that there is something to initialize.
const bool excelFormatSetupRegistered =
    (setSetupWindowOpener(SetupWindow::excelFormat, openExcelFormatSetup), true);
}
