#include "serial/SerialPort.h"

#include "text/Cp1255.h"

#include <QSerialPort>
#include <QtGlobal>
#include <linux/serial.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

QSerialPort::Parity toQt(Parity parity)
{
    switch (parity) {
    case Parity::Odd:
        return QSerialPort::OddParity;
    case Parity::Even:
        return QSerialPort::EvenParity;
    case Parity::Mark:
        return QSerialPort::MarkParity;
    case Parity::None:
        break;
    }
    return QSerialPort::NoParity;
}

// Unix 98 pseudo-terminal slaves (/dev/pts/N) have these major numbers.
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kLastPtySlaveMajor = 143;

// The toolkit opens a device for exclusive use (TIOCEXCL). A pseudo-terminal keeps that flag for
// as long as its other side is open, also after this process is killed: a service restarted by
// its watchdog, without privileges, would then meet "Device or resource busy" for ever. On a
// pseudo-terminal the flag is given up; the lock file in /run/lock still keeps two Plinths apart.
void releaseExclusiveUseOfPseudoTerminal(int fd)
{
    struct stat status { };
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode))
        return;
    const unsigned deviceMajor = major(status.st_rdev);
    if (deviceMajor >= kFirstPtySlaveMajor && deviceMajor <= kLastPtySlaveMajor)
        ::ioctl(fd, TIOCNXCL);
}

bool validDataBits(int bits)
{
    return bits >= 5 && bits <= 8;
}
bool validStopBits(int bits)
{
    return bits == 1 || bits == 2;
}

} // namespace

SerialPort::SerialPort() = default;
SerialPort::~SerialPort() = default;

QString SerialPort::devicePath(int comNumber)
{
    if (comNumber <= 0)
        return {};
    const QString overridden
        = qEnvironmentVariable(QStringLiteral("PLINTH_COM%1").arg(comNumber).toLatin1().constData());
    if (!overridden.isEmpty())
        return overridden;
    return QStringLiteral("/dev/ttyS%1").arg(comNumber - 1);
}

bool SerialPort::isOpen() const
{
    return m_port && m_port->isOpen();
}

void SerialPort::fail(const QString& what)
{
    QString text = QStringLiteral("COM%1").arg(m_comNumber);
    const QString path = m_openPath.isEmpty() ? devicePath(m_comNumber) : m_openPath;
    if (!path.isEmpty())
        text += QStringLiteral(" (%1)").arg(path);
    throw std::runtime_error(cp1255::encode(text + QStringLiteral(": ") + what));
}

void SerialPort::check(bool applied, const char* setting)
{
    if (applied)
        return;
    const QString reason = m_port->errorString();
    m_port->clearError();
    fail(QStringLiteral("cannot set %1: %2").arg(QLatin1StringView(setting), reason));
}

void SerialPort::open()
{
    close();
    const QString path = devicePath(m_comNumber);
    if (!m_port)
        m_port = std::make_unique<QSerialPort>();
    m_port->setPortName(path);
    m_openPath = path;
    if (!m_port->open(QIODevice::ReadWrite)) {
        const QString reason = m_port->errorString();
        m_port->clearError();
        m_openPath.clear();
        fail(reason);
    }
    try {
        if (!validDataBits(m_dataBits))
            fail(QStringLiteral("unsupported data bits %1").arg(m_dataBits));
        if (!validStopBits(m_stopBits))
            fail(QStringLiteral("unsupported stop bits %1").arg(m_stopBits));
        if (m_baud <= 0)
            fail(QStringLiteral("unsupported baud rate %1").arg(m_baud));
        check(m_port->setBaudRate(m_baud), "baud rate");
        check(m_port->setDataBits(static_cast<QSerialPort::DataBits>(m_dataBits)), "data bits");
        check(m_port->setParity(toQt(m_parity)), "parity");
        check(m_port->setStopBits(static_cast<QSerialPort::StopBits>(m_stopBits)), "stop bits");
        check(m_port->setFlowControl(QSerialPort::NoFlowControl), "flow control");
    } catch (...) {
        close();
        throw;
    }
    releaseExclusiveUseOfPseudoTerminal(static_cast<int>(m_port->handle()));
    // Pseudo-terminals and some adapters have no modem lines; the port works without them.
    m_port->setDataTerminalReady(true);
    m_port->setRequestToSend(true);
    m_port->clearError();
    if (!readErrorCounts(m_lastCounts))
        m_lastCounts = {};
}

void SerialPort::close()
{
    if (m_port && m_port->isOpen())
        m_port->close();
    if (m_port)
        m_port->clearError();
    m_openPath.clear();
    m_lastCounts = {};
}

void SerialPort::setComNumber(int number)
{
    if (number == m_comNumber)
        return;
    const bool wasOpen = isOpen();
    close();
    m_comNumber = number;
    if (wasOpen && number > 0)
        open();
}

void SerialPort::setBaud(int baud)
{
    if (isOpen()) {
        if (baud <= 0)
            fail(QStringLiteral("unsupported baud rate %1").arg(baud));
        check(m_port->setBaudRate(baud), "baud rate");
    }
    m_baud = baud;
}

void SerialPort::setDataBits(int bits)
{
    if (isOpen()) {
        if (!validDataBits(bits))
            fail(QStringLiteral("unsupported data bits %1").arg(bits));
        check(m_port->setDataBits(static_cast<QSerialPort::DataBits>(bits)), "data bits");
    }
    m_dataBits = bits;
}

void SerialPort::setParity(Parity parity)
{
    if (isOpen())
        check(m_port->setParity(toQt(parity)), "parity");
    m_parity = parity;
}

void SerialPort::setStopBits(int bits)
{
    if (isOpen()) {
        if (!validStopBits(bits))
            fail(QStringLiteral("unsupported stop bits %1").arg(bits));
        check(m_port->setStopBits(static_cast<QSerialPort::StopBits>(bits)), "stop bits");
    }
    m_stopBits = bits;
}

bool SerialPort::charactersWaiting()
{
    if (m_comNumber <= 0)
        return false;
    if (!isOpen())
        open();
    if (m_port->bytesAvailable() > 0)
        return true;
    // Takes what the device holds into the port's buffer without waiting; outside an event
    // loop (a test, the headless front end between ticks) nothing else would.
    m_port->waitForReadyRead(0);
    const QSerialPort::SerialPortError error = m_port->error();
    if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError) {
        const QString reason = m_port->errorString();
        close();
        fail(reason);
    }
    m_port->clearError();
    return m_port->bytesAvailable() > 0;
}

char SerialPort::takeCharacter()
{
    char c = 0;
    if (!isOpen() || !m_port->getChar(&c)) {
        const QString reason = isOpen() ? m_port->errorString() : QStringLiteral("the port is not open");
        fail(QStringLiteral("cannot read: %1").arg(reason));
    }
    return c;
}

bool SerialPort::readErrorCounts(std::array<int, 5>& counts) const
{
    if (!isOpen())
        return false;
    serial_icounter_struct now {};
    if (::ioctl(static_cast<int>(m_port->handle()), TIOCGICOUNT, &now) != 0)
        return false;
    counts = { now.frame, now.overrun, now.parity, now.brk, now.buf_overrun };
    return true;
}

int SerialPort::lineError()
{
    std::array<int, 5> now {};
    if (!readErrorCounts(now))
        return 0;
    static constexpr int bits[5] = { kFraming, kOverrun, kParity, kBreak, kBufferOverflow };
    int code = 0;
    for (size_t i = 0; i < now.size(); ++i)
        if (now[i] != m_lastCounts[i])
            code |= bits[i];
    m_lastCounts = now;
    return code;
}
