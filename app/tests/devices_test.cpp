// Tests of the counter devices: the bytes, speed and framing each drawer code and each pole
// display call leaves on a pseudo-terminal standing in for the port, the messages of missing
// and unsuitable ports, the drawer programs through a recording launcher, and the raw drawer
// job through a recording spooler.
#include "devices.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "../../platform/tests/pseudoterminal.h"
#include "deviceports.h"
#include "programs.h"
#include "rawprint.h"

namespace {

// Every port the tests touch. SetUp points each one at a file that is never created, and TearDown
// clears each path, so no test leaves a port aimed at the pseudo-terminal for the next test.
const std::vector<std::string> portNames = {"COM1", "COM2", "COM3", "COM4", "COM5",
                                            "COM6", "COM7", "COM8", "LPT1"};

// Stands in for the program launcher: it records each start request instead of running anything,
// and answers with startsSucceed, so a test can make a start fail after the program file was
// found.
class RecordingLauncher : public ProgramLauncher {
  public:
    struct Start {
        std::string program, folder;
    };
    // Requests are kept in call order, so a test can check both the full program path and the
    // working folder of each start.
    bool startDetached(const std::string& program, const std::string& folder) override {
        starts.push_back({program, folder});
        return startsSucceed;
    }
    std::vector<Start> starts;
    bool startsSucceed = true;
};

// Stands in for the raw print spooler: it offers a printer list chosen by the test and keeps every
// job submitted to it.
class RecordingSpooler : public RawPrintSpooler {
  public:
    std::vector<std::string> printerNames() override { return printers; }
    // The job is recorded even when it is refused, so a test can see what was sent to a printer
    // that said no; the drawer code returns this answer as its own result.
    bool submit(const RawPrintJob& job) override {
        jobs.push_back(job);
        return accepts;
    }
    std::vector<std::string> printers;
    std::vector<RawPrintJob> jobs;
    bool accepts = true;
};

// Every port points into a folder of the test where no device exists, except those a test
// maps to its pseudo-terminal; messages, program starts and print jobs are recorded.
class CounterDevices : public ::testing::Test {
  protected:
    // The folder carries the process id, so test processes running at the same time do not share
    // it. Every port points at a "no-" file that is never made, so any port a test did not connect
    // fails to open.
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("korvel-devices-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "drawer");
        for (const std::string& port : portNames) {
            setDevicePath(port, (folder / ("no-" + port)).string());
        }
        // Messages are kept in order, and tests compare the whole list, so both the count and the
        // order of messages matter.
        setDeviceMessageSink([this](const std::string& text) { messages.push_back(text); });
        setProgramLauncher(&launcher);
        setRawPrintSpooler(&spooler);
        // An assertion in SetUp ends the test before its body runs if the pseudo-terminal could
        // not be opened.
        ASSERT_TRUE(line.ready());
    }
    // The port paths, the message sink, the hooks and the cash printer index and name are globals
    // that outlive the fixture, so each one is put back here: index 0, an empty name and empty
    // paths.
    void TearDown() override {
        for (const std::string& port : portNames) setDevicePath(port, "");
        setDeviceMessageSink(nullptr);
        setProgramLauncher(nullptr);
        setRawPrintSpooler(nullptr);
        cashPrinterIndex = 0;
        cashPrinterName.clear();
        std::filesystem::remove_all(folder);
    }

    // Maps the port to the slave side of the pseudo-terminal, so bytes written through that port
    // show up in line.written().
    void connect(const std::string& port) { setDevicePath(port, line.slavePath()); }
    std::string base() const { return folder.string(); }
    // The content does not matter because the launcher only records. The drawer code needs a
    // regular file of this name, since a folder of the same name counts as missing.
    void putDrawerProgram(const std::string& name) {
        std::ofstream(folder / "drawer" / name) << "#!/bin/sh\n";
    }

    std::filesystem::path folder;
    PseudoTerminal line;
    RecordingLauncher launcher;
    RecordingSpooler spooler;
    std::vector<std::string> messages;
};

// Both directions at the given speed, 8 data bits, no parity and one stop bit.
void expectFraming(const termios& t, speed_t speed) {
    EXPECT_EQ(cfgetospeed(&t), speed);
    EXPECT_EQ(cfgetispeed(&t), speed);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & PARENB, 0u);
    EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
}

// Codes 1 to 8 drive COM1 to COM8. The line is scrambled before each call, so the framing checked
// afterwards comes from the call. Afterwards the port is repointed at a missing file, so only the
// next code's port can reach the line.
TEST_F(CounterDevices, SerialDrawerSendsBellAt9600) {
    for (int code = 1; code <= 8; ++code) {
        std::string port = "COM" + std::to_string(code);
        connect(port);
        line.scramble();
        EXPECT_TRUE(openCashDrawer(code, base())) << port;
        expectFraming(line.settings(), B9600);
        EXPECT_EQ(line.written(), "\x07") << port;
        setDevicePath(port, (folder / "gone").string());
    }
    EXPECT_TRUE(messages.empty());
}

// Code 13 drives LPT1. Its five bytes arrive while the speed and control flags equal those
// captured before the call, so this path writes without setting up the line.
TEST_F(CounterDevices, ParallelDrawerSendsItsKickWithoutTouchingTheLine) {
    connect("LPT1");
    line.scramble();
    termios before = line.settings();
    EXPECT_TRUE(openCashDrawer(13, base()));
    termios after = line.settings();
    EXPECT_EQ(line.written(), "\x1B\x70\x01\x64\x64");
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_TRUE(messages.empty());
}

// Every port is connected here, so a false result comes from the code number itself: 0, 16, 17,
// 100 and -1 for the drawer, and 0, 9 and -1 for the pole display. No byte, message, start or job
// may follow.
TEST_F(CounterDevices, CodesWithoutADrawerDoNothing) {
    for (const std::string& port : portNames) connect(port);
    for (int code : {0, 16, 17, 100, -1}) {
        EXPECT_FALSE(openCashDrawer(code, base())) << code;
    }
    for (int code : {0, 9, -1}) {
        EXPECT_FALSE(showOnPoleDisplay(code, "1.00", 1)) << code;
    }
    EXPECT_EQ(line.written(), "");
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(launcher.starts.empty());
    EXPECT_TRUE(spooler.jobs.empty());
}

// With no port connected, opening fails and the message names the port. The expected texts,
// including their spelling of the port name, must match exactly and in order.
TEST_F(CounterDevices, PortFailuresAreShownWithThePortsName) {
    EXPECT_FALSE(openCashDrawer(1, base()));
    EXPECT_FALSE(openCashDrawer(13, base()));
    EXPECT_FALSE(showOnPoleDisplay(3, "1.00", 2));

    // A regular file opens but is not a serial line. Both calls refuse it, and the file stays
    // empty, so the check comes before any write.
    std::string plainFile = (folder / "plain").string();
    std::ofstream(plainFile) << "";
    setDevicePath("COM2", plainFile);  // opens, but is no serial line
    EXPECT_FALSE(openCashDrawer(2, base()));
    EXPECT_FALSE(showOnPoleDisplay(2, "1.00", 2));
    EXPECT_EQ(std::filesystem::file_size(plainFile), 0u) << "nothing written after the refusal";

    // On Linux /dev/full opens but fails every write, which drives the write-failure message.
    setDevicePath("LPT1", "/dev/full");  // takes no byte
    EXPECT_FALSE(openCashDrawer(13, base()));

    // Six messages in call order: three failed opens, two refusals of the plain file and one
    // failed write.
    EXPECT_EQ(messages,
              (std::vector<std::string>{"Unable to open COM1", "Unable to open lpt1",
                                        "Unable to open COM3", "COM2 is not available.",
                                        "COM2 is not available.", "Unable to writelpt1"}));
}

// Each case pairs a text and a lamp with the exact bytes expected at 2400 baud. The empty text
// still sends the prefix and the closing carriage return, and the Chinese text is converted from
// the source's UTF-8.
TEST_F(CounterDevices, PoleDisplaySendsLampThenTextAt2400) {
    struct Case {
        const char* text;
        int lamp;
        std::string bytes;
    };
    for (const Case& c : {
             Case{"123456.78", 2, "\x1Bs2\x1BQA 123456.78\r"},
             Case{"0", 1, "\x1Bs1\x1BQA 0\r"},
             Case{"-12.50", 4, "\x1Bs4\x1BQA -12.50\r"},
             Case{"總數", 2, "\x1Bs2\x1BQA \xC1\x60\xBC\xC6\r"},  // Big5 on the wire
             Case{"", 1, "\x1Bs1\x1BQA \r"},
         }) {
        // The line is reconnected and scrambled for every case, so each framing check stands on
        // its own.
        connect("COM2");
        line.scramble();
        EXPECT_TRUE(showOnPoleDisplay(2, c.text, c.lamp)) << c.text;
        expectFraming(line.settings(), B2400);
        EXPECT_EQ(line.written(), c.bytes) << c.text;
    }
    EXPECT_TRUE(messages.empty());
}

// The 60 two-byte characters after "A" make 121 bytes, well past the line's limit.
TEST_F(CounterDevices, PoleDisplayTextIsCutToTheLineAtAWholeCharacter) {
    connect("COM1");
    std::string longText = "A";
    std::string big5 = "A";
    for (int i = 0; i < 60; ++i) {
        longText += "數";
        big5 += "\xBC\xC6";
    }
    EXPECT_TRUE(showOnPoleDisplay(1, longText, 1));
    // 106 bytes of text: the "A" and 52 characters, since a 53rd would need 107.
    EXPECT_EQ(line.written(), "\x1Bs1\x1BQA " + big5.substr(0, 105) + "\r");

    // Two hundred one-byte digits are cut to exactly 106, so the limit counts bytes, not
    // characters.
    EXPECT_TRUE(showOnPoleDisplay(1, std::string(200, '9'), 1));
    EXPECT_EQ(line.written(), "\x1Bs1\x1BQA " + std::string(106, '9') + "\r");
}

// Codes 9 to 12 run one program per COM port, and 14 runs Open.exe, each from base/drawer with
// that folder as its working folder.
TEST_F(CounterDevices, DrawerProgramsStartFromTheDrawerFolder) {
    struct Case {
        int code;
        const char* program;
    };
    const std::string drawerFolder = base() + "/drawer";
    for (Case c : {Case{9, "D_COM1.exe"}, Case{10, "D_COM2.exe"}, Case{11, "D_COM3.exe"},
                   Case{12, "D_COM4.exe"}, Case{14, "Open.exe"}}) {
        putDrawerProgram(c.program);
        launcher.starts.clear();
        EXPECT_TRUE(openCashDrawer(c.code, base())) << c.code;
        ASSERT_EQ(launcher.starts.size(), 1u);
        EXPECT_EQ(launcher.starts[0].program, drawerFolder + "/" + c.program);
        EXPECT_EQ(launcher.starts[0].folder, drawerFolder);
    }
    launcher.starts.clear();
    // A base folder that ends in a slash gives the same path as one without, with no doubled
    // slash.
    EXPECT_TRUE(openCashDrawer(14, base() + "/")) << "a base folder with its slash";
    ASSERT_EQ(launcher.starts.size(), 1u);
    EXPECT_EQ(launcher.starts[0].program, drawerFolder + "/Open.exe");
    EXPECT_TRUE(messages.empty());
}

// A missing program, and a folder that bears the program's name, both give the not-found message
// and start nothing. A file that exists but whose start fails gives the second message. Each
// message carries the full path.
TEST_F(CounterDevices, MissingOrRefusedDrawerProgramsAreShown) {
    EXPECT_FALSE(openCashDrawer(9, base()));
    EXPECT_TRUE(launcher.starts.empty());
    std::filesystem::create_directories(folder / "drawer" / "Open.exe");  // a folder, no file
    EXPECT_FALSE(openCashDrawer(14, base()));
    EXPECT_TRUE(launcher.starts.empty());

    putDrawerProgram("D_COM2.exe");
    launcher.startsSucceed = false;
    EXPECT_FALSE(openCashDrawer(10, base()));

    const std::string drawerFolder = base() + "/drawer/";
    EXPECT_EQ(messages, (std::vector<std::string>{"找不到檔案: " + drawerFolder + "D_COM1.exe",
                                                  "找不到檔案: " + drawerFolder + "Open.exe",
                                                  "無法執行檔案: " + drawerFolder + "D_COM2.exe"}));
}

// Code 15 sends its job to spooler.printers[cashPrinterIndex], so index 1 picks "Receipt". The
// length constructor keeps the embedded zero bytes of the expected data.
TEST_F(CounterDevices, PrinterDrawerSendsARawJobToTheChosenPrinter) {
    spooler.printers = {"Kitchen", "Receipt"};
    cashPrinterIndex = 1;
    EXPECT_TRUE(openCashDrawer(15, base()));
    ASSERT_EQ(spooler.jobs.size(), 1u);
    EXPECT_EQ(spooler.jobs[0].printer, "Receipt");
    EXPECT_EQ(spooler.jobs[0].title, "My Document");
    EXPECT_EQ(spooler.jobs[0].data, std::string("\x1B\x70\x00\x19\xFA\x00", 6));

    spooler.accepts = false;  // the drawer only counts as opened when the job went through
    EXPECT_FALSE(openCashDrawer(15, base()));

    spooler.jobs.clear();
    // -1 and 2 lie just below and just above the valid indexes 0 and 1 of the two-printer list.
    // Both fail before any job is submitted.
    for (int index : {-1, 2}) {
        cashPrinterIndex = index;
        EXPECT_FALSE(openCashDrawer(15, base())) << index;
    }
    EXPECT_TRUE(spooler.jobs.empty());
    EXPECT_TRUE(messages.empty());
}

// The drawer printer named goes on being the one used when a queue added before it moves it
// down the list; one that is gone fails without another printer kicked.
TEST_F(CounterDevices, PrinterDrawerFindsItsPrinterByName) {
    // The name wins over the index: index 1 now points at "Kitchen", yet the job goes to
    // "Receipt".
    spooler.printers = {"Aisle", "Kitchen", "Receipt"};
    cashPrinterIndex = 1;  // the place Receipt had before Aisle came
    cashPrinterName = "Receipt";
    EXPECT_TRUE(openCashDrawer(15, base()));
    ASSERT_EQ(spooler.jobs.size(), 1u);
    EXPECT_EQ(spooler.jobs[0].printer, "Receipt");

    spooler.jobs.clear();
    // Once "Receipt" is gone from the list, the job is still submitted under that name. The
    // failure comes only from the spooler's refusal.
    spooler.printers = {"Aisle", "Kitchen"};
    spooler.accepts = false;  // what the spooler answers for a queue it does not have
    EXPECT_FALSE(openCashDrawer(15, base()));
    ASSERT_EQ(spooler.jobs.size(), 1u);
    EXPECT_EQ(spooler.jobs[0].printer, "Receipt");
}

// The given length is passed on exactly: the zero and 0xFF bytes survive, and a length of 3 sends
// only the first three bytes. Raw jobs get the same fixed title as the drawer job.
TEST_F(CounterDevices, PrintRawPassesEveryByte) {
    const std::string bytes("\x1B@\x00\xFF\r\n", 6);
    EXPECT_TRUE(printRaw("Receipt", bytes.data(), bytes.size()));
    spooler.accepts = false;
    EXPECT_FALSE(printRaw("Receipt", bytes.data(), 3));
    ASSERT_EQ(spooler.jobs.size(), 2u);
    EXPECT_EQ(spooler.jobs[0].data, bytes);
    EXPECT_EQ(spooler.jobs[1].data, bytes.substr(0, 3));
    EXPECT_EQ(spooler.jobs[1].title, "My Document");
}

}  // namespace
