// The chips' C headers: every chip's compiles under the firmware's warnings
// and holds the library's addresses, masks and shifts and the values given;
// awkward names become C identifiers that never collide.

#include "bank.h"
#include "cheader.h"
#include "cheaderchecks.h"
#include "chip.h"

#include <QTemporaryDir>
#include <QtTest>

// Exports headers with chips::writeCHeader into one temporary folder, then has a C compiler judge
// them instead of comparing text. For the library's chips a bank is filled, turned into a list of
// optional values and handed both to the writer and to checkCHeader, so the two work from the same
// input. A chip made up by hand goes through static assertions and a small program whose output
// shows the order of the init table. The last case takes the failure path. The tests share nothing
// but the folder, and each writes the file it needs.
class TestCHeader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyChipCompilesWithItsValues_data();
    void everyChipCompilesWithItsValues();
    void awkwardNamesBecomeDistinctIdentifiers();
    void aFolderThatIsNotThereIsReported();

private:
    // Removed with its contents when the test object goes. Both rows of a chip use the same file
    // name in it, so the second export replaces the first.
    QTemporaryDir m_dir;
};

// Rows come from chips::names(), so a chip added to the library gets its two rows without a change
// here.
void TestCHeader::everyChipCompilesWithItsValues_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<bool>("allKnown");
    for (const QString &name : chips::names()) {
        QTest::newRow(qPrintable(name + " all known")) << name << true;
        QTest::newRow(qPrintable(name + " some unknown")) << name << false;
    }
}

void TestCHeader::everyChipCompilesWithItsValues()
{
    QFETCH(QString, chip);
    QFETCH(bool, allKnown);
    const chips::Chip &c = *chips::find(chip);
    // Values that use every bit the register has, different for each.
    chips::Bank bank(c);
    for (int i = 0; i < c.registers.size(); ++i) {
        // Without allKnown, registers 1, 4, 7 and so on stay unset and reach the writer as empty
        // optionals. The multiplication wraps at 32 bits; for i = 0 the pattern is 0x3bf489b6,
        // which an 8-bit register's mask cuts to 0xb6.
        if (allKnown || i % 3 != 1)
            bank.setValue(i,
                          (0xa5c3f00fu ^ (0x9e3779b9u * quint32(i + 1))) & c.registers[i].mask());
    }
    const auto values = chips::bankValues(bank);
    const QString path = m_dir.filePath(chip + QStringLiteral(".h"));
    QString error;
    QVERIFY2(chips::writeCHeader(path, c, values, &error), qPrintable(error));
    const QString problem = checkCHeader(path, c, values);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestCHeader::awkwardNamesBecomeDistinctIdentifiers()
{
    chips::Chip c;
    c.name = QStringLiteral("7x-test_EVB"); // the part number before the board
    // The first two names differ just in case and hyphen, so both want VOUT_COMMAND and the second
    // gets _2. The third would end a C comment if copied into one, and the empty name falls back
    // to the address, REG_0300.
    c.registers = {{0x01, QStringLiteral("Vout-Command"), QStringLiteral("RW"), 2, "0x01"},
                   {0x02, QStringLiteral("VOUT_COMMAND"), QStringLiteral("RW"), 1, "0x02"},
                   {0x03, QStringLiteral("\u00b5*/ reg"), QStringLiteral("R"), 1, "0x03"},
                   {0x300, QString(), QStringLiteral("W"), 4, "0x300"}};
    // Two fields of one register both shrink to DEADTIME and are told apart by their bits, 4_0 and
    // 7_5. A name with nothing left once its unit is dropped becomes BITS_7_4.
    c.fields = {{QStringLiteral("Dead Time(us)"), QStringLiteral("Vout-Command[4:0]"), {}},
                {QStringLiteral("Dead-Time"), QStringLiteral("Vout-Command[7:5]"), {}},
                {QStringLiteral("*/ evil"), QStringLiteral("VOUT_COMMAND[0:0]"), {}},
                {QStringLiteral("(us)"), QStringLiteral("VOUT_COMMAND[7:4]"), {}}};
    c.writeAllOrder = {3, 1, 0, 2};
    const QVector<std::optional<quint32>> values {0x1234u, std::nullopt, 0x5au, 0xdeadbeefu};
    const QString path = m_dir.filePath(QStringLiteral("awkward.h"));
    QString error;
    QVERIFY2(chips::writeCHeader(path, c, values, &error), qPrintable(error));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray header = file.readAll();
    // The register without a value is named, not given a made-up one.
    QVERIFY2(header.contains("Left out, their values not known: VOUT_COMMAND"), header.constData());

    // The raw string keeps printf's \n as two characters for the C compiler. arg() fills in %1 and
    // leaves %lx alone, as no digit follows its percent sign.
    const QString source = QStringLiteral(R"(#include "%1"
#include <stdio.h>
_Static_assert(CHIP_7X_TEST_VOUT_COMMAND_ADDR == 0x01, "");
_Static_assert(CHIP_7X_TEST_VOUT_COMMAND_VALUE == 0x1234, "");
_Static_assert(CHIP_7X_TEST_VOUT_COMMAND_DEADTIME_4_0_MASK == 0x1f && CHIP_7X_TEST_VOUT_COMMAND_DEADTIME_4_0_SHIFT == 0, "");
_Static_assert(CHIP_7X_TEST_VOUT_COMMAND_DEADTIME_7_5_MASK == 0xe0 && CHIP_7X_TEST_VOUT_COMMAND_DEADTIME_7_5_SHIFT == 5, "");
_Static_assert(CHIP_7X_TEST_VOUT_COMMAND_2_ADDR == 0x02, "");
_Static_assert(CHIP_7X_TEST_VOUT_COMMAND_2_EVIL_MASK == 0x01, "");
_Static_assert(CHIP_7X_TEST_VOUT_COMMAND_2_BITS_7_4_MASK == 0xf0 && CHIP_7X_TEST_VOUT_COMMAND_2_BITS_7_4_SHIFT == 4, "");
_Static_assert(CHIP_7X_TEST_REG_ADDR == 0x03 && CHIP_7X_TEST_REG_VALUE == 0x5a, "");
_Static_assert(CHIP_7X_TEST_REG_0300_ADDR == 0x300 && CHIP_7X_TEST_REG_0300_VALUE == 0xdeadbeef, "");
_Static_assert(CHIP_7X_TEST_INIT_COUNT == 2, "");
_Static_assert(sizeof CHIP_7X_TEST_init[0].addr == 2 && sizeof CHIP_7X_TEST_init[0].value == 4, "");
int main(void)
{
    for (unsigned i = 0; i < CHIP_7X_TEST_INIT_COUNT; ++i)
        printf("%lx %lx\n", (unsigned long)CHIP_7X_TEST_init[i].addr, (unsigned long)CHIP_7X_TEST_init[i].value);
    return 0;
}
)")
                               .arg(path);
    QString printed;
    const QString problem = compileAndRun(source, &printed);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Write All's order, the read-only register and the unknown one left out.
    QCOMPARE(printed, QStringLiteral("300 deadbeef\n1 1234\n"));
}

void TestCHeader::aFolderThatIsNotThereIsReported()
{
    const chips::Chip &c = *chips::find(QStringLiteral("QH9730"));
    const QString path = m_dir.filePath(QStringLiteral("gone/qh9730.h"));
    QString error;
    // The folder "gone" is not created, so the file cannot be opened. The empty value list does
    // not matter here.
    QVERIFY(!chips::writeCHeader(path, c, {}, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(path));
}

QTEST_GUILESS_MAIN(TestCHeader)
#include "test_cheader.moc"
