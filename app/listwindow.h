// The frame of the shop's list windows (application layer): customers, suppliers, purchase
// orders, deliveries, returns, quotations, expenses, cash, and the lists of the sale and stock
// areas. A maximised window with a row of action buttons (actionPanel), a row of filters
// (filterPanel, ending in searchButton "尋找") and a grid with one row per record, whose hidden
// column 0 holds the record's object identifier.
//
// A list is a definition on this frame, not a copy of it:
//
//   class TCustomerListForm : public ListWindowForm {
//     public:
//       explicit TCustomerListForm(QWidget* owner)
//           : ListWindowForm(owner, {"客戶列表", gridCustomerList,
//                                    {{"類別", 60}, {"編號", 60}, {"名稱", 200}}, 2, 2,
//                                    "member.htm"}) {
//           name = addFilterEdit("名稱:");           // Enter in it runs the refresh
//           insertAction->setCaption("加入 F2");     // the frame's actions, re-captioned
//           exportAction->setVisible(false);         // or left out
//           refreshGrid();                            // the first filling, as the frame's
//       }
//       void refreshGrid() override {
//           ListQuery q;
//           q.contains("name", name->text());
//           fillGrid<Customer>(q, [](dbReference<Customer>, const Customer& c) {
//               return QStringList{categoryName(c), text(c.id), text(c.name)};
//           });
//       }
//       void updateActionExecute() override { ... selectedRecord<Customer>() ... }
//   };
//
// What the frame does for every list:
// - construction: the columns ("ID" 1 px first), the widths stored for the grid number
//   restored, or the design widths stored as its rows when there are none (uncommitted);
// - refresh: fillGrid selects the records in the query's order and hands the grid one
//   pending row per record; a row's texts are made only when something reads it (the view
//   the rows it shows, sorting, totals, print and export every row), so a long range
//   fills at once. The search runs under the one wait (ui/waiting.h): a range of days
//   walked through its index is read a part at a time, the window painting between parts,
//   and a search that lasts shows its bar with 取消; Esc gives it up and the list stays as
//   it was. Row 0 (titles) stays a header, with or without records;
// - the selected row: selectedRecord<T>() says "沒有選擇資料." when there is none;
// - picker mode (the caller hid actionPanel): Enter or a double click on a record row closes
//   with mrOk, that row selected; every command but help and close does nothing, by key as
//   by button, the list's own commands (addAction) included; Esc closes with mrCancel and
//   stores no widths;
// - normal mode: Enter or a double click runs updateAction (nothing while it is disabled);
//   close stores the column widths and commits;
// - print through listGridReport (landscape over 700 px of columns), export through
//   exportGridToWorkbook (refused with "沒有資料." while no record row is shown), help
//   page help/<page> under the base folder when it exists;
// - search triggers: searchButton, Enter in a filter edit, a change of a filter combo box;
// - marks, for a list whose command acts on several rows (enableRowMarks): Ctrl+click or
//   Space marks or unmarks a row, Shift+click or Shift+Up/Down marks the rows from the row
//   last chosen to the one reached, Ctrl+A marks every row; a plain click or arrow only moves
//   the selected row and keeps the marks. Marked rows are filled with the selection colour
//   and the selected row is drawn as a frame, so what looks marked is what the command takes.
//   A refresh clears the marks.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "listquery.h"
#include "namedrecords.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <set>
#include <functional>
#include <memory>
#include <vector>

#include "globals.h"
#include "gridreport.h"
#include "ui/action.h"
#include "ui/form.h"

class FileDialog;
class QComboBox;
class QDateEdit;
class QGridLayout;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class StringGrid;
class StringGridView;

// The grid number of a list whose widths are not stored: its design widths stand.
constexpr ColWidthGrid noStoredWidths = ColWidthGrid(-1);

struct ListColumn {
    QString title;
    int width;
};

// What a list states of itself.
struct ListWindowDesign {
    QString caption;
    ColWidthGrid gridNumber;  // noStoredWidths for none
    std::vector<ListColumn> columns;  // columns 1 and up; column 0 is "ID", 1 px
    // Columns after it are drawn right-aligned.
    int alignmentThreshold;
    // Columns after it print right-aligned; -1 prints every column left-aligned.
    int printAlignmentColumn;
    QString helpPage;  // under help/ of the base folder
    // False for a list that shows the widths another list stores under gridNumber: it reads
    // them and never writes them, not even its design widths when none are stored.
    bool storesWidths = true;
    // The columns that show what products cost: for an employee who may not see costs they
    // stay empty, title and total included, take no room (nor in print and export), and keep
    // the widths stored for them.
    std::vector<int> costColumns = {};
};

class ListWindowForm : public Form {
    Q_OBJECT
  public:
    ListWindowForm(QWidget* owner, ListWindowDesign design);
    ~ListWindowForm() override;

    QWidget* actionPanel;
    QWidget* filterPanel;
    QPushButton* searchButton;
    StringGridView* grid;
    FileDialog* SaveDialog2;  // the export's file; .xlsx

    // The frame's actions, each with its button in actionPanel, in this order; a list may
    // re-caption them, hide one (setVisible(false)) or add its own (addAction).
    Action* insertAction = nullptr;  // "加入 F2"
    Action* updateAction = nullptr;  // "更改 F3"
    Action* deleteAction = nullptr;  // "刪除 F4"
    Action* exportAction = nullptr;  // "匯出 F5"
    Action* printAction = nullptr;   // "列印 F11"
    Action* helpAction = nullptr;    // "說明 F1"
    Action* closeAction = nullptr;   // "關閉 Esc"

    StringGrid& cells();
    const StringGrid& cells() const;
    const ListWindowDesign& design() const { return m_design; }
    // True when the design's cost columns are hidden from the employee who logged in.
    bool hidesCosts() const { return !m_hiddenCostColumns.empty(); }
    // Picker mode: the caller hid actionPanel. Read when an action runs.
    bool isPicker() const;

    // Rebuilds the grid from the filters. Lists call it from their constructor.
    virtual void refreshGrid() = 0;

    virtual void insertActionExecute() {}
    virtual void updateActionExecute() {}
    virtual void deleteActionExecute() {}
    virtual void exportActionExecute();
    virtual void printActionExecute();
    void closeActionExecute();
    void helpActionExecute();
    void searchButtonClick() { refreshGrid(); }
    virtual void gridDblClick(int col, int row);
    bool gridKeyPress(QKeyEvent& event);
    bool searchKeyPress(QKeyEvent& event);

    // The top row of the selection when it is a record row; 0 when none.
    int selectedRow() const;
    // The record of the selected row; null after "沒有選擇資料." when no row is selected, or
    // its record is gone (its id may since name a record of another table).
    template <class T>
    dbReference<T> selectedRecord() {
        return dbReference<T>(selectedRecordId(dbTableOf<T>::descriptor()));
    }
    // The number of record rows shown (the title and total rows left out).
    int recordRowCount() const;

    // Marks (see enableRowMarks): the record rows a command over several rows takes.
    void setRowMarked(int row, bool marked);
    bool isRowMarked(int row) const { return m_marked.count(row) > 0; }
    // The marked rows, top to bottom.
    std::vector<int> markedRows() const { return {m_marked.begin(), m_marked.end()}; }
    // A click on record row with the keyboard modifiers held: Ctrl marks or unmarks it, Shift
    // marks the range from the row last chosen; either way it becomes the selected row.
    void gridClick(int row, Qt::KeyboardModifiers modifiers);
    // The marking keys (Space, Shift+Up/Down, Ctrl+A); true when the key was one of them.
    bool markKeyPress(QKeyEvent& event);
    // The record id of record row row without making the row's texts, so that a command over
    // every row (a report of the listed records) reads only the records it needs; 0 for a
    // row that is not a record row.
    uint32_t recordIdAt(int row) const;
    // Reads beforehand which ids are records of the tables T... (the engine's sets behind
    // isLiveRecordOf) that the rows about to be made will ask about, a step at a time with a
    // repaint between steps: the first question about a big table (the sales of ten years)
    // would otherwise hold the window for the whole read.
    template <class... T>
    static void prepareRecordSets() {
        dbBuildMembershipsInSteps<T...>(recordSetStep, [] { repaintBetweenSteps(); });
    }

  protected:
    // The length of a step of prepareRecordSets.
    static constexpr std::chrono::milliseconds recordSetStep{20};
    // Handles what waits but the user's input: a repaint, the timers.
    static void repaintBetweenSteps();

    // The grid's record rows: the records of query (all of the table when it is empty), in
    // its order; rowTexts gives the cells of columns 1 and up of a record when its row is
    // first read. onRecord, when given, sees every record at once (for totals). Returns the
    // number of records.
    template <class T>
    int fillGrid(ListQuery& query, std::function<QStringList(dbReference<T>, const T&)> rowTexts,
                 const std::function<void(dbReference<T>, const T&)>& onRecord = {}) {
        std::vector<uint32_t> ids;
        const bool read = readInSteps(query, dbTableOf<T>::descriptor(), [&] {
            dbCursor<T> cursor;
            const int found = query.isEmpty() ? cursor.select() : cursor.select(query.query());
            // No exact reserve: a long range comes in many parts, and each would move them all.
            if (found > 0) {
                dbAnyCursor& any = cursor;
                // Positions only: a record is fetched here just when onRecord wants it.
                for (bool more = any.first(); more; more = any.next()) {
                    ids.push_back(any.currentId());
                    if (onRecord) {
                        any.fetch();
                        onRecord(cursor.currentRef(), *cursor.get());
                    }
                }
            }
        });
        // Given up: the list stays as it was, its rows and its count.
        if (!read) return recordRowCount();
        showRecords(std::move(ids), [rowTexts = std::move(rowTexts)](uint32_t id) -> QStringList {
            // A row whose record is gone, or whose id now names a record of another table,
            // shows empty.
            const dbReference<T> ref(id);
            if (!isLiveRecordOf(ref)) return {};
            dbCursor<T> cursor;
            return rowTexts(ref, *cursor.at(ref));
        });
        return recordRowCount();
    }
    // Runs select (which appends the records query finds) under the one wait, so that a long
    // search shows its bar with 取消 and the window keeps painting: a query that walks a stamp
    // range through its index runs over one part of the range after another, in the query's
    // order, and then the records of table are read for the rows' question whether their
    // record is still one of table (prepareRecordSets). False when the user gave up.
    bool readInSteps(ListQuery& query, const dbTableDescriptor* table, const std::function<void()>& select);
    // The rows of ids, each made by rowTexts(id) (columns 1 and up) when first read.
    void showRecords(std::vector<uint32_t> ids, std::function<QStringList(uint32_t id)> rowTexts);
    // A total row under the records ("總數:" and the like), not a record.
    void appendTotalRow(const QStringList& cells);

    // Filters: a label and a control in the filter row (a new line of filters with
    // newFilterLine); line edits run the refresh on Enter, combo boxes on a change.
    QLineEdit* addFilterEdit(const QString& label);
    QComboBox* addFilterCombo(const QString& label, const QStringList& items = {});
    QDateEdit* addFilterDate(const QString& label, const QDate& date);
    void addFilter(const QString& label, QWidget* control);
    // Hides a filter control and the label put before it.
    void hideFilter(QWidget* control);
    void newFilterLine();
    // A filter line of its own, across the whole row, that the list fills itself (controls
    // that should not share the widths of the filter columns below); the next filters start
    // a new line.
    class QHBoxLayout* addFilterBox();
    // Ends the filter row with searchButton (called once the list's filters are in).
    void finishFilters();

    // A further action and its button, before the print button; like every command of the
    // frame but help and close, it does nothing while the list is a picker.
    Action* addAction(const QString& caption, QKeyCombination key, std::function<void()> run,
                      const QString& hint = {});
    // The button of the action added last.
    QPushButton* lastAddedButton() const { return m_lastButton; }
    // The hint (tool tip) of action's button, where the list's command means more than the
    // frame's hint says.
    void setHint(Action* action, const QString& hint);

    // Lets the user mark several record rows with the keys and mouse (see above).
    void enableRowMarks();
    bool eventFilter(QObject* watched, QEvent* event) override;

    // What print hands to the preview; lists with a second subtitle set it and y.
    virtual GridReport printReport();
    // Whether print commits before the preview is shown.
    bool printCommits = true;
    // Export: the first grid row written (0: the titles first) and the columns written as
    // numbers.
    int exportFirstRow = 0;
    std::vector<int> exportNumberColumns;
    // The sales and stock lists write an empty sheet for an empty list; the others refuse it.
    bool exportsEmptyList = false;
    // Writes the export to the chosen file: by default the grid from exportFirstRow,
    // through exportGridToWorkbook. A list that exports more than it shows writes its own.
    virtual void writeExport(const QString& fileName);

  private:
    // Empties the columns hidden of a row (id first).
    static void hideCosts(QStringList& row, const std::vector<int>& hidden);

    // An action and its button; inPicker: it also runs while the list is a picker.
    Action* addCommand(const QString& caption, QKeyCombination key, std::function<void()> run,
                       const QString& hint, bool inPicker);
    // The id of the selected row when it names a live record of table, the rows' table.
    uint32_t selectedRecordId(const dbTableDescriptor* table);
    void clearMarks();
    // Moves the selected row to row, marking the rows from the anchor to it on top of the
    // marks made before the range began.
    void extendMarksTo(int row);
    void paintMark(int row);

    ListWindowDesign m_design;
    // The design's cost columns, when this employee may not see costs; none otherwise.
    std::vector<int> m_hiddenCostColumns;
    QGridLayout* m_filters;
    int m_filterRow = 0;
    int m_filterCol = 0;
    int m_totalRows = 0;
    // The ids of the records shown by showRecords, by the key of their rows.
    std::shared_ptr<const std::vector<uint32_t>> m_recordIds;
    class QHBoxLayout* m_actions;
    QPushButton* m_printButton = nullptr;
    QPushButton* m_lastButton = nullptr;
    std::vector<std::pair<Action*, QPushButton*>> m_commandButtons;
    bool m_marksEnabled = false;
    std::set<int> m_marked;
    // Where a Shift range starts (the row last chosen without Shift; 0 for none), and the
    // marks that stood when it was chosen.
    int m_anchor = 0;
    std::set<int> m_marksBeforeRange;
    bool m_extending = false;
};
