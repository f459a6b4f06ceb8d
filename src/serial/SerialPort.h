#pragma once

#include <QString>
#include <array>
#include <memory>
#include <string>

class QSerialPort;

enum class Parity { None, Odd, Even, Mark };

// The serial port the poll reads report lines from. The configuration sets its five
// settings; a setting changed while the port is open is applied at once, and a failure
// to apply it is thrown as std::runtime_error with the system's reason. While the port is
// closed a setting is only stored; opening applies them all.
//
// COMn is the device /dev/ttyS<n-1>, or the path in the environment variable PLINTH_COMn
// (PLINTH_COM2=/dev/ttyUSB0): Linux has no COM names. The port runs without flow control
// and with DTR and RTS raised; it opens on the first poll and stays open.
class SerialPort final {
public:
    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    int comNumber() const { return m_comNumber; }
    int baud() const { return m_baud; }
    int dataBits() const { return m_dataBits; }
    Parity parity() const { return m_parity; }
    int stopBits() const { return m_stopBits; }

    // A new port number closes the open port and opens the new one; 0 means no port.
    void setComNumber(int number);
    void setBaud(int baud);
    void setDataBits(int bits);
    void setParity(Parity parity);
    void setStopBits(int bits);

    // The device that stands for a port number; empty for 0 or less.
    static QString devicePath(int comNumber);

    bool isOpen() const;
    // True when at least one received character can be taken. Opens the port first when it
    // is closed; throws when it cannot be opened or read. Without a port number it is false.
    bool charactersWaiting();
    // The oldest received character not taken yet; call only after charactersWaiting().
    char takeCharacter();
    // Nonzero when the line reported an error (overrun, buffer overflow, parity, framing,
    // break) since the last query, which clears it; 0 while the port is closed and for a
    // device that keeps no error counts, such as a pseudo-terminal.
    int lineError();
    void close();

    // Bits of lineError().
    static constexpr int kOverrun = 1, kParity = 2, kFraming = 4, kBreak = 8, kBufferOverflow = 16;

private:
    void open();
    // Applies one setting to the open port; throws with the port's reason when it fails.
    void check(bool applied, const char* setting);
    [[noreturn]] void fail(const QString& what);
    // The kernel's error counters of the open device: frame, overrun, parity, break and
    // buffer overrun; false when the device keeps none.
    bool readErrorCounts(std::array<int, 5>& counts) const;

    int m_comNumber = 0;
    int m_baud = 19200;
    int m_dataBits = 8;
    Parity m_parity = Parity::None;
    int m_stopBits = 1;
    std::unique_ptr<QSerialPort> m_port;
    QString m_openPath;
    std::array<int, 5> m_lastCounts {};
};
