// The serial port object on a real pseudo-terminal, through QSerialPort. The
// suite builds it twice: with the Linux calls of the build it tests, and
// with Qt's calls alone (test_serialportio_portable), as on other systems.

#include "interfacefirmware.h"
#include "ptyserver.h"
#include "serialplatform.h"
#include "serialportio.h"
#include "virtualboard.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <unistd.h>

// Qt Test runs init() before and cleanup() after each case, so a case starts with a new virtual
// board on a newly started terminal and an empty record of received bytes. Most cases open a
// SerialPortIo on the server's path and check what the port returns or which error it reports; the
// exchange also checks what the board recorded. Failures are provoked from outside the port: a
// second holder, a missing path, reduced permissions, a stopped server.
class TestSerialPortIo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void buildInUse();
    void opensAndExchangesLines();
    void lineWithoutItsEndIsNoReply();
    void heldPortIsBusy();
    void missingPortIsNotFound();
    void forbiddenDeviceIsPermission();
    void vanishedTerminalClosesThePort();

private:
    std::shared_ptr<sim::VirtualBoard> m_board;
    std::unique_ptr<sim::PtyServer> m_server;
};

void TestSerialPortIo::init()
{
    m_board = std::make_shared<sim::VirtualBoard>();
    m_server = std::make_unique<sim::PtyServer>(m_board);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
}

void TestSerialPortIo::cleanup()
{
    // The server was built on the shared board, so it goes first; resetting m_board then drops the
    // fixture's own reference.
    m_server.reset();
    m_board.reset();
}

void TestSerialPortIo::buildInUse()
{
    // The expected name is a macro set outside this source, so a suite built with the wrong calls
    // fails here instead of passing unnoticed.
    QCOMPARE(QByteArray(serialplatform::name()), QByteArray(VELBROOK_EXPECTED_SERIAL_PLATFORM));
}

void TestSerialPortIo::opensAndExchangesLines()
{
    SerialPortIo port;
    port.setPortName(m_server->path());
    QVERIFY2(port.open(), qPrintable(port.errorString()));
    QVERIFY(port.write("A"));
    const QByteArray answer = port.readLine(1000);
    QVERIFY2(answer.endsWith('\n'), answer.constData());
    QCOMPARE(answer, sim::identificationReply());
    m_board->firmware<sim::InterfaceFirmware>()->setAnalogVolts(15, 5.0);
    QVERIFY(port.write("H15\n"));
    QCOMPARE(port.readLine(1000), QByteArray("1023\r\n"));
    // The record is one run of bytes: "A" carries no line end, "H15" does.
    QCOMPARE(m_board->received(), QByteArray("AH15\n"));
    port.close();
    QVERIFY(!port.isOpen());
}

void TestSerialPortIo::lineWithoutItsEndIsNoReply()
{
    SerialPortIo port;
    port.setPortName(m_server->path());
    QVERIFY(port.open());
    m_board->sendUnprompted("12");
    // The time-out returns nothing and also discards the "12": the next read gives "34\r\n", not
    // "1234\r\n".
    QCOMPARE(port.readLine(200), QByteArray());
    m_board->sendUnprompted("34\r\n");
    QCOMPARE(port.readLine(1000), QByteArray("34\r\n"));
}

// QSerialPort says "permission" for a port another program holds (its lock
// file) as well as for a forbidden device: the first is Busy.
void TestSerialPortIo::heldPortIsBusy()
{
    SerialPortIo first;
    first.setPortName(m_server->path());
    QVERIFY(first.open());
    SerialPortIo second;
    second.setPortName(m_server->path());
    QVERIFY(!second.open());
    QCOMPARE(second.error(), BoardPort::Error::Busy);
    QVERIFY(!second.isOpen());
    // The refused second open must leave the first holder's port open.
    QVERIFY(first.isOpen());
}

void TestSerialPortIo::missingPortIsNotFound()
{
    QTemporaryDir dir;
    SerialPortIo port;
    port.setPortName(dir.filePath(QStringLiteral("ttyGone")));
    QVERIFY(!port.open());
    QCOMPARE(port.error(), BoardPort::Error::NotFound);
    port.setPortName(QString());
    QVERIFY(!port.open());
    QCOMPARE(port.error(), BoardPort::Error::NotFound);
}

void TestSerialPortIo::forbiddenDeviceIsPermission()
{
    if (::geteuid() == 0)
        QSKIP("root may open every device");
    // Read permission alone is not enough, since the port is opened for writing too.
    QVERIFY(QFile::setPermissions(m_server->path(), QFileDevice::ReadOwner));
    SerialPortIo port;
    port.setPortName(m_server->path());
    QVERIFY(!port.open());
    QCOMPARE(port.error(), BoardPort::Error::Permission);
}

void TestSerialPortIo::vanishedTerminalClosesThePort()
{
    SerialPortIo port;
    port.setPortName(m_server->path());
    QVERIFY(port.open());
    m_server->stop();
    // The loss comes to light inside this read, which returns empty and closes the port itself; no
    // close() is called.
    QCOMPARE(port.readLine(1000), QByteArray());
    QVERIFY(!port.isOpen());
    // The same loss may surface as a failed read or as a lost resource, so either error passes.
    QVERIFY2(port.error() == BoardPort::Error::Read || port.error() == BoardPort::Error::Resource,
             qPrintable(port.errorString()));
    QVERIFY(!port.write("A"));
}

QTEST_GUILESS_MAIN(TestSerialPortIo)
#include "test_serialportio.moc"
