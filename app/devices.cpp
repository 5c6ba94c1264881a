// The shop's counter devices (see devices.h).
#include "devices.h"

#include <filesystem>
#include <vector>

#include "big5.h"
#include "deviceports.h"
#include "programs.h"
#include "rawprint.h"

int cashPrinterIndex = 0;
std::string cashPrinterName;

namespace {

constexpr SerialFraming drawerFraming{9600, 8, SerialParity::none, 1};
constexpr SerialFraming displayFraming{2400, 8, SerialParity::none, 1};

// A display line holds 112 bytes: ESC "QA", the blank and the CR leave 106 for the text.
constexpr std::size_t displayTextBytes = 106;

std::string serialPortName(int number) { return "COM" + std::to_string(number); }

// The messages name the parallel port by its device name, "lpt1".
const std::string parallelPortShownName = "lpt1";

// Opens port, sets its framing when it is a serial port, and writes each of the given
// byte strings in turn, showing the message of the first step that fails.
template <typename... Writes>
bool writeToPort(const std::string& devicePort, const SerialFraming* framing,
                 const Writes&... writes) {
    const std::string& port = devicePort == "LPT1" ? parallelPortShownName : devicePort;
    DevicePort device;
    if (!device.open(devicePort)) {
        showDeviceMessage("Unable to open " + port);
        return false;
    }
    if (framing && !device.setSerialFraming(*framing)) {
        showDeviceMessage(port + " is not available.");
        return false;
    }
    for (std::string_view bytes : {std::string_view(writes)...}) {
        if (!device.write(bytes)) {
            showDeviceMessage("Unable to write" + port);
            return false;
        }
    }
    return true;
}

bool startDrawerProgram(std::string_view baseFolder, const std::string& programName) {
    std::string folder = std::string(baseFolder);
    if (!folder.empty() && folder.back() != '/') folder += '/';  // empty: the current folder
    folder += "drawer";
    std::string path = folder + "/" + programName;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        showDeviceMessage("找不到檔案: " + path);
        return false;
    }
    if (!programLauncher().startDetached(path, folder)) {
        showDeviceMessage("無法執行檔案: " + path);
        return false;
    }
    return true;
}

}  // namespace

bool openCashDrawer(int code, std::string_view baseFolder) {
    if (code >= 1 && code <= 8) {
        return writeToPort(serialPortName(code), &drawerFraming, std::string_view("\x07", 1));
    }
    if (code >= 9 && code <= 12) {
        return startDrawerProgram(baseFolder, "D_COM" + std::to_string(code - 8) + ".exe");
    }
    if (code == 13) return writeToPort("LPT1", nullptr, std::string_view("\x1B\x70\x01\x64\x64"));
    if (code == 14) return startDrawerProgram(baseFolder, "Open.exe");
    if (code == 15) {
        static constexpr char kick[] = {0x1B, 0x70, 0x00, 0x19, static_cast<char>(0xFA), 0x00};
        if (!cashPrinterName.empty()) return printRaw(cashPrinterName, kick, sizeof kick);
        if (cashPrinterIndex < 0) return false;
        std::vector<std::string> printers = rawPrintSpooler().printerNames();
        if (static_cast<std::size_t>(cashPrinterIndex) >= printers.size()) return false;
        return printRaw(printers[cashPrinterIndex], kick, sizeof kick);
    }
    return false;  // 0 "沒有", and codes no drawer choice offers
}

bool showOnPoleDisplay(int code, std::string_view text, int lamp) {
    if (code < 1 || code > 8) return false;
    std::string big5 = toBig5(text);
    big5.resize(big5FittingLength(big5, displayTextBytes));
    std::string lampCommand = {'\x1B', 's', static_cast<char>('0' + lamp)};
    std::string textCommand = "\x1BQA " + big5 + "\r";
    return writeToPort(serialPortName(code), &displayFraming, lampCommand, textCommand);
}

bool printRaw(const std::string& printer, const char* bytes, std::size_t count) {
    RawPrintJob job{printer, "My Document", std::string(bytes, count)};
    return rawPrintSpooler().submit(job);
}
