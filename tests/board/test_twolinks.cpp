// Links as a script owns them: two boards of different kinds in one
// process, each link with its own waits; a loss the watch finds, seen by a
// caller that runs no event loop; a failed search that gives up.

#include "Serial_Connect.h"
#include "bench.h"
#include "chipmodels.h"
#include "firmware.h"
#include "interfacefirmware.h"
#include "radiofirmware.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

namespace {

LinkOptions withReplyTimeout(int ms)
{
    LinkOptions options;
    Timing timing = Timing::current();
    timing.replyTimeoutMs = ms;
    options.timing = timing;
    return options;
}

// An interface board carrying a QM5360.
std::unique_ptr<sim::Firmware> qm5360Board()
{
    auto firmware = std::make_unique<sim::InterfaceFirmware>();
    sim::findChipModel(QStringLiteral("QM5360"))->install(*firmware);
    return firmware;
}

// A modem on a port described as an interface board: it answers "A" with "AT OK".
class ModemFirmware : public sim::Firmware
{
public:
    void receive(char byte) override
    {
        sim::FirmwareLock lock(mutex());
        if (byte == 'A')
            reply("AT OK\r\n");
    }
};

// How long one read of a silent board lasts.
template<typename Read> qint64 silentReadMs(Read read)
{
    QElapsedTimer clock;
    clock.start();
    const QByteArray got = read();
    const qint64 ms = clock.elapsed();
    return got.isEmpty() ? ms : -1;
}

const QString kLossLine = QStringLiteral("Board lost:\n  ttyACM0 (Arduino Uno): lost: no longer "
                                         "among the serial ports");

} // namespace

class TestTwoLinks : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { installFastTiming(); }

    void twoLinksKeepTheirOwnTimeOutsAndLosses();
    void watchLossReachesTheNextCallWithoutAnEventLoop_data();
    void watchLossReachesTheNextCallWithoutAnEventLoop();
    void scriptStrategyGivesUpNamingEveryPort();
    void searchStoppedWhileABoardSettles();
};

// An interface board with a QM5360 and a radio board, each with its own
// link and reply time-out, worked in turn; the radio's unplugging leaves
// the other link as it was.
void TestTwoLinks::twoLinksKeepTheirOwnTimeOutsAndLosses()
{
    Bench bench;
    auto motor
        = bench.addBoard(QStringLiteral("ttyACM0"), QStringLiteral("Arduino Uno"), qm5360Board());
    auto radio = bench.addBoard(QStringLiteral("ttyUSB0"), QStringLiteral("FT232R USB UART FTDI"),
                                std::make_unique<sim::RadioFirmware>());
    Connect a(BoardKind::interfaceBoard(), withReplyTimeout(500));
    Connect b(radioBoardKind(), withReplyTimeout(50));
    QVERIFY2(a.serial_flag(), qPrintable(a.searchReport()));
    QVERIFY2(b.serial_flag(), qPrintable(b.searchReport()));
    QCOMPARE(a.ser()->portName(), QStringLiteral("ttyACM0"));
    QCOMPARE(b.ser()->portName(), QStringLiteral("ttyUSB0"));
    QCOMPARE(a.timing().replyTimeoutMs, 500);
    QCOMPARE(b.timing().replyTimeoutMs, 50);
    QCOMPARE(b.traffic()->dialect(), TrafficLog::Dialect::TextLines);
    QCOMPARE(a.traffic()->dialect(), TrafficLog::Dialect::Commands);

    // Interleaved: each command goes to its own board, each reply comes back
    // on its own link.
    QVERIFY(b.Read(kRadioIdentification.size()) == kRadioIdentification); // the handshake's second
    QVERIFY(a.Send(protocol::identify()));
    QVERIFY(b.Write(QByteArray("RX 5\n")));
    QVERIFY(protocol::lineText(a.ReadLine()).contains(kIdentificationCode));
    QCOMPARE(b.Read(kRadioIdentification.size()), kRadioIdentification);
    QCOMPARE(motor->received(), QByteArray("AA"));
    QCOMPARE(radio->received(), QByteArray("\n\nRX 5\n"));

    // Each silent board is waited for its own link's time-out.
    motor->setSilent(true);
    radio->setSilent(true);
    QVERIFY(a.Send(protocol::identify()));
    QVERIFY(b.Write(QByteArray("RX 5\n")));
    const qint64 aMs = silentReadMs([&] { return a.ReadLine(); });
    const qint64 bMs = silentReadMs([&] { return b.Read(kRadioIdentification.size()); });
    QVERIFY2(aMs >= 490, qPrintable(QString::number(aMs)));
    QVERIFY2(bMs >= 45 && bMs < 490, qPrintable(QString::number(bMs)));
    motor->setSilent(false);
    radio->setSilent(false);

    // The radio goes: its link reports the loss, the other keeps its board.
    QSignalSpy aLost(&a, &Connect::Disconnected);
    QSignalSpy bLost(&b, &Connect::Disconnected);
    bench.hub.vanish(QStringLiteral("ttyUSB0"));
    QTRY_COMPARE_WITH_TIMEOUT(bench.questions().size(), 1, 5000);
    QVERIFY(bench.questions().constFirst().contains(QStringLiteral("ttyUSB0")));
    QCOMPARE(bLost.count(), 1);
    QVERIFY(b.Dummy_Mode());
    QVERIFY(!b.Write(QByteArray("RX 5\n")));
    QTest::qWait(3 * a.timing().watchCycleMs);
    QCOMPARE(aLost.count(), 0);
    QVERIFY(a.serial_flag());
    QCOMPARE(a.state(), LinkState::Verified);
    QVERIFY(a.Send(protocol::identify()));
    QVERIFY(protocol::lineText(a.ReadLine()).contains(kIdentificationCode));
    QCOMPARE(motor->received(), QByteArray("AAAA"));
    QCOMPARE(radio->received(), QByteArray("\n\nRX 5\nRX 5\n"));
    QCOMPARE(bench.questions().size(), 1);
}

void TestTwoLinks::watchLossReachesTheNextCallWithoutAnEventLoop_data()
{
    QTest::addColumn<QString>("exchange");
    QTest::newRow("Write") << "Write";
    QTest::newRow("Send") << "Send";
    QTest::newRow("ReadLine") << "ReadLine";
    QTest::newRow("takeWaitingLines") << "takeWaitingLines";
}

// The watch finds the port gone while the caller runs no event loop: the
// next call already knows, sends nothing and leaves the account of the
// loss; the report (Disconnected, the question) still comes once.
void TestTwoLinks::watchLossReachesTheNextCallWithoutAnEventLoop()
{
    QFETCH(QString, exchange);
    Bench bench;
    auto board = bench.addBoard();
    Connect link(kMotorDriverBoard);
    QVERIFY(link.serial_flag());
    QSignalSpy disconnected(&link, &Connect::Disconnected);
    bench.hub.vanish(QStringLiteral("ttyACM0"));
    // Only the watch thread runs meanwhile; its queued signal waits.
    QThread::msleep(4 * link.timing().watchCycleMs);

    bool answered = false;
    if (exchange == "Write")
        answered = link.Write(QByteArray("H15\n"));
    else if (exchange == "Send")
        answered = link.Send(protocol::identify());
    else if (exchange == "ReadLine")
        answered = !link.ReadLine().isEmpty();
    else
        answered = !link.takeWaitingLines().isEmpty();
    QVERIFY(!answered);
    QVERIFY(!link.serial_flag());
    QCOMPARE(link.state(), LinkState::Searching);
    QCOMPARE(link.searchReport(), kLossLine);
    QVERIFY(!link.Write(QByteArray("H15\n")));
    QCOMPARE(board->received(), QByteArray("A"));
    QCOMPARE(disconnected.count(), 0);

    // Once events run, the loss is reported, once.
    QTRY_COMPARE_WITH_TIMEOUT(bench.questions().size(), 1, 5000);
    QCOMPARE(bench.questions().constFirst(), kLossLine);
    QTest::qWait(3 * link.timing().watchCycleMs);
    QCOMPARE(disconnected.count(), 1);
    QCOMPARE(bench.questions().size(), 1);
    QVERIFY(link.Dummy_Mode());
}

// A script's link asks nobody: the search that verified no board ends with
// an account of every port tried, not in Dummy Mode, and nothing more is
// sent.
void TestTwoLinks::scriptStrategyGivesUpNamingEveryPort()
{
    Bench bench;
    auto silent = bench.addBoard(QStringLiteral("ttyACM0"));
    silent->setSilent(true);
    auto modem = bench.addBoard(QStringLiteral("ttyACM1"), QStringLiteral("Arduino Uno"),
                                std::make_unique<ModemFirmware>());
    Connect link(BoardKind::interfaceBoard(), LinkOptions::script());
    QVERIFY(link.searchFailed());
    QCOMPARE(link.state(), LinkState::GaveUp);
    QVERIFY(!link.Dummy_Mode());
    QVERIFY(!link.serial_flag());
    QVERIFY(bench.questions().isEmpty());
    QCOMPARE(link.searchReport(),
             QStringLiteral("Ports tried:\n"
                            "  ttyACM0 (Arduino Uno): no answer to the identification request\n"
                            "  ttyACM1 (Arduino Uno): wrong answer \"AT OK\\r\\n\""));
    QVERIFY(!link.Write(QByteArray("H15\n")));
    QCOMPARE(silent->received(), QByteArray("A"));
    QCOMPARE(modem->received(), QByteArray("A"));
    QVERIFY(!bench.hub.isHeld(QStringLiteral("ttyACM0")));
    QVERIFY(!bench.hub.isHeld(QStringLiteral("ttyACM1")));
}

// A caller that ends the search while the board at the first port settles
// (a script's Ctrl+C) does not wait out the settle: that port closes unasked,
// its attempt says why, the next port is never opened.
void TestTwoLinks::searchStoppedWhileABoardSettles()
{
    Bench bench;
    auto first = bench.addBoard(QStringLiteral("ttyACM0"));
    auto second = bench.addBoard(QStringLiteral("ttyACM1"));
    Timing timing = Timing::current();
    timing.openSettleMs = 10000;
    LinkOptions options = LinkOptions::script(timing);
    int asked = 0;
    QElapsedTimer waited;
    options.goOn = [&] {
        ++asked;
        return waited.elapsed() < 100;
    };
    waited.start();
    Connect link(BoardKind::interfaceBoard(), options);
    QVERIFY2(waited.elapsed() < 2000, qPrintable(QString::number(waited.elapsed())));
    QVERIFY(asked > 1);
    QVERIFY(link.searchFailed());
    QVERIFY(!link.serial_flag());
    QCOMPARE(link.lastSearch().size(), 1);
    QCOMPARE(link.lastSearch().constFirst().outcome, Connect::Attempt::Interrupted);
    QCOMPARE(link.searchReport(),
             QStringLiteral("Ports tried:\n"
                            "  ttyACM0 (Arduino Uno): the search was stopped while the board "
                            "settled"));
    QCOMPARE(first->received(), QByteArray());
    QCOMPARE(second->received(), QByteArray());
    QVERIFY(!bench.hub.isHeld(QStringLiteral("ttyACM0")));

    // Left to go on, the same link settles and verifies as always.
    options.goOn = [] {
        return true;
    };
    timing.openSettleMs = 30;
    options.timing = timing;
    Connect again(BoardKind::interfaceBoard(), options);
    QVERIFY(again.serial_flag());
    QCOMPARE(first->received(), QByteArray("A"));
}

QTEST_MAIN(TestTwoLinks)
#include "test_twolinks.moc"
