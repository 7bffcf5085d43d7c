// The boards of the library: their pins against the windows' own, and the
// pin operations on a virtual board, with the exact bytes each sends.

#include "Serial_Connect.h"
#include "bench.h"
#include "boards.h"
#include "chip.h"
#include "interfacefirmware.h"
#include "pinio.h"
#include "virtualboard.h"

#include "Comp_PWM_Gen/constants.h"
#include "QH9730/constants.h"
#include "QM3140/constants.h"
#include "QM4250/constants.h"
#include "QM5360/constants.h"
#include "QS8610/constants.h"
#include "QS8620/constants.h"

#include <QtTest>

#include <functional>

using chips::PinIo;
using Operation = std::function<bool(PinIo &)>;
Q_DECLARE_METATYPE(Operation)

namespace {

struct Rig
{
    Rig()
    {
        board = bench.addBoard();
        link = std::make_unique<Connect>(kMotorDriverBoard);
        board->clearLog();
        pins = std::make_unique<PinIo>(*link);
    }
    sim::InterfaceFirmware &firmware() { return *board->firmware<sim::InterfaceFirmware>(); }
    sim::PinState pin(int number) { return firmware().pin(number); }

    Bench bench;
    std::shared_ptr<sim::VirtualBoard> board;
    std::unique_ptr<Connect> link;
    std::unique_ptr<PinIo> pins;
};

} // namespace

class TestBoards : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { installFastTiming(); }

    void pinsAreTheWindowsPins_data();
    void pinsAreTheWindowsPins();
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
};

// Each window still has its own copy of its pins: the two must agree.
void TestBoards::pinsAreTheWindowsPins_data()
{
    QTest::addColumn<QString>("board");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<int>("number");
    using namespace qm5360;
    const struct
    {
        const char *board;
        const char *pin;
        int number;
    } rows[] = {
        {"QM5360_EVB_v2_0", "EN", kPinsV2_0.EN},
        {"QM5360_EVB_v2_0", "PWM", kPinsV2_0.PWM},
        {"QM5360_EVB_v2_0", "FG", kPinsV2_0.FG},
        {"QM5360_EVB_v2_0", "Slave_Select", qm5360::Slave_Select},
        {"QM5360_EVB_v1_0", "EN", kPinsV1_0.EN},
        {"QM5360_EVB_v1_0", "PWM", kPinsV1_0.PWM},
        {"QM5360_EVB_v1_0", "FG", kPinsV1_0.FG},
        {"QS8610", "DIR", qs8610::DIR},
        {"QS8610", "NXT", qs8610::NXT},
        {"QS8610", "RHB", qs8610::RHB},
        {"QS8610", "ERRB", qs8610::ERRB},
        {"QS8610", "Slave_Select", qs8610::Slave_Select},
        {"QS8620", "DIR", qs8620::DIR},
        {"QS8620", "NXT", qs8620::NXT},
        {"QS8620", "RHB", qs8620::RHB},
        {"QS8620", "ERRB", qs8620::ERRB},
        {"QH9730", "PWM", qh9730::PWM},
        {"QH9730", "Slave_Select", qh9730::Slave_Select},
        {"QM4250", "Start_Brake_pin", qm4250::Start_Brake_pin},
        {"QM4250", "PWM", qm4250::PWM},
        {"QM4250", "FWD_REV_pin", qm4250::FWD_REV_pin},
        {"QM4250", "FG", qm4250::FG},
        {"QM4250", "CTL", qm4250::CTL},
        {"QM4250", "StandAlone", qm4250::StandAlone},
        {"QM4250", "STime", qm4250::STime},
        {"QM4250", "Mode", qm4250::Mode},
        {"QM3140", "DPL", qm3140::DPL},
        {"QM3140", "CTL", qm3140::CTL},
        {"QM3140", "FR", qm3140::FR},
        {"QM3140", "ADP1_Supply", qm3140::ADP1_Supply},
        {"QM3140", "ADP1", qm3140::ADP1},
        {"Comp_PWM_Gen", "D3", comp_pwm_gen::D3},
        {"Comp_PWM_Gen", "D5", comp_pwm_gen::D5},
        {"Comp_PWM_Gen", "D6", comp_pwm_gen::D6},
        {"Comp_PWM_Gen", "D9", comp_pwm_gen::D9},
        {"Comp_PWM_Gen", "D10", comp_pwm_gen::D10},
        {"Comp_PWM_Gen", "D11", comp_pwm_gen::D11},
    };
    for (const auto &row : rows)
        QTest::addRow("%s %s", row.board, row.pin)
            << QString::fromLatin1(row.board) << QString::fromLatin1(row.pin) << row.number;
}

void TestBoards::pinsAreTheWindowsPins()
{
    QFETCH(QString, board);
    QFETCH(QString, pin);
    QFETCH(int, number);
    const chips::Board *b = chips::findBoard(board);
    QVERIFY(b);
    const chips::BoardPin *p = b->findPin(pin);
    QVERIFY2(p, qPrintable(pin));
    QCOMPARE(p->name, pin);
    QCOMPARE(p->number, number);
}

void TestBoards::everyRegisterChipHasItsBoard()
{
    for (const QString &chip : chips::names()) {
        const chips::Board *b = chips::findBoard(chip);
        QVERIFY2(b, qPrintable(chip));
        QCOMPARE(b->chip, chip);
    }
    // The analog scale and tachometer of the boards that have them.
    const chips::Board *qm3140 = chips::findBoard(QStringLiteral("qm3140"));
    QVERIFY(qm3140 && qm3140->analog);
    QCOMPARE(qm3140->analog->pin, qm3140::ADP1);
    QCOMPARE(qm3140->analog->fullScaleValue, qm3140::Full_Scale_Volts);
    QCOMPARE(qm3140->analog->referenceVolts, qm3140::ADC_Reference_Volts);
    QCOMPARE(qm3140->analog->fullScaleCount, qm3140::ADC_Full_Scale);
    const chips::Board *qm5360 = chips::findBoard(QStringLiteral("QM5360_EVB_v1_0"));
    QVERIFY(qm5360 && qm5360->tachometer);
    QCOMPARE(qm5360->tachometer->fgPin, qm5360::kPinsV1_0.FG);
    QVERIFY(chips::findBoard(QStringLiteral("QH9730"))->standAloneLine);
    QVERIFY(chips::findBoard(QStringLiteral("QM4250"))->standAloneLine);
    QVERIFY(!chips::findBoard(QStringLiteral("QM5360_EVB_v2_0"))->standAloneLine);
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
    QTest::newRow("role") << "QS8610"
                          << "STEP" << 3;
    QTest::newRow("role, any case") << "QM5360_EVB_v2_0"
                                    << "fg" << 4;
    QTest::newRow("number") << "QS8620"
                            << "6" << 6;
    QTest::newRow("number with blanks") << "QS8620"
                                        << " 6 " << 6;
    QTest::newRow("number of no pin") << "QS8620"
                                      << "7" << -1;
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
    QTest::newRow("high") << Operation([](PinIo &p) { return p.drive(6, true); })
                          << QByteArray("G6\n1\n1\n");
    QTest::newRow("low") << Operation([](PinIo &p) { return p.drive(6, false); })
                         << QByteArray("G6\n0\n1\n");
    QTest::newRow("active-low release")
        << Operation([](PinIo &p) { return p.drive(2, protocol::LOW, protocol::Active_Low); })
        << QByteArray("G2\n0\n0\n");
    QTest::newRow("pwm") << Operation([](PinIo &p) { return p.startPwm(9, 1000, 25); })
                         << QByteArray("I9\nK9\n1000\n25\n1\n");
    QTest::newRow("pwm, flag 0") << Operation([](PinIo &p) {
        return p.startPwm(3, 20000, 0, protocol::LOW);
    }) << QByteArray("I3\nK3\n20000\n0\n0\n");
    QTest::newRow("pwm, typed") << Operation([](PinIo &p) {
        return p.startPwm(9, Field::typed(QStringLiteral("1500")),
                          Field::typed(QStringLiteral("12")));
    }) << QByteArray("I9\nK9\n1500\n12\n1\n");
    QTest::newRow("pwm off") << Operation([](PinIo &p) { return p.stopPwm(9); })
                             << QByteArray("G9\n0\n1\n");
    QTest::newRow("timer pwm") << Operation([](PinIo &p) {
        return p.timerPwm(9, protocol::Freq_976_6, 38);
    }) << QByteArray("L9\n3\nM9\n38\n");
    QTest::newRow("pulses") << Operation([](PinIo &p) { return p.pulses(3, 500, 200); })
                            << QByteArray("Q\n3\n500\n200\n");
    QTest::newRow("fg capture") << Operation([](PinIo &p) { return p.startFgCapture(4); })
                                << QByteArray("S4\n");
    // A typed field that would end the frame early goes nowhere.
    QTest::newRow("refused field") << Operation([](PinIo &p) {
        return !p.startPwm(9, Field::typed(QStringLiteral("10\n00")), 25);
    }) << QByteArray("I9\n");
}

void TestBoards::operationsSendTheirCommands()
{
    QFETCH(Operation, operation);
    QFETCH(QByteArray, bytes);
    Rig rig;
    QVERIFY(operation(*rig.pins));
    QCOMPARE(rig.board->received(), bytes);
}

void TestBoards::operationsLeaveThePinsAsSaid()
{
    Rig rig;
    QVERIFY(rig.pins->setMode(9, protocol::OUTPUT));
    QVERIFY(rig.pins->startPwm(9, 1000, 25));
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
    QCOMPARE(quarter->count, 256);
    QVERIFY(qAbs(quarter->value - 256 * 12.0 / 1023) < 1e-9);
    QCOMPARE(rig.board->received(), QByteArray("H5\nH5\nH15\nH15\n"));

    // A garbled line is no reading.
    rig.board->garbleNextReply();
    QCOMPARE(rig.pins->read(5), std::nullopt);
    // Nor is the rest of a reply that came too late: it is dropped first.
    rig.board->sendUnprompted("7\r\n");
    rig.firmware().setInputLevel(5, true);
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
    QCOMPARE(rig.board->received(), QByteArray("TS4\nT"));

    const PinIo::Speed s = PinIo::speed(10000, 2);
    QCOMPARE(s.periodUs, qint64(10000));
    QCOMPARE(s.hz, qint64(100));
    QCOMPARE(s.rpm, qint64(3000));
    // Divided in turn, each rounded down, as the window shows them.
    const PinIo::Speed odd = PinIo::speed(7, 3);
    QCOMPARE(odd.hz, qint64(142857));
    QCOMPARE(odd.rpm, qint64(60000000 / 7 / 3));
    QCOMPARE(PinIo::speed(0, 2).rpm, qint64(0));
    QCOMPARE(PinIo::speed(-5, 2).hz, qint64(0));
    QCOMPARE(PinIo::speed(1000, 0).rpm, qint64(60000)); // no pole pairs: one
}

void TestBoards::silentBoardGivesNoReading()
{
    Rig rig;
    rig.board->setSilent(true);
    QCOMPARE(rig.pins->read(15), std::nullopt);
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
    QVERIFY(rig.pins->standAloneSeen());
    QVERIFY(!rig.pins->standAloneSeen()); // seen once, and taken
    QCOMPARE(rig.board->received(), QByteArray());
}

QTEST_MAIN(TestBoards)
#include "test_boards.moc"
