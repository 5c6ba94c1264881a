// Workbooks of the platform layer (see workbook.h): the cell model shared by every kind of
// workbook, .xls reading through freexl, new workbooks through libxlsxwriter, the atomic
// save, and printing through LibreOffice and CUPS. The .xlsx package itself lives in
// workbookpackage.cpp.
#include "workbook.h"

#include <fcntl.h>
#include <freexl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <QString>
#include <QUrl>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string_view>
#include <vector>

#include "workbookformat.h"
#include "workbookpackage.h"
#include "workbookprint.h"
#include "xlsformulas.h"

namespace fs = std::filesystem;

// A checker's hook that the child of a fork inherits: in a build under the sanitizers, the
// function a fuzzer asks them to call when the process dies. Weak: absent from other builds.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

const char* const Workbook::officeMissingMessage =
    "沒有安裝 LibreOffice, 無法列印 Excel 活頁簿. 請安裝 LibreOffice Calc (套件 libreoffice-calc).";

namespace {

constexpr std::string_view zipSignature("PK\x03\x04", 4);
constexpr std::string_view compoundFileSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

std::string saveMessage(const std::string& path, const std::string& reason) {
    return "無法儲存檔案: " + path + (reason.empty() ? "" : " (" + reason + ")");
}

// A folder of our own under the system's temporary folder, removed with what it holds.
class TemporaryFolder {
  public:
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "korvel-workbook-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data())) folder = name.data();
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        if (!folder.empty()) fs::remove_all(folder, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    bool made() const { return !folder.empty(); }
    const std::string& path() const { return folder; }

  private:
    std::string folder;
};

bool readFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out.flush());
}

// The command line that has LibreOffice convert file into format in folder. A profile of
// its own keeps it from handing the job to a LibreOffice the user has open (which would
// return at once without converting) and from touching the user's settings.
std::vector<std::string> officeArguments(const std::string& folder, const std::string& format,
                                         const std::string& file) {
    QString profile = QUrl::fromLocalFile(QString::fromStdString(folder + "/profile"))
                          .toString(QUrl::FullyEncoded);
    return {"-env:UserInstallation=" + profile.toStdString(),
            "--headless",
            "--norestore",
            "--convert-to",
            format,
            "--outdir",
            folder,
            file};
}

std::string firstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    if (fs::exists(a, error) && fs::exists(b, error)) return fs::equivalent(a, b, error);
    return fs::absolute(a, error).lexically_normal() == fs::absolute(b, error).lexically_normal();
}

mode_t currentUmask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

bool syncPath(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags);
    if (fd < 0) return false;
    bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Has write put the file into a temporary file beside target, then renames that over
// target, so that a reader sees the old file or the new one and never a part of either.
// On any failure the temporary file goes and target stays as it was.
void writeAtomically(const std::string& target,
                     const std::function<bool(const std::string& temporary, std::string& reason)>& write) {
    fs::path targetPath(target);
    fs::path folder = targetPath.parent_path().empty() ? fs::path(".") : targetPath.parent_path();
    std::string pattern = (folder / ("." + targetPath.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) throw WorkbookError(saveMessage(target, std::strerror(errno)));
    ::close(fd);
    std::string temporary = name.data();

    auto fail = [&](const std::string& reason) {
        ::unlink(temporary.c_str());
        throw WorkbookError(saveMessage(target, reason));
    };
    std::string reason;
    if (!write(temporary, reason)) fail(reason);
    // The file keeps the permissions of the one it replaces; a new one gets the usual.
    struct stat old;
    mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~currentUmask());
    if (::chmod(temporary.c_str(), mode) != 0) fail(std::strerror(errno));
    if (!syncPath(temporary, O_RDONLY)) fail(std::strerror(errno));
    if (::rename(temporary.c_str(), target.c_str()) != 0) fail(std::strerror(errno));
    syncPath(folder.string(), O_RDONLY | O_DIRECTORY);  // the rename itself; best effort
}

// The sheets of an .xls file, and the number formats its cells name.
struct XlsSheets {
    std::vector<SheetModel> sheets;
    std::vector<std::string> formats;  // by the style of a cell
    bool date1904 = false;
};

// The sheets of an .xls file as freexl reads them, in this process.
XlsSheets readXlsHere(const std::string& path) {
    const void* handle = nullptr;
    int opened = freexl_open(path.c_str(), &handle);
    struct Closer {
        const void*& handle;
        ~Closer() {
            if (handle) freexl_close(handle);
        }
    } closer{handle};
    if (opened != FREEXL_OK) throw WorkbookError(damagedWorkbookMessage(path));
    unsigned int password = 0, count = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK &&
        password == FREEXL_BIFF_OBFUSCATED) {
        throw WorkbookError("檔案有密碼保護, 無法讀取: " + path);
    }
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK || count == 0) {
        throw WorkbookError(damagedWorkbookMessage(path));
    }
    std::vector<SheetModel> sheets(count);
    for (unsigned short i = 0; i < count; ++i) {
        SheetModel& sheet = sheets[i];
        const char* name = nullptr;
        if (freexl_get_worksheet_name(handle, i, &name) == FREEXL_OK && name) sheet.name = name;
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_select_active_worksheet(handle, i) != FREEXL_OK ||
            freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK) {
            throw WorkbookError(damagedWorkbookMessage(path));
        }
        for (unsigned int row = 0; row < rows; ++row) {
            for (unsigned short column = 0; column < columns; ++column) {
                FreeXL_CellValue value;
                if (freexl_get_cell_value(handle, row, column, &value) != FREEXL_OK) continue;
                WorkbookCell cell;
                switch (value.type) {
                    case FREEXL_CELL_INT:
                        cell = {WorkbookCell::Kind::Number, "", double(value.value.int_value)};
                        break;
                    // Bits that are no finite number show as Excel shows them.
                    case FREEXL_CELL_DOUBLE:
                        if (std::isfinite(value.value.double_value)) {
                            cell = {WorkbookCell::Kind::Number, "", value.value.double_value};
                        } else {
                            cell = {WorkbookCell::Kind::Error, "#NUM!", 0};
                        }
                        break;
                    // freexl gives dates and times as "YYYY-MM-DD hh:mm:ss" texts.
                    case FREEXL_CELL_TEXT:
                    case FREEXL_CELL_SST_TEXT:
                    case FREEXL_CELL_DATE:
                    case FREEXL_CELL_DATETIME:
                    case FREEXL_CELL_TIME:
                        if (value.value.text_value && *value.value.text_value) {
                            cell = {WorkbookCell::Kind::Text, value.value.text_value, 0};
                        }
                        break;
                    default:
                        break;
                }
                if (cell.kind != WorkbookCell::Kind::Empty) {
                    sheet.cells[{int(row) + 1, int(column) + 1}].value = std::move(cell);
                }
            }
        }
    }
    // freexl passes over formulas and number formats: the formulas' stored results and the
    // cells' formats come from the records themselves.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    XlsRecords records = readXlsRecords(bytes);
    for (XlsFormulaSheet& read : records.sheets) {
        for (SheetModel& sheet : sheets) {
            if (sheet.name != read.name) continue;
            for (auto& [place, value] : read.cells) sheet.cells[place].value = std::move(value);
            for (const auto& [place, format] : read.formats) {
                auto found = sheet.cells.find(place);
                if (found != sheet.cells.end() && size_t(format) < records.numberFormats.size())
                    found->second.style = format;
            }
            break;
        }
    }
    return {std::move(sheets), std::move(records.numberFormats), records.date1904};
}

// The sheets of readXlsHere as bytes through a pipe, and back.
void putBytes(std::string& out, const void* data, size_t size) {
    out.append(static_cast<const char*>(data), size);
}
void putText(std::string& out, const std::string& text) {
    const uint32_t size = uint32_t(text.size());
    putBytes(out, &size, sizeof size);
    out += text;
}

std::string sheetBytes(const XlsSheets& read) {
    const std::vector<SheetModel>& sheets = read.sheets;
    std::string out;
    const uint32_t count = uint32_t(sheets.size());
    putBytes(out, &count, sizeof count);
    for (const SheetModel& sheet : sheets) {
        putText(out, sheet.name);
        const uint32_t cells = uint32_t(sheet.cells.size());
        putBytes(out, &cells, sizeof cells);
        for (const auto& [key, stored] : sheet.cells) {
            const int32_t place[3] = {key.first, key.second, stored.style};
            const uint8_t kind = uint8_t(stored.value.kind);
            putBytes(out, place, sizeof place);
            putBytes(out, &kind, sizeof kind);
            putBytes(out, &stored.value.number, sizeof stored.value.number);
            putText(out, stored.value.text);
        }
    }
    const uint32_t formats = uint32_t(read.formats.size());
    putBytes(out, &formats, sizeof formats);
    for (const std::string& format : read.formats) putText(out, format);
    const uint8_t date1904 = read.date1904;
    putBytes(out, &date1904, sizeof date1904);
    return out;
}

struct ByteReader {
    std::string_view bytes;
    bool ok = true;
    void take(void* data, size_t size) {
        if (size > bytes.size()) {
            ok = false;
            std::memset(data, 0, size);
            return;
        }
        std::memcpy(data, bytes.data(), size);
        bytes.remove_prefix(size);
    }
    std::string text() {
        uint32_t size = 0;
        take(&size, sizeof size);
        if (!ok || size > bytes.size()) {
            ok = false;
            return {};
        }
        std::string t(bytes.substr(0, size));
        bytes.remove_prefix(size);
        return t;
    }
};

bool sheetsOfBytes(std::string_view bytes, XlsSheets& read) {
    std::vector<SheetModel>& sheets = read.sheets;
    ByteReader in{bytes};
    uint32_t count = 0;
    in.take(&count, sizeof count);
    for (uint32_t i = 0; in.ok && i < count; i++) {
        SheetModel sheet;
        sheet.name = in.text();
        uint32_t cells = 0;
        in.take(&cells, sizeof cells);
        for (uint32_t c = 0; in.ok && c < cells; c++) {
            int32_t place[3] = {};
            uint8_t kind = 0;
            WorkbookCell value;
            in.take(place, sizeof place);
            in.take(&kind, sizeof kind);
            in.take(&value.number, sizeof value.number);
            value.text = in.text();
            if (kind > uint8_t(WorkbookCell::Kind::Error)) in.ok = false;
            value.kind = WorkbookCell::Kind(kind);
            sheet.cells[{place[0], place[1]}] = {std::move(value), place[2]};
        }
        sheets.push_back(std::move(sheet));
    }
    uint32_t formats = 0;
    in.take(&formats, sizeof formats);
    for (uint32_t i = 0; in.ok && i < formats; i++) read.formats.push_back(in.text());
    uint8_t date1904 = 0;
    in.take(&date1904, sizeof date1904);
    read.date1904 = date1904 != 0;
    // A style names a format of the list, or none.
    for (SheetModel& sheet : sheets)
        for (auto& [key, stored] : sheet.cells)
            if (stored.style < -1 || stored.style >= int(read.formats.size())) in.ok = false;
    return in.ok && in.bytes.empty();
}

// In the child that reads an .xls file: a fault ends it by its signal alone. The handlers
// inherited from the parent (a crash report, a checker's death callback) would take the
// child's contained fault for one of the program's.
void dieQuietlyOnFaults() {
    for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP}) ::signal(sig, SIG_DFL);
    if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(nullptr);
}

// The sheets of an .xls file. freexl is not safe on a damaged file (a fuzzed workbook made it
// read past a buffer of its own), and .xls files come from outside: it reads the file in a
// child process, which sends the cells back through a pipe. A child that crashes, hangs for
// a minute or says nothing sensible leaves the file refused as damaged; the program goes on.
XlsSheets readXls(const std::string& path) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw WorkbookError("無法讀取檔案: " + path);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        throw WorkbookError("無法讀取檔案: " + path);
    }
    if (child == 0) {
        dieQuietlyOnFaults();
        ::close(pipeEnds[0]);
        std::string out;
        int status = 0;
        try {
            out = sheetBytes(readXlsHere(path));
        } catch (const WorkbookError& e) {
            out = e.what();
            status = 2;
        } catch (...) {
            status = 3;
        }
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::write(pipeEnds[1], out.data() + done, out.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ::_exit(3);
            done += size_t(n);
        }
        ::_exit(status);  // no handlers of the program's: they belong to the parent
    }
    ::close(pipeEnds[1]);
    std::string in;
    char chunk[65536];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{pipeEnds[0], POLLIN, 0};
        const int polled = left.count() > 0 ? ::poll(&ready, 1, int(left.count())) : 0;
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) {
            timedOut = true;
            break;
        }
        const ssize_t n = ::read(pipeEnds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        in.append(chunk, size_t(n));
    }
    ::close(pipeEnds[0]);
    if (timedOut) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    XlsSheets sheets;
    if (!timedOut && WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 2 && !in.empty()) throw WorkbookError(in);
        if (WEXITSTATUS(status) == 0 && sheetsOfBytes(in, sheets)) return sheets;
    }
    throw WorkbookError(damagedWorkbookMessage(path));
}

// The text libxlsxwriter is given for a cell: its escape-like runs protected (see
// protectEscapeLikeRuns), at most as long as a cell holds. The writer counts the text it is
// given, and refuses a longer one whole, so the length is that of what is written:
// "_x0041_" goes in as "_x005F_x0041_", and a text of 32,700 characters can be over the
// limit. Such a text is cut where what is written fits, and cut is set.
std::string writtenText(const std::string& text, bool& cut) {
    const auto fits = [](const std::string& written) {
        return QString::fromStdString(written).size() <= Workbook::maxTextLength;
    };
    std::string written = protectEscapeLikeRuns(text);
    cut = !fits(written);
    if (!cut) return written;
    // The written form of a longer beginning is never shorter: the longest that fits.
    const QString whole = QString::fromStdString(text);
    const auto writtenPrefix = [&](qsizetype length) {
        if (length > 0 && length < whole.size() && whole.at(length - 1).isHighSurrogate()) --length;
        return protectEscapeLikeRuns(whole.left(length).toStdString());
    };
    qsizetype low = 0, high = std::min<qsizetype>(whole.size(), Workbook::maxTextLength);
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (fits(writtenPrefix(middle))) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return writtenPrefix(low);
}

// Writes one cell's value with libxlsxwriter; an empty cell is left out. cut is set when a
// text was cut to fit a cell. The writer's answer: anything but LXW_NO_ERROR leaves the
// cell out of the file.
lxw_error writeCell(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t column, const WorkbookCell& cell,
                    bool& cut) {
    cut = false;
    switch (cell.kind) {
        case WorkbookCell::Kind::Text:
        case WorkbookCell::Kind::Error:
            // libxlsxwriter escapes control characters but writes a text that looks like an
            // escape as it is, which every reader would then turn into another character.
            return worksheet_write_string(worksheet, row, column, writtenText(cell.text, cut).c_str(), nullptr);
        case WorkbookCell::Kind::Number:
            return worksheet_write_number(worksheet, row, column, cell.number, nullptr);
        case WorkbookCell::Kind::Boolean:
            return worksheet_write_boolean(worksheet, row, column, cell.number != 0, nullptr);
        case WorkbookCell::Kind::Empty:
            break;
    }
    return LXW_NO_ERROR;
}

// Writes sheets as a new .xlsx with libxlsxwriter: values only, no formatting.
bool writePlain(const std::vector<SheetModel>& sheets, const std::string& path, int showOnly,
                std::string& reason) {
    lxw_workbook_options options = {};
    lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
    if (!book) {
        reason = std::strerror(errno);
        return false;
    }
    std::vector<lxw_worksheet*> worksheets;
    for (const SheetModel& sheet : sheets) {
        // A name that the writer refuses (it checks the rules on sheet names) gives way to
        // the writer's own "SheetN".
        lxw_worksheet* worksheet = workbook_add_worksheet(book, sheet.name.empty() ? nullptr : sheet.name.c_str());
        if (!worksheet) worksheet = workbook_add_worksheet(book, nullptr);
        if (!worksheet) continue;
        worksheets.push_back(worksheet);
        for (const auto& [key, stored] : sheet.cells) {
            bool cut = false;
            const lxw_error error =
                writeCell(worksheet, lxw_row_t(key.first - 1), lxw_col_t(key.second - 1), stored.value, cut);
            // A cell the writer refused would be missing from a file reported as saved.
            if (error != LXW_NO_ERROR && reason.empty())
                reason = cellReference(key.second, key.first) + ": " + lxw_strerror(error);
        }
    }
    if (showOnly >= 1 && size_t(showOnly) <= worksheets.size()) {
        worksheet_activate(worksheets[size_t(showOnly) - 1]);
        for (size_t i = 0; i < worksheets.size(); ++i) {
            if (int(i) + 1 != showOnly) worksheet_hide(worksheets[i]);
        }
    }
    lxw_error error = workbook_close(book);
    if (error != LXW_NO_ERROR) {
        reason = lxw_strerror(error);
        return false;
    }
    return reason.empty();
}

// A text as a cell can hold it: valid UTF-8 (a broken sequence becomes U+FFFD) and at
// most the longest text a spreadsheet cell takes; cut, when given, tells whether it was cut.
std::string cellTextOf(std::string_view text, bool* cut = nullptr) {
    QString checked = QString::fromUtf8(text.data(), qsizetype(text.size()));
    if (cut) *cut = checked.size() > Workbook::maxTextLength;
    if (checked.size() > Workbook::maxTextLength) {
        qsizetype length = Workbook::maxTextLength;
        if (checked.at(length - 1).isHighSurrogate()) --length;
        checked.truncate(length);
    }
    return checked.toStdString();
}

}  // namespace

struct Workbook::Impl {
    enum class Source { New, Package, Xls };
    Source source = Source::New;
    std::string path;
    std::vector<SheetModel> sheets;
    std::unique_ptr<XlsxPackage> package;
    std::string original;  // Xls: the file as read, for a conversion by LibreOffice
    // Xls: the number format of each cell style, and whether its dates count from 1904.
    std::vector<std::string> xlsFormats;
    bool xlsDate1904 = false;
    bool conversionTried = false;

    // The number format of a cell style; empty (General) for none.
    std::string numberFormat(int style) const {
        if (package) return package->numberFormat(style);
        if (style >= 0 && size_t(style) < xlsFormats.size()) return xlsFormats[size_t(style)];
        return "";
    }
    bool date1904() const { return package ? package->date1904() : xlsDate1904; }

    const SheetModel* sheetAt(int sheet) const {
        if (sheet < 1 || size_t(sheet) > sheets.size()) return nullptr;
        return &sheets[size_t(sheet) - 1];
    }

    void put(SheetModel& model, int sheetIndex, CellKey key, const WorkbookCell& value) {
        auto found = model.cells.find(key);
        int style = found != model.cells.end() ? found->second.style
                    : package                  ? package->styleForNewCell(sheetIndex, key.first, key.second)
                                               : -1;
        if (value.kind == WorkbookCell::Kind::Empty && style < 0) {
            model.cells.erase(key);
        } else {
            model.cells[key] = {value, style};
        }
        if (source != Source::New) model.edits[key] = value;
    }

    bool set(int sheet, int column, int row, const WorkbookCell& value) {
        if (sheet < 1 || size_t(sheet) > sheets.size() || column < 1 || column > maxColumns || row < 1 ||
            row > maxRows) {
            return false;
        }
        SheetModel& model = sheets[size_t(sheet) - 1];
        if (!model.holdsCells) return false;
        put(model, sheet - 1, {row, column}, value);
        return true;
    }

    // An .xls workbook is written as .xlsx: LibreOffice converts the original, keeping its
    // formatting, and the cells written since are applied to the result. Tried once; when
    // it fails the workbook stays a set of values.
    void convertXls() {
        if (source != Source::Xls || conversionTried) return;
        conversionTried = true;
        WorkbookPrintSystem& system = workbookPrintSystem();
        std::string office = system.officeProgram();
        TemporaryFolder folder;
        if (office.empty() || !folder.made()) return;
        std::string input = folder.path() + "/source.xls";
        std::string output;
        std::string bytes;
        if (!writeFile(input, original) || !system.run(office, officeArguments(folder.path(), "xlsx", input), output) ||
            !readFile(folder.path() + "/source.xlsx", bytes)) {
            return;
        }
        std::vector<SheetModel> converted;
        std::unique_ptr<XlsxPackage> convertedPackage;
        try {
            convertedPackage = XlsxPackage::read(std::move(bytes), path, converted);
        } catch (const WorkbookError&) {
            return;
        }
        if (converted.size() != sheets.size()) return;
        std::vector<SheetModel> written = std::move(sheets);
        sheets = std::move(converted);
        package = std::move(convertedPackage);
        source = Source::Package;
        original.clear();
        for (size_t i = 0; i < written.size(); ++i) {
            for (const auto& [key, value] : written[i].edits) put(sheets[i], int(i), key, value);
        }
    }

    bool writeTo(const std::string& file, int showOnly, std::string& reason) {
        if (package) return package->write(sheets, file, showOnly, reason);
        return writePlain(sheets, file, showOnly, reason);
    }
};

Workbook::Workbook() : impl(std::make_unique<Impl>()) {
    SheetModel sheet;
    sheet.name = "Sheet1";
    impl->sheets.push_back(std::move(sheet));
}

Workbook::Workbook(std::unique_ptr<Impl> opened) : impl(std::move(opened)) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

Workbook Workbook::open(const std::string& path) {
    std::error_code error;
    if (!fs::exists(path, error)) throw WorkbookError("找不到檔案: " + path);
    if (fs::is_directory(path, error)) throw WorkbookError(notWorkbookMessage(path));
    std::string bytes;
    if (!readFile(path, bytes)) throw WorkbookError("無法讀取檔案: " + path);

    auto impl = std::make_unique<Impl>();
    impl->path = path;
    if (bytes.starts_with(zipSignature)) {
        impl->source = Impl::Source::Package;
        impl->package = XlsxPackage::read(std::move(bytes), path, impl->sheets);
    } else if (bytes.starts_with(compoundFileSignature)) {
        impl->source = Impl::Source::Xls;
        XlsSheets read = readXls(path);
        impl->sheets = std::move(read.sheets);
        impl->xlsFormats = std::move(read.formats);
        impl->xlsDate1904 = read.date1904;
        impl->original = std::move(bytes);
    } else {
        throw WorkbookError(notWorkbookMessage(path));
    }
    return Workbook(std::move(impl));
}

bool Workbook::looksLikeWorkbook(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[8] = {};
    in.read(head, sizeof head);
    const std::string_view bytes(head, size_t(in.gcount()));
    return bytes.starts_with(zipSignature) || bytes.starts_with(compoundFileSignature);
}

const std::string& Workbook::path() const { return impl->path; }

int Workbook::sheetCount() const { return int(impl->sheets.size()); }

std::string Workbook::sheetName(int sheet) const {
    const SheetModel* model = impl->sheetAt(sheet);
    return model ? model->name : "";
}

int Workbook::lastRow(int sheet) const {
    const SheetModel* model = impl->sheetAt(sheet);
    if (!model) return 0;
    for (auto it = model->cells.rbegin(); it != model->cells.rend(); ++it) {
        if (it->second.value.kind != WorkbookCell::Kind::Empty) return it->first.first;
    }
    return 0;
}

int Workbook::lastColumn(int sheet) const {
    const SheetModel* model = impl->sheetAt(sheet);
    int last = 0;
    if (!model) return last;
    for (const auto& [key, stored] : model->cells) {
        if (stored.value.kind != WorkbookCell::Kind::Empty) last = std::max(last, key.second);
    }
    return last;
}

int Workbook::rowsWithValues(int sheet, int row) const {
    const SheetModel* model = impl->sheetAt(sheet);
    int rows = 0, counted = 0;
    if (!model) return rows;
    for (auto it = model->cells.lower_bound({row, 0}); it != model->cells.end(); ++it) {
        const WorkbookCell& value = it->second.value;
        const bool blank = value.kind == WorkbookCell::Kind::Empty ||
                           (value.kind == WorkbookCell::Kind::Text &&
                            value.text.find_first_not_of(" \t") == std::string::npos);
        if (blank || it->first.first == counted) continue;
        counted = it->first.first;
        ++rows;
    }
    return rows;
}

WorkbookCell Workbook::cell(int sheet, int column, int row) const {
    const SheetModel* model = impl->sheetAt(sheet);
    if (!model) return {};
    auto found = model->cells.find({row, column});
    return found == model->cells.end() ? WorkbookCell{} : found->second.value;
}

std::string Workbook::cellText(int sheet, int column, int row) const {
    const SheetModel* model = impl->sheetAt(sheet);
    if (!model) return "";
    auto found = model->cells.find({row, column});
    if (found == model->cells.end()) return "";
    const WorkbookCell& value = found->second.value;
    switch (value.kind) {
        case WorkbookCell::Kind::Empty:
            return "";
        case WorkbookCell::Kind::Text:
        case WorkbookCell::Kind::Error:
            return value.text;
        case WorkbookCell::Kind::Boolean:
            return value.number != 0 ? "TRUE" : "FALSE";
        case WorkbookCell::Kind::Number:
            return formatNumber(value.number, impl->numberFormat(found->second.style), impl->date1904());
    }
    return "";
}

std::string Workbook::cellDate(int sheet, int column, int row) const {
    const SheetModel* model = impl->sheetAt(sheet);
    if (!model) return "";
    auto found = model->cells.find({row, column});
    if (found == model->cells.end() || found->second.value.kind != WorkbookCell::Kind::Number ||
        !showsDate(impl->numberFormat(found->second.style)))
        return "";
    return formatNumber(found->second.value.number, "yyyy/mm/dd hh:mm:ss", impl->date1904());
}

std::string Workbook::cellCode(int sheet, int column, int row, bool& tooLong) const {
    tooLong = false;
    const WorkbookCell value = cell(sheet, column, row);
    const std::string shown = cellText(sheet, column, row);
    if (value.kind != WorkbookCell::Kind::Number || value.number != std::trunc(value.number)) return shown;
    // Every whole number up to 2^53 is a double of its own; above it they come two or more
    // apart, and a 16-digit code may already stand for its neighbour.
    constexpr double exactLimit = 9007199254740992.0;
    if (std::fabs(value.number) > exactLimit) {
        tooLong = true;
        return "";
    }
    const bool digits = !shown.empty() && shown.find_first_not_of("0123456789") == std::string::npos;
    if (digits) return shown;
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", value.number);
    return text;
}

bool Workbook::setText(int sheet, int column, int row, std::string_view text) {
    if (text.empty()) return impl->set(sheet, column, row, {});
    return impl->set(sheet, column, row, {WorkbookCell::Kind::Text, cellTextOf(text), 0});
}

bool Workbook::setNumber(int sheet, int column, int row, double value) {
    if (!std::isfinite(value)) return false;
    return impl->set(sheet, column, row, {WorkbookCell::Kind::Number, "", value});
}

void Workbook::save(const std::string& target) {
    impl->convertXls();
    // Without LibreOffice an .xls template would come back without its formatting: the
    // original is kept rather than overwritten with the values alone.
    if (impl->source == Impl::Source::Xls && sameFile(target, impl->path)) {
        throw WorkbookError(saveMessage(target, "沒有安裝 LibreOffice, 無法保留 .xls 檔的格式; 檔案沒有改動"));
    }
    writeAtomically(target, [&](const std::string& temporary, std::string& reason) {
        return impl->writeTo(temporary, 0, reason);
    });
    impl->path = target;
    if (impl->source == Impl::Source::Xls) {
        // What is at path now is our own plain workbook, and the cells are all of it.
        impl->source = Impl::Source::New;
        impl->original.clear();
        for (SheetModel& sheet : impl->sheets) sheet.edits.clear();
    }
}

WrittenRows Workbook::writeRows(const std::string& target, int rows, int columns,
                               const std::function<WorkbookCell(int column, int row)>& cell) {
    if (rows > maxRows || columns > maxColumns)
        throw WorkbookError(saveMessage(target, "資料超過工作表能容納的 " + std::to_string(maxRows) + " 列或 " +
                                                    std::to_string(maxColumns) + " 欄"));
    WrittenRows written;
    writeAtomically(target, [&](const std::string& temporary, std::string& reason) {
        written = {};
        lxw_workbook_options options = {};
        // Each row goes to the file as soon as the next begins.
        options.constant_memory = LXW_TRUE;
        lxw_workbook* book = workbook_new_opt(temporary.c_str(), &options);
        if (!book) {
            reason = std::strerror(errno);
            return false;
        }
        lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
        for (int r = 1; r <= rows && sheet != nullptr; ++r) {
            for (int c = 1; c <= columns; ++c) {
                WorkbookCell value = cell(c, r);
                // As setText and setNumber keep them: no empty text, no number that is not finite.
                bool cut = false;
                if (value.kind == WorkbookCell::Kind::Text || value.kind == WorkbookCell::Kind::Error) {
                    if (value.text.empty()) continue;
                    value.text = cellTextOf(value.text, &cut);
                }
                if (value.kind == WorkbookCell::Kind::Number && !std::isfinite(value.number)) continue;
                bool cutToFit = false;
                if (writeCell(sheet, lxw_row_t(r - 1), lxw_col_t(c - 1), value, cutToFit) != LXW_NO_ERROR) {
                    written.missing.push_back({c, r});
                } else if (cut || cutToFit) {
                    written.cut.push_back({c, r});
                }
            }
        }
        const lxw_error error = workbook_close(book);
        if (error != LXW_NO_ERROR) {
            reason = lxw_strerror(error);
            return false;
        }
        return true;
    });
    return written;
}

void Workbook::print(int sheet, const std::string& printer, const std::string& title) {
    WorkbookPrintSystem& system = workbookPrintSystem();
    std::string office = system.officeProgram();
    if (office.empty()) throw WorkbookError(officeMissingMessage);
    if (!impl->sheetAt(sheet)) throw WorkbookError("活頁簿沒有第 " + std::to_string(sheet) + " 個工作表");
    impl->convertXls();

    TemporaryFolder folder;
    if (!folder.made()) throw WorkbookError("無法建立列印用的暫存資料夾: " + std::string(std::strerror(errno)));
    std::string book = folder.path() + "/workbook.xlsx";
    std::string reason;
    if (!impl->writeTo(book, sheet, reason)) throw WorkbookError("無法準備列印的活頁簿: " + reason);
    std::string output;
    bool converted = system.run(office, officeArguments(folder.path(), "pdf", book), output);
    std::string pdf = folder.path() + "/workbook.pdf";
    std::error_code error;
    if (!converted || !fs::is_regular_file(pdf, error) || fs::file_size(pdf, error) == 0) {
        std::string detail = firstLine(output);
        throw WorkbookError("LibreOffice 無法把活頁簿轉成 PDF" + (detail.empty() ? "" : ": " + detail));
    }
    if (!system.printPdf(printer, pdf, title)) {
        throw WorkbookError("印表機 " + (printer.empty() ? std::string("(預設)") : printer) + " 沒有接受列印工作");
    }
}
