#include "bench.h"
#include "filedialogs.h"
#include "registertoolfirmware.h"
#include "top_Orrin_2Hz.h"

#include <QDesktopServices>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The 24 addresses a register file of this tool pairs with its values.
const QStringList kAddresses = {"0x00", "0x01", "0x02", "0x03", "0x04", "0x05", "0x06", "0x07",
                                "0x08", "0x09", "0x0A", "0x0B", "0x0C", "0x10", "0x11", "0x12",
                                "0x13", "0x14", "0x15", "0x16", "0x17", "0x18", "0x19", "0x1A"};
const QStringList kDiagsAddresses = {"0x20", "0x30", "0x31", "0x32", "0x33", "0x34", "0x35"};

const QString kEarlier = QStringLiteral("Read Registers Success!!!");

std::shared_ptr<sim::VirtualBoard> addToolBoard(Bench &bench,
                                                std::unique_ptr<sim::Firmware> firmware
                                                = std::make_unique<sim::RegisterToolFirmware>())
{
    return bench.addBoard(QStringLiteral("ttyACM0"), QStringLiteral("Arduino Uno"),
                          std::move(firmware));
}

QVector<quint32> sampleValues()
{
    QVector<quint32> values;
    for (int i = 0; i < 24; ++i)
        values << quint32((i * 37 + 5) & 0xff);
    return values;
}

QByteArray writeCommand(const QVector<quint32> &values)
{
    QByteArray bytes = "W";
    for (quint32 value : values)
        bytes += QByteArray::number(value) + '\n';
    return bytes;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A register file as the QM5360 EVB window saves it: 31 data lines, cell
// texts as shown (the window does not normalise what the user typed).
QByteArray evbFile(const QVector<quint32> &values)
{
    QByteArray bytes = "Address,Data\r\n";
    for (int i = 0; i < values.size(); ++i) {
        QByteArray text;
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
    for (int i = 0; i < kDiagsAddresses.size(); ++i)
        bytes += kDiagsAddresses[i].toLatin1() + ',' + diags[i] + "\r\n";
    return bytes;
}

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
    static constexpr int kStuck = 7;
    static constexpr quint32 kStuckValue = 0x55;

    void receive(char byte) override
    {
        sim::RegisterToolFirmware::receive(byte);
        QVector<quint32> values = registers();
        values[kStuck] = kStuckValue;
        setRegisters(values);
    }
};

// Catches what the Help menu hands to the desktop's viewer.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }
};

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

private:
    UrlRecorder m_urls;
};

void TestOrrin2Hz::initTestCase()
{
    installFastTiming();
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_urls, "open");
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
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("relative");
    QTest::newRow("HelpDoc") << "actionHelpDoc"
                             << "../Documents/Help/Velbrook_HelpManual.chm";
    QTest::newRow("Datasheet") << "actionDatasheet"
                               << "../Documents/Template/Template_Datasheet.pdf";
    QTest::newRow("Schematic") << "actionSchematic"
                               << "../Documents/Template/Template_Schematic.pdf";
}

void TestOrrin2Hz::helpEntries()
{
    QFETCH(QString, entry);
    QFETCH(QString, relative);
    Bench bench;
    addToolBoard(bench);
    Orrin_2Hz_top w;
    m_urls.urls.clear();
    w.findChild<QAction *>(entry)->trigger();
    QCOMPARE(m_urls.urls.size(), 1);
    QCOMPARE(m_urls.urls.first().toLocalFile(),
             QDir::cleanPath(QDir::current().absoluteFilePath(relative)));
}

void TestOrrin2Hz::readSavesTheRegisters()
{
    Bench bench;
    auto board = addToolBoard(bench);
    QVector<quint32> values = {0, 128};
    for (int i = 2; i < 24; ++i)
        values << quint32(i * 11);
    board->firmware<sim::RegisterToolFirmware>()->setRegisters(values);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("regs.csv"));
    Orrin_2Hz_top w;
    board->clearLog();
    filedialogs::presetAnswers({path});

    w.readRegistersButton->click();

    QCOMPARE(board->received(), QByteArray("R"));
    const QList<filedialogs::Question> asked = filedialogs::questions();
    QCOMPARE(asked.size(), 1);
    QVERIFY(asked[0].save);
    QCOMPARE(asked[0].caption, QStringLiteral("Save File"));
    QCOMPARE(asked[0].directory, QStringLiteral("./"));
    QCOMPARE(asked[0].filter, QStringLiteral("*.csv"));

    QByteArray expected = "Address,Data\r\n0x00,0x0\r\n0x01,0x80\r\n";
    for (int i = 2; i < 24; ++i)
        expected += kAddresses[i].toLatin1() + ",0x" + QByteArray::number(i * 11, 16) + "\r\n";
    QCOMPARE(fileBytes(path), expected);
    QCOMPARE(w.resultLabel->text(), QStringLiteral("Read Registers Success!!!"));
}

void TestOrrin2Hz::readThatFailsAsksForNoFile_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("silent board") << "silent";
    QTest::newRow("garbled reply") << "garbled";
    QTest::newRow("half a line") << "cut";
}

void TestOrrin2Hz::readThatFailsAsksForNoFile()
{
    QFETCH(QString, fault);
    Bench bench;
    auto board = addToolBoard(bench);
    QTemporaryDir dir;
    Orrin_2Hz_top w;
    w.resultLabel->setText(kEarlier);
    if (fault == QLatin1String("silent"))
        board->setSilent(true);
    else if (fault == QLatin1String("garbled"))
        board->garbleNextReply();
    else
        board->cutNextReply();
    filedialogs::presetAnswers({dir.filePath(QStringLiteral("regs.csv"))});

    w.readRegistersButton->click();

    QVERIFY(filedialogs::questions().isEmpty());
    QVERIFY(QDir(dir.path()).isEmpty());
    QCOMPARE(w.resultLabel->text(), kEarlier);
}

// A reply that arrived after its read gave up is not the start of the next one.
void TestOrrin2Hz::readDropsLinesLeftFromEarlier()
{
    Bench bench;
    auto board = addToolBoard(bench);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("regs.csv"));
    Orrin_2Hz_top w;
    board->sendUnprompted("99\r\n98\r\n");
    QTRY_VERIFY(w.port->bytesWaiting() > 0);
    filedialogs::presetAnswers({path});

    w.readRegistersButton->click();

    const QByteArrayList lines = fileBytes(path).split('\n');
    QCOMPARE(lines.size(), 26);
    QCOMPARE(lines[1], QByteArray("0x00,0x0\r"));
    QCOMPARE(lines[24], QByteArray("0x1A,0x0\r"));
}

void TestOrrin2Hz::readCancelledWritesNothing()
{
    Bench bench;
    auto board = addToolBoard(bench);
    QTemporaryDir dir;
    Orrin_2Hz_top w;
    board->clearLog();
    filedialogs::presetAnswers({QString()});

    w.readRegistersButton->click();

    QCOMPARE(board->received(), QByteArray("R"));
    QCOMPARE(filedialogs::questions().size(), 1);
    QVERIFY(QDir(dir.path()).isEmpty());
    QVERIFY(w.resultLabel->text().isEmpty());
}

void TestOrrin2Hz::readToAnUnwritableFileIsNoSuccess()
{
    Bench bench;
    addToolBoard(bench);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("no such folder/regs.csv"));
    Orrin_2Hz_top w;
    filedialogs::presetAnswers({path});

    w.readRegistersButton->click();

    QVERIFY(!QFile::exists(path));
    const QString label = w.resultLabel->text();
    QVERIFY2(label.startsWith(QStringLiteral("Could not save ") + path + QStringLiteral(": ")),
             qPrintable(label));
    QVERIFY(label.size()
            > (QStringLiteral("Could not save ") + path + QStringLiteral(": ")).size());
    QVERIFY(!label.contains(QStringLiteral("Success")));
}

void TestOrrin2Hz::writeSendsTheFirst24ValuesOfAnEvbFile()
{
    Bench bench;
    auto board = addToolBoard(bench);
    auto *tool = board->firmware<sim::RegisterToolFirmware>();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("evb.csv"));
    const QVector<quint32> values = sampleValues();
    writeFile(path, evbFile(values));
    Orrin_2Hz_top w;
    board->clearLog();
    filedialogs::presetAnswers({path});

    w.writeRegistersButton->click();

    QCOMPARE(board->received(), writeCommand(values) + "R");
    QCOMPARE(tool->registers(), values);
    const QList<filedialogs::Question> asked = filedialogs::questions();
    QCOMPARE(asked.size(), 1);
    QVERIFY(!asked[0].save);
    QCOMPARE(asked[0].caption, QStringLiteral("Load Register Settings"));
    QCOMPARE(asked[0].directory, QStringLiteral("./"));
    QCOMPARE(asked[0].filter, QStringLiteral("*.csv"));
    QCOMPARE(w.resultLabel->text(), QStringLiteral("Write Registers Success!!!"));
}

void TestOrrin2Hz::writeThatDoesNotVerifyAsksAgain()
{
    Bench bench;
    auto board = addToolBoard(bench, std::make_unique<StuckRegisterTool>());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("regs.csv"));
    const QVector<quint32> values = sampleValues();
    writeFile(path, evbFile(values));
    Orrin_2Hz_top w;
    board->clearLog();
    filedialogs::presetAnswers({path});

    w.writeRegistersButton->click();

    // Written once and read back once; the write is not repeated.
    QCOMPARE(board->received(), writeCommand(values) + "R");
    QCOMPARE(w.resultLabel->text(), QStringLiteral("Please perform the Write Operation again."));
}

void TestOrrin2Hz::writeRefusesBadFilesBeforeSending_data()
{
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
    QTest::newRow("short line") << withLine(8, "0x08")
                                << "Not written: line 10 has 1 field(s), fewer than 2.";
    QTest::newRow("short line among the DIAGS lines")
        << toolFile(24) + "0x20,0x0\r\n0x30\r\n"
        << "Not written: line 27 has 1 field(s), fewer than 2.";
}

void TestOrrin2Hz::writeRefusesBadFilesBeforeSending()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, label);
    Bench bench;
    auto board = addToolBoard(bench);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("regs.csv"));
    writeFile(path, file);
    Orrin_2Hz_top w;
    board->clearLog();
    filedialogs::presetAnswers({path});

    w.writeRegistersButton->click();

    QCOMPARE(board->received(), QByteArray());
    QCOMPARE(w.resultLabel->text(), label);
}

void TestOrrin2Hz::writeCancelledOrMissingFileSendsNothing()
{
    Bench bench;
    auto board = addToolBoard(bench);
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("gone.csv"));
    Orrin_2Hz_top w;
    board->clearLog();
    w.resultLabel->setText(kEarlier);

    filedialogs::presetAnswers({QString()});
    w.writeRegistersButton->click();
    QCOMPARE(filedialogs::questions().size(), 1);
    QCOMPARE(w.resultLabel->text(), kEarlier);

    filedialogs::presetAnswers({missing});
    w.writeRegistersButton->click();
    QVERIFY2(w.resultLabel->text().startsWith(QStringLiteral("Not written: could not read ")
                                              + missing + QStringLiteral(": ")),
             qPrintable(w.resultLabel->text()));

    QCOMPARE(board->received(), QByteArray());
}

void TestOrrin2Hz::writeWithAFailedVerificationKeepsTheLabel_data()
{
    QTest::addColumn<bool>("silent");
    QTest::newRow("no answer") << true;
    QTest::newRow("garbled answer") << false;
}

void TestOrrin2Hz::writeWithAFailedVerificationKeepsTheLabel()
{
    QFETCH(bool, silent);
    Bench bench;
    auto board = addToolBoard(bench);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("regs.csv"));
    const QVector<quint32> values = sampleValues();
    writeFile(path, evbFile(values));
    Orrin_2Hz_top w;
    board->clearLog();
    w.resultLabel->setText(kEarlier);
    if (silent)
        board->setSilent(true);
    else
        board->garbleNextReply();
    filedialogs::presetAnswers({path});

    w.writeRegistersButton->click();

    QCOMPARE(board->received(), writeCommand(values) + "R");
    QCOMPARE(w.resultLabel->text(), kEarlier);
}

void TestOrrin2Hz::closeSendsGEvenWithoutOperation()
{
    Bench bench;
    auto board = addToolBoard(bench);
    auto *tool = board->firmware<sim::RegisterToolFirmware>();
    QPointer<Orrin_2Hz_top> w = new Orrin_2Hz_top;
    Connect *link = w->port;
    board->clearLog();

    QVERIFY(w->close());

    QCOMPARE(board->received(), QByteArray("G"));
    QCOMPARE(tool->closeCount(), 1);
    QVERIFY(!link->serial_flag());
    QVERIFY(!bench.hub.isHeld(QStringLiteral("ttyACM0")));
    QTRY_VERIFY(w.isNull());
}

QTEST_MAIN(TestOrrin2Hz)
#include "test_orrin_2hz.moc"
