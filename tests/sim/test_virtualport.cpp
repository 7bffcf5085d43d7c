/*
 * Checks the simulated serial ports that a host program opens in place of real ones: listing,
 * opening, exclusive use, unplugging, time-outs and the errors each of these reports. A hub holds
 * the named ports and hands out port objects, either by name or through a factory; bytes written
 * to an open port reach the virtual board behind it, and the board's replies come back through
 * reads. Tests work from both ends, using the port as the host would while making the hub or the
 * board misbehave. The hub and board are built afresh for each test, with one port that has a
 * board and one that has none.
 */
#include "interfacefirmware.h"
#include "radiofirmware.h"
#include "virtualboard.h"
#include "virtualport.h"
#include "virtualporthub.h"

#include <QtTest>

#include <thread>

using namespace sim;
using Error = BoardPort::Error;

// Lets the error type be a column of a test data table.
Q_DECLARE_METATYPE(BoardPort::Error)

namespace {

QStringList names(const QList<PortInfo> &ports)
{
    QStringList result;
    for (const PortInfo &port : ports)
        result.append(port.name);
    return result;
}

} // namespace

class TestVirtualPort : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs init before and cleanup after each test function, and for each row of a
    // data-driven one, so a port that vanished or a board set silent does not affect the next
    // test.
    void init();
    void cleanup();

    void listing();
    void openFailures_data();
    void openFailures();
    void exclusiveUse();
    void vanishWhileOpen();
    void vanishWakesBlockedRead();
    void boardRestartsWhenItsPortOpens();
    void dtrRefused();
    void handshakeThroughFactory();
    void readLineWaitsForWholeLine();
    void silentBoardTimesOut();
    void closedPort_data();
    void closedPort();
    void discardInput();
    void portWithNothingAnswering();
    void readUpToCount();

private:
    std::unique_ptr<VirtualPortHub> m_hub;
    // Shared with the hub, so a test can change the board or read its log while a port is using
    // it.
    std::shared_ptr<VirtualBoard> m_board;
};

void TestVirtualPort::init()
{
    m_hub = std::make_unique<VirtualPortHub>();
    m_board = std::make_shared<VirtualBoard>();
    m_hub->addPort("ttyACM0", "Arduino Uno", "USB VID:PID=2341:0043", m_board);
    // A port without a board behind it opens and accepts bytes, but nothing ever answers.
    m_hub->addPort("ttyUSB0", "FT232R USB UART", "USB VID:PID=0403:6001", nullptr);
}

void TestVirtualPort::cleanup()
{
    m_hub.reset();
    m_board.reset();
}

void TestVirtualPort::listing()
{
    const PortLister lister = m_hub->lister();
    QCOMPARE(names(lister()), (QStringList {"ttyACM0", "ttyUSB0"}));
    QCOMPARE(lister().first().description, QString("Arduino Uno"));
    QCOMPARE(lister().first().hardwareId, QString("USB VID:PID=2341:0043"));

    m_hub->vanish("ttyACM0");
    QCOMPARE(names(lister()), QStringList {"ttyUSB0"});
    m_hub->reappear("ttyACM0");
    // The port comes back in its old place, not at the end of the list.
    QCOMPARE(names(lister()), (QStringList {"ttyACM0", "ttyUSB0"}));

    // The lister and factory outlive the hub that made them.
    const PortFactory factory = m_hub->factory();
    // Both keep the list of ports alive between them: after the hub is gone the lister still finds
    // two ports, and the factory's port still opens.
    m_hub.reset();
    QCOMPARE(lister().size(), 2);
    auto port = factory();
    port->setPortName("ttyACM0");
    QVERIFY(port->open());
}

// An Arduino-class board restarts at every open of its port: the set-up the
// commands gave it is gone, what the outside world puts on its pins stays.
void TestVirtualPort::boardRestartsWhenItsPortOpens()
{
    auto *firmware = m_board->firmware<InterfaceFirmware>();
    // Set from outside the board and not by a command, so it has to survive the restart below.
    firmware->setInputLevel(5, true);
    auto port = m_hub->createPort("ttyACM0");
    QVERIFY(port->open());
    QVERIFY(port->write("F3\n0\nK3\n1000\n50\n0\nB3\n1\n0\nS4\n"));
    // Wait until all four commands are in the log before looking at what they did to the pins.
    QTRY_COMPARE(m_board->commands().size(), 4);
    QCOMPARE(int(firmware->pin(3).mode), int(PinMode::Output));
    QVERIFY(firmware->pin(3).pwmRunning);
    port->close();
    QVERIFY(port->open());
    // With the restart not switched on, closing and opening leaves the PWM running.
    QCOMPARE(m_board->restarts(), 0); // only when asked to
    QVERIFY(firmware->pin(3).pwmRunning);
    port->close();

    m_board->setRestartOnOpen(true);
    QVERIFY(port->open());
    QCOMPARE(m_board->restarts(), 1);
    // Input mode, no PWM, divider 0 and pin -1 are the state before any command has set them up.
    QCOMPARE(int(firmware->pin(3).mode), int(PinMode::Input));
    QVERIFY(!firmware->pin(3).pwmRunning);
    QCOMPARE(firmware->spiSettings().divider, quint32(0));
    QCOMPARE(firmware->fgPin(), -1);
    QVERIFY(firmware->pin(5).inputLevel);
    // The board listens from the first byte on: a pin read is answered.
    QVERIFY(port->write("H5\n"));
    QCOMPARE(port->readLine(1000), QByteArray("1\r\n"));
}

void TestVirtualPort::openFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Error>("error");

    // A port that was never given a name fails like one that does not exist.
    QTest::newRow("no name") << QString() << Error::NotFound;
    QTest::newRow("unknown name") << QString("ttyACM7") << Error::NotFound;
    QTest::newRow("vanished") << QString("gone") << Error::NotFound;
    QTest::newRow("not the user's to open") << QString("denied") << Error::Permission;
    QTest::newRow("held by another window") << QString("held") << Error::Busy;
}

void TestVirtualPort::openFailures()
{
    QFETCH(QString, name);
    QFETCH(Error, error);

    // These ports are added for every row, though each row needs at most one of them.
    for (const char *special : {"gone", "denied", "held"})
        m_hub->addPort(special, "Arduino Uno", QString(), std::make_shared<VirtualBoard>());
    m_hub->vanish("gone");
    m_hub->setOpenDenied("denied", true);
    // The holder has to live until the end of the test: destroying it would free the port, and the
    // "held" row would then open it.
    auto holder = m_hub->createPort("held");
    QVERIFY(holder->open());

    auto port = m_hub->createPort(name);
    QVERIFY(!port->open());
    QVERIFY(!port->isOpen());
    QCOMPARE(port->error(), error);
    // A failed open must also leave a text that can be shown to the user.
    QVERIFY(!port->errorString().isEmpty());
}

void TestVirtualPort::exclusiveUse()
{
    auto first = m_hub->createPort("ttyACM0");
    auto second = m_hub->createPort("ttyACM0");
    QVERIFY(first->open());
    QVERIFY(m_hub->isHeld("ttyACM0"));
    QVERIFY(!second->open());
    QCOMPARE(second->error(), Error::Busy);

    first->close();
    QVERIFY(second->open());
    // A successful open clears the Busy left by the failed one.
    QCOMPARE(second->error(), Error::None);

    // Destroying the holder lets go too.
    second.reset();
    QVERIFY(!m_hub->isHeld("ttyACM0"));
    QVERIFY(first->open());
}

void TestVirtualPort::vanishWhileOpen()
{
    auto port = m_hub->createPort("ttyACM0");
    QVERIFY(port->open());
    m_hub->vanish("ttyACM0");

    // The loss shows at the next use of the port: the write fails, sets Resource and closes the
    // port. Opening it again then gives NotFound, because the name is no longer there.
    QVERIFY(!port->write("A"));
    QCOMPARE(port->error(), Error::Resource);
    QVERIFY(!port->isOpen());
    QVERIFY(!port->open());
    QCOMPARE(port->error(), Error::NotFound);

    // Plugged in again, it opens, and the board kept its log across opens.
    m_hub->reappear("ttyACM0");
    QVERIFY(port->open());
    QVERIFY(port->write("A"));
    QCOMPARE(port->readLine(100), identificationReply());
    // Only the second "A" is in the log, so the write to the vanished port never reached the
    // board.
    QCOMPARE(m_board->commandTexts(), QStringList {"A"});
}

void TestVirtualPort::vanishWakesBlockedRead()
{
    // One port has a board and the other has none; a read blocked on either must wake.
    for (const QString name : {"ttyACM0", "ttyUSB0"}) {
        auto port = m_hub->createPort(name);
        QVERIFY(port->open());
        // The thread pulls the port 20 ms into a read that would otherwise wait 5 s. Ending in
        // less than 1 s shows that the read was woken and did not time out.
        std::thread unplug([this, name] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            m_hub->vanish(name);
        });
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(port->readLine(5000), QByteArray());
        unplug.join();
        QVERIFY2(timer.elapsed() < 1000, qPrintable(name));
        // The error tells an unplugged port from a plain time-out, as both return an empty line.
        QCOMPARE(port->error(), Error::Resource);
        QVERIFY(!port->isOpen());
    }
}

void TestVirtualPort::dtrRefused()
{
    m_hub->setDtrRefused("ttyACM0", true);
    auto port = m_hub->createPort("ttyACM0");
    QVERIFY(port->open());
    QVERIFY(!port->setDataTerminalReady(false));
    QCOMPARE(port->error(), Error::Unsupported);
    // Refusing the DTR line is not fatal: the port stays open and still carries commands and
    // replies.
    QVERIFY(port->isOpen());
    QVERIFY(port->write("T"));
    QCOMPARE(port->readLine(100), QByteArray("0\r\n"));

    m_hub->setDtrRefused("ttyACM0", false);
    QVERIFY(port->setDataTerminalReady(false));
}

void TestVirtualPort::handshakeThroughFactory()
{
    std::unique_ptr<BoardPort> port = m_hub->factory()();
    // Ports from the factory come without a name, so one must be set before opening.
    QCOMPARE(port->portName(), QString());
    port->setPortName("ttyACM0");
    QVERIFY(port->open());
    port->discardInput();
    QVERIFY(port->write("A"));
    QVERIFY(port->flush());
    const QByteArray line = port->readLine(100);
    // The code is looked for in the text before the line ending.
    QVERIFY(line.left(line.indexOf('\r')).contains(kIdentificationCode));
    // Opening, discarding and flushing add no bytes of their own to what the board receives.
    QCOMPARE(m_board->received(), QByteArray("A"));
}

void TestVirtualPort::readLineWaitsForWholeLine()
{
    auto port = m_hub->createPort("ttyACM0");
    QVERIFY(port->open());
    // From here on the board sends its lines in pieces. The unprompted line goes out before the
    // frame is written, so it is also the first to be read.
    m_board->setSplitLines(true);
    m_board->sendUnprompted("StandAlone\r\n");
    QVERIFY(port->write("E2\n10\n64\n0\n0\n"));

    // The time-out counts silence, so pieces a few ms apart make one line.
    QCOMPARE(port->readLine(40), QByteArray("StandAlone\r\n"));
    // The frame carries three bytes, and with no chip on the bus each one answers "FF".
    for (int i = 0; i < 3; ++i)
        QCOMPARE(port->readLine(40), QByteArray("FF\r\n"));
    QCOMPARE(port->bytesAvailable(), qint64(0));
}

void TestVirtualPort::silentBoardTimesOut()
{
    auto port = m_hub->createPort("ttyACM0");
    QVERIFY(port->open());
    m_board->setSilent(true);
    QVERIFY(port->write("A"));
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(port->readLine(30), QByteArray());
    // One millisecond of slack, since elapsed() counts whole milliseconds.
    QVERIFY(timer.elapsed() >= 29);
    // A time-out is not an error; the caller sees it only by the empty line.
    QCOMPARE(port->error(), Error::None);

    // A half line is no reply once the line falls silent, and its bytes
    // do not spoil the next line.
    m_board->setSilent(false);
    m_board->cutNextReply();
    QVERIFY(port->write("A"));
    QCOMPARE(port->readLine(30), QByteArray());
    QVERIFY(port->write("A"));
    // Had the cut bytes been kept, this line would begin "Korvane interfaKorvane".
    QCOMPARE(port->readLine(30), QByteArray("Korvane interface board 58213\r\n"));
}

void TestVirtualPort::closedPort_data()
{
    QTest::addColumn<int>("operation");
    QTest::newRow("readLine") << 0;
    QTest::newRow("read") << 1;
    QTest::newRow("write") << 2;
}

void TestVirtualPort::closedPort()
{
    QFETCH(int, operation);
    auto port = m_hub->createPort("ttyACM0");
    QElapsedTimer timer;
    timer.start();
    switch (operation) {
    case 0:
        QCOMPARE(port->readLine(1000), QByteArray());
        break;
    case 1:
        QCOMPARE(port->read(10, 1000), QByteArray());
        break;
    case 2:
        QVERIFY(!port->write("A"));
        break;
    }
    // The calls must fail at once: a read that waited out its time-out would take 1000 ms.
    QVERIFY(timer.elapsed() < 100);
    QCOMPARE(port->error(), Error::NotOpen);
    QVERIFY(m_board->received().isEmpty());
}

void TestVirtualPort::discardInput()
{
    auto port = m_hub->createPort("ttyACM0");
    QVERIFY(port->open());
    m_board->sendUnprompted("StandAlone\r\n");
    QCOMPARE(port->bytesAvailable(), qint64(12));
    port->discardInput();
    QCOMPARE(port->bytesAvailable(), qint64(0));

    // What has not arrived yet is not dropped.
    m_board->setReplyDelay(10);
    QVERIFY(port->write("T"));
    port->discardInput();
    QCOMPARE(port->readLine(100), QByteArray("0\r\n"));
}

void TestVirtualPort::portWithNothingAnswering()
{
    auto port = m_hub->createPort("ttyUSB0");
    QVERIFY(port->open());
    QVERIFY(port->write("A"));
    // Writing and setting DTR succeed here, so only the missing reply tells that nothing is there.
    QVERIFY(port->setDataTerminalReady(false));
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(port->readLine(20), QByteArray());
    QVERIFY(timer.elapsed() >= 19);
    QCOMPARE(port->bytesAvailable(), qint64(0));
}

void TestVirtualPort::readUpToCount()
{
    // This board runs the radio firmware, which answers an empty line with its unknown-command
    // reply.
    m_hub->addPort("ttyACM1", "Arduino Mega", QString(),
                   std::make_shared<VirtualBoard>(std::make_unique<RadioFirmware>()));
    auto port = m_hub->createPort("ttyACM1");
    QVERIFY(port->open());
    QVERIFY(port->write("\n\n"));
    // The radio answers both empty lines; the handshake reads the first 28 bytes.
    QCOMPARE(port->read(28, 100), QByteArray(kRadioUnknownCommandReply));
    // The first read stops at 28 bytes, exactly one reply, and leaves the second one waiting. This
    // read asks for more than there is and returns the 28 bytes that came.
    QCOMPARE(port->read(100, 20), QByteArray(kRadioUnknownCommandReply));
}

QTEST_GUILESS_MAIN(TestVirtualPort)
#include "test_virtualport.moc"
