// Workbook files as the imports open them (the fuzz_workbook target and its regression test).
//
// The first byte of an input says what the rest is:
//   'P' a package: the entries of an .xlsx, each "NAME\n" followed by its bytes, entries
//       separated by the line "\n@@@\n"; the target packs them (stored, so the reader's CRC
//       check passes and the fuzzer reaches the XML) into the file it opens;
//   anything else: the rest is the file itself (an .xls, an .xlsx, or neither).
// The file is opened the two ways the program does: Workbook::open, as the stock take's import
// of an .xls does, and TZekExcel, as the product and sales imports do, which read the first
// sheet row by row until column A is empty. A refused file must throw WorkbookError with a
// message, and leave the temporary folder as it was (no file added, changed or removed). An
// opened workbook must account for itself: every sheet name and text valid UTF-8 and no
// longer than a cell holds, every number finite, the last row and column inside the sheet and
// holding a value, nothing past them; and the imports' reading must end.
#pragma once

#include <zip.h>

#include <QString>
#include <cmath>
#include <cstdint>
#include <deque>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "fuzzcheck.h"
#include "fuzzfolder.h"
#include "workbook.h"
#include "zekexcel.h"

namespace korvelFuzz {

class WorkbookWorld {
  public:
    WorkbookWorld() : folder("workbook") {}

    // "" when the input behaved, else what went wrong.
    std::string run(const uint8_t* data, size_t size) {
        const std::string path = folder.file("匯入.xls");
        if (size > 0 && data[0] == 'P') {
            if (!writePackage(path, std::string_view(reinterpret_cast<const char*>(data) + 1,
                                                     size - 1))) {
                return "";  // entries libzip would not pack (a name twice, an empty name)
            }
        } else if (!writeFileBytes(path, size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0)) {
            return "the input could not be written";
        }
        const FolderImage before = folderImage(folder.folder());
        std::string result = check(path);
        if (result.empty()) {
            result = folderChanges(before, folderImage(folder.folder()));
            if (!result.empty()) result = "reading the workbook " + result;
        }
        std::filesystem::remove_all(folder.folder());
        std::filesystem::create_directory(folder.folder());
        return result;
    }

    // The package of entries text (see above) written to path; false when libzip refuses it.
    static bool writePackage(const std::string& path, std::string_view entries) {
        int error = 0;
        zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!zip) return false;
        // libzip reads the buffers when it closes: a deque keeps every string where it is as
        // more are added (a vector would move short strings, whose bytes live inside them).
        std::deque<std::string> contents;
        std::string_view rest = entries;
        bool ok = true;
        while (ok) {
            const size_t end = rest.find("\n@@@\n");
            const std::string_view entry = rest.substr(0, end);
            const size_t newline = entry.find('\n');
            const std::string name(entry.substr(0, newline));
            contents.emplace_back(newline == std::string_view::npos ? std::string_view()
                                                                    : entry.substr(newline + 1));
            zip_source_t* source =
                zip_source_buffer(zip, contents.back().data(), contents.back().size(), 0);
            const zip_int64_t index =
                source ? zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
            if (index < 0) {
                if (source) zip_source_free(source);
                ok = false;
            } else {
                zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0);
            }
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 5);
        }
        if (!ok) {
            zip_discard(zip);
            return false;
        }
        return zip_close(zip) == 0;
    }

  private:
    // The rows the check walks cell by cell and the columns the imports read (the sales
    // import's remarks end at column Q).
    static constexpr int rowsWalked = 200;
    static constexpr int columnsWalked = 64;
    static constexpr int importColumns = 17;

    static std::string checkText(const std::string& text, const std::string& what) {
        size_t characters = 0;
        if (!validUtf8(text, &characters)) return what + " is not valid UTF-8";
        if (characters > size_t(Workbook::maxTextLength)) return what + " is longer than a cell";
        return "";
    }

    static std::string checkCell(const WorkbookCell& cell, const std::string& where) {
        switch (cell.kind) {
            case WorkbookCell::Kind::Empty:
                return "";
            case WorkbookCell::Kind::Text:
                if (cell.text.empty()) return "the text of " + where + " is empty";
                return checkText(cell.text, "the text of " + where);
            case WorkbookCell::Kind::Error:
                return checkText(cell.text, "the error of " + where);
            case WorkbookCell::Kind::Number:
            case WorkbookCell::Kind::Boolean:
                if (!std::isfinite(cell.number)) return "the number of " + where + " is not finite";
                return "";
        }
        return "the kind of " + where + " is unknown";
    }

    static std::string at(int sheet, int column, int row) {
        return "sheet " + std::to_string(sheet) + " " + std::to_string(column) + "," +
               std::to_string(row);
    }

    static std::string checkSheet(const Workbook& book, int sheet) {
        std::string failure = checkText(book.sheetName(sheet), "a sheet name");
        if (!failure.empty()) return failure;
        const int lastRow = book.lastRow(sheet);
        const int lastColumn = book.lastColumn(sheet);
        if (lastRow < 0 || lastRow > Workbook::maxRows || lastColumn < 0 ||
            lastColumn > Workbook::maxColumns || (lastRow == 0) != (lastColumn == 0)) {
            return "sheet " + std::to_string(sheet) + " ends outside a sheet";
        }
        for (int row = 1; row <= std::min(lastRow, rowsWalked); row++) {
            for (int column = 1; column <= std::min(lastColumn, columnsWalked); column++) {
                failure = checkCell(book.cell(sheet, column, row), at(sheet, column, row));
                if (failure.empty()) {
                    failure = checkText(book.cellText(sheet, column, row),
                                        "the shown text of " + at(sheet, column, row));
                }
                if (!failure.empty()) return failure;
            }
        }
        if (lastRow == 0) return "";
        bool holds = false;
        for (int column = 1; column <= lastColumn && !holds; column++) {
            const WorkbookCell cell = book.cell(sheet, column, lastRow);
            failure = checkCell(cell, at(sheet, column, lastRow));
            if (!failure.empty()) return failure;
            holds = cell.kind != WorkbookCell::Kind::Empty;
        }
        if (!holds) return "the last row of sheet " + std::to_string(sheet) + " holds nothing";
        if (book.cell(sheet, 1, lastRow + 1).kind != WorkbookCell::Kind::Empty ||
            book.cell(sheet, lastColumn + 1, 1).kind != WorkbookCell::Kind::Empty ||
            book.cell(sheet, lastColumn + 1, lastRow).kind != WorkbookCell::Kind::Empty) {
            return "sheet " + std::to_string(sheet) + " holds a value past its last cell";
        }
        return "";
    }

    static std::string check(const std::string& path) {
        int lastRow = 0;
        try {
            const Workbook book = Workbook::open(path);
            for (int sheet = 1; sheet <= book.sheetCount(); sheet++) {
                std::string failure = checkSheet(book, sheet);
                if (!failure.empty()) return failure;
            }
            lastRow = book.lastRow(1);
        } catch (const WorkbookError& e) {
            if (!validUtf8(e.what()) || std::string_view(e.what()).empty()) {
                return "a refusal's message is not a valid text";
            }
            return checkRefused(path);
        } catch (const std::exception& e) {
            return std::string("opening threw ") + e.what();
        }
        // The imports: column A row by row until it is empty, the other columns of each row.
        TZekExcel excel(QString::fromStdString(path));
        if (!excel.workbookOpen || excel.fileName.isEmpty()) {
            return "the import did not open what Workbook::open opened";
        }
        int row = 1;
        for (; !excel.getCellText(1, row).isEmpty(); row++) {
            if (row > lastRow) return "the import reads past the last row";
            for (int column = 2; column <= importColumns; column++) excel.getCellText(column, row);
        }
        return "";
    }

    // A file Workbook::open refused is a new, empty workbook with no file for the imports.
    static std::string checkRefused(const std::string& path) {
        TZekExcel excel(QString::fromStdString(path));
        if (!excel.fileName.isEmpty() || !excel.getCellText(1, 1).isEmpty()) {
            return "the import read a file Workbook::open refused";
        }
        return "";
    }

    FuzzFolder folder;
};

}  // namespace korvelFuzz
