// The product list "貨品列表" (inventory): the one window that lists products. The main menu
// opens it as the product maintenance list; the sale screen, the quotation, purchase-order
// and other windows open it as a product picker, with actionPanel hidden, and read the chosen
// product from the grid.
//
// Filters: category, a part of the code (id), of the name or of the barcode, the stock, cost
// and sale price each within 1 of a number, and "可銷售". A barcode filter stands alone, then
// an id filter; the others combine. Every typed text reaches the query as a bound parameter
// and is matched literally, so a quote or a "%" in a name finds just that name. A click on a
// column header sorts by that column through the query (a second click descends, column 0
// clears the order); the stock value column 7 is sorted by the grid itself.
//
// The grid (ColWidth grid 7 keeps its widths):
//   col 0 "ID"               the Product's object identifier (1 px)
//   col 1 "類別"             category name
//   col 2 Setting.productID  Product.id
//   col 3 "條碼"             barcode
//   col 4 "名稱"             name
//   col 5 Setting.productUnit unit name
//   col 6 "總存量"           stock on hand, formatMoney2dp
//   col 7 "總金額"           stock × average cost, shop decimals  } the cost columns: "0"
//   col 8 "平均成本"         average cost, shop decimals          } while hidden (width 0)
//   col 9 "售價"             sale price, shop decimals
// The cells hold the texts as the records read when the rows were listed, and again each
// time the window is shown and before it prints, so a picker kept between uses shows the
// stock of the moment.
//
// Picker protocol. The caller hides actionPanel, may set filters and call
// searchButtonClick() before showing (a query that leaves one product sets the modal result
// to mrOk: shown, the window then closes by itself), shows the window modally and reads:
//   mrOk     the product whose object identifier is in column 0 of the selection's top row;
//   mrYes    only with helpButton captioned "選擇": every row with isRowSelected();
//   mrCancel nothing.
// In picker mode the maintenance, print, export, import and stock commands do nothing, Enter
// or a double click on a data row closes with mrOk, closing stores no widths, and the cost
// columns show only when Setting.displayCost is set.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "ui/form.h"

class Action;
class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QWidget;
class StringGrid;
class StringGridView;
struct Product;

class TProductListForm : public Form {
    Q_OBJECT
  public:
    // Builds the window, fills the category list (on the first category when
    // Setting.showFirstCategory is set), applies the saved column widths (saving the design
    // widths when there are none) and lists the products.
    explicit TProductListForm(QWidget* owner);

    // Column numbers of the grid.
    enum Column {
        colRecord = 0,
        colCategory = 1,
        colId = 2,
        colBarcode = 3,
        colName = 4,
        colUnit = 5,
        colQuantity = 6,
        colValue = 7,
        colCost = 8,
        colPrice = 9,
        columnCount = 10,
    };

    QWidget* actionPanel;
    QPushButton* insertButton;
    QPushButton* updateButton;
    QPushButton* deleteButton;
    QPushButton* printButton;
    QPushButton* exportButton;
    QPushButton* ImportButton;
    QPushButton* stockButton;
    QPushButton* closeButton;
    QPushButton* helpButton;  // captioned "選擇" by a caller, it picks the marked rows
    Action* insertAction;
    Action* updateAction;
    Action* deleteAction;
    Action* exportAction;
    Action* importAction;
    Action* printAction;
    Action* helpAction;
    Action* closeAction;

    QWidget* Panel2;
    QComboBox* category;  // "所有", then the categories by name
    QLabel* productID;    // the id filter's label, Setting.productID
    QLineEdit* id;
    QLineEdit* name;
    QLineEdit* barcode;
    QLineEdit* quantity;
    QLineEdit* cost;
    QLabel* costLabel;  // "平均成本:"; the filter is shown only with the cost columns
    QLineEdit* price;
    QCheckBox* canSale;
    QPushButton* searchButton;
    StringGridView* grid;
    QStatusBar* StatusBar1;
    QLabel* statusPanel;  // the status bar's one panel: the count and totals

    // Set by the main menu: the update command's card may change the cost.
    bool canChangeCost = false;

    // Lists the products of the filters in the order of sortKey and writes the status bar.
    // A stock, cost or price filter that is not a number is refused with a message and the
    // list stays as it was; false then.
    bool queryProducts();
    void searchButtonClick();
    void categoryChange();
    // Enter in a filter edit: lists the products, then empties that edit.
    bool searchKeyPress(QLineEdit* edit, QKeyEvent& event);
    // Refills the category list and selects item itemIndex (0 "所有").
    void loadProductCategories(int itemIndex);
    // Writes the texts of columns 1..9 of every row from the stored products; a product
    // removed since it was listed leaves its row empty.
    void materializeProductGrid();

    // A click on the header of column col: sorts (see above).
    void gridCanSort(int col);
    void closeActionExecute();
    void printActionExecute();
    void helpActionExecute();
    void gridDblClick(int col, int row);
    bool gridKeyPress(QKeyEvent& event);
    // A click on a data row: marks that row alone; with Ctrl held, marks or unmarks it and
    // keeps the other marks.
    void gridClick(int row, bool control);

    // The maintenance commands (product card, delete, stock correction) and the workbook
    // export and import; each does nothing in picker mode.
    void insertActionExecute();
    void updateActionExecute();
    void deleteActionExecute();
    void stockButtonClick();
    void exportActionExecute();
    void importActionExecute();

    // The marked rows of the "選擇" pick (several rows, not necessarily adjacent).
    bool isRowSelected(int row) const;
    void setRowSelected(int row, bool selected);
    int selectedRowCount() const;

    int sortKey() const { return m_sortKey; }
    int16_t valueColumnWidth() const { return m_valueColumnWidth; }
    int16_t costColumnWidth() const { return m_costColumnWidth; }
    StringGrid& cells();

  protected:
    // Applies Setting.productFont and decides the cost columns, then refreshes the texts.
    void FormShow() override;

  private:
    bool managing() const;
    void loadColumnWidths();
    void saveColumnWidths();
    void setCostColumnsShown(bool shown);
    void showTotals(double quantityTotal, double valueTotal);
    // The rows of the products ids, in that order, each made when first read; keepValue: the
    // stock value column holds the value even while the column is hidden.
    void showProducts(std::vector<uint32_t> ids, bool keepValue);
    QStringList rowTexts(const Product& product, const QString& categoryName,
                         const QString& unitName) const;
    void paintMarks();

    // 0 none; ±1..±9 a column, negative descending.
    int m_sortKey = 0;
    int16_t m_valueColumnWidth = 60;
    int16_t m_costColumnWidth = 60;
    bool m_valueSortDescending = false;
    // The object identifiers of the marked products; they follow their rows when the grid
    // sorts itself.
    // The products of the rows, by the key of their rows (showProducts).
    std::shared_ptr<const std::vector<uint32_t>> m_rowIds = std::make_shared<const std::vector<uint32_t>>();
    QSet<unsigned> m_marked;
    QSet<int> m_paintedRows;
};

// Opens the product maintenance list from the main menu: the insert, update and delete
// actions, the stock button and the cost changes by the employee's rights; then shows it.
// Registered with the main window as its product window.
class TMainForm;
void openProductList(TMainForm& main);
