// The label-sheet wizard "設定精靈" (printing layer): two steps that the barcode label window
// opens from its "設定精靈" button. Step 1 takes a paper, its margins and the number of label
// cells across and down; step 2 shows the cell size computed from them and takes the
// barcode's offset inside a cell. The wizard stores nothing: the label window copies its
// values in, and takes them back when the wizard ends with OK ("完成").
//
//   TSettingWizardForm wizard(this);
//   ... pageSize index (blocked, so the paper change does not run) and the texts ...
//   wizard.colChange(); wizard.rowChange(); wizard.previousButtonClick();
//   if (wizard.showModal() == mrOk) ... copy the thirteen values back ...
#pragma once

#include "printdocument.h"
#include "ui/form.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QWidget;

class TSettingWizardForm : public Form {
    Q_OBJECT
  public:
    // Opens on step 1 with the paper list on "A4".
    explicit TSettingWizardForm(QWidget* owner);

    // The sheet drawing's cell grid: as many columns (rows) as col (row) says, sharing the
    // grid's width (height). A text that is not a whole number of 1 to 200 leaves the grid
    // as it is.
    void colChange();
    void rowChange();
    // The paper chosen: its size in the two boxes, read-only for a named paper, editable for
    // "自定".
    void pageSizeChange();
    // Step 1 to step 2: the cell size computed from the paper, margins and counts. A box that
    // holds no number, or a count below 1, stops on step 1 with a message. On step 2 ("完成"):
    // closes with OK.
    void nextButtonClick();
    // Shows step 1.
    void previousButtonClick();

    // True while step 2 is shown.
    bool onCellStep() const;

    // --- step 1 ---
    QGroupBox* paperSetting;
    QComboBox* pageSize;
    QLineEdit* pageHeight;
    QLineEdit* pageWidth;
    QLineEdit* topMargin;
    QLineEdit* bottomMargin;
    QLineEdit* leftMargin;
    QLineEdit* rightMargin;
    QLineEdit* col;
    QLineEdit* row;
    QWidget* paperDraw;
    QTableWidget* grid;
    // --- step 2 ---
    QGroupBox* cellSetting;
    QLineEdit* cellHeight;
    QLineEdit* cellWidth;
    QGroupBox* barcodeSetting;
    QLineEdit* horizontal;
    QLineEdit* vertical;
    QWidget* cellDraw;
    // --- both ---
    QPlainTextEdit* help;
    QPushButton* previousButton;  // "上一步"
    QPushButton* nextButton;      // "下一步", on step 2 "完成"
    QPushButton* cancelButton;    // "取消"

    // Knows the sizes of the named papers; never shown.
    PrintDocument GmPreview1;
};
