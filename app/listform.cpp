// The list window (application layer).
#include "listform.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gridreport.h"
#include "ui/stringgridview.h"

TListForm::TListForm(QWidget* owner) : Form(owner) {
    setWindowTitle(QStringLiteral("列表"));
    resize(640, 480);

    actionPanel = new QWidget(this);
    auto* headings = new QVBoxLayout;
    title = new QLabel(QStringLiteral("Title:"), actionPanel);
    subTtitle = new QLabel(actionPanel);
    headings->addWidget(title);
    headings->addWidget(subTtitle);
    closeButton = new QPushButton(actionPanel);
    printButton = new QPushButton(actionPanel);
    auto* panelLayout = new QHBoxLayout(actionPanel);
    panelLayout->addLayout(headings, 1);
    panelLayout->addWidget(printButton);
    panelLayout->addWidget(closeButton);

    gridView = new StringGridView(this);
    // The grid belongs to gridView; grid only points into it.
    grid = &gridView->grid();
    // One column and one row until the caller sizes and fills the grid.
    grid->setColCount(1);
    grid->setRowCount(1);
    // The selected row is shown as a whole, in the highlight colour.
    grid->setRowSelect(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(actionPanel);
    layout->addWidget(gridView, 1);

    closeAction = new Action(this, QStringLiteral("關閉 Esc"), Qt::Key_Escape);
    printAction = new Action(this, QStringLiteral("列印 F11"), Qt::Key_F11);
    closeAction->onExecute([this] { closeActionExecute(); });
    printAction->onExecute([this] { printActionExecute(); });
    closeAction->bind(closeButton);
    printAction->bind(printButton);

    connect(gridView, &StringGridView::cellClicked, this,
            [this](int col, int row) { gridClick(col, row); });
}

void TListForm::FormShow() {
    // Set by the caller after construction: applied when the window opens.
    for (int col = 0; col < grid->colCount(); ++col) {
        // With lastTextCol 2, columns 0 to 2 are left-aligned and 3 onwards right-aligned; with -1
        // every column is left-aligned.
        const bool text = lastTextCol == -1 || col <= lastTextCol;
        grid->setColAlignment(col, Qt::AlignVCenter | (text ? Qt::AlignLeft : Qt::AlignRight));
    }
}

void TListForm::closeActionExecute() { setModalResult(mrCancel); }

void TListForm::printActionExecute() {
    // Opened as a picker (actionPanel hidden), the list only picks.
    if (actionPanel->isHidden()) return;
    // Built by hand instead of through listGridReport: the page's first header line is this
    // window's caption, and the two labels give the others.
    GridReport report;
    report.title = windowTitle();
    report.subtitle = title->text();
    report.subtitle2 = subTtitle->text();
    report.grid = grid;
    report.x = 50;
    // 150 because subtitle2 makes a third header line.
    report.y = 150;
    report.lastTextCol = lastTextCol;
    // The page turns to landscape only when the column widths add up to more than 701 px.
    report.landscapeThreshold = 701;
    showGridReport(this, report);
}

void TListForm::gridClick(int, int row) {
    // The heading row and the header rows take no picks.
    if (row <= 0 || row < grid->fixedRows() || row >= grid->rowCount()) return;
    // Without pickOnClick a click only moves the selection and the window stays open.
    if (!pickOnClick) return;
    // The row is set before the modal result, so it is in place when the caller resumes after
    // mrOk.
    grid->setRow(row);
    setModalResult(mrOk);
}
