#include "serial/SerialPort.h"

void SerialPort::setComNumber(int number) { m_comNumber = number; }
void SerialPort::setBaud(int baud) { m_baud = baud; }
void SerialPort::setDataBits(int bits) { m_dataBits = bits; }
void SerialPort::setParity(Parity parity) { m_parity = parity; }
void SerialPort::setStopBits(int bits) { m_stopBits = bits; }
