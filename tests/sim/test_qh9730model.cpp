/*
 * Checks the simulated QH9730 from both sides: through SPI frames sent as board commands, and
 * through direct calls on the model object. frame() sends one three-byte frame and decodes the
 * status byte and 16-bit value that come back, while ChipBoard supplies a board with the chip
 * installed. Tests usually prepare pins, registers or faults first, then send frames and compare
 * the answer with the model's own state. Most are table-driven, with a _data function giving the
 * rows.
 */
#include "chipmodels.h"
#include "interfacefirmware.h"
#include "qh9730model.h"
#include "virtualboard.h"

#include <QtTest>

using namespace sim;

namespace {

// The -1 defaults match no expected value in these tests, so a malformed reply fails the
// comparison instead of passing as zero.
struct Answer
{
    int status = -1;
    int value = -1;
};

// One 16-bit frame at chip select 10, as the QH9730 window sends it; the
// board answers with three hexadecimal lines.
Answer frame(VirtualBoard &board, int addressByte, int data = 0)
{
    // The bytes go out as decimal text: address 0x00 with data 0x0241 becomes
    // "E2\n10\n0\n2\n65\n". The top two bits of the address byte choose the access: 0x00 writes,
    // 0x40 reads, 0x80 reads and clears, 0xC0 reads identification. So 0x40 + 0x10 reads STATUS_0.
    board.write("E2\n10\n" + QByteArray::number(addressByte) + '\n' + QByteArray::number(data >> 8)
                + '\n' + QByteArray::number(data & 0xFF) + '\n');
    const QByteArrayList lines = board.takeOutput().split('\n');
    Answer answer;
    // Three terminated lines split into four parts, the last one empty. Anything else is a
    // missing, extra or unfinished line.
    if (lines.size() != 4 || !lines[3].isEmpty())
        return answer;
    bool ok = false;
    answer.status = lines[0].trimmed().toInt(&ok, 16);
    bool highOk = false;
    bool lowOk = false;
    const int high = lines[1].trimmed().toInt(&highOk, 16);
    const int low = lines[2].trimmed().toInt(&lowOk, 16);
    if (!ok || !highOk || !lowOk)
        return Answer {};
    // The high byte comes first: lines "97" and "0" give 0x9700.
    answer.value = high * 256 + low;
    return answer;
}

// The board as the demo and velbrook-board attach the chip: by its name.
struct ChipBoard
{
    ChipBoard()
    {
        auto *firmware = board.firmware<InterfaceFirmware>();
        chip = Qh9730Model::install(*firmware);
    }
    // Makes pin 2 an output and drives it high. In the status byte this takes 0x21 to 0x20.
    void enable() { board.write("F2\n0\nG2\n1\n1\n"); }
    VirtualBoard board;
    std::shared_ptr<Qh9730Model> chip;
};

} // namespace

class TestQh9730Model : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void registeredForTheDemo();
    void identificationRegisters_data();
    void identificationRegisters();
    void writeAnswersTheOldContentAndKeepsOnlyItsBits_data();
    void writeAnswersTheOldContentAndKeepsOnlyItsBits();
    void faultsLatchUntilReadAndClear();
    void statusByte_data();
    void statusByte();
    void bridgeFollowsControlEnableAndPwm_data();
    void bridgeFollowsControlEnableAndPwm();
    void framesOfOtherLengthsChangeNothing();
};

void TestQh9730Model::registeredForTheDemo()
{
    // Asked for in lower case although the model's name is in capitals: the lookup must not depend
    // on case.
    const auto model = findChipModel(QStringLiteral("qh9730"));
    QVERIFY(model);
    QCOMPARE(model->name, QStringLiteral("QH9730"));
    VirtualBoard board;
    model->install(*board.firmware<InterfaceFirmware>());
    QCOMPARE(frame(board, 0xC0 + 2).value, int(Qh9730Model::kProductCode1));
}

void TestQh9730Model::identificationRegisters_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("value");
    QTest::newRow("ID") << 0 << int(Qh9730Model::kId);
    QTest::newRow("version") << 1 << int(Qh9730Model::kVersion);
    // Written as literals, not as the model's constants, so that a wrong constant is caught as
    // well. The two codes together spell 9730.
    QTest::newRow("product code 1") << 2 << 0x9700;
    QTest::newRow("product code 2") << 3 << 0x3000;
    QTest::newRow("SPI frame ID") << 62 << int(Qh9730Model::kSpiFrameId);
    QTest::newRow("nothing there") << 5 << 0;
}

// Identification reads do not touch the registers of the same addresses.
void TestQh9730Model::identificationRegisters()
{
    QFETCH(int, address);
    QFETCH(int, value);
    ChipBoard b;
    // Register 0x00 shares its address with the ID. The frame carries data 0, so if it were taken
    // for a write, the check at the end would find the register cleared.
    b.chip->setRegisterValue(0x00, 0x0241);
    QCOMPARE(frame(b.board, 0xC0 + address).value, value);
    QCOMPARE(b.chip->registerValue(0x00), quint16(0x0241));
}

void TestQh9730Model::writeAnswersTheOldContentAndKeepsOnlyItsBits_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("after");
    // Writing all ones shows which bits a register keeps: 0x03D9 is bits 9 to 6, 4, 3 and 0.
    QTest::newRow("CONTROL_0") << 0x00 << 0x0001 << 0xFFFF << 0x03D9;
    QTest::newRow("CONFIG") << 0x3F << 0x1230 << 0xFFFF << 0xFFF8;
    // The value before is the reset flag that power-up leaves in STATUS_0.
    QTest::newRow("STATUS_0 is read-only") << 0x10 << 0x0100 << 0x0000 << 0x0100;
    QTest::newRow("no register") << 0x05 << 0x0000 << 0x1234 << 0x0000;
}

void TestQh9730Model::writeAnswersTheOldContentAndKeepsOnlyItsBits()
{
    QFETCH(int, address);
    QFETCH(int, before);
    QFETCH(int, written);
    QFETCH(int, after);
    ChipBoard b;
    // STATUS_0 is not preset; its row relies on the power-up content.
    if (address != 0x10)
        b.chip->setRegisterValue(quint8(address), quint16(before));
    // The write frame itself brings back the old content, so the new content needs a second frame
    // with the read bits, for example 0x40 + 0x3F = 0x7F for CONFIG.
    QCOMPARE(frame(b.board, address, written).value, before);
    QCOMPARE(frame(b.board, 0x40 + address).value, after);
}

// setFaults() replaces the set of faults present now, while STATUS_0 collects them until a
// read/clear. The test follows a fault that has gone and one that stays through the same clear.
void TestQh9730Model::faultsLatchUntilReadAndClear()
{
    ChipBoard b;
    // Power-up: the reset flag waits for the first read/clear.
    QCOMPARE(frame(b.board, 0x40 + 0x10).value, int(Qh9730Model::RST));
    // Read/clear still answers the content from before the clear; the next plain read shows the
    // zero.
    QCOMPARE(frame(b.board, 0x80 + 0x10).value, int(Qh9730Model::RST));
    QCOMPARE(frame(b.board, 0x40 + 0x10).value, 0);

    b.chip->setFaults(Qh9730Model::TSD | Qh9730Model::OC_HS1);
    b.chip->setFaults(Qh9730Model::TSD); // the over-current is gone again
    // The plain read shows both bits, though just one fault is still present, and leaves them for
    // the read/clear below.
    QCOMPARE(frame(b.board, 0x40 + 0x10).value, int(Qh9730Model::TSD | Qh9730Model::OC_HS1));
    QCOMPARE(frame(b.board, 0x80 + 0x10).value, int(Qh9730Model::TSD | Qh9730Model::OC_HS1));
    // Still present: it sets its bit again at once.
    QCOMPARE(frame(b.board, 0x40 + 0x10).value, int(Qh9730Model::TSD));
    b.chip->setFaults(0);
    // With no fault present, this clear removes the bit for good. Its answer is of no interest
    // here.
    frame(b.board, 0x80 + 0x10);
    QCOMPARE(frame(b.board, 0x40 + 0x10).value, 0);
}

void TestQh9730Model::statusByte_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("faults");
    QTest::addColumn<int>("status");
    QTest::newRow("after power-up, enable low") << false << 0 << 0x21; // RESB, NRDY
    QTest::newRow("enabled") << true << 0 << 0x20;
    QTest::newRow("thermal shutdown") << true << int(Qh9730Model::TSD) << 0xF0; // FLT TF RESB TSD
    // A warning sets 0x40 but not the 0x80 that the shutdown row has.
    QTest::newRow("temperature warning") << true << int(Qh9730Model::TW) << 0x60;
    QTest::newRow("over-current") << true << int(Qh9730Model::OC_LS2) << 0xA4;
    // Over-current and under-voltage give the same status byte; STATUS_0 has to tell them apart.
    QTest::newRow("under-voltage") << true << int(Qh9730Model::VS_UV) << 0xA4;
}

void TestQh9730Model::statusByte()
{
    QFETCH(bool, enabled);
    QFETCH(int, faults);
    QFETCH(int, status);
    ChipBoard b;
    if (enabled)
        b.enable();
    b.chip->setFaults(quint16(faults));
    // Every frame brings the status byte, identification reads too.
    QCOMPARE(frame(b.board, 0xC0).status, status);
    QCOMPARE(frame(b.board, 0x40 + 0x3F).status, status);
    QCOMPARE(int(b.chip->status()), status);
}

void TestQh9730Model::bridgeFollowsControlEnableAndPwm_data()
{
    QTest::addColumn<QByteArray>("pins");
    QTest::addColumn<int>("control");
    QTest::addColumn<int>("faults");
    QTest::addColumn<int>("motor");
    QTest::addColumn<double>("speed");
    // Enable pin 2 high, then pin 3 an output running PWM at 40 % duty.
    const QByteArray on = "F2\n0\nG2\n1\n1\nF3\n0\nK3\n16000\n40\n1\n";
    // The table carries the enum as int, because the type fetched by QFETCH must match the column
    // type.
    const auto m = [](Qh9730Model::Motor motor) {
        return int(motor);
    };
    // Bit 0 of the control word is EN and bits 9 to 6 are the switches. Forward sets 9 and 6,
    // reverse 8 and 7, brake 8 and 6. Bits 9 and 8 together would short one half-bridge, so 0x0301
    // leaves the motor off.
    QTest::newRow("forward") << on << 0x0241 << 0 << m(Qh9730Model::Motor::Forward) << 40.0;
    QTest::newRow("reverse") << on << 0x0181 << 0 << m(Qh9730Model::Motor::Reverse) << -40.0;
    QTest::newRow("brake") << on << 0x0141 << 0 << m(Qh9730Model::Motor::Brake) << 0.0;
    QTest::newRow("all off") << on << 0x0001 << 0 << m(Qh9730Model::Motor::Off) << 0.0;
    QTest::newRow("half-bridge short") << on << 0x0301 << 0 << m(Qh9730Model::Motor::Off) << 0.0;
    QTest::newRow("EN bit clear") << on << 0x0240 << 0 << m(Qh9730Model::Motor::Off) << 0.0;
    QTest::newRow("enable pin low")
        << QByteArray("K3\n16000\n40\n1\n") << 0x0241 << 0 << m(Qh9730Model::Motor::Off) << 0.0;
    QTest::newRow("thermal shutdown")
        << on << 0x0241 << int(Qh9730Model::TSD) << m(Qh9730Model::Motor::Off) << 0.0;
    QTest::newRow("temperature warning only")
        << on << 0x0241 << int(Qh9730Model::TW) << m(Qh9730Model::Motor::Forward) << 40.0;
    // The direction follows the control word and the speed follows the PWM pin, so a pin held low
    // gives Forward at 0 %.
    QTest::newRow("PWM low") << QByteArray("F2\n0\nG2\n1\n1\nF3\n0\nG3\n0\n1\n") << 0x0241 << 0
                             << m(Qh9730Model::Motor::Forward) << 0.0;
}

void TestQh9730Model::bridgeFollowsControlEnableAndPwm()
{
    QFETCH(QByteArray, pins);
    QFETCH(int, control);
    QFETCH(int, faults);
    QFETCH(int, motor);
    QFETCH(double, speed);
    ChipBoard b;
    b.board.write(pins);
    frame(b.board, 0x00, control);
    // The faults come last, so the bridge is already driving when the shutdown arrives. The
    // power-up reset flag is never cleared here and does not keep the bridge off.
    b.chip->setFaults(quint16(faults));
    QCOMPARE(int(b.chip->motor()), motor);
    QCOMPARE(b.chip->speedPercent(), speed);
}

void TestQh9730Model::framesOfOtherLengthsChangeNothing()
{
    ChipBoard b;
    b.chip->setRegisterValue(0x00, 0x0241);
    // E1 sends two bytes and E3 four. Address byte 0 with zero data would clear CONTROL_0 if the
    // chip accepted such a frame, which the preset 0x0241 would reveal.
    b.board.write("E1\n10\n0\n0\n");
    QCOMPARE(b.board.takeOutput(), QByteArray("21\r\n0\r\n"));
    b.board.write("E3\n10\n0\n0\n0\n0\n");
    QCOMPARE(b.board.takeOutput(), QByteArray("21\r\n0\r\n0\r\n0\r\n"));
    QCOMPARE(b.chip->registerValue(0x00), quint16(0x0241));
    // Frames of the wrong length are answered but not counted.
    QCOMPARE(b.chip->frames(), 0);
}

QTEST_GUILESS_MAIN(TestQh9730Model)
#include "test_qh9730model.moc"
