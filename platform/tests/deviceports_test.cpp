// Tests of the device ports: port names to device files, serial framing as the line driver
// keeps it, exclusive opens, and the failures a missing or unsuitable device gives.
#include "deviceports.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "pseudoterminal.h"

namespace {

TEST(DevicePaths, PortNamesMapToTheirDefaultsAndOverrides) {
    unsetenv("KORVEL_COM2");
    unsetenv("KORVEL_LPT1");
    struct Case {
        const char* port;
        const char* path;
    };
    for (Case c :
         {Case{"COM1", "/dev/ttyS0"}, Case{"COM2", "/dev/ttyS1"}, Case{"COM8", "/dev/ttyS7"},
          Case{"LPT1", "/dev/lp0"}, Case{"COM0", ""}, Case{"COM9", ""}, Case{"com1", ""},
          Case{"LPT2", ""}, Case{"COM10", ""}, Case{"", ""}}) {
        EXPECT_EQ(devicePath(c.port), c.path) << c.port;
    }

    setenv("KORVEL_COM2", "/dev/ttyUSB0", 1);
    EXPECT_EQ(devicePath("COM2"), "/dev/ttyUSB0");
    setDevicePath("COM2", "/dev/ttyUSB1");
    EXPECT_EQ(devicePath("COM2"), "/dev/ttyUSB1");  // the program's choice over the variable
    setDevicePath("COM2", "");
    EXPECT_EQ(devicePath("COM2"), "/dev/ttyUSB0");
    unsetenv("KORVEL_COM2");
    EXPECT_EQ(devicePath("COM2"), "/dev/ttyS1");

    setDevicePath("COM9", "/dev/ttyS9");  // not a port of the program: ignored
    EXPECT_EQ(devicePath("COM9"), "");
}

TEST(DevicePort, SerialFramingIsWhatTheLineKeeps) {
    PseudoTerminal line;
    ASSERT_TRUE(line.ready());
    setDevicePath("COM3", line.slavePath());
    // A pseudo-terminal keeps speeds and stop bits but forces 8 data bits without parity.
    struct Case {
        SerialFraming framing;
        speed_t speed;
        bool twoStops;
    };
    for (Case c : {
             Case{{9600, 8, SerialParity::none, 1}, B9600, false},
             Case{{2400, 8, SerialParity::none, 1}, B2400, false},
             Case{{19200, 8, SerialParity::none, 2}, B19200, true},
             Case{{1200, 8, SerialParity::none, 1}, B1200, false},
         }) {
        line.scramble();
        DevicePort port;
        ASSERT_TRUE(port.open("COM3"));
        ASSERT_TRUE(port.setSerialFraming(c.framing)) << c.framing.baudRate;
        termios t = line.settings();
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.c_cflag & PARENB, 0u);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops);
        EXPECT_NE(t.c_cflag & CLOCAL, 0u);  // a drawer without modem lines still receives
        EXPECT_EQ(t.c_oflag & OPOST, 0u);   // bytes go out as they are
    }

    // A framing the driver does not keep is refused rather than taken as set.
    for (SerialFraming refused : {SerialFraming{9600, 7, SerialParity::even, 1},
                                  SerialFraming{9600, 8, SerialParity::odd, 1}}) {
        DevicePort port;
        ASSERT_TRUE(port.open("COM3"));
        EXPECT_FALSE(port.setSerialFraming(refused)) << refused.dataBits;
    }

    DevicePort port;
    ASSERT_TRUE(port.open("COM3"));
    EXPECT_FALSE(port.setSerialFraming({12345, 8, SerialParity::none, 1}));
    EXPECT_FALSE(port.setSerialFraming({9600, 9, SerialParity::none, 1}));
    EXPECT_FALSE(port.setSerialFraming({9600, 8, SerialParity::none, 3}));
    setDevicePath("COM3", "");
}

TEST(DevicePort, WritesEveryByteVerbatim) {
    PseudoTerminal line;
    ASSERT_TRUE(line.ready());
    setDevicePath("COM4", line.slavePath());
    line.scramble();  // output processing on: a newline would otherwise become CR LF
    const std::string bytes("\x1B\x70\x00\x19\xFA\x00\n\r\x07", 9);
    {
        DevicePort port;
        ASSERT_TRUE(port.open("COM4"));
        ASSERT_TRUE(port.setSerialFraming({}));
        EXPECT_TRUE(port.write(bytes));
        EXPECT_TRUE(port.write(""));
    }
    EXPECT_EQ(line.written(), bytes);
    setDevicePath("COM4", "");
}

TEST(DevicePort, OneWriterAtATime) {
    PseudoTerminal line;
    ASSERT_TRUE(line.ready());
    setDevicePath("COM5", line.slavePath());
    DevicePort first;
    ASSERT_TRUE(first.open("COM5"));
    DevicePort second;
    EXPECT_FALSE(second.open("COM5"));
    first.close();
    EXPECT_TRUE(second.open("COM5"));
    setDevicePath("COM5", "");
}

TEST(DevicePort, UnsuitableDevicesFailAtTheirStep) {
    auto folder =
        std::filesystem::temp_directory_path() / ("korvel-ports-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::string plainFile = (folder / "plain").string();
    std::ofstream(plainFile) << "";

    DevicePort port;
    EXPECT_FALSE(port.open("COM9"));  // no such port name
    setDevicePath("COM6", (folder / "missing").string());
    EXPECT_FALSE(port.open("COM6"));  // nothing is created in its place
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
    EXPECT_FALSE(port.write("x"));  // not open

    setDevicePath("COM6", plainFile);  // a file is no serial line
    ASSERT_TRUE(port.open("COM6"));
    EXPECT_FALSE(port.setSerialFraming({}));
    port.close();

    setDevicePath("LPT1", "/dev/full");  // takes no byte
    ASSERT_TRUE(port.open("LPT1"));
    EXPECT_FALSE(port.write("\x1Bp"));
    port.close();

    setDevicePath("COM6", "");
    setDevicePath("LPT1", "");
    std::filesystem::remove_all(folder);
}

}  // namespace
