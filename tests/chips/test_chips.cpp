// The chip library on a virtual board: the exact bytes each transport and
// start-up sends, what the bank keeps, and its register files.

#include "Serial_Connect.h"
#include "bank.h"
#include "bench.h"
#include "chipmodels.h"
#include "interfacefirmware.h"
#include "qh9730model.h"
#include "qm5360model.h"
#include "transport.h"
#include "virtualboard.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using chips::Session;

namespace {

// A verified link to a board carrying the named chip, its log cleared.
struct Rig
{
    // Installs the chip's model under the firmware's lock, held to the end of the constructor. The
    // QM5360 model is kept in qm5360 so that tests can latch faults or stick bits in it; for other
    // chips that pointer stays null.
    explicit Rig(const QString &name) : chip(chips::find(name))
    {
        board = bench.addBoard();
        auto *firmware = board->firmware<sim::InterfaceFirmware>();
        sim::FirmwareLock lock(firmware->mutex());
        if (name.startsWith(QLatin1String("QM5360")))
            qm5360 = sim::Qm5360Model::install(*firmware, sim::Qm5360Model::kBoardV2);
        else
            sim::findChipModel(name)->install(*firmware);
    }
    // The log is cleared after the link is made and before the session exists, so received() holds
    // just what the session sends. Tests that prepare the model do so before or after this call,
    // but session and link are null until it is made.
    Session &open()
    {
        link = std::make_unique<Connect>(kMotorDriverBoard);
        board->clearLog();
        session = std::make_unique<Session>(*chip, *link);
        return *session;
    }
    int index(const char *name) const { return chip->indexOf(QString::fromLatin1(name)); }

    // Members are destroyed in reverse order: the session first, then the link it was built on,
    // then the board, and the bench last. Keep that order when adding one.
    Bench bench;
    const chips::Chip *chip;
    std::shared_ptr<sim::VirtualBoard> board;
    std::shared_ptr<sim::Qm5360Model> qm5360;
    std::unique_ptr<Connect> link;
    std::unique_ptr<Session> session;
};

// A file that cannot be opened gives the same empty array as an empty file, so callers should
// compare against expected content.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed QVERIFY here records the failure but returns from this helper alone; the calling test
// runs on. Opened without the Text flag, the file gets its line ends exactly as given, and it is
// flushed and closed when the helper returns.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestChips : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this once before the first test, so the timing is in place before a Rig opens
    // its link.
    void initTestCase() { installFastTiming(); }

    void startUpSendsTheWindowsSetUp_data();
    void startUpSendsTheWindowsSetUp();
    void readsWithTheChipsFrames_data();
    void readsWithTheChipsFrames();
    void writesAndReadsBack_data();
    void writesAndReadsBack();
    void aStuckBitMakesTheReadBackDiffer();
    void transportsTellTheirWriteAddress_data();
    void transportsTellTheirWriteAddress();
    void everyWholeFrameReportsItsStatus();
    void refusalsSendNothing_data();
    void refusalsSendNothing();
    void readAllFollowsTheWindowsOrder();
    void aSilentBoardEndsTheSequence_data();
    void aSilentBoardEndsTheSequence();
    void sessionKeepsEachRegistersStatus();
    void filesRoundTripInTheChipsForm();
    void loadRefusesWhatTheWindowsRefuse_data();
    void loadRefusesWhatTheWindowsRefuse();
    void fieldsReadAndSetTheirBits();
    void nearestNamesComeFirst();

    void qh9730ReadAndClearAndIdentification();
    void qh9730LinesBeforeAFrame_data();
    void qh9730LinesBeforeAFrame();
};

// The expected bytes are the whole log, so an extra, missing or reordered line fails the row. The
// QP6470 has no set-up to send, and startUp() must still report success for it.
void TestChips::startUpSendsTheWindowsSetUp_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("QM5360 v2.0") << "QM5360_EVB_v2_0"
                                 << QByteArray("F10\n0\nB3\n1\n0\nF6\n0\nF9\n0\nI9\nF4\n1\nS4\n");
    QTest::newRow("QM5360 v1.0") << "QM5360_EVB_v1_0"
                                 << QByteArray("F10\n0\nB3\n1\n0\nF2\n0\nF3\n0\nI3\nF5\n1\nS5\n");
    QTest::newRow("QS8610") << "QS8610"
                            << QByteArray("B3\n1\n0\nF10\n0\nF3\n0\nI3\nF2\n0\nF3\n0\nF4\n0\n");
    QTest::newRow("QS8620") << "QS8620"
                            << QByteArray("B3\n1\n0\nF10\n0\nF3\n0\nI3\nF5\n0\nF4\n0\nF3\n0\n");
    QTest::newRow("QH9730") << "QH9730" << QByteArray("B0\n1\n0\nF2\n0\nG2\n1\n1\nF3\n0\nI3\n");
    QTest::newRow("QP6470") << "QP6470" << QByteArray();
}

void TestChips::startUpSendsTheWindowsSetUp()
{
    QFETCH(QString, chip);
    QFETCH(QByteArray, sent);
    Rig rig(chip);
    QVERIFY(rig.open().startUp());
    QCOMPARE(rig.board->received(), sent);
}

void TestChips::readsWithTheChipsFrames_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("reg");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<quint32>("value");
    // The chip answers a frame with what the previous one addressed: two frames.
    QTest::newRow("QM5360 MRACS") << "QM5360_EVB_v2_0"
                                  << "MRACS" << QByteArray("E1\n10\n32\n0\nE1\n10\n32\n0\n")
                                  << 0x53u;
    // The third line is the register's address in decimal: SR5 is at 0xC, so 12.
    QTest::newRow("QS8620 SR5") << "QS8620"
                                << "SR5" << QByteArray("E1\n10\n12\n0\nE1\n10\n12\n0\n") << 0u;
    // A QH9730 read takes a single frame. Its address line is CONFIG's 0x3F plus 0x40 for a read:
    // 63 + 64 = 127.
    QTest::newRow("QH9730 CONFIG") << "QH9730"
                                   << "CONFIG" << QByteArray("E2\n10\n127\n0\n0\n") << 0u;
    // One request: the command code in decimal (154 is 0x9A), then the number of bytes wanted, 2
    // for this register.
    QTest::newRow("QP6470 Read_VOUT") << "QP6470"
                                      << "MFR_MODEL" << QByteArray("R112\n154\n2\n") << 0x6470u;
}

void TestChips::readsWithTheChipsFrames()
{
    QFETCH(QString, chip);
    QFETCH(QString, reg);
    QFETCH(QByteArray, sent);
    QFETCH(quint32, value);
    Rig rig(chip);
    Session &s = rig.open();
    const int index = rig.chip->indexOf(reg);
    // The value must come back from read() and also be kept in the bank, which the last check
    // looks at.
    QCOMPARE(s.read(index), std::optional<quint32>(value));
    QCOMPARE(rig.board->received(), sent);
    QCOMPARE(s.bank().value(index), std::optional<quint32>(value));
}

void TestChips::writesAndReadsBack_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("reg");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QByteArray>("sent");
    // The write flag is bit 7 of the address: 0x03 becomes 0x83, or 131, and 0x41 is sent as 65.
    // The read-back uses the plain address 3, twice, because the answer comes one frame late.
    QTest::newRow("QM5360 write flag")
        << "QM5360_EVB_v2_0"
        << "MRCONF3" << 0x41u << QByteArray("E1\n10\n131\n65\nE1\n10\n3\n0\nE1\n10\n3\n0\n");
    // Writes go to the address times 16 (1 becomes 16) while reads use the address itself, so the
    // read-back asks for 1.
    QTest::newRow("QS8620 address x 16")
        << "QS8620"
        << "CR1" << 0x12u << QByteArray("E1\n10\n16\n18\nE1\n10\n1\n0\nE1\n10\n1\n0\n");
    // 0x1230 goes out as 18 (0x12) and then 48 (0x30). The read-back carries two zero bytes in
    // their place.
    QTest::newRow("QH9730 high byte first")
        << "QH9730"
        << "CONFIG" << 0x1230u << QByteArray("E2\n10\n63\n18\n48\nE2\n10\n127\n0\n0\n");
    // After the code 33 (0x21) comes the byte count 2, then 0x1a2 as 162 (0xA2) and 1. Swapping
    // the two bytes would write 0xA201.
    QTest::newRow("QP6470 low byte first")
        << "QP6470"
        << "Vout_Command" << 0x1a2u << QByteArray("W112\n33\n2\n162\n1\nR112\n33\n2\n");
}

void TestChips::writesAndReadsBack()
{
    QFETCH(QString, chip);
    QFETCH(QString, reg);
    QFETCH(quint32, value);
    QFETCH(QByteArray, sent);
    Rig rig(chip);
    Session &s = rig.open();
    const Session::WriteResult result = s.write(rig.chip->indexOf(reg), value);
    QCOMPARE(rig.board->received(), sent);
    // Verified means that the read-back equalled the written value. The enumerations are compared
    // as int so that a failure prints numbers.
    QCOMPARE(int(result.outcome), int(Session::Outcome::Verified));
    QCOMPARE(result.readBack, std::optional<quint32>(value));
}

void TestChips::aStuckBitMakesTheReadBackDiffer()
{
    Rig rig(QStringLiteral("QM5360_EVB_v2_0"));
    // Bit 0 of register 0x03 cannot be set, so writing 0x41 leaves 0x40. The bank must then keep
    // what the chip holds, 0x40, and not what was asked for.
    rig.qm5360->setStuckBits(0x03, 0x01);
    Session &s = rig.open();
    const Session::WriteResult result = s.write(rig.index("MRCONF3"), 0x41);
    QCOMPARE(int(result.outcome), int(Session::Outcome::ReadBackDiffers));
    QCOMPARE(result.readBack, std::optional<quint32>(0x40));
    QCOMPARE(result.reason, QStringLiteral("MRCONF3: wrote 0x41, read back 0x40"));
    QCOMPARE(s.bank().value(rig.index("MRCONF3")), std::optional<quint32>(0x40));
}

void TestChips::transportsTellTheirWriteAddress_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("reg");
    QTest::addColumn<quint32>("address");
    QTest::newRow("QM5360 write flag") << "QM5360_EVB_v2_0"
                                       << "MRCONF3" << 0x83u;
    QTest::newRow("QS8620 address x 16") << "QS8620"
                                         << "CR7" << 0x70u;
    QTest::newRow("QH9730 as it is") << "QH9730"
                                     << "CONFIG" << 0x3Fu;
    QTest::newRow("QP6470 command code") << "QP6470"
                                         << "Vout_Command" << 0x21u;
}

// What a window's console shows of a write: the address field the frame carries.
void TestChips::transportsTellTheirWriteAddress()
{
    QFETCH(QString, chip);
    QFETCH(QString, reg);
    QFETCH(quint32, address);
    const chips::Chip *c = chips::find(chip);
    // The address is worked out from the register alone, so the transport needs no link and gets a
    // null one. The results match the frames above: 0x83 is the 131 sent for MRCONF3.
    const auto transport = c->transport(nullptr);
    QCOMPARE(transport->writeAddress(c->registers.at(c->indexOf(reg))), address);
}

// The QM5360 answers each frame with its status byte first; a frame whose
// data line is cut short reports nothing, though its status line came whole.
void TestChips::everyWholeFrameReportsItsStatus()
{
    Rig rig(QStringLiteral("QM5360_EVB_v2_0"));
    rig.qm5360->latchFaults(0x11, 0x01);
    Session &s = rig.open();
    QVector<quint32> reported;
    // The lambda holds a reference to the list, so clearing it further down empties the same list
    // the observer fills.
    s.transport().setStatusObserver([&reported](quint32 status) { reported << status; });
    QVERIFY(s.read(rig.index("MRCONF3")));
    // A QM5360 read is two frames, so the observer is called twice with the same status.
    QCOMPARE(reported, QVector<quint32>(2, rig.qm5360->status()));
    // The faults latched above make the status nonzero. Without this check, a transport reporting
    // a constant 0 could pass against a model whose status is 0.
    QVERIFY(rig.qm5360->status() != 0);

    reported.clear();
    rig.board->cutNextReply(1);
    QVERIFY(!s.read(rig.index("MRCONF3")));
    // An empty list also shows that no second frame was reported: the read ends with the frame
    // that was cut.
    QCOMPARE(reported, QVector<quint32>());
}

void TestChips::refusalsSendNothing_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("reg");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QString>("deviceId");
    QTest::addColumn<QString>("reason");
    // 0x14 is 20, and 20 x 16 = 320 needs nine bits. Cut to a byte it would be 64, which is 4 x
    // 16, the write address of register 4.
    QTest::newRow("CR4A") << "QS8620"
                          << "CR4A" << 0x1u << QString()
                          << "CR4A is not written: its write address 0x14 x 16 = 320 does not fit "
                             "the byte the interface board sends, which would write another "
                             "register with this value.";
    // 0x100 is the smallest value that 8 bits cannot hold, as 0x10000 is for the 16-bit row below.
    QTest::newRow("too wide")
        << "QM5360_EVB_v2_0"
        << "MRCONF0" << 0x100u << QString()
        << "MRCONF0: 0x100 does not fit the 8-bit register; nothing was sent.";
    QTest::newRow("too wide, 16 bits") << "QH9730"
                                       << "CONTROL_0" << 0x10000u << QString()
                                       << "CONTROL_0: 0x10000 does not fit the 16-bit register; "
                                          "nothing was sent.";
    QTest::newRow("bad Device ID") << "QP6470"
                                   << "Operation" << 0x80u << "Float (0x80)"
                                   << "No valid Device ID; nothing was sent.";
    QTest::newRow("read-only") << "QM5360_EVB_v2_0"
                               << "MRACS" << 0x1u << QString()
                               << "MRACS cannot be written; nothing was sent.";
}

void TestChips::refusalsSendNothing()
{
    QFETCH(QString, chip);
    QFETCH(QString, reg);
    QFETCH(quint32, value);
    QFETCH(QString, deviceId);
    QFETCH(QString, reason);
    Rig rig(chip);
    Session &s = rig.open();
    if (!deviceId.isEmpty())
        QVERIFY(!s.transport().setDeviceAddress(deviceId).isEmpty());
    const Session::WriteResult result = s.write(rig.chip->indexOf(reg), value);
    QCOMPARE(int(result.outcome), int(Session::Outcome::Refused));
    QCOMPARE(result.reason, reason);
    QCOMPARE(rig.board->received(), QByteArray());
    // Checked without any link, as the command-line tool does first.
    if (deviceId.isEmpty() && rig.chip->registers[rig.chip->indexOf(reg)].writable()) {
        const auto checker = rig.chip->transport(nullptr);
        QCOMPARE(checker->check(rig.chip->registers[rig.chip->indexOf(reg)], value), reason);
    }
}

void TestChips::readAllFollowsTheWindowsOrder()
{
    Rig rig(QStringLiteral("QP6470"));
    Session &s = rig.open();
    // readAll() returns the indexes of the registers that could not be read, so an empty list is
    // success.
    QVERIFY(s.readAll().isEmpty());
    // Clear_Faults (0x03) cannot be read and is passed over.
    const QList<sim::ReceivedCommand> commands = rig.board->commands();
    QCOMPARE(commands.size(), 23);
    // The line end after the 3 matters: without it the search would also match the read of
    // Vout_Command, whose code 33 starts with the same digit. The check on the start shows code 2
    // followed directly by 25.
    QVERIFY(!rig.board->received().contains("R112\n3\n"));
    QVERIFY(rig.board->received().startsWith("R112\n1\n1\nR112\n2\n1\nR112\n25\n1\n"));
}

// A board that has stopped answering is asked nothing more: Read All and
// Write All end at the first exchange without a reply and say so, while a
// garbled reply (the board still answers) lets them go on.
void TestChips::aSilentBoardEndsTheSequence_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<bool>("write");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("error");
    // Just the first of the read's two frames is expected, since no reply came to it.
    QTest::newRow("QM5360 Read All") << "QM5360_EVB_v2_0" << false << QByteArray("E1\n10\n0\n0\n")
                                     << "MRCONF0: no reply came from the board";
    QTest::newRow("QM5360 Write All")
        << "QM5360_EVB_v2_0" << true << QByteArray("E1\n10\n128\n0\n")
        << "MRCONF0: the write went out, but no reply came from the board";
    // The steppers' write counts as sent without its reply, but a board
    // that did not answer it gets no read-back.
    QTest::newRow("QS8620 Write All")
        << "QS8620" << true << QByteArray("E1\n10\n16\n0\n")
        << "CR1: the write went out, but no reply came from the board";
    // The QP6470's write goes through without a reply, so the read-back is the first exchange to
    // notice the silence. That is why two requests are logged here.
    QTest::newRow("QP6470 Write All: the read-back")
        << "QP6470" << true << QByteArray("W112\n1\n1\n0\nR112\n1\n1\n")
        << "Operation: written, but no reply came from the board to the read-back";
}

void TestChips::aSilentBoardEndsTheSequence()
{
    QFETCH(QString, chip);
    QFETCH(bool, write);
    QFETCH(QByteArray, sent);
    QFETCH(QString, error);
    Rig rig(chip);
    Session &s = rig.open();
    // Write All sends what the bank holds, so each register it covers gets a value first. That
    // makes the data in the expected frames 0.
    for (int index : rig.chip->writeAllOrder)
        s.bank().setValue(index, 0);
    // Silenced after open(), because making the link needs a board that answers.
    rig.board->setSilent(true);
    if (write) {
        const auto results = s.writeAll();
        // One result for the register that failed and none for those after it: registers that were
        // not tried are not listed as failures. Read All below behaves the same way.
        QCOMPARE(results.size(), 1);
        QCOMPARE(int(results.first().second.outcome), int(Session::Outcome::Failed));
        QCOMPARE(results.first().second.reason, error);
    } else {
        QCOMPARE(s.readAll(), QVector<int>({rig.chip->readAllOrder.first()}));
    }
    QVERIFY(s.endsSequence());
    QCOMPARE(s.error(), error);
    QCOMPARE(rig.board->received(), sent);

    // A board that answers, if badly, is asked on: every register is read.
    rig.board->setSilent(false);
    // One reply is spoilt, so the first register fails and the rest are read normally.
    rig.board->garbleNextReply();
    const int first = rig.chip->readAllOrder.first();
    const int last = rig.chip->readAllOrder.last();
    // The bank still holds the 0 set above. Forgetting it makes the check at the end prove that
    // the last register was read again.
    s.bank().forget(last);
    QCOMPARE(s.readAll(), QVector<int>({first}));
    // The flag from the silent run must not stick: a new sequence starts with it cleared.
    QVERIFY(!s.endsSequence());
    QVERIFY(s.bank().value(last));
}

// The status byte of each register's last frame, as the windows show it.
void TestChips::sessionKeepsEachRegistersStatus()
{
    Rig rig(QStringLiteral("QM5360_EVB_v2_0"));
    Session &s = rig.open();
    // Before its first frame a register has no status, which is different from a status of 0.
    QVERIFY(!s.status(rig.index("MRCONF3")));
    rig.qm5360->latchFaults(0x11, 0x01);
    QVERIFY(s.read(rig.index("MRCONF3")));
    QCOMPARE(s.status(rig.index("MRCONF3")), std::optional<quint32>(rig.qm5360->status()));
    QVERIFY(rig.qm5360->status() != 0);
    // Reading MRCONF3 must leave MRCONF2 without a status, as the byte is kept per register. The
    // write below then gives MRCONF2 its own.
    QVERIFY(!s.status(rig.index("MRCONF2")));
    QVERIFY(s.write(rig.index("MRCONF2"), 0x1).ok());
    QCOMPARE(s.status(rig.index("MRCONF2")), std::optional<quint32>(rig.qm5360->status()));
}

void TestChips::filesRoundTripInTheChipsForm()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("regs.csv"));
    Rig rig(QStringLiteral("QS8620"));
    chips::Bank bank(*rig.chip);
    // Just registers 0 and 12 get values; the other 16 are saved as 0x00.
    bank.setValue(0, 0x12);
    bank.setValue(12, 0xab);
    QString error;
    QVERIFY(bank.save(path, &error));
    const QByteArray bytes = fileBytes(path);
    // The three-column form, every register, "0x00" where nothing was read.
    QVERIFY(bytes.startsWith("Address,Register Name,Data\r\n0x01,CR1,0x12\r\n0x02,CR2,0x00\r\n"));
    QVERIFY(bytes.contains("\r\n0xC,SR5,0xab\r\n"));
    // 18 registers and the header line, each ended by a line feed.
    QCOMPARE(bytes.count('\n'), 19);

    chips::Bank loaded(*rig.chip);
    // A fresh bank, so the values checked below can come from nowhere but the file. The count
    // takes in the rows saved as 0x00 for registers that had no value.
    QCOMPARE(loaded.load(path, &error), std::optional<int>(18));
    QCOMPARE(loaded.value(0), std::optional<quint32>(0x12));
    QCOMPARE(loaded.value(12), std::optional<quint32>(0xab));
}

void TestChips::loadRefusesWhatTheWindowsRefuse_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("loaded"); // -1: nothing
    QTest::addColumn<QString>("error");
    QTest::newRow("header") << QByteArray("Address,Data\r\n0x00,0x5\r\n0x01,0x6\r\n") << 2
                            << QString();
    QTest::newRow("no header: the first line is MRCONF0's")
        << QByteArray("0x00,0x5\n0x01,0x6\n") << 2 << QString();
    QTest::newRow("not hex stops there")
        << QByteArray("Address,Data\n0x00,0x5\n0x01,zz\n0x02,0x7\n") << 1
        << "Line 3: \"zz\" is not a hexadecimal value; rows from MRCONF1 on were not loaded.";
    // Unlike a bad value, a row with a missing column refuses the whole file, including the good
    // row before it. The error column is unused in the rows marked -1, where the test just asks
    // for some message.
    QTest::newRow("short line loads nothing")
        << QByteArray("Address,Data\n0x00,0x5\n0x01\n") << -1 << QString();
    QTest::newRow("no values") << QByteArray("Address,Data\n") << -1 << QString();
}

void TestChips::loadRefusesWhatTheWindowsRefuse()
{
    QFETCH(QByteArray, file);
    QFETCH(int, loaded);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("regs.csv"));
    writeFile(path, file);
    chips::Bank bank(*chips::find(QStringLiteral("QM5360_EVB_v2_0")));
    QString why;
    const auto count = bank.load(path, &why);
    if (loaded < 0) {
        QVERIFY(!count);
        QVERIFY(!why.isEmpty());
        // A refused file must leave the bank as it was, so register 0 still has no value.
        QVERIFY(!bank.value(0));
        return;
    }
    // A count does not mean the whole file was taken: a load that stopped partway returns the
    // number of rows loaded and also sets the error.
    QCOMPARE(count, std::optional<int>(loaded));
    QCOMPARE(why, error);
    QCOMPARE(bank.value(0), std::optional<quint32>(5));
}

void TestChips::fieldsReadAndSetTheirBits()
{
    // Chip and field are asked for in lower case, so this also covers lookup that ignores case.
    const chips::Chip &chip = *chips::find(QStringLiteral("qm5360_evb_v2_0"));
    const chips::Field *gain = chip.findField(QStringLiteral("MRSPCT0"), QStringLiteral("pgain"));
    QVERIFY(gain);
    // The gain settings stand for codes: "2" is 0x47.
    QCOMPARE(gain->parse(QStringLiteral("2")), std::optional<quint32>(0x47));
    QCOMPARE(gain->text(0x47), QStringLiteral("2"));
    QCOMPARE(gain->insert(0x80, 0x47), 0xc7u);
    const chips::Field *dead
        = chip.findField(QStringLiteral("MRCONF2"), QStringLiteral("DeadTime"));
    QVERIFY(dead);
    QCOMPARE(dead->units(), QStringLiteral("us"));
    // 0xe1 is 1110 0001 in binary; the field takes the low five bits, which are 1, and shows the
    // setting for that code.
    QCOMPARE(dead->text(dead->extract(0xe1)), QStringLiteral("3.1"));
    // Pointers are compared: the name and the bit range must lead to the same Field object.
    QCOMPARE(chip.findField(QStringLiteral("MRCONF2"), QStringLiteral("[4:0]")), dead);
    // A value the field's bits cannot hold is no value of it.
    QVERIFY(!dead->parse(QStringLiteral("32")));
    QCOMPARE(dead->parse(QStringLiteral("0x1f")), std::optional<quint32>(31));

    // 16-bit fields: the QH9730's selectors, option k the field value k.
    const chips::Chip &qh9730 = *chips::find(QStringLiteral("QH9730"));
    const chips::Field *over
        = qh9730.findField(QStringLiteral("CONFIG"), QStringLiteral("OverCurrent"));
    const chips::Field *lToH
        = qh9730.findField(QStringLiteral("CONFIG"), QStringLiteral("[15:12]"));
    QVERIFY(over && lToH);
    QCOMPARE(over->text(over->extract(0x1230)), QStringLiteral("0.5 V"));
    QCOMPARE(lToH->text(lToH->extract(0x1230)), QStringLiteral("500 ns"));
    // Bits 15 to 12 of 0x1230 hold 1, shown as 500 ns. "4 us" is option 15, so the top digit
    // becomes f and the other three stay.
    QCOMPARE(lToH->insert(0x1230, *lToH->parse(QStringLiteral("4 us"))), 0xf230u);
}

void TestChips::nearestNamesComeFirst()
{
    const QStringList names {"MRCONF1", "MRCONF12", "MRSPCT1", "MRACS"};
    // Both results are one character away from MRCONF13 and come in the order of the list. The
    // last argument limits how many names are returned.
    QCOMPARE(chips::nearest(QStringLiteral("MRCONF13"), names, 2),
             QStringList({"MRCONF1", "MRCONF12"}));
    QCOMPARE(chips::nearest(QStringLiteral("acs"), names, 1), QStringList({"MRACS"}));
}

namespace {

// A verified link to a board carrying a QH9730, and the chip's frames on it.
struct Qh9730Rig
{
    // The members below are initialized before this body runs, so the link is already open when
    // the chip's model is installed. Tests clear the log themselves before they look at it.
    Qh9730Rig()
    {
        auto *firmware = board->firmware<sim::InterfaceFirmware>();
        sim::FirmwareLock lock(firmware->mutex());
        model = sim::Qh9730Model::install(*firmware);
    }
    const chips::Register &reg(const char *name) const
    {
        // The index is not checked, so the name must be one of the QH9730's registers.
        return chip.registers[chip.indexOf(QString::fromLatin1(name))];
    }

    // Initialized in this order: the bench makes the board, the link then finds it, and the frames
    // use the link. Moving a member up would use another before it exists.
    Bench bench;
    std::shared_ptr<sim::VirtualBoard> board = bench.addBoard();
    std::shared_ptr<sim::Qh9730Model> model;
    const chips::Chip &chip = *chips::find(QStringLiteral("QH9730"));
    Connect link {kMotorDriverBoard};
    // The 10 is the second line of each frame expected below.
    chips::Qh9730Transport frames {&link, 10};
};

} // namespace

// Besides reads and writes: the identification frame, the write that brings
// the register's former content, and the read-and-clear of STATUS_0, each
// with the chip's global status byte.
void TestChips::qh9730ReadAndClearAndIdentification()
{
    using Frames = chips::Qh9730Transport;
    Qh9730Rig rig;
    rig.model->setRegisterValue(sim::Qh9730Model::CONFIG, 0x5a18);
    rig.model->setFaults(sim::Qh9730Model::TSD);
    rig.board->clearLog();

    // The identification address is not looked up in the chip's register list, so a register is
    // built by hand with what a frame needs: address 62 and a width of two bytes.
    chips::Register frameId;
    frameId.address = 62;
    frameId.bytes = 2;
    auto reply = rig.frames.frame(Frames::Identification, frameId);
    QVERIFY(reply);
    QCOMPARE(reply->data, 0x10u);
    // FLT, TF, RESB (reset since power-up), TSD, and NRDY: no start-up has
    // enabled the chip.
    QCOMPARE(reply->status, 0xf1u);

    reply = rig.frames.frame(Frames::Write, rig.reg("CONFIG"), 0x1230);
    QVERIFY(reply);
    // The reply carries what CONFIG held before the write, while the model already holds the new
    // value.
    QCOMPARE(reply->data, 0x5a18u);
    QCOMPARE(rig.model->registerValue(sim::Qh9730Model::CONFIG), quint16(0x1230));

    // The fault is gone from the model but stays latched in STATUS_0: read-and-clear returns 0x180
    // and empties the register, so the plain read after it gives 0. Of the earlier status 0xf1
    // just 0x01 is left.
    rig.model->setFaults(0);
    QCOMPARE(rig.frames.readAndClear(rig.reg("STATUS_0")), std::optional<quint32>(0x180));
    reply = rig.frames.frame(Frames::Read, rig.reg("STATUS_0"));
    QVERIFY(reply);
    QCOMPARE(reply->data, 0x0u);
    QCOMPARE(reply->status, 0x01u);
    // The top two bits of the address line choose the kind of frame: 254 is 192 + 62
    // (identification), 63 is CONFIG with nothing added (write), 144 is 128 + 16 (read-and-clear)
    // and 80 is 64 + 16 (read), both for STATUS_0 at 16.
    QCOMPARE(rig.board->received(),
             QByteArray("E2\n10\n254\n0\n0\n"
                        "E2\n10\n63\n18\n48\n"
                        "E2\n10\n144\n0\n0\n"
                        "E2\n10\n80\n0\n0\n"));
    QVERIFY(rig.frames.refusal().isEmpty());
    QVERIFY(!rig.frames.standAlone());
}

void TestChips::qh9730LinesBeforeAFrame_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("standAlone");
    QTest::newRow("stand-alone") << QByteArray("StandAlone\r\n") << true;
    QTest::newRow("another line") << QByteArray("Ready\r\n") << false;
    // Three whole lines look like a real reply. Taken for one, they would give a value other than
    // the 0x5a18 the test expects.
    QTest::newRow("a reply that came too late") << QByteArray("20\r\n12\r\n34\r\n") << false;
    // The final 3 has no line end. Left in the buffer, it would run into the first line of the
    // next reply.
    QTest::newRow("the rest of a late reply") << QByteArray("12\r\n3") << false;
}

// Lines the board sent between frames are looked at before the next frame:
// the stand-alone line holds it back, anything else is dropped and never
// taken for its reply.
void TestChips::qh9730LinesBeforeAFrame()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, standAlone);
    Qh9730Rig rig;
    rig.model->setRegisterValue(sim::Qh9730Model::CONFIG, 0x5a18);
    rig.board->sendUnprompted(line);
    // The bytes arrive on their own time, so the test waits until they are all in the link's
    // buffer. Reading earlier would not test lines that came before the frame.
    QTRY_COMPARE(rig.link.bytesWaiting(), qint64(line.size()));
    rig.board->clearLog();
    const auto value = rig.frames.read(rig.reg("CONFIG"));
    QCOMPARE(rig.frames.standAlone(), standAlone);
    if (standAlone) {
        // The read gives no value because its frame was held back, as the empty log below
        // confirms.
        QCOMPARE(value, std::nullopt);
        QCOMPARE(rig.frames.refusal(),
                 QStringLiteral("The board has been switched to stand-alone operation; nothing "
                                "was sent."));
        QCOMPARE(rig.board->received(), QByteArray());
        // The line is taken: the next frame goes out.
        QCOMPARE(rig.frames.read(rig.reg("CONFIG")), std::optional<quint32>(0x5a18));
        QVERIFY(!rig.frames.standAlone());
        return;
    }
    QCOMPARE(value, std::optional<quint32>(0x5a18));
    QVERIFY(rig.frames.refusal().isEmpty());
    QCOMPARE(rig.board->received(), QByteArray("E2\n10\n127\n0\n0\n"));
}

// Runs the tests with a core application, without a GUI. The moc file is included because the
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestChips)
#include "test_chips.moc"
