// velbrook-cli header: the built program writes the chip's C header from the
// board's registers or from a register file, as a script runs it.

#include "bank.h"
#include "cheaderchecks.h"
#include "chip.h"
#include "interfacefirmware.h"
#include "programrun.h"
#include "protocol.h"
#include "ptyserver.h"
#include "qm5360model.h"
#include "testfiles.h"
#include "virtualboard.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Result = ProgramRun;

// Each run names this chip with --chip, and the tests look up the same name with chips::find, so
// the program and the expected values use one register table.
const QString kChip = QStringLiteral("QM5360_EVB_v2_0");

} // namespace

// Each test, and each data row, gets a fresh simulated board behind its own server, because init
// and cleanup run around every one. The built program runs against that server, and its exit code,
// output and written files are checked.
class TestCliHeader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void headerHoldsWhatTheBoardHolds();
    void headerFromAFileNeedsNoBoard();
    void aFileThatDoesNotLoadWritesNoHeader_data();
    void aFileThatDoesNotLoadWritesNoHeader();

private:
    Result cli(const QStringList &arguments);

    // The board's received bytes start empty for each test, so a test can tell whether its own
    // runs sent anything.
    std::shared_ptr<sim::VirtualBoard> m_board;
    std::shared_ptr<sim::Qm5360Model> m_chip;
    std::unique_ptr<sim::PtyServer> m_server;
    // Shared by all tests and data rows of the run, so files outlive a single test; each test
    // therefore uses its own file names.
    QTemporaryDir m_dir;
};

void TestCliHeader::init()
{
    m_board = std::make_shared<sim::VirtualBoard>();
    {
        // The lock covers only the installation of the chip model and is released at the end of
        // this block, before the server starts.
        auto *firmware = m_board->firmware<sim::InterfaceFirmware>();
        sim::FirmwareLock lock(firmware->mutex());
        m_chip = sim::Qm5360Model::install(*firmware, sim::Qm5360Model::kBoardV2);
    }
    m_server = std::make_unique<sim::PtyServer>(m_board);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
}

void TestCliHeader::cleanup()
{
    // The server was built on the board, so it goes first, while the board and the chip model
    // still exist.
    m_server.reset();
    m_board.reset();
    m_chip.reset();
}

Result TestCliHeader::cli(const QStringList &arguments)
{
    // The port is passed on every run, even where no board is needed, so an untouched board means
    // the program chose not to talk to it.
    return runProgram(QStringLiteral(VELBROOK_CLI),
                      QStringList {QStringLiteral("--port"), m_server->path(),
                                   QStringLiteral("--settle"), QStringLiteral("0"),
                                   QStringLiteral("--timeout"), QStringLiteral("300")}
                          + arguments);
}

void TestCliHeader::headerHoldsWhatTheBoardHolds()
{
    const chips::Chip &c = *chips::find(kChip);
    // Configuration registers of values of their own; the diagnostics and
    // the rest read as the chip makes them, which "read all" shows.
    for (int index : c.readAllOrder) {
        // The cast keeps the low byte: index 2 gives 0x37 * 5 = 0x113, stored as 0x13.
        if (c.registers[index].name.startsWith(QLatin1String("MR")) && index < 24)
            m_chip->setRegisterValue(c.registers[index].address, quint8(0x37 * (index + 3)));
    }
    const Result read = cli({"--chip", kChip, "--json", "read", "all"});
    QCOMPARE(read.code, 0);
    // A register that "read all" does not report stays empty here, which tells checkCHeader that
    // it has no value.
    QVector<std::optional<quint32>> values(c.registers.size());
    for (const QJsonValue &entry : QJsonDocument::fromJson(read.out).array()) {
        const int index = c.indexOf(entry[QStringLiteral("register")].toString());
        QVERIFY(index >= 0);
        values[index] = protocol::parseHex(entry[QStringLiteral("value")].toString());
    }
    // Ties the reading to the value set in the model; otherwise "read all" and the header could
    // agree on the same wrong value.
    QCOMPARE(*values[c.indexOf(QStringLiteral("MRCONF2"))], quint32(quint8(0x37 * 5)));

    const QString header = m_dir.filePath(QStringLiteral("board.h"));
    const Result r = cli({"--chip", kChip, "header", header});
    // Error output is compared before the exit code, so a failing run shows its message rather
    // than just a number.
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out,
             QStringLiteral("%1 of %2 register values from the board written to %3\n")
                 .arg(c.readAllOrder.size())
                 .arg(c.registers.size())
                 .arg(header)
                 .toUtf8());
    const QString problem = checkCHeader(header, c, values);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestCliHeader::headerFromAFileNeedsNoBoard()
{
    const chips::Chip &c = *chips::find(kChip);
    chips::Bank bank(c);
    QVector<std::optional<quint32>> values;
    for (int i = 0; i < c.registers.size(); ++i) {
        // Every register gets a value here, cut to its mask so that it fits. With a mask of 0xff,
        // index 2 gives 0xa7 + 0x76 = 0x11d, kept as 0x1d.
        values << ((0xa7u + 0x3bu * quint32(i)) & c.registers[i].mask());
        bank.setValue(i, *values.last());
    }
    const QString csv = m_dir.filePath(QStringLiteral("set.csv"));
    QString error;
    QVERIFY2(bank.save(csv, &error), qPrintable(error));
    const QString header = m_dir.filePath(QStringLiteral("file.h"));
    const Result r = cli({"--chip", kChip, "header", header, csv});
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.code, 0);
    QCOMPARE(m_board->received(), QByteArray());
    const QString problem = checkCHeader(header, c, values);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestCliHeader::aFileThatDoesNotLoadWritesNoHeader_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("not hexadecimal")
        << QByteArray("Address,Data\r\n0x00,0x5\r\n0x01,zz\r\n")
        << QByteArray("velbrook-cli: Line 3: \"zz\" is not a hexadecimal value; rows from "
                      "MRCONF1 on were not loaded.\n");
    // Empty contents mean the file is not created, and an empty reason means only the start of the
    // message is checked.
    QTest::newRow("no file") << QByteArray() << QByteArray();
}

void TestCliHeader::aFileThatDoesNotLoadWritesNoHeader()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, reason);
    const QString csv = m_dir.filePath(QStringLiteral("bad.csv"));
    // The previous row may have left its file in the shared directory, which would spoil the "no
    // file" case.
    QFile::remove(csv);
    if (!file.isEmpty())
        writeFile(csv, file);
    const QString header = m_dir.filePath(QStringLiteral("bad.h"));
    const Result r = cli({"--chip", kChip, "header", header, csv});
    QCOMPARE(r.code, 1);
    if (!reason.isEmpty())
        QCOMPARE(r.err, reason);
    QVERIFY(r.err.startsWith("velbrook-cli: "));
    QVERIFY(!QFile::exists(header));
    QCOMPARE(m_board->received(), QByteArray());

    // A missing output name is a usage error with exit code 2, distinct from the 1 of a file that
    // fails to load.
    const Result usage = cli({"--chip", kChip, "header"});
    QCOMPARE(usage.code, 2);
    QCOMPARE(usage.err,
             QByteArray("velbrook-cli: usage: velbrook-cli --chip NAME header FILE.h "
                        "[FILE.csv]\n"));
}

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestCliHeader)
#include "test_cli_header.moc"
