/*
 * Feeds small register lists and field tables to the two checks and compares the whole returned
 * list, so the wording, number and order of the lines all count. Each data function names its
 * cases, and the test function of the same name runs once per case. The faulty tables are built so
 * that no rule beyond the expected ones is broken, since an extra line fails the case too.
 */
#include "tablechecks.h"

#include <QtTest>

using Row = BitFieldEditor::FieldRow;
using Rows = QVector<Row>;
using Options = BitFieldEditor::OptionList;
using Variant = BitFieldEditor::Variant;
using Registers = QVector<RegisterMap::Register>;
// QTest carries the data columns in QVariant, which needs these types declared to the meta-type
// system.
Q_DECLARE_METATYPE(Rows)
Q_DECLARE_METATYPE(Registers)
Q_DECLARE_METATYPE(Variant)

namespace {

// CR1 and SR1 leave the byte count to its default, which the cases below rely on being 1; VOUT has
// two bytes to allow a 16-bit field.
const Registers kRegisters = {{"0x01", "CR1"}, {"0x05", "SR1", "R"}, {"0x21", "VOUT", "RW", 2}};

Options numbers(int count)
{
    // The first argument carries the count, so lists of different lengths are generated under
    // different texts, such as N16 and N128.
    return Options::generated(QStringLiteral("N%1").arg(count), count,
                              [](int k) { return QString::number(k); });
}

} // namespace

// The checks find each kind of fault, and a sound table passes.
class TestTableChecks : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void registerLists_data();
    void registerLists();
    void fieldTables_data();
    void fieldTables();
};

void TestTableChecks::registerLists_data()
{
    QTest::addColumn<Registers>("registers");
    QTest::addColumn<QStringList>("problems");
    QTest::newRow("sound") << kRegisters << QStringList();
    QTest::newRow("name twice") << Registers {{"0x01", "CR1"}, {"0x02", "CR1"}}
                                << QStringList {"register 1 (\"CR1\"): name given twice"};
    // The two addresses differ as text but both read as 1, so this case fails if the check
    // compares strings.
    QTest::newRow("address twice") << Registers {{"0x01", "CR1"}, {"0x1", "CR2"}}
                                   << QStringList {"register 1 (\"CR2\"): address 0x1 given twice"};
    // One register breaks three rules and must give three lines, which shows that a bad address
    // does not end its checks.
    QTest::newRow("bad address, access, bytes")
        << Registers {{"0xG1", "CR1", "X", 0}}
        << QStringList {"register 0 (\"CR1\"): address \"0xG1\" is no hexadecimal number",
                        "register 0 (\"CR1\"): access \"X\"", "register 0 (\"CR1\"): 0 bytes"};
}

void TestTableChecks::registerLists()
{
    QFETCH(Registers, registers);
    QFETCH(QStringList, problems);
    QCOMPARE(tablechecks::registerListProblems(registers), problems);
}

void TestTableChecks::fieldTables_data()
{
    QTest::addColumn<Rows>("first");
    QTest::addColumn<Rows>("second");
    QTest::addColumn<Variant>("variant");
    QTest::addColumn<QStringList>("problems");
    // Touches the limits that must still pass: a label between two rows of CR1, the bit-0 row
    // last, 65536 options for 16 bits, and SR1 without any bit-0 row.
    const Rows sound = {{"High", "CR1[7:4]", numbers(16)},
                        {"Label", QString(), {}},
                        {"Low", "CR1[3:0]", numbers(16)},
                        {"Vout", "VOUT[15:0]", numbers(65536)},
                        {"Fault", "SR1[7:7]", {"No", "Yes"}}};
    QTest::newRow("sound, single") << sound << Rows() << Variant::SingleTable << QStringList();
    // SR1[6:0] shares no bit with SR1[7:7] and 128 options fit 7 bits, so the second table is the
    // only fault.
    QTest::newRow("a register in two tables")
        << sound << Rows {{"Count", "SR1[6:0]", numbers(128)}} << Variant::MultiTable
        << QStringList {"table 1 row 0 (\"Count\", \"SR1[6:0]\"): SR1 has fields in table 0 too"};
    // Rows a, b, c and e each stop at their first fault: e is 20 bits wide and gets no second line
    // for passing VOUT's 16 bits. Row d has two options, right for one bit, so only its position
    // is reported.
    QTest::newRow("descriptors")
        << Rows {{"a", "CR1[7-4]", {"x"}},
                 {"b", "CR9[1:0]", {"x"}},
                 {"c", "CR1[3:4]", {"x"}},
                 {"d", "CR1[8:8]", {"x", "y"}},
                 {"e", "VOUT[19:0]", {"x"}}}
        << Rows() << Variant::MultiTable
        << QStringList {"table 0 row 0 (\"a\", \"CR1[7-4]\"): descriptor is not REG[h:l]",
                        "table 0 row 1 (\"b\", \"CR9[1:0]\"): no register CR9",
                        "table 0 row 2 (\"c\", \"CR1[3:4]\"): 0 bits wide",
                        "table 0 row 3 (\"d\", \"CR1[8:8]\"): bit 8 beyond the register's 1 bytes",
                        "table 0 row 4 (\"e\", \"VOUT[19:0]\"): 20 bits wide"};
    // Both sides of the range for one bit, where 1 or 2 options are allowed.
    QTest::newRow("options") << Rows {{"a", "CR1[7:7]", numbers(128)},
                                      {"b", "CR1[6:6]", Options(QStringList())}}
                             << Rows() << Variant::MultiTable
                             << QStringList {
                                    "table 0 row 0 (\"a\", \"CR1[7:7]\"): 128 options for 1 bits",
                                    "table 0 row 1 (\"b\", \"CR1[6:6]\"): 0 options for 1 bits"};
    // The SR1 row ends CR1's run, and the masks 0xF0 and 0x1F meet in bit 4, so row c gets two
    // lines.
    QTest::newRow("rows apart, bits shared")
        << Rows {{"a", "CR1[7:4]", numbers(16)},
                 {"b", "SR1[7:7]", {"x"}},
                 {"c", "CR1[4:0]", numbers(32)}}
        << Rows() << Variant::MultiTable
        << QStringList {
               "table 0 row 2 (\"c\", \"CR1[4:0]\"): CR1's rows do not stand together",
               "table 0 row 2 (\"c\", \"CR1[4:0]\"): shares bits with another field of CR1"};
    // The rows stand together and share no bits, so only their order is wrong, a rule checked for
    // SingleTable alone.
    QTest::newRow("below the bit-0 row")
        << Rows {{"a", "CR1[3:0]", numbers(16)}, {"b", "CR1[7:4]", numbers(16)}} << Rows()
        << Variant::SingleTable
        << QStringList {"table 0 row 1 (\"b\", \"CR1[7:4]\"): below CR1's bit-0 row, so no "
                        "refresh reaches it"};
}

void TestTableChecks::fieldTables()
{
    QFETCH(Rows, first);
    QFETCH(Rows, second);
    QFETCH(Variant, variant);
    QFETCH(QStringList, problems);
    QVector<Rows> tables {first};
    // An empty second column stands for a single table; otherwise its rows are table 1 in the
    // messages.
    if (!second.isEmpty())
        tables << second;
    QCOMPARE(tablechecks::fieldTableProblems(tables, kRegisters, variant), problems);
}

// The checks work on plain data, so the test runs without an application object.
QTEST_APPLESS_MAIN(TestTableChecks)
#include "test_tablechecks.moc"
