// velbrook-cli end to end: the built program against a virtual board served
// on a pseudo-terminal, as a script runs it.

#include "bench.h"
#include "chipmodels.h"
#include "interfacefirmware.h"
#include "programrun.h"
#include "ptyserver.h"
#include "qh9730model.h"
#include "qm5360model.h"
#include "steppermodel.h"
#include "virtualboard.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <sys/stat.h>

using Result = ProgramRun;

// Runs the built velbrook-cli as a separate program against a virtual board on a pseudo-terminal,
// and judges each run by its exit code, its two output streams and the bytes the board received.
// Every test function, and every data row, starts from the fresh board, chip model and server that
// init() makes. Tests prepare the chip through its model, start the program through cli(), cliOn()
// or session(), then read the board's log. That log grows from run to run until clearLog(). Exit
// codes: 0 success, 1 failure or difference, 2 wrong command line, 3 no board found.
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

    void portsNameEveryPathTried();
    void readShowsTheStatusByte_data();
    void readShowsTheStatusByte();
    void qs8620RoundTripComparesCr4a();
    void rawRefusesWhatTheBoardCannotTake_data();
    void rawRefusesWhatTheBoardCannotTake();
    void rawReadsExactlyItsReplyLines_data();
    void rawReadsExactlyItsReplyLines();
    void silentBoardStopsAtTheFirstWrite_data();
    void silentBoardStopsAtTheFirstWrite();
    void numbersInEachCommandsBase_data();
    void numbersInEachCommandsBase();

    void pinCommandsSendTheirCommands_data();
    void pinCommandsSendTheirCommands();
    void tachometerReadsTheRunningMotor();
    void pinCommandRefusalsSendNothing_data();
    void pinCommandRefusalsSendNothing();
    void pinsAndListAskNoBoard();
    void silentBoardGivesNoPinReading();

    void sessionPrintsWhatEachLinePrintsAlone();
    void sessionStopsAtTheFirstFailure_data();
    void sessionStopsAtTheFirstFailure();
    void sessionReadsStandardInput();
    void sessionWithoutItsBoardStopsEvenWithKeepGoing();

private:
    // The board carries the QM5360 (EVB v2.0) unless a test installs another chip.
    void installChip(const QString &name);
    // Returns once the program has ended, so the chip model and the board's log can be read
    // straight afterwards without waiting.
    Result cli(const QStringList &arguments);
    // The same without the board's port: only the --port paths given.
    Result cliOn(const QStringList &arguments);
    // The board answers the handshake and then nothing more.
    void silenceAfterHandshake();
    // "%file" in the arguments (and the reason) stands for a file made from
    // `file`: the bytes, a named pipe nobody writes for "<fifo>", or this
    // test's folder itself for "<dir>". False when it could not be made.
    bool withFile(const QByteArray &file, QStringList *arguments, QByteArray *reason = nullptr);
    // `velbrook-cli --chip QM5360_EVB_v2_0 OPTIONS run FILE` with FILE holding
    // `lines`, or with them on standard input when `viaStdin`.
    Result session(const QByteArray &lines, const QStringList &options = {}, bool viaStdin = false);
    // The bytes a command run alone sends after the handshake and the
    // chip's start-up; m_startUp is learnt from the first such run.
    QByteArray framesAlone(const QStringList &arguments, Result *alone = nullptr);
    // Not cleared by cleanup(), so what one test learns serves the later ones. That holds because
    // framesAlone() runs with the QM5360_EVB_v2_0 alone, whose start-up bytes are the same for
    // each run.
    QByteArray m_startUp;

    // Shared with m_server, which serves this same object; what a test changes here is what the
    // program meets on the port.
    std::shared_ptr<sim::VirtualBoard> m_board;
    // Stays set to the model init() made even after a test installs another chip, so a non-null
    // m_chip does not mean the QM5360 is the chip now on the board.
    std::shared_ptr<sim::Qm5360Model> m_chip;
    // Null until installChip("QH9730").
    std::shared_ptr<sim::Qh9730Model> m_qh9730;
    // Holds either stepper chip, the QS8620 or the QS8610; null until one of them is installed.
    std::shared_ptr<sim::StepperModel> m_stepper;
    std::unique_ptr<sim::PtyServer> m_server;
    // One folder for the whole test object, not one for each test: files made by an earlier test
    // or data row are still there, so a test that needs given contents must write them anew.
    QTemporaryDir m_dir;
};

// The test framework calls this before each test function and each data row. The chip goes onto
// the board before the server starts, so the first byte that arrives already meets a complete
// board.
void TestCli::init()
{
    m_board = std::make_shared<sim::VirtualBoard>();
    installChip(QStringLiteral("QM5360_EVB_v2_0"));
    m_server = std::make_unique<sim::PtyServer>(m_board);
    // A failed QVERIFY in init() makes the framework skip the test itself, so no test runs without
    // a port to talk to.
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
}

// Also called by hand in sessionPrintsWhatEachLinePrintsAlone(), followed by init(), to get a
// board fresh from power-on in the middle of a test.
void TestCli::cleanup()
{
    // The server goes first because it works on the board; the chip models follow once nothing can
    // reach them through the port any more.
    m_server.reset();
    m_board.reset();
    m_chip.reset();
    m_qh9730.reset();
    m_stepper.reset();
}

// Puts the model for `name` on the board and keeps a pointer for the chips whose registers or
// faults the tests set directly. The other names go through the general lookup and leave no
// pointer. The lookup's result is used unchecked, so a name passed here must be one that
// findChipModel() knows.
void TestCli::installChip(const QString &name)
{
    auto *firmware = m_board->firmware<sim::InterfaceFirmware>();
    // Held for the whole installation: tests that change the chip call this after init() has
    // started the server, when the firmware is already in use.
    sim::FirmwareLock lock(firmware->mutex());
    if (name == QLatin1String("QM5360_EVB_v2_0"))
        m_chip = sim::Qm5360Model::install(*firmware, sim::Qm5360Model::kBoardV2);
    else if (name == QLatin1String("QH9730"))
        m_qh9730 = sim::Qh9730Model::install(*firmware);
    else if (name == QLatin1String("QS8620"))
        m_stepper = sim::StepperModel::install(*firmware, sim::StepperModel::Chip::QS8620);
    else if (name == QLatin1String("QS8610"))
        m_stepper = sim::StepperModel::install(*firmware, sim::StepperModel::Chip::QS8610);
    else
        sim::findChipModel(name)->install(*firmware);
}

// Lets the handshake through and turns the board silent at the first command with another letter.
// The board still logs what it receives while silent, which is how the tests see what the program
// sent before it gave up. For a register command that first letter belongs to the start-up, so the
// board is silent before the first register frame.
void TestCli::silenceAfterHandshake()
{
    // A plain pointer, because the listener is kept by the board itself: a shared_ptr captured in
    // it would have the board hold itself alive after cleanup() lets go of it.
    sim::VirtualBoard *board = m_board.get();
    // Called before the board acts on the command: its reply is kept too.
    m_board->setCommandListener([board](const sim::ReceivedCommand &command) {
        if (command.letter != 'A')
            board->setSilent(true);
    });
}

// Empty contents create nothing, but "%file" is still replaced by the path of file.csv. Rows
// without "%file" are unaffected by that, and the dump row gets a path to write to. The reason is
// filled in as well, since some error messages name the path, which is not known when the data
// rows are built.
bool TestCli::withFile(const QByteArray &file, QStringList *arguments, QByteArray *reason)
{
    QString path = m_dir.filePath(QStringLiteral("file.csv"));
    if (file == "<fifo>") {
        path = m_dir.filePath(QStringLiteral("pipe.csv"));
        // The folder outlives a data row, so the pipe may be there from an earlier one, as with
        // the "load" and "diff" FIFO rows; mkfifo fails on an existing name.
        if (!QFile::exists(path) && ::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
            return false;
    } else if (file == "<dir>") {
        path = m_dir.path();
    } else if (!file.isEmpty()) {
        QFile f(path);
        // Truncated, since an earlier row may have left a longer file of the same name. The QFile
        // goes out of scope at the end of this branch, which flushes and closes it before the
        // program is started.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(file) != file.size())
            return false;
    }
    arguments->replaceInStrings(QStringLiteral("%file"), path);
    if (reason)
        reason->replace("%file", path.toUtf8());
    return true;
}

// Puts the virtual board's port before the test's own arguments. The path is asked for at each
// call, so this still works after a test has made a new server.
Result TestCli::cli(const QStringList &arguments)
{
    return cliOn(QStringList {QStringLiteral("--port"), m_server->path()} + arguments);
}

// The base of all runs except the one on standard input. No settling wait and a time-out of 300 ms
// keep the many runs short, above all those where the board stays silent. Both options come first,
// so a test can still give its own --timeout after them.
Result TestCli::cliOn(const QStringList &arguments)
{
    return runProgram(QStringLiteral(VELBROOK_CLI),
                      QStringList {QStringLiteral("--settle"), QStringLiteral("0"),
                                   QStringLiteral("--timeout"), QStringLiteral("300")}
                          + arguments);
}

void TestCli::diffFindsOneChangedField()
{
    // Two registers get values that are not zero, so the dumped file holds something that a file
    // of zeros would not match.
    m_chip->setRegisterValue(0x03, 0x41);
    m_chip->setRegisterValue(0x10, 0x47);
    const QString file = m_dir.filePath(QStringLiteral("saved.csv"));
    const Result dump = cli({"--chip", "QM5360_EVB_v2_0", "dump", file});
    QCOMPARE(dump.code, 0);
    QVERIFY(dump.err.isEmpty());

    Result same = cli({"--chip", "QM5360_EVB_v2_0", "diff", file});
    // Like the usual diff tool: 0 when board and file agree, 1 when they differ. The 1 further
    // down therefore reports a result, not an error.
    QCOMPARE(same.code, 0);
    QCOMPARE(same.out, QByteArray("no difference\n"));

    // "PWM Undetected(%)", bits 7:6 of MRCONF3, from 50% to 75%.
    m_chip->setRegisterValue(0x03, 0x81);
    const Result diff = cli({"--chip", "QM5360_EVB_v2_0", "diff", file});
    QCOMPARE(diff.code, 1);
    // 0x41 is 0100 0001 and 0x81 is 1000 0001: bits 7:6 go from 01 to 10, raw 1 to raw 2, and the
    // lower six bits stay the same. So exactly one register line and one field line are due, and
    // an exact comparison catches an extra one.
    QCOMPARE(diff.out,
             QByteArray("MRCONF3                  board 0x81     file 0x41\n"
                        "  MRCONF3.PWMUndetected  board 75% (2)  file 50% (1)\n"));
}

void TestCli::loadWritesTheFileAndSetChangesOneField()
{
    const QString file = m_dir.filePath(QStringLiteral("load.csv"));
    QFile csv(file);
    QVERIFY(csv.open(QIODevice::WriteOnly));
    // The short form of a register file: address and data without the name column, and lines
    // ending in CR LF. The load must find the registers by address alone.
    csv.write("Address,Data\r\n0x00,0x5\r\n0x01,0x6\r\n0x02,0x7\r\n");
    csv.close();
    const Result load = cli({"--chip", "QM5360_EVB_v2_0", "load", file});
    QCOMPARE(load.code, 0);
    QCOMPARE(int(m_chip->registerValue(0x00)), 0x5);
    QCOMPARE(int(m_chip->registerValue(0x02)), 0x7);

    // Drops the load's frames, so that the log ends with what `set` sent.
    m_board->clearLog();
    const Result set = cli({"--chip", "QM5360_EVB_v2_0", "set", "MRCONF2.DeadTime", "3.1"});
    QCOMPARE(set.code, 0);
    // The load left 0x07 here. "3.2" is raw 0 and "3.1" raw 1 of the five DeadTime bits, so `set`
    // has to replace 00111 by 00001: (0x07 & ~0x1F) | 0x01 = 0x01. Writing the setting over the
    // old bits without clearing them would leave 0x07.
    QCOMPARE(int(m_chip->registerValue(0x02)), 0x1);
    // The handshake, the start-up, the register read, its write and read-back.
    QVERIFY(m_board->received().endsWith(
        "E1\n10\n2\n0\nE1\n10\n2\n0\nE1\n10\n130\n1\nE1\n10\n2\n0\nE1\n10\n2\n0\n"));
    // The field is named in lower case and with a space, where the register list has
    // MRCONF2.DeadTime: names match without regard to either.
    const Result get = cli({"--chip", "QM5360_EVB_v2_0", "--json", "get", "mrconf2.dead time"});
    QCOMPARE(get.code, 0);
    QVERIFY2(get.out.contains("\"setting\": \"3.1\""), get.out.constData());
    QVERIFY(get.out.contains("\"units\": \"us\""));
}

void TestCli::writeWhoseReadBackDiffersFails()
{
    // Bit 0 of MRCONF3 stays 0 whatever is written, so 0x41 reads back as 0x40.
    m_chip->setStuckBits(0x03, 0x01);
    const Result r = cli({"--chip", "QM5360_EVB_v2_0", "write", "MRCONF3", "0x41"});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err, QByteArray("velbrook-cli: MRCONF3: wrote 0x41, read back 0x40\n"));
    // The write itself did go out: register 3 plus 128 for a write is 131, and 0x41 is 65. The
    // failure comes from the comparison after it.
    QVERIFY(m_board->received().contains("E1\n10\n131\n65\n"));
}

// Each row is a request that can be turned down from the command line, the chip's description or a
// file alone, without asking the board. A bad argument gives code 2. A file that cannot be used
// gives 1, and so does CR4A, where the request is well formed but the board cannot carry it.
void TestCli::refusalsSendNothing_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<int>("code"); // 1 a refusal, 2 a wrong command line
    QTest::addColumn<QByteArray>("file"); // for "%file", see withFile
    // 320 does not fit a byte, and its low byte is 320 - 256 = 64, which is 4 x 16, the write
    // address of CR4.
    QTest::newRow("CR4A") << "QS8620" << QStringList {"--chip", "QS8620", "write", "CR4A", "1"}
                          << QByteArray("CR4A is not written: its write address 0x14 x 16 = 320 "
                                        "does not fit the byte the interface board sends, which "
                                        "would write another register with this value.")
                          << 1 << QByteArray();
    // 0x80 is 128, one past 0x7f, the highest 7-bit address.
    QTest::newRow("bad Device ID")
        << "QP6470"
        << QStringList {"--chip", "QP6470", "--device-id", "Float (0x80)", "read", "Operation"}
        << QByteArray("Device ID \"Float (0x80)\" gives no 7-bit address (0x00 to 0x7f), as in "
                      "\"Float (0x70)\"; nothing was sent.")
        << 2 << QByteArray();
    QTest::newRow("value too wide")
        << "QM5360_EVB_v2_0"
        << QStringList {"--chip", "QM5360_EVB_v2_0", "write", "MRCONF0", "0x100"}
        << QByteArray("MRCONF0: 0x100 does not fit the 8-bit register; nothing was sent.") << 2
        << QByteArray();
    // Read as hexadecimal, 300 is 768. The message shows 0x300, which tells the user how the bare
    // number was understood.
    QTest::newRow("bare value too wide, read as hexadecimal")
        << "QM5360_EVB_v2_0" << QStringList {"--chip", "QM5360_EVB_v2_0", "write", "MRCONF2", "300"}
        << QByteArray("MRCONF2: 0x300 does not fit the 8-bit register; nothing was sent.") << 2
        << QByteArray();
    // Five bits hold 0 to 31, so 32 is the first raw value that does not fit, and it is no
    // setting's name either.
    QTest::newRow("field value too wide")
        << "QM5360_EVB_v2_0"
        << QStringList {"--chip", "QM5360_EVB_v2_0", "set", "MRCONF2.DeadTime", "32"}
        << QByteArray("\"32\" is no setting of MRCONF2.DeadTime and no value its 5 bits hold "
                      "(settings: \"3.2\", \"3.1\", \"3.0\", \"2.9\", \"2.8\", \"2.7\", \"2.6\", "
                      "\"2.5\", ...)")
        << 2 << QByteArray();
    // Checked whole before the board is looked for: MRCONF0's good line
    // before the bad one is not written either.
    QTest::newRow("load: not hexadecimal on line 3")
        << "QM5360_EVB_v2_0" << QStringList {"--chip", "QM5360_EVB_v2_0", "load", "%file"}
        << QByteArray("Line 3: \"zz\" is not a hexadecimal value; rows from MRCONF1 on were not "
                      "loaded. Nothing was written to the board.")
        << 1 << QByteArray("Address,Data\r\n0x00,0x5\r\n0x01,zz\r\n0x02,0x7\r\n");
    // The same limit as in the "value too wide" row, but the value comes from a file, so the code
    // is 1 and not 2.
    QTest::newRow("load: too wide for its register")
        << "QM5360_EVB_v2_0" << QStringList {"--chip", "QM5360_EVB_v2_0", "load", "%file"}
        << QByteArray("MRCONF1: 0x100 does not fit the 8-bit register; nothing was sent.") << 1
        << QByteArray("Address,Data\r\n0x00,0x5\r\n0x01,0x100\r\n");
    // A named pipe without a writer would hold the reader until one came.
    const QByteArray fifo = "The register file \"%file\" could not be read: it is a named pipe "
                            "(FIFO), not a regular file";
    // A FIFO must be recognised before it is opened for reading, since that open blocks until a
    // writer comes. The test would then hang instead of failing with a message.
    QTest::newRow("load: a FIFO") << "QM5360_EVB_v2_0"
                                  << QStringList {"--chip", "QM5360_EVB_v2_0", "load", "%file"}
                                  << fifo << 1 << QByteArray("<fifo>");
    QTest::newRow("diff: a FIFO") << "QM5360_EVB_v2_0"
                                  << QStringList {"--chip", "QM5360_EVB_v2_0", "diff", "%file"}
                                  << fifo << 1 << QByteArray("<fifo>");
    QTest::newRow("load: a directory")
        << "QM5360_EVB_v2_0" << QStringList {"--chip", "QM5360_EVB_v2_0", "load", "%file"}
        << QByteArray("The register file \"%file\" could not be read: it is a directory, not a "
                      "regular file")
        << 1 << QByteArray("<dir>");
}

// Compares the error text whole, with its "velbrook-cli: " prefix and one closing line feed, so a
// second message or a changed word shows up.
void TestCli::refusalsSendNothing()
{
    QFETCH(QString, chip);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, reason);
    QFETCH(int, code);
    QFETCH(QByteArray, file);
    if (chip != QLatin1String("QM5360_EVB_v2_0"))
        installChip(chip);
    // Taken before the run, because the load rows begin with a good line for MRCONF0: the value
    // must be the same afterwards, not 0x5.
    const int mrconf0 = m_chip ? int(m_chip->registerValue(0x00)) : 0;
    // Must come before the run and before the comparison of the reason, since both need the real
    // path in place of "%file".
    QVERIFY(withFile(file, &arguments, &reason));
    const Result r = cli(arguments);
    QCOMPARE(r.code, code);
    QCOMPARE(r.err, "velbrook-cli: " + reason + '\n');
    QVERIFY(r.out.isEmpty());
    // Not even the handshake: the refusal comes before the board is looked for.
    QCOMPARE(m_board->received(), QByteArray());
    if (m_chip)
        QCOMPARE(int(m_chip->registerValue(0x00)), mrconf0);
}

// Three kinds of misspelt name, each answered with the closest real ones. The log is looked at
// once at the end and covers all three runs, because nothing clears it in between.
void TestCli::unknownNamesAreNamedWithTheNearest()
{
    const Result reg = cli({"--chip", "QM5360_EVB_v2_0", "read", "MRCONF13"});
    QCOMPARE(reg.code, 2);
    QCOMPARE(reg.err,
             QByteArray("velbrook-cli: no register \"MRCONF13\" on QM5360_EVB_v2_0; "
                        "nearest: MRCONF1, MRCONF10, MRCONF11\n"));
    const Result field = cli({"--chip", "QM5360_EVB_v2_0", "get", "MRCONF2.DedTime"});
    QCOMPARE(field.code, 2);
    // Just the beginning is compared: the first suggestion must be the field meant, and the ones
    // after it are left open.
    QVERIFY(field.err.startsWith(
        "velbrook-cli: no field \"DedTime\" in MRCONF2; nearest: MRCONF2.DeadTime"));
    const Result chip = cli({"--chip", "QS862", "read", "all"});
    QCOMPARE(chip.code, 2);
    QCOMPARE(chip.err,
             QByteArray("velbrook-cli: unknown chip \"QS862\"; nearest: QS8620, QS8610, "
                        "QH9730\n"));
    QCOMPARE(m_board->received(), QByteArray());
}

// Differs from silenceAfterHandshake(): here even the handshake gets no answer, so no board counts
// as found and the code is 3, not 1.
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

// No --chip is given, and so no start-up is sent: the frame follows the handshake directly. The
// text "E 1 10 3 0" goes out as the letter with the first field right after it, and each field
// ends with a line feed.
void TestCli::rawPrintsTheReplyLines()
{
    m_chip->setRegisterValue(0x03, 0x41);
    const Result r = cli({"--trace", "raw", "E 1 10 3 0"});
    QCOMPARE(r.code, 0);
    QCOMPARE(m_board->received(), QByteArray("AE1\n10\n3\n0\n"));
    // With n = 1 the board answers n + 1 = 2 lines, and standard output holds nothing else: the
    // trace goes to the error stream.
    QCOMPARE(r.out.count('\n'), 2);
    // The trace: handshake, its answer, the verification, the frame and two lines.
    QVERIFY(r.err.contains("out  E 1 10 3 0"));
}

void TestCli::portsAndIdentifyNameTheBoard()
{
    const QByteArray port = m_server->path().toUtf8();
    const Result ports = cli({"ports"});
    QCOMPARE(ports.code, 0);
    QVERIFY2(ports.out.contains(port + " (Arduino-compatible interface board (--port)): verified"),
             ports.out.constData());
    const Result identify = cli({"--json", "identify"});
    QCOMPARE(identify.code, 0);
    QVERIFY(identify.out.contains("\"board\": \"Motor Driver\""));
    // One handshake from each of the two runs, since every start of the program looks for the
    // board again.
    QVERIFY(identify.out.contains("58213"));
    // Only the handshakes: neither command talks to a chip.
    QCOMPARE(m_board->received(), QByteArray("AA"));
}

// Help and an unknown command are both settled before a port is opened, as the empty log at the
// end shows for all four runs.
void TestCli::helpForEachCommand()
{
    const Result help = cli({"set", "--help"});
    QCOMPARE(help.code, 0);
    QVERIFY(help.out.startsWith("Usage: velbrook-cli [options] --chip NAME set REG.FIELD VALUE\n"));
    QVERIFY(help.out.contains("a bare number is decimal"));
    // Each command's base for a bare number, and raw's commands with their reply lines.
    const Result tool = cli({"--help"});
    QVERIFY(tool.out.contains("Numbers: a register value (write) is hexadecimal, with or without "
                              "0x; a field value (set), a raw field and the milliseconds of "
                              "--settle and --timeout are decimal, hexadecimal with 0x"));
    const Result raw = cli({"raw", "--help"});
    // The leading and closing line feeds pin the whole table row, with its column spacing, and not
    // merely the words in it.
    QVERIFY(raw.out.contains("\n  E n, chip select, first byte, n data bytes    n + 1 lines\n"));
    QVERIFY(raw.out.contains("\n  F pin, mode                                   no reply\n"));
    const Result unknown = cli({"reed", "all"});
    QCOMPARE(unknown.code, 2);
    QCOMPARE(unknown.err,
             QByteArray("velbrook-cli: unknown command \"reed\"; nearest: read, "
                        "raw, get\n"));
    QCOMPARE(m_board->received(), QByteArray());
}

// A --port path that is not there is named with its reason, as is every
// port the search tried, in the order given.
void TestCli::portsNameEveryPathTried()
{
    // Nothing creates this file, so the path is sure to be missing while its folder exists.
    const QString missing = m_dir.filePath(QStringLiteral("ttyACM7"));
    const Result alone = cliOn({"--port", missing, "ports"});
    QCOMPARE(alone.code, 3);
    QCOMPARE(alone.out, "Ports tried:\n  " + missing.toUtf8() + ": no such port\n");
    const Result read = cliOn({"--port", missing, "--chip", "QM5360_EVB_v2_0", "read", "all"});
    QCOMPARE(read.code, 3);
    QCOMPARE(read.err,
             "velbrook-cli: no interface board answered. Ports tried: " + missing.toUtf8()
                 + ": no such port\n");

    const QByteArray port = m_server->path().toUtf8();
    // One port that answers is enough for code 0; the missing one is still listed, and first,
    // because it was given first.
    const Result both = cliOn({"--port", missing, "--port", m_server->path(), "ports"});
    QCOMPARE(both.code, 0);
    QCOMPARE(both.out,
             "Ports tried:\n  " + missing.toUtf8() + ": no such port\n  " + port
                 + " (Arduino-compatible interface board (--port)): verified\n");
    const Result json = cliOn({"--port", missing, "--json", "ports"});
    QCOMPARE(json.code, 3);
    QVERIFY2(json.out.contains("\"outcome\": \"no such port\""), json.out.constData());
    // Four runs, one handshake: the board's port was named in just one of them, and the others had
    // no port to send to.
    QCOMPARE(m_board->received(), QByteArray("A"));
}

// Every SPI chip answers each frame with its status byte; the windows show
// it after every frame, and so do read's rows and its JSON.
void TestCli::readShowsTheStatusByte_data()
{
    // Each row gives a register and the output expected for it up to the status. The status is
    // left out because it comes from the chip model after the run.
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("reg");
    QTest::addColumn<QByteArray>("row"); // the row before its status
    QTest::newRow("QM5360's GSDAT") << "QM5360_EVB_v2_0"
                                    << "MRCONF3" << QByteArray("MRCONF3  0x03  0x41");
    QTest::newRow("QH9730") << "QH9730"
                            << "CONFIG" << QByteArray("CONFIG  0x3F  0x1230");
    QTest::newRow("QS8620") << "QS8620"
                            << "CR2" << QByteArray("CR2  0x02  0x41");
    QTest::newRow("QS8610") << "QS8610"
                            << "CR2" << QByteArray("CR2  0x02  0x41");
}

// Gives the chip a fault and a register value, then expects the status the model reports in the
// plain row, in the JSON and beside each register of "read all". The later runs are compared with
// the text taken after the first one, so they also show that another start-up and more reads leave
// the status as it was.
void TestCli::readShowsTheStatusByte()
{
    QFETCH(QString, chip);
    QFETCH(QString, reg);
    QFETCH(QByteArray, row);
    // The status as the chip gives it once the start-up has gone out, which
    // the reads do not change.
    std::function<quint32()> status;
    if (chip == QLatin1String("QM5360_EVB_v2_0")) {
        m_chip->latchFaults(0x11, 0x01);
        m_chip->setRegisterValue(0x03, 0x41);
        status = [this] {
            return quint32(m_chip->status());
        };
    } else if (chip == QLatin1String("QH9730")) {
        installChip(chip);
        m_qh9730->setFaults(0x0004);
        m_qh9730->setRegisterValue(0x3F, 0x1230);
        status = [this] {
            return quint32(m_qh9730->status());
        };
    } else {
        installChip(chip);
        // The two steppers keep the status register used here at different addresses; the same
        // fault bit is set in whichever one applies.
        const quint8 sr1 = chip == QLatin1String("QS8620") ? 0x08 : 0x05;
        m_stepper->setFaultBits(sr1, 0x20);
        m_stepper->setRegisterValue(0x02, 0x41);
        // sr1 is captured by value because it is local to this branch, while the function is
        // called after the branch has ended.
        status = [this, sr1] {
            return quint32(m_stepper->registerValue(sr1));
        };
    }
    const Result plain = cli({"--chip", chip, "read", reg});
    QCOMPARE(plain.code, 0);
    // A status of zero would prove little, since a program that printed a constant 0x0 would pass
    // too.
    QVERIFY(status() != 0);
    const QByteArray text = "0x" + QByteArray::number(status(), 16);
    QCOMPARE(plain.out, row + "  status " + text + '\n');
    const Result json = cli({"--chip", chip, "--json", "read", reg});
    QCOMPARE(json.code, 0);
    QVERIFY2(json.out.contains("\"status\": \"" + text + "\""), json.out.constData());
    // Read All: one status with every register.
    const Result all = cli({"--chip", chip, "--json", "read", "all"});
    QCOMPARE(all.code, 0);
    // Counted rather than compared value by value: as many "status" entries as "register" entries
    // means that no register came without one.
    QCOMPARE(all.out.count("\"status\": "), all.out.count("\"register\": "));
}

// The QS8620's CR4A has a write address the board cannot send: a load of a
// dumped file writes every other register and compares CR4A instead.
void TestCli::qs8620RoundTripComparesCr4a()
{
    installChip(QStringLiteral("QS8620"));
    m_stepper->setRegisterValue(0x03, 0x5);
    const QString file = m_dir.filePath(QStringLiteral("qs8620.csv"));
    QCOMPARE(cli({"--chip", "QS8620", "dump", file}).code, 0);
    // Put back to 0 after the dump, so the 0x5 found later can only have come from the load.
    m_stepper->setRegisterValue(0x03, 0x0);
    m_board->clearLog();
    const Result load = cli({"--chip", "QS8620", "load", file});
    QCOMPARE(load.err, QByteArray());
    QCOMPARE(load.code, 0);
    QCOMPARE(int(m_stepper->registerValue(0x03)), 0x5);
    QVERIFY2(load.out.endsWith("CR7   0x07  0x0   ok\n"
                               "CR4A  0x14  0x0   not writable through the board; the board "
                               "holds the file's value\n"),
             load.out.constData());
    // CR7 written (0x70) and read back, then CR4A only read (0x14 = 20),
    // never written (320, whose low byte would write CR4).
    const QByteArray received = m_board->received();
    // A stepper register is written at its address times 16: CR7 is 7 x 16 = 112. Then come two
    // read frames of address 7 for the read-back, and two of address 20 for CR4A. The log must end
    // there, so a write of CR4A after its comparison would be seen as well.
    QVERIFY(received.endsWith("E1\n10\n112\n0\nE1\n10\n7\n0\nE1\n10\n7\n0\n"
                              "E1\n10\n20\n0\nE1\n10\n20\n0\n"));
    QVERIFY(!received.contains("E1\n10\n320\n"));
    // 320's low byte is CR4's write address: CR4 is written once, for itself.
    QCOMPARE(received.count("E1\n10\n64\n"), 1);

    // A file whose CR4A differs from the board's: the others are written,
    // and the load says so and fails.
    QFile csv(file);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QByteArray bytes = csv.readAll();
    // Closed before it is opened again for writing: a QFile that is already open refuses a second
    // open().
    csv.close();
    bytes.replace("0x14,CR4A,0x0\r\n", "0x14,CR4A,0x3\r\n");
    // CR3 is changed along with CR4A, so the test can tell "the other registers were written and
    // the load still failed" from "the load stopped at the mismatch". The first case leaves 0x6 in
    // CR3, the second could leave 0x5.
    bytes.replace("0x03,CR3,0x5\r\n", "0x03,CR3,0x6\r\n");
    QVERIFY(csv.open(QIODevice::WriteOnly | QIODevice::Truncate));
    csv.write(bytes);
    csv.close();
    const Result differs = cli({"--chip", "QS8620", "load", file});
    QCOMPARE(differs.code, 1);
    QCOMPARE(differs.err,
             QByteArray("velbrook-cli: CR4A is not writable through the board, and "
                        "the board holds 0x0, not the file's 0x3\n"));
    QVERIFY(differs.out.contains("CR4A  0x14  0x0   not writable through the board; the board "
                                 "holds 0x0, the file 0x3\n"));
    QCOMPARE(int(m_stepper->registerValue(0x03)), 0x6);
    QCOMPARE(int(m_stepper->registerValue(0x14)), 0x0);
}

// What the board cannot take whole is refused before anything is sent;
// the board's own firmware would drop it, or wait for the rest and take the
// next command's bytes for it.
void TestCli::rawRefusesWhatTheBoardCannotTake_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("reason");
    // Shared by several messages. In the rows below, `+` binds tighter than `<<`, so each text is
    // joined into one QByteArray before it goes into the column.
    const QByteArray e = "n, chip select, first byte, n data bytes";
    QTest::newRow("E a field short")
        << "E 1 10 19"
        << "\"E 1 10 19\" does not fit the board's E command: with n = 1 it takes 4 fields (" + e
            + "), not 3; nothing was sent.";
    QTest::newRow("E a field too many")
        << "E 1 10 19 0 5"
        << "\"E 1 10 19 0 5\" does not fit the board's E command: with n = 1 it takes 4 fields ("
            + e + "), not 5; nothing was sent.";
    // Without fields n is unknown, so the message can name just the minimum, the 4 fields of n =
    // 1.
    QTest::newRow("E without fields")
        << "E"
        << "\"E\" does not fit the board's E command: it takes at least 4 fields (" + e
            + "), not 0; nothing was sent.";
    // Six fields would be the right number for n = 3 by the rule 3 + n. The command must be
    // refused for n itself, not for its count.
    QTest::newRow("E with n = 3") << "E 3 10 19 0 0 0"
                                  << QByteArray("\"E 3 10 19 0 0 0\" does not fit the board's E "
                                                "command: n is 1 or 2, not 3; nothing was sent.");
    QTest::newRow("F a stray field") << "F 10 0 7"
                                     << QByteArray("\"F 10 0 7\" does not fit the board's F "
                                                   "command: it takes 2 fields (pin, mode), not "
                                                   "3; nothing was sent.");
    QTest::newRow("A with a field") << "A 1"
                                    << QByteArray("\"A 1\" does not fit the board's A command: it "
                                                  "takes no fields, not 1; nothing was sent.");
    QTest::newRow("W without its data byte")
        << "W 112 1 1"
        << QByteArray("\"W 112 1 1\" does not fit the board's W command: with n = 1 it takes 4 "
                      "fields (device address, register, n, n data bytes), not 3; nothing was "
                      "sent.");
    QTest::newRow("R without n") << "R 112 1"
                                 << QByteArray("\"R 112 1\" does not fit the board's R command: "
                                               "it takes 3 fields (device address, register, n), "
                                               "not 2; nothing was sent.");
    QTest::newRow("unknown letter")
        << "X 1"
        << QByteArray("the interface board has no command \"X\" (it takes A, F, G, H, I, J, K, "
                      "L, M, Q, S, T, B, E, R, W); nothing was sent.");
    QTest::newRow("negative field") << "F 10 -1"
                                    << QByteArray("\"-1\" is no field: a decimal number "
                                                  "(hexadecimal with 0x) from 0 to 4294967295; "
                                                  "nothing was sent.");
    // 4294967296 is 2^32, one more than an unsigned 32-bit number holds. Cut to 32 bits it would
    // become 0, a different and valid field.
    QTest::newRow("field beyond 32 bits") << "H 4294967296"
                                          << QByteArray("\"4294967296\" is no field: a decimal "
                                                        "number (hexadecimal with 0x) from 0 to "
                                                        "4294967295; nothing was sent.");
}

// Code 2, for a wrong command line, and an empty log: the raw text is checked in full before the
// program looks for the board, so not even the handshake goes out.
void TestCli::rawRefusesWhatTheBoardCannotTake()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, reason);
    const Result r = cli({"raw", command});
    QCOMPARE(r.code, 2);
    QCOMPARE(r.err, "velbrook-cli: " + reason + '\n');
    QVERIFY(r.out.isEmpty());
    QCOMPARE(m_board->received(), QByteArray());
}

// raw reads the lines its command is answered with and no more: no
// time-out waited out after a whole reply, and one that does not come whole
// is a failure.
void TestCli::rawReadsExactlyItsReplyLines_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("fault"); // "", "silent", "cut second line"
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("reason");
    const QString qm = QStringLiteral("QM5360_EVB_v2_0");
    QTest::newRow("F: none") << qm << "F 10 0"
                             << "" << QByteArray("F10\n0\n") << 0 << 0 << QByteArray();
    // Here the command is itself an A, so the board sees "AA": the program's handshake and then
    // the raw command.
    QTest::newRow("A: one") << qm << "A"
                            << "" << QByteArray("A") << 1 << 0 << QByteArray();
    QTest::newRow("H: one") << qm << "H 4"
                            << "" << QByteArray("H4\n") << 1 << 0 << QByteArray();
    QTest::newRow("T: one") << qm << "T"
                            << "" << QByteArray("T") << 1 << 0 << QByteArray();
    QTest::newRow("E n = 1: two") << qm << "E 1 10 3 0"
                                  << "" << QByteArray("E1\n10\n3\n0\n") << 2 << 0 << QByteArray();
    // E is answered with n + 1 lines, so n = 2 gives three; the R row below has the same n and
    // gets two.
    QTest::newRow("E n = 2: three")
        << "QH9730"
        << "E 2 10 66 0 0"
        << "" << QByteArray("E2\n10\n66\n0\n0\n") << 3 << 0 << QByteArray();
    QTest::newRow("R n = 2: two") << "QP6470"
                                  << "R 112 33 2"
                                  << "" << QByteArray("R112\n33\n2\n") << 2 << 0 << QByteArray();
    QTest::newRow("W: none") << "QP6470"
                             << "W 112 1 1 128"
                             << "" << QByteArray("W112\n1\n1\n128\n") << 0 << 0 << QByteArray();
    QTest::newRow("silent after the handshake")
        << qm << "E 1 10 3 0"
        << "silent" << QByteArray("E1\n10\n3\n0\n") << 0 << 1
        << QByteArray("reply line 1 of 2 did not come from the board");
    // The first line came whole and is still printed, so the output has one line although the run
    // fails.
    QTest::newRow("second line cut") << qm << "E 1 10 3 0"
                                     << "cut second line" << QByteArray("E1\n10\n3\n0\n") << 1 << 1
                                     << QByteArray("reply line 2 of 2 did not come from the board");
}

void TestCli::rawReadsExactlyItsReplyLines()
{
    QFETCH(QString, chip);
    QFETCH(QString, command);
    QFETCH(QString, fault);
    QFETCH(QByteArray, sent);
    QFETCH(int, lines);
    QFETCH(int, code);
    QFETCH(QByteArray, reason);
    if (chip != QLatin1String("QM5360_EVB_v2_0"))
        installChip(chip);
    if (fault == QLatin1String("silent")) {
        silenceAfterHandshake();
    } else if (!fault.isEmpty()) {
        // As in silenceAfterHandshake(), a plain pointer and a listener called before the board
        // acts, so the cut applies to the reply of this very command. Limiting it to E leaves the
        // handshake's answer whole, without which the run would end before the raw command.
        sim::VirtualBoard *board = m_board.get();
        m_board->setCommandListener([board](const sim::ReceivedCommand &c) {
            if (c.letter == 'E')
                board->cutNextReply(1);
        });
    }
    // The trace shows what the exit code cannot: whether the program went on waiting after the
    // last line that was due.
    const Result r = cli({"--trace", "raw", command});
    QCOMPARE(r.code, code);
    QCOMPARE(r.out.count('\n'), lines);
    QCOMPARE(m_board->received(), "A" + sent);
    // The trace's last entry: the command's last reply line, or the command
    // itself when none is due; a time-out only where a line did not come.
    const QByteArrayList trace = r.err.trimmed().split('\n');
    if (code == 0) {
        QVERIFY2(!r.err.contains("time-out"), r.err.constData());
        // " in " marks a line received. If the command has a reply, the trace must end with it; if
        // not, with the command sent.
        QCOMPARE(trace.last().contains(" in "), lines > 0);
    } else {
        QCOMPARE(trace.last(), "velbrook-cli: " + reason);
        // In the silent row two lines are due and both are missing, yet one time-out is allowed:
        // after the first missing line the program must not wait for the second.
        QCOMPARE(r.err.count("time-out"), 1);
    }
}

// A board that verifies and then answers nothing: load, write and set stop
// at the first exchange that got no reply, and say that no reply came.
void TestCli::silentBoardStopsAtTheFirstWrite_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("frames"); // every frame after the start-up
    QTest::addColumn<QByteArray>("reason");
    const QString qm = QStringLiteral("QM5360_EVB_v2_0");
    QTest::newRow("load") << qm << QStringList {"--chip", qm, "load", "%file"}
                          << QByteArray("Address,Data\r\n0x00,0x5\r\n0x01,0x6\r\n0x02,0x7\r\n")
                          << QByteArray("E1\n10\n128\n5\n")
                          << QByteArray("MRCONF0: the write went out, but no reply came from the "
                                        "board; load stopped there, 2 more registers not written");
    // CR1's write address is 1 x 16 = 16 and its value 0x10 is 16 too, hence the two equal fields.
    QTest::newRow("load, a stepper's write needing no reply")
        << "QS8620" << QStringList {"--chip", "QS8620", "load", "%file"}
        << QByteArray("Address,Register Name,Data\r\n0x01,CR1,0x10\r\n0x02,CR2,0x1\r\n")
        << QByteArray("E1\n10\n16\n16\n")
        << QByteArray("CR1: the write went out, but no reply came from the board; load stopped "
                      "there, 1 more register not written");
    QTest::newRow("write") << qm << QStringList {"--chip", qm, "write", "MRCONF3", "41"}
                           << QByteArray() << QByteArray("E1\n10\n131\n65\n")
                           << QByteArray("MRCONF3: the write went out, but no reply came from the "
                                         "board");
    // `set` starts by reading the register, to keep the bits outside the field. It stops at that
    // read, and nothing is written on the strength of a value that never came.
    QTest::newRow("set") << qm << QStringList {"--chip", qm, "set", "MRCONF2.DeadTime", "3.1"}
                         << QByteArray() << QByteArray("E1\n10\n2\n0\n")
                         << QByteArray("MRCONF2: no reply came from the board");
    // No contents are given, so "%file" is just the path to dump to. The first read, of register
    // 0, is already the end.
    QTest::newRow("dump") << qm << QStringList {"--chip", qm, "dump", "%file"} << QByteArray()
                          << QByteArray("E1\n10\n0\n0\n")
                          << QByteArray("MRCONF0: no reply came from the board");
}

void TestCli::silentBoardStopsAtTheFirstWrite()
{
    QFETCH(QString, chip);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, frames);
    QFETCH(QByteArray, reason);
    if (chip != QLatin1String("QM5360_EVB_v2_0"))
        installChip(chip);
    QVERIFY(withFile(file, &arguments));
    // Set after the chip is installed and before the program starts; the handshake is still
    // answered, so the failure is code 1, not the 3 of a board that was not found.
    silenceAfterHandshake();
    const Result r = cli(arguments);
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err, "velbrook-cli: " + reason + '\n');
    const QByteArray received = m_board->received();
    // Skips the handshake and the start-up, neither of which holds an E. The position must be
    // above 0: -1 would mean that no frame was sent, and 0 that no handshake came first.
    const int firstFrame = received.indexOf('E');
    QVERIFY(firstFrame > 0);
    // Everything from the first frame to the end of the log, so a repeated or following frame
    // fails the test.
    QCOMPARE(received.mid(firstFrame), frames);
}

// A bare number has its command's base (write: hexadecimal, as the register
// tables show values; set and raw: decimal), and 0x marks hexadecimal in all.
void TestCli::numbersInEachCommandsBase_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("frame");
    const QString qm = QStringLiteral("QM5360_EVB_v2_0");
    // 41 read as hexadecimal is 65, the same frame as with 0x41. Read as decimal it would send 41.
    QTest::newRow("write, bare: hexadecimal")
        << QStringList {"--chip", qm, "write", "MRCONF3", "41"} << QByteArray("E1\n10\n131\n65\n");
    QTest::newRow("write, 0x") << QStringList {"--chip", qm, "write", "MRCONF3", "0x41"}
                               << QByteArray("E1\n10\n131\n65\n");
    // The register holds 0 in its other bits on a fresh board, so the value written is the field's
    // 10 alone. 0xa in the next row gives the same frame.
    QTest::newRow("set, bare: decimal")
        << QStringList {"--chip", qm, "set", "MRCONF3.Softstart", "10"}
        << QByteArray("E1\n10\n131\n10\n");
    QTest::newRow("set, 0x") << QStringList {"--chip", qm, "set", "MRCONF3.Softstart", "0xa"}
                             << QByteArray("E1\n10\n131\n10\n");
    QTest::newRow("raw, bare: decimal")
        << QStringList {"raw", "E 1 10 19 0"} << QByteArray("E1\n10\n19\n0\n");
    // The bases mix within one command: 0x13 is 19, while the bare 10 stays ten.
    QTest::newRow("raw, 0x") << QStringList {"raw", "E 0x1 10 0x13 0"}
                             << QByteArray("E1\n10\n19\n0\n");
    // 0x12c is 256 + 32 + 12 = 300, the same time-out cliOn() gives in decimal.
    QTest::newRow("--timeout in 0x")
        << QStringList {"--timeout", "0x12c", "raw", "H 4"} << QByteArray("H4\n");
}

void TestCli::numbersInEachCommandsBase()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, frame);
    const Result r = cli(arguments);
    // Compared first, so a refused number shows its message in the test's output and not just a
    // code.
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.code, 0);
    QVERIFY2(m_board->received().contains(frame), m_board->received().constData());
}

// The commands on the board's own pins: exactly the commands each sends after
// the handshake, and what it prints.
void TestCli::pinCommandsSendTheirCommands_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("printed");

    QTest::newRow("drive high by name")
        << "QM5360_EVB_v2_0" << QStringList {"pin", "EN", "high"} << QByteArray("F6\n0\nG6\n1\n1\n")
        << QByteArray("EN  6  high\n");
    QTest::newRow("drive low by number")
        << "QM5360_EVB_v2_0" << QStringList {"pin", "6", "LOW"} << QByteArray("F6\n0\nG6\n0\n1\n")
        << QByteArray("EN  6  low\n");
    // The same name is pin 2 on this board and pin 6 on the other revision, so the number must
    // come from the board chosen with --chip.
    QTest::newRow("the other revision's pin")
        << "QM5360_EVB_v1_0" << QStringList {"pin", "EN", "high"} << QByteArray("F2\n0\nG2\n1\n1\n")
        << QByteArray("EN  2  high\n");
    QTest::newRow("read by role") << "QS8610" << QStringList {"pin", "errb", "read"}
                                  << QByteArray("H5\n") << QByteArray("ERRB  5  1\n");
    QTest::newRow("mode") << "QS8610" << QStringList {"pin", "DIR", "input"}
                          << QByteArray("F2\n1\n") << QByteArray("DIR  2  input\n");
    QTest::newRow("pullup") << "QS8610" << QStringList {"pin", "RHB", "pullup"}
                            << QByteArray("F4\n2\n") << QByteArray("RHB  4  pullup\n");
    // The highest reading, 1023, is shown as 5.000 V at the pin and 12.000 V on the board's own
    // scale, whose full scale is the 12.0 that pinsAndListAskNoBoard() finds in the JSON.
    QTest::newRow("analog input") << "QM3140" << QStringList {"pin", "ADP1", "read"}
                                  << QByteArray("H15\n")
                                  << QByteArray("ADP1  15  1023  5.000 V  12.000 V\n");
    QTest::newRow("pwm") << "QS8610" << QStringList {"pwm", "NXT", "1000", "50"}
                         << QByteArray("F3\n0\nI3\nK3\n1000\n50\n1\n")
                         << QByteArray("NXT  3  1000 Hz  50 %\n");
    // 0x3e8 is 1000 and 0x32 is 50. The pin is given by its other name, STEP, and printed as NXT.
    QTest::newRow("pwm, hexadecimal")
        << "QS8610" << QStringList {"pwm", "STEP", "0x3e8", "0x32"}
        << QByteArray("F3\n0\nI3\nK3\n1000\n50\n1\n") << QByteArray("NXT  3  1000 Hz  50 %\n");
    // The QM4250 and QM3140 windows run their PWM with flag 0.
    QTest::newRow("pwm, the board's flag")
        << "QM4250" << QStringList {"pwm", "PWM", "20000", "30"}
        << QByteArray("F3\n0\nI3\nK3\n20000\n30\n0\n") << QByteArray("PWM  3  20000 Hz  30 %\n");
    // No F first: the pin is just driven low, which ends the PWM.
    QTest::newRow("pwm off") << "QS8610" << QStringList {"pwm", "NXT", "off"}
                             << QByteArray("G3\n0\n1\n") << QByteArray("NXT  3  off\n");
    QTest::newRow("json") << "QS8610" << QStringList {"--json", "pin", "ERRB", "read"}
                          << QByteArray("H5\n")
                          << QByteArray("{\n    \"number\": 5,\n    \"pin\": \"ERRB\",\n"
                                        "    \"value\": 1\n}\n");
}

void TestCli::pinCommandsSendTheirCommands()
{
    QFETCH(QString, chip);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, printed);
    auto *firmware = m_board->firmware<sim::InterfaceFirmware>();
    // Levels for the rows that read: pin 5 high gives ERRB its 1, and 5.0 V on pin 15 gives ADP1
    // the highest reading. Rows that drive pins are not affected.
    firmware->setInputLevel(5, true);
    firmware->setAnalogVolts(15, 5.0);
    // The chip is named on the command line only; the board keeps the QM5360 from init(). That
    // does not matter here, because these commands address the interface board's pins and never
    // the chip's registers.
    const Result r = cli(QStringList {"--chip", chip} + arguments);
    QVERIFY2(r.code == 0, r.err.constData());
    QCOMPARE(m_board->received(), "A" + sent);
    QCOMPARE(r.out, printed);
}

// The motor started by two commands, then its speed: the board keeps its
// state between runs on the terminal, as a board whose port does not reset it.
void TestCli::tachometerReadsTheRunningMotor()
{
    const QStringList chip {"--chip", "QM5360_EVB_v2_0"};
    QCOMPARE(cli(chip + QStringList {"pwm", "PWM", "1000", "50"}).code, 0);
    QCOMPARE(cli(chip + QStringList {"pin", "EN", "high"}).code, 0);
    m_board->clearLog();
    const quint32 period = m_chip->fgPeriodUs();
    // Shows that the two commands did start the motor, and guards the divisions by `period` below.
    QVERIFY(period > 0);
    const Result r = cli(chip + QStringList {"--json", "tach"});
    QVERIFY2(r.code == 0, r.err.constData());
    QCOMPARE(m_board->received(), QByteArray("AF4\n1\nS4\nT"));
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    // toInt() gives 0 for a number that is not whole, so these checks also require the program to
    // print whole numbers, rounded down as the integer divisions here do.
    QCOMPARE(o.value("period_us").toInt(), int(period));
    QCOMPARE(o.value("hz").toInt(), int(1000000 / period));
    // The window's pole-pair setting starts at 2.
    QCOMPARE(o.value("pole_pairs").toInt(), 2);
    // A minute is 60000000 us, and there is one FG period per pole pair in each turn. With a
    // period of 1000 us and 2 pole pairs that makes 60000 / 2 = 30000 RPM; with the 4 given
    // further down it would be 15000.
    QCOMPARE(o.value("rpm").toInt(), int(60000000 / period / 2));
    const Result four = cli(chip + QStringList {"tach", "4"});
    QCOMPARE(four.code, 0);
    QVERIFY2(four.out.contains(
                 QStringLiteral("speed      %1 RPM\n").arg(60000000 / period / 4).toUtf8()),
             four.out.constData());
}

// The reasons are parts of the messages, not whole texts, because some of them go on with a list
// or a hint.
void TestCli::pinCommandRefusalsSendNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("reason");

    QTest::newRow("unknown pin") << QStringList {"--chip", "QS8610", "pin", "EN", "high"}
                                 << QByteArray("no pin \"EN\" on the QS8610 board");
    QTest::newRow("unknown action") << QStringList {"--chip", "QS8610", "pin", "DIR", "toggle"}
                                    << QByteArray("\"toggle\": a pin goes high or low");
    QTest::newRow("pin number of no pin") << QStringList {"--chip", "QS8610", "pin", "9", "high"}
                                          << QByteArray("no pin \"9\" on the QS8610 board");
    // 101 is one above the highest duty, 100 %.
    QTest::newRow("duty too high") << QStringList {"--chip", "QS8610", "pwm", "NXT", "1000", "101"}
                                   << QByteArray("\"101\" is no duty");
    QTest::newRow("frequency no number")
        << QStringList {"--chip", "QS8610", "pwm", "NXT", "fast", "10"}
        << QByteArray("\"fast\" is no frequency");
    QTest::newRow("pwm short") << QStringList {"--chip", "QS8610", "pwm", "NXT", "1000"}
                               << QByteArray(
                                      "usage: velbrook-cli --chip NAME pwm PIN FREQ DUTY|off");
    QTest::newRow("no tachometer") << QStringList {"--chip", "QS8610", "tach"}
                                   << QByteArray("the QS8610 board has no FG tachometer");
    QTest::newRow("no pole pairs") << QStringList {"--chip", "QM5360_EVB_v2_0", "tach", "0"}
                                   << QByteArray("at least one pole pair");
    // The QM4250 is a known board for pin and pwm, as the PWM row with flag 0 shows, but it has no
    // register table, so register commands treat its name as unknown.
    QTest::newRow("a board without registers")
        << QStringList {"--chip", "QM4250", "read", "all"} << QByteArray("unknown chip \"QM4250\"");
    QTest::newRow("unknown board")
        << QStringList {"--chip", "QX1", "pins"} << QByteArray("unknown chip \"QX1\"");
    // The opposite case to the QM4250: the QP6470 has registers to read but no pins on its board.
    QTest::newRow("board without pins")
        << QStringList {"--chip", "QP6470", "pin", "1", "read"} << QByteArray("(it has none)");
}

void TestCli::pinCommandRefusalsSendNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, reason);
    const Result r = cli(arguments);
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(reason), r.err.constData());
    QCOMPARE(m_board->received(), QByteArray());
}

// These answers come from the program's own tables, so the board's log must still be empty after
// all four runs.
void TestCli::pinsAndListAskNoBoard()
{
    const Result pins = cli({"--chip", "QS8620", "pins"});
    QCOMPARE(pins.code, 0);
    QVERIFY2(pins.out.startsWith("DIR           DIR   5   the chip's direction input\n"
                                 "NXT           STEP  3   "),
             pins.out.constData());
    const Result json = cli({"--chip", "QM3140", "--json", "pins"});
    QCOMPARE(json.code, 0);
    const QJsonObject board = QJsonDocument::fromJson(json.out).object();
    QCOMPARE(board.value("analog").toObject().value("full_scale").toDouble(), 12.0);
    QCOMPARE(board.value("pins").toArray().size(), 5);

    const Result list = cli({"--chip", "QM5360_EVB_v2_0", "--json", "list"});
    QCOMPARE(list.code, 0);
    // The list is in register order, which is why MRCONF2 can be taken by its position, 2.
    const QJsonArray registers = QJsonDocument::fromJson(list.out).array();
    QCOMPARE(registers.size(), 31);
    const QJsonObject mrconf2 = registers.at(2).toObject();
    QCOMPARE(mrconf2.value("register").toString(), QStringLiteral("MRCONF2"));
    QCOMPARE(mrconf2.value("access").toString(), QStringLiteral("RW"));
    QJsonObject deadTime;
    // Looks for the field by name, since its place in the array is not promised. If it is not
    // found, deadTime stays empty and the comparisons after the loop fail.
    for (const QJsonValue field : mrconf2.value("fields").toArray()) {
        if (field.toObject().value("field").toString() == QLatin1String("MRCONF2.DeadTime"))
            deadTime = field.toObject();
    }
    QCOMPARE(deadTime.value("bits").toString(), QStringLiteral("[4:0]"));
    QCOMPARE(deadTime.value("units").toString(), QStringLiteral("us"));
    // A 5-bit field has 2^5 = 32 values, and here each has its setting. The first, "3.2", belongs
    // to raw 0.
    QCOMPARE(deadTime.value("setting_count").toInt(), 32);
    QCOMPARE(deadTime.value("settings").toArray().first().toString(), QStringLiteral("3.2"));

    const Result plain = cli({"--chip", "QS8610", "list"});
    QCOMPARE(plain.code, 0);
    QVERIFY2(plain.out.contains("\nSR1 "), plain.out.constData());
    QCOMPARE(m_board->received(), QByteArray());
}

void TestCli::silentBoardGivesNoPinReading()
{
    silenceAfterHandshake();
    const Result r = cli({"--chip", "QS8610", "pin", "ERRB", "read"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("ERRB: no reading came from the board"), r.err.constData());
    // The reading was asked for once and not repeated after the time-out.
    QCOMPARE(m_board->received(), QByteArray("AH5\n"));
    // The first run left the board silent. Without this the next handshake would get no answer,
    // and the run would end with code 3 instead of the 1 expected for a missing reading.
    m_board->setSilent(false);
    silenceAfterHandshake();
    const Result tach = cli({"--chip", "QM5360_EVB_v2_0", "tach"});
    QCOMPARE(tach.code, 1);
    QVERIFY2(tach.err.contains("no FG period came from the board"), tach.err.constData());
}

// Gives an empty Result, without starting the program, when the script file cannot be written.
Result TestCli::session(const QByteArray &lines, const QStringList &options, bool viaStdin)
{
    const QStringList chip {QStringLiteral("--chip"), QStringLiteral("QM5360_EVB_v2_0")};
    // Started directly and not through cli(), which has no way to pass standard input. The options
    // must stay the same as those cli() and cliOn() add, or the two ways to feed a session could
    // not be compared.
    if (viaStdin)
        return runProgram(
            QStringLiteral(VELBROOK_CLI),
            QStringList {"--settle", "0", "--timeout", "300", "--port", m_server->path()} + chip
                + options + QStringList {"run", "-"},
            30000, lines);
    const QString path = m_dir.filePath(QStringLiteral("session.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(lines) != lines.size())
        return Result {};
    // Closed before the program starts, so that the lines still in QFile's buffer are on disk when
    // it reads them.
    file.close();
    return cli(chip + options + QStringList {"run", path});
}

// Runs the command for real, so it changes the chip and the pins as the command does, and it
// clears the board's log: a caller that still needs the log must copy it first. It does not check
// the exit code, because some tests want the frames of a command that fails; `alone` hands the
// result out.
QByteArray TestCli::framesAlone(const QStringList &arguments, Result *alone)
{
    // Learnt from a register read, whose log is "A", the start-up, then frames from the first E
    // on. If that E is at index 9, the start-up is the 8 bytes at 1 to 8. When the read fails,
    // m_startUp stays empty, which callers test for, and the next call tries again.
    if (m_startUp.isEmpty()) {
        m_board->clearLog();
        const Result read = cli({"--chip", "QM5360_EVB_v2_0", "read", "MRCONF0"});
        const QByteArray received = m_board->received();
        // The start-up sends no register frame, and each of those starts with E.
        if (read.code == 0 && received.startsWith('A') && received.indexOf('E') > 1)
            m_startUp = received.mid(1, received.indexOf('E') - 1);
    }
    m_board->clearLog();
    const Result r = cli(QStringList {"--chip", "QM5360_EVB_v2_0"} + arguments);
    if (alone)
        *alone = r;
    QByteArray received = m_board->received();
    if (received.startsWith('A'))
        received.remove(0, 1);
    // Removed where it is present, not taken for granted: pin and raw commands go straight from
    // the handshake to their own bytes.
    if (!m_startUp.isEmpty() && received.startsWith(m_startUp))
        received.remove(0, m_startUp.size());
    return received;
}

// Each line prints what its command prints alone, and the board gets one
// handshake and one start-up for the whole run, then each line's own frames.
void TestCli::sessionPrintsWhatEachLinePrintsAlone()
{
    const QString csv = m_dir.filePath(QStringLiteral("session.csv"));
    // Each pair is a session line and the arguments of the same command run alone; an empty list
    // marks a line that does nothing. The lines differ in form on purpose: tabs and outer blanks,
    // both kinds of quotes, --json for one line, and a --chip that repeats the run's own.
    const QList<QPair<QByteArray, QStringList>> lines {
        {"# the motor's set-up", {}},
        {"read MRCONF0", {"read", "MRCONF0"}},
        {"", {}},
        {"set MRCONF0.Direction Reverse", {"set", "MRCONF0.Direction", "Reverse"}},
        {"  get\tMRCONF0.Direction  ", {"get", "MRCONF0.Direction"}},
        {"write MRCONF5 12", {"write", "MRCONF5", "12"}},
        {"--json get MRCONF2.DeadTime", {"--json", "get", "MRCONF2.DeadTime"}},
        {"get 'MRCONF2.Dead Time'", {"get", "MRCONF2.Dead Time"}},
        {"read all", {"read", "all"}},
        {"   # indented comment", {}},
        {"raw \"E 1 10 3 0\"", {"raw", "E 1 10 3 0"}},
        {"pin EN high", {"pin", "EN", "high"}},
        {"pwm PWM 1000 25", {"pwm", "PWM", "1000", "25"}},
        {"dump " + csv.toUtf8(), {"dump", csv}},
        {"diff " + csv.toUtf8(), {"diff", csv}},
        {"--chip QM5360_EVB_v2_0 read MRCONF5", {"read", "MRCONF5"}},
    };
    QByteArray script;
    for (const auto &line : lines)
        script += line.first + '\n';
    m_board->clearLog();
    const Result run = session(script);
    // Copied now, because init() below replaces the board and its log.
    const QByteArray received = m_board->received();
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.code, 0);

    // The commands alone on a board fresh from power-on, as the session's was.
    cleanup();
    init();
    QByteArray outAlone;
    QByteArray frames;
    // In the session's order, since later lines depend on earlier ones: "get" prints what "set"
    // wrote, and "diff" compares with the file that "dump" made.
    for (const auto &line : lines) {
        if (line.second.isEmpty())
            continue;
        Result alone;
        frames += framesAlone(line.second, &alone);
        QCOMPARE(alone.code, 0);
        outAlone += alone.out;
    }
    QVERIFY(!m_startUp.isEmpty());
    QCOMPARE(run.out, outAlone);
    // The exact log shows that no second handshake and no second start-up stands between the
    // lines' frames.
    QCOMPARE(received, "A" + m_startUp + frames);
}

void TestCli::sessionStopsAtTheFirstFailure_data()
{
    QTest::addColumn<QByteArray>("middle"); // the lines from line 3 on
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<QStringList>("sending"); // the middle's command that sends, alone
    QTest::addColumn<bool>("goesOn"); // the last line, "read MRCONF1", is run

    const QStringList keepGoing {"--keep-going"};
    const QStringList write {"write", "MRCONF3", "0x41"};
    const QByteArray readBack("MRCONF3: wrote 0x41, read back 0x40\n");
    QTest::newRow("read-back differs") << QByteArray("write MRCONF3 0x41") << QStringList() << 1
                                       << "velbrook-cli: line 3: " + readBack << write << false;
    QTest::newRow("read-back differs, --keep-going")
        << QByteArray("write MRCONF3 0x41") << keepGoing << 1 << "velbrook-cli: line 3: " + readBack
        << write << true;
    QTest::newRow("the first failure's code")
        << QByteArray("\n# two failures\nread MRCONF99\nwrite MRCONF3 0x41") << keepGoing << 2
        << "velbrook-cli: line 5: no register \"MRCONF99\" on QM5360_EVB_v2_0; nearest: MRCONF9, "
           "MRCONF0, MRCONF1\nvelbrook-cli: line 6: "
            + readBack
        << write << true;
    QTest::newRow("unknown register stops") << QByteArray("read MRCONF99") << QStringList() << 2
                                            << QByteArray("velbrook-cli: line 3: no register "
                                                          "\"MRCONF99\" on QM5360_EVB_v2_0; "
                                                          "nearest: MRCONF9, MRCONF0, MRCONF1\n")
                                            << QStringList() << false;
    // Refused lines: a wrong command line that sends nothing.
    const QList<QPair<const char *, const char *>> refused {
        {"ports",
         "ports is not a session's line: the session's board is found once for the "
         "run; nothing was sent"},
        {"identify",
         "identify is not a session's line: the session's board is found once for "
         "the run; nothing was sent"},
        {"run other.txt",
         "run is not a session's line: the session's board is found once for "
         "the run; nothing was sent"},
        {"--chip QH9730 read CTRL",
         "--chip QH9730: the run is on QM5360_EVB_v2_0; nothing was "
         "sent"},
        {"--port /dev/null read MRCONF0",
         "--port belongs to the run's command line, not to a "
         "line; nothing was sent"},
        {"--device-id 0x70 read MRCONF0",
         "--device-id belongs to the run's command line, not "
         "to a line; nothing was sent"},
        {"--bogus read MRCONF0", "Unknown option 'bogus'."},
        {"raw \"E 1 10 3 0", "a \" quote is not closed"},
        {"frobnicate", "unknown command \"frobnicate\"; nearest: write, ports, read"},
    };
    for (const auto &[line, reason] : refused)
        QTest::newRow(line) << QByteArray(line) << keepGoing << 2
                            << "velbrook-cli: line 3: " + QByteArray(reason) + '\n'
                            << QStringList() << true;
}

void TestCli::sessionStopsAtTheFirstFailure()
{
    QFETCH(QByteArray, middle);
    QFETCH(QStringList, options);
    QFETCH(int, code);
    QFETCH(QByteArray, err);
    QFETCH(QStringList, sending);
    QFETCH(bool, goesOn);
    // Makes the write of 0x41 to MRCONF3 read back 0x40. Rows without that write are not affected.
    m_chip->setStuckBits(0x03, 0x01);
    // Built from the same commands run alone, in the order of the script. C++ does not fix which
    // of the calls runs first, and it does not matter: each clears the log and returns its own
    // frames, and whichever comes first learns the start-up.
    const QByteArray expected = framesAlone({"read", "MRCONF0"})
        + (sending.isEmpty() ? QByteArray() : framesAlone(sending))
        + (goesOn ? framesAlone({"read", "MRCONF1"}) : QByteArray());
    QVERIFY(!m_startUp.isEmpty());
    const Result first = [this] {
        Result r;
        framesAlone({"read", "MRCONF0"}, &r);
        return r;
    }();
    Result last;
    framesAlone({"read", "MRCONF1"}, &last);

    // The runs above have filled the log; from here it holds the session alone.
    m_board->clearLog();
    const Result r = session("# a session\nread MRCONF0\n" + middle + "\nread MRCONF1\n", options);
    QCOMPARE(r.err, err);
    QCOMPARE(r.code, code);
    QCOMPARE(m_board->received(), "A" + m_startUp + expected);
    QVERIFY2(r.out.startsWith(first.out), r.out.constData());
    // Holds in both directions: MRCONF1's row must close the output when the run goes on, and must
    // not when it stops.
    QCOMPARE(r.out.endsWith(last.out), goesOn);
}

// "-" reads the lines from standard input; lines that never come open no port.
void TestCli::sessionReadsStandardInput()
{
    const QByteArray script("read MRCONF0\n\n--json read MRCONF1\npin EN low\n");
    // The reference for the run on standard input. Both can run on the same board, since the
    // script reads registers and drives EN to one level, which a second run does not change.
    const Result fromFile = session(script);
    QCOMPARE(fromFile.code, 0);
    m_board->clearLog();
    const Result fromStdin = session(script, {}, true);
    QCOMPARE(fromStdin.err, QByteArray());
    QCOMPARE(fromStdin.code, 0);
    QCOMPARE(fromStdin.out, fromFile.out);
    QVERIFY(m_board->received().startsWith("A" + m_startUp));

    m_board->clearLog();
    // Nothing but a comment and a blank line: the program ends well without looking for the board,
    // as the empty log shows.
    const Result empty = session("# nothing to do\n\n", {}, true);
    QCOMPARE(empty.code, 0);
    QCOMPARE(empty.out, QByteArray());
    QCOMPARE(m_board->received(), QByteArray());

    const Result missing = cli({"--chip", "QM5360_EVB_v2_0", "run", m_dir.filePath("none.txt")});
    // A script that cannot be read counts as a failure, 1, like an unreadable register file, and
    // not as a wrong command line.
    QCOMPARE(missing.code, 1);
    QVERIFY2(missing.err.startsWith("velbrook-cli: cannot read "), missing.err.constData());
}

// No board, or one that answers the handshake and then nothing: no line
// after can do anything, so --keep-going stops there too, and the search is
// made once, not again for every line; a silent board is asked nothing more.
void TestCli::sessionWithoutItsBoardStopsEvenWithKeepGoing()
{
    const QString path = m_dir.filePath(QStringLiteral("lines.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("read MRCONF0\nread MRCONF1\npin EN high\n");
    file.close();
    const Result none = cliOn(
        {"--port", "/dev/ttyNONE9", "--chip", "QM5360_EVB_v2_0", "--keep-going", "run", path});
    // 3 even though a line number stands in the message: the code is the one the same command
    // would give alone when no board is found.
    QCOMPARE(none.code, 3);
    QVERIFY2(none.err.startsWith("velbrook-cli: line 1: no interface board answered."),
             none.err.constData());
    QVERIFY2(none.err.contains("/dev/ttyNONE9: no such port"), none.err.constData());
    QCOMPARE(none.err.count('\n'), 1);

    silenceAfterHandshake();
    const Result silent = cli({"--chip", "QM5360_EVB_v2_0", "--keep-going", "run", path});
    // 1 and not 3, because this time the handshake was answered and the board counts as found;
    // what failed is the command after it.
    QCOMPARE(silent.code, 1);
    QVERIFY2(silent.err.startsWith("velbrook-cli: line 1: "), silent.err.constData());
    QCOMPARE(silent.err.count('\n'), 1);
    QVERIFY2(silent.err.contains("no reply"), silent.err.constData());
    QCOMPARE(silent.out, QByteArray());
    // Copied before framesAlone() below clears the log.
    const QByteArray received = m_board->received();
    QCOMPARE(received.count('A'), 1);
    // Line 1's frame is the last thing sent: nothing of lines 2 and 3.
    m_board->setSilent(false);
    // The listener would silence the board again at the next command after the handshake, and
    // framesAlone() learns the start-up only from a read that succeeds.
    m_board->setCommandListener({});
    framesAlone({"read", "MRCONF0"}); // learns the start-up
    // The start-up, then line 1's first frame, which got no reply.
    QCOMPARE(received, "A" + m_startUp + "E1\n10\n0\n0\n");
}

// The guiless form sets up a QCoreApplication, so the tests need no display. The moc file is
// included here because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
