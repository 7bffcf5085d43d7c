// velbrook-cli end to end: the built program against a virtual board served
// on a pseudo-terminal, as a script runs it.

#include "bench.h"
#include "chipmodels.h"
#include "interfacefirmware.h"
#include "ptyserver.h"
#include "qm5360model.h"
#include "virtualboard.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// What one run of the program left behind. The code stays -1 when the process did not finish in
// time, so a hung or unstarted program matches none of the exit codes the tests compare with.
struct Result
{
    int code = -1;
    QByteArray out;
    QByteArray err;
};

} // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so boards, chips
// and servers are never shared between them. m_dir is shared, as it lives as long as the test
// object; tests that write files therefore use different names in it.
class TestCli : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void diffFindsOneChangedField();
    void loadWritesTheFileAndSetChangesOneField();
    void writeWhoseReadBackDiffersFails();
    void refusalsSendNothing_data();
    void refusalsSendNothing();
    void unknownNamesAreNamedWithTheNearest();
    void silentBoardIsReportedWithItsPort();
    void rawPrintsTheReplyLines();
    void portsAndIdentifyNameTheBoard();
    void helpForEachCommand();

private:
    // The board carries the QM5360 (EVB v2.0) unless a test installs another chip.
    void installChip(const QString &name);
    Result cli(const QStringList &arguments);

    std::shared_ptr<sim::VirtualBoard> m_board;
    // Typed access to the QM5360 model that init() installs, for presetting and checking
    // registers. installChip() with another name leaves it pointing at that earlier model, so only
    // tests that stay on the QM5360 may use it.
    std::shared_ptr<sim::Qm5360Model> m_chip;
    std::unique_ptr<sim::PtyServer> m_server;
    QTemporaryDir m_dir;
};

void TestCli::init()
{
    // The order is fixed: the chip goes onto the firmware of an existing board, and the server is
    // started last, because cli() needs its path for --port.
    m_board = std::make_shared<sim::VirtualBoard>();
    installChip(QStringLiteral("QM5360_EVB_v2_0"));
    m_server = std::make_unique<sim::PtyServer>(m_board);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
}

void TestCli::cleanup()
{
    // Taken down in the reverse order: the server goes before the board it serves.
    m_server.reset();
    m_board.reset();
    m_chip.reset();
}

void TestCli::installChip(const QString &name)
{
    auto *firmware = m_board->firmware<sim::InterfaceFirmware>();
    // The firmware is changed under its own mutex because refusalsSendNothing() calls this after
    // init() has already started the server.
    sim::FirmwareLock lock(firmware->mutex());
    if (name == QLatin1String("QM5360_EVB_v2_0"))
        m_chip = sim::Qm5360Model::install(*firmware, sim::Qm5360Model::kBoardV2);
    else
        sim::findChipModel(name)->install(*firmware);
}

Result TestCli::cli(const QStringList &arguments)
{
    QProcess process;
    // These options come before the caller's arguments, so every run is directed at this test's
    // pseudo-terminal. VELBROOK_CLI has to expand to a string literal, the path of the built
    // program.
    process.start(QStringLiteral(VELBROOK_CLI),
                  QStringList {QStringLiteral("--port"), m_server->path(),
                               QStringLiteral("--settle"), QStringLiteral("0"),
                               QStringLiteral("--timeout"), QStringLiteral("300")}
                      + arguments);
    Result r;
    // After 30 seconds, or when the program cannot be started, the untouched Result with code -1
    // goes back.
    if (!process.waitForFinished(30000))
        return r;
    r.code = process.exitCode();
    r.out = process.readAllStandardOutput();
    r.err = process.readAllStandardError();
    return r;
}

// Saves the registers with dump and compares them with the board twice, once unchanged and once
// after one field moved. 0x41 has 01 in bits 7:6 (setting 1, 50%) and 0x81 has 10 (setting 2,
// 75%); the lower six bits are equal, so just one field line may appear. Exit code 0 stands for no
// difference and 1 for a difference found.
void TestCli::diffFindsOneChangedField()
{
    m_chip->setRegisterValue(0x03, 0x41);
    // A second register with a value of its own: it has to survive the dump and must not turn up
    // in the diff.
    m_chip->setRegisterValue(0x10, 0x47);
    const QString file = m_dir.filePath(QStringLiteral("saved.csv"));
    const Result dump = cli({"--chip", "QM5360_EVB_v2_0", "dump", file});
    QCOMPARE(dump.code, 0);
    QVERIFY(dump.err.isEmpty());

    Result same = cli({"--chip", "QM5360_EVB_v2_0", "diff", file});
    QCOMPARE(same.code, 0);
    QCOMPARE(same.out, QByteArray("no difference\n"));

    // "PWM Undetected(%)", bits 7:6 of MRCONF3, from 50% to 75%.
    m_chip->setRegisterValue(0x03, 0x81);
    const Result diff = cli({"--chip", "QM5360_EVB_v2_0", "diff", file});
    QCOMPARE(diff.code, 1);
    QCOMPARE(diff.out,
             QByteArray("MRCONF3                  board 0x81     file 0x41\n"
                        "  MRCONF3.PWMUndetected  board 75% (2)  file 50% (1)\n"));
}

void TestCli::loadWritesTheFileAndSetChangesOneField()
{
    const QString file = m_dir.filePath(QStringLiteral("load.csv"));
    QFile csv(file);
    QVERIFY(csv.open(QIODevice::WriteOnly));
    csv.write("Address,Data\r\n0x00,0x5\r\n0x01,0x6\r\n0x02,0x7\r\n");
    csv.close();
    const Result load = cli({"--chip", "QM5360_EVB_v2_0", "load", file});
    QCOMPARE(load.code, 0);
    QCOMPARE(int(m_chip->registerValue(0x00)), 0x5);
    QCOMPARE(int(m_chip->registerValue(0x02)), 0x7);

    m_board->clearLog();
    // After the load the register holds 0x07. DeadTime sits in its low five bits and 3.1 is
    // setting 1 (3.2 is setting 0), so the register has to end as 0x01.
    const Result set = cli({"--chip", "QM5360_EVB_v2_0", "set", "MRCONF2.DeadTime", "3.1"});
    QCOMPARE(set.code, 0);
    QCOMPARE(int(m_chip->registerValue(0x02)), 0x1);
    // The handshake, the start-up, the register read, its write and read-back.
    QVERIFY(m_board->received().endsWith(
        "E1\n10\n2\n0\nE1\n10\n2\n0\nE1\n10\n130\n1\nE1\n10\n2\n0\nE1\n10\n2\n0\n"));
    // The name is given in lower case and with a space on purpose: field lookup has to ignore
    // both.
    const Result get = cli({"--chip", "QM5360_EVB_v2_0", "--json", "get", "mrconf2.dead time"});
    QCOMPARE(get.code, 0);
    QVERIFY2(get.out.contains("\"setting\": \"3.1\""), get.out.constData());
    QVERIFY(get.out.contains("\"units\": \"us\""));
}

void TestCli::writeWhoseReadBackDiffersFails()
{
    // Bit 0 of register 0x03 does not take a 1, so writing 0x41 leaves 0x40, which the program
    // must notice when it reads back.
    m_chip->setStuckBits(0x03, 0x01);
    const Result r = cli({"--chip", "QM5360_EVB_v2_0", "write", "MRCONF3", "0x41"});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err, QByteArray("velbrook-cli: MRCONF3: wrote 0x41, read back 0x40\n"));
    // A write goes to the register address plus 128: 131 is register 0x03, and 65 is 0x41 in
    // decimal.
    QVERIFY(m_board->received().contains("E1\n10\n131\n65\n"));
}

void TestCli::refusalsSendNothing_data()
{
    // The chip column picks the model put on the virtual board, while the arguments name the chip
    // to the program, so each row has to give the same name in both.
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("reason");
    // Cut to one byte, 320 would become 64, which is 0x04 x 16 and so the write address of a
    // different register.
    QTest::newRow("CR4A") << "QS8620" << QStringList {"--chip", "QS8620", "write", "CR4A", "1"}
                          << QByteArray("CR4A is not written: its write address 0x14 x 16 = 320 "
                                        "does not fit the byte the interface board sends, which "
                                        "would write another register with this value.");
    QTest::newRow("bad Device ID")
        << "QP6470"
        << QStringList {"--chip", "QP6470", "--device-id", "Float (0x80)", "read", "Operation"}
        << QByteArray("Device ID \"Float (0x80)\" gives no 7-bit address (0x00 to 0x7f), as in "
                      "\"Float (0x70)\"; nothing was sent.");
    QTest::newRow("value too wide")
        << "QM5360_EVB_v2_0"
        << QStringList {"--chip", "QM5360_EVB_v2_0", "write", "MRCONF0", "0x100"}
        << QByteArray("MRCONF0: 0x100 does not fit the 8-bit register; nothing was sent.");
    // Five bits hold 0 to 31, so 32 is the first number too large, and without a decimal point it
    // matches no setting either.
    QTest::newRow("field value too wide")
        << "QM5360_EVB_v2_0"
        << QStringList {"--chip", "QM5360_EVB_v2_0", "set", "MRCONF2.DeadTime", "32"}
        << QByteArray("\"32\" is no setting of MRCONF2.DeadTime and no value its 5 bits hold "
                      "(settings: \"3.2\", \"3.1\", \"3.0\", \"2.9\", \"2.8\", \"2.7\", \"2.6\", "
                      "\"2.5\", ...)");
}

void TestCli::refusalsSendNothing()
{
    QFETCH(QString, chip);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, reason);
    if (chip != QLatin1String("QM5360_EVB_v2_0"))
        installChip(chip);
    // The message is compared whole, but of the exit code it is only asked that it is not 0.
    const Result r = cli(arguments);
    QVERIFY(r.code != 0);
    QCOMPARE(r.err, "velbrook-cli: " + reason + '\n');
    QVERIFY(r.out.isEmpty());
    // Not even the handshake: the refusal comes before the board is looked for.
    QCOMPARE(m_board->received(), QByteArray());
}

// Misspelt names end with code 2 before the board is opened. MRCONF13 is one edit away from each
// of the three names offered. The list is filled up even with distant names: QH9730 shares only
// its first letter with QS862.
void TestCli::unknownNamesAreNamedWithTheNearest()
{
    const Result reg = cli({"--chip", "QM5360_EVB_v2_0", "read", "MRCONF13"});
    QCOMPARE(reg.code, 2);
    QCOMPARE(reg.err,
             QByteArray("velbrook-cli: no register \"MRCONF13\" on QM5360_EVB_v2_0; "
                        "nearest: MRCONF1, MRCONF10, MRCONF11\n"));
    const Result field = cli({"--chip", "QM5360_EVB_v2_0", "get", "MRCONF2.DedTime"});
    QCOMPARE(field.code, 2);
    QVERIFY(field.err.startsWith(
        "velbrook-cli: no field \"DedTime\" in MRCONF2; nearest: MRCONF2.DeadTime"));
    const Result chip = cli({"--chip", "QS862", "read", "all"});
    QCOMPARE(chip.code, 2);
    QCOMPARE(chip.err,
             QByteArray("velbrook-cli: unknown chip \"QS862\"; nearest: QS8620, QS8610, "
                        "QH9730\n"));
    QCOMPARE(m_board->received(), QByteArray());
}

// Exit code 3 sets a board that does not answer apart from a misspelt name (2) and a difference or
// failed write (1). mid(5) drops the five characters of "/dev/", so /dev/pts/4 is looked for as
// pts/4.
void TestCli::silentBoardIsReportedWithItsPort()
{
    m_board->setSilent(true);
    const Result r = cli({"--chip", "QM5360_EVB_v2_0", "read", "all"});
    QCOMPARE(r.code, 3);
    QCOMPARE(r.err.count('\n'), 1);
    // The port as the system names it, under /dev.
    QVERIFY2(r.err.contains(m_server->path().mid(5).toUtf8() + ": no answer"), r.err.constData());
    QVERIFY(r.err.contains("no answer to the identification request"));
    // The handshake went out; nothing after it.
    QCOMPARE(m_board->received(), QByteArray("A"));
}

// raw needs no --chip and sends no start-up frames: after the handshake the board gets just the
// typed frame, with the letter joined to the first number and a newline after each number. The
// trace goes to stderr, so stdout holds the two reply lines and nothing else.
void TestCli::rawPrintsTheReplyLines()
{
    m_chip->setRegisterValue(0x03, 0x41);
    const Result r = cli({"--trace", "raw", "E 1 10 3 0"});
    QCOMPARE(r.code, 0);
    QCOMPARE(m_board->received(), QByteArray("AE1\n10\n3\n0\n"));
    QCOMPARE(r.out.count('\n'), 2);
    // The trace: handshake, its answer, the verification, the frame and two lines.
    QVERIFY(r.err.contains("out  E 1 10 3 0"));
}

void TestCli::portsAndIdentifyNameTheBoard()
{
    const QByteArray port = m_server->path().toUtf8();
    // Two separate runs follow, and each one opens the port and shakes hands anew, which gives the
    // "AA" checked at the end.
    const Result ports = cli({"ports"});
    QCOMPARE(ports.code, 0);
    QVERIFY2(ports.out.contains(port + " (Arduino-compatible interface board (--port)): verified"),
             ports.out.constData());
    const Result identify = cli({"--json", "identify"});
    QCOMPARE(identify.code, 0);
    QVERIFY(identify.out.contains("\"board\": \"Motor Driver\""));
    QVERIFY(identify.out.contains("58213"));
    // Only the handshakes: neither command talks to a chip.
    QCOMPARE(m_board->received(), QByteArray("AA"));
}

// Help and an unknown command are both settled from the arguments alone: although --port is given,
// the board hears nothing.
void TestCli::helpForEachCommand()
{
    const Result help = cli({"set", "--help"});
    QCOMPARE(help.code, 0);
    QVERIFY(help.out.startsWith("Usage: velbrook-cli [options] --chip NAME set REG.FIELD VALUE\n"));
    const Result unknown = cli({"reed", "all"});
    QCOMPARE(unknown.code, 2);
    QCOMPARE(unknown.err,
             QByteArray("velbrook-cli: unknown command \"reed\"; nearest: read, "
                        "raw, get\n"));
    QCOMPARE(m_board->received(), QByteArray());
}

// No widgets are used, so a QCoreApplication is enough and the test runs without a display. The
// moc file is included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
