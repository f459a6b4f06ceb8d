#pragma once

#include "support/WaitFor.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <fcntl.h>
#include <functional>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// A pseudo-terminal pair standing in for a serial line: the program opens the slave by its
// name, the test writes what the device would send into the master.
class PseudoTerminal final {
public:
    PseudoTerminal()
    {
        char name[256] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            return;
        m_slaveName = QString::fromLocal8Bit(name);
        // Raw from the start: bytes written before the program sets the line up must not be
        // turned into other bytes by the terminal's line editing.
        termios settings {};
        ::tcgetattr(m_slave, &settings);
        ::cfmakeraw(&settings);
        ::tcsetattr(m_slave, TCSANOW, &settings);
    }
    ~PseudoTerminal() { closeAll(); }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool isValid() const { return m_master >= 0; }
    const QString& slaveName() const { return m_slaveName; }

    // Writes what the device sends and returns once the bytes can be read on the slave's side
    // (they cross a moment later), so that what a tick finds does not depend on the machine's
    // speed. Nothing reads the slave while the test is in here.
    bool send(const QByteArray& bytes) const
    {
        const int before = waitingOnSlave();
        if (!write(bytes))
            return false;
        return waitFor([&] { return waitingOnSlave() >= before + bytes.size(); });
    }

    // The same without waiting, for a slave that another process reads meanwhile.
    bool write(const QByteArray& bytes) const
    {
        return ::write(m_master, bytes.constData(), bytes.size()) == bytes.size();
    }

    // The slave is held for exclusive use (TIOCEXCL): another open without privileges fails.
    bool slaveExclusive() const
    {
        int exclusive = 0;
        return ::ioctl(m_slave, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
    }

    // Bytes received on the slave's side and not read yet.
    int waitingOnSlave() const
    {
        int count = 0;
        return ::ioctl(m_slave, FIONREAD, &count) == 0 ? count : -1;
    }

    // The device goes away: the program's reads fail from now on.
    void closeAll()
    {
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_master >= 0)
            ::close(m_master);
        m_slave = m_master = -1;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slaveName;
};

// Calls tick until done() holds, or gives up as waitFor does.
inline bool tickUntil(const std::function<void()>& tick, const std::function<bool()>& done)
{
    return waitFor([&] {
        tick();
        return done();
    });
}

// Qt's serial port needs an application object for its notifiers.
inline void ensureCoreApplication()
{
    static int argc = 1;
    static char name[] = "plinth-test";
    static char* argv[] = { name, nullptr };
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}
