// The coupons of the online service (online area). The program keeps no coupon: the list
// "優惠券列表" shows the shop's coupons as the service returns them and adds or changes one
// through the editor "優惠券"; the sale screen shows the same editor as the confirmation of a
// coupon a customer presents (its save button captioned "使用"). A coupon names its product by
// the product's name, its title.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"

#include <QImage>
#include <QString>

#include "listwindow.h"
#include "ui/form.h"

class Action;
class FileDialog;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TZenkaForm;

class TCouponForm : public Form {
    Q_OBJECT
  public:
    // Requests go through account's request layer. Ends a year from now, quota "100".
    TCouponForm(QWidget* owner, TZenkaForm& account);

    // The coupon edited or used; empty for a new one.
    QString couponId;

    QLineEdit* name;  // read only: the product's name, from the pick, the list or the sale
    QPushButton* selectButton;  // "選擇"
    QLineEdit* description;
    QDateEdit* endDate;
    QLineEdit* total;
    QPlainTextEdit* term;
    QLabel* Panel1;  // "圖案 1024X1024"
    QLabel* image;
    QPushButton* saveButton;  // "儲存 F2", or "使用" on the sale screen
    QPushButton* cancelButton;
    Action* saveAction;    // "儲存 F2"
    Action* cancelAction;  // "取消 Esc"
    Action* helpAction;    // "說明 F1"
    FileDialog* OpenDialog1;

    QImage picture() const { return m_picture; }
    void setPicture(const QImage& picture);
    bool useMode() const;

    // Takes title, summary, terms, quota and picture from a product picked in the list.
    void selectButtonClick();
    void imageClick();
    // Use mode closes with OK at once. Otherwise the picture must be square; the coupon is
    // sent (POST for a new one, PUT for a change) with its picture 1000 pixels wide; a
    // refused or failed upload says "無法修改" and keeps the editor open.
    void saveActionExecute();
    void helpActionExecute();

  protected:
    void FormShow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    TZenkaForm& m_account;
    QImage m_picture;
};

// The coupon list, on the list frame: no filters, nothing stored, filled from the service.
class TCouponListForm : public ListWindowForm {
    Q_OBJECT
  public:
    TCouponListForm(QWidget* owner, TZenkaForm& account);

    enum Column { colId, colTitle, colDescription, colEndDate, colQuota, colTaken, colUsed, colImage };

    // loadCoupons: the service's coupons; the title row alone when it has none or the
    // request fails.
    void refreshGrid() override;
    void loadCoupons() { refreshGrid(); }
    void insertActionExecute() override;
    void updateActionExecute() override;

  protected:
    void FormShow() override;

  private:
    TZenkaForm& m_account;
};

// picture scaled to width, its height in proportion (nearest whole pixel).
QImage scalePicture(int width, const QImage& picture);
// The picture the service's address names (imageBaseUrl + folder + name + ".jpg"); null when
// the name is empty or the download fails.
QImage downloadServicePicture(TZenkaForm& account, const char* folder, const std::string& name);
// Opens the coupon windows' help page client_help/setting.htm under the base folder when it
// exists; nothing otherwise.
void showCouponHelp();
