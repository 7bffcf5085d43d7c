/*
 * Checks the model of a power converter chip by sending it register reads and writes as text
 * through a virtual interface board, the way a host program would. ChipBoard owns the board with
 * the chip installed and turns commands into "R" and "W" text and replies back into numbers. Tests
 * change registers over that path, and set loads or latch faults directly on the chip object. Each
 * test builds its own ChipBoard, so no register, fault or load carries over to the next.
 */
#include "chipmodels.h"
#include "interfacefirmware.h"
#include "qp6470model.h"
#include "virtualboard.h"

#include <QtTest>

using namespace sim;

namespace {

using Chip = Qp6470Model;

// A board carrying the chip at its default address.
struct ChipBoard
{
    // The initializer uses board, which works only because board is declared before chip and so is
    // constructed first. Keep that order.
    ChipBoard() : chip(Chip::install(*board.firmware<InterfaceFirmware>())) { }
    VirtualBoard board;
    std::shared_ptr<Chip> chip;

    // The reply lines to an "R" as the board sends them; empty when it stays silent.
    QList<QByteArray> read(int command, int count, int address = Chip::kDefaultAddress)
    {
        board.write(
            QStringLiteral("R%1\n%2\n%3\n").arg(address).arg(command).arg(count).toLatin1());
        // The reply ends in a newline, so the split leaves one empty piece at the end, which has
        // to go. Silence splits into that one empty piece too, and so gives an empty list. The
        // "\r" stays on each line.
        QList<QByteArray> lines = board.takeOutput().split('\n');
        lines.removeLast();
        return lines;
    }
    // The value an "R" brings, low byte first; -1 without a whole reply.
    int value(int command, int count = 0)
    {
        // A count of 0 asks for as many bytes as the chip itself gives this command.
        const int n = count ? count : Chip::byteCount(quint8(command));
        const QList<QByteArray> lines = read(command, n);
        if (lines.size() != n)
            return -1;
        int v = 0;
        // The first line is the lowest byte: "162" and "1" give 162 | 1 << 8 = 418, which is
        // 0x1a2.
        for (int i = 0; i < n; ++i)
            v |= lines[i].trimmed().toInt() << (8 * i);
        return v;
    }
    void write(int command, QList<int> bytes, int address = Chip::kDefaultAddress)
    {
        QByteArray text = QStringLiteral("W%1\n%2\n%3\n")
                              .arg(address)
                              .arg(command)
                              .arg(bytes.size())
                              .toLatin1();
        // Each data byte goes on a line of its own in decimal, so 0x80 written to OPERATION at
        // 0x70 is sent as "W112\n1\n1\n128\n".
        for (int b : bytes)
            text += QByteArray::number(b) + '\n';
        board.write(text);
    }
    // Bit 7 of OPERATION asks for the output. With the power-up ON_OFF_CONFIG this is enough to
    // turn it on.
    void switchOn() { write(Chip::OPERATION, {0x80}); }
};

} // namespace

class TestQp6470Model : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsAnswerLowByteFirst();
    void otherAddressesGetNoAnswer();
    void powerUpValues_data();
    void powerUpValues();
    void accessRules();
    void outputFollowsOperationAndOnOffConfig_data();
    void outputFollowsOperationAndOnOffConfig();
    void outputComesOnAfterItsTurnOnDelay();
    void voutFollowsItsCommandWithinTheLimits_data();
    void voutFollowsItsCommandWithinTheLimits();
    void loadGivesIoutAndSag();
    void faultsLatchUntilClearFaults();
    void overCurrent();
    void demoModelWanders();
};

void TestQp6470Model::readsAnswerLowByteFirst()
{
    ChipBoard b;
    b.write(Chip::VOUT_COMMAND, {0xa2, 0x01});
    QCOMPARE(b.read(Chip::VOUT_COMMAND, 2), QList<QByteArray>({"162\r", "1\r"}));
    // The chip's own register must agree with what came over the wire, so a byte order swapped in
    // both directions cannot pass unnoticed.
    QCOMPARE(b.chip->value(Chip::VOUT_COMMAND), quint16(0x1a2));
    // A one-byte command read as two: the board pads the missing byte.
    QCOMPARE(b.read(Chip::OPERATION, 2), QList<QByteArray>({"0\r", "255\r"}));
}

void TestQp6470Model::otherAddressesGetNoAnswer()
{
    ChipBoard b;
    // The log must start empty, since the last check compares all of it.
    b.board.clearLog();
    QCOMPARE(b.read(Chip::MFR_ID, 1, 0x71), QList<QByteArray>());
    b.write(Chip::OPERATION, {0x80}, 0x71);
    QVERIFY(!b.chip->outputOn());
    // The board logs both commands although no chip took them: 113 is 0x71, and 128 is the data
    // byte 0x80.
    QCOMPARE(b.board.commandTexts(), QStringList({"R 113 153 1", "W 113 1 1 128"}));
}

void TestQp6470Model::powerUpValues_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("value");
    QTest::newRow("OPERATION off") << int(Chip::OPERATION) << 0x00;
    QTest::newRow("ON_OFF_CONFIG") << int(Chip::ON_OFF_CONFIG) << 0x1a;
    QTest::newRow("CAPABILITY") << int(Chip::CAPABILITY) << 0xb0;
    // Codes step by 5 mV from 0.25 V at code 1, so 151 is 0.25 + 150 × 0.005 = 1.0 V and 255 is
    // 1.52 V.
    QTest::newRow("VOUT_COMMAND 1.0 V") << int(Chip::VOUT_COMMAND) << 151;
    QTest::newRow("VOUT_MAX 1.52 V") << int(Chip::VOUT_MAX) << 255;
    QTest::newRow("VOUT_MIN 0.25 V") << int(Chip::VOUT_MIN) << 1;
    QTest::newRow("STATUS_BYTE: off") << int(Chip::STATUS_BYTE) << 0x40;
    // The low byte repeats STATUS_BYTE, here 0x40 for off; 0x0800 says that power is not good.
    QTest::newRow("STATUS_WORD: off, power not good") << int(Chip::STATUS_WORD) << 0x0840;
    QTest::newRow("READ_VOUT while off") << int(Chip::READ_VOUT) << 0;
    QTest::newRow("MFR_MODEL") << int(Chip::MFR_MODEL) << 0x6470;
    QTest::newRow("READ_IMAX") << int(Chip::READ_IMAX) << 300;
}

void TestQp6470Model::powerUpValues()
{
    QFETCH(int, command);
    QFETCH(int, value);
    ChipBoard b;
    QCOMPARE(b.value(command), value);
}

void TestQp6470Model::accessRules()
{
    ChipBoard b;
    // A read-only command keeps its value; the chip notes the invalid command.
    b.write(Chip::MFR_ID, {0x00});
    QCOMPARE(b.value(Chip::MFR_ID), 0x4b);
    QCOMPARE(b.value(Chip::STATUS_CML), 0x80);
    QCOMPARE(b.value(Chip::STATUS_BYTE) & Chip::CML, int(Chip::CML));
    b.write(Chip::CLEAR_FAULTS, {0});
    // The write-only Clear_Faults reads 0.
    QCOMPARE(b.value(Chip::CLEAR_FAULTS), 0);
    // A command the chip does not have gets no answer at all.
    QCOMPARE(b.read(0x55, 1), QList<QByteArray>());
    // Clear_Faults wiped the bit set by the refused write, so this 0x80 was set anew by the reads
    // since then.
    QCOMPARE(b.value(Chip::STATUS_CML), 0x80);
    // A write of the wrong length changes nothing.
    b.write(Chip::VOUT_COMMAND, {0x20});
    QCOMPARE(b.value(Chip::VOUT_COMMAND), 151);
    // The 0x80 is still latched from before, and the wrong length adds 0x40.
    QCOMPARE(b.value(Chip::STATUS_CML), 0xc0);
}

void TestQp6470Model::outputFollowsOperationAndOnOffConfig_data()
{
    QTest::addColumn<int>("onOffConfig");
    QTest::addColumn<int>("operation");
    QTest::addColumn<bool>("on");
    QTest::newRow("operation on") << 0x1a << 0x80 << true;
    QTest::newRow("operation off") << 0x1a << 0x00 << false;
    // 0x7f sets all bits except bit 7, the one that counts.
    QTest::newRow("other operation bits do not count") << 0x1a << 0x7f << false;
    // 0x12 is 0x1a without bit 0x08, the bit that makes OPERATION count.
    QTest::newRow("operation ignored: on by the EN pin") << 0x12 << 0x00 << true;
    // 0x0a is 0x1a without bit 0x10. OPERATION then no longer matters, even though bit 0x08 is
    // set.
    QTest::newRow("on whenever powered") << 0x0a << 0x00 << true;
}

void TestQp6470Model::outputFollowsOperationAndOnOffConfig()
{
    QFETCH(int, onOffConfig);
    QFETCH(int, operation);
    QFETCH(bool, on);
    ChipBoard b;
    b.write(Chip::ON_OFF_CONFIG, {onOffConfig});
    b.write(Chip::OPERATION, {operation});
    QCOMPARE(b.chip->outputOn(), on);
    QCOMPARE(b.value(Chip::READ_VOUT), on ? 151 : 0);
    QCOMPARE(b.value(Chip::STATUS_BYTE), on ? 0x00 : 0x40);
    QCOMPARE(b.value(Chip::STATUS_WORD), on ? 0x0000 : 0x0840);
}

void TestQp6470Model::outputComesOnAfterItsTurnOnDelay()
{
    ChipBoard b;
    b.write(Chip::TON_DELAY, {0x00, 0x0f}); // 15 ms in bits 11:8
    // The second round shows that the delay applies to every turn-on and not just to the first
    // after power-up.
    for (int round = 0; round < 2; ++round) {
        QElapsedTimer since;
        // The timer starts before the command goes out, so the time it shows is never shorter than
        // the time since the turn-on. Both checks against 15 ms rest on this.
        since.start();
        b.switchOn();
        const int early = b.value(Chip::READ_VOUT);
        const int earlyStatus = b.value(Chip::STATUS_BYTE);
        // Read within the delay (as good as certain, unless the machine stalled).
        if (since.elapsed() < 15) {
            QCOMPARE(early, 0);
            QCOMPARE(earlyStatus, 0x40);
            QVERIFY(!b.chip->outputOn());
        }
        QTRY_COMPARE(b.value(Chip::READ_VOUT), 151);
        QVERIFY(since.elapsed() >= 15);
        QCOMPARE(b.value(Chip::STATUS_BYTE), 0x00);
        // A command that keeps it on does not start the delay again.
        b.switchOn();
        // Read once without waiting: a restarted delay would show 0 here.
        QCOMPARE(b.value(Chip::READ_VOUT), 151);
        // Off, then on again: the delay again.
        b.write(Chip::OPERATION, {0x00});
        QCOMPARE(b.value(Chip::READ_VOUT), 0);
    }
    // The delay counts from the next turn-on: written while on, it changes nothing now.
    b.write(Chip::TON_DELAY, {0x00, 0x00});
    // The loop left the output off, so this is a real turn-on, and with a delay of 0 the voltage
    // is there at the next read.
    b.switchOn();
    QCOMPARE(b.value(Chip::READ_VOUT), 151);
    b.write(Chip::TON_DELAY, {0x00, 0x0f});
    QCOMPARE(b.value(Chip::READ_VOUT), 151);
}

void TestQp6470Model::voutFollowsItsCommandWithinTheLimits_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("vout");
    QTest::newRow("1.2 V") << 191 << 1 << 255 << 191;
    // Code 0 stays 0: the lower limit does not lift it to VOUT_MIN.
    QTest::newRow("0 V") << 0 << 1 << 255 << 0;
    QTest::newRow("held at VOUT_MAX") << 200 << 1 << 151 << 151;
    QTest::newRow("held at VOUT_MIN") << 20 << 51 << 255 << 51;
    // VOUT_MAX lets 0x1a2 (418) through here, so what holds the output at 255 is the end of the
    // code list.
    QTest::newRow("a command beyond the list") << 0x1a2 << 1 << 0x1a2 << 255;
}

void TestQp6470Model::voutFollowsItsCommandWithinTheLimits()
{
    QFETCH(int, command);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, vout);
    ChipBoard b;
    b.switchOn();
    // Words go out low byte first: 0x1a2 becomes 0xa2, 0x01. The limits are written before the
    // command, while the output is already on.
    b.write(Chip::VOUT_MIN, {minimum & 0xff, minimum >> 8});
    b.write(Chip::VOUT_MAX, {maximum & 0xff, maximum >> 8});
    b.write(Chip::VOUT_COMMAND, {command & 0xff, command >> 8});
    QCOMPARE(b.value(Chip::READ_VOUT), vout);
    QCOMPARE(b.chip->voutCode(), vout);
}

void TestQp6470Model::loadGivesIoutAndSag()
{
    ChipBoard b;
    b.chip->setLoad(150.0);
    // Off, the output carries no current.
    QCOMPARE(b.value(Chip::READ_IOUT), 0);
    b.switchOn();
    // Code 255 is the full scale of 300 A; the load line takes one code per 50 A.
    QCOMPARE(b.value(Chip::READ_IOUT), 128);
    QCOMPARE(b.value(Chip::READ_VOUT), 151 - 3);
    b.chip->setLoad(0.0);
    QCOMPARE(b.value(Chip::READ_IOUT), 0);
    QCOMPARE(b.value(Chip::READ_VOUT), 151);
    QCOMPARE(Chip::codeVolts(191), 1.2);
}

void TestQp6470Model::faultsLatchUntilClearFaults()
{
    ChipBoard b;
    b.switchOn();
    // The model is told of the fault directly, as no command from the host could cause it.
    b.chip->latchFaults(Chip::STATUS_VOUT, Chip::kVoutOvFault);
    b.chip->latchFaults(Chip::STATUS_BYTE, Chip::OTHER);
    b.chip->latchFaults(Chip::STATUS_ALERT, 0x04);
    // An over-voltage fault shuts the output down.
    QVERIFY(!b.chip->outputOn());
    // 0x40 is off, 0x20 the over-voltage fault and 0x01 the OTHER bit latched above.
    QCOMPARE(b.value(Chip::STATUS_BYTE), 0x40 | 0x20 | 0x01);
    // 0x8000 sums up STATUS_VOUT, 0x0800 is power not good, and 0x61 repeats STATUS_BYTE.
    QCOMPARE(b.value(Chip::STATUS_WORD), 0x8000 | 0x0800 | 0x61);
    QCOMPARE(b.value(Chip::STATUS_VOUT), 0x80);
    QCOMPARE(b.value(Chip::STATUS_ALERT), 0x04);
    b.write(Chip::CLEAR_FAULTS, {0});
    QCOMPARE(b.chip->clearFaultsCount(), 1);
    // OPERATION still holds 0x80, so the output returns without a new turn-on command.
    QVERIFY(b.chip->outputOn());
    QCOMPARE(b.value(Chip::STATUS_BYTE), 0x00);
    QCOMPARE(b.value(Chip::STATUS_VOUT), 0x00);
    QCOMPARE(b.value(Chip::STATUS_ALERT), 0x00);
}

void TestQp6470Model::overCurrent()
{
    ChipBoard b;
    b.switchOn();
    b.chip->setLoad(280.0);
    // 280 A is only a warning: STATUS_WORD shows 0x4000 without the 0x0840 of an output that is
    // off.
    QCOMPARE(b.value(Chip::STATUS_IOUT), 0x20);
    QCOMPARE(b.value(Chip::STATUS_WORD), 0x4000);
    b.chip->setLoad(310.0);
    // The value is exactly 0x80, so the warning bit 0x20 is not kept beside the fault.
    QCOMPARE(b.value(Chip::STATUS_IOUT), 0x80);
    QVERIFY(!b.chip->outputOn());
    QCOMPARE(b.value(Chip::STATUS_BYTE), 0x40 | 0x10);
    // The fault stays when the load falls, until Clear_Faults.
    b.chip->setLoad(10.0);
    QVERIFY(!b.chip->outputOn());
    b.write(Chip::CLEAR_FAULTS, {0});
    QVERIFY(b.chip->outputOn());
    // The 10 A load still applies: 10 / 300 × 255 = 8.5, rounded to 9.
    QCOMPARE(b.value(Chip::READ_IOUT), 9);
}

// The chip registered for the demo answers at 0x70, its load in the range
// the demo shows.
void TestQp6470Model::demoModelWanders()
{
    const auto model = findChipModel(QStringLiteral("qp6470"));
    QVERIFY(model);
    VirtualBoard board;
    // The commands are spelled out here because ChipBoard would install the chip itself instead of
    // the registered demo model.
    model->install(*board.firmware<InterfaceFirmware>());
    board.write("W112\n1\n1\n128\n");
    board.write("R112\n140\n2\n");
    const QList<QByteArray> lines = board.takeOutput().split('\n');
    // Two value lines and the empty piece after the last newline.
    QCOMPARE(lines.size(), 3);
    const int code = lines[0].trimmed().toInt() | lines[1].trimmed().toInt() << 8;
    // The load varies, so only a range can be checked: codes 30 and 180 stand for about 35 A and
    // 212 A.
    QVERIFY2(code > 30 && code < 180, qPrintable(QString::number(code)));
}

QTEST_GUILESS_MAIN(TestQp6470Model)
#include "test_qp6470model.moc"
