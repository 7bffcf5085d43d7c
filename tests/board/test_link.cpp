#include "Connect_Thread.h"
#include "Serial_Connect.h"
#include "bench.h"
#include "firmware.h"
#include "timing.h"

#include <QElapsedTimer>

#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <thread>

namespace {

// A board that answers each identification request with a line of the
// test's choosing: "A" for an interface board, a line feed for the radio.
class AnsweringFirmware : public sim::Firmware
{
public:
    // An empty answer makes a device that hears the request and stays silent.
    AnsweringFirmware(char trigger, QByteArray answer)
        : m_trigger(trigger), m_answer(std::move(answer))
    { }
    void receive(char byte) override
    {
        sim::FirmwareLock lock(mutex());
        // Looks at single bytes, so each trigger byte brings one whole answer, even when it stands
        // in the middle of a later command.
        if (byte == m_trigger && !m_answer.isEmpty())
            reply(m_answer);
    }

private:
    char m_trigger;
    QByteArray m_answer;
};

// Contains the code 58213 that the motor driver handshake looks for. The radio handshake must turn
// the same line down.
const QByteArray kGoodAnswer = "Korvane interface board 58213\r\n";

} // namespace

class TestLink : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this once before the first test, so the short times are in place before any
    // link is built.
    void initTestCase() { installFastTiming(); }

    void motorDriverHandshake_data();
    void motorDriverHandshake();
    void radioHandshake_data();
    void radioHandshake();
    void unknownBoardKindVerifiesNothing();

    void scanListsByPatternKeepingDuplicates();
    void firstVerifiedPortInScanOrderWins();
    void portMatchingBothCh340PatternsIsTriedTwice();
    void portHeldByOneLinkIsSkippedByTheNext();
    void searchReportSaysWhyEachPortFailed();
    void searchReportWithoutCandidates();
    void portRefusingDtrIsStillVerified();

    void retryAsksAgainUntilDummyMode();
    void retryFindsABoardPluggedInMeanwhile();
    void dummyModeDropsCommandsAndReadsNothing();

    void watchSignalsConnectedWhileVerified();
    void vanishedPortDisconnectsAndAsks();
    void serialErrorClearsFlagAndNextWriteReopensTheVerifiedPort();
    void portUnpluggedDuringAnExchangeIsReportedOnce();
    void boardVerifiedAgainGetsTheSetUpFirst();
    void reopenedPortWithAnotherDeviceGetsOnlyTheHandshake_data();
    void reopenedPortWithAnotherDeviceGetsOnlyTheHandshake();
    void searchAfterARefusedBoardVerifiesAgain();
    void aReplyIsAWholeLine_data();
    void aReplyIsAWholeLine();
    void waitingLinesSurviveChatter();
    void verdictOfAReplacedWatchDoesNotCount();
    void closeSequenceEndsTheWatch();

    void refusesFrameBytesAndSendsNothing();
    void fieldByFieldWritesTheSameBytes();
    void readsRepliesSplitAcrossWrites();
    void tricklingBoardCannotHoldAReadForever();
};

// A line verifies when 58213 stands unbroken in it, ahead of any carriage return. What surrounds
// the code does not matter.
void TestLink::motorDriverHandshake_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("verified");
    QTest::newRow("the board's own line") << kGoodAnswer << true;
    QTest::newRow("code alone") << QByteArray("58213\r\n") << true;
    QTest::newRow("code inside other text") << QByteArray("xx58213yy\r\n") << true;
    // A line that never ends is no answer, whatever it holds.
    QTest::newRow("code without line end") << QByteArray("id 58213") << false;
    // The carriage return may be missing; the line feed alone ends the line.
    QTest::newRow("line feed only") << QByteArray("58213\n") << true;
    QTest::newRow("four digits") << QByteArray("board 5821\r\n") << false;
    // Only the text before the carriage return is looked at, here board, so the code behind it
    // does not count.
    QTest::newRow("code after the carriage return") << QByteArray("board\r58213\n") << false;
    QTest::newRow("code split by a blank") << QByteArray("58 213\r\n") << false;
    QTest::newRow("another device") << QByteArray("AT OK\r\n") << false;
    QTest::newRow("silence") << QByteArray() << false;
}

void TestLink::motorDriverHandshake()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, verified);
    Bench bench;
    auto board = bench.addBoard(QStringLiteral("ttyACM0"), QStringLiteral("Arduino Uno"),
                                std::make_unique<AnsweringFirmware>('A', answer));
    // The search and the handshake are over when the constructor returns, so the flag can be read
    // at once.
    Connect link(kMotorDriverBoard);
    QCOMPARE(link.serial_flag(), verified);
    QCOMPARE(board->received(), QByteArray("A"));
    // No answers were queued in the bench, so a failed search asks one question and ends in dummy
    // mode. A verified board raises no question.
    QCOMPARE(bench.questions().size(), verified ? 0 : 1);
    QCOMPARE(link.Dummy_Mode(), !verified);
}

// The identification is compared over its full length from the start: text after it does no harm,
// one byte too few does.
void TestLink::radioHandshake_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("verified");
    QTest::newRow("exact") << kRadioIdentification << true;
    QTest::newRow("followed by more") << kRadioIdentification + "QR> " << true;
    QTest::newRow("one short") << kRadioIdentification.left(27) << false;
    QTest::newRow("different") << QByteArray("ERROR: Unknown command\r\nQR# ") << false;
    QTest::newRow("interface board") << kGoodAnswer << false;
}

void TestLink::radioHandshake()
{
    // The "one short" row cuts the text to 27 bytes, which is one short only as long as the whole
    // has 28.
    QVERIFY(kRadioIdentification.size() == 28);
    QFETCH(QByteArray, answer);
    QFETCH(bool, verified);
    Bench bench;
    // Answer once, on the first of the two line feeds.
    auto board = bench.addBoard(QStringLiteral("ttyUSB0"), QStringLiteral("FT232R USB UART FTDI"),
                                std::make_unique<AnsweringFirmware>('\n', answer));
    board->setReplyDelay(0);
    Connect link(kRadioBoard);
    QCOMPARE(link.serial_flag(), verified);
    // Both line feeds are sent whether or not the board verifies, so the same bytes are expected
    // in each row.
    QCOMPARE(board->received(), QByteArray("\n\n"));
}

void TestLink::unknownBoardKindVerifiesNothing()
{
    Bench bench;
    auto a = bench.addBoard(QStringLiteral("ttyACM0"));
    auto b = bench.addBoard(QStringLiteral("ttyACM1"));
    // Signals emitted during construction are seen through a second search.
    Connect link(QStringLiteral("Stepper"));
    QSignalSpy disconnected(&link, &Connect::Disconnected);
    link.Set_COM_Ports(link.Get_COM_Ports());
    // One signal for each of the two ports tried. The link has no handshake for this kind, so
    // neither board is sent a byte.
    QCOMPARE(disconnected.count(), 2);
    QVERIFY(!link.serial_flag());
    QVERIFY(a->received().isEmpty());
    QVERIFY(b->received().isEmpty());
}

// Covers the order and the repeats in the list of candidate ports. The boards are null because
// only the listing matters here.
void TestLink::scanListsByPatternKeepingDuplicates()
{
    Bench bench;
    bench.hub.addPort("ttyUSB0", "FT232R USB UART", "USB VID:PID=0403:6001 MANUFACTURER=FTDI",
                      nullptr);
    bench.hub.addPort("ttyS0", "Bluetooth serial", "", nullptr);
    bench.hub.addPort("ttyUSB1", "USB-SERIAL CH340", "USB VID:PID=1A86:7523 VENDOR=wch.cn",
                      nullptr);
    bench.hub.addPort("ttyACM0", "Arduino Mega 2560", "USB VID:PID=2341:0042", nullptr);
    bench.hub.addPort("ttyUSB2", "USB2.0-Serial", "USB VID:PID=1A86:7523 VENDOR=wch.cn", nullptr);
    Connect link(kMotorDriverBoard);
    // The list is built pattern by pattern, not in the order the ports were added: ttyACM0 was
    // added fourth and comes first. The hardware id brings in ttyUSB1 and ttyUSB2, then the CH340
    // description brings in ttyUSB1 again. ttyS0 matches nothing and is left out.
    QCOMPARE(link.Get_COM_Ports(),
             QStringList({"ttyACM0", "ttyUSB0", "ttyUSB1", "ttyUSB2", "ttyUSB1"}));
}

void TestLink::firstVerifiedPortInScanOrderWins()
{
    Bench bench;
    // Added first on purpose: the Arduino pattern comes before the FTDI one in the scan, whatever
    // the order of adding.
    auto ftdi = bench.addBoard(QStringLiteral("ttyUSB0"), QStringLiteral("FTDI adapter"));
    auto arduino = bench.addBoard(QStringLiteral("ttyACM0"), QStringLiteral("Arduino Uno"));
    Connect link(kMotorDriverBoard);
    QVERIFY(link.serial_flag());
    QCOMPARE(link.ser()->portName(), QStringLiteral("ttyACM0"));
    // The search stops at the first verified port, so the adapter behind it does not hear the
    // handshake.
    QVERIFY(ftdi->received().isEmpty());
    QCOMPARE(arduino->received(), QByteArray("A"));
}

void TestLink::portMatchingBothCh340PatternsIsTriedTwice()
{
    Bench bench;
    auto silent = std::make_shared<sim::VirtualBoard>();
    silent->setSilent(true);
    bench.hub.addPort("COM7", "USB-SERIAL CH340", "USB VID:PID=1A86:7523 VENDOR=wch.cn", silent);
    Connect link(kMotorDriverBoard);
    QVERIFY(!link.serial_flag());
    // One A for each time the port is listed. A failed attempt does not take the port's second
    // entry out of the search, and both attempts are in the report.
    QCOMPARE(silent->received(), QByteArray("AA"));
    QCOMPARE(link.lastSearch().size(), 2);
}

// Both links live at once. The first keeps its port open, so the second one's attempt has to end
// as in use and not as a missing answer.
void TestLink::portHeldByOneLinkIsSkippedByTheNext()
{
    Bench bench;
    auto board = bench.addBoard();
    Connect first(kMotorDriverBoard);
    QVERIFY(first.serial_flag());
    Connect second(kMotorDriverBoard);
    QVERIFY(!second.serial_flag());
    QVERIFY(second.Dummy_Mode());
    QCOMPARE(board->received(), QByteArray("A")); // the second never reached the board
    QCOMPARE(second.lastSearch().first().outcome, Connect::Attempt::InUse);
    QVERIFY(bench.questions().last().contains("in use"));
}

// Three ports fail in three ways: opening denied, a wrong answer, and a null board that says
// nothing.
void TestLink::searchReportSaysWhyEachPortFailed()
{
    Bench bench;
    bench.hub.addPort("ttyACM0", "Arduino Uno", "", nullptr);
    bench.hub.setOpenDenied("ttyACM0", true);
    auto wrong = std::make_shared<sim::VirtualBoard>(
        std::make_unique<AnsweringFirmware>('A', "AT OK\r\n"));
    bench.hub.addPort("ttyACM1", "Arduino Nano", "", wrong);
    bench.hub.addPort("ttyUSB0", "FTDI cable", "", nullptr);
    Connect link(kMotorDriverBoard);
    QCOMPARE(bench.questions().size(), 1);
    const QString report = bench.questions().first();
    const QStringList lines = report.split('\n');
    // One heading line, then one line for each port in scan order.
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines[1].contains("ttyACM0 (Arduino Uno)"));
    QVERIFY(lines[1].contains("permission denied"));
    // On many Linux systems dialout is the group that may open serial ports, so the report names
    // it to tell the user how to gain access.
    QVERIFY(lines[1].contains("dialout"));
    QVERIFY(lines[2].contains("ttyACM1"));
    // The answer's line end is shown as the visible characters \r\n. A real line feed in the
    // quoted text would break the report into more lines than the four counted above.
    QVERIFY(lines[2].contains("wrong answer \"AT OK\\r\\n\""));
    QVERIFY(lines[3].contains("ttyUSB0"));
    QVERIFY(lines[3].contains("no answer"));
}

void TestLink::searchReportWithoutCandidates()
{
    Bench bench;
    // The description matches none of the patterns, so there is a port but no candidate. The user
    // is still asked, with a different opening sentence.
    bench.hub.addPort("ttyS0", "16550A UART", "", nullptr);
    Connect link(kMotorDriverBoard);
    QVERIFY(bench.questions().first().startsWith("No serial port looks like an interface board"));
}

void TestLink::portRefusingDtrIsStillVerified()
{
    Bench bench;
    bench.addBoard();
    // Setting DTR then fails as unsupported. The link must carry on with the handshake and not
    // give the port up.
    bench.hub.setDtrRefused("ttyACM0", true);
    Connect link(kMotorDriverBoard);
    QVERIFY(link.serial_flag());
}

void TestLink::retryAsksAgainUntilDummyMode()
{
    Bench bench;
    // The bench has no ports, so each search fails. Two retries after the first search make three
    // searches and three questions.
    bench.answer({ConnectionChoice::Retry, ConnectionChoice::Retry, ConnectionChoice::DummyMode});
    Connect link(kMotorDriverBoard);
    QCOMPARE(bench.questions().size(), 3);
    QVERIFY(link.Dummy_Mode());
    QVERIFY(!link.serial_flag());
}

void TestLink::retryFindsABoardPluggedInMeanwhile()
{
    Bench bench;
    auto board = std::make_shared<sim::VirtualBoard>();
    bench.hub.addPort("ttyACM0", "Arduino Uno", "", board);
    // The hub keeps the port and its board but no longer lists it, so the first search finds no
    // candidate.
    bench.hub.vanish("ttyACM0");
    // The user plugs the board in while the dialog is up, then presses Retry.
    bench.answer({ConnectionChoice::Retry});
    // Runs while the question is open, before Retry is returned, so the port is listed again when
    // the second search starts.
    bench.whileAsking([&] { bench.hub.reappear("ttyACM0"); });
    Connect link(kMotorDriverBoard);
    QCOMPARE(bench.questions().size(), 1);
    QVERIFY(link.serial_flag());
    QVERIFY(!link.Dummy_Mode());
}

// Checks that a link in dummy mode fails its writes and reads without touching any port.
void TestLink::dummyModeDropsCommandsAndReadsNothing()
{
    Bench bench;
    // Some other device that does not answer: after the search it must
    // never hear from this link again.
    auto stranger = std::make_shared<sim::VirtualBoard>();
    stranger->setSilent(true);
    bench.hub.addPort("ttyUSB0", "FTDI modem", "", stranger);
    Connect link(kMotorDriverBoard);
    QVERIFY(link.Dummy_Mode());
    QCOMPARE(stranger->received(), QByteArray("A"));

    QVERIFY(!link.Write(QByteArray("F2\n0\n")));
    QVERIFY(!link.Send(protocol::spiFrame(10, 1, {0}), Connect::Pieces::FieldByField));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(link.ReadLine().isEmpty());
    QVERIFY(link.Read(28).isEmpty());
    // Both reads together must take less than one reply time-out, which shows that they return
    // without waiting for a board.
    QVERIFY(clock.elapsed() < Timing::current().replyTimeoutMs);
    // Still the single A of the search: neither the write nor the frame got through.
    QCOMPARE(stranger->received(), QByteArray("A"));
    QVERIFY(!bench.hub.isHeld("ttyUSB0"));
}

void TestLink::watchSignalsConnectedWhileVerified()
{
    Bench bench;
    bench.addBoard();
    Connect link(kMotorDriverBoard);
    // The constructor has finished by now, so the spy sees only signals sent from here on. These
    // come from the watch, once per cycle.
    QSignalSpy connected(&link, &Connect::Connected);
    QVERIFY(connected.wait(5000));
    QVERIFY(connected.wait(5000)); // and again the next cycle
    QCOMPARE(link.thread_t()->watchedPort(), QStringLiteral("ttyACM0"));
}

void TestLink::vanishedPortDisconnectsAndAsks()
{
    Bench bench;
    bench.addBoard();
    Connect link(kMotorDriverBoard);
    QSignalSpy connected(&link, &Connect::Connected);
    QSignalSpy disconnected(&link, &Connect::Disconnected);
    // One Connected signal proves that the watch is running before the port is taken away.
    QVERIFY(connected.wait(5000));

    // Unplugged; while the dialog is up the user plugs it back and retries.
    bench.answer({ConnectionChoice::Retry});
    // Must be set up before the port vanishes, because the watch may notice the loss at any time
    // after that and the dialog would follow.
    bench.whileAsking([&] { bench.hub.reappear("ttyACM0"); });
    bench.hub.vanish("ttyACM0");
    QVERIFY(disconnected.wait(5000));
    // The dialog comes after the Disconnected signal, so the number of questions is polled and not
    // read at once.
    QTRY_COMPARE_WITH_TIMEOUT(bench.questions().size(), 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(link.serial_flag(), 5000);
    connected.clear();
    QVERIFY(connected.wait(5000)); // the watch runs again
}

void TestLink::serialErrorClearsFlagAndNextWriteReopensTheVerifiedPort()
{
    Bench bench;
    auto board = bench.addBoard();
    Connect link(kMotorDriverBoard);
    QVERIFY(link.serial_flag());
    QSignalSpy disconnected(&link, &Connect::Disconnected);
    // Removes the A of the first handshake from the log, so an A seen later can only come from the
    // reopening.
    board->clearLog();

    bench.hub.vanish("ttyACM0");
    // This command is lost and not kept for later: when the port is back, only the second G2, the
    // one with 1, reaches the board.
    QVERIFY(!link.Write(QByteArray("G2\n0\n0\n")));
    QVERIFY(!link.serial_flag());
    QVERIFY(!link.ser()->isOpen());
    QCOMPARE(disconnected.count(), 0); // silently

    // The same board comes back: it is asked who it is before the command.
    bench.hub.reappear("ttyACM0");
    // The write opens the verified port again, repeats the handshake and then sends its command,
    // hence the A in front of G2 in the log.
    QVERIFY(link.Write(QByteArray("G2\n1\n0\n")));
    QCOMPARE(board->received(), QByteArray("AG2\n1\n0\n"));
    QVERIFY(link.serial_flag());
    QVERIFY(!link.refused());
    QCOMPARE(disconnected.count(), 0);
}

// The board is unplugged in the middle of a long exchange, after the watch's
// last listing: the write fails and closes the port silently, and once the
// exchange is over the watch's end finds the port gone and reports the loss,
// once; the question's details show the board lost, not verified.
void TestLink::portUnpluggedDuringAnExchangeIsReportedOnce()
{
    Bench bench;
    bench.addBoard();
    Connect link(kMotorDriverBoard);
    QVERIFY(link.serial_flag());
    QSignalSpy disconnected(&link, &Connect::Disconnected);
    // The watch's cycle ends while the exchange holds the GUI thread.
    QThread::msleep(3 * Timing::current().watchCycleMs);
    bench.hub.vanish("ttyACM0");
    QVERIFY(!link.Write(QByteArray("H15\n")));
    QVERIFY(!link.serial_flag());
    QCOMPARE(disconnected.count(), 0);

    QVERIFY(disconnected.wait(5000));
    QTRY_COMPARE(bench.questions().size(), 1);
    QCOMPARE(bench.questions().constFirst(),
             QStringLiteral("Board lost:\n  ttyACM0 (Arduino Uno): lost: no longer among the "
                            "serial ports"));
    QTest::qWait(5 * Timing::current().watchCycleMs);
    QCOMPARE(disconnected.count(), 1);
    QCOMPARE(bench.questions().size(), 1);
}

// A board verified again by the reopen of a later command has restarted:
// the command that found the port closed is dropped, its reply is not waited
// for, and the set-up goes out once the exchange has ended, before anything
// else; nothing is owed to a board verified by the window's own search.
void TestLink::boardVerifiedAgainGetsTheSetUpFirst()
{
    Bench bench;
    auto board = bench.addBoard();
    Connect link(kMotorDriverBoard);
    int setUps = 0;
    link.setReconnectSetUp([&] {
        ++setUps;
        QVERIFY(link.Send(protocol::pinMode(3, protocol::OUTPUT)));
    });
    board->clearLog();
    bench.hub.vanish("ttyACM0");
    bench.hub.reappear("ttyACM0");
    QVERIFY(!link.Write(QByteArray("H15\n"))); // the port failed
    QVERIFY(!link.Write(QByteArray("H15\n"))); // reopened and verified: held
    QVERIFY(link.setUpOwed());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(link.ReadLine().isEmpty());
    QVERIFY(clock.elapsed() < Timing::current().replyTimeoutMs);
    QCOMPARE(board->received(), QByteArray("A"));
    QTRY_COMPARE(setUps, 1);
    QVERIFY(!link.setUpOwed());
    QVERIFY(link.Write(QByteArray("H15\n")));
    QCOMPARE(board->received(), QByteArray("AF3\n0\nH15\n"));

    // A search whose caller sends the set-up itself, as File > Connect does.
    board->clearLog();
    link.Set_COM_Ports(link.Get_COM_Ports());
    QVERIFY(link.setUpOwed());
    link.sendSetUp([&] { QVERIFY(link.Send(protocol::pinMode(4, protocol::OUTPUT))); });
    QTest::qWait(3 * Timing::current().watchCycleMs);
    QCOMPARE(setUps, 1);
    QCOMPARE(board->received(), QByteArray("AF4\n0\n"));
}

// Another device takes the lost board's name: it hears the handshake and
// nothing else, and the user is told as for a lost board.
void TestLink::reopenedPortWithAnotherDeviceGetsOnlyTheHandshake_data()
{
    QTest::addColumn<QByteArray>("answer");
    // The hardest case: the same wording as the right board, but with another code.
    QTest::newRow("another interface board") << QByteArray("Korvane interface board 11111\r\n");
    QTest::newRow("a modem") << QByteArray("AT OK\r\n");
    QTest::newRow("silence") << QByteArray();
}

void TestLink::reopenedPortWithAnotherDeviceGetsOnlyTheHandshake()
{
    QFETCH(QByteArray, answer);
    Bench bench;
    bench.addBoard();
    Connect link(kMotorDriverBoard);
    QVERIFY(link.serial_flag());
    QSignalSpy disconnected(&link, &Connect::Disconnected);

    bench.hub.vanish("ttyACM0");
    QVERIFY(!link.Write(QByteArray("H15\n")));
    // The board behind the name is replaced before the port reappears, so the old one cannot
    // answer the handshake.
    auto stranger = bench.addBoard(QStringLiteral("ttyACM0"), QStringLiteral("Arduino Uno"),
                                   std::make_unique<AnsweringFirmware>('A', answer));
    bench.hub.reappear("ttyACM0");
    // The first of these writes reopens the port and refuses the device. The other four must fail
    // without opening it again, so the stranger hears one A and not five.
    for (int i = 0; i < 5; ++i)
        QVERIFY(!link.Write(QByteArray("H15\n")));
    QVERIFY(link.ReadLine().isEmpty());
    QCOMPARE(stranger->received(), QByteArray("A"));
    QVERIFY(link.refused());
    QVERIFY(!link.serial_flag());
    QVERIFY(!link.ser()->isOpen());

    // Reported once the exchange has ended: disconnected, then the dialog,
    // whose details say what answered.
    QVERIFY(disconnected.wait(5000));
    QTRY_COMPARE(bench.questions().size(), 1);
    QVERIFY2(bench.questions().constFirst().contains(QStringLiteral("ttyACM0")),
             qPrintable(bench.questions().constFirst()));
    // No answer was queued, so the question ends in dummy mode, and the write below must not reach
    // the stranger either.
    QVERIFY(link.Dummy_Mode());
    QVERIFY(!link.Write(QByteArray("H15\n")));
    QCOMPARE(stranger->received(), QByteArray("A"));
}

// A replaced board refused, then the right board plugged in and found by
// File, Connect: the link works again.
void TestLink::searchAfterARefusedBoardVerifiesAgain()
{
    Bench bench;
    bench.addBoard();
    Connect link(kMotorDriverBoard);
    bench.hub.vanish("ttyACM0");
    // Fails because the port is gone. It makes the link close the port, so that the next write has
    // to reopen it and meets the wrong device.
    link.Write(QByteArray("H15\n"));
    bench.addBoard(QStringLiteral("ttyACM0"), QStringLiteral("Arduino Uno"),
                   std::make_unique<AnsweringFirmware>('A', QByteArray("AT OK\r\n")));
    bench.hub.reappear("ttyACM0");
    QVERIFY(!link.Write(QByteArray("H15\n")));
    QVERIFY(link.refused());

    auto board = bench.addBoard();
    // Only a new search lifts the refusal. Further writes would go on failing, as the test before
    // this one shows.
    link.Set_COM_Ports(link.Get_COM_Ports());
    QVERIFY(link.serial_flag());
    QVERIFY(!link.refused());
    QVERIFY(link.Write(QByteArray("H15\n")));
    // This board was added after the link was built, so its A comes from the new search. The write
    // that follows needs no second handshake.
    QCOMPARE(board->received(), QByteArray("AH15\n"));
}

// A reply is a whole line: whatever arrives without its line feed before the
// time-out is no reply, and does not spoil the next one.
void TestLink::aReplyIsAWholeLine_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("nothing") << QByteArray() << QByteArray();
    QTest::newRow("cut after one byte") << QByteArray("1") << QByteArray();
    QTest::newRow("cut before the line end") << QByteArray("162") << QByteArray();
    // A carriage return does not end a line; without the line feed the bytes are still a fragment.
    QTest::newRow("carriage return alone") << QByteArray("162\r") << QByteArray();
    QTest::newRow("cut after n-1 bytes") << QByteArray("16") << QByteArray();
    QTest::newRow("whole line") << QByteArray("162\r\n") << QByteArray("162\r\n");
    QTest::newRow("line feed only") << QByteArray("\n") << QByteArray("\n");
}

void TestLink::aReplyIsAWholeLine()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, expected);
    Bench bench;
    auto board = bench.addBoard();
    Connect link(kMotorDriverBoard);
    QVERIFY(link.serial_flag());
    if (!sent.isEmpty())
        board->sendUnprompted(sent);
    // For a fragment this waits out the time-out, returns nothing and has to discard the bytes. If
    // 162 stayed in the buffer, the next read would give 1627, a wrong value that looks like a
    // proper reply.
    QCOMPARE(link.ReadLine(), expected);
    // The next reply comes through whole, untouched by the fragment.
    board->sendUnprompted("7\r\n");
    QCOMPARE(link.ReadLine(), QByteArray("7\r\n"));
}

// Chatter too long to be a line is cut and dropped, and the line a window
// waits for behind it is still found.
void TestLink::waitingLinesSurviveChatter()
{
    Bench bench;
    auto board = bench.addBoard();
    Connect link(kMotorDriverBoard);
    QVERIFY(link.serial_flag());
    // One run without a line feed, more than three times the longest line. It ends only at the
    // line feed that opens the next send.
    board->sendUnprompted(QByteArray(3 * kMaxLongLine + 100, 'x'));
    board->sendUnprompted("\r\nStandAlone\r\nnext");
    QList<QByteArray> lines;
    const auto take = [&] {
        // Lines are handed out once and may arrive over several polls, so they are collected here
        // and the whole list is compared each time.
        lines += link.takeWaitingLines();
        return lines;
    };
    QTRY_COMPARE(take(), QList<QByteArray>({"StandAlone\r\n"}));
    // The unfinished "next" waits for its line feed.
    QVERIFY(link.takeWaitingLines().isEmpty());
    lines.clear();
    // Completes next, whose four bytes must have been kept through the calls before.
    board->sendUnprompted("\n");
    QTRY_COMPARE(take(), QList<QByteArray>({"next\n"}));
}

// The old watch finds the port gone while the user is already searching
// again (File, Connect); its verdict arrives after the new verification.
void TestLink::verdictOfAReplacedWatchDoesNotCount()
{
    Bench bench;
    bench.addBoard();
    Connect link(kMotorDriverBoard);
    QSignalSpy disconnected(&link, &Connect::Disconnected);
    bench.hub.vanish("ttyACM0");
    // Sleeping blocks this thread without running its event loop, so the verdict stays queued.
    // QTest::qWait here would deliver it before the new search and the case would not arise.
    QThread::msleep(3 * Timing::current().watchCycleMs); // its verdict is queued, not yet seen
    bench.hub.reappear("ttyACM0");
    link.Set_COM_Ports(link.Get_COM_Ports());
    QVERIFY(link.serial_flag());
    // Now the event loop runs and the old verdict is delivered. It must bring neither a signal nor
    // a question, and the new verification must stand.
    QTest::qWait(3 * Timing::current().watchCycleMs);
    QCOMPARE(disconnected.count(), 0);
    QVERIFY(bench.questions().isEmpty());
    QVERIFY(link.serial_flag());
}

void TestLink::closeSequenceEndsTheWatch()
{
    Bench bench;
    auto board = bench.addBoard();
    Connect link(kMotorDriverBoard);
    QSignalSpy connected(&link, &Connect::Connected);
    link.closeSequence();
    QVERIFY(!link.serial_flag());
    QVERIFY(!link.ser()->isOpen());
    QVERIFY(!bench.hub.isHeld("ttyACM0"));
    // A watch still running would report within these four cycles. The wait also runs the event
    // loop, and afterwards the link must have no watch thread left.
    QVERIFY(!connected.wait(4 * Timing::current().watchCycleMs));
    QVERIFY(!link.thread_t());
    // Nothing reopens the port afterwards.
    board->clearLog();
    // After a serial error a write reopens the port, but after closeSequence it must not.
    QVERIFY(!link.Write(QByteArray("T")));
    QVERIFY(!bench.hub.isHeld("ttyACM0"));
    QVERIFY(board->received().isEmpty());
}

void TestLink::refusesFrameBytesAndSendsNothing()
{
    Bench bench;
    auto board = bench.addBoard();
    Connect link(kMotorDriverBoard);
    board->clearLog();
    // The line feed in the typed text would end the field early, and the board would take G2 for a
    // command of its own.
    QVERIFY(!link.Send(protocol::runPwm(3, protocol::Field::typed("1000\nG2"), 50, 0)));
    // A carriage return is refused just like a line feed.
    QVERIFY(!link.Send(protocol::timerDuty(5, protocol::Field::typed("5\r"))));
    QVERIFY(board->received().isEmpty());
    // Not a number, but free of line ends, so it goes out exactly as typed. The link guards the
    // framing and leaves the value to others.
    QVERIFY(link.Send(protocol::timerDuty(5, protocol::Field::typed("5x"))));
    QCOMPARE(board->received(), QByteArray("M5\n5x\n"));
}

void TestLink::fieldByFieldWritesTheSameBytes()
{
    Bench bench;
    auto board = bench.addBoard();
    Connect link(kMotorDriverBoard);
    board->clearLog();
    const protocol::Command frame = protocol::spiFrame(10, 0x8A, {0x7F});
    QVERIFY(link.Send(frame, Connect::Pieces::FieldByField));
    // The values go out in decimal, one to a line: 0x8A is 8 * 16 + 10 = 138 and 0x7F is 127.
    // Sending field by field changes how the bytes are divided into writes, not the bytes.
    QCOMPARE(board->received(), QByteArray("E1\n10\n138\n127\n"));
    QCOMPARE(board->commandTexts(), QStringList({"E 1 10 138 127"}));
    // A floating bus answers FF for each byte: two lines.
    QCOMPARE(protocol::parseHex(link.ReadLine()), std::optional<quint32>(0xFF));
    QCOMPARE(protocol::parseHex(link.ReadLine()), std::optional<quint32>(0xFF));
}

void TestLink::readsRepliesSplitAcrossWrites()
{
    Bench bench;
    auto board = bench.addBoard();
    Connect link(kMotorDriverBoard);
    // Switched on after the link is built, so the handshake is not affected. A read that stopped
    // at the first piece would return only part of 512.
    board->setSplitLines(true);
    board->firmware<sim::InterfaceFirmware>()->setAnalogVolts(15, 2.5);
    QVERIFY(link.Send(protocol::readPin(15)));
    QCOMPARE(link.ReadLine(), QByteArray("512\r\n"));
}

// A byte now and then, never a line feed: each byte comes well within the
// silence time-out, yet the read still ends.
void TestLink::tricklingBoardCannotHoldAReadForever()
{
    Bench bench;
    auto board = bench.addBoard();
    Connect link(kMotorDriverBoard);
    // Shared between the two threads, hence atomic. The sending loop ends only when this is set.
    std::atomic<bool> stop {false};
    std::thread trickle([&] {
        while (!stop) {
            // About three bytes arrive per time-out, so the line is never silent long enough to
            // end the read. Only a limit on the whole read can.
            board->sendUnprompted("x");
            std::this_thread::sleep_for(
                std::chrono::milliseconds(Timing::current().replyTimeoutMs / 3));
        }
    });
    QElapsedTimer clock;
    clock.start();
    const QByteArray line = link.ReadLine();
    const qint64 took = clock.elapsed();
    // The thread is stopped and joined before any check, because a failed check returns at once
    // and destroying a thread that is still joinable terminates the program.
    stop = true;
    trickle.join();
    // Bytes without their line feed are no reply.
    QCOMPARE(line, QByteArray());
    // Allows one silence time-out, the longest time a reply may take on the wire, and 500 ms to
    // spare for a busy machine.
    QVERIFY2(took < Timing::current().replyTimeoutMs + kMaxReplyWireMs + 500,
             qPrintable(QString::number(took)));
}

QTEST_MAIN(TestLink)
#include "test_link.moc"
