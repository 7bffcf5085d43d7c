#include "chipmodels.h"
#include "interfacefirmware.h"
#include "steppermodel.h"
#include "virtualboard.h"

#include <QtTest>

using namespace sim;

Q_DECLARE_METATYPE(sim::StepperModel::Chip)

namespace {

using Chip = StepperModel::Chip;

// One two-byte frame at chip select 10; the data line of the answer, or -1.
int frame(VirtualBoard &board, int first, int data = 0)
{
    board.write("E1\n10\n" + QByteArray::number(first) + '\n' + QByteArray::number(data) + '\n');
    const QByteArrayList lines = board.takeOutput().split('\n');
    bool ok = false;
    const int value = lines.size() == 3 ? lines[1].trimmed().toInt(&ok, 16) : -1;
    return ok ? value : -1;
}

int readRegister(VirtualBoard &board, int address)
{
    frame(board, address);
    return frame(board, address);
}

int pinLevel(VirtualBoard &board, int pin)
{
    board.write("H" + QByteArray::number(pin) + "\n");
    return board.takeOutput().trimmed().toInt();
}

// A board carrying the chip the way the demo and velbrook-board attach it.
struct ChipBoard
{
    explicit ChipBoard(Chip kind) : kind(kind)
    {
        const auto model = findChipModel(kind == Chip::QS8610 ? "QS8610" : "QS8620");
        model->install(*board.firmware<InterfaceFirmware>());
    }
    Chip kind;
    VirtualBoard board;
    StepperModel::Pins pins() const { return StepperModel::pins(kind); }
    int sr1() const { return kind == Chip::QS8610 ? 0x05 : 0x08; }
    int bemfRegister() const { return kind == Chip::QS8610 ? 0x07 : 0x0B; }
};

} // namespace

class TestStepperModel : public QObject
{
    Q_OBJECT

private slots:
    void framesReadAndWrite_data();
    void framesReadAndWrite();
    void cr4aWriteLandsInCr4();
    void stallLatchesErrbUntilSr1IsRead_data();
    void stallLatchesErrbUntilSr1IsRead();
    void burstsStepThePosition();
    void bemfFollowsTheClock_data();
    void bemfFollowsTheClock();
};

void TestStepperModel::framesReadAndWrite_data()
{
    QTest::addColumn<Chip>("chip");
    QTest::newRow("QS8610") << Chip::QS8610;
    QTest::newRow("QS8620") << Chip::QS8620;
}

// A read is the address, a write the address times 16; each frame answers
// what the one before latched; status registers ignore writes.
void TestStepperModel::framesReadAndWrite()
{
    QFETCH(Chip, chip);
    ChipBoard b(chip);
    QCOMPARE(readRegister(b.board, 0x01), int(StepperModel::kPowerUpCr1));
    QCOMPARE(frame(b.board, 0x30, 0x4f), 0x10); // latched by the read before
    QCOMPARE(readRegister(b.board, 0x03), 0x4f);
    // Power-up: the reset flag, with its parity bit.
    QCOMPARE(readRegister(b.board, b.sr1()), 0x81);
    QCOMPARE(readRegister(b.board, b.sr1()), 0x00);
    const int sr1Write = b.sr1() * 16;
    if (sr1Write <= 0xff) {
        frame(b.board, sr1Write, 0x7f);
        QCOMPARE(readRegister(b.board, b.sr1()), 0x00);
    }
    QCOMPARE(readRegister(b.board, 0x12), 0x00); // nothing there
}

// The board shifts out the low byte of 320: the frame writes CR4.
void TestStepperModel::cr4aWriteLandsInCr4()
{
    ChipBoard b(Chip::QS8620);
    frame(b.board, 0x14 * 16, 0x5a);
    QCOMPARE(readRegister(b.board, 0x04), 0x5a);
    QCOMPARE(readRegister(b.board, 0x14), 0x00);
}

void TestStepperModel::stallLatchesErrbUntilSr1IsRead_data()
{
    framesReadAndWrite_data();
}

// Above the pull-out frequency, with stall detection on, the rotor lock
// latches and ERRB goes low; an SR1 read clears it once the stall has gone.
void TestStepperModel::stallLatchesErrbUntilSr1IsRead()
{
    QFETCH(Chip, chip);
    ChipBoard b(chip);
    const int errb = b.pins().errb;
    const int fast = int(StepperModel::pullOutHz(chip)) + 100;
    QCOMPARE(pinLevel(b.board, errb), 1);
    b.board.write("K3\n" + QByteArray::number(fast) + "\n50\n1\n");
    QCOMPARE(pinLevel(b.board, errb), 1); // stall detection off
    frame(b.board, 0x10, StepperModel::kBridgesEnable | 0x04);
    QCOMPARE(pinLevel(b.board, errb), 0);
    QCOMPARE(readRegister(b.board, b.sr1()) & StepperModel::RotorLock,
             int(StepperModel::RotorLock));
    QCOMPARE(pinLevel(b.board, errb), 0); // still too fast
    b.board.write("K3\n1000\n50\n1\n");
    QCOMPARE(pinLevel(b.board, errb), 0);
    QCOMPARE(readRegister(b.board, b.sr1()) & StepperModel::RotorLock,
             int(StepperModel::RotorLock));
    QCOMPARE(pinLevel(b.board, errb), 1);
    QCOMPARE(readRegister(b.board, b.sr1()) & StepperModel::RotorLock, 0);
}

void TestStepperModel::burstsStepThePosition()
{
    ChipBoard b(Chip::QS8610);
    b.board.write("F2\n0\nG2\n1\n1\nQ\n3\n1000\n5\n");
    QCOMPARE(readRegister(b.board, 0x06) & 0x3f, 5);
    b.board.write("G2\n0\n1\nQ\n3\n1000\n7\n");
    QCOMPARE(readRegister(b.board, 0x06) & 0x3f, 62);
    b.board.write("Q\n3\n2800\n3\n"); // faster than it can follow; stall detection off
    QCOMPARE(pinLevel(b.board, 5), 1);
}

void TestStepperModel::bemfFollowsTheClock_data()
{
    framesReadAndWrite_data();
}

// The code rises with the clock frequency up to the pull-out and drops when
// the motor stalls; no clock, no code.
void TestStepperModel::bemfFollowsTheClock()
{
    QFETCH(Chip, chip);
    ChipBoard b(chip);
    QCOMPARE(readRegister(b.board, b.bemfRegister()) & 0x1f, 0);
    int previous = -1;
    for (int hz = 200; hz <= StepperModel::pullOutHz(chip); hz += 200) {
        b.board.write("K3\n" + QByteArray::number(hz) + "\n50\n1\n");
        const int code = readRegister(b.board, b.bemfRegister()) & 0x1f;
        QVERIFY2(code >= previous && code > 0, qPrintable(QString::number(hz)));
        previous = code;
    }
    QVERIFY(previous > 15);
    b.board.write("K3\n" + QByteArray::number(int(StepperModel::pullOutHz(chip)) + 20)
                  + "\n50\n1\n");
    QCOMPARE(readRegister(b.board, b.bemfRegister()) & 0x1f, StepperModel::kStalledCode);
    b.board.write("G3\n0\n1\n");
    QCOMPARE(readRegister(b.board, b.bemfRegister()) & 0x1f, 0);
}

QTEST_GUILESS_MAIN(TestStepperModel)
#include "test_steppermodel.moc"
