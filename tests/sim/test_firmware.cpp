#include "interfacefirmware.h"
#include "radiofirmware.h"
#include "registertoolfirmware.h"
#include "virtualboard.h"

#include <QtTest>

using namespace sim;

// Makes the type known to Qt's meta-type system, through which addColumn and QFETCH store and
// check a column. The macro specialises a template of the global namespace, so it stands outside
// the anonymous one.
Q_DECLARE_METATYPE(QList<bool>)

namespace {

// Ways to cut the same bytes into writes. What the board parses must not depend on where one write
// ends and the next begins.
enum class Chunking { Whole, ByField, ByByte };

// Joined together, the pieces always give the input again. By field, "I\n3\n" becomes "I\n" and
// "3\n", while "AT" stays one piece because it holds no line end.
QByteArrayList chunked(const QByteArray &bytes, Chunking chunking)
{
    QByteArrayList pieces;
    QByteArray piece;
    for (char byte : bytes) {
        piece.append(byte);
        // A line end closes its piece and stays in it, so by field the board gets each number
        // together with its terminator.
        if (chunking == Chunking::ByByte || (chunking == Chunking::ByField && byte == '\n')) {
            pieces.append(piece);
            piece.clear();
        }
    }
    // Bytes after the last line end, such as the final T of the start-up burst, form a piece of
    // their own.
    if (!piece.isEmpty())
        pieces.append(piece);
    return chunking == Chunking::Whole ? QByteArrayList {bytes} : pieces;
}

// Replies of an unpaced, undelayed board are readable as soon as the write returns.
QByteArray exchange(VirtualBoard &board, const QByteArray &command)
{
    board.write(command);
    // Taking the output removes it from the board, so a later exchange on the same board sees its
    // own replies only.
    return board.takeOutput();
}

// A chip on the SPI bus that answers with a script and keeps what it was sent.
class ScriptedSpi : public SpiDevice
{
public:
    // The answer is returned unchanged whatever the length of the frame, so a script shorter than
    // the frame plays a chip that stops early.
    explicit ScriptedSpi(QByteArray answer) : m_answer(std::move(answer)) { }
    QByteArray transfer(const QByteArray &out) override
    {
        frames.append(out);
        return m_answer;
    }
    QByteArrayList frames;

private:
    QByteArray m_answer;
};

// 16-bit registers, kept low byte first like the PMBus chips the board talks to.
class RegisterI2c : public I2cDevice
{
public:
    bool read(quint8 reg, int count, QByteArray &out) override
    {
        // A register never written reads as empty, and a longer value is cut to the count: 34 01
        // (hex) read with count 1 gives 34.
        out = registers.value(reg).left(count);
        return true;
    }
    bool write(quint8 reg, const QByteArray &data) override
    {
        registers.insert(reg, data);
        return true;
    }
    QHash<quint8, QByteArray> registers;
};

// What a chip model does with the board: watches the enable pin and turns the
// PWM duty on another pin into an FG period.
class FanChip : public SpiDevice
{
public:
    static constexpr int kEnablePin = 6;
    static constexpr int kPwmPin = 9;

    // Both callbacks capture this and the chip keeps a reference to the board, so neither may be
    // used once the other is gone.
    explicit FanChip(InterfaceFirmware &board) : m_board(board)
    {
        board.addPinObserver([this](int pin, const PinState &state) {
            // High alone is not enough: a pin that is not an output leaves the chip disabled.
            if (pin == kEnablePin)
                m_enabled = state.mode == PinMode::Output && state.level;
        });
        // The period is worked out when it is asked for, so a new duty counts at the next reading
        // without being observed.
        board.setFgPeriodSource([this] { return periodUs(); });
    }
    QByteArray transfer(const QByteArray &out) override { return QByteArray(out.size(), '\0'); }

private:
    quint32 periodUs() const
    {
        // A duty of 50 gives 1e6 / 50 = 20000 us and 80 gives 12500 us. A disabled chip or a zero
        // duty gives 0, and the check comes before the division.
        const double duty = m_board.pin(kPwmPin).highPercent();
        return m_enabled && duty > 0 ? quint32(1e6 / duty) : 0;
    }
    InterfaceFirmware &m_board;
    bool m_enabled = false;
};

} // namespace

// Qt Test runs the private slots in the order declared. A slot with the _data suffix is not run as
// a test; it fills the table for the slot of the same name without it.
class TestFirmware : public QObject
{
    Q_OBJECT

private slots:
    void framing_data();
    void framing();
    void malformed_data();
    void malformed();
    void identification_data();
    void identification();
    void levelAndPolarity_data();
    void levelAndPolarity();
    void pwmState();
    void pinCommandsOutsideThePins();
    void analogRead_data();
    void analogRead();
    void digitalRead();
    void spiFrame_data();
    void spiFrame();
    void i2c();
    void fgPeriod_data();
    void fgPeriod();
    void chipModelFollowsPins();
    void registerTool();
    void radioCommandLine_data();
    void radioCommandLine();
};

// Every row is added three times, once for each chunking, with the same expected result.
void TestFirmware::framing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<bool>>("secondLayout");

    struct Row
    {
        const char *name;
        QByteArray bytes;
        QStringList texts;
        // One flag for each expected command: true when a line end follows the letter before its
        // first field, as in "I\n3\n", false for "I3\n" and for letters without fields.
        QList<bool> secondLayout;
    };
    // E and W vary in length. E's first field counts its data bytes, so E1 takes four fields and
    // E2 five; W's third field does the same, so "W64 1 2" is followed by two more. A and T are
    // complete at the letter itself, without a line end.
    const QList<Row> rows = {
        {"I first layout", "I3\n", {"I 3"}, {false}},
        {"I second layout", "I\n3\n", {"I 3"}, {true}},
        {"Q second layout", "Q\n5\n1000\n20\n", {"Q 5 1000 20"}, {true}},
        {"F", "F2\n0\n", {"F 2 0"}, {false}},
        {"K", "K3\n20000\n0\n0\n", {"K 3 20000 0 0"}, {false}},
        {"E one data byte", "E1\n10\n138\n0\n", {"E 1 10 138 0"}, {false}},
        {"E two data bytes", "E2\n10\n64\n0\n0\n", {"E 2 10 64 0 0"}, {false}},
        {"W with two bytes", "W64\n1\n2\n52\n1\n", {"W 64 1 2 52 1"}, {false}},
        {"letters without fields", "AT", {"A", "T"}, {false, false}},
        {"start-up burst",
         "F3\n0\nI\n3\nK3\n20000\n50\n1\nS5\nT",
         {"F 3 0", "I 3", "K 3 20000 50 1", "S 5", "T"},
         {false, true, false, false, false}},
    };
    const QList<QPair<const char *, Chunking>> chunkings = {
        {"whole", Chunking::Whole}, {"by field", Chunking::ByField}, {"by byte", Chunking::ByByte}};
    for (const Row &row : rows) {
        for (const auto &chunking : chunkings) {
            // Joining lets one column carry all the writes: "I3\n" by byte is stored as I, \x01,
            // 3, \x01, line end.
            QByteArrayList pieces = chunked(row.bytes, chunking.second);
            QTest::addRow("%s, %s", row.name, chunking.first)
                << pieces.join('\x01') << row.texts << row.secondLayout;
        }
    }
}

// The pieces of one write are separated by \x01 in the data column, a byte
// the program never sends.
void TestFirmware::framing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, texts);
    QFETCH(QList<bool>, secondLayout);

    VirtualBoard board;
    for (const QByteArray &piece : bytes.split('\x01'))
        board.write(piece);

    QCOMPARE(board.commandTexts(), texts);
    const QList<ReceivedCommand> commands = board.commands();
    // The comparison above has already fixed the number of commands, so a row must give exactly as
    // many flags as texts for the index to stay in range.
    for (int i = 0; i < commands.size(); ++i) {
        QCOMPARE(commands[i].secondLayout, secondLayout[i]);
        QVERIFY(!commands[i].malformed);
    }
    // The raw log holds the bytes of all writes run together, with no trace of where they were
    // cut.
    QCOMPARE(board.received(), QByteArray(bytes).replace('\x01', QByteArray()));
}

// Each row ends with I4, which must still be carried out. A malformed command's text stops at the
// field that spoiled it, and its leftover numbers are skipped until a command letter comes.
void TestFirmware::malformed_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<bool>>("malformed");

    // The field has a letter O among its digits. "50" and "1" belong to the abandoned K and start
    // nothing.
    QTest::newRow("typed letter in a field")
        << QByteArray("K3\n2O000\n50\n1\nI4\n") << QStringList {"K 3 2O000", "I 4"}
        << QList<bool> {true, false};
    QTest::newRow("typed text without capitals")
        << QByteArray("K3\n20000\nfifty\n1\nI4\n") << QStringList {"K 3 20000 fifty", "I 4"}
        << QList<bool> {true, false};
    // G comes directly after the bad field's line end and must not be swallowed with it.
    QTest::newRow("command right after the bad field")
        << QByteArray("F3\nx\nG3\n1\n1\nI4\n") << QStringList {"F 3 x", "G 3 1 1", "I 4"}
        << QList<bool> {true, false, false};
    // The empty field is still joined to the text, hence the blank at the end of "G 3 ".
    QTest::newRow("empty field") << QByteArray("G3\n\n1\nI4\n") << QStringList {"G 3 ", "I 4"}
                                 << QList<bool> {true, false};
    QTest::newRow("negative number") << QByteArray("K3\n-5\n50\n1\nI4\n")
                                     << QStringList {"K 3 -5", "I 4"} << QList<bool> {true, false};
    // 4294967296 is 2^32, one more than a 32-bit field can hold.
    QTest::newRow("more than 32 bits")
        << QByteArray("K3\n4294967296\n50\n1\nI4\n") << QStringList {"K 3 4294967296", "I 4"}
        << QList<bool> {true, false};
    // The text keeps 17 of the 23 digits. The rest are skipped, and I4 after the line end is read
    // as a new command.
    QTest::newRow("field never ends")
        << QByteArray("K3\n12345678901234567890123\nI4\n")
        << QStringList {"K 3 12345678901234567", "I 4"} << QList<bool> {true, false};
    // The count is refused as soon as it is read, so 10 and 0 never become fields of the command.
    QTest::newRow("frame longer than the board takes")
        << QByteArray("E200\n10\n0\nI4\n") << QStringList {"E 200", "I 4"}
        << QList<bool> {true, false};
    // An unknown letter leaves no entry in the command log, not even a malformed one, so the lists
    // hold I4 alone.
    QTest::newRow("unknown letter")
        << QByteArray("ZI4\n") << QStringList {"I 4"} << QList<bool> {false};
    QTest::newRow("stray line ends")
        << QByteArray("\r\n\nI4\n") << QStringList {"I 4"} << QList<bool> {false};
}

void TestFirmware::malformed()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, texts);
    QFETCH(QList<bool>, malformed);

    VirtualBoard board;
    auto *firmware = board.firmware<InterfaceFirmware>();
    QCOMPARE(exchange(board, bytes), QByteArray());

    QCOMPARE(board.commandTexts(), texts);
    const QList<ReceivedCommand> commands = board.commands();
    for (int i = 0; i < commands.size(); ++i)
        QCOMPARE(commands[i].malformed, malformed[i]);
    // The bad command did nothing; the one after it did.
    QCOMPARE(firmware->pin(3).pwmRunning, false);
    // contains matches whole entries, so only the row with a complete "G 3 1 1" expects the pin
    // high; the broken "G 3 " must leave it low.
    QCOMPARE(firmware->pin(3).level, texts.contains("G 3 1 1"));
    QVERIFY(firmware->pin(4).timerPrepared);
}

void TestFirmware::identification_data()
{
    QTest::addColumn<bool>("registerTool");
    QTest::newRow("interface board") << false;
    QTest::newRow("register-tool board") << true;
}

void TestFirmware::identification()
{
    QFETCH(bool, registerTool);
    // The two branches make different pointer types, so the first is converted to the base pointer
    // by hand to give the conditional a common type.
    VirtualBoard board(registerTool
                           ? std::unique_ptr<Firmware>(std::make_unique<RegisterToolFirmware>())
                           : std::make_unique<InterfaceFirmware>());

    const QByteArray reply = exchange(board, "A");
    // Both firmwares must give the same line, so this reply does not tell one kind of board from
    // the other.
    QCOMPARE(reply, QByteArray("Korvane interface board 58213\r\n"));
    QVERIFY(reply.left(reply.indexOf('\r')).contains(kIdentificationCode));
}

// The pin is high exactly when level and polarity are equal: 0 and 0 or 1 and 1 give high, 1 and 0
// or 0 and 1 give low.
void TestFirmware::levelAndPolarity_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("polarity");
    QTest::addColumn<bool>("high");

    QTest::newRow("released, active low") << 0 << 0 << true;
    QTest::newRow("asserted, active low") << 1 << 0 << false;
    QTest::newRow("asserted, active high") << 1 << 1 << true;
    QTest::newRow("released, active high") << 0 << 1 << false;
}

void TestFirmware::levelAndPolarity()
{
    QFETCH(int, level);
    QFETCH(int, polarity);
    QFETCH(bool, high);

    VirtualBoard board;
    board.write(QByteArray("F3\n0\nG3\n") + QByteArray::number(level) + '\n'
                + QByteArray::number(polarity) + '\n');
    QCOMPARE(board.firmware<InterfaceFirmware>()->pin(3).level, high);
    QCOMPARE(exchange(board, "H3\n"), high ? QByteArray("1\r\n") : QByteArray("0\r\n"));
}

// The steps share one board and build on each other, so their order matters.
void TestFirmware::pwmState()
{
    VirtualBoard board;
    auto *firmware = board.firmware<InterfaceFirmware>();

    board.write("F3\n0\nI3\nK3\n20000\n25\n1\n");
    // This is a copy that does not follow later writes, which is why it is fetched again after
    // each one.
    PinState pin = firmware->pin(3);
    QVERIFY(pin.timerPrepared);
    QVERIFY(pin.pwmRunning);
    QCOMPARE(pin.pwmFrequency, 20000u);
    QCOMPARE(pin.pwmDuty, 25u);
    QCOMPARE(pin.pwmFlag, 1u);
    QCOMPARE(pin.highPercent(), 25.0);

    // G ends the PWM that K started and holds the pin at a steady level, here high, so the share
    // of high time goes from 25 to 100 percent.
    board.write("G3\n1\n1\n");
    pin = firmware->pin(3);
    QVERIFY(!pin.pwmRunning);
    QCOMPARE(pin.highPercent(), 100.0);

    // The second pin of a complementary pair: timer PWM at the prescaler's
    // frequency, inverted.
    board.write("L6\n2\nJ6\nM6\n30\n");
    pin = firmware->pin(6);
    QVERIFY(pin.pwmRunning);
    QVERIFY(pin.pwmInverted);
    QCOMPARE(pin.prescalerCode, 2);
    QCOMPARE(pin.timerDuty, 30u);
    QCOMPARE(pin.frequencyHz(), 7812.5);
    // Inversion turns the 30 percent duty into 100 - 30 = 70 percent high.
    QCOMPARE(pin.highPercent(), 70.0);

    board.write("G6\n0\n1\n");
    QVERIFY(!firmware->pin(6).pwmRunning);

    // Pulse counts add up over commands, 20 + 3 = 23, while the frequency is that of the last one.
    board.write("Q\n5\n1000\n20\nQ\n5\n500\n3\n");
    QCOMPARE(firmware->pin(5).pulseCount, quint64(23));
    QCOMPARE(firmware->pin(5).pulseFrequency, 500u);
}

void TestFirmware::pinCommandsOutsideThePins()
{
    VirtualBoard board;
    // These commands are complete and are logged, but pins 20 and 25, mode 7 and prescaler code 9
    // are out of range and cause neither a reply nor a change.
    QCOMPARE(exchange(board, "G20\n1\n1\nH25\nF3\n7\nL3\n9\n"), QByteArray());
    QCOMPARE(board.commandTexts(), (QStringList {"G 20 1 1", "H 25", "F 3 7", "L 3 9"}));
    const PinState pin = board.firmware<InterfaceFirmware>()->pin(3);
    // Nothing else has touched pin 3, so Input and 3 are the values a new board starts with.
    QCOMPARE(pin.mode, PinMode::Input);
    QCOMPARE(pin.prescalerCode, 3);
}

// With 5 V reading 1023, 1 V comes to 204.6 and reads 205, and 2.5 V comes to 511.5 and reads 512.
// Voltages outside the range are held at 0 and 1023.
void TestFirmware::analogRead_data()
{
    QTest::addColumn<double>("volts");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("0 V") << 0.0 << QByteArray("0\r\n");
    QTest::newRow("1 V") << 1.0 << QByteArray("205\r\n");
    QTest::newRow("half way rounds up") << 2.5 << QByteArray("512\r\n");
    QTest::newRow("full scale") << 5.0 << QByteArray("1023\r\n");
    QTest::newRow("above the supply") << 6.2 << QByteArray("1023\r\n");
    QTest::newRow("below ground") << -0.3 << QByteArray("0\r\n");
}

void TestFirmware::analogRead()
{
    QFETCH(double, volts);
    QFETCH(QByteArray, reply);

    VirtualBoard board;
    board.firmware<InterfaceFirmware>()->setAnalogVolts(15, volts);
    QCOMPARE(exchange(board, "H15\n"), reply);
}

void TestFirmware::digitalRead()
{
    VirtualBoard board;
    auto *firmware = board.firmware<InterfaceFirmware>();
    firmware->setInputLevel(5, true);
    // A second field of 1 makes the pin an input, so H reports the level set from outside. That
    // level stays high during the next exchange, where a 0 can only come from the pin's own drive.
    QCOMPARE(exchange(board, "F5\n1\nH5\n"), QByteArray("1\r\n"));
    // An output reads back what it drives, whatever the outside holds.
    QCOMPARE(exchange(board, "F5\n0\nG5\n0\n1\nH5\n"), QByteArray("0\r\n"));
}

void TestFirmware::spiFrame_data()
{
    QTest::addColumn<int>("chipSelect");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("reply");

    // E names the select, then the first byte and the data bytes, all in decimal: 64 goes out as
    // 0x40. Each byte clocked in comes back on its own line in upper-case hex without a leading
    // zero, so 0x05 reads "5".
    QTest::newRow("two data bytes")
        << 10 << QByteArray("\x1f\xa0\x05", 3) << QByteArray("E2\n10\n64\n0\n0\n")
        << QByteArray("\x40\x00\x00", 3) << QByteArray("1F\r\nA0\r\n5\r\n");
    // The explicit length matters: without it the array would end at the leading zero byte.
    QTest::newRow("one data byte")
        << 10 << QByteArray("\x00\x8a", 2) << QByteArray("E1\n10\n138\n0\n")
        << QByteArray("\x8a\x00", 2) << QByteArray("0\r\n8A\r\n");
    // 300 is 0x12C, and only the low eight bits, 0x2C, go out.
    QTest::newRow("first byte beyond eight bits")
        << 10 << QByteArray("\x00\x00", 2) << QByteArray("E1\n10\n300\n7\n")
        << QByteArray("\x2c\x07", 2) << QByteArray("0\r\n0\r\n");
    // Bytes the chip does not supply read as FF.
    QTest::newRow("chip answers short")
        << 10 << QByteArray("\x12", 1) << QByteArray("E1\n10\n1\n2\n") << QByteArray("\x01\x02", 2)
        << QByteArray("12\r\nFF\r\n");
    // The chip sits on select 9 while the command addresses 10. The null frame column says that
    // the chip must see no transfer at all.
    QTest::newRow("no chip on that select")
        << 9 << QByteArray("\x00\x00\x00", 3) << QByteArray("E2\n10\n64\n0\n0\n") << QByteArray()
        << QByteArray("FF\r\nFF\r\nFF\r\n");
}

void TestFirmware::spiFrame()
{
    QFETCH(int, chipSelect);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, reply);

    VirtualBoard board;
    auto chip = std::make_shared<ScriptedSpi>(answer);
    board.firmware<InterfaceFirmware>()->attachSpiDevice(chipSelect, chip);

    // B's fields are the clock divider, the bit order and the data mode, in the order checked at
    // the end.
    board.write("B3\n1\n0\n");
    QCOMPARE(exchange(board, command), reply);
    QCOMPARE(chip->frames, frame.isNull() ? QByteArrayList() : QByteArrayList {frame});
    const InterfaceFirmware::SpiSettings spi = board.firmware<InterfaceFirmware>()->spiSettings();
    QCOMPARE(spi.divider, 3u);
    QCOMPARE(spi.bitOrder, 1u);
    QCOMPARE(spi.dataMode, 0u);
}

void TestFirmware::i2c()
{
    VirtualBoard board;
    auto chip = std::make_shared<RegisterI2c>();
    // Commands carry the address in decimal, so 0x40 here is the 64 of the W and R commands below.
    board.firmware<InterfaceFirmware>()->attachI2cDevice(0x40, chip);

    // 0x134 goes out low byte first and comes back the same way.
    QCOMPARE(exchange(board, "W64\n33\n2\n52\n1\n"), QByteArray());
    QCOMPARE(chip->registers.value(33), QByteArray("\x34\x01", 2));
    QCOMPARE(exchange(board, "R64\n33\n2\n"), QByteArray("52\r\n1\r\n"));
    QCOMPARE(exchange(board, "R64\n33\n1\n"), QByteArray("52\r\n"));

    // Nothing answers at address 65: the read gives no lines at all, unlike an SPI read without a
    // chip, which gives FF. The write is still logged.
    QCOMPARE(exchange(board, "R65\n33\n2\n"), QByteArray());
    QCOMPARE(exchange(board, "W65\n33\n1\n9\n"), QByteArray());
    QCOMPARE(board.commandTexts().last(), QString("W 65 33 1 9"));
}

void TestFirmware::fgPeriod_data()
{
    QTest::addColumn<QByteArray>("commands");
    QTest::addColumn<quint32>("fixedPeriod");
    QTest::addColumn<quint32>("sourcePeriod");
    QTest::addColumn<QByteArray>("reply");

    // T answers 0 until S has named a pin, even though a period is set.
    QTest::newRow("never started") << QByteArray("T") << 12500u << 0u << QByteArray("0\r\n");
    QTest::newRow("no pulses") << QByteArray("S5\nT") << 0u << 0u << QByteArray("0\r\n");
    QTest::newRow("fixed period") << QByteArray("S5\nT") << 12500u << 0u << QByteArray("12500\r\n");
    QTest::newRow("source wins") << QByteArray("S\n5\nT") << 12500u << 8000u
                                 << QByteArray("8000\r\n");
}

void TestFirmware::fgPeriod()
{
    QFETCH(QByteArray, commands);
    QFETCH(quint32, fixedPeriod);
    QFETCH(quint32, sourcePeriod);
    QFETCH(QByteArray, reply);

    VirtualBoard board;
    auto *firmware = board.firmware<InterfaceFirmware>();
    firmware->setFgPeriod(fixedPeriod);
    // A zero in the table means that no source is installed, so the fixed period applies.
    if (sourcePeriod)
        firmware->setFgPeriodSource([sourcePeriod] { return sourcePeriod; });
    QCOMPARE(exchange(board, commands), reply);
}

void TestFirmware::chipModelFollowsPins()
{
    VirtualBoard board;
    auto *firmware = board.firmware<InterfaceFirmware>();
    firmware->attachSpiDevice(10, std::make_shared<FanChip>(*firmware));

    // Level 0 with polarity 1 drives the enable pin low, so the first T gives 0 although the PWM
    // already runs at 50 percent.
    board.write("S4\nF6\n0\nG6\n0\n1\nI9\nK9\n25000\n50\n1\n");
    QCOMPARE(exchange(board, "T"), QByteArray("0\r\n"));
    board.write("G6\n1\n1\n");
    QCOMPARE(exchange(board, "T"), QByteArray("20000\r\n"));
    board.write("K9\n25000\n80\n1\n");
    QCOMPARE(exchange(board, "T"), QByteArray("12500\r\n"));
}

void TestFirmware::registerTool()
{
    VirtualBoard board(std::make_unique<RegisterToolFirmware>());
    auto *firmware = board.firmware<RegisterToolFirmware>();
    QVector<quint32> values(RegisterToolFirmware::kRegisterCount);
    // Distinct values make a swapped or repeated register show up in the reply.
    for (int i = 0; i < values.size(); ++i)
        values[i] = quint32(i * 11);
    firmware->setRegisters(values);

    QByteArray expected;
    for (quint32 value : values)
        expected += QByteArray::number(value) + "\r\n";
    QCOMPARE(exchange(board, "R"), expected);

    // W has no count field; it takes one number for every register. No i makes 255 - i equal to i
    // * 11, so each register changes and a skipped one would show.
    QByteArray write = "W";
    QByteArray readBack;
    for (int i = 0; i < RegisterToolFirmware::kRegisterCount; ++i) {
        write += QByteArray::number(255 - i) + '\n';
        readBack += QByteArray::number(255 - i) + "\r\n";
    }
    QCOMPARE(exchange(board, write), QByteArray());
    QCOMPARE(firmware->registers().first(), 255u);
    QCOMPARE(exchange(board, "R"), readBack);

    QCOMPARE(exchange(board, "G"), QByteArray());
    QCOMPARE(firmware->closeCount(), 1);
    QCOMPARE(board.commandTexts().last(), QString("G"));
    // The interface board's pin letters mean nothing here.
    QCOMPARE(exchange(board, "H15\n"), QByteArray());
}

// The radio reads whole lines: the line end completes a command, even an empty one, and a carriage
// return before it is not part of the text.
void TestFirmware::radioCommandLine_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("replies");

    QTest::newRow("the handshake's two empty lines")
        << QByteArray("\n\n") << QStringList {"", ""} << 2;
    QTest::newRow("unknown command")
        << QByteArray("frobnicate 11 2\r\n") << QStringList {"frobnicate 11 2"} << 1;
    QTest::newRow("no line end yet") << QByteArray("tx 11") << QStringList {} << 0;
}

void TestFirmware::radioCommandLine()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, texts);
    QFETCH(int, replies);

    VirtualBoard board(std::make_unique<RadioFirmware>());
    // Zero repeats give an empty array, so this line also checks that an unfinished line gets no
    // answer.
    QCOMPARE(exchange(board, bytes), QByteArray(kRadioUnknownCommandReply).repeated(replies));
    QCOMPARE(board.commandTexts(), texts);
    // The reply is spelled out once, since the comparison above would pass with whatever text the
    // constant held. It ends in a prompt without a line end.
    QCOMPARE(QByteArray(kRadioUnknownCommandReply), QByteArray("ERROR: Unknown command\r\nQR> "));
}

// Runs under a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestFirmware)
#include "test_firmware.moc"
