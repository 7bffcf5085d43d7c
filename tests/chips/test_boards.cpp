// The boards of the library: their pins and scales, and the pin operations
// on a virtual board, with the exact bytes each sends. That the windows
// send what the library says is the windows' contract test (tests/app).

#include "Serial_Connect.h"
#include "bench.h"
#include "boards.h"
#include "chip.h"
#include "interfacefirmware.h"
#include "pinio.h"
#include "transport.h"
#include "virtualboard.h"

#include <QtTest>

#include <functional>

using chips::PinIo;
using Operation = std::function<bool(PinIo &)>;
// Lets a std::function travel in a QVariant, which addColumn<Operation> and QFETCH need. The macro
// has to stand at global scope, hence its place before the unnamed namespace.
Q_DECLARE_METATYPE(Operation)

namespace {

// One board, a link that has found it and the pin operations on top, built in that order because
// the Connect constructor already searches for a board. A test that makes its own Rig shares no
// bytes or pin states with another.
struct Rig
{
    Rig()
    {
        board = bench.addBoard();
        link = std::make_unique<Connect>(kMotorDriverBoard);
        // The search has already sent its identification request "A"; clearing the log leaves
        // received() with the test's own bytes only.
        board->clearLog();
        pins = std::make_unique<PinIo>(*link);
    }
    sim::InterfaceFirmware &firmware() { return *board->firmware<sim::InterfaceFirmware>(); }
    // Returns the state by value, a snapshot: ask again after each operation.
    sim::PinState pin(int number) { return firmware().pin(number); }

    // Members are destroyed in reverse order, so the pin operations go before the link they use,
    // and the link before the board and the bench. Keep this order when adding members.
    Bench bench;
    std::shared_ptr<sim::VirtualBoard> board;
    std::unique_ptr<Connect> link;
    std::unique_ptr<PinIo> pins;
};

} // namespace

// The pin lookup and Device ID cases need only the library's tables and parser. The cases that
// exchange bytes build a Rig each, the data-driven one a new Rig for every row.
class TestBoards : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { installFastTiming(); }

    void everyRegisterChipHasItsBoard();
    void pinsAreFoundByNameRoleOrNumber_data();
    void pinsAreFoundByNameRoleOrNumber();
    void operationsSendTheirCommands_data();
    void operationsSendTheirCommands();
    void operationsLeaveThePinsAsSaid();
    void readingsComeFromWholeReplies();
    void fgPeriodAndSpeed();
    void silentBoardGivesNoReading();
    void standAloneLineIsSeen();
    void deviceIdsGiveTheirAddress_data();
    void deviceIdsGiveTheirAddress();
};

void TestBoards::everyRegisterChipHasItsBoard()
{
    for (const QString &chip : chips::names()) {
        const chips::Board *b = chips::findBoard(chip);
        // A failed check leaves the whole function, so the message names the first chip without a
        // board.
        QVERIFY2(b, qPrintable(chip));
        QCOMPARE(b->chip, chip);
    }
    // The analog scale and tachometer of the boards that have them.
    const chips::Board *qm3140 = chips::findBoard(QStringLiteral("qm3140"));
    // The lookup was made in lower case while the library's name is upper case, so this also shows
    // that case does not matter.
    QVERIFY(qm3140 && qm3140->analog);
    // ADP1 is a 10-bit conversion over 0 to 5 V at pin 15; 0 to 5 V stand
    // for 0 to 12 V at ADP1.
    QCOMPARE(qm3140->analog->pin, qm3140->findPin(QStringLiteral("ADP1"))->number);
    // Checked against the pin table above and against the plain number here, so a change that
    // moves both table entries together is still noticed.
    QCOMPARE(qm3140->analog->pin, 15);
    QCOMPARE(qm3140->analog->fullScaleValue, 12.0);
    QCOMPARE(qm3140->analog->referenceVolts, 5.0);
    QCOMPARE(qm3140->analog->fullScaleCount, 1023);
    const chips::Board *qm5360 = chips::findBoard(QStringLiteral("QM5360_EVB_v1_0"));
    QVERIFY(qm5360 && qm5360->tachometer);
    QCOMPARE(qm5360->tachometer->fgPin, qm5360->pinNumber(chips::PinRole::Fg));
    QCOMPARE(qm5360->tachometer->fgPin, 5);
    QVERIFY(chips::findBoard(QStringLiteral("QH9730"))->standAloneLine);
    QVERIFY(chips::findBoard(QStringLiteral("QM4250"))->standAloneLine);
    QVERIFY(!chips::findBoard(QStringLiteral("QM5360_EVB_v2_0"))->standAloneLine);
    // An unknown name gives a null pointer, not some default board, so callers must test the
    // result before using it.
    QVERIFY(!chips::findBoard(QStringLiteral("QX1234")));
}

void TestBoards::pinsAreFoundByNameRoleOrNumber_data()
{
    QTest::addColumn<QString>("board");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("number"); // -1: none

    QTest::newRow("name") << "QS8610"
                          << "NXT" << 3;
    QTest::newRow("name, any case") << "QS8610"
                                    << "nxt" << 3;
    // STEP is the role of the pin named NXT in the rows above; both ways lead to pin 3.
    QTest::newRow("role") << "QS8610"
                          << "STEP" << 3;
    QTest::newRow("role, any case") << "QM5360_EVB_v2_0"
                                    << "fg" << 4;
    QTest::newRow("number") << "QS8620"
                            << "6" << 6;
    QTest::newRow("number with blanks") << "QS8620"
                                        << " 6 " << 6;
    // A number counts only if the board lists a pin with it; it is not passed through as typed.
    QTest::newRow("number of no pin") << "QS8620"
                                      << "7" << -1;
    // A role held by two pins is ambiguous and finds none, rather than the first of them; the row
    // below reaches one by its own name.
    QTest::newRow("role of two pins") << "QM4250"
                                      << "SELECT" << -1;
    QTest::newRow("name of one of them") << "QM4250"
                                         << "STime" << 9;
    QTest::newRow("chip select") << "QH9730"
                                 << "CS" << 10;
    QTest::newRow("unknown") << "QH9730"
                             << "XYZ" << -1;
    QTest::newRow("empty") << "QH9730"
                           << "" << -1;
    QTest::newRow("board without pins") << "QP6470"
                                        << "1" << -1;
}

void TestBoards::pinsAreFoundByNameRoleOrNumber()
{
    QFETCH(QString, board);
    QFETCH(QString, typed);
    QFETCH(int, number);
    // The board is used without a null check, so each row must name a board the library has, even
    // the one without pins.
    const chips::BoardPin *p = chips::findBoard(board)->findPin(typed);
    QCOMPARE(p ? p->number : -1, number);
}

void TestBoards::operationsSendTheirCommands_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QByteArray>("bytes");
    using protocol::Field;

    QTest::newRow("mode") << Operation([](PinIo &p) { return p.setMode(5, protocol::OUTPUT); })
                          << QByteArray("F5\n0\n");
    // The frame is pin, level, flag; the flag is 1 when the caller gives none, and Active_Low
    // below turns it into 0.
    QTest::newRow("high") << Operation([](PinIo &p) { return p.drive(6, true); })
                          << QByteArray("G6\n1\n1\n");
    QTest::newRow("low") << Operation([](PinIo &p) { return p.drive(6, false); })
                         << QByteArray("G6\n0\n1\n");
    QTest::newRow("active-low release")
        << Operation([](PinIo &p) { return p.drive(2, protocol::LOW, protocol::Active_Low); })
        << QByteArray("G2\n0\n0\n");
    // Two frames: I9 goes out alone, then K9 with frequency, duty and the flag, 1 by default.
    QTest::newRow("pwm") << Operation([](PinIo &p) { return p.startPwm(9, 1000, 25); })
                         << QByteArray("I9\nK9\n1000\n25\n1\n");
    QTest::newRow("pwm, flag 0") << Operation([](PinIo &p) {
        return p.startPwm(3, 20000, 0, protocol::LOW);
    }) << QByteArray("I3\nK3\n20000\n0\n0\n");
    QTest::newRow("pwm, typed") << Operation([](PinIo &p) {
        return p.startPwm(9, Field::typed(QStringLiteral("1500")),
                          Field::typed(QStringLiteral("12")));
    }) << QByteArray("I9\nK9\n1500\n12\n1\n");
    // Stopping sends the same bytes as drive(9, false) would, so the pin ends low.
    QTest::newRow("pwm off") << Operation([](PinIo &p) { return p.stopPwm(9); })
                             << QByteArray("G9\n0\n1\n");
    // Again two frames: L9 carries the frequency choice, which goes out as 3, and M9 the duty
    // value 38.
    QTest::newRow("timer pwm") << Operation([](PinIo &p) {
        return p.timerPwm(9, protocol::Freq_976_6, 38);
    }) << QByteArray("L9\n3\nM9\n38\n");
    // Unlike the other commands here, Q stands alone on its line and the pin follows as the first
    // field.
    QTest::newRow("pulses") << Operation([](PinIo &p) { return p.pulses(3, 500, 200); })
                            << QByteArray("Q\n3\n500\n200\n");
    QTest::newRow("fg capture") << Operation([](PinIo &p) { return p.startFgCapture(4); })
                                << QByteArray("S4\n");
    // A typed field that would end the frame early goes nowhere.
    QTest::newRow("refused field") << Operation([](PinIo &p) {
        // The result is negated, so the row passes when startPwm refuses. I9 has already gone by
        // then, but not one byte of the K9 frame follows it.
        return !p.startPwm(9, Field::typed(QStringLiteral("10\n00")), 25);
    }) << QByteArray("I9\n");
}

void TestBoards::operationsSendTheirCommands()
{
    QFETCH(Operation, operation);
    QFETCH(QByteArray, bytes);
    Rig rig;
    QVERIFY(operation(*rig.pins));
    // The whole log is compared, so an extra, missing or reordered byte fails the row.
    QCOMPARE(rig.board->received(), bytes);
}

void TestBoards::operationsLeaveThePinsAsSaid()
{
    Rig rig;
    QVERIFY(rig.pins->setMode(9, protocol::OUTPUT));
    QVERIFY(rig.pins->startPwm(9, 1000, 25));
    // The state is read from the simulated firmware, so this checks that the bytes are understood,
    // not merely sent.
    QVERIFY(rig.pin(9).pwmRunning);
    QCOMPARE(rig.pin(9).pwmFrequency, 1000u);
    QCOMPARE(rig.pin(9).pwmDuty, 25u);
    QVERIFY(rig.pins->stopPwm(9));
    QVERIFY(!rig.pin(9).pwmRunning);
    QVERIFY(!rig.pin(9).level);
    QVERIFY(rig.pins->drive(9, true));
    QVERIFY(rig.pin(9).level);
    QVERIFY(rig.pins->pulses(3, 500, 200));
    QCOMPARE(rig.pin(3).pulseCount, quint64(200));
}

void TestBoards::readingsComeFromWholeReplies()
{
    Rig rig;
    rig.firmware().setInputLevel(5, true);
    QCOMPARE(rig.pins->read(5), std::optional<int>(1));
    rig.firmware().setInputLevel(5, false);
    // A low pin is a reading of 0, which must stay distinct from no reading at all.
    QCOMPARE(rig.pins->read(5), std::optional<int>(0));
    rig.firmware().setAnalogVolts(15, 5.0);
    const auto full = rig.pins->readAnalog(*chips::findBoard(QStringLiteral("QM3140"))->analog);
    QVERIFY(full);
    QCOMPARE(full->count, 1023);
    QCOMPARE(full->pinVolts, 5.0);
    QCOMPARE(full->value, 12.0);
    rig.firmware().setAnalogVolts(15, 1.25);
    const auto quarter = rig.pins->readAnalog(*chips::findBoard(QStringLiteral("QM3140"))->analog);
    QVERIFY(quarter);
    // 1.25 V of 5 V is 255.75 of 1023 counts, which the board reports as 256.
    QCOMPARE(quarter->count, 256);
    // The value is scaled from the whole count, not from the voltage set: 256 * 12 / 1023 is about
    // 3.003, not 3. Hence the small tolerance instead of an exact comparison.
    QVERIFY(qAbs(quarter->value - 256 * 12.0 / 1023) < 1e-9);
    QCOMPARE(rig.board->received(), QByteArray("H5\nH5\nH15\nH15\n"));

    // A garbled line is no reading.
    rig.board->garbleNextReply();
    QCOMPARE(rig.pins->read(5), std::nullopt);
    // Nor is the rest of a reply that came too late: it is dropped first.
    rig.board->sendUnprompted("7\r\n");
    rig.firmware().setInputLevel(5, true);
    // The level was raised just before, so 1 can come only from the fresh reply: neither the stale
    // 7 nor the earlier low level would match.
    QCOMPARE(rig.pins->read(5), std::optional<int>(1));
}

void TestBoards::fgPeriodAndSpeed()
{
    Rig rig;
    // No capture started: the board measures nothing.
    QCOMPARE(rig.pins->fgPeriod(), std::optional<qint64>(0));
    rig.firmware().setFgPeriod(10000);
    QVERIFY(rig.pins->startFgCapture(4));
    QCOMPARE(rig.pins->fgPeriod(), std::optional<qint64>(10000));
    // T is sent bare, without a line end, while S4 has one. The first T is the question asked
    // before the capture started.
    QCOMPARE(rig.board->received(), QByteArray("TS4\nT"));

    const PinIo::Speed s = PinIo::speed(10000, 2);
    QCOMPARE(s.periodUs, qint64(10000));
    QCOMPARE(s.hz, qint64(100));
    // 60000000 / 10000 us gives 6000 a minute, and two pole pairs halve that to 3000.
    QCOMPARE(s.rpm, qint64(3000));
    // Divided in turn, each rounded down, as the window shows them.
    const PinIo::Speed odd = PinIo::speed(7, 3);
    QCOMPARE(odd.hz, qint64(142857));
    // 60000000 / 7 is 8571428, and a third of that is 2857142. Going through the rounded 142857 Hz
    // would give 2857140, so the speed must be worked out from the period.
    QCOMPARE(odd.rpm, qint64(60000000 / 7 / 3));
    // A zero or negative period gives 0 instead of a division by zero or a negative speed.
    QCOMPARE(PinIo::speed(0, 2).rpm, qint64(0));
    QCOMPARE(PinIo::speed(-5, 2).hz, qint64(0));
    QCOMPARE(PinIo::speed(1000, 0).rpm, qint64(60000)); // no pole pairs: one
}

void TestBoards::silentBoardGivesNoReading()
{
    Rig rig;
    rig.board->setSilent(true);
    QCOMPARE(rig.pins->read(15), std::nullopt);
    // Silence gives no value, unlike the 0 of a board that answers without having measured
    // anything.
    QCOMPARE(rig.pins->fgPeriod(), std::nullopt);
    QCOMPARE(rig.board->received(), QByteArray("H15\nT"));
}

void TestBoards::standAloneLineIsSeen()
{
    Rig rig;
    QVERIFY(!rig.pins->standAloneSeen());
    rig.board->sendUnprompted("chatter\r\n");
    QVERIFY(!rig.pins->standAloneSeen());
    rig.board->sendUnprompted("noise\r\nStandAlone\r\n");
    // The line is found even with another one waiting ahead of it.
    QVERIFY(rig.pins->standAloneSeen());
    QVERIFY(!rig.pins->standAloneSeen()); // seen once, and taken
    // Looking for the line only reads what has arrived; it sends the board nothing.
    QCOMPARE(rig.board->received(), QByteArray());
}

// One rule for a QP6470 Device ID: the window's list asks for the address in
// parentheses, a script may also give the bare number; seven bits either way.
void TestBoards::deviceIdsGiveTheirAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("inParentheses"); // -1: no address
    QTest::addColumn<int>("bareAlso");
    QTest::newRow("list entry") << "Float (0x70)" << 0x70 << 0x70;
    QTest::newRow("closing one left out") << "Mine (0x71" << 0x71 << 0x71;
    // The digits are hexadecimal with or without the prefix: 70 means 0x70, which is 112.
    QTest::newRow("without 0x") << "Mine (70)" << 0x70 << 0x70;
    QTest::newRow("bare number") << "0x70" << -1 << 0x70;
    QTest::newRow("bare, blanks around") << " 0x2a " << -1 << 0x2a;
    // Zero is a valid address, which is why the table marks "none" with -1.
    QTest::newRow("lowest") << "Low (0x00)" << 0 << 0;
    // 0x7f is the highest address in seven bits; 0x80 is refused, not cut down to fit.
    QTest::newRow("eight bits") << "Mine (0x80)" << -1 << -1;
    QTest::newRow("bare, eight bits") << "0x80" << -1 << -1;
    QTest::newRow("empty parentheses") << "Mine ()" << -1 << -1;
    QTest::newRow("not hexadecimal") << "Mine (0xg0)" << -1 << -1;
    // The text in parentheses begins with "Add", three valid hexadecimal digits, so the whole
    // content must be a number, not just its start.
    QTest::newRow("placeholder") << "(Add hex address or select from dropdown)" << -1 << -1;
    QTest::newRow("empty") << "" << -1 << -1;
}

void TestBoards::deviceIdsGiveTheirAddress()
{
    QFETCH(QString, text);
    QFETCH(int, inParentheses);
    QFETCH(int, bareAlso);
    const auto expected = [](int address) {
        // Turns the table's -1 into an empty optional and keeps 0 as an address.
        return address < 0 ? std::optional<int>() : std::optional<int>(address);
    };
    QCOMPARE(chips::parseDeviceId(text, chips::DeviceIdForm::InParentheses),
             expected(inParentheses));
    QCOMPARE(chips::parseDeviceId(text, chips::DeviceIdForm::BareAlso), expected(bareAlso));
}

QTEST_MAIN(TestBoards)
#include "test_boards.moc"
