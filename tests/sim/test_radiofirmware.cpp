/*
 * Tests a simulated radio board that takes text commands, answers with a prompt and, in receive
 * mode, prints data lines on its own. Commands go in through the VirtualBoard, while settings,
 * counters and mode are read straight from the RadioFirmware inside it. exchange() serves answers
 * that are ready at once, and collect() gathers what arrives over a stretch of time. Several tests
 * run against the real clock, so they accept ranges of line counts or poll for a state.
 */
#include "radiofirmware.h"
#include "virtualboard.h"

#include <QtTest>

#include <thread>

using namespace sim;

namespace {

using Clock = VirtualBoard::Clock;

// Does not wait: it suits answers that are due as soon as the command is written. With wire pacing
// on, collect() is needed instead.
QByteArray exchange(VirtualBoard &board, const QByteArray &command)
{
    board.write(command);
    return board.takeOutput();
}

// The prompt follows the text on a line of its own. Commands with no text to give send the prompt
// without the line break, so they are compared with kRadioPrompt directly.
QByteArray answered(const QByteArray &text)
{
    return text + "\r\n" + kRadioPrompt;
}

// Everything the board sends within the next ms milliseconds.
QByteArray collect(VirtualBoard &board, int ms)
{
    QByteArray out;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
    // Runs for the full time even after output has come, since more lines may follow. A wait that
    // times out adds nothing, so a silent board gives an empty result.
    while (Clock::now() < until) {
        board.waitForOutput(until);
        out += board.takeOutput();
    }
    return out;
}

// Stands in for the default data line so that a test can see from the number whether a line is
// missing, doubled or out of order.
QByteArray numbered(qint64 n)
{
    return "Data: " + QByteArray::number(n) + "\r\n";
}

} // namespace

class TestRadioFirmware : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void commands_data();
    void commands();
    void resetRestoresPowerUpSettings();
    void defaultDataLine();
    void receiveModePrintsAtItsRateUntilStopped();
    void floodKeepsToTheWire();
    void fullReaderBufferLosesLines();
    void transmitCountsPackets();
    void echoAndDataBeforeAnswers();
};

void TestRadioFirmware::commands_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("power");
    QTest::addColumn<QByteArray>("payload");

    const QByteArray prompt = kRadioPrompt;
    const QByteArray invalid = answered(kRadioInvalidArgument);
    const QByteArray hello = "Hello World!";
    QTest::newRow("channel 0B") << QByteArray("setch 0B \n") << prompt << 11 << 0 << hello;
    QTest::newRow("channel 1A, lower case")
        << QByteArray("setch 1a \n") << prompt << 26 << 0 << hello;
    // Channels are hexadecimal: 1B is 27, one past the highest accepted here, 1A or 26. A refused
    // command leaves the channel at 11.
    QTest::newRow("channel 1B") << QByteArray("setch 1B \n") << invalid << 11 << 0 << hello;
    QTest::newRow("no channel") << QByteArray("setch  \n") << invalid << 11 << 0 << hello;
    // Read as hexadecimal, 26 is 38 and out of range.
    QTest::newRow("channel in decimal") << QByteArray("setch 26 \n") << invalid << 11 << 0 << hello;
    QTest::newRow("power +10") << QByteArray("settxpower +10 \n") << prompt << 11 << 10 << hello;
    QTest::newRow("power -20") << QByteArray("settxpower -20 \n") << prompt << 11 << -20 << hello;
    // One step below the lowest accepted power; the power stays at 0.
    QTest::newRow("power -21") << QByteArray("settxpower -21 \n") << invalid << 11 << 0 << hello;
    // Two bytes announced and four hex digits given, in mixed case.
    QTest::newRow("payload") << QByteArray("setpayload 2 BEef\n") << prompt << 11 << 0
                             << QByteArray("\xBE\xEF");
    // The 24 digits make 12 bytes, which the count 10 does not match, whether read as ten or as
    // hexadecimal 16.
    QTest::newRow("payload shorter than announced")
        << QByteArray("setpayload 10 48656C6C6F20576F726C6421\n") << invalid << 11 << 0 << hello;
    QTest::newRow("payload not hex")
        << QByteArray("setpayload 1 XY\n") << invalid << 11 << 0 << hello;
    QTest::newRow("cca") << QByteArray("getcca \n") << answered("1") << 11 << 0 << hello;
    QTest::newRow("ed") << QByteArray("geted \n") << answered("ED: 1C") << 11 << 0 << hello;
    QTest::newRow("lqi") << QByteArray("getlqi \n") << answered("LQI: FF") << 11 << 0 << hello;
    QTest::newRow("stop") << QByteArray("e \n") << prompt << 11 << 0 << hello;
    QTest::newRow("unknown") << QByteArray("getrssi \n") << QByteArray(kRadioUnknownCommandReply)
                             << 11 << 0 << hello;
    QTest::newRow("a letter command means nothing")
        << QByteArray("H15\n") << QByteArray(kRadioUnknownCommandReply) << 11 << 0 << hello;
}

void TestRadioFirmware::commands()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, answer);
    QFETCH(int, channel);
    QFETCH(int, power);
    QFETCH(QByteArray, payload);
    VirtualBoard board(std::make_unique<RadioFirmware>());
    // The board owns the firmware, so this pointer is good only as long as the board lives.
    auto *radio = board.firmware<RadioFirmware>();
    QCOMPARE(exchange(board, line), answer);
    QCOMPARE(radio->channel(), channel);
    QCOMPARE(radio->power(), power);
    QCOMPARE(radio->payload(), payload);
    // Refused and unknown commands are logged too. The log has single spaces and no line end,
    // hence simplified(): "setch  \n" becomes "setch".
    QCOMPARE(board.commandTexts(), QStringList {QString::fromLatin1(line.simplified())});
}

void TestRadioFirmware::resetRestoresPowerUpSettings()
{
    VirtualBoard board(std::make_unique<RadioFirmware>());
    auto *radio = board.firmware<RadioFirmware>();
    // Four commands in one write; the board splits them at the newlines. All the settings move
    // away from their power-up values, so the reset has something to undo.
    exchange(board, "setch 14 \nsettxpower -3 \nsetpayload 1 00\nrxmode \n");
    // 14 is hexadecimal, so channel 20.
    QCOMPARE(radio->channel(), 20);
    QCOMPARE(radio->mode(), RadioFirmware::Mode::Receiving);
    QCOMPARE(exchange(board, "reset \n"), QByteArray(kRadioPrompt));
    QCOMPARE(radio->channel(), RadioFirmware::kPowerUpChannel);
    QCOMPARE(radio->power(), RadioFirmware::kPowerUpPower);
    QCOMPARE(radio->payload(), QByteArray("Hello World!"));
    QCOMPARE(radio->mode(), RadioFirmware::Mode::Idle);
}

void TestRadioFirmware::defaultDataLine()
{
    // The line holds a zero byte before its "\r\n", so the length must be given or the expected
    // text would end there: 6 for "Data: ", 5 digits, 12 times 3 for the payload, 1 zero byte and
    // 2 for the line end make 50.
    QCOMPARE(RadioFirmware::defaultDataLine(7),
             QByteArray("Data: 00007 48 65 6C 6C 6F 20 57 6F 72 6C 64 21\0\r\n", 50));
}

void TestRadioFirmware::receiveModePrintsAtItsRateUntilStopped()
{
    VirtualBoard board(std::make_unique<RadioFirmware>());
    auto *radio = board.firmware<RadioFirmware>();
    radio->setDataRate(200);
    radio->setDataLineMaker(&numbered);
    // An idle board prints nothing, even with a data rate set.
    QVERIFY(collect(board, 30).isEmpty());

    QCOMPARE(exchange(board, "rxmode \n"), QByteArray(kRadioPrompt));
    const QByteArray lines = collect(board, 100);
    // 5 ms apart: some 20 lines in 100 ms, numbered from 1, in order.
    const int count = lines.count('\n');
    // The lower bound leaves room for a busy machine; the upper one is close to 20 because lines
    // must not come faster than the rate.
    QVERIFY2(count >= 10 && count <= 22, lines);
    QByteArray expected;
    for (int n = 1; n <= count; ++n)
        expected += numbered(n);
    // Comparing the whole text also catches a line that was cut or had something mixed into it.
    QCOMPARE(lines, expected);

    board.write("e \n");
    const QByteArray after = collect(board, 50);
    // Whatever was due before "e" came, then its prompt, then nothing.
    QVERIFY2(after.endsWith(kRadioPrompt), after);
    QVERIFY(collect(board, 30).isEmpty());
    QCOMPARE(radio->mode(), RadioFirmware::Mode::Idle);

    // The limit counts every line since power-up.
    radio->setDataRate(0);
    // The lines printed above already count, so 3 is added to them: after 20 lines the limit is
    // 23. Rate 0 sets no pace, so the limit is what ends the output.
    radio->setDataLineLimit(radio->dataLinesPrinted() + 3);
    board.write("rxmode \n");
    QCOMPARE(collect(board, 50).count("Data:"), 3);
}

void TestRadioFirmware::floodKeepsToTheWire()
{
    VirtualBoard board(std::make_unique<RadioFirmware>());
    board.setWirePacing(true);
    auto *radio = board.firmware<RadioFirmware>();
    // With no rate set, the wire pacing alone holds the lines back.
    radio->setDataRate(0);
    board.write("rxmode \n");
    const QByteArray lines = collect(board, 300);
    // 50-byte lines at 3840 bytes a second: about 77 a second, 23 in 300 ms.
    const int count = lines.count("Data:");
    QVERIFY2(count >= 19 && count <= 24, qPrintable(QString::number(count)));
    // A flood slowed by the wire waits its turn and drops nothing while the reader keeps up.
    QCOMPARE(radio->dataLinesLost(), qint64(0));
}

void TestRadioFirmware::fullReaderBufferLosesLines()
{
    VirtualBoard board(std::make_unique<RadioFirmware>());
    auto *radio = board.firmware<RadioFirmware>();
    // At this rate 50 ms would bring 5000 lines of 50 bytes, 250000 bytes, and no wire pacing
    // slows them.
    radio->setDataRate(100000);
    board.write("rxmode \n");
    // Nobody reads for a while: the reader's buffer holds what it can.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QVERIFY(board.bytesAvailable() <= VirtualBoard::kReaderBuffer);
    QVERIFY(radio->dataLinesLost() > 0);
    // Read, and lines fit again.
    board.takeOutput();
    // Taken after the buffer is emptied, so that earlier losses are in the count and a later rise
    // would mean a new loss.
    const qint64 lost = radio->dataLinesLost();
    radio->setDataRate(1000);
    QVERIFY(!collect(board, 20).isEmpty());
    QCOMPARE(radio->dataLinesLost(), lost);
}

void TestRadioFirmware::transmitCountsPackets()
{
    VirtualBoard board(std::make_unique<RadioFirmware>());
    auto *radio = board.firmware<RadioFirmware>();
    QCOMPARE(exchange(board, "tx 3 5 \n"), QByteArray(kRadioPrompt));
    QCOMPARE(radio->mode(), RadioFirmware::Mode::Transmitting);
    // The first packet is counted by the time the prompt is out; the others follow at intervals,
    // so the next check polls for them.
    QVERIFY(radio->transmittedPackets() >= 1);
    QTRY_COMPARE(radio->transmittedPackets(), qint64(3));
    QCOMPARE(radio->mode(), RadioFirmware::Mode::Idle);

    // No packets to send and a missing second argument are both refused.
    QCOMPARE(exchange(board, "tx 0 5 \n"), answered(kRadioInvalidArgument));
    QCOMPARE(exchange(board, "tx 3 \n"), answered(kRadioInvalidArgument));

    exchange(board, "txstreammode \n");
    QCOMPARE(radio->mode(), RadioFirmware::Mode::Streaming);
    // More than the 3 packets of the tx run, so streaming must have added some.
    QTRY_VERIFY(radio->transmittedPackets() > 6);
    exchange(board, "e \n");
    // Read after "e" has been handled; a packet sent after the stop would change it during the
    // wait.
    const qint64 sent = radio->transmittedPackets();
    QTest::qWait(20);
    QCOMPARE(radio->transmittedPackets(), sent);
    QCOMPARE(radio->mode(), RadioFirmware::Mode::Idle);
}

void TestRadioFirmware::echoAndDataBeforeAnswers()
{
    VirtualBoard board(std::make_unique<RadioFirmware>());
    auto *radio = board.firmware<RadioFirmware>();
    radio->setEcho(true);
    // The echo gives the command back with its trailing space, but ends it with "\r\n" where the
    // command had "\n".
    QCOMPARE(exchange(board, "getcca \n"), "getcca \r\n" + answered("1"));
    radio->setEcho(false);

    radio->setDataRate(1); // the next line is a second away
    radio->setDataLineMaker(&numbered);
    radio->setDataBeforeAnswers(2);
    exchange(board, "rxmode \n");
    // Numbering starts at 1, so the prompt of rxmode had no data lines ahead of it.
    QCOMPARE(exchange(board, "geted \n"), numbered(1) + numbered(2) + answered("ED: 1C"));
    // The literal is split because "\02" would be read as one octal character. The length 6 counts
    // the zero byte, which would otherwise end the text.
    radio->setAnswer("geted",
                     QByteArray("ED: \0"
                                "2",
                                6));
    QCOMPARE(exchange(board, "geted \n"),
             numbered(3) + numbered(4)
                 + answered(QByteArray("ED: \0"
                                       "2",
                                       6)));
    // Commands with nothing to say print the prompt alone.
    QCOMPARE(exchange(board, "setch 0C \n"), QByteArray(kRadioPrompt));
}

QTEST_GUILESS_MAIN(TestRadioFirmware)
#include "test_radiofirmware.moc"
