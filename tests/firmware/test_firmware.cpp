// The interface firmware itself, run in simavr: replies to the commands and
// what they do to the pins, timers and buses.

#include "firmwarefixture.h"
#include "interfacefirmware.h"
#include "qm5360model.h"

#include <QtTest>

// Each test builds a new board, and a data-driven one does so for each of its rows, so pin, timer
// and bus settings never carry over. All times are simulated: settle(100) runs 100 ms of the
// board's own clock, however long the host takes.
class TestFirmware : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void answersTheHandshakeSoonAfterReset();
    void drivesThePinByLevelAndPolarity_data();
    void drivesThePinByLevelAndPolarity();
    void runsPwmAtFrequencyDutyAndPolarity_data();
    void runsPwmAtFrequencyDutyAndPolarity();
    void invertsAfterJUntilTheNextI();
    void gStopsThePwm();
    void readsDigitalAndAnalogPins_data();
    void readsDigitalAndAnalogPins();
    void emitsExactlyTheCountOfPulses_data();
    void emitsExactlyTheCountOfPulses();
    void answersWhilePulsesGoOut();
    void measuresTheFgPeriod();
    void dropsBadInputAndTakesTheNextCommand_data();
    void dropsBadInputAndTakesTheNextCommand();
    void keepsThePausesBetweenArrivals_data();
    void keepsThePausesBetweenArrivals();
    void absorbsAStartUpBurst();
    void announcesTheStandAloneSwitch();
    void runsAnSpiFrameUnderOneChipSelect();
    void configuresSpi_data();
    void configuresSpi();
    void staysCheapToSimulateWhileIdle_data();
    void staysCheapToSimulateWhileIdle();
    void readsAndWritesI2c();
    void staysSilentWhenNoI2cDeviceAnswers();
    void registerToolBoardCopiesTheQm5360Registers_data();
    void registerToolBoardCopiesTheQm5360Registers();
};

namespace {

// A number as the commands expect it: decimal digits closed by a line feed.
QByteArray pinText(int pin)
{
    return QByteArray::number(pin) + '\n';
}

} // namespace

void TestFirmware::answersTheHandshakeSoonAfterReset()
{
    // Uses a bare board because FirmwareFixture runs 5 ms before it hands over, which would hide
    // how soon after reset the firmware listens.
    AvrBoard board;
    QVERIFY(board.load(QStringLiteral(VELBROOK_FIRMWARE_ELF)));
    // The program waits 2 s after opening the port; the board is ready long before.
    board.run(FirmwareFixture::kMs);
    board.send("A");
    QByteArray out;
    // The condition gathers output as it polls. At about 0.26 ms a byte, the "A" and the 31-byte
    // reply take some 8.3 ms, which leaves little of the 10 ms for a delay.
    board.runUntil([&] { return (out += board.takeOutput()).contains('\n'); },
                   FirmwareFixture::kMs * 10);
    QCOMPARE(out, QByteArray("Korvane interface board 58213\r\n"));
    // back to back at 16 MHz / (8 x 52) = 38461 baud: start, 8 data and stop bits
    const uint64_t perByte = (board.lastOutputCycle() - board.firstOutputCycle()) / 30;
    // The 31 bytes of the reply have 30 gaps from first to last. Ten bits of 416 cycles make 4160
    // cycles a byte; the upper limit allows 8 more, so a pause between bytes would fail.
    QVERIFY2(perByte >= 4160 && perByte <= 4168, QByteArray::number(qulonglong(perByte)));
}

void TestFirmware::drivesThePinByLevelAndPolarity_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("pin");
    QTest::addColumn<bool>("high");
    // The pin goes high exactly when level and polarity are equal, which the first four rows cover
    // in full.
    QTest::newRow("level 0, polarity 0: high") << QByteArray("G3\n0\n0\n") << 3 << true;
    QTest::newRow("level 1, polarity 0: low") << QByteArray("G3\n1\n0\n") << 3 << false;
    QTest::newRow("level 1, polarity 1: high") << QByteArray("G3\n1\n1\n") << 3 << true;
    QTest::newRow("level 0, polarity 1: low") << QByteArray("G3\n0\n1\n") << 3 << false;
    QTest::newRow("analog pin as output") << QByteArray("G14\n1\n1\n") << 14 << true;
    QTest::newRow("pin 8") << QByteArray("G8\n1\n1\n") << 8 << true;
}

void TestFirmware::drivesThePinByLevelAndPolarity()
{
    QFETCH(QByteArray, command);
    QFETCH(int, pin);
    QFETCH(bool, high);
    FirmwareFixture f;
    f.exchange("F" + QByteArray::number(pin) + "\n0\n");
    // first the opposite, so that the command has to move the pin
    f.exchange("G" + QByteArray::number(pin) + (high ? "\n0\n1\n" : "\n1\n1\n"));
    QCOMPARE(f.board->level(pin), !high);
    // With no line count given, exchange() waits out its 20 ms, so an unwanted reply would be
    // caught here.
    QCOMPARE(f.exchange(command), QByteArray());
    QVERIFY(f.board->isOutput(pin));
    QCOMPARE(f.board->level(pin), high);
}

void TestFirmware::runsPwmAtFrequencyDutyAndPolarity_data()
{
    QTest::addColumn<QByteArray>("commands");
    QTest::addColumn<int>("pin");
    QTest::addColumn<double>("hz");
    // The share of the period the pin is really high, after flag and inversion, and not the duty
    // in the command.
    QTest::addColumn<double>("highPercent");
    QTest::newRow("pin 3, 20 kHz, 30 %, active high")
        << QByteArray("I3\nK3\n20000\n30\n1\n") << 3 << 20000.0 << 30.0;
    // The flag says which level the duty counts for: 30 % low leaves 70 % high.
    QTest::newRow("pin 3, flag 0: low for the duty")
        << QByteArray("I3\nK3\n20000\n30\n0\n") << 3 << 20000.0 << 70.0;
    QTest::newRow("pin 9, 1 kHz, 25 %") << QByteArray("K9\n1000\n25\n1\n") << 9 << 1000.0 << 25.0;
    QTest::newRow("pin 10, 50 Hz, 80 %") << QByteArray("K10\n50\n80\n1\n") << 10 << 50.0 << 80.0;
    // On this pin the frequency asked for is not met exactly: 1000 Hz becomes 16 MHz / (64 x 256)
    // = 976.5625 Hz.
    QTest::newRow("pin 5, K picks 976.6 Hz")
        << QByteArray("K5\n1000\n50\n1\n") << 5 << 976.5625 << 50.0;
    // "L" and "M": the prescaler's frequency, 256 duty steps
    QTest::newRow("pin 5, code 1") << QByteArray("L5\n1\nM5\n50\n") << 5 << 62500.0 << 50.0;
    // Code 2 divides by 8: 16 MHz / (8 x 256) = 7812.5 Hz. "J" turns the 25 % duty into 75 % high.
    QTest::newRow("pin 6, code 2, inverted")
        << QByteArray("L6\n2\nJ6\nM6\n25\n") << 6 << 7812.5 << 75.0;
    QTest::newRow("pin 9, code 3, 38 %") << QByteArray("L9\n3\nM9\n38\n") << 9 << 976.5625 << 38.0;
    // Codes 4 and 5 divide by 256 and 1024, which gives 244.14 Hz here and 61.04 Hz in the next
    // row.
    QTest::newRow("pin 10, code 4") << QByteArray("L10\n4\nM10\n67\n") << 10 << 244.140625 << 67.0;
    QTest::newRow("pin 11, code 5") << QByteArray("L11\n5\nM11\n50\n") << 11 << 61.03515625 << 50.0;
    // The second "M" replaces the duty while the frequency set by "L" stays.
    QTest::newRow("pin 3, new duty")
        << QByteArray("L3\n3\nM3\n20\nM3\n60\n") << 3 << 976.5625 << 60.0;
}

void TestFirmware::runsPwmAtFrequencyDutyAndPolarity()
{
    QFETCH(QByteArray, commands);
    QFETCH(int, pin);
    QFETCH(double, hz);
    QFETCH(double, highPercent);
    FirmwareFixture f;
    f.exchange(commands);
    // Long enough for the slowest row: at 50 Hz a period takes 20 ms, so five of them pass.
    f.settle(100);
    const AvrBoard::Wave w = f.board->wave(pin);
    QVERIFY2(qAbs(w.hz - hz) <= hz * 0.005, qPrintable(QString::number(w.hz)));
    // simavr moves an edge by the few cycles an instruction takes
    QVERIFY2(qAbs(w.highPercent - highPercent) <= 1.0, qPrintable(QString::number(w.highPercent)));
}

void TestFirmware::invertsAfterJUntilTheNextI()
{
    FirmwareFixture f;
    // the QM4250 and QM3140 order: I, J, then K with flag 0
    f.exchange("F3\n0\nI3\nJ3\nK3\n20000\n30\n1\n");
    f.settle(20);
    // The 30 % duty comes out as 70 % high because of the mark that "J" left on the pin.
    QVERIFY(qAbs(f.board->wave(3).highPercent - 70.0) <= 1.0);
    f.exchange("I\n3\nK3\n20000\n30\n1\n"); // I in the second layout clears the mark
    f.settle(20);
    // The "K" is the same as before, so the change from 70 to 30 % is owed to "I" alone.
    QVERIFY(qAbs(f.board->wave(3).highPercent - 30.0) <= 1.0);
}

void TestFirmware::gStopsThePwm()
{
    FirmwareFixture f;
    f.exchange("K3\n20000\n0\n0\n"); // duty 0, active low: the pin stays high
    f.settle(10);
    QVERIFY(f.board->isOutput(3));
    QCOMPARE(f.board->level(3), true);
    f.exchange("K3\n20000\n50\n1\n");
    f.settle(10);
    // Makes sure the PWM really runs first; otherwise the stop below would prove nothing.
    QVERIFY(f.board->wave(3).hz > 19000);
    f.exchange("G3\n1\n0\n");
    f.settle(10);
    const uint64_t edges = f.board->wave(3).risingEdges;
    f.settle(10);
    // At 20 kHz a PWM still running would have added 200 rising edges in these 10 ms.
    QCOMPARE(f.board->wave(3).risingEdges, edges);
    // Level 1 with polarity 0 is low, so "G" also leaves the pin at its own level rather than
    // where the PWM stopped.
    QCOMPARE(f.board->level(3), false);
}

void TestFirmware::readsDigitalAndAnalogPins_data()
{
    QTest::addColumn<int>("pin");
    QTest::addColumn<int>("millivolts"); // -1: a digital level, low; -2: high
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("digital low") << 5 << -1 << QByteArray("0\r\n");
    QTest::newRow("digital high") << 2 << -2 << QByteArray("1\r\n");
    QTest::newRow("analog 0 V") << 15 << 0 << QByteArray("0\r\n");
    // The converter maps 0 to 5 V onto 0 to 1023 and cuts the fraction: 2500 x 1023 / 5000 = 511.5
    // reads as 511, and 1.2 V, at 245.5, as 245.
    QTest::newRow("analog 2.5 V") << 15 << 2500 << QByteArray("511\r\n");
    QTest::newRow("analog 5 V") << 14 << 5000 << QByteArray("1023\r\n");
    QTest::newRow("analog 1.2 V on 19") << 19 << 1200 << QByteArray("245\r\n");
}

void TestFirmware::readsDigitalAndAnalogPins()
{
    QFETCH(int, pin);
    QFETCH(int, millivolts);
    QFETCH(QByteArray, reply);
    FirmwareFixture f;
    // Direction 1 makes the pin an input; 0, used elsewhere, makes it an output.
    f.exchange("F" + pinText(pin) + "1\n");
    // Negative values are markers and not voltages, so they must not reach setAnalogMillivolts().
    if (millivolts < 0)
        f.board->setInput(pin, millivolts == -2);
    else
        f.board->setAnalogMillivolts(pin, millivolts);
    QCOMPARE(f.exchange("H" + pinText(pin), 1), reply);
}

void TestFirmware::emitsExactlyTheCountOfPulses_data()
{
    QTest::addColumn<int>("pin");
    QTest::addColumn<int>("hz");
    QTest::addColumn<int>("count");
    QTest::newRow("NXT pin 3, timer") << 3 << 2000 << 25;
    QTest::newRow("pin 9, timer") << 9 << 500 << 7;
    QTest::newRow("pin 2, by the main loop") << 2 << 1000 << 12;
    // The smallest burst: a timer stopped one period late would show two pulses here.
    QTest::newRow("one pulse") << 3 << 100 << 1;
}

void TestFirmware::emitsExactlyTheCountOfPulses()
{
    QFETCH(int, pin);
    QFETCH(int, hz);
    QFETCH(int, count);
    FirmwareFixture f;
    // every window sends "Q" in the second layout
    f.exchange("Q\n" + pinText(pin) + QByteArray::number(hz) + '\n' + QByteArray::number(count)
               + '\n');
    // The length of the burst plus 50 ms, so that surplus pulses would be counted as well. Seven
    // pulses at 500 Hz take 14 ms, which makes 64 ms.
    f.settle(uint64_t(count) * 1000 / uint64_t(hz) + 50);
    QCOMPARE(f.board->wave(pin).risingEdges, uint64_t(count));
    // A burst has to end with the pin low and not halfway through a pulse.
    QCOMPARE(f.board->level(pin), false);
}

void TestFirmware::answersWhilePulsesGoOut()
{
    FirmwareFixture f;
    // 200 pulses at 1000 Hz last 200 ms. After the 20 ms below most are still to come, so both
    // replies fall into the running burst.
    f.exchange("Q\n3\n1000\n200\n");
    f.settle(20);
    QCOMPARE(f.exchange("A", 1), QByteArray("Korvane interface board 58213\r\n"));
    QCOMPARE(f.exchange("F5\n1\nH5\n", 1), QByteArray("0\r\n"));
    f.settle(250);
    // An exact count shows that serving the serial line neither swallowed a pulse nor added one.
    QCOMPARE(f.board->wave(3).risingEdges, uint64_t(200));
}

void TestFirmware::measuresTheFgPeriod()
{
    FirmwareFixture f;
    QCOMPARE(f.exchange("T", 1), QByteArray("0\r\n")); // before "S"
    // "S" names the pin to measure, which is made an input first.
    f.exchange("F4\n1\nS4\n");
    QCOMPARE(f.exchange("T", 1), QByteArray("0\r\n")); // no pulses yet
    f.board->driveSquareWave(4, 2500);
    f.settle(20);
    QCOMPARE(f.exchange("T", 1), QByteArray("2500\r\n"));
    // A changed period has to be reported as it is now, not averaged with the 2500 before it.
    f.board->driveSquareWave(4, 740);
    f.settle(20);
    QCOMPARE(f.exchange("T", 1), QByteArray("740\r\n"));
    f.board->driveSquareWave(4, 0);
    f.settle(600); // no pulse for a while: standing still
    QCOMPARE(f.exchange("T", 1), QByteArray("0\r\n"));
}

void TestFirmware::dropsBadInputAndTakesTheNextCommand_data()
{
    QTest::addColumn<QByteArray>("bad");
    QTest::newRow("unknown letter") << QByteArray("Z3\n1\n");
    QTest::newRow("lower case") << QByteArray("g3\n1\n1\n");
    QTest::newRow("not a digit") << QByteArray("G3\n1x\n1\n");
    QTest::newRow("sign") << QByteArray("G3\n-1\n1\n");
    // The value would be 1, which is fine; eleven digits alone are enough to drop the command.
    QTest::newRow("too many digits") << QByteArray("G3\n00000000001\n1\n");
    // Two to the power of 32, the first value that no longer fits. With ten digits it passes the
    // length limit, so only the range check can drop it.
    QTest::newRow("over 32 bits") << QByteArray("G3\n4294967296\n1\n");
    // An empty field is not read as zero.
    QTest::newRow("empty field") << QByteArray("G3\n\n1\n");
    QTest::newRow("no pin 20") << QByteArray("G20\n1\n1\n");
    QTest::newRow("no pin 1: the serial line") << QByteArray("G1\n0\n1\n");
    // The count decides how many fields follow, so a bad one leaves numbers over. They must be
    // passed over until the next letter.
    QTest::newRow("E with n 3") << QByteArray("E3\n10\n1\n2\n3\n4\n");
    QTest::newRow("E with n 0") << QByteArray("E0\n10\n1\n");
    QTest::newRow("R with n 3") << QByteArray("R112\n1\n3\n");
    // A letter ends an unfinished command at once; the "A" added by the test is that letter.
    QTest::newRow("cut short by the next letter") << QByteArray("K3\n200");
    QTest::newRow("carriage returns") << QByteArray("G3\r\n1\r\n1\r\n");
    // The length is given because a zero byte would otherwise end the text. Seven covers the six
    // bytes written out and the literal's closing zero.
    QTest::newRow("binary") << QByteArray("\xff\x00\x80\n\n\n", 7);
}

void TestFirmware::dropsBadInputAndTakesTheNextCommand()
{
    QFETCH(QByteArray, bad);
    FirmwareFixture f;
    // Many of the bad commands would drive pin 3 high if they were carried out, so it has to start
    // low.
    f.exchange("F3\n0\nG3\n0\n1\n"); // pin 3 low
    // The "A" follows without a pause, so the reply shows that the firmware found its way back by
    // itself and not by a timeout.
    QCOMPARE(f.exchange(bad + "A", 1), QByteArray("Korvane interface board 58213\r\n"));
    QCOMPARE(f.board->level(3), false);
    // Catches a pin that went high for a moment and was low again by the time its level was read.
    QCOMPARE(f.board->wave(3).risingEdges, uint64_t(0));
    f.exchange("G3\n1\n1\n");
    QCOMPARE(f.board->level(3), true);
}

void TestFirmware::keepsThePausesBetweenArrivals_data()
{
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<int>("lines");
    // The two rows enclose the time after which an unfinished command is given up: more than 100
    // ms, less than 300 ms.
    QTest::newRow("100 ms: the command stands") << 100 << 1;
    QTest::newRow("300 ms: the command is dropped") << 300 << 0;
}

// The terminal's board hands over the bytes with the moment they came; a
// simulation that lags behind and catches up still sees the pause between
// them as it was, no longer and no shorter.
void TestFirmware::keepsThePausesBetweenArrivals()
{
    QFETCH(int, pauseMs);
    QFETCH(int, lines);
    FirmwareFixture f;
    const uint64_t now = f.board->cycles();
    // "H2" lacks its line feed and so waits. The line feed is stamped in cycles counted from the
    // same moment, which sets the pause exactly.
    f.board->send("H2", now);
    f.board->send("\n", now + uint64_t(pauseMs) * FirmwareFixture::kMs);
    f.settle(uint64_t(pauseMs) + 20);
    // In time, the line feed completes the command and one line comes back. Too late, it stands
    // alone and gets no answer.
    QCOMPARE(f.board->takeOutput().count('\n'), lines);
    QCOMPARE(f.exchange("A", 1), QByteArray("Korvane interface board 58213\r\n"));
}

void TestFirmware::absorbsAStartUpBurst()
{
    FirmwareFixture f;
    // the QM4250 start-up and more, back to back at 38400 baud, then a reply
    QByteArray burst = "F2\n0\nG2\n1\n1\nF4\n0\nG4\n0\n1\nF6\n0\nG6\n1\n1\nF3\n0\nI3\nJ3\n"
                       "G3\n1\n1\nL9\n3\nM9\n38\nL10\n3\nM10\n38\nF8\n0\nG8\n1\n1\n";
    // The "A" comes last, so its reply, with nothing before it, shows that the whole burst was
    // taken in and that none of it answered.
    QCOMPARE(f.exchange(burst + "A", 1), QByteArray("Korvane interface board 58213\r\n"));
    f.settle(20);
    QCOMPARE(f.board->level(2), true);
    QCOMPARE(f.board->level(4), false);
    QCOMPARE(f.board->level(6), true);
    QCOMPARE(f.board->level(3), true); // "J" marks the PWM only; "G" drives the level
    QCOMPARE(f.board->level(8), true);
    // With 256 duty steps of about 0.39 % each, 0.5 allows for one step of rounding.
    QVERIFY(qAbs(f.board->wave(9).highPercent - 38.0) <= 0.5);
    QVERIFY(qAbs(f.board->wave(10).highPercent - 38.0) <= 0.5);
}

void TestFirmware::announcesTheStandAloneSwitch()
{
    FirmwareFixture f;
    f.settle(100);
    QCOMPARE(f.board->takeOutput(), QByteArray()); // GUI mode: silent
    // Pin 7 low is the switch position for running without the program.
    f.board->setInput(7, false);
    f.settle(100);
    QCOMPARE(f.board->takeOutput(), QByteArray("StandAlone\r\n"));
    f.settle(1000);
    // Exactly one more line in a whole second: the message repeats at a slow pace and not on each
    // pass of the main loop.
    QCOMPARE(f.board->takeOutput(), QByteArray("StandAlone\r\n")); // again while it stays
    f.board->setInput(7, true);
    // Longer than the second in which the repeat came, so a repeat still pending would show up.
    f.settle(1500);
    QCOMPARE(f.board->takeOutput(), QByteArray());
}

void TestFirmware::runsAnSpiFrameUnderOneChipSelect()
{
    FirmwareFixture f(QStringLiteral("QH9730"));
    f.exchange("B0\n1\n0\nF2\n0\n");
    // write 0x119 to CONTROL_0 (address 0, write code 0) and read it back (code 1)
    const QByteArray written = f.exchange("E2\n10\n0\n1\n25\n", 3);
    // One line for each byte shifted, the address byte included, even when writing. The data 1 and
    // 25 are 1 x 256 + 25 = 0x119.
    QCOMPARE(written.count('\n'), 3);
    const QByteArray read = f.exchange("E2\n10\n64\n0\n0\n", 3);
    // One frame for each command. If chip select were released between bytes, there would be six.
    QCOMPARE(f.board->spiFrames().size(), size_t(2));
    const AvrBoard::Frame frame = f.board->spiFrames().back();
    QCOMPARE(frame.out, QByteArray("\x40\x00\x00", 3)); // all three bytes in one frame
    const QList<QByteArray> lines = read.split('\n');
    // The text ends in a line feed, so splitting three lines gives a fourth, empty part.
    QCOMPARE(lines.size(), 4);
    // Replies are upper-case hexadecimal without leading zeros. The first is what the chip sent
    // while the address went out, so it is compared with the recorded frame and not with a fixed
    // value.
    QCOMPARE(lines[0], QByteArray::number(uchar(frame.in[0]), 16).toUpper() + '\r');
    QCOMPARE(lines[1].trimmed().toUInt(nullptr, 16) * 256 + lines[2].trimmed().toUInt(nullptr, 16),
             uint(0x119));
    QCOMPARE(f.board->level(10), true); // chip select released
}

void TestFirmware::configuresSpi_data()
{
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<int>("spcr");
    QTest::addColumn<int>("spsr");
    QTest::addColumn<int>("divider");
    // 0x40 enables the SPI, 0x10 makes the board the master and the two lowest bits pick the
    // divider, here 3 for 128.
    QTest::newRow("clock / 128, MSB first, mode 0") << QByteArray("B3\n1\n0\n") << 0x53 << 0 << 128;
    QTest::newRow("clock / 4, MSB first, mode 0") << QByteArray("B0\n1\n0\n") << 0x50 << 0 << 4;
    QTest::newRow("clock / 16, MSB first, mode 0") << QByteArray("B1\n1\n0\n") << 0x51 << 0 << 16;
    QTest::newRow("clock / 64, MSB first, mode 0") << QByteArray("B2\n1\n0\n") << 0x52 << 0 << 64;
    // 0x20 is LSB first and 0x0c is mode 3. The double-speed bit in the status register halves the
    // divider 4 to 2.
    QTest::newRow("clock / 2, LSB first, mode 3") << QByteArray("B4\n0\n12\n") << 0x7c << 1 << 2;
    // Divider code 2 is 64, halved to 32 by the double-speed bit; 0x04 is mode 1.
    QTest::newRow("clock / 32, mode 1") << QByteArray("B6\n1\n4\n") << 0x56 << 1 << 32;
    QTest::newRow("clock / 8, mode 2") << QByteArray("B5\n1\n8\n") << 0x59 << 1 << 8;
    // An invalid field drops the whole command, so the set-up sent just before it stays in force.
    QTest::newRow("no divider 7: unchanged") << QByteArray("B7\n1\n0\n") << 0x53 << 0 << 128;
    QTest::newRow("no mode 5: unchanged") << QByteArray("B0\n1\n5\n") << 0x53 << 0 << 128;
}

void TestFirmware::configuresSpi()
{
    QFETCH(QByteArray, b);
    QFETCH(int, spcr);
    QFETCH(int, spsr);
    QFETCH(int, divider);
    FirmwareFixture f(QStringLiteral("QH9730"));
    // A known set-up goes first, so that a refused command has something to leave unchanged.
    f.exchange("B3\n1\n0\n" + b);
    QCOMPARE(f.board->spiControl(), spcr);
    QCOMPARE(f.board->spiStatus() & 1, spsr);
    // each byte of a frame shifts in eight periods of the divided clock
    QCOMPARE(f.exchange("E2\n10\n64\n0\n0\n", 3).count('\n'), 3);
    const AvrBoard::Frame frame = f.board->spiFrames().back();
    QCOMPARE(frame.shiftCycles.size(), size_t(3));
    // For the divider 128 a byte has to take 1024 to 1028 cycles. This measures the clock itself
    // and not only the register bits.
    for (const uint64_t cycles : frame.shiftCycles)
        QVERIFY2(cycles >= uint64_t(8 * divider) && cycles <= uint64_t(8 * divider + 4),
                 QByteArray::number(qulonglong(cycles)));
}

void TestFirmware::staysCheapToSimulateWhileIdle_data()
{
    QTest::addColumn<QByteArray>("setUp");
    QTest::newRow("after start-up") << QByteArray();
    QTest::newRow("pin 2 driven low") << QByteArray("F2\n0\nG2\n0\n1\n");
    QTest::newRow("pin 3 driven low") << QByteArray("F3\n0\nG3\n0\n1\n");
    QTest::newRow("pin 3 prepared for PWM") << QByteArray("F3\n0\nI3\n");
}

// The terminal's board keeps real time only while simulating is cheap: an
// idle board sleeps between its clock ticks (one every 1024 cycles).
void TestFirmware::staysCheapToSimulateWhileIdle()
{
    QFETCH(QByteArray, setUp);
    FirmwareFixture f;
    f.exchange(setUp);
    // Leaves out the work the set-up causes, so that only idling is counted.
    f.settle(5);
    const uint64_t before = f.board->steps();
    f.settle(100);
    const uint64_t steps = f.board->steps() - before;
    // 100 ms are 1.6 million cycles, so the limit is 32000 steps. The clock ticks about 1560 times
    // in that span, which leaves some 20 steps a tick; a loop that never sleeps would go far
    // beyond.
    QVERIFY2(steps < 100 * FirmwareFixture::kMs / 50, QByteArray::number(qulonglong(steps)));
}

void TestFirmware::readsAndWritesI2c()
{
    FirmwareFixture f(QStringLiteral("QP6470"));
    // VOUT_COMMAND (0x21), two bytes, low first
    f.exchange("W112\n33\n2\n44\n1\n");
    // I2C values come back in decimal, unlike SPI replies: the byte 44 would be 2C in hexadecimal.
    // Low byte 44 and high byte 1 make 300.
    QCOMPARE(f.exchange("R112\n33\n2\n", 2), QByteArray("44\r\n1\r\n"));
    QCOMPARE(f.exchange("R112\n33\n1\n", 1), QByteArray("44\r\n"));
}

void TestFirmware::staysSilentWhenNoI2cDeviceAnswers()
{
    FirmwareFixture f;
    // No chip is attached, so nothing acknowledges the address. The firmware must neither make up
    // a value nor wait for ever.
    QCOMPARE(f.exchange("R80\n1\n1\n", 0, 50), QByteArray());
    f.exchange("W80\n1\n1\n5\n");
    // The bus has to be free again after both failures, or this reply would not come.
    QCOMPARE(f.exchange("A", 1), QByteArray("Korvane interface board 58213\r\n"));
}

namespace {

// The QM5360's 24 configuration registers in the register tool's order.
QList<quint8> toolAddresses()
{
    // 13 addresses from 0x00 to 0x0c and 11 from 0x10 to 0x1a make the 24; 0x0d to 0x0f are left
    // out.
    QList<quint8> addresses;
    for (quint8 a = 0x00; a <= 0x0c; ++a)
        addresses << a;
    for (quint8 a = 0x10; a <= 0x1a; ++a)
        addresses << a;
    return addresses;
}

// 24 lines that start at the given value and rise by 7, wrapping at 256: from 100 the last is 261
// - 256 = 5. No two are equal, so a register in the wrong place is noticed.
QByteArray toolValues(int first)
{
    QByteArray text;
    for (int i = 0; i < 24; ++i)
        text += QByteArray::number((first + 7 * i) % 256) + '\n';
    return text;
}

// The same values as the board prints them, with a carriage return before each line feed.
QByteArray toolReply(int first)
{
    return toolValues(first).replace("\n", "\r\n");
}

} // namespace

void TestFirmware::registerToolBoardCopiesTheQm5360Registers_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("chipFirst"); // the chip's registers after it, as toolValues()
    // the chip starts with toolValues(3)
    QTest::newRow("A") << QByteArray("A") << QByteArray("Korvane interface board 58213\r\n") << 3;
    QTest::newRow("R reads all 24") << QByteArray("R") << toolReply(3) << 3;
    QTest::newRow("W writes all 24") << "W" + toolValues(100) << QByteArray() << 100;
    QTest::newRow("W, a line feed first") << "W\n" + toolValues(100) << QByteArray() << 100;
    QTest::newRow("W, then R reads them") << "W" + toolValues(50) + "R" << toolReply(50) << 50;
    QTest::newRow("G: no reply, the chip keeps its values") << QByteArray("G") << QByteArray() << 3;
    // Only the second value is bad, yet the first must not arrive either: the chip is written once
    // all 24 have been read and found valid.
    QTest::newRow("W with 256: nothing written")
        << "W" + toolValues(100).replace("\n107\n", "\n256\n") << QByteArray() << 3;
    // Twenty characters are five complete values, 100 to 128. They are thrown away, and the "R"
    // that cut them off is still carried out.
    QTest::newRow("W cut off by R: R answers, nothing written")
        << "W" + toolValues(100).left(20) + "R" << toolReply(3) << 3;
    // The numbers after the unknown letter are passed over, and the "R" behind them is answered.
    QTest::newRow("E is not this board's") << QByteArray("E1\n10\n0\n0\nR") << toolReply(3) << 3;
}

// The register tool's board reads and writes the chip's registers over SPI
// itself, with the QM5360's two-byte frames.
void TestFirmware::registerToolBoardCopiesTheQm5360Registers()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    QFETCH(int, chipFirst);
    FirmwareFixture f(QStringLiteral("QM5360_EVB_v2_0"),
                      QStringLiteral(VELBROOK_REGISTER_TOOL_FIRMWARE_ELF));
    // The cast gives null if the device on select pin 10 is another model, which the next check
    // turns into a plain failure.
    const auto chip = std::dynamic_pointer_cast<sim::Qm5360Model>(f.board->chips().spiDevice(10));
    QVERIFY(chip);
    const QList<quint8> addresses = toolAddresses();
    // Splitting leaves an empty 25th part, so the loops run over the addresses and not over the
    // parts.
    const QList<QByteArray> start = toolValues(3).split('\n');
    // The chip is filled after the board has started, so "R" can only answer with these values by
    // reading the chip at that moment.
    for (int i = 0; i < addresses.size(); ++i)
        chip->setRegisterValue(addresses[i], quint8(start[i].toUInt()));
    // Where no reply is expected the full 50 ms pass, which also gives the board time to finish
    // its writes before the chip is looked at.
    QCOMPARE(f.exchange(command, reply.count('\n'), 50), reply);
    const QList<QByteArray> expected = toolValues(chipFirst).split('\n');
    for (int i = 0; i < addresses.size(); ++i)
        QCOMPARE(chip->registerValue(addresses[i]), quint8(expected[i].toUInt()));
    // every frame was two bytes under one chip select, at clock / 128
    for (const AvrBoard::Frame &frame : f.board->spiFrames()) {
        // A command that causes no transfer leaves no frames, and the loop then has nothing to
        // check.
        QCOMPARE(frame.out.size(), 2);
        QVERIFY(frame.shiftCycles.front() >= 8 * 128 && frame.shiftCycles.front() <= 8 * 128 + 4);
    }
}

QTEST_GUILESS_MAIN(TestFirmware)
#include "test_firmware.moc"
