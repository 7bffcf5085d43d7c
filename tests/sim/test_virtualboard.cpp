#include "interfacefirmware.h"
#include "virtualboard.h"

#include <QtTest>

#include <thread>

using namespace sim;
using namespace std::chrono_literals;

namespace {

enum class Fault { None, Silent, Garbled, HalfLine };

// Everything the board sends within the wait, as a reader polling the line
// would collect it.
QByteArray collect(VirtualBoard &board, std::chrono::milliseconds wait)
{
    const auto deadline = VirtualBoard::Clock::now() + wait;
    QByteArray bytes;
    while (board.waitForOutput(deadline))
        bytes += board.takeOutput();
    return bytes;
}

} // namespace

Q_DECLARE_METATYPE(Fault)

class TestVirtualBoard : public QObject
{
    Q_OBJECT

private slots:
    void replyFaults_data();
    void replyFaults();
    void silentAfterReplies();
    void lineFaults_data();
    void lineFaults();
    void splitLines();
    void unpromptedLine();
    void slowReply();
    void wirePacing_data();
    void wirePacing();
    void logAndClear();
    void concurrentWriters();
};

void TestVirtualBoard::replyFaults_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("first");

    QTest::newRow("healthy") << Fault::None << QByteArray("E2\n10\n64\n0\n0\n")
                             << QByteArray("FF\r\nFF\r\nFF\r\n");
    QTest::newRow("silent") << Fault::Silent << QByteArray("A") << QByteArray();
    QTest::newRow("garbled handshake")
        << Fault::Garbled << QByteArray("A") << QByteArray("#?~!\r\n");
    QTest::newRow("garbled frame") << Fault::Garbled << QByteArray("E2\n10\n64\n0\n0\n")
                                   << QByteArray("#?~!\r\n#?~!\r\n#?~!\r\n");
    QTest::newRow("half handshake")
        << Fault::HalfLine << QByteArray("A") << QByteArray("Korvane interfa");
    QTest::newRow("half frame") << Fault::HalfLine << QByteArray("E2\n10\n64\n0\n0\n")
                                << QByteArray("F");
}

// A fault spoils one reply (silence: all of them); the board logs the
// command either way, and the reply after a one-off fault is whole again.
void TestVirtualBoard::replyFaults()
{
    QFETCH(Fault, fault);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, first);

    VirtualBoard board;
    board.setSilent(fault == Fault::Silent);
    if (fault == Fault::Garbled)
        board.garbleNextReply();
    if (fault == Fault::HalfLine)
        board.cutNextReply();

    board.write(command);
    QCOMPARE(collect(board, 20ms), first);
    board.write("T");
    QCOMPARE(collect(board, 20ms), fault == Fault::Silent ? QByteArray() : QByteArray("0\r\n"));
    QCOMPARE(board.commands().size(), 2);
}

// Silent after two replies: commands without a reply (F) count for nothing,
// the third reply never comes, and setSilent(false) makes the board answer again.
void TestVirtualBoard::silentAfterReplies()
{
    VirtualBoard board;
    board.setSilentAfter(2);
    board.write("T");
    QCOMPARE(collect(board, 20ms), QByteArray("0\r\n"));
    board.write("F2\n1\n");
    board.write("T");
    QCOMPARE(collect(board, 20ms), QByteArray("0\r\n"));
    board.write("T");
    QCOMPARE(collect(board, 20ms), QByteArray());
    board.write("A");
    QCOMPARE(collect(board, 20ms), QByteArray());
    board.setSilent(false);
    board.write("T");
    QCOMPARE(collect(board, 20ms), QByteArray("0\r\n"));
    QCOMPARE(board.commands().size(), 6);
}

void TestVirtualBoard::lineFaults_data()
{
    QTest::addColumn<QList<int>>("garbled"); // lines of the next reply
    QTest::addColumn<int>("cut"); // -1: none
    QTest::addColumn<QByteArray>("first");

    // An SPI frame of three bytes with no chip on the bus: three lines "FF".
    QTest::newRow("status line") << QList<int> {0} << -1 << QByteArray("#?~!\r\nFF\r\nFF\r\n");
    QTest::newRow("last line") << QList<int> {2} << -1 << QByteArray("FF\r\nFF\r\n#?~!\r\n");
    QTest::newRow("two lines") << QList<int> {0, 2} << -1 << QByteArray("#?~!\r\nFF\r\n#?~!\r\n");
    QTest::newRow("beyond the reply") << QList<int> {3} << -1 << QByteArray("FF\r\nFF\r\nFF\r\n");
    QTest::newRow("garbled, then cut") << QList<int> {0} << 1 << QByteArray("#?~!\r\nF");
}

// A fault on one line of the next reply leaves the other lines whole, and
// the reply after it is whole again.
void TestVirtualBoard::lineFaults()
{
    QFETCH(QList<int>, garbled);
    QFETCH(int, cut);
    QFETCH(QByteArray, first);

    VirtualBoard board;
    for (int line : garbled)
        board.garbleNextReply(line);
    if (cut >= 0)
        board.cutNextReply(cut);
    board.write("E2\n10\n64\n0\n0\n");
    QCOMPARE(collect(board, 20ms), first);
    board.write("E2\n10\n64\n0\n0\n");
    QCOMPARE(collect(board, 20ms), QByteArray("FF\r\nFF\r\nFF\r\n"));
}

void TestVirtualBoard::splitLines()
{
    VirtualBoard board;
    board.setSplitLines(true);
    board.write("A");
    const QByteArray firstPiece = board.takeOutput();
    QCOMPARE(firstPiece, QByteArray("Korvane interfa"));
    QCOMPARE(firstPiece + collect(board, 50ms), QByteArray("Korvane interface board 58213\r\n"));
}

void TestVirtualBoard::unpromptedLine()
{
    VirtualBoard board;
    board.sendUnprompted("StandAlone\r\n");
    QCOMPARE(board.bytesAvailable(), qint64(12));

    // It cannot cut into a reply still on its way: the line is one stream.
    board.setReplyDelay(15);
    board.write("T");
    board.sendUnprompted("StandAlone\r\n");
    QCOMPARE(collect(board, 50ms), QByteArray("StandAlone\r\n0\r\nStandAlone\r\n"));
    QCOMPARE(board.commandTexts(), QStringList {"T"});
}

void TestVirtualBoard::slowReply()
{
    VirtualBoard board;
    board.setReplyDelay(30);
    QElapsedTimer timer;
    timer.start();
    board.write("A");
    QCOMPARE(board.takeOutput(), QByteArray());
    QVERIFY(board.waitForOutput(VirtualBoard::Clock::now() + 500ms));
    QVERIFY2(timer.elapsed() >= 29, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(board.takeOutput(), identificationReply());
}

void TestVirtualBoard::wirePacing_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("replyBytes");

    QTest::newRow("handshake") << QByteArray("A") << 31;
    QTest::newRow("SPI frame") << QByteArray("E1\n10\n138\n0\n") << 8;
}

// Command bytes and reply bytes each take 10 bits at 38400 baud.
void TestVirtualBoard::wirePacing()
{
    QFETCH(QByteArray, command);
    QFETCH(int, replyBytes);

    VirtualBoard board;
    board.setWirePacing(true);
    const auto start = VirtualBoard::Clock::now();
    board.write(command);
    QByteArray reply;
    while (reply.size() < replyBytes && board.waitForOutput(start + 200ms))
        reply += board.takeOutput();
    QCOMPARE(reply.size(), replyBytes);

    const auto wire = VirtualBoard::kByteTime * (command.size() + replyBytes);
    QCOMPARE(board.nextOutputTime(), VirtualBoard::Clock::time_point::max());
    const auto elapsed = VirtualBoard::Clock::now() - start;
    QVERIFY(elapsed >= wire);
    QVERIFY(elapsed < wire + 200ms);
}

void TestVirtualBoard::logAndClear()
{
    VirtualBoard board;
    QStringList heard;
    board.setCommandListener(
        [&heard](const ReceivedCommand &command) { heard.append(command.text()); });
    board.write("F2\n0\nI\n3\n");
    QCOMPARE(board.received(), QByteArray("F2\n0\nI\n3\n"));
    QCOMPARE(heard, (QStringList {"F 2 0", "I 3"}));

    board.clearLog();
    QCOMPARE(board.received(), QByteArray());
    QVERIFY(board.commands().isEmpty());
    // Clearing the log keeps the pins as they are.
    QCOMPARE(board.firmware<InterfaceFirmware>()->pin(2).mode, PinMode::Output);
}

// A test thread driving pins while the port thread feeds commands: every
// command arrives whole and in order.
void TestVirtualBoard::concurrentWriters()
{
    VirtualBoard board;
    auto *firmware = board.firmware<InterfaceFirmware>();
    std::thread feeder([&board] {
        for (int i = 0; i < 500; ++i)
            board.write("Q\n5\n100\n1\n");
    });
    for (int i = 0; i < 500; ++i)
        firmware->setAnalogVolts(15, i % 5);
    feeder.join();
    QCOMPARE(firmware->pin(5).pulseCount, quint64(500));
    QCOMPARE(board.commands().size(), 500);
}

QTEST_GUILESS_MAIN(TestVirtualBoard)
#include "test_virtualboard.moc"
