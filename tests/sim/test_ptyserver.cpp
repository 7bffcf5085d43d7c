/*
 * Talks to a PtyServer the way outside programs do, by opening its terminal path and exchanging
 * text commands and replies with the VirtualBoard behind it. init() builds a new board and a
 * started server before each test, and cleanup() takes both down again, so command history never
 * carries over. Tests send through exchange(), which returns one reply line, and fetch further
 * lines with readLine(). The last two tests leave that server alone and run the board tool as a
 * separate process, judging it by its output and exit code.
 */
#include "ptyserver.h"
#include "virtualboard.h"

#include <QProcess>
#include <QSerialPort>
#include <QtTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace sim;

namespace {

// Called before open(): QSerialPort keeps the settings and applies them when the port opens.
void configure(QSerialPort &port)
{
    port.setBaudRate(QSerialPort::Baud38400);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
}

// A line the way the link reads one: wait for bytes until the line feed, as
// a single wait can return half a line.
QByteArray readLine(QSerialPort &port, int timeoutMs = 1000)
{
    QByteArray line;
    while (!line.endsWith('\n')) {
        // The timeout applies to each wait, not to the whole line. When it runs out, the loop ends
        // and the caller gets the partial or empty line, which then fails its comparison.
        if (!port.bytesAvailable() && !port.waitForReadyRead(timeoutMs))
            break;
        // One byte at a time, so that bytes after the line feed stay in the port for the next
        // readLine().
        line += port.read(1);
    }
    return line;
}

// Returns the first reply line only; a command answering with several lines needs a readLine() for
// each of the others.
QByteArray exchange(QSerialPort &port, const QByteArray &command)
{
    port.write(command);
    port.waitForBytesWritten(1000);
    return readLine(port);
}

} // namespace

class TestPtyServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rawBeforeAnyoneOpens();
    void handshake();
    void reopen();
    void exclusiveOpen();
    void stopFailsTheClient();
    void toolServesTheBoard();
    void toolRejectsUnknownChip();

private:
    std::shared_ptr<VirtualBoard> m_board;
    std::unique_ptr<PtyServer> m_server;
};

void TestPtyServer::init()
{
    m_board = std::make_shared<VirtualBoard>();
    m_server = std::make_unique<PtyServer>(m_board);
    // A failed check in init() makes Qt Test skip the test function, so no test runs against a
    // server that did not start.
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    QVERIFY(m_server->path().startsWith("/dev/"));
}

void TestPtyServer::cleanup()
{
    // The server goes first, while the test still holds the board.
    m_server.reset();
    m_board.reset();
}

// A program that opens the terminal without setting it up (a terminal
// emulator, a script) must still see the board's bytes unchanged.
void TestPtyServer::rawBeforeAnyoneOpens()
{
    // Opened without QSerialPort, which would apply its own terminal settings and hide the ones
    // under test. O_NOCTTY keeps the terminal from becoming the controlling terminal of the test
    // process.
    const int fd = ::open(m_server->path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    termios settings {};
    QCOMPARE(tcgetattr(fd, &settings), 0);
    ::close(fd);
    // ECHO would send the board's replies back to it as commands, and ICANON would hold bytes back
    // until a line feed.
    QCOMPARE(settings.c_lflag & (ECHO | ICANON), tcflag_t(0));
    QCOMPARE(settings.c_oflag & OPOST, tcflag_t(0));
    // ICRNL would turn the "\r\n" ending of a reply into two line feeds.
    QCOMPARE(settings.c_iflag & (ICRNL | INLCR), tcflag_t(0));
}

void TestPtyServer::handshake()
{
    QSerialPort port(m_server->path());
    configure(port);
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));

    QCOMPARE(exchange(port, "A"), QByteArray("Korvane interface board 58213\r\n"));
    // No chip is attached, so each of the three bytes of the frame comes back as FF, on a line of
    // its own.
    QCOMPARE(exchange(port, "E2\n10\n64\n0\n0\n"), QByteArray("FF\r\n"));
    QCOMPARE(readLine(port), QByteArray("FF\r\n"));
    QCOMPARE(readLine(port), QByteArray("FF\r\n"));
    // The board splits the stream itself: "A" is complete without a line feed, although the raw
    // bytes run straight on into "E2".
    QCOMPARE(m_board->commandTexts(), (QStringList {"A", "E 2 10 64 0 0"}));
    QCOMPARE(m_board->received(), QByteArray("AE2\n10\n64\n0\n0\n"));

    // A pseudo-terminal has no modem lines; the program must not take that
    // for a failed handshake.
    QVERIFY(!port.setDataTerminalReady(false));
    QCOMPARE(port.error(), QSerialPort::UnsupportedOperationError);
    // The error stays set until cleared. The exchange that follows shows that the link survived
    // the refused call.
    port.clearError();
    QCOMPARE(exchange(port, "T"), QByteArray("0\r\n"));
}

void TestPtyServer::reopen()
{
    for (int round = 0; round < 3; ++round) {
        QSerialPort port(m_server->path());
        configure(port);
        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
        QCOMPARE(exchange(port, "A"), QByteArray("Korvane interface board 58213\r\n"));
        port.close();
        // Nobody holds the terminal now; the server must not spin on it.
        QTest::qWait(20);
    }
    // One "A" per round: opening and closing add no commands, and the board keeps its history
    // across clients.
    QCOMPARE(m_board->commands().size(), 3);
}

void TestPtyServer::exclusiveOpen()
{
    QSerialPort first(m_server->path());
    configure(first);
    QVERIFY(first.open(QIODevice::ReadWrite));

    QSerialPort second(m_server->path());
    configure(second);
    QVERIFY(!second.open(QIODevice::ReadWrite));
    QCOMPARE(second.error(), QSerialPort::PermissionError);

    first.close();
    QVERIFY(second.open(QIODevice::ReadWrite));
}

void TestPtyServer::stopFailsTheClient()
{
    QSerialPort port(m_server->path());
    configure(port);
    QVERIFY(port.open(QIODevice::ReadWrite));
    QCOMPARE(exchange(port, "A"), QByteArray("Korvane interface board 58213\r\n"));

    m_server->stop();
    QVERIFY(!m_server->isRunning());
    // The read attempt has to come before the error check, since the port notices the lost far
    // side while waiting.
    QCOMPARE(readLine(port, 200), QByteArray());
    // Qt reports the vanished far side as a read error on a terminal, as a
    // resource error on a device node.
    QVERIFY(port.error() == QSerialPort::ReadError || port.error() == QSerialPort::ResourceError);
}

void TestPtyServer::toolServesTheBoard()
{
    QProcess tool;
    tool.start(VELBROOK_BOARD_TOOL, {"--log", "--fg-period", "12500"});
    QVERIFY(tool.waitForStarted());
    QVERIFY(tool.waitForReadyRead(5000));
    // The tool's first output line is the terminal path; the log lines follow on the same stream.
    const QString path = QString::fromLocal8Bit(tool.readLine()).trimmed();
    QVERIFY(path.startsWith("/dev/"));

    QSerialPort port(path);
    configure(port);
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    QCOMPARE(exchange(port, "A"), QByteArray("Korvane interface board 58213\r\n"));
    // This command has no reply, so exchange() would wait here until its timeout.
    port.write("S4\n");
    QCOMPARE(exchange(port, "T"), QByteArray("12500\r\n"));
    port.close();

    QByteArray log;
    // The log can arrive in pieces. Collect until three lines are there or a second passes without
    // output.
    while (log.count('\n') < 3 && tool.waitForReadyRead(1000))
        log += tool.readAll();
    QCOMPARE(log, QByteArray("A\nS 4\nT\n"));

    tool.terminate();
    QVERIFY(tool.waitForFinished(5000));
    // terminate() sends SIGTERM on Unix. A normal exit with code 0 shows that the tool handles the
    // signal instead of dying from it.
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
}

void TestPtyServer::toolRejectsUnknownChip()
{
    QProcess tool;
    tool.start(VELBROOK_BOARD_TOOL, {"--chip", "QX0000"});
    QVERIFY(tool.waitForFinished(5000));
    QCOMPARE(tool.exitCode(), 1);
    // Callers take the first line of standard output for the path, so an error must leave that
    // stream empty.
    QVERIFY(tool.readAllStandardOutput().isEmpty());
    QVERIFY(tool.readAllStandardError().contains("no chip model \"QX0000\""));
}

// Runs on a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestPtyServer)
#include "test_ptyserver.moc"
