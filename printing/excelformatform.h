// The Excel template cell map "Excel 格式設定" (printing layer): where the sale receipt of
// the Excel kind writes each value into the shop's own template workbook. The map is the one
// ExcelFormat record: the template's path, a cell ("B10") for each header value, a column
// letter for each line value, the first and last sheet rows of the lines, and the printer.
//
// The constructor loads the stored map, or, when there is none, inserts the design map
// (defaultlayouts.h) without committing, so a data step that removed the map gets it back by
// constructing and freeing the window. "儲存" stores the boxes and commits the open
// transaction; "取消" rolls the whole open transaction back, the constructor's insert
// included; the close box does neither.
#pragma once

#include <QString>
#include <memory>

#include "ui/form.h"

class QGroupBox;
class QLineEdit;
class QPushButton;
struct ExcelFormat;
class zenkaBuffer;

class TExcelFormatForm : public Form {
    Q_OBJECT
  public:
    explicit TExcelFormatForm(QWidget* owner);
    ~TExcelFormatForm() override;

    // Record to boxes; startLine and endLine as decimal texts.
    void loadExcelFormat(const ExcelFormat& record);
    // Boxes to record, texts through the window's string pool. Throws LayoutInputError
    // (layoutinput.h), with the record untouched, when a row is not a whole number from 1
    // on, the last row is above the first, or a cell or column box does not name a cell or
    // a column.
    void storeExcelFormat(ExcelFormat& record);

    void excelButtonClick();
    void saveButtonClick();
    void cancelButtonClick();
    void helpButtonClick();
    void getButtonClick();

    // Read-only: the template workbook.
    QLineEdit* excel;
    // Cells: a column letter and a row number.
    QLineEdit* customer;
    QLineEdit* address1;
    QLineEdit* address2;
    QLineEdit* address3;
    QLineEdit* address4;
    QLineEdit* person;
    QLineEdit* telephone;
    QLineEdit* mobile;
    QLineEdit* fax;
    QLineEdit* page;
    QLineEdit* date;
    QLineEdit* id;
    QLineEdit* payMethod;
    QLineEdit* employee;
    QLineEdit* remark;
    QLineEdit* installDate;
    QLineEdit* installTime;
    QLineEdit* totalAmount;
    QLineEdit* deposit;
    QLineEdit* balance;
    QLineEdit* total;
    QLineEdit* receive;
    QLineEdit* change;
    // The line list: its rows and a column letter per value, in the group "表格設定".
    QGroupBox* tableGroup;
    QLineEdit* startLine;
    QLineEdit* endLine;
    QLineEdit* productId;
    QLineEdit* productName;
    QLineEdit* unit;
    QLineEdit* quantity;
    QLineEdit* price;
    QLineEdit* discountRate;
    QLineEdit* amount;
    QLineEdit* discount;
    // The printer name, case kept.
    QLineEdit* printer;

    QPushButton* excelButton;   // "設定Excel檔"
    QPushButton* getButton;     // "取"
    QPushButton* saveButton;    // "儲存"
    QPushButton* cancelButton;  // "取消"
    QPushButton* helpButton;    // "說明"

  protected:
    // The window belongs to the screen's middle, not to the settings window's.
    void FormShow() override;

  private:
    std::unique_ptr<zenkaBuffer> texts;
};

// The settings window's "Excel 格式設定": shown modally; true when it closed with "儲存".
bool openExcelFormatSetup(QWidget* owner);
