// The one field codec (chips::Field::Place) and the one register-file
// reader (regfile::read, chips::Bank), as the bit-field editor, the
// windows' Load and velbrook-cli use them.

#include "bank.h"
#include "chip.h"
#include "regfile.h"
#include "testfiles.h"

#include <QTemporaryDir>
#include <QtTest>

class TestCodec : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void descriptorsAreReadOneWay_data();
    void descriptorsAreReadOneWay();
    void mergesKeepTheRegistersOtherBits_data();
    void mergesKeepTheRegistersOtherBits();
    void libraryFieldsAgreeWithTheirPlace();
    void readerTakesTheFirstLineAsDataOnlyForTheFirstAddress_data();
    void readerTakesTheFirstLineAsDataOnlyForTheFirstAddress();
    void valuesTooWideForTheirRegisters_data();
    void valuesTooWideForTheirRegisters();
};

void TestCodec::descriptorsAreReadOneWay_data()
{
    QTest::addColumn<QString>("descriptor");
    QTest::addColumn<QString>("reg"); // empty: no field
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("low");
    QTest::addColumn<quint32>("mask");
    QTest::newRow("one bit") << "CONF0[7:7]"
                             << "CONF0" << 7 << 7 << 0x1u;
    QTest::newRow("a byte") << "RST[7:0]"
                            << "RST" << 7 << 0 << 0xffu;
    QTest::newRow("a name with a slash") << "LOCK/Reset[0:0]"
                                         << "LOCK/Reset" << 0 << 0 << 0x1u;
    QTest::newRow("two bytes (QP6470)") << "Vout_Command[15:0]"
                                        << "Vout_Command" << 15 << 0 << 0xffffu;
    QTest::newRow("the high byte") << "CONTROL_0[15:8]"
                                   << "CONTROL_0" << 15 << 8 << 0xffu;
    QTest::newRow("17 bits") << "R[16:0]"
                             << "R" << 16 << 0 << 0x1ffffu;
    QTest::newRow("32 bits") << "R[31:0]"
                             << "R" << 31 << 0 << 0xffffffffu;
    QTest::newRow("blanks around it") << " CONF0[7:0] "
                                      << "CONF0" << 7 << 0 << 0xffu;
    QTest::newRow("upper below lower") << "CONF0[0:7]"
                                       << "" << 0 << 0 << 0u;
    QTest::newRow("bit 32") << "CONF0[32:0]"
                            << "" << 0 << 0 << 0u;
    QTest::newRow("no register") << "[7:0]"
                                 << "" << 0 << 0 << 0u;
    QTest::newRow("no closing bracket") << "CONF0[7:0"
                                        << "" << 0 << 0 << 0u;
    QTest::newRow("text after it") << "CONF0[7:0]x"
                                   << "" << 0 << 0 << 0u;
    QTest::newRow("blanks inside") << "CONF0[ 7:0]"
                                   << "" << 0 << 0 << 0u;
    QTest::newRow("a sign") << "CONF0[+7:0]"
                            << "" << 0 << 0 << 0u;
    QTest::newRow("a negative bit") << "CONF0[7:-1]"
                                    << "" << 0 << 0 << 0u;
    // toInt would give 0 for it, making bit 0 of a number no int holds.
    QTest::newRow("a bit number beyond int") << "CONF0[4294967296:0]"
                                             << "" << 0 << 0 << 0u;
    QTest::newRow("digits of another script")
        << QString::fromUtf8("CONF0[\u0667:0]") << "" << 0 << 0 << 0u;
    QTest::newRow("empty") << ""
                           << "" << 0 << 0 << 0u;
}

// The descriptor texts of the bit-field tables and of the library's fields
// are read by one function; what it refuses is no field anywhere.
void TestCodec::descriptorsAreReadOneWay()
{
    QFETCH(QString, descriptor);
    QFETCH(QString, reg);
    QFETCH(int, high);
    QFETCH(int, low);
    QFETCH(quint32, mask);
    const auto place = chips::Field::parsePlace(descriptor);
    chips::Field field;
    field.descriptor = descriptor;
    if (reg.isEmpty()) {
        QVERIFY(!place);
        QVERIFY(!field.place());
        QCOMPARE(field.insert(0x5a, 1), 0x5au);
        return;
    }
    QVERIFY(place);
    QCOMPARE(place->reg, reg);
    QCOMPARE(place->high, high);
    QCOMPARE(place->low, low);
    QCOMPARE(place->width(), high - low + 1);
    QCOMPARE(place->mask(), mask);
    QCOMPARE(field.place()->reg, reg);
}

void TestCodec::mergesKeepTheRegistersOtherBits_data()
{
    QTest::addColumn<QString>("descriptor");
    QTest::addColumn<quint32>("before");
    QTest::addColumn<quint32>("fieldValue");
    QTest::addColumn<quint32>("after");
    QTest::newRow("two bits of a byte") << "CONF1[7:6]" << 0x3fu << 2u << 0xbfu;
    QTest::newRow("gain code keeps bit 7") << "SPD0[6:0]" << 0x85u << 0x47u << 0xc7u;
    QTest::newRow("a byte") << "RST[7:0]" << 0x12u << 0xffu << 0xffu;
    // The multi-table editor merged with (mask ^ 255): in a two-byte
    // register that cleared the high byte (0x00c5), or kept the field's old
    // bits beside the new ones (0x0bcd).
    QTest::newRow("low nibble of two bytes") << "R[3:0]" << 0xabcdu << 5u << 0xabc5u;
    QTest::newRow("a nibble of the high byte") << "R[11:8]" << 0xabcdu << 2u << 0xa2cdu;
    QTest::newRow("two bytes whole (QP6470)")
        << "Vout_Command[15:0]" << 0x1234u << 0xbeefu << 0xbeefu;
    // The single-table editor merged with (mask ^ 65535): bits above 15 lost.
    QTest::newRow("low nibble of four bytes") << "R[3:0]" << 0x12345678u << 0xfu << 0x1234567fu;
    QTest::newRow("four bytes whole") << "R[31:0]" << 0u << 0xdeadbeefu << 0xdeadbeefu;
    QTest::newRow("the top bit") << "R[31:31]" << 0x1u << 1u << 0x80000001u;
    // A value wider than its field keeps only the field's bits (the old
    // merge let it spill into the bits above).
    QTest::newRow("too wide for the field") << "R[5:4]" << 0x00u << 7u << 0x30u;
}

void TestCodec::mergesKeepTheRegistersOtherBits()
{
    QFETCH(QString, descriptor);
    QFETCH(quint32, before);
    QFETCH(quint32, fieldValue);
    QFETCH(quint32, after);
    const auto place = chips::Field::parsePlace(descriptor);
    QVERIFY(place);
    QCOMPARE(place->insert(before, fieldValue), after);
    QCOMPARE(place->extract(after), fieldValue & place->mask());
    chips::Field field;
    field.descriptor = descriptor;
    QCOMPARE(field.insert(before, fieldValue), after);
    QCOMPARE(field.extract(after), place->extract(after));
    // Nothing outside the field changed.
    const quint32 outside = ~(place->mask() << place->low);
    QCOMPARE(after & outside, before & outside);
}

// Every field the library knows lies within its register, which the
// windows' merge relies on (a field beyond its register merges nothing).
void TestCodec::libraryFieldsAgreeWithTheirPlace()
{
    for (const chips::Chip &chip : chips::all()) {
        for (const chips::Field &f : chip.fields) {
            if (f.descriptor.isEmpty())
                continue;
            const auto place = f.place();
            QVERIFY2(place, qPrintable(chip.name + ' ' + f.descriptor));
            const int index = chip.indexOf(place->reg);
            QVERIFY2(index >= 0, qPrintable(chip.name + ' ' + f.descriptor));
            QVERIFY2(place->fits(chip.registers[index].bits()),
                     qPrintable(chip.name + ' ' + f.descriptor));
        }
    }
}

void TestCodec::readerTakesTheFirstLineAsDataOnlyForTheFirstAddress_data()
{
    QTest::addColumn<quint32>("firstAddress");
    QTest::addColumn<QString>("firstField");
    QTest::addColumn<bool>("header");
    QTest::newRow("0x01") << 0x01u << "0x01" << false;
    QTest::newRow("0x1") << 0x01u << "0x1" << false;
    QTest::newRow("1") << 0x01u << "1" << false;
    QTest::newRow("01 with blanks") << 0x01u << " 01 " << false;
    QTest::newRow("0X0001") << 0x01u << "0X0001" << false;
    // "0x1" is a prefix of "0x10", and no match.
    QTest::newRow("0x10 for 0x1") << 0x01u << "0x10" << true;
    QTest::newRow("0x1 for 0x10") << 0x10u << "0x1" << true;
    QTest::newRow("0x00 for 0x0") << 0x00u << "0x00" << false;
    QTest::newRow("0x001 for 0x00") << 0x00u << "0x001" << true;
    QTest::newRow("Address") << 0x00u << "Address" << true;
    QTest::newRow("ADD is a number, not the first address") << 0x00u << "ADD" << true;
}

// One header rule for the windows' Load and for velbrook-cli: the first line
// is data only when its address field is the first register's address as a
// number.
void TestCodec::readerTakesTheFirstLineAsDataOnlyForTheFirstAddress()
{
    QFETCH(quint32, firstAddress);
    QFETCH(QString, firstField);
    QFETCH(bool, header);
    const QByteArray bytes = firstField.toLatin1() + ",0x11\r\n0x02,0x22\r\n";
    QString error;
    const auto records = regfile::parseCsv(bytes, &error);
    QVERIFY(records);
    QCOMPARE(regfile::hasHeader(*records, firstAddress), header);
    regfile::Layout layout;
    layout.firstAddress = firstAddress;
    layout.registers = {{QStringLiteral("A"), 1}, {QStringLiteral("B"), 1}};
    const regfile::Reading reading = regfile::read(*records, QStringLiteral("f.csv"), layout);
    QVERIFY(!reading.refused());
    QCOMPARE(reading.values.size(), header ? 1 : 2);
    QCOMPARE(reading.values.first().value, header ? 0x22u : 0x11u);
    QCOMPARE(reading.lines.first(), header ? 2 : 1);
}

void TestCodec::valuesTooWideForTheirRegisters_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("window"); // the window's message; empty: loads
    QTest::addColumn<int>("libraryLoaded"); // -1: nothing
    QTest::addColumn<QString>("libraryError");
    QTest::newRow("fits") << QByteArray("0xff") << QString() << 2 << QString();
    // The window refuses the file; the library gives the value out, and
    // velbrook-cli's write refuses it by the register's name.
    QTest::newRow("one bit too many")
        << QByteArray("0x100") << "Line 3: \"0x100\" does not fit the 8-bit register MRCONF1." << 2
        << QString();
    // No 32-bit number holds it: refused by both (velbrook-cli used to call
    // it not hexadecimal).
    QTest::newRow("beyond 32 bits")
        << QByteArray("0x123456789")
        << "Line 3: \"0x123456789\" does not fit the 8-bit register MRCONF1." << -1
        << "Line 3: \"0x123456789\" does not fit the 8-bit register MRCONF1. Nothing was "
           "loaded.";
    QTest::newRow("negative stops there")
        << QByteArray("-0x1") << QString() << 1
        << "Line 3: \"-0x1\" is not a hexadecimal value; rows from MRCONF1 on were not loaded.";
}

void TestCodec::valuesTooWideForTheirRegisters()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, window);
    QFETCH(int, libraryLoaded);
    QFETCH(QString, libraryError);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("regs.csv"));
    writeFile(path, "Address,Data\r\n0x00,0x5\r\n0x01," + value + "\r\n");
    const chips::Chip &chip = *chips::find(QStringLiteral("QM5360_EVB_v2_0"));
    chips::Bank bank(chip);
    const regfile::Layout layout = bank.fileLayout();
    const regfile::Reading reading = regfile::read(path, layout);
    QVERIFY(!reading.refused());
    QCOMPARE(reading.tooWide(layout).join('\n'), window);

    QString error;
    const auto count = bank.load(path, &error);
    QCOMPARE(error, libraryError);
    if (libraryLoaded < 0) {
        QVERIFY(!count);
        return;
    }
    QCOMPARE(count, std::optional<int>(libraryLoaded));
    QCOMPARE(bank.value(0), std::optional<quint32>(5));
}

QTEST_MAIN(TestCodec)
#include "test_codec.moc"
