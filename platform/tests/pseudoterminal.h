// A pseudo-terminal standing in for a serial or parallel port in device tests: the code under
// test opens the slave by its path, and the test reads what arrived on the master and the
// line settings left on the slave. Also used by the application layer's device tests.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

class PseudoTerminal {
  public:
    PseudoTerminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        const char* name = ptsname(master);
        if (!name) return;
        path = name;
        // The slave stays open for the whole test, so its settings outlive each open and
        // close by the code under test and can be read afterwards.
        slave = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    }
    ~PseudoTerminal() {
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool ready() const { return slave >= 0; }
    const std::string& slavePath() const { return path; }

    termios settings() const {
        termios t{};
        EXPECT_EQ(tcgetattr(slave, &t), 0);
        return t;
    }
    void setSettings(const termios& t) { EXPECT_EQ(tcsetattr(slave, TCSANOW, &t), 0); }

    // Puts the line at a speed and framing that no device call uses (4800 baud, 2 stop bits,
    // output processing on), so a test sees what a call changed. A pseudo-terminal always
    // keeps 8 data bits without parity, whatever is asked of it.
    void scramble() {
        termios t = settings();
        cfsetispeed(&t, B4800);
        cfsetospeed(&t, B4800);
        t.c_cflag |= CSTOPB;
        t.c_oflag |= OPOST | ONLCR;
        setSettings(t);
    }

    // Everything written to the slave so far. A marker byte that no device call sends is
    // written behind it through the slave and read back as the end, so no wait on time
    // decides where the output ends.
    std::string written() {
        static constexpr char marker = '\xFF';
        termios t = settings();
        termios raw = t;
        raw.c_oflag &= ~OPOST;
        setSettings(raw);
        EXPECT_EQ(::write(slave, &marker, 1), 1);
        setSettings(t);
        std::string bytes;
        for (;;) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 10000) != 1) {
                ADD_FAILURE() << "no end marker from the pseudo-terminal";
                return bytes;
            }
            char buffer[256];
            ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) return bytes;
            bytes.append(buffer, static_cast<std::size_t>(n));
            if (!bytes.empty() && bytes.back() == marker) {
                bytes.pop_back();
                return bytes;
            }
        }
    }

  private:
    int master = -1;
    int slave = -1;
    std::string path;
};
