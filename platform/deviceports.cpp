// Serial and parallel ports through device files and termios (see deviceports.h).
#include "deviceports.h"

#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace {

// COM1 to COM8 take the indexes 0 to 7, so LPT1 takes index 8, which equals this count; the
// override table below therefore holds serialPortCount + 1 entries.
constexpr int serialPortCount = 8;

// Index 0-7 for COM1-COM8, 8 for LPT1.
std::optional<int> portIndex(std::string_view portName) {
    if (portName == "LPT1") return serialPortCount;
    // Only "COM1" to "COM8" pass, since '0' + 8 is '8': "COM3" gives '3' - '1' = 2, while "COM0",
    // "COM9" and "COM10" give no index.
    if (portName.size() == 4 && portName.substr(0, 3) == "COM" && portName[3] >= '1' &&
        portName[3] <= '0' + serialPortCount) {
        return portName[3] - '1';
    }
    return std::nullopt;
}

std::string defaultPath(int index) {
    // Index 2 reads KORVEL_COM3 and index 8 reads KORVEL_LPT1. A variable that is set but empty
    // counts as unset.
    std::string variable = index == serialPortCount ? std::string("KORVEL_LPT1")
                                                    : "KORVEL_COM" + std::to_string(index + 1);
    if (const char* fromEnvironment = std::getenv(variable.c_str());
        fromEnvironment && *fromEnvironment) {
        return fromEnvironment;
    }
    // Index 2 falls back to /dev/ttyS2, so COMn maps to ttyS(n-1).
    return index == serialPortCount ? std::string("/dev/lp0") : "/dev/ttyS" + std::to_string(index);
}

std::mutex pathsMutex;
// An empty entry means no override. Entries are read and written only under pathsMutex.
std::array<std::string, serialPortCount + 1> pathOverrides;

std::mutex sinkMutex;
DeviceMessageSink messageSink;

std::optional<speed_t> speedOf(int baudRate) {
    switch (baudRate) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        default:
            return std::nullopt;
    }
}

std::optional<tcflag_t> characterSizeOf(int dataBits) {
    switch (dataBits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        case 8:
            return CS8;
        default:
            return std::nullopt;
    }
}

}  // namespace

std::string devicePath(std::string_view portName) {
    std::optional<int> index = portIndex(portName);
    if (!index) return {};
    std::lock_guard lock(pathsMutex);
    const std::string& chosen = pathOverrides[*index];
    // Without an override the environment is read again on every call, so a changed variable
    // applies to the next open.
    return chosen.empty() ? defaultPath(*index) : chosen;
}

void setDevicePath(std::string_view portName, std::string path) {
    std::optional<int> index = portIndex(portName);
    if (!index) return;
    std::lock_guard lock(pathsMutex);
    pathOverrides[*index] = std::move(path);
}

bool DevicePort::open(std::string_view portName) {
    // Closing first drops any earlier descriptor and its lock, so reopening one object never holds
    // two ports.
    close();
    std::string path = devicePath(portName);
    if (path.empty()) return false;
    // Non-blocking only for the open itself: a serial port without carrier would otherwise
    // wait in open() until one appears.
    fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = ::fcntl(fd, F_GETFL);
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting. Every failure closes
    // the descriptor, so fd is -1 again and isOpen() reports false.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close();
        return false;
    }
    return true;
}

bool DevicePort::setSerialFraming(const SerialFraming& framing) {
    if (fd < 0) return false;
    std::optional<speed_t> speed = speedOf(framing.baudRate);
    std::optional<tcflag_t> characterSize = characterSizeOf(framing.dataBits);
    // An unknown speed or size, or a stop-bit count other than 1 or 2, returns before the port's
    // settings are read.
    if (!speed || !characterSize || (framing.stopBits != 1 && framing.stopBits != 2)) {
        return false;
    }
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) return false;
    if (::cfsetispeed(&settings, *speed) != 0 || ::cfsetospeed(&settings, *speed) != 0) {
        return false;
    }
    // The old size, parity and stop bits are cleared before the new ones are set. Even parity is
    // PARENB without PARODD. CLOCAL ignores the modem lines and CREAD keeps the receiver on.
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
    settings.c_cflag |= *characterSize | CLOCAL | CREAD;
    if (framing.parity != SerialParity::none) settings.c_cflag |= PARENB;
    if (framing.parity == SerialParity::odd) settings.c_cflag |= PARODD;
    if (framing.stopBits == 2) settings.c_cflag |= CSTOPB;
    settings.c_oflag &= ~OPOST;
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) return false;
    // tcsetattr succeeds when any one of the changes was made: read back what the driver
    // kept of the speed and the framing.
    constexpr tcflag_t framingBits = CSIZE | PARENB | PARODD | CSTOPB;
    termios applied{};
    // Only the output speed and the four framing fields are compared; other flags the driver
    // changed do not count.
    return ::tcgetattr(fd, &applied) == 0 && ::cfgetospeed(&applied) == *speed &&
           (applied.c_cflag & framingBits) == (settings.c_cflag & framingBits);
}

bool DevicePort::write(std::string_view bytes) {
    if (fd < 0) return false;
    while (!bytes.empty()) {
        // A short write loops with the rest of the bytes and an interrupted one is retried. A zero
        // count returns false rather than looping forever.
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void DevicePort::close() {
    if (fd >= 0) {
        ::close(fd);  // also releases the lock
        fd = -1;
    }
}

void setDeviceMessageSink(DeviceMessageSink sink) {
    std::lock_guard lock(sinkMutex);
    messageSink = std::move(sink);
}

void showDeviceMessage(const std::string& text) {
    // The sink is copied under the lock and called outside it, so a sink that installs another
    // sink does not block on sinkMutex.
    DeviceMessageSink sink;
    {
        std::lock_guard lock(sinkMutex);
        sink = messageSink;
    }
    if (sink) {
        sink(text);
    } else {
        // Reached before any sink is installed or after an empty one is set.
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}
