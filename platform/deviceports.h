// Device ports of the platform layer: the serial ports COM1 to COM8 and the parallel port
// LPT1 that the cash drawer and the customer pole display hang on, written through termios
// and plain device files, and the hook through which the application shows port errors.
//
// The shop still names its ports as on the counter's old Windows machine ("COM1", "LPT1");
// each name maps to a device file. The defaults are /dev/ttyS0 to /dev/ttyS7 and /dev/lp0;
// a USB adapter (/dev/ttyUSB0, /dev/usb/lp0) is chosen with the environment variables
// KORVEL_COM1 to KORVEL_COM8 and KORVEL_LPT1, or by setDevicePath.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// The device file of a port name ("COM1".."COM8", "LPT1"); empty for any other name.
std::string devicePath(std::string_view portName);
// Maps a port name to another device file for the rest of the run (an empty path restores
// the default). Names other than COM1..COM8 and LPT1 are ignored.
void setDevicePath(std::string_view portName, std::string path);

enum class SerialParity { none, odd, even };

struct SerialFraming {
    int baudRate = 9600;
    int dataBits = 8;  // 5 to 8
    SerialParity parity = SerialParity::none;
    int stopBits = 1;  // 1 or 2
};

// One port opened for writing. The port is closed when the object goes, on every path.
class DevicePort {
  public:
    DevicePort() = default;
    ~DevicePort() { close(); }
    DevicePort(const DevicePort&) = delete;
    DevicePort& operator=(const DevicePort&) = delete;

    // Opens the device of portName for writing. The device must exist (nothing is created)
    // and must not be held by another writer of ours: an exclusive advisory lock keeps two
    // programs from interleaving their bytes on one drawer or display. False when the name
    // is unknown, the device is missing or not writable, or the lock is held elsewhere.
    bool open(std::string_view portName);

    // Sets the line speed and character framing of a serial port. Output goes out verbatim
    // (no newline translation) and modem status lines are ignored, so a drawer wired with
    // three lines still receives; the port's other settings stay as they were. False when
    // the device is not a serial line (its settings cannot be read), the speed is not one
    // the system knows, or the settings are refused.
    bool setSerialFraming(const SerialFraming& framing);

    // Hands all of bytes to the device driver; false when any of them could not be written.
    bool write(std::string_view bytes);

    void close();
    bool isOpen() const { return fd >= 0; }

  private:
    int fd = -1;
};

// Port errors are shown to the user as a plain message box with one OK button. The
// application installs the box; until then, and when an empty sink is installed, messages go
// to the standard error stream. Tests install a sink that records them.
using DeviceMessageSink = std::function<void(const std::string& text)>;
void setDeviceMessageSink(DeviceMessageSink sink);
void showDeviceMessage(const std::string& text);
