// A shop for the tests of the layout windows (printing tests): the program's database opened
// in a folder of the test's own (its base folder) with no records, a printer list of two
// printers that records what it is given to print, the fake environment and the scripted
// modal runner.
#pragma once

// The engine's headers come before Qt's.
#include "globals.h"
#include "model.h"
#include "typedcursor.h"
#include "zenka.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "fakeenvironment.h"
#include "printoutput.h"
#include "scriptedrunner.h"

namespace layoutTest {

class RecordingPagePrinter : public PagePrinter {
  public:
    RecordingPagePrinter() { setPagePrinter(this); }
    ~RecordingPagePrinter() override { setPagePrinter(nullptr); }

    struct Job {
        int printer;
        QSizeF paper;
        std::vector<PrintOp> ops;
    };
    std::vector<Job> jobs;
    QString failure;  // what print answers; empty: the printer took the job
    int defaultPrinter = 1;  // -1: the system has no default printer

    QStringList printerNames() override { return {"Office", "Receipt"}; }
    int defaultPrinterIndex() override { return defaultPrinter; }
    QString print(const PrintDocument& document, int printer, int first, int last) override {
        PageRange range = clampPageRange(document, first, last);
        if (failure.isEmpty())
            jobs.push_back({printer, document.paperSize(), document.pageOps(range.first)});
        return failure;
    }
};

class LayoutShop : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        previousFolder = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(folder.path()));
        database.baseFolder.clear();
        ASSERT_TRUE(database.open("Korvel"));
        base = QString::fromStdString(database.baseFolder);
    }

    void TearDown() override {
        if (database.isOpen()) {
            database.rollback();
            database.close();
        }
        database.baseFolder.clear();
        QDir::setCurrent(previousFolder);
    }

    QString pathOf(const QString& name) const { return QDir(base).filePath(name); }

    static bool writeFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    QTemporaryDir folder;
    QString previousFolder;
    QString base;
    FakeEnvironment env;
    RecordingPagePrinter printers;
    ScriptedRunner runner;
};

template <class T>
int countOf() {
    dbCursor<T> all;
    return all.select();
}

// The first text or text box that reads text on a recorded page; null when none.
inline const PrintOp* textOp(const std::vector<PrintOp>& ops, const QString& text) {
    for (const PrintOp& op : ops)
        if ((op.kind == PrintOpKind::text || op.kind == PrintOpKind::textBox) && op.text == text)
            return &op;
    return nullptr;
}

// The text reads text and starts at (x, y) mm on the recorded page ops.
#define EXPECT_TEXT_AT(ops, text, x, y)                                     \
    do {                                                                    \
        const QString text_ = (text);                                       \
        const PrintOp* found_ = layoutTest::textOp(ops, text_);             \
        ASSERT_NE(found_, nullptr) << text_.toStdString();                  \
        EXPECT_NEAR(found_->rect.left(), (x), 1e-6) << text_.toStdString(); \
        EXPECT_NEAR(found_->rect.top(), (y), 1e-6) << text_.toStdString();  \
    } while (0)

// The lines drawn on a recorded page.
inline std::vector<QLineF> lineOps(const std::vector<PrintOp>& ops) {
    std::vector<QLineF> lines;
    for (const PrintOp& op : ops)
        if (op.kind == PrintOpKind::line) lines.push_back(op.line);
    return lines;
}

// The widths of a grid's ColWidth rows by column.
inline std::vector<int> columnWidthsOf(int grid) {
    std::vector<int> widths;
    const std::string condition = "type=" + std::to_string(grid) + " order by col";
    dbCursor<ColWidth> rows;
    if (rows.select(condition.c_str()) > 0) {
        do widths.push_back(rows.get()->width);
        while (rows.next());
    }
    return widths;
}

// The bytes of a stored byte array.
inline QByteArray bytesOf(const dbArray<signed char>& a) {
    return QByteArray(reinterpret_cast<const char*>(a.elements()), qsizetype(a.length()));
}

}  // namespace layoutTest
