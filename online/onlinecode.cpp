// The sale screen's 22-character codes of the online service: a member card or a coupon.
// The member becomes the sale's customer ("ZENKA" + the member id); a coupon the member
// chooses or presents is confirmed, its product found by the coupon's title, and only then
// marked used with the service; the product goes on as the scanned barcode. A coupon is
// given only when the service booked its use: a used coupon, a refused or failed marking,
// or a coupon without a product in the shop adds nothing. While the service is not
// available the code is an ordinary barcode.
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"

#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <nlohmann/json.hpp>

#include "couponform.h"
#include "globals.h"
#include "listform.h"
#include "mainform.h"
#include "namedrecords.h"
#include "onlinecode.h"
#include "programlog.h"
#include "saleservices.h"
#include "servicetime.h"
#include "shareddialogs.h"
#include "soform.h"
#include "ui/stringgrid.h"
#include "ui/waiting.h"
#include "zenkaform.h"

namespace {

std::string textOf(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    if (it == object.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number()) return it->dump();
    return {};
}

QString localDateText(const std::string& serviceTime) {
    const QDate day = localDateOfServiceTime(serviceTime);
    return day.isValid() ? day.toString(QStringLiteral("yyyy/MM/dd")) : QString();
}

const QString couponUsedText = QStringLiteral("此優惠己使用了, 不能再使用");

// A failed request that never had the service's own answer: nothing came back (not reached,
// no answer in time, or the cashier gave up waiting), the service said it cannot serve now,
// or the shop's log-in was not accepted.
bool serviceUnavailable(long status) {
    return status == 0 || status >= 500 || status == 401 || status == 403 || status == 408 ||
           status == 429;
}

struct CouponShown {
    std::string id, title, description, image;
    QDate end;
};

// The coupon as the editor in use mode shows it; true when the cashier confirmed it.
bool confirmCoupon(TSOForm& form, TZenkaForm& account, const CouponShown& coupon) {
    TCouponForm editor(&form, account);
    editor.couponId = QString::fromStdString(coupon.id);
    editor.name->setText(QString::fromStdString(coupon.title));
    editor.name->setCursorPosition(0);
    editor.description->setText(QString::fromStdString(coupon.description));
    if (coupon.end.isValid()) editor.endDate->setDate(coupon.end);
    editor.endDate->setEnabled(false);
    editor.total->hide();
    editor.total->setEnabled(false);
    editor.selectButton->hide();
    editor.saveButton->setText(QStringLiteral("使用"));
    const QImage picture = downloadServicePicture(account, "coupons/", coupon.image);
    if (windowClosingAfterWait(&form)) return false;
    if (!picture.isNull()) editor.setPicture(picture);
    return editor.showModal() == mrOk;
}

// The barcode of the product named title (a bound value); empty when none.
QString barcodeOfProductNamed(const std::string& title) {
    if (title.empty()) return {};
    dbQuery query("name=");
    query.add(title.c_str());
    dbCursor<Product> products;
    if (products.select(query) == 0) return {};
    return QString::fromUtf8(products.get()->barcode ? products.get()->barcode : "");
}

class OnlineCode {
  public:
    OnlineCode(TSOForm& form, TZenkaForm& account, QString& code)
        : m_form(form), m_account(account), m_code(code), m_api(apiBaseUrl) {}

    bool run();

  private:
    bool stop(const QString& message = {}) {
        m_form.barcode->clear();
        // A screen closed while the service answered says nothing more: it is going.
        if (!message.isEmpty() && !windowClosingAfterWait(&m_form)) showMessageBox(message, &m_form);
        return false;
    }
    bool takeMember(const std::string& member, const std::string& memberName);
    bool memberCard(const std::string& member);
    bool presentedCoupon(const std::string& member, const std::string& couponId);
    // Finds the product of the coupon titled title, then marks the coupon used; the
    // product's barcode in the code only when both succeed.
    bool useCoupon(const std::string& member, const std::string& couponId, const std::string& title);
    static QString serviceDownText(const QString& what) {
        return QStringLiteral("網上服務未能回應, %1請稍後再試.").arg(what);
    }
    bool serviceDown(const QString& what) { return stop(serviceDownText(what)); }
    // A marking that may have reached the service: the cashier is told even after a close
    // of the screen during it, once its 取消此單嗎? is answered 否 and the sale goes on.
    bool markingUnconfirmed() {
        m_form.barcode->clear();
        QPointer<TSOForm> form(&m_form);
        tellUnlessClosed(m_form, [form] {
            if (form) showMessageBox(serviceDownText(QStringLiteral("不能確認此優惠, ")), form);
        });
        return false;
    }
    std::string get(const std::string& path) { return m_account.getRequest(m_api + path); }
    std::string put(const std::string& path, const std::string& body) {
        return m_account.putRequest(m_api + path, body);
    }

    TSOForm& m_form;
    TZenkaForm& m_account;
    QString& m_code;
    std::string m_api;
};

bool OnlineCode::run() {
    const std::string code = m_code.toStdString();
    // 1. Who or what the code is.
    const std::string reply =
        get((code[0] == 'U' ? "qr/users/" : "qr/coupons/") + percentEncoded(code));
    const nlohmann::json found = nlohmann::json::parse(reply, nullptr, false);
    std::string member = textOf(found, "id");
    if (member.empty()) member = textOf(found, "userId");
    if (reply.empty() || !found.is_object() || member.empty()) {
        if (!reply.empty()) writeProgramLog(QStringLiteral("online: a code's reply without a member"));
        return stop(m_code + QStringLiteral("無法使用"));
    }
    const std::string couponId = textOf(found, "couponId");

    // 2 .. 4. The member is the sale's customer.
    if (!takeMember(member, textOf(found, "name"))) return stop();

    // 5. A presented coupon is confirmed first.
    const auto coupon = found.find("coupon");
    if (coupon != found.end() && coupon->is_object()) {
        const CouponShown shown{textOf(*coupon, "id"), textOf(*coupon, "title"),
                                textOf(*coupon, "description"), textOf(*coupon, "image"),
                                localDateOfServiceTime(textOf(*coupon, "endAt"))};
        if (!confirmCoupon(m_form, m_account, shown)) return stop();
    }
    if (couponId.empty() || couponId == "0") return memberCard(member);
    return presentedCoupon(member, couponId);
}

bool OnlineCode::takeMember(const std::string& member, const std::string& memberName) {
    const QString memberId = QLatin1String(onlineMemberIdPrefix) + QString::fromStdString(member);
    if (!m_form.customerRef.isNull() && m_form.customerId->text() != memberId) {
        if (confirmBox(QStringLiteral("己選了會員編號 ") + m_form.customerId->text() +
                           QStringLiteral(", 是否把這編號加入在會員咭內?"),
                       &m_form)) {
            // One number, one customer: a second holder would split the member's points.
            const dbReference<Customer> holder = firstRecordWith<Customer>("id", memberId);
            if (!holder.isNull() && holder != m_form.customerRef) {
                dbCursor<Customer> customers;
                const char* name = customers.at(holder)->name;
                showMessageBox(QStringLiteral("會員編號 ") + memberId + QStringLiteral(" 已屬於客戶 '") +
                                   QString::fromUtf8(name ? name : "") + QStringLiteral("', 不能加入."),
                               &m_form);
                return false;
            }
            // The chosen customer becomes the member (stored with the sale).
            zenkaBuffer texts;
            dbCursor<Customer> customers(dbAnyCursor::dbCursorForUpdate);
            if (customers.at(m_form.customerRef)) {
                customers.get()->id = texts.add(memberId.toStdString());
                customers.update();
                m_form.markRecordsChanged();
                m_form.customerId->setText(memberId);
            }
        } else {
            m_form.customerRef = dbReference<Customer>();
            m_form.customerId->clear();
        }
    }
    if (m_form.customerRef.isNull()) {
        m_form.customerId->setText(memberId);
        m_form.customer->setText(QString::fromStdString(memberName));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        m_form.customerIdKeyPress(enter);
    }
    return !m_form.customerRef.isNull();
}

bool OnlineCode::memberCard(const std::string& member) {
    const std::string path = "members/" + percentEncoded(member) + "/coupons";
    std::string reply = get(path);
    if (reply == "[]") return stop(QStringLiteral("沒有可用優惠."));
    if (reply.empty() && serviceUnavailable(m_account.lastStatus)) return serviceDown({});
    if (reply.empty()) {
        if (!confirmBox(QStringLiteral("不是會員, 是否加入成會員?"), &m_form)) return stop();
        const nlohmann::json token = {{"token", m_code.toStdString()}};
        if (!put("members/" + percentEncoded(member), token.dump()).empty()) reply = get(path);
    }
    const nlohmann::json coupons = nlohmann::json::parse(reply, nullptr, false);
    if (reply.empty() || reply == "[]" || !coupons.is_array() || coupons.empty()) {
        if (!reply.empty() && !coupons.is_array())
            writeProgramLog(QStringLiteral("online: a member's coupons are not a list"));
        return stop(QStringLiteral("沒有可用優惠."));
    }

    TListForm list(&m_form);
    list.title->setText(QStringLiteral("請選擇"));
    list.actionPanel->hide();
    list.pickOnClick = true;
    StringGrid& grid = *list.grid;
    const int widths[] = {1, 200, 220, 100, 100, 0};
    const char* titles[] = {"ID", "名稱", "摘要", "結束日期", "使用日期", "IMAGE"};
    grid.setColCount(6);
    grid.setRowCount(int(coupons.size()) + 1);
    for (int c = 0; c < 6; ++c) {
        grid.setColWidth(c, widths[c]);
        grid.setCell(c, 0, QString::fromUtf8(titles[c]));
    }
    int row = 1;
    for (const nlohmann::json& c : coupons) {
        const auto used = c.is_object() ? c.find("usedAt") : c.end();
        const bool unused = !c.is_object() || used == c.end() || used->is_null();
        grid.setRowCells(row++, {QString::fromStdString(textOf(c, "id")),
                                 QString::fromStdString(textOf(c, "title")),
                                 QString::fromStdString(textOf(c, "description")),
                                 localDateText(textOf(c, "endAt")),
                                 unused ? QStringLiteral("未用") : localDateText(textOf(c, "usedAt")),
                                 QString::fromStdString(textOf(c, "image"))});
    }
    grid.setFixedRows(1);
    if (list.showModal() != mrOk) return stop();
    const int chosen = grid.selection().top;
    if (chosen < 1 || chosen >= grid.rowCount()) return stop();
    // The member's own list says the coupon was used: it is not given twice.
    if (grid.cell(4, chosen) != QStringLiteral("未用")) return stop(couponUsedText);
    const CouponShown shown{grid.cell(0, chosen).toStdString(), grid.cell(1, chosen).toStdString(),
                            grid.cell(2, chosen).toStdString(), grid.cell(5, chosen).toStdString(),
                            QDate::fromString(grid.cell(3, chosen), QStringLiteral("yyyy/MM/dd"))};
    if (!confirmCoupon(m_form, m_account, shown)) return stop();
    return useCoupon(member, shown.id, shown.title);
}

bool OnlineCode::presentedCoupon(const std::string& member, const std::string& couponId) {
    const std::string reply = get("coupons/" + percentEncoded(couponId) + "?fields=title");
    if (reply.empty() && serviceUnavailable(m_account.lastStatus))
        return serviceDown(QStringLiteral("此優惠沒有使用, "));
    const nlohmann::json value = nlohmann::json::parse(reply, nullptr, false);
    return useCoupon(member, couponId, textOf(value, "title"));
}

bool OnlineCode::useCoupon(const std::string& member, const std::string& couponId,
                           const std::string& title) {
    // The product first: a coupon the sale cannot take stays unused.
    const QString barcode = barcodeOfProductNamed(title);
    if (barcode.isEmpty())
        return stop(title.empty() ? QStringLiteral("找不到此優惠的貨品, 此優惠沒有使用.")
                                  : QStringLiteral("沒有貨品 '%1', 此優惠沒有使用.")
                                        .arg(QString::fromStdString(title)));
    if (put("members/" + percentEncoded(member) + "/coupons/used/" + percentEncoded(couponId), {})
            .empty()) {
        // Without the service's answer nobody knows whether it booked the use: the coupon is
        // not given, and the cashier is not told that it was used.
        if (serviceUnavailable(m_account.lastStatus)) return markingUnconfirmed();
        return stop(couponUsedText);
    }
    m_code = barcode;
    return true;
}

}  // namespace

bool readOnlineCode(TSOForm& form, QString& code) {
    TZenkaForm* account = MainForm ? MainForm->zenkaForm : nullptr;
    // Not available (no account window, or its library never loaded): an ordinary barcode.
    if (!account || !account->curlLibrary || !apiBaseUrl || code.isEmpty()) return true;
    return OnlineCode(form, *account, code).run();
}

void installOnlineCode() { saleScreenServices().onlineCode = readOnlineCode; }
