#pragma once

#include <string>

enum class Parity { None, Odd, Even, Mark };

// The serial port the poll reads report lines from. The configuration sets its five
// settings; a setting changed while the port is open is applied at once, and a failure
// to apply it is thrown as std::runtime_error with the system's reason.
class SerialPort final {
public:
    int comNumber() const { return m_comNumber; }
    int baud() const { return m_baud; }
    int dataBits() const { return m_dataBits; }
    Parity parity() const { return m_parity; }
    int stopBits() const { return m_stopBits; }

    void setComNumber(int number);
    void setBaud(int baud);
    void setDataBits(int bits);
    void setParity(Parity parity);
    void setStopBits(int bits);

private:
    int m_comNumber = 0;
    int m_baud = 19200;
    int m_dataBits = 8;
    Parity m_parity = Parity::None;
    int m_stopBits = 1;
};
