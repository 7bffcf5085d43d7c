/*
 * Drives the register read and write buttons of a tool window against a virtual board and checks
 * the bytes sent, the file on disk and the result label. A Rig holds the connected window and a
 * temporary folder, and each file dialog is answered in advance, so the answers have to be set
 * before the click. Reading sends R, checks the reply, and only then asks where to save. Writing
 * asks for a file and checks all of it before sending W with 24 values, then sends R once to
 * compare. The helpers build good and deliberately damaged register files, and spoilReplies()
 * makes the board answer badly.
 */
#include "bench.h"
#include "filedialogs.h"
#include "framechecks.h"
#include "registertoolfirmware.h"
#include "testfiles.h"
#include "top_Orrin_2Hz.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The 24 addresses a register file of this tool pairs with its values.
const QStringList kAddresses = {"0x00", "0x01", "0x02", "0x03", "0x04", "0x05", "0x06", "0x07",
                                "0x08", "0x09", "0x0A", "0x0B", "0x0C", "0x10", "0x11", "0x12",
                                "0x13", "0x14", "0x15", "0x16", "0x17", "0x18", "0x19", "0x1A"};
// Together with the 24 addresses above, these seven make up the 31 data lines of a file from the
// EVB window.
const QStringList kDiagsAddresses = {"0x20", "0x30", "0x31", "0x32", "0x33", "0x34", "0x35"};

// Put into the result label before an action that must leave it alone, so that clearing it would
// be noticed too.
const QString kEarlier = QStringLiteral("Read Registers Success!!!");

std::shared_ptr<sim::VirtualBoard> addToolBoard(Bench &bench,
                                                std::unique_ptr<sim::Firmware> firmware
                                                = std::make_unique<sim::RegisterToolFirmware>())
{
    // The board takes over the firmware. The default argument is evaluated anew at each call, so
    // boards never share registers.
    return bench.addBoard(QStringLiteral("ttyACM0"), QStringLiteral("Arduino Uno"),
                          std::move(firmware));
}

QVector<quint32> sampleValues()
{
    QVector<quint32> values;
    // Gives 5, 42, 79, 116 and so on, wrapping at 256: i = 7 gives 264, which becomes 8. As 37 is
    // odd, the 24 values all differ, so two registers swapped or shifted would show.
    for (int i = 0; i < 24; ++i)
        values << quint32((i * 37 + 5) & 0xff);
    return values;
}

// The bytes a write has to produce: W, then each value in decimal with a newline. For
// sampleValues() that begins W5, 42, 79, with no addresses sent.
QByteArray writeCommand(const QVector<quint32> &values)
{
    QByteArray bytes = "W";
    for (quint32 value : values)
        bytes += QByteArray::number(value) + '\n';
    return bytes;
}

// A register file as the QM5360 EVB window saves it: 31 data lines, cell
// texts as shown (the window does not normalise what the user typed).
QByteArray evbFile(const QVector<quint32> &values)
{
    QByteArray bytes = "Address,Data\r\n";
    for (int i = 0; i < values.size(); ++i) {
        QByteArray text;
        // Four spellings take turns, and all have to be read as hexadecimal. With sampleValues()
        // the first four cells are "0x05", "0x2a", "4f" and " 0X74 ", the last with a blank on
        // either side.
        switch (i % 4) {
        case 0:
            text = "0x" + QByteArray::number(values[i], 16).rightJustified(2, '0').toUpper();
            break;
        case 1:
            text = "0x" + QByteArray::number(values[i], 16);
            break;
        case 2:
            text = QByteArray::number(values[i], 16);
            break;
        default:
            text = " 0X" + QByteArray::number(values[i], 16).toUpper() + ' ';
            break;
        }
        bytes += kAddresses[i].toLatin1() + ',' + text + "\r\n";
    }
    // The DIAGS lines may hold anything: the tool never uses them.
    const QByteArrayList diags = {"0x53", "0x60", "0x0", "0xFF", "0x3", "not read", "0x1ff"};
    // The cells are paired by position, so both lists need the same length. "not read" and "0x1ff"
    // would be refused in one of the first 24 lines; here they must not matter.
    for (int i = 0; i < kDiagsAddresses.size(); ++i)
        bytes += kDiagsAddresses[i].toLatin1() + ',' + diags[i] + "\r\n";
    return bytes;
}

// A well-formed file in which value i is simply i, so toolFile(1) is the header and "0x00,0x0".
// Counts below 24 give the files that are too short.
QByteArray toolFile(int valueCount)
{
    QByteArray bytes = "Address,Data\r\n";
    for (int i = 0; i < valueCount; ++i)
        bytes += kAddresses.value(i, QStringLiteral("0x20")).toLatin1() + ",0x"
            + QByteArray::number(i, 16) + "\r\n";
    return bytes;
}

QByteArray withLine(int valueIndex, const QByteArray &line)
{
    QByteArrayList lines = toolFile(24).split('\n');
    lines[valueIndex + 1] = line + '\r';
    return lines.join('\n');
}

// A board whose one register does not take what it is written.
class StuckRegisterTool : public sim::RegisterToolFirmware
{
public:
    // sampleValues() has 8 at this position, not 0x55, so a write of those values can never
    // verify.
    static constexpr int kStuck = 7;
    static constexpr quint32 kStuckValue = 0x55;

    void receive(char byte) override
    {
        // The real firmware handles the byte first and the stuck value is put back after each one.
        // Whichever byte completes the write, register 7 holds 0x55 again before the R arrives.
        sim::RegisterToolFirmware::receive(byte);
        QVector<quint32> values = registers();
        values[kStuck] = kStuckValue;
        setRegisters(values);
    }
};

// A tool window on a verified register tool board, with a folder for the
// test's register files; what the board heard at start-up is cleared.
struct Rig
{
    explicit Rig(std::unique_ptr<sim::Firmware> firmware
                 = std::make_unique<sim::RegisterToolFirmware>())
        : board(addToolBoard(bench, std::move(firmware)))
    {
        // The members are already built when this runs, so the window has connected and its
        // handshake is what gets cleared.
        board->clearLog();
    }

    // The order of these members matters, as they are built from top to bottom: the board needs
    // the bench, the path needs the folder, and the window needs the board on its port to connect.
    // They are destroyed in reverse, so the window goes first.
    Bench bench;
    std::shared_ptr<sim::VirtualBoard> board;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("regs.csv"));
    Orrin_2Hz_top w;
};

// "silent": the board stops answering; "garbled": its next reply is
// nonsense; "cut": its next reply ends half way through a line.
void spoilReplies(sim::VirtualBoard &board, const QString &fault)
{
    // A fourth fault, "wide", leaves the reply well formed but fills the 24 registers with 300,
    // more than a byte holds. A misspelt fault name fails the test instead of quietly testing a
    // healthy board.
    if (fault == QLatin1String("silent"))
        board.setSilent(true);
    else if (fault == QLatin1String("garbled"))
        board.garbleNextReply();
    else if (fault == QLatin1String("cut"))
        board.cutNextReply();
    else if (fault == QLatin1String("wide"))
        board.firmware<sim::RegisterToolFirmware>()->setRegisters(QVector<quint32>(24, 300));
    else
        QFAIL(qPrintable(QStringLiteral("no such fault: ") + fault));
}

} // namespace

class TestOrrin2Hz : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void frameAndStartUp();
    void helpEntries_data();
    void helpEntries();

    void readSavesTheRegisters();
    void readThatFailsAsksForNoFile_data();
    void readThatFailsAsksForNoFile();
    void readDropsLinesLeftFromEarlier();
    void readCancelledWritesNothing();
    void readToAnUnwritableFileIsNoSuccess();

    void writeSendsTheFirst24ValuesOfAnEvbFile();
    void writeThatDoesNotVerifyAsksAgain();
    void writeRefusesBadFilesBeforeSending_data();
    void writeRefusesBadFilesBeforeSending();
    void writeCancelledOrMissingFileSendsNothing();
    void writeWithAFailedVerificationKeepsTheLabel_data();
    void writeWithAFailedVerificationKeepsTheLabel();

    void closeSendsGEvenWithoutOperation();
};

void TestOrrin2Hz::initTestCase()
{
    installFastTiming();
}

void TestOrrin2Hz::frameAndStartUp()
{
    Bench bench;
    auto board = addToolBoard(bench);
    Orrin_2Hz_top w;
    QCOMPARE(w.windowTitle(), QStringLiteral("QM5360_Reg_EEPROM_Flash"));
    QCOMPARE(w.size(), QSize(556, 177));
    QCOMPARE(w.groupBox->title(), QStringLiteral("Preset Actions"));
    QCOMPARE(w.writeRegistersButton->text(), QStringLiteral("Write Registers"));
    QCOMPARE(w.readRegistersButton->text(), QStringLiteral("Read Registers"));
    QCOMPARE(w.label_21->text(), QStringLiteral("Disconnected........."));
    const QFont font = w.label_21->font();
    QVERIFY(font.bold() && font.italic());
    QCOMPARE(font.pointSize(), 12);
    QVERIFY(w.resultLabel->text().isEmpty());
    QCOMPARE(w.port->board(), QStringLiteral("Motor Driver"));
    QVERIFY(w.port->serial_flag());
    // Only the handshake: the tool sets up nothing at start-up.
    QCOMPARE(board->received(), QByteArray("A"));
    QVERIFY(!w.actionAppNote->isEnabled());
}

void TestOrrin2Hz::helpEntries_data()
{
    addDocumentRows(QStringLiteral("Template"));
}

void TestOrrin2Hz::helpEntries()
{
    QFETCH(QString, entry);
    QFETCH(QString, relative);
    // The rig's board plays no part here; only the window's menu is used.
    Rig rig;
    DocumentRecorder documents;
    QCOMPARE(documents.trigger(rig.w, entry),
             QStringList {DocumentRecorder::expectedPath(relative)});
}

void TestOrrin2Hz::readSavesTheRegisters()
{
    Rig rig;
    QVector<quint32> values = {0, 128};
    // Starts with 0 and 128 and goes on with 22, 33 up to 253, so each value still fits a byte and
    // both one-digit and two-digit results occur.
    for (int i = 2; i < 24; ++i)
        values << quint32(i * 11);
    rig.board->firmware<sim::RegisterToolFirmware>()->setRegisters(values);
    filedialogs::presetAnswers({rig.path});

    rig.w.readRegistersButton->click();

    QCOMPARE(rig.board->received(), QByteArray("R"));
    const QList<filedialogs::Question> asked = filedialogs::questions();
    QCOMPARE(asked.size(), 1);
    QVERIFY(asked[0].save);
    QCOMPARE(asked[0].caption, QStringLiteral("Save File"));
    QCOMPARE(asked[0].directory, QStringLiteral("./"));
    QCOMPARE(asked[0].filter, QStringLiteral("*.csv"));

    QByteArray expected = "Address,Data\r\n0x00,0x0\r\n0x01,0x80\r\n";
    // Values are saved in hexadecimal without padding and in lower case: 0 becomes 0x0 and 22
    // becomes 0x16. The addresses jump from 0x0C to 0x10, so they come from the list, not from i.
    for (int i = 2; i < 24; ++i)
        expected += kAddresses[i].toLatin1() + ",0x" + QByteArray::number(i * 11, 16) + "\r\n";
    QCOMPARE(fileBytes(rig.path), expected);
    QCOMPARE(rig.w.resultLabel->text(), QStringLiteral("Read Registers Success!!!"));
}

void TestOrrin2Hz::readThatFailsAsksForNoFile_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("silent board") << "silent";
    QTest::newRow("garbled reply") << "garbled";
    QTest::newRow("half a line") << "cut";
    QTest::newRow("a value wider than a byte") << "wide";
}

void TestOrrin2Hz::readThatFailsAsksForNoFile()
{
    QFETCH(QString, fault);
    Rig rig;
    rig.w.resultLabel->setText(kEarlier);
    spoilReplies(*rig.board, fault);
    // An answer is ready although no question may come. If the window did ask, it would get a
    // usable path, and the checks on the questions and the folder would both catch it.
    filedialogs::presetAnswers({rig.path});

    rig.w.readRegistersButton->click();

    QVERIFY(filedialogs::questions().isEmpty());
    QVERIFY(QDir(rig.dir.path()).isEmpty());
    QCOMPARE(rig.w.resultLabel->text(), kEarlier);
}

// A reply that arrived after its read gave up is not the start of the next one.
void TestOrrin2Hz::readDropsLinesLeftFromEarlier()
{
    Rig rig;
    rig.board->sendUnprompted("99\r\n98\r\n");
    // The click has to wait until the old lines have really arrived; otherwise there might be
    // nothing to drop yet.
    QTRY_VERIFY(rig.w.port->bytesWaiting() > 0);
    filedialogs::presetAnswers({rig.path});

    rig.w.readRegistersButton->click();

    const QByteArrayList lines = fileBytes(rig.path).split('\n');
    // The header, 24 values and the empty piece after the last line end make 26. Had the old lines
    // been taken as the reply, the first value would be 0x63, which is 99, instead of 0x0.
    QCOMPARE(lines.size(), 26);
    QCOMPARE(lines[1], QByteArray("0x00,0x0\r"));
    QCOMPARE(lines[24], QByteArray("0x1A,0x0\r"));
}

void TestOrrin2Hz::readCancelledWritesNothing()
{
    Rig rig;
    // An empty answer stands for a cancelled dialog. The R is still sent, because the registers
    // are read before the question is asked.
    filedialogs::presetAnswers({QString()});

    rig.w.readRegistersButton->click();

    QCOMPARE(rig.board->received(), QByteArray("R"));
    QCOMPARE(filedialogs::questions().size(), 1);
    QVERIFY(QDir(rig.dir.path()).isEmpty());
    QVERIFY(rig.w.resultLabel->text().isEmpty());
}

void TestOrrin2Hz::readToAnUnwritableFileIsNoSuccess()
{
    Rig rig;
    // The folder does not exist, so the file cannot be created even though the registers were read
    // without trouble.
    const QString path = rig.dir.filePath(QStringLiteral("no such folder/regs.csv"));
    filedialogs::presetAnswers({path});

    rig.w.readRegistersButton->click();

    QVERIFY(!QFile::exists(path));
    const QString label = rig.w.resultLabel->text();
    QVERIFY2(label.startsWith(QStringLiteral("Could not save ") + path + QStringLiteral(": ")),
             qPrintable(label));
    // The reason after the colon is not fixed here; it is only required that there is one.
    QVERIFY(label.size()
            > (QStringLiteral("Could not save ") + path + QStringLiteral(": ")).size());
    QVERIFY(!label.contains(QStringLiteral("Success")));
}

void TestOrrin2Hz::writeSendsTheFirst24ValuesOfAnEvbFile()
{
    Rig rig;
    auto *tool = rig.board->firmware<sim::RegisterToolFirmware>();
    const QString path = rig.dir.filePath(QStringLiteral("evb.csv"));
    const QVector<quint32> values = sampleValues();
    writeFile(path, evbFile(values));
    filedialogs::presetAnswers({path});

    rig.w.writeRegistersButton->click();

    // The R after the values is the check: the success text appears only when the registers read
    // back equal those written.
    QCOMPARE(rig.board->received(), writeCommand(values) + "R");
    QCOMPARE(tool->registers(), values);
    const QList<filedialogs::Question> asked = filedialogs::questions();
    QCOMPARE(asked.size(), 1);
    QVERIFY(!asked[0].save);
    QCOMPARE(asked[0].caption, QStringLiteral("Load Register Settings"));
    QCOMPARE(asked[0].directory, QStringLiteral("./"));
    QCOMPARE(asked[0].filter, QStringLiteral("*.csv"));
    QCOMPARE(rig.w.resultLabel->text(), QStringLiteral("Write Registers Success!!!"));
}

// Register 7 is sent as 8 and comes back as 0x55. The reply itself is complete and readable, so
// the label asks for another try, unlike a failed read-back, which leaves the label as it was.
void TestOrrin2Hz::writeThatDoesNotVerifyAsksAgain()
{
    Rig rig(std::make_unique<StuckRegisterTool>());
    const QVector<quint32> values = sampleValues();
    writeFile(rig.path, evbFile(values));
    filedialogs::presetAnswers({rig.path});

    rig.w.writeRegistersButton->click();

    // Written once and read back once; the write is not repeated.
    QCOMPARE(rig.board->received(), writeCommand(values) + "R");
    QCOMPARE(rig.w.resultLabel->text(),
             QStringLiteral("Please perform the Write Operation again."));
}

void TestOrrin2Hz::writeRefusesBadFilesBeforeSending_data()
{
    // Line numbers in the expected labels count from 1 and include the header. The first group of
    // rows checks the number of values, with the singular "1 value" as a case of its own.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("label");

    QTest::newRow("20 values") << toolFile(20)
                               << "Not written: the file holds 20 values, 24 are needed.";
    QTest::newRow("1 value") << toolFile(1)
                             << "Not written: the file holds 1 value, 24 are needed.";
    QTest::newRow("header only") << toolFile(0)
                                 << "Not written: the file holds 0 values, 24 are needed.";
    QTest::newRow("empty file") << QByteArray()
                                << "Not written: the file holds 0 values, 24 are needed.";
    QTest::newRow("not hexadecimal")
        << withLine(3, "0x03,0xZZ") << "Not written: line 5 \"0xZZ\" is not hexadecimal.";
    QTest::newRow("empty value") << withLine(1, "0x01,")
                                 << "Not written: line 3 \"\" is not hexadecimal.";
    QTest::newRow("negative") << withLine(23, "0x1A,-1")
                              << "Not written: line 25 \"-1\" is not hexadecimal.";
    QTest::newRow("wider than a byte")
        << withLine(0, "0x00,0x100") << "Not written: line 2 \"0x100\" does not fit in a byte.";
    // Both bad values have to be listed in one message. 123456789 is read as hexadecimal even
    // without 0x; it needs 33 bits, and must still be reported as too wide, not as unreadable.
    QTest::newRow("values wider than a byte")
        << withLine(3, "0x03,0x1FFFF").replace("0x05,0x5", "0x05,123456789")
        << "Not written: line 5 \"0x1FFFF\", line 7 \"123456789\" do not fit in a byte.";
    QTest::newRow("short line") << withLine(8, "0x08") << "Not written: line 10 has only 1 field.";
    // This file still has its 24 values, so the empty line alone is the reason for refusing it.
    // The next row adds a 0x20 line to make up for the value it loses, for the same purpose.
    QTest::newRow("empty line between data rows")
        << withLine(8, "\r\n0x08,0x8") << "Not written: line 10 is empty.";
    QTest::newRow("empty line in place of a data row")
        << withLine(8, QByteArray()) + "0x20,0x20\r\n"
        << "Not written: line 10 is empty.";
    // The 24-value file is 262 bytes long: 14 for the header, 16 lines of 10 and 8 lines of 11.
    // With 1048576 blanks that makes 1048838. %1 stands for the path, known only when the test
    // runs.
    QTest::newRow("larger than 1 MiB")
        << toolFile(24) + QByteArray(1024 * 1024, ' ')
        << "Not written: could not read %1: it holds 1048838 bytes, more than the 1 MiB a "
           "register file may have.";
    QTest::newRow("short line among the DIAGS lines") << toolFile(24) + "0x20,0x0\r\n0x30\r\n"
                                                      << "Not written: line 27 has only 1 field.";
}

void TestOrrin2Hz::writeRefusesBadFilesBeforeSending()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, label);
    Rig rig;
    writeFile(rig.path, file);
    filedialogs::presetAnswers({rig.path});

    rig.w.writeRegistersButton->click();

    QCOMPARE(rig.board->received(), QByteArray());
    // Rows without %1 pass through the replacement unchanged.
    QCOMPARE(rig.w.resultLabel->text(),
             QString(label).replace(QStringLiteral("%1"), QDir::toNativeSeparators(rig.path)));
}

void TestOrrin2Hz::writeCancelledOrMissingFileSendsNothing()
{
    Rig rig;
    const QString missing = rig.dir.filePath(QStringLiteral("gone.csv"));
    rig.w.resultLabel->setText(kEarlier);

    // Cancelling leaves the label alone, while a file that cannot be read is reported in it. The
    // log is not cleared in between, so the last check covers both clicks.
    filedialogs::presetAnswers({QString()});
    rig.w.writeRegistersButton->click();
    QCOMPARE(filedialogs::questions().size(), 1);
    QCOMPARE(rig.w.resultLabel->text(), kEarlier);

    filedialogs::presetAnswers({missing});
    rig.w.writeRegistersButton->click();
    QVERIFY2(rig.w.resultLabel->text().startsWith(QStringLiteral("Not written: could not read ")
                                                  + missing + QStringLiteral(": ")),
             qPrintable(rig.w.resultLabel->text()));

    QCOMPARE(rig.board->received(), QByteArray());
}

void TestOrrin2Hz::writeWithAFailedVerificationKeepsTheLabel_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("no answer") << "silent";
    QTest::newRow("garbled answer") << "garbled";
}

// The values go out in full before the fault shows, because it hits the reply to the R. Without a
// usable reply the window can claim neither success nor a mismatch, so the earlier label stays.
void TestOrrin2Hz::writeWithAFailedVerificationKeepsTheLabel()
{
    QFETCH(QString, fault);
    Rig rig;
    const QVector<quint32> values = sampleValues();
    writeFile(rig.path, evbFile(values));
    rig.w.resultLabel->setText(kEarlier);
    spoilReplies(*rig.board, fault);
    filedialogs::presetAnswers({rig.path});

    rig.w.writeRegistersButton->click();

    QCOMPARE(rig.board->received(), writeCommand(values) + "R");
    QCOMPARE(rig.w.resultLabel->text(), kEarlier);
}

void TestOrrin2Hz::closeSendsGEvenWithoutOperation()
{
    Bench bench;
    auto board = addToolBoard(bench);
    auto *tool = board->firmware<sim::RegisterToolFirmware>();
    // The window is on the heap because closing it leads to its deletion; the QPointer turns null
    // when that happens.
    QPointer<Orrin_2Hz_top> w = new Orrin_2Hz_top;
    Connect *link = w->port;
    board->clearLog();

    QVERIFY(w->close());

    QCOMPARE(board->received(), QByteArray("G"));
    QCOMPARE(tool->closeCount(), 1);
    // The link is looked at before QTRY_VERIFY runs the event loop, in which the window is
    // deleted. By now the port also has to be free in the hub, so that it can be opened again.
    QVERIFY(!link->serial_flag());
    QVERIFY(!bench.hub.isHeld(QStringLiteral("ttyACM0")));
    QTRY_VERIFY(w.isNull());
}

// Creates the QApplication that the window needs.
QTEST_MAIN(TestOrrin2Hz)
#include "test_orrin_2hz.moc"
