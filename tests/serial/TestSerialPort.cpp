#include "serial/SerialPort.h"
#include "support/PseudoTerminal.h"

#include <QtGlobal>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace {

class SerialPortTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ensureCoreApplication(); }
    void TearDown() override
    {
        qunsetenv("PLINTH_COM1");
        qunsetenv("PLINTH_COM3");
    }

    // Every character that arrives within a second, in order.
    static std::string receive(SerialPort& port, size_t count)
    {
        std::string received;
        tickUntil(
            [&] {
                while (port.charactersWaiting())
                    received += port.takeCharacter();
            },
            [&] { return received.size() >= count; });
        return received;
    }
};

} // namespace

TEST_F(SerialPortTest, ComNumbersMapToDevicesUnlessTheEnvironmentNamesOne)
{
    EXPECT_EQ(SerialPort::devicePath(1), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(SerialPort::devicePath(4), QStringLiteral("/dev/ttyS3"));
    EXPECT_TRUE(SerialPort::devicePath(0).isEmpty());
    qputenv("PLINTH_COM3", "/dev/ttyUSB0");
    EXPECT_EQ(SerialPort::devicePath(3), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(SerialPort::devicePath(1), QStringLiteral("/dev/ttyS0"));
}

TEST_F(SerialPortTest, DefaultsAreThoseOfTheUsualDevice)
{
    SerialPort port;
    EXPECT_EQ(port.comNumber(), 0);
    EXPECT_EQ(port.baud(), 19200);
    EXPECT_EQ(port.dataBits(), 8);
    EXPECT_EQ(port.parity(), Parity::None);
    EXPECT_EQ(port.stopBits(), 1);
    // Without a port number there is nothing to open and nothing waiting.
    EXPECT_FALSE(port.charactersWaiting());
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.lineError(), 0);
}

TEST_F(SerialPortTest, OpensOnTheFirstQueryAndTakesCharactersInArrivalOrder)
{
    PseudoTerminal pty;
    ASSERT_TRUE(pty.isValid());
    qputenv("PLINTH_COM1", pty.slaveName().toLocal8Bit());
    SerialPort port;
    port.setComNumber(1);
    port.setBaud(9600);
    EXPECT_FALSE(port.isOpen()); // a setting only stores while the port is closed

    EXPECT_FALSE(port.charactersWaiting());
    EXPECT_TRUE(port.isOpen());
    ASSERT_TRUE(pty.send(QByteArray("AB\r\n\xe0\x00z", 7)));
    EXPECT_EQ(receive(port, 7), std::string("AB\r\n\xe0\x00z", 7));
    EXPECT_FALSE(port.charactersWaiting());
    // A pseudo-terminal keeps no error counts.
    EXPECT_EQ(port.lineError(), 0);
}

// A pseudo-terminal is not left marked for exclusive use: the mark would outlive a service killed
// by its watchdog while the other side stays open, and the restarted service could not open the
// line again.
TEST_F(SerialPortTest, APseudoTerminalIsNotHeldForExclusiveUse)
{
    PseudoTerminal pty;
    ASSERT_TRUE(pty.isValid());
    qputenv("PLINTH_COM1", pty.slaveName().toLocal8Bit());
    SerialPort port;
    port.setComNumber(1);
    EXPECT_FALSE(pty.slaveExclusive());
    EXPECT_FALSE(port.charactersWaiting());
    ASSERT_TRUE(port.isOpen());
    EXPECT_FALSE(pty.slaveExclusive());
    ASSERT_TRUE(pty.send("A\r\n"));
    EXPECT_EQ(receive(port, 3), "A\r\n");
}

TEST_F(SerialPortTest, SettingsApplyAtOnceWhileOpenAndBadOnesThrow)
{
    PseudoTerminal pty;
    ASSERT_TRUE(pty.isValid());
    qputenv("PLINTH_COM1", pty.slaveName().toLocal8Bit());
    SerialPort port;
    port.setComNumber(1);
    port.charactersWaiting();
    ASSERT_TRUE(port.isOpen());

    port.setBaud(9600);
    port.setStopBits(2);
    EXPECT_EQ(port.baud(), 9600);
    EXPECT_EQ(port.stopBits(), 2);
    // A pseudo-terminal is always 8 bits without parity: the device itself refuses, and the
    // refusal comes back with the system's reason while the setting keeps its value.
    try {
        port.setDataBits(7);
        FAIL() << "a pseudo-terminal took 7 data bits";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("data bits"), std::string::npos) << error.what();
    }
    EXPECT_EQ(port.dataBits(), 8);

    EXPECT_THROW(port.setDataBits(9), std::runtime_error);
    EXPECT_EQ(port.dataBits(), 8);
    EXPECT_THROW(port.setStopBits(3), std::runtime_error);
    EXPECT_EQ(port.stopBits(), 2);
    EXPECT_THROW(port.setBaud(0), std::runtime_error);
    EXPECT_EQ(port.baud(), 9600);
    EXPECT_TRUE(port.isOpen());
}

TEST_F(SerialPortTest, BadStoredSettingsFailTheOpenWithTheReason)
{
    PseudoTerminal pty;
    ASSERT_TRUE(pty.isValid());
    qputenv("PLINTH_COM1", pty.slaveName().toLocal8Bit());
    SerialPort port;
    port.setComNumber(1);
    port.setDataBits(4); // stored: the port is closed
    try {
        port.charactersWaiting();
        FAIL() << "opened with 4 data bits";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("data bits"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(port.isOpen());
    port.setDataBits(8);
    EXPECT_FALSE(port.charactersWaiting());
    EXPECT_TRUE(port.isOpen());
}

TEST_F(SerialPortTest, AMissingDeviceThrowsItsNameAndReason)
{
    qputenv("PLINTH_COM1", "/nonexistent/ttyPLINTH");
    SerialPort port;
    port.setComNumber(1);
    try {
        port.charactersWaiting();
        FAIL() << "opened a missing device";
    } catch (const std::runtime_error& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("COM1"), std::string::npos) << text;
        EXPECT_NE(text.find("/nonexistent/ttyPLINTH"), std::string::npos) << text;
    }
    EXPECT_FALSE(port.isOpen());
}

TEST_F(SerialPortTest, ANewPortNumberClosesTheOpenPortAndOpensTheNewOne)
{
    PseudoTerminal first, second;
    ASSERT_TRUE(first.isValid() && second.isValid());
    qputenv("PLINTH_COM1", first.slaveName().toLocal8Bit());
    qputenv("PLINTH_COM3", second.slaveName().toLocal8Bit());
    SerialPort port;
    port.setComNumber(1);
    port.charactersWaiting();
    ASSERT_TRUE(port.isOpen());

    port.setComNumber(3);
    EXPECT_TRUE(port.isOpen());
    ASSERT_TRUE(first.send("old"));
    ASSERT_TRUE(second.send("new"));
    EXPECT_EQ(receive(port, 3), "new");

    qputenv("PLINTH_COM1", "/nonexistent/ttyPLINTH");
    EXPECT_THROW(port.setComNumber(1), std::runtime_error);
    EXPECT_FALSE(port.isOpen());
}

TEST_F(SerialPortTest, ADeviceThatGoesAwayFailsTheRead)
{
    auto pty = std::make_unique<PseudoTerminal>();
    ASSERT_TRUE(pty->isValid());
    qputenv("PLINTH_COM1", pty->slaveName().toLocal8Bit());
    SerialPort port;
    port.setComNumber(1);
    port.charactersWaiting();
    ASSERT_TRUE(port.isOpen());
    pty.reset();
    bool failed = false;
    tickUntil(
        [&] {
            try {
                port.charactersWaiting();
            } catch (const std::runtime_error&) {
                failed = true;
            }
        },
        [&] { return failed; });
    EXPECT_TRUE(failed);
}
