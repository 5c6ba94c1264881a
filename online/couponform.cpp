// The coupon list and editor (see couponform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "namedrecords.h"

#include "couponform.h"

#include <QBuffer>
#include <QDateEdit>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "globals.h"
#include "imageform.h"
#include "productlistform.h"
#include "programlog.h"
#include "servicetime.h"
#include "shareddialogs.h"
#include "ui/action.h"
#include "ui/controls.h"
#include "ui/environment.h"
#include "ui/filedialogs.h"
#include "ui/stringgrid.h"
#include "ui/stringgridview.h"
#include "ui/waiting.h"
#include "zenkaform.h"
#include "ui/numbergate.h"

namespace {

// The save button's caption sets the editor's mode: when it reads this text, useMode holds and the
// save action just closes the dialog with mrOk, sending nothing to the service.
const QString useCaption = QStringLiteral("使用");
const QString saveCaption = QStringLiteral("儲存 F2");

// A value of the service's JSON as the text a cell shows: texts as they are, numbers as
// written, null and anything else empty.
QString textOf(const nlohmann::json& value) {
    // Strings are taken without the quotes a dump would add. Numbers go through dump, so 100 shows
    // as "100" and 2.5 as "2.5".
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_number()) return QString::fromStdString(value.dump());
    return {};
}

// A missing key shows the same empty text as a null value, so a coupon without a field still fills
// its row.
QString textOf(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? QString() : textOf(*it);
}

}  // namespace

// Returns the picture scaled to the given width with its aspect ratio kept. The height is rounded
// to the nearest pixel, not truncated: width 1000 on a 300x200 picture gives (400000 + 300) / 600
// = 667, where 666.67 is exact. A null or zero-width picture comes back unchanged, which avoids a
// division by zero.
QImage scalePicture(int width, const QImage& picture) {
    if (picture.isNull() || picture.width() == 0) return picture;
    // The products are taken in 64 bits so that width times height times 2 cannot overflow an int
    // for large pictures.
    const int height = int((qint64(width) * picture.height() * 2 + picture.width()) /
                           (qint64(picture.width()) * 2));
    return picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage downloadServicePicture(TZenkaForm& account, const char* folder, const std::string& name) {
    // With no name or no image base URL nothing is fetched, and callers get a null image they test
    // with isNull.
    if (name.empty() || !imageBaseUrl) return {};
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    QImage picture;
    // The URL is the base URL, then the folder, then the percent-encoded name, then ".jpg". A
    // failed download or data that is not a JPEG leaves the picture null.
    if (account.downloadToStream(std::string(imageBaseUrl) + folder + percentEncoded(name) + ".jpg",
                                 stream))
        picture.loadFromData(stream.data(), "JPG");
    return picture;
}

void showCouponHelp() {
    const QString page = QDir(QString::fromStdString(database.baseFolder))
                             .filePath(QStringLiteral("client_help/setting.htm"));
    // The help page lives under the database's base folder. If it is not there, the help command
    // does nothing.
    if (QFileInfo::exists(page)) environment().open(page);
}

// --- the editor ---

TCouponForm::TCouponForm(QWidget* owner, TZenkaForm& account) : Form(owner), m_account(account) {
    setWindowTitle(QStringLiteral("優惠券"));
    resize(716, 526);
    QFont font(QStringLiteral("細明體"));
    font.setPixelSize(16);
    setFont(font);

    name = new QLineEdit(this);
    name->setReadOnly(true);
    name->setStyleSheet(QStringLiteral("background-color: silver"));
    selectButton = new QPushButton(QStringLiteral("選擇"), this);
    selectButton->setAutoDefault(false);
    description = new QLineEdit(this);
    endDate = new QDateEdit(this);
    endDate->setCalendarPopup(true);
    endDate->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    // A new coupon ends one year after today unless the user picks another date.
    endDate->setDate(environment().now().date().addDays(365));
    total = new QLineEdit(QStringLiteral("100"), this);
    // How many of the coupon the shop gives out.
    setNumberKind(total, NumberKind::quantity);
    term = new QPlainTextEdit(this);
    term->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Panel1 = new QLabel(QStringLiteral("圖案 1024X1024"), this);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setFrameShape(QFrame::Box);
    Panel1->setFixedSize(200, 200);
    // The picture label is a child of Panel1 and covers it exactly. It stays hidden until a
    // picture is set, so Panel1's caption shows through. Both labels are filtered, so a click on
    // either opens the file picker.
    image = new QLabel(Panel1);
    image->setScaledContents(true);
    image->setGeometry(0, 0, 200, 200);
    image->hide();
    Panel1->installEventFilter(this);
    image->installEventFilter(this);

    saveButton = new QPushButton(this);
    cancelButton = new QPushButton(this);
    auto* helpButton = new QPushButton(this);
    // None of the three buttons may become the dialog's default button, which Enter in a text box
    // would otherwise press.
    for (QPushButton* b : {saveButton, cancelButton, helpButton}) b->setAutoDefault(false);
    saveAction = new Action(this, saveCaption, Qt::Key_F2);
    cancelAction = new Action(this, QStringLiteral("取消 Esc"), Qt::Key_Escape);
    helpAction = new Action(this, QStringLiteral("說明 F1"), Qt::Key_F1);
    saveAction->onExecute([this] { saveActionExecute(); });
    cancelAction->onExecute([this] { setModalResult(mrCancel); });
    markCloseCommand(*cancelAction);
    helpAction->onExecute([this] { helpActionExecute(); });
    saveAction->bind(saveButton);
    cancelAction->bind(cancelButton);
    helpAction->bind(helpButton);
    connect(selectButton, &QPushButton::clicked, this, [this] { selectButtonClick(); });

    OpenDialog1 = new FileDialog(this, FileDialog::open);
    OpenDialog1->setFilter(QStringLiteral("JPeg Image (*.jpg)|*.jpg|Bitmap (*.bmp)|*.bmp"));

    auto* fields = new QGridLayout;
    int row = 0;
    // Each call lays out one row: the label in column 0, the control in column 1, an optional
    // extra widget in column 2. It then advances the shared row counter it captures by reference.
    auto line = [&](const QString& caption, QWidget* control, QWidget* after = nullptr) {
        auto* label = new QLabel(caption, this);
        // The box is named by its label: a question about its number says which box.
        pairLabel(label, control);
        fields->addWidget(label, row, 0, Qt::AlignTop);
        fields->addWidget(control, row, 1);
        if (after) fields->addWidget(after, row, 2);
        ++row;
    };
    line(QStringLiteral("優惠券名額:"), name, selectButton);
    line(QStringLiteral("摘要:"), description);
    line(QStringLiteral("結束日期"), endDate);
    line(QStringLiteral("數量:"), total);
    line(QStringLiteral("使用條款:"), term);
    fields->setColumnStretch(1, 1);
    // The last row, the terms box, takes all the spare height.
    fields->setRowStretch(row - 1, 1);

    auto* top = new QHBoxLayout;
    top->addLayout(fields, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(Panel1);
    right->addStretch();
    top->addLayout(right);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(cancelButton);
    buttons->addWidget(helpButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
}

// The mode is read from the button's caption, so setting the caption is what switches the editor
// between using and saving.
bool TCouponForm::useMode() const { return saveButton->text() == useCaption; }

void TCouponForm::setPicture(const QImage& picture) {
    m_picture = picture;
    // A null picture clears and hides the label, which shows Panel1's caption again. m_picture is
    // what the save action checks and sends.
    image->setPixmap(picture.isNull() ? QPixmap() : QPixmap::fromImage(picture));
    image->setVisible(!picture.isNull());
}

bool TCouponForm::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == image || watched == Panel1) && event->type() == QEvent::MouseButtonRelease) {
        imageClick();
        // The release is consumed here so that neither label handles it any further.
        return true;
    }
    return Form::eventFilter(watched, event);
}

void TCouponForm::FormShow() {
    centreOnScreen(*this);
    // A new coupon keeps its product pick; a coupon with a title keeps its product.
    if (name->text().isEmpty()) return;
    // Terms are fetched only for an existing coupon, by couponId. Each string in the reply's
    // "terms" array is appended as one line. A reply that does not parse fails the is_object test
    // because exceptions are off. It is logged only when the service answered at all.
    if (apiBaseUrl) {
        const std::string reply = m_account.getRequest(
            std::string(apiBaseUrl) + "coupons/" + percentEncoded(couponId.toStdString()) + "?fields=terms");
        const nlohmann::json value = nlohmann::json::parse(reply, nullptr, false);
        if (value.is_object() && value.contains("terms") && value["terms"].is_array()) {
            for (const nlohmann::json& line : value["terms"])
                if (line.is_string()) term->appendPlainText(QString::fromStdString(line.get<std::string>()));
        } else if (!reply.empty()) {
            writeProgramLog(QStringLiteral("online: the coupon's terms are not a list"));
        }
    }
    // An existing coupon cannot change its product, so the picker is removed.
    selectButton->hide();
}

void TCouponForm::selectButtonClick() {
    TProductListForm picker(this);
    picker.actionPanel->hide();
    if (picker.showModal() != mrOk) return;
    const StringGrid& rows = picker.cells();
    const int row = rows.selection().top;
    // Row 0 is the grid's header, so only rows 1 to rowCount-1 name a product.
    if (row < 1 || row >= rows.rowCount()) return;
    bool ok = false;
    const uint32_t oid = rows.cell(TProductListForm::colRecord, row).toUInt(&ok);
    // The record column must parse as a number and name a live Product before the cursor
    // dereferences it.
    if (!ok || !isLiveRecordOf(dbReference<Product>(oid))) return;
    dbCursor<Product> products;
    const Product* product = products.at(dbReference<Product>(oid));
    if (!product) return;
    name->setText(QString::fromUtf8(product->name ? product->name : ""));
    name->setCursorPosition(0);
    description->setText(QString::fromUtf8(product->description ? product->description : ""));
    term->setPlainText(QString::fromUtf8(product->remark ? product->remark : ""));
    // A bound of 0 or less keeps the current quantity. Otherwise 'g' with 15 digits writes 250 as
    // "250", with no fraction.
    if (product->bound > 0) total->setText(QString::number(double(product->bound), 'g', 15));
    // A picture the user already chose is kept. Only an empty panel takes the product's stored
    // picture.
    if (m_picture.isNull()) {
        const QImage stored = loadProductPicture(QString::fromUtf8(product->id ? product->id : ""));
        if (!stored.isNull()) setPicture(stored);
    }
}

void TCouponForm::imageClick() {
    if (!OpenDialog1->Execute()) return;
    const QImage chosen = readPictureFile(OpenDialog1->FileName, this);
    // Cancelling the picker or choosing an unreadable file leaves the current picture as it was.
    if (!chosen.isNull()) setPicture(chosen);
}

void TCouponForm::saveActionExecute() {
    if (useMode()) {
        setModalResult(mrOk);
        return;
    }
    if (m_picture.isNull()) {
        showMessageBox(QStringLiteral("請有貨品選擇圖案."), this);
        return;
    }
    // The service takes only square pictures. A 800x600 choice is refused and its size is shown to
    // the user.
    if (m_picture.width() != m_picture.height()) {
        showMessageBox(QStringLiteral("請選擇一張長闊一樣的圖, 現在是%1X%2")
                           .arg(m_picture.width())
                           .arg(m_picture.height()),
                       this);
        return;
    }
    // A square picture of another width is scaled to 1000x1000; for example, 1024x1024 becomes
    // 1000x1000. One already 1000 wide is sent as it is.
    const QImage sent = m_picture.width() == 1000 ? m_picture : scalePicture(1000, m_picture);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    sent.save(&buffer, "JPG");
    const std::vector<FormPart> parts = {
        {"title", name->text().toStdString(), {}, {}},
        {"description", description->text().toStdString(), {}, {}},
        {"terms", term->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toStdString(), {}, {}},
        {"endAt", serviceEndOfDay(endDate->date()), {}, {}},
        {"quota", total->text().toStdString(), {}, {}},
        {"image", jpeg.toStdString(), "data.jpg", "image/jpeg"},
    };
    std::string reply;
    if (apiBaseUrl) {
        const std::string base(apiBaseUrl);
        // With no couponId the coupon is new and is POSTed to "coupons". Otherwise it is PUT to
        // "coupons/" plus the encoded id. With no API base URL the reply stays empty.
        reply = couponId.isEmpty()
                    ? m_account.sendForm("POST", base + "coupons", parts)
                    : m_account.sendForm("PUT", base + "coupons/" + percentEncoded(couponId.toStdString()),
                                         parts);
    }
    // An editor closed while the service answered says nothing more: it is going.
    if (windowClosingAfterWait(this)) return;
    if (reply.empty()) {
        // Nothing reached the service: the user's coupon stays in the editor.
        showMessageBox(QStringLiteral("無法修改"), this);
        return;
    }
    setModalResult(mrOk);
}

void TCouponForm::helpActionExecute() { showCouponHelp(); }

// --- the list ---

TCouponListForm::TCouponListForm(QWidget* owner, TZenkaForm& account)
    : ListWindowForm(owner, {QStringLiteral("優惠券列表"),
                             noStoredWidths,
                             {{QStringLiteral("名稱"), 200},
                              {QStringLiteral("摘要"), 300},
                              {QStringLiteral("結束日期"), 100},
                              {QStringLiteral("數量"), 50},
                              {QStringLiteral("己取"), 50},
                              {QStringLiteral("己用"), 50},
                              {QStringLiteral("image"), 0}},
                             colEndDate,
                             -1,
                             QString(),
                             false}),
      m_account(account) {
    // The service list is read-only here: coupons cannot be deleted, exported or printed from it.
    deleteAction->setVisible(false);
    exportAction->setVisible(false);
    printAction->setVisible(false);
    helpAction->onExecute([] { showCouponHelp(); });
    filterPanel->hide();
    // A window of its own size, which the user may maximise.
    setWindowState(windowState() & ~Qt::WindowMaximized);
    setMinimumSize(800, 600);
    resize(800, 600);
    cells().setDefaultRowHeight(20);
}

void TCouponListForm::FormShow() { refreshGrid(); }

void TCouponListForm::refreshGrid() {
    StringGrid& grid = cells();
    // The grid is emptied first, so a failed or empty reply leaves an empty list rather than stale
    // rows.
    grid.setDataRows({});
    const std::string reply = apiBaseUrl ? m_account.getRequest(std::string(apiBaseUrl) + "coupons")
                                         : std::string();
    // An empty reply, "[]" or "0" all mean there are no coupons to show.
    if (reply.empty() || reply == "[]" || reply == "0") return;
    const nlohmann::json coupons = nlohmann::json::parse(reply, nullptr, false);
    if (!coupons.is_array()) {
        writeProgramLog(QStringLiteral("online: the coupon list is not a list"));
        return;
    }
    std::vector<QStringList> rows;
    for (const nlohmann::json& c : coupons) {
        if (!c.is_object()) continue;
        // endAt is a service time turned into a local date. An unparsable time leaves the end-date
        // cell empty.
        const QDate end = localDateOfServiceTime(textOf(c, "endAt").toStdString());
        // Each row begins with the coupon's id, which the update action reads back through colId.
        // The image name is kept last for the picture download.
        rows.push_back({textOf(c, "id"), textOf(c, "title"), textOf(c, "description"),
                        end.isValid() ? end.toString(QStringLiteral("yyyy/MM/dd")) : QString(),
                        textOf(c, "quota"), textOf(c, "takenCount"), textOf(c, "usedCount"),
                        textOf(c, "image")});
    }
    grid.setDataRows(rows);
}

void TCouponListForm::insertActionExecute() {
    TCouponForm editor(this, m_account);
    // The editor starts with no couponId, so its save creates a new coupon.
    editor.saveButton->setText(saveCaption);
    editor.showModal();
    // The list is refetched however the editor closed.
    refreshGrid();
}

void TCouponListForm::updateActionExecute() {
    const int row = selectedRow();
    // Row 0 stands for no selection.
    if (row == 0) {
        showMessageBox(QStringLiteral("沒有選擇資料."), this);
        return;
    }
    StringGrid& grid = cells();
    TCouponForm editor(this, m_account);
    editor.couponId = grid.cell(colId, row);
    editor.name->setText(grid.cell(colTitle, row));
    editor.name->setCursorPosition(0);
    editor.description->setText(grid.cell(colDescription, row));
    const QDate end = QDate::fromString(grid.cell(colEndDate, row), QStringLiteral("yyyy/MM/dd"));
    if (end.isValid()) editor.endDate->setDate(end);
    // The end date and quota of an existing coupon are shown but cannot be edited, though the save
    // still sends their values.
    editor.endDate->setEnabled(false);
    editor.total->setText(grid.cell(colQuota, row));
    editor.total->setEnabled(false);
    // The picture is fetched from the service's "coupons/" folder by the name in the hidden image
    // column. A failed fetch opens the editor with an empty panel.
    const QImage picture = downloadServicePicture(m_account, "coupons/", grid.cell(colImage, row).toStdString());
    // A list closed while the picture came opens no editor: it is going.
    if (windowClosingAfterWait(this)) return;
    if (!picture.isNull()) editor.setPicture(picture);
    editor.saveButton->setText(saveCaption);
    if (editor.showModal() != mrOk) return;
    // After a successful save only the title and description cells are updated in place; the list
    // is not refetched.
    grid.setCell(colTitle, row, editor.name->text());
    grid.setCell(colDescription, row, editor.description->text());
}
