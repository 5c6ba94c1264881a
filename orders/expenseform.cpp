// The expense dialog (see expenseform.h).
//
// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include "expenseform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "datestamp.h"
#include "listquery.h"
#include "moneytext.h"
#include "listedrecord.h"
#include "namedrecords.h"
#include "numberbox.h"
#include "recordtext.h"
#include "shareddialogs.h"
#include "ui/action.h"
#include "ui/controls.h"
#include "ui/numbergate.h"

// Every control is parented to the dialog. Only the grid and button row are put into the vertical
// layout that the dialog owns.
TExpenseForm::TExpenseForm(QWidget* owner) : RecordDialog(owner, QStringLiteral("expense.htm")) {
    setWindowTitle(QStringLiteral("雜項支出表格"));
    QFont font(QStringLiteral("細明體"));
    font.setPixelSize(16);
    setFont(font);

    // Auto-default is off, so none of the category buttons becomes the dialog's default button and
    // is pressed by Enter.
    auto button = [this](const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setAutoDefault(false);
        return b;
    };
    id = upperCaseEdit(this);
    transDate = new QDateEdit(this);
    useProgramDateForm(transDate);
    // The picker holds only the date. The time of now is kept apart and joined back when the form
    // is read, so a new expense is stamped with its moment of opening.
    const QDateTime now = momentOf(currentDateTime());
    transDate->setDate(now.date());
    m_timeOfDay = now.time();
    category = new QComboBox(this);
    // Room for a long category name beside its buttons.
    category->setMinimumWidth(260);
    category->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    addCat = button(QStringLiteral("加入類別"));
    editCat = button(QStringLiteral("更改類別"));
    deleteCat = button(QStringLiteral("刪除類別"));
    cost = new QLineEdit(QStringLiteral("0"), this);
    // The expense's number may be scanned off its receipt; a code in 支出 is refused when it
    // comes as a burst, and asked about when it reads as an amount of millions.
    setNumberKind(id, NumberKind::code);
    setCodeBox(id);
    setNumberKind(cost, NumberKind::money);
    name = new QLineEdit(this);
    cash = new QCheckBox(QStringLiteral("現金支付"), this);
    cash->setChecked(true);

    auto* fields = new QGridLayout;
    int row = 0;
    // Each call puts the label in column 0, the control in column 1 and an optional layout in
    // column 2, then moves to the next row.
    auto line = [&](const QString& label, QWidget* control, QLayout* after = nullptr) {
        fields->addWidget(new QLabel(label, this), row, 0);
        fields->addWidget(control, row, 1);
        if (after) fields->addLayout(after, row, 2);
        ++row;
    };
    auto* categoryButtons = new QHBoxLayout;
    categoryButtons->addWidget(addCat);
    categoryButtons->addWidget(editCat);
    categoryButtons->addWidget(deleteCat);
    line(QStringLiteral("編號:"), id);
    line(QStringLiteral("日期:"), transDate);
    line(QStringLiteral("類別:"), category, categoryButtons);
    line(QStringLiteral("支出:"), cost);
    // row has already passed the amount's line, so row - 1 puts the checkbox beside the amount.
    fields->addWidget(cash, row - 1, 2);
    // The remark takes the whole width: it is the longest text of an expense.
    fields->addWidget(new QLabel(QStringLiteral("備註:"), this), row, 0);
    fields->addWidget(name, row, 1, 1, 2);
    fields->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttonRow());

    connect(addCat, &QPushButton::clicked, this, [this] { addCatClick(); });
    connect(editCat, &QPushButton::clicked, this, [this] { editCatClick(); });
    connect(deleteCat, &QPushButton::clicked, this, [this] { deleteCatClick(); });
    // Enter walks category, amount and remark on to the save button instead of closing.
    for (QWidget* control : {static_cast<QWidget*>(category), static_cast<QWidget*>(cost), static_cast<QWidget*>(name)})
        setKeyHandler(control, [this](QKeyEvent& event) {
            if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
            focusNextControl();
            return true;
        });
    // Consecutive pairs are chained, so Tab runs from category through the buttons and the
    // category buttons, then to the number, date and cash box.
    QWidget* order[] = {category, cost, name, uSave, uCancel, helpButton, addCat, editCat, deleteCat, id, transDate, cash};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    loadCategories();
    // No category is chosen until the user picks one, so an untouched dialog is refused with
    // "類別錯誤".
    category->setCurrentIndex(-1);
    category->setFocus();
}

// The categories are listed in the order the table selects them, so item n is row n. When the
// table is empty, the box stays empty.
void TExpenseForm::loadCategories() {
    category->clear();
    dbCursor<ExpenseCategory> categories;
    if (categories.select() > 0)
        do category->addItem(fromRecord(categories.get()->name));
        while (categories.next());
}

void TExpenseForm::showExpense(const Expense& expense) {
    // Item n is row n of the categories; a category gone since leaves the choice as it was.
    const int item = rowOfRecord(expense.category);
    if (item >= 0) category->setCurrentIndex(item);
    id->setText(QString::number(expense.id));
    name->setText(fromRecord(expense.name));
    name->setCursorPosition(0);  // a long remark shows from its start
    showStoredNumber(cost, expense.cost);
    const QDateTime moment = momentOf(expense.transDate);
    transDate->setDate(moment.date());
    // The stored time of day is kept, so saving an edited expense changes only its date when the
    // picker's date changes.
    m_timeOfDay = moment.time();
    cash->setChecked(expense.cash);
}

bool TExpenseForm::fillExpenseFromForm(Expense& expense) {
    if (category->currentIndex() < 0) {
        showMessageBox(QStringLiteral("類別錯誤"), this);
        return false;
    }
    // A null reference means the listed item names a category removed since the list was loaded.
    const dbReference<ExpenseCategory> chosen = listedRecord<ExpenseCategory>(*category);
    if (chosen.isNull()) {
        showMessageBox(goneCategoryText(*category), this);
        return false;
    }
    int32_t number = 0;
    if (!readWholeNumber(id->text(), number)) {
        showMessageBox(QStringLiteral("編號錯誤"), this);
        return false;
    }
    // Read before anything is written: an amount that is not a number, or too large for the
    // field, is the user's to correct, and the expense stays as it was.
    const std::optional<double> amount = readNumberBox(cost);
    // The amount must be a number and fit the float field. Either failure shows the conversion
    // error of the trimmed text and puts the focus back on the amount.
    const std::optional<float> stored = amount ? real4Field(*amount) : std::nullopt;
    if (!stored) {
        showMessageBox(QString::fromUtf8(ConversionError(cost->text().trimmed().toStdString()).what()), this);
        cost->setFocus(Qt::OtherFocusReason);
        return false;
    }
    // Nothing is written until every check has passed, so a refused form leaves expense as it was.
    expense.category = chosen;
    expense.id = number;
    m_name = name->text().toUtf8();
    // The name points into m_name, which holds it until the next fill or the dialog's end.
    expense.name = m_name.data();
    expense.cost = *stored;
    // The chosen date is joined with the kept time of day.
    expense.transDate = stampOf(QDateTime(transDate->date(), m_timeOfDay));
    expense.cash = cash->isChecked();
    return true;
}

void TExpenseForm::addCatClick() {
    QString typed;
    // A cancelled entry or a name already taken changes nothing and commits nothing.
    if (!inputBox(QStringLiteral("輸入類別名稱:"), typed, this)) return;
    if (recordNameTaken<ExpenseCategory>(typed)) {
        showMessageBox(QStringLiteral("這類別已存在."), this);
        return;
    }
    const QByteArray text = typed.toUtf8();
    ExpenseCategory added;
    // The name points into text, which lives until the insert is done.
    added.name = const_cast<char*>(text.constData());
    insert(added);
    loadCategories();
    // A new record comes last in stored order.
    category->setCurrentIndex(category->count() - 1);
    category->setFocus(Qt::OtherFocusReason);
    // The flag tells the list to refill its category filter, and the commit keeps the category
    // even if the dialog is then cancelled.
    categoriesChanged = true;
    database.commit();
}

void TExpenseForm::editCatClick() {
    // The position is taken before the reload, which clears the box, so the same item can be
    // chosen again afterwards.
    const int item = category->currentIndex();
    const dbReference<ExpenseCategory> chosen = listedRecord<ExpenseCategory>(*category);
    if (chosen.isNull()) {
        showMessageBox(QStringLiteral("請先選擇要更改的類別."), this);
        return;
    }
    QString typed = recordNameOf(chosen);
    const QString stored = typed;
    // A cancelled entry or an unchanged name leaves the table as it is.
    if (!inputBox(QStringLiteral("輸入類別名稱:"), typed, this) || typed == stored) return;
    if (recordNameTaken<ExpenseCategory>(typed)) {
        showMessageBox(QStringLiteral("這類別已存在."), this);
        return;
    }
    const QByteArray text = typed.toUtf8();
    dbCursor<ExpenseCategory> categories(dbAnyCursor::dbCursorForUpdate);
    categories.at(chosen)->name = const_cast<char*>(text.constData());
    categories.update();
    loadCategories();
    category->setCurrentIndex(item);
    categoriesChanged = true;
    database.commit();
}

void TExpenseForm::deleteCatClick() {
    const dbReference<ExpenseCategory> chosen = listedRecord<ExpenseCategory>(*category);
    if (chosen.isNull()) {
        showMessageBox(QStringLiteral("請先選擇要刪除的類別."), this);
        return;
    }
    if (confirmBox(QStringLiteral("刪除這個類別?"), this)) {
        ListQuery users;
        users.refersTo("category", chosen);
        dbCursor<Expense> expenses;
        // A category that any expense still refers to is refused, and the method returns before
        // the reload and the commit.
        if (expenses.select(users.query()) > 0) {
            showMessageBox(QStringLiteral("還有雜項支出使用這類別, 不能刪除."), this);
            return;
        }
        dbCursor<ExpenseCategory> categories(dbAnyCursor::dbCursorForUpdate);
        categories.at(chosen);
        categories.remove();
        categoriesChanged = true;
    }
    // A declined confirmation also reloads the box, chooses the first category (or none when there
    // is none) and commits.
    loadCategories();
    category->setCurrentIndex(category->count() > 0 ? 0 : -1);
    database.commit();
}
