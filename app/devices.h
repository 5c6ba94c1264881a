// The shop's counter devices, in the application layer: opening the cash drawer through
// whichever connection the shop configured, writing a line to the customer pole display,
// and sending raw bytes to a printer queue. The sale screen, the lists that move cash and
// the settings window's tests call these; the ports, the spooler and the drawer programs
// are reached through the platform layer.
//
// Drawer codes (Setting.cashier_port, the items of the settings' drawer choice):
//   0       "沒有": nothing.
//   1-8     "COM1".."COM8": the byte 07 on the serial port, 9600 baud, 8N1.
//   9-12    "列印機 COM1".."列印機 COM4": starts <baseFolder>/drawer/D_COM1.exe..D_COM4.exe.
//   13      "LPT1": the bytes 1B 70 01 64 64 (ESC p 1 d d) on the parallel port.
//   14      "PCI Card": starts <baseFolder>/drawer/Open.exe.
//   15      "USB Default": a raw job of 1B 70 00 19 FA 00 (ESC p 0 25 250 and a zero byte)
//           to the printer cashPrinterName (or, without a name, the one at position
//           cashPrinterIndex of the printer list).
//   others  nothing.
// Display codes (Setting.display_port): 0 nothing, 1-8 "COM1".."COM8", others nothing.
//
// Errors of the ports and of the drawer programs are shown through the platform's device
// message box: "Unable to open COM1", "COM1 is not available.", "Unable to writeCOM1",
// "找不到檔案: <path>", "無法執行檔案: <path>".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The printer that opens the drawer for code 15: by its name, copied from
// Setting.cashPrinterName at start-up and whenever the settings are saved; while that is
// empty (a file of an older release), the printer at position cashPrinterIndex of the
// printer list, copied from Setting.cashPrinter.
extern int cashPrinterIndex;
extern std::string cashPrinterName;

// Kicks the cash drawer open. baseFolder is the database's base folder, under which the
// drawer programs lie in drawer/. True only when the drawer's bytes were handed over in
// full (to the port, or accepted by the spooler) or its drawer program was started.
bool openCashDrawer(int code, std::string_view baseFolder);

// Shows text on the pole display of display code code, with indicator lamp lamp (the
// callers use 1, 2 and 4): ESC "s" and the character '0' + lamp, then ESC "QA", a blank, the
// text in Big5 and CR, at 2400 baud, 8N1. Text beyond what the display's line takes (106
// bytes of Big5) is cut off at a whole character. True when both writes succeeded.
bool showOnPoleDisplay(int code, std::string_view text, int lamp);

// Sends count bytes to the printer queue printer as one raw job named "My Document". True
// when the spooler accepted all of them. Reports nothing.
bool printRaw(const std::string& printer, const char* bytes, std::size_t count);
