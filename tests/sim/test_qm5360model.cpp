/*
 * Checks the simulated QM5360 through the same two-byte frames and pin commands that its windows
 * send. Each frame returns the current status byte along with the data selected by the frame
 * before it, which is why readRegister() sends two and writeRegister() ignores the answer.
 * ChipBoard joins a board and a chip for one of two pin layouts, and tests also reach into the
 * model to set conditions, latches or the OTP image. The later tests follow the motor from enable
 * and duty to the FG period that the board measures.
 */
#include "chipmodels.h"
#include "interfacefirmware.h"
#include "qm5360model.h"
#include "virtualboard.h"

#include <QtTest>

using namespace sim;

namespace {

// -1 marks a line that was missing or not hexadecimal, so it cannot be mistaken for a byte of 0.
struct Answer
{
    int status = -1;
    int data = -1;
};

// One two-byte frame at chip select 10, as the QM5360 windows send it; the
// board answers with two hexadecimal lines.
Answer frame(VirtualBoard &board, int addressByte, int data = 0)
{
    // Numbers go out in decimal and come back in hexadecimal: writing 0x77 to register 0x05 sends
    // address byte 0x85, as "E1\n10\n133\n119\n".
    board.write("E1\n10\n" + QByteArray::number(addressByte) + '\n' + QByteArray::number(data)
                + '\n');
    const QByteArrayList lines = board.takeOutput().split('\n');
    Answer answer;
    bool ok = false;
    // Two terminated lines split into three parts, the last one empty.
    if (lines.size() == 3 && lines[2].isEmpty()) {
        answer.status = lines[0].trimmed().toInt(&ok, 16);
        if (!ok)
            answer.status = -1;
        answer.data = lines[1].trimmed().toInt(&ok, 16);
        if (!ok)
            answer.data = -1;
    }
    return answer;
}

// A register read as the windows do it: two identical frames, the second's data.
int readRegister(VirtualBoard &board, int address)
{
    // This frame's data belongs to whatever was addressed earlier, so it is dropped; it serves to
    // select the register.
    frame(board, address);
    return frame(board, address).data;
}

void writeRegister(VirtualBoard &board, int address, int value)
{
    // Bit 7 of the address byte marks a write.
    frame(board, address | Qm5360Model::kWriteFlag, value);
}

// A board carrying the chip the way the demo and velbrook-board attach it.
struct ChipBoard
{
    explicit ChipBoard(Qm5360Model::Pins pins = Qm5360Model::kBoardV2)
        : chip(Qm5360Model::install(*board.firmware<InterfaceFirmware>(), pins))
    { }
    // Must stay declared before chip: members are initialized in this order, and the chip is
    // installed on this board's firmware.
    VirtualBoard board;
    std::shared_ptr<Qm5360Model> chip;
};

} // namespace

class TestQm5360Model : public QObject
{
    Q_OBJECT

private slots:
    void accessRules_data();
    void accessRules();
    void answersThePreviousFrame();
    void writeFlag();
    void statusByte_data();
    void statusByte();
    void otpDownloadReportsBusyThenReloads();
    void protectionResetClearsOnlyLatchedFaults();
    void fgPeriodFollowsEnableAndDuty_data();
    void fgPeriodFollowsEnableAndDuty();
    void speedFollowsTheDutyAsItChanges();
};

void TestQm5360Model::accessRules_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("readBack");

    QTest::newRow("MRCONF0") << 0x00 << 0xA5 << 0xA5;
    QTest::newRow("MRCONF12") << 0x0C << 0x3C << 0x3C;
    QTest::newRow("MRSPCT0") << 0x10 << 0x7F << 0x7F;
    QTest::newRow("MRSPCT10") << 0x1A << 0xFF << 0xFF;
    QTest::newRow("MRACS read-only") << 0x20 << 0x00 << int(Qm5360Model::kAcsValue);
    QTest::newRow("MRACK read-only") << 0x30 << 0xFF << int(Qm5360Model::kAckValue);
    // The download is over by the time of the read-back, so the written value never shows.
    QTest::newRow("MRODL back to 0 after the download") << 0x31 << 0x5A << 0x00;
    QTest::newRow("MRRST write-only") << 0x32 << 0xFF << 0x00;
    // 0xFE & 0x03 leaves 0x02.
    QTest::newRow("MRORB keeps bits 1:0") << 0x33 << 0xFE << 0x02;
    QTest::newRow("MRDIAG0 read-only") << 0x34 << 0xFF << 0x00;
    QTest::newRow("MRDIAG1 read-only") << 0x35 << 0xFF << 0x00;
    // The two register blocks end at 0x0C and 0x1A. Addresses behind them swallow writes and read
    // as 0.
    QTest::newRow("gap after MRCONF12") << 0x0D << 0x12 << 0x00;
    QTest::newRow("gap after MRSPCT10") << 0x1B << 0x12 << 0x00;
    QTest::newRow("last address") << 0x7F << 0x12 << 0x00;
}

// Write one value, then read it back the way the windows do.
void TestQm5360Model::accessRules()
{
    QFETCH(int, address);
    QFETCH(int, written);
    QFETCH(int, readBack);

    ChipBoard b;
    // Taken from the model rather than the table, as the fixed registers do not start at 0.
    const int before = b.chip->registerValue(quint8(address));
    writeRegister(b.board, address, written);
    // The frame after a write still answers what the register held before.
    QCOMPARE(frame(b.board, address).data, before);
    // The frame above selected the register after the write had taken effect, so this one brings
    // the new content. For MRORB that is 0x02 after writing 0xFE.
    QCOMPARE(frame(b.board, address).data, readBack);
    QCOMPARE(int(b.chip->registerValue(quint8(address))), readBack);
}

void TestQm5360Model::answersThePreviousFrame()
{
    ChipBoard b;
    // Set directly in the model, so that no frame has gone out yet and nothing is waiting to be
    // answered.
    b.chip->setRegisterValue(0x01, 0x11);
    b.chip->setRegisterValue(0x13, 0x33);

    // Nothing was latched before the first frame.
    b.board.write("E1\n10\n1\n0\n");
    QCOMPARE(b.board.takeOutput(), QByteArray("0\r\n0\r\n"));
    // From here each answer lags by one frame: asking for 0x13 returns the 0x11 of register 0x01,
    // and asking for MRACS returns the 0x33 of register 0x13.
    QCOMPARE(frame(b.board, 0x13).data, 0x11);
    QCOMPARE(frame(b.board, Qm5360Model::MRACS).data, 0x33);
    QCOMPARE(frame(b.board, 0x01).data, int(Qm5360Model::kAcsValue));
    QCOMPARE(frame(b.board, 0x01).data, 0x11);
    QCOMPARE(readRegister(b.board, 0x13), 0x33);
}

void TestQm5360Model::writeFlag()
{
    ChipBoard b;
    // Without bit 7 the data byte is only clocked in.
    frame(b.board, 0x05, 0x77);
    QCOMPARE(b.chip->registerValue(0x05), quint8(0));
    QCOMPARE(readRegister(b.board, 0x05), 0);

    // 0x85 is register 0x05 with the write flag.
    frame(b.board, 0x85, 0x77);
    QCOMPARE(b.chip->registerValue(0x05), quint8(0x77));
    QCOMPARE(readRegister(b.board, 0x05), 0x77);
    // The windows set the flag with XOR: 0x85 is MRCONF5, never register 0x85.
    QCOMPARE(readRegister(b.board, 0x85 ^ 0x80), 0x77);
}

void TestQm5360Model::statusByte_data()
{
    QTest::addColumn<QByteArray>("pins");
    QTest::addColumn<int>("mrconf0");
    QTest::addColumn<int>("mrorb");
    QTest::addColumn<int>("live0");
    QTest::addColumn<int>("live1");
    QTest::addColumn<int>("latched0");
    QTest::addColumn<int>("latched1");
    QTest::addColumn<int>("status");

    // Pin 6 enables the chip and pin 9 carries its PWM, the layout ChipBoard uses by default.
    const QByteArray enabled = "F6\n0\nG6\n1\n1\n";
    const QByteArray running = enabled + "K9\n1000\n25\n1\n";

    QTest::newRow("power-up") << QByteArray() << 0 << 0 << 0 << 0 << 0 << 0 << 0x00;
    // The low two bits of the status give the motor state: 0 disabled, 1 enabled without duty, 2
    // running, 3 held off by a protection.
    QTest::newRow("enabled, no duty") << enabled << 0 << 0 << 0 << 0 << 0 << 0 << 0x01;
    QTest::newRow("duty without enable")
        << QByteArray("K9\n1000\n25\n1\n") << 0 << 0 << 0 << 0 << 0 << 0 << 0x00;
    QTest::newRow("running under speed feedback")
        << running << 0 << 0 << 0 << 0 << 0 << 0 << (0x02 | Qm5360Model::SACF);
    // Bit 0x20 of MRCONF0 turns the speed feedback off, which removes SACF but leaves the motor
    // running.
    QTest::newRow("running, speed feedback off")
        << running << 0x20 << 0 << 0 << 0 << 0 << 0 << 0x02;
    QTest::newRow("margin read") << QByteArray() << 0 << 0x02 << 0 << 0 << 0 << 0
                                 << int(Qm5360Model::ORBEN);
    QTest::newRow("margin level alone") << QByteArray() << 0 << 0x01 << 0 << 0 << 0 << 0 << 0x00;
    // A live condition sets DIAGS without LATCH. The motor no longer runs, so SACF is missing too.
    QTest::newRow("locked rotor holds the motor off")
        << running << 0 << 0 << 0x80 << 0 << 0 << 0 << (Qm5360Model::DIAGS | 0x03);
    // A latched fault sets LATCH as well. The state bits stay 0, because a chip that is not
    // enabled has nothing to hold off.
    QTest::newRow("latched watchdog, disabled") << QByteArray() << 0 << 0 << 0 << 0 << 0 << 0x04
                                                << (Qm5360Model::DIAGS | Qm5360Model::LATCH);
    QTest::newRow("thermal warning keeps running")
        << running << 0 << 0 << 0 << 0x01 << 0 << 0
        << (Qm5360Model::DIAGS | Qm5360Model::SACF | 0x02);
    QTest::newRow("start-up status is no fault")
        << QByteArray() << 0 << 0 << 0 << 0x08 << 0 << 0 << int(Qm5360Model::STUPO);
    QTest::newRow("reserved bit reads 0") << QByteArray() << 0 << 0 << 0 << 0x20 << 0 << 0 << 0x00;
}

// The status byte is what the chip sends first in every frame.
void TestQm5360Model::statusByte()
{
    QFETCH(QByteArray, pins);
    QFETCH(int, mrconf0);
    QFETCH(int, mrorb);
    QFETCH(int, live0);
    QFETCH(int, live1);
    QFETCH(int, latched0);
    QFETCH(int, latched1);
    QFETCH(int, status);

    ChipBoard b;
    b.board.write(pins);
    writeRegister(b.board, Qm5360Model::MRCONF0, mrconf0);
    writeRegister(b.board, Qm5360Model::MRORB, mrorb);
    // Conditions are present now and go away when replaced; latched faults stay until a reset
    // through MRRST.
    b.chip->setConditions(quint8(live0), quint8(live1));
    b.chip->latchFaults(quint8(latched0), quint8(latched1));

    QCOMPARE(frame(b.board, Qm5360Model::MRDIAG0).status, status);
    QCOMPARE(int(b.chip->status()), status);
    // The diagnostic registers show live and latched bits combined. Reserved bits are masked, so
    // the row with 0x20 expects 0.
    const int diag1 = (live1 | latched1) & ~Qm5360Model::kReservedDiag1;
    QCOMPARE(readRegister(b.board, Qm5360Model::MRDIAG0), live0 | latched0);
    // The speed feedback bit is left out of the comparison, as the live and latched columns do not
    // account for it.
    QCOMPARE(readRegister(b.board, Qm5360Model::MRDIAG1) & ~Qm5360Model::kSpeedFeedbackStatus,
             diag1);
}

void TestQm5360Model::otpDownloadReportsBusyThenReloads()
{
    ChipBoard b;
    // 24 bytes for two register blocks: the first 13 go to 0x00 to 0x0C, the other 11 to 0x10 to
    // 0x1A.
    QVector<quint8> otp(24);
    for (int i = 0; i < otp.size(); ++i)
        otp[i] = quint8(0x40 + i);
    b.chip->setOtpImage(otp);
    // Values that the image does not contain, one in each block, so that the reload can be seen.
    writeRegister(b.board, 0x03, 0xEE);
    writeRegister(b.board, 0x1A, 0xEE);

    // The write itself starts the download; the value 0 does so too.
    writeRegister(b.board, Qm5360Model::MRODL, 0x00);
    // Just this one frame reports busy. It also selects register 0x03, whose reloaded value
    // arrives with the next frame.
    const Answer busy = frame(b.board, 0x03);
    QCOMPARE(busy.status, int(Qm5360Model::OBSY));
    const Answer done = frame(b.board, 0x03);
    QCOMPARE(done.status, 0);
    QCOMPARE(done.data, 0x43);
    // Register 0x10 follows 0x0C directly in the image, so it gets byte 13, and 0x1A gets byte 23,
    // the last.
    QCOMPARE(readRegister(b.board, 0x10), 0x40 + 13);
    QCOMPARE(readRegister(b.board, 0x1A), 0x40 + 23);
    QCOMPARE(readRegister(b.board, Qm5360Model::MRODL), 0);
    // Reading MRODL must not start a second download.
    QCOMPARE(b.chip->otpDownloads(), 1);
}

void TestQm5360Model::protectionResetClearsOnlyLatchedFaults()
{
    ChipBoard b;
    b.chip->latchFaults(0x81, 0x00);
    // Set after latching, which shows that new conditions leave the latches alone.
    b.chip->setConditions(0x00, 0x02);

    // Reading the diagnostics does not clear them.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(readRegister(b.board, Qm5360Model::MRDIAG0), 0x81);
    QVERIFY(b.chip->status() & Qm5360Model::LATCH);

    // MRRST carries separate commands: this one is counted as a watchdog reset and leaves the
    // latches as they are.
    writeRegister(b.board, Qm5360Model::MRRST, Qm5360Model::kResetWatchdog);
    QCOMPARE(b.chip->watchdogResets(), 1);
    QCOMPARE(readRegister(b.board, Qm5360Model::MRDIAG0), 0x81);

    writeRegister(b.board, Qm5360Model::MRRST, Qm5360Model::kResetLatches);
    QCOMPARE(readRegister(b.board, Qm5360Model::MRDIAG0), 0x00);
    // A condition still present stays, and so does the fault it signals.
    QCOMPARE(readRegister(b.board, Qm5360Model::MRDIAG1), 0x02);
    // DIAGS alone: the latches are gone, so LATCH is clear, and the chip is not enabled, so the
    // state bits are 0.
    QCOMPARE(frame(b.board, Qm5360Model::MRDIAG1).status, int(Qm5360Model::DIAGS));

    b.chip->setConditions(0x00, 0x00);
    // A live condition needs no reset; its status disappears with it.
    QCOMPARE(frame(b.board, Qm5360Model::MRDIAG1).status, 0);
    QCOMPARE(b.chip->watchdogResets(), 1);
}

void TestQm5360Model::fgPeriodFollowsEnableAndDuty_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QByteArray>("commands");
    QTest::addColumn<QByteArray>("reply");

    // The start-up of each window: pins, then the FG capture.
    const QByteArray v2 = "F6\n0\nF9\n0\nI9\nF4\n1\nS4\n";
    // The boards differ in their pins: v2 has enable on 6, PWM on 9 and FG on 4, while v1 uses 2,
    // 3 and 5. S starts the capture on the FG pin and T asks for the period.
    const QByteArray v1 = "F2\n0\nF3\n0\nI3\nF5\n1\nS5\n";
    const QByteArray v2On = v2 + "G6\n1\n1\n";
    const QByteArray v1On = v1 + "G2\n1\n1\n";

    // 6000 rpm at 100 %, 2 FG pulses per revolution: 60e6 / (rpm x 2) us.
    QTest::newRow("v2, 25 %") << "QM5360_EVB_v2_0" << v2On + "K9\n1000\n25\n1\n"
                              << QByteArray("20000\r\n");
    QTest::newRow("v2, 100 %") << "QM5360_EVB_v2_0" << v2On + "K9\n1000\n100\n1\n"
                               << QByteArray("5000\r\n");
    // A pin held high counts as 100 % duty.
    QTest::newRow("v2, PWM pin held high") << "QM5360_EVB_v2_0" << v2On + "G9\n1\n1\n"
                                           << QByteArray("5000\r\n");
    // The period is rounded: 30 % is 1800 rpm, and 60e6 / 3600 = 16666.67 gives 16667.
    QTest::newRow("v2, 30 %") << "QM5360_EVB_v2_0" << v2On + "K9\n1000\n30\n1\n"
                              << QByteArray("16667\r\n");
    QTest::newRow("QM5360 is the v2 board") << "qm5360" << v2On + "K9\n20000\n50\n1\n"
                                            << QByteArray("10000\r\n");
    QTest::newRow("v2, not enabled") << "QM5360_EVB_v2_0" << v2 + "K9\n1000\n25\n1\n"
                                     << QByteArray("0\r\n");
    QTest::newRow("v2, enabled, duty 0") << "QM5360_EVB_v2_0" << v2On + "K9\n1000\n0\n1\n"
                                         << QByteArray("0\r\n");
    // Setting the pin low ends the PWM, so the motor stops and no period is reported.
    QTest::newRow("v2, PWM stopped") << "QM5360_EVB_v2_0" << v2On + "K9\n1000\n25\n1\nG9\n0\n1\n"
                                     << QByteArray("0\r\n");
    QTest::newRow("v2, enable dropped") << "QM5360_EVB_v2_0" << v2On + "K9\n1000\n25\n1\nG6\n0\n1\n"
                                        << QByteArray("0\r\n");
    // The motor runs, but without S4 nothing measures FG.
    QTest::newRow("v2, no capture started")
        << "QM5360_EVB_v2_0" << QByteArray("F6\n0\nG6\n1\n1\nK9\n1000\n25\n1\n")
        << QByteArray("0\r\n");
    QTest::newRow("v1, 25 %") << "QM5360_EVB_v1_0" << v1On + "K3\n1000\n25\n1\n"
                              << QByteArray("20000\r\n");
    // With the other board's pins the chip sees neither enable nor PWM.
    QTest::newRow("v1 chip, v2 pins") << "QM5360_EVB_v1_0" << v2On + "K9\n1000\n25\n1\n"
                                      << QByteArray("0\r\n");
    QTest::newRow("v2 chip, v1 pins") << "QM5360_EVB_v2_0" << v1On + "K3\n1000\n25\n1\n"
                                      << QByteArray("0\r\n");
    // S5 comes last and moves the capture to pin 5, where this chip gives no FG signal.
    QTest::newRow("v2 chip, capture on the v1 FG pin")
        << "QM5360_EVB_v2_0" << v2On + "K9\n1000\n25\n1\nS5\n"
        << QByteArray("0\r\n");
}

// The chip as the demo and velbrook-board attach it, by its registered name.
void TestQm5360Model::fgPeriodFollowsEnableAndDuty()
{
    QFETCH(QString, chip);
    QFETCH(QByteArray, commands);
    QFETCH(QByteArray, reply);

    const auto model = findChipModel(chip);
    QVERIFY(model);
    VirtualBoard board;
    auto *firmware = board.firmware<InterfaceFirmware>();
    {
        // The lock covers the installation alone and is released before the commands run.
        const FirmwareLock lock(firmware->mutex());
        model->install(*firmware);
    }
    board.write(commands);
    board.write("T");
    QCOMPARE(board.takeOutput(), reply);
    // The chip answers on chip select 10 only.
    board.write("E1\n10\n32\n0\nE1\n9\n32\n0\n");
    // Each "FF\r\n" is four characters, so the last eight are the whole answer to the second
    // frame, the one at chip select 9.
    QCOMPARE(board.takeOutput().right(8), QByteArray("FF\r\nFF\r\n"));
}

void TestQm5360Model::speedFollowsTheDutyAsItChanges()
{
    ChipBoard b(Qm5360Model::kBoardV1);
    b.board.write("F2\n0\nF3\n0\nI3\nF5\n1\nS5\nG2\n1\n1\n");
    // Enabled, but no PWM has been seen yet.
    QCOMPARE(b.chip->motorState(), Qm5360Model::Idle);
    quint32 previous = 0;
    // The steps give 600, 2400, 4200 and 6000 rpm, so the FG period falls from 50000 us at 10 % to
    // 5000 us at 100 %.
    for (int duty : {10, 40, 70, 100}) {
        b.board.write("K3\n1000\n" + QByteArray::number(duty) + "\n1\n");
        QCOMPARE(b.chip->rpm(), Qm5360Model::kFullSpeedRpm * duty / 100);
        const quint32 period = b.chip->fgPeriodUs();
        // 0 stands for no earlier step; after the first one, each period must be strictly shorter
        // than the last.
        QVERIFY(previous == 0 || period < previous);
        previous = period;
    }
    QCOMPARE(previous, 5000u);
    // A protection stops the motor until its latch is reset.
    b.chip->latchFaults(0x00, 0x04);
    QCOMPARE(b.chip->motorState(), Qm5360Model::Protected);
    QCOMPARE(b.chip->fgPeriodUs(), 0u);
    // The PWM was never stopped, so clearing the latch brings back full speed without a new duty
    // command.
    writeRegister(b.board, Qm5360Model::MRRST, Qm5360Model::kResetLatches);
    QCOMPARE(b.chip->fgPeriodUs(), 5000u);
}

QTEST_GUILESS_MAIN(TestQm5360Model)
#include "test_qm5360model.moc"
