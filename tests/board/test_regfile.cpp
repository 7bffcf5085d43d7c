/*
 * Checks the CSV files that hold register values, from the bytes through the parsed records to one
 * column of values, and back to a file. parseCsv gives records that carry the line they start on,
 * and takeColumn picks one field from each or names the line that spoils the file. readCsv and
 * writeCsv add the file access and the error texts, and their tests work in a temporary directory
 * that is removed when the test ends. The last test changes the file size limit and a signal
 * handler of the whole process, so it restores both before it checks its results.
 */
#include "regfile.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>

// Lets a list of expected records be a test data column, which QTest stores as QVariant.
Q_DECLARE_METATYPE(QList<regfile::Record>)

namespace regfile {

// How QCOMPARE shows records: each as its line and its fields.
char *toString(const QList<Record> &records)
{
    // Standing in the namespace of Record, this function is found by QCOMPARE through the argument
    // type. Percent encoding makes line breaks visible, so a CR LF inside a field shows as %0D%0A,
    // while blanks, bars and colons stay readable.
    QByteArray text;
    for (const Record &record : records)
        text += QByteArray::number(record.line) + ": ["
            + record.fields.join(QLatin1String("|")).toUtf8().toPercentEncoding(" |:") + "] ";
    // QTest frees the text with delete[], so it has to be a copy made by qstrdup and not a pointer
    // into the local byte array.
    return qstrdup(text.constData());
}

} // namespace regfile

namespace {

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A failed check in this helper marks the test as failed but returns only from the helper; the
    // calling test goes on. The file is closed, and its bytes written out, when the QFile goes out
    // of scope.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

} // namespace

class TestRegfile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void writesMinimalQuotingWithCrLf();
    void readsBackWhatItWrites();
    void readsOtherLineEnds_data();
    void readsOtherLineEnds();
    void blankLinesAmongTheRecordsAreKept_data();
    void blankLinesAmongTheRecordsAreKept();
    void takesOneColumnDroppingTheHeader_data();
    void takesOneColumnDroppingTheHeader();
    void badFilesGiveNoValues_data();
    void badFilesGiveNoValues();
    void fileWithoutHeaderKeepsItsFirstRecord();
    void filesLargerThanARegisterFileAreNotRead();
    void onlyRegularFilesAreOpened();
    void failedWriteReportsWhy();
    void writeBeyondTheFileSizeLimitNamesItsCause();
};

void TestRegfile::writesMinimalQuotingWithCrLf()
{
    // A field is quoted only when it holds a comma, a quote or a line break, and quotes inside it
    // are doubled. The line feed within a field stays as it is, while records end with CR LF. An
    // empty field is written as nothing.
    const QByteArray csv = regfile::toCsv(
        {{"Address", "Data"}, {"0x0A", "0x00"}, {"a,b", "say \"hi\""}, {"two\nlines", ""}});
    QCOMPARE(csv,
             QByteArray("Address,Data\r\n0x0A,0x00\r\n\"a,b\",\"say \"\"hi\"\"\"\r\n"
                        "\"two\nlines\",\r\n"));
}

namespace {

// Drops the line numbers, for comparison with records that were written and so have none.
QList<QStringList> fieldsOf(const QList<regfile::Record> &records)
{
    QList<QStringList> fields;
    for (const regfile::Record &record : records)
        fields << record.fields;
    return fields;
}

// Runs parseCsv and takeColumn in sequence, as the tests of columns need both. If the bytes cannot
// be parsed, the error comes back as the problem, so the test fails showing the cause instead of
// reading an empty optional.
regfile::Values columnOf(const QByteArray &bytes, int column, bool hasHeader = true)
{
    QString error;
    const auto records = regfile::parseCsv(bytes, &error);
    if (!records)
        return regfile::Values {{}, {}, QStringLiteral("not read: ") + error};
    return regfile::takeColumn(*records, column, hasHeader);
}

} // namespace

void TestRegfile::readsBackWhatItWrites()
{
    // The fields hold a comma, quotes, an empty text and hexadecimal values in both cases. They
    // have to come back letter for letter: "1F" is not turned into "0x1f".
    const QList<QStringList> records {{"Address", "Register Name", "Data"},
                                      {"0x00", "CTRL, main", "0x1f"},
                                      {"0x01", "\"quoted\"", "1F"},
                                      {"0x02", "", "0x0"}};
    QTemporaryDir dir;
    const QString path = dir.filePath("regs.csv");
    QString error;
    QVERIFY(regfile::writeCsv(path, records, &error));
    const auto read = regfile::readCsv(path, &error);
    QVERIFY(read);
    QCOMPARE(fieldsOf(*read), records);
}

void TestRegfile::readsOtherLineEnds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("CR LF") << QByteArray("Address,Data\r\n0x00,0x1F\r\n");
    QTest::newRow("LF") << QByteArray("Address,Data\n0x00,0x1F\n");
    QTest::newRow("CR") << QByteArray("Address,Data\r0x00,0x1F\r");
    QTest::newRow("no final line end") << QByteArray("Address,Data\r\n0x00,0x1F");
    // Blank lines after the last record give no records, whatever line end they use and also when
    // they hold only blanks or tabs.
    QTest::newRow("blank lines at the end")
        << QByteArray("Address,Data\r\n0x00,0x1F\r\n\r\n \t\r\n\n\r");
}

void TestRegfile::readsOtherLineEnds()
{
    QFETCH(QByteArray, bytes);
    QString error;
    const auto records = regfile::parseCsv(bytes, &error);
    QVERIFY(records);
    // The rows share this result: the kind of line end changes neither the fields nor the
    // numbering, so CR LF counts as one line end and not as two.
    QCOMPARE(*records, QList<regfile::Record>({{{"Address", "Data"}, 1}, {{"0x00", "0x1F"}, 2}}));
}

// Values are given out by position: a blank line must stay where it stands,
// with the right line number, so that the file can be refused naming it.
void TestRegfile::blankLinesAmongTheRecordsAreKept_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<regfile::Record>>("records");
    const regfile::Record header {{"Address", "Data"}, 1};
    QTest::newRow("CR LF") << QByteArray("Address,Data\r\n0x00,0x1\r\n\r\n0x01,0x2\r\n")
                           << QList<regfile::Record>(
                                  {header, {{"0x00", "0x1"}, 2}, {{}, 3}, {{"0x01", "0x2"}, 4}});
    QTest::newRow("LF, two blank lines")
        << QByteArray("Address,Data\n\n\n0x00,0x1\n")
        << QList<regfile::Record>({header, {{}, 2}, {{}, 3}, {{"0x00", "0x1"}, 4}});
    QTest::newRow("CR") << QByteArray("Address,Data\r\r0x00,0x1\r")
                        << QList<regfile::Record>({header, {{}, 2}, {{"0x00", "0x1"}, 3}});
    // A line of blanks and tabs also gives a record without fields, not a record with one blank
    // field.
    QTest::newRow("blanks only") << QByteArray("Address,Data\r\n  \t \r\n0x00,0x1\r\n")
                                 << QList<regfile::Record>({header, {{}, 2}, {{"0x00", "0x1"}, 3}});
    // Blanks between a CR and an LF make a line of their own.
    QTest::newRow("CR, blanks, LF")
        << QByteArray("Address,Data\r \n0x00,0x1\r\n")
        << QList<regfile::Record>({header, {{}, 2}, {{"0x00", "0x1"}, 3}});
    QTest::newRow("a blank line first")
        << QByteArray("\r\nAddress,Data\r\n")
        << QList<regfile::Record>({{{}, 1}, {{"Address", "Data"}, 2}});
    QTest::newRow("line breaks inside quotes")
        << QByteArray("Address,Data\r\n\"0x00\r\n\nx\",0x1\r\n\r\n0x01,0x2\r\n")
        << QList<regfile::Record>(
               {header, {{"0x00\r\n\nx", "0x1"}, 2}, {{}, 5}, {{"0x01", "0x2"}, 6}});
}

void TestRegfile::blankLinesAmongTheRecordsAreKept()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<regfile::Record>, records);
    QString error;
    const auto read = regfile::parseCsv(bytes, &error);
    QVERIFY(read);
    QCOMPARE(*read, records);
}

void TestRegfile::takesOneColumnDroppingTheHeader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("values");
    // One line number for each value, in the same order, so that a value can be traced to its
    // place in the file.
    QTest::addColumn<QVector<int>>("lines");
    QTest::newRow("two columns") << QByteArray("Address,Data\r\n0x00,0x1f\r\n0x01,0x00\r\n") << 1
                                 << QStringList({"0x1f", "0x00"}) << QVector<int>({2, 3});
    QTest::newRow("three columns") << QByteArray("Address,Register Name,Data\r\n0x00,A,0x3\r\n")
                                   << 2 << QStringList({"0x3"}) << QVector<int>({2});
    // The first record is dropped because of its position; its words are not compared with any
    // expected heading.
    QTest::newRow("header says anything")
        << QByteArray("x,y\r\n0x00,7\r\n") << 1 << QStringList({"7"}) << QVector<int>({2});
    QTest::newRow("blank lines at the end are no lines")
        << QByteArray("Address,Data\r\n0x00,0x1\r\n\r\n\r\n") << 1 << QStringList({"0x1"})
        << QVector<int>({2});
    QTest::newRow("a name over two lines")
        << QByteArray("A,N,D\r\n0x00,\"two\r\nlines\",0x1\r\n0x01,B,0x2\r\n") << 2
        << QStringList({"0x1", "0x2"}) << QVector<int>({2, 4});
    // A file without even a header gives no values and no problem, so a caller has to check the
    // number of values itself.
    QTest::newRow("empty file") << QByteArray() << 1 << QStringList() << QVector<int>();
}

void TestRegfile::takesOneColumnDroppingTheHeader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, column);
    QFETCH(QStringList, values);
    QFETCH(QVector<int>, lines);
    const regfile::Values taken = columnOf(bytes, column);
    QCOMPARE(taken.values, values);
    QCOMPARE(taken.lines, lines);
    QCOMPARE(taken.problem, QString());
}

// A file with a line too short for the field taken would give the values
// after it to the wrong registers: it gives none, and names the line.
void TestRegfile::badFilesGiveNoValues_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("problem");
    QTest::newRow("empty line between data rows")
        << QByteArray("Address,Data\r\n0x00,0x1\r\n0x01,0x2\r\n\r\n0x02,0x3\r\n0x03,0x4\r\n") << 1
        << "line 4 is empty";
    QTest::newRow("empty line after the header")
        << QByteArray("Address,Data\n\n0x00,0x1\n") << 1 << "line 2 is empty";
    QTest::newRow("empty line before the header")
        << QByteArray("\r\nAddress,Data\r\n0x00,0x1\r\n") << 1 << "line 1 is empty";
    QTest::newRow("line of blanks between data rows")
        << QByteArray("Address,Data\r\n0x00,0x1\r\n \t\r\n0x01,0x2\r\n") << 1 << "line 3 is empty";
    QTest::newRow("empty lines, three columns")
        << QByteArray("Address,Register Name,Data\r\n0x00,A,0x1\r\n\r\n\r\n0x01,B,0x2\r\n") << 2
        << "line 3 is empty";
    QTest::newRow("short line") << QByteArray("Address,Data\r\n0x00,0x1\r\n0x01\r\n0x02,0x3\r\n")
                                << 1 << "line 3 has only 1 field";
    // Column 2 is the third field, and the record has two. The message counts the fields present,
    // with the singular for one.
    QTest::newRow("short line, three columns")
        << QByteArray("Address,Register Name,Data\r\n0x00,A\r\n") << 2
        << "line 2 has only 2 fields";
    // The header is dropped from the values but still has to be long enough for the column.
    QTest::newRow("short header") << QByteArray("Address\r\n0x00,0x1\r\n") << 1
                                  << "line 1 has only 1 field";
    QTest::newRow("line counted past a quoted line break")
        << QByteArray("A,N,D\r\n0x00,\"two\nlines\",0x1\r\n0x01,B\r\n") << 2
        << "line 4 has only 2 fields";
}

void TestRegfile::badFilesGiveNoValues()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, column);
    QFETCH(QString, problem);
    const regfile::Values taken = columnOf(bytes, column);
    QCOMPARE(taken.problem, problem);
    QCOMPARE(taken.values, QStringList());
    QCOMPARE(taken.lines, QVector<int>());
}

void TestRegfile::fileWithoutHeaderKeepsItsFirstRecord()
{
    QCOMPARE(columnOf("0x00,0x1f\r\n0x01,0x00\r\n", 1, false).values,
             QStringList({"0x1f", "0x00"}));
    // The same bytes with the header assumed lose their first value, which shows that the flag
    // alone decides and the content is not examined.
    QCOMPARE(columnOf("0x00,0x1f\r\n0x01,0x00\r\n", 1).values, QStringList({"0x00"}));
    // A short first line spoils the file whether or not it is the header.
    QCOMPARE(columnOf("0x00\r\n0x01,0x00\r\n", 1, false).problem,
             QStringLiteral("line 1 has only 1 field"));
}

// A register file is a few dozen lines: a larger file is refused before it
// is read, also one whose size is not known beforehand.
void TestRegfile::filesLargerThanARegisterFileAreNotRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("regs.csv");
    QByteArray bytes = "Address,Data\r\n";
    // Fills the file to exactly kMaxFileBytes: the header line, then blanks, less the 2 bytes for
    // the closing CR LF. The line of blanks is a blank line at the end, so only the header is left
    // as a record.
    bytes += QByteArray(int(regfile::kMaxFileBytes) - bytes.size() - 2, ' ') + "\r\n";
    writeBytes(path, bytes);
    QString error;
    const auto largest = regfile::readCsv(path, &error);
    QVERIFY2(largest, qPrintable(error));
    QCOMPARE(largest->size(), 1);

    // Adds 10 bytes to a file of 1048576, which gives the 1048586 in the message. The size is
    // known here, so the message can state it.
    writeBytes(path, bytes + "0x00,0x1\r\n");
    QVERIFY(!regfile::readCsv(path, &error));
    QCOMPARE(error,
             QStringLiteral("it holds 1048586 bytes, more than the 1 MiB a register file "
                            "may have"));

    // A regular file that tells no size (the kernel's files say 0) and holds
    // far more, where the system has one.
    const QString unsized = QStringLiteral("/proc/kallsyms");
    QFile probe(unsized);
    // Reading one byte more than the limit is enough to show that the file is too large. Where the
    // system has no such file, or it is smaller or cannot be read, this part is left out.
    if (probe.open(QIODevice::ReadOnly) && probe.size() == 0
        && probe.read(regfile::kMaxFileBytes + 1).size() > regfile::kMaxFileBytes) {
        // The size reported is 0, so the limit has to be applied to the bytes as they are read.
        // The message can then say only that there are more than 1048576.
        QVERIFY(!regfile::readCsv(unsized, &error));
        QCOMPARE(error,
                 QStringLiteral("it holds more than 1048576 bytes, more than the 1 MiB a "
                                "register file may have"));
    }
    // A device is no register file at all: refused before it is opened.
    QVERIFY(!regfile::readCsv(QStringLiteral("/dev/zero"), &error));
    QCOMPARE(error, QStringLiteral("it is a device, not a regular file"));
}

// Only a regular file is opened: a named pipe without a writer would hold
// the reader in open() until one came, and a device may act on being opened.
void TestRegfile::onlyRegularFilesAreOpened()
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.csv");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QString error;
    // The pipe has no writer, so a reader that opened it in the usual blocking way would make this
    // test hang rather than fail.
    QVERIFY(!regfile::readCsv(fifo, &error));
    QCOMPARE(error, QStringLiteral("it is a named pipe (FIFO), not a regular file"));
    QVERIFY(!regfile::readCsv(dir.path(), &error));
    QCOMPARE(error, QStringLiteral("it is a directory, not a regular file"));

    // A link to a regular file is read as the file.
    const QString file = dir.filePath("regs.csv");
    writeBytes(file, "Address,Data\r\n0x00,0x1\r\n");
    const QString link = dir.filePath("link.csv");
    // On a Unix system this makes a symbolic link, so the kind of file has to be judged by the
    // link's target.
    QVERIFY(QFile::link(file, link));
    const auto records = regfile::readCsv(link, &error);
    QVERIFY2(records, qPrintable(error));
    QCOMPARE(records->size(), 2);
    QVERIFY(!regfile::readCsv(dir.filePath("none.csv"), &error));
    QCOMPARE(error, QStringLiteral("No such file or directory"));
}

void TestRegfile::failedWriteReportsWhy()
{
    QTemporaryDir dir;
    QString error;
    // The directory is missing, and writeCsv reports that as an error instead of creating it.
    QVERIFY(!regfile::writeCsv(dir.filePath("missing/regs.csv"), {{"x"}}, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(dir.filePath("missing/regs.csv")));
    // A directory in the file's place stays as it was.
    QVERIFY(QDir(dir.path()).mkdir("taken"));
    error.clear();
    QVERIFY(!regfile::writeCsv(dir.filePath("taken"), {{"x"}}, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(QFileInfo(dir.filePath("taken")).isDir());
}

// The file size limit stands in for a full disk: the write fails half-way,
// the message says why in the system's words, and the old file stays whole.
void TestRegfile::writeBeyondTheFileSizeLimitNamesItsCause()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("regs.csv");
    QString error;
    QVERIFY(regfile::writeCsv(path, {{"Address", "Data"}, {"0x00", "0x1"}}, &error));
    // Keeps the bytes of the first version, to compare with the file after the failed write.
    const QByteArray old = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    rlimit saved {};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    // By default SIGXFSZ ends the process. With the signal ignored, a write beyond the limit fails
    // with EFBIG, which is the error this test wants to see.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without special rights.
    small.rlim_cur = 1024;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    QList<QStringList> big;
    // Each record takes at least 10 bytes, as in "0x0,0xff\r\n", so the file would need more than
    // 20000 bytes against a limit of 1024.
    for (int i = 0; i < 2000; ++i)
        big << QStringList {QStringLiteral("0x%1").arg(i, 0, 16), QStringLiteral("0xff")};
    // The result is kept and checked only after the limit and the handler are back. A check that
    // failed here would leave the test at once, with both still changed for the rest of the
    // process.
    const bool ok = regfile::writeCsv(path, big, &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(!ok);
    QCOMPARE(error, QString::fromLocal8Bit(std::strerror(EFBIG)));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The old bytes must still be there in full, so the new content may not be written over them
    // before it is complete.
    QCOMPARE(f.readAll(), old);
}

QTEST_GUILESS_MAIN(TestRegfile)
#include "test_regfile.moc"
