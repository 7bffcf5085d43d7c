#include "regfile.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

class TestRegfile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void writesMinimalQuotingWithCrLf();
    void readsBackWhatItWrites();
    void readsOtherLineEnds_data();
    void readsOtherLineEnds();
    void takesOneColumnDroppingTheHeader_data();
    void takesOneColumnDroppingTheHeader();
    void fileWithoutHeaderKeepsItsFirstRecord();
    void failedWriteReportsWhy();
    void writeBeyondTheFileSizeLimitNamesItsCause();
};

void TestRegfile::writesMinimalQuotingWithCrLf()
{
    const QByteArray csv = regfile::toCsv(
        {{"Address", "Data"}, {"0x0A", "0x00"}, {"a,b", "say \"hi\""}, {"two\nlines", ""}});
    QCOMPARE(csv,
             QByteArray("Address,Data\r\n0x0A,0x00\r\n\"a,b\",\"say \"\"hi\"\"\"\r\n"
                        "\"two\nlines\",\r\n"));
}

void TestRegfile::readsBackWhatItWrites()
{
    const QList<QStringList> records {{"Address", "Register Name", "Data"},
                                      {"0x00", "CTRL, main", "0x1f"},
                                      {"0x01", "\"quoted\"", "1F"},
                                      {"0x02", "", "0x0"}};
    QTemporaryDir dir;
    const QString path = dir.filePath("regs.csv");
    QString error;
    QVERIFY(regfile::writeCsv(path, records, &error));
    QCOMPARE(regfile::readCsv(path, &error), std::optional<QList<QStringList>>(records));
}

void TestRegfile::readsOtherLineEnds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("CR LF") << QByteArray("Address,Data\r\n0x00,0x1F\r\n");
    QTest::newRow("LF") << QByteArray("Address,Data\n0x00,0x1F\n");
    QTest::newRow("no final line end") << QByteArray("Address,Data\r\n0x00,0x1F");
    QTest::newRow("blank lines") << QByteArray("Address,Data\r\n\r\n0x00,0x1F\r\n\r\n");
}

void TestRegfile::readsOtherLineEnds()
{
    QFETCH(QByteArray, bytes);
    QString error;
    const auto records = regfile::parseCsv(bytes, &error);
    QVERIFY(records);
    QCOMPARE(*records, QList<QStringList>({{"Address", "Data"}, {"0x00", "0x1F"}}));
}

void TestRegfile::takesOneColumnDroppingTheHeader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("problem");
    QTest::newRow("two columns") << QByteArray("Address,Data\r\n0x00,0x1f\r\n0x01,0x00\r\n") << 1
                                 << QStringList({"0x1f", "0x00"}) << QString();
    QTest::newRow("three columns") << QByteArray("Address,Register Name,Data\r\n0x00,A,0x3\r\n")
                                   << 2 << QStringList({"0x3"}) << QString();
    QTest::newRow("header says anything")
        << QByteArray("x,y\r\n0x00,7\r\n") << 1 << QStringList({"7"}) << QString();
    QTest::newRow("short line loads nothing")
        << QByteArray("Address,Data\r\n0x00,0x1\r\n0x01\r\n0x02,0x3\r\n") << 1 << QStringList()
        << QString("line 3 has only 1 field");
    QTest::newRow("short header loads nothing")
        << QByteArray("Address\r\n0x00,0x1\r\n") << 1 << QStringList()
        << QString("line 1 has only 1 field");
    QTest::newRow("empty file") << QByteArray() << 1 << QStringList() << QString();
}

void TestRegfile::takesOneColumnDroppingTheHeader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, column);
    QFETCH(QStringList, values);
    QFETCH(QString, problem);
    QString error;
    const regfile::Values taken = regfile::takeColumn(*regfile::parseCsv(bytes, &error), column);
    QCOMPARE(taken.values, values);
    QCOMPARE(taken.problem, problem);
}

void TestRegfile::fileWithoutHeaderKeepsItsFirstRecord()
{
    QString error;
    const auto records = *regfile::parseCsv("0x00,0x1f\r\n0x01,0x00\r\n", &error);
    QCOMPARE(regfile::takeColumn(records, 1, false).values, QStringList({"0x1f", "0x00"}));
    QCOMPARE(regfile::takeColumn(records, 1).values, QStringList({"0x00"}));
    // A short first line spoils the file whether or not it is the header.
    const auto shortFirst = *regfile::parseCsv("0x00\r\n0x01,0x00\r\n", &error);
    QCOMPARE(regfile::takeColumn(shortFirst, 1, false).problem,
             QStringLiteral("line 1 has only 1 field"));
}

void TestRegfile::failedWriteReportsWhy()
{
    QTemporaryDir dir;
    QString error;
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
    const QByteArray old = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    rlimit saved {};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1024;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    QList<QStringList> big;
    for (int i = 0; i < 2000; ++i)
        big << QStringList {QStringLiteral("0x%1").arg(i, 0, 16), QStringLiteral("0xff")};
    const bool ok = regfile::writeCsv(path, big, &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(!ok);
    QCOMPARE(error, QString::fromLocal8Bit(std::strerror(EFBIG)));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), old);
}

QTEST_GUILESS_MAIN(TestRegfile)
#include "test_regfile.moc"
