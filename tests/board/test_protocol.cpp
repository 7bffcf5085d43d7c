/*
 * Checks the text protocol spoken with the interface board in both directions, without opening a
 * port. Going out, the command builders are compared with the exact bytes they should give, whole
 * and in pieces, and the table of command forms is held against the same builders. Commands typed
 * as words go through checkRawCommand, which yields either a command or the text of a refusal.
 * Coming in, reply lines go through the hexadecimal, byte and decimal parsers, whose tests share
 * compareParsed and therefore the column names line, ok and value. The last test sends register
 * values through their text form and back.
 */
#include "protocol.h"

#include <QtTest>

#include <limits>

using namespace protocol;

namespace {

// The row's line read with `parse`: a value only where the row says "ok",
// and then the row's value.
template<typename T, typename Parse> void compareParsed(Parse parse)
{
    // The columns are fetched by name and by exact type, so the table of the calling test must
    // declare value with the same T: quint32 for the hexadecimal parsers, qint64 for the decimal
    // one.
    QFETCH(QByteArray, line);
    QFETCH(bool, ok);
    QFETCH(T, value);
    const auto parsed = parse(line);
    // This comes before the value is read: a mismatch ends the function here, so an empty result
    // is not dereferenced. In a refused row the value column is only a filler and is not compared.
    QCOMPARE(parsed.has_value(), ok);
    if (ok)
        QCOMPARE(*parsed, value);
}

} // namespace

class TestProtocol : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void encodesEveryCommand_data();
    void encodesEveryCommand();
    void piecesMakeTheSameBytes();
    void commandFormsCountWhatTheBuildersSend();
    void rawCommandsAreCheckedWhole_data();
    void rawCommandsAreCheckedWhole();
    void typedFieldsGoAsTyped_data();
    void typedFieldsGoAsTyped();
    void frameBytesAreRefused_data();
    void frameBytesAreRefused();
    void parsesHex_data();
    void parsesHex();
    void parsesHexByte_data();
    void parsesHexByte();
    void parsesDecimal_data();
    void parsesDecimal();
    void valueTextReadsBack();
};

void TestProtocol::encodesEveryCommand_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");

    // The letter stands directly before the first field, and each field is a decimal number closed
    // by a line feed. A command without fields is the bare letter, with no line feed.
    QTest::newRow("A") << identify().bytes() << QByteArray("A");
    // OUTPUT goes out as 0 here, so the expected text pins the number behind the constant as well
    // as the order of the fields.
    QTest::newRow("F") << pinMode(2, OUTPUT).bytes() << QByteArray("F2\n0\n");
    QTest::newRow("G") << drive(4, LOW, Active_High).bytes() << QByteArray("G4\n0\n1\n");
    QTest::newRow("H") << readPin(15).bytes() << QByteArray("H15\n");
    QTest::newRow("I direct") << preparePwm(3).bytes() << QByteArray("I3\n");
    // This layout puts a line feed between the letter and the first field: "I\n3\n" instead of
    // "I3\n". The caller picks it, and the direct form is the default.
    QTest::newRow("I after line feed")
        << preparePwm(3, Layout::LineFeedFirst).bytes() << QByteArray("I\n3\n");
    QTest::newRow("J after line feed")
        << invertPwm(3, Layout::LineFeedFirst).bytes() << QByteArray("J\n3\n");
    QTest::newRow("K") << runPwm(3, 20000, 0, 0).bytes() << QByteArray("K3\n20000\n0\n0\n");
    // The constant stands for a small code, not for a frequency: Freq_976_6 is sent as 3.
    QTest::newRow("L") << setPrescaler(9, Freq_976_6).bytes() << QByteArray("L9\n3\n");
    QTest::newRow("M") << timerDuty(10, 38).bytes() << QByteArray("M10\n38\n");
    // pulseTrain is given no layout and still puts the line feed after its letter, unlike the
    // default of preparePwm.
    QTest::newRow("Q in the second layout")
        << pulseTrain(3, 500, 200).bytes() << QByteArray("Q\n3\n500\n200\n");
    QTest::newRow("S") << startFgCapture(4).bytes() << QByteArray("S4\n");
    QTest::newRow("T") << readFgPeriod().bytes() << QByteArray("T");
    // The three settings go out as the codes 3, 1 and 0, in the order clock divider, bit order,
    // mode.
    QTest::newRow("B") << spiConfig(SPI_CLOCK_DIV128, MSBFIRST, SPI_MODE0).bytes()
                       << QByteArray("B3\n1\n0\n");
    // The leading count covers the data bytes only, not the first byte: {0} gives 1, then chip
    // select 10, then 0x8A as decimal 138, then the one data byte.
    QTest::newRow("E one byte") << spiFrame(10, 0x8A, {0}).bytes()
                                << QByteArray("E1\n10\n138\n0\n");
    QTest::newRow("E two bytes") << spiFrame(10, 64, {0, 0}).bytes()
                                 << QByteArray("E2\n10\n64\n0\n0\n");
    // Address and register are written in decimal, 0x40 as 64 and 0x8B as 139, followed by the
    // number of bytes wanted.
    QTest::newRow("R") << i2cRead(0x40, 0x8B, 2).bytes() << QByteArray("R64\n139\n2\n");
    // The builder keeps the order of the list, so the caller decides the byte order: for the value
    // 0x0134 it passes 0x34 and then 0x01, sent as 52 and 1 after their count 2.
    QTest::newRow("W low byte first")
        << i2cWrite(0x40, 0x21, {0x34, 0x01}).bytes() << QByteArray("W64\n33\n2\n52\n1\n");
    // The tool commands use R, W and G again with other fields: R has none here, and W carries
    // neither an address nor a count. A letter alone does not tell which of the two sets a command
    // belongs to.
    QTest::newRow("tool R") << toolReadAll().bytes() << QByteArray("R");
    QTest::newRow("tool W") << toolWriteAll({1, 2, 255}).bytes() << QByteArray("W1\n2\n255\n");
    QTest::newRow("tool G") << toolRelease().bytes() << QByteArray("G");
}

void TestProtocol::encodesEveryCommand()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    QCOMPARE(bytes, expected);
}

// Written whole or field by field, a command puts the same bytes on the wire,
// and a field-by-field writer never splits a field.
void TestProtocol::piecesMakeTheSameBytes()
{
    const QList<Command> commands {identify(),
                                   preparePwm(3, Layout::LineFeedFirst),
                                   pulseTrain(3, 500, 200),
                                   spiFrame(10, 0x8A, {0}),
                                   spiFrame(10, 64, {1, 2}),
                                   i2cWrite(0x40, 0x21, {0x34, 0x01}),
                                   runPwm(3, Field::typed("1000"), Field::typed("5"), 0)};
    // One piece for the letter and one for each field. runPwm has four fields and so five pieces;
    // spiFrame with one data byte has count, chip select, first byte and data, which also makes
    // five.
    const QList<int> expectedPieces {1, 2, 4, 5, 6, 6, 5};
    for (int i = 0; i < commands.size(); ++i) {
        const QList<QByteArray> pieces = commands[i].pieces();
        QCOMPARE(pieces.size(), expectedPieces[i]);
        QCOMPARE(pieces.join(), commands[i].bytes());
        // Starts at 1 because piece 0 is the letter, which has a line feed only in the
        // line-feed-first layout. Each later piece is one field with its closing line feed.
        for (int p = 1; p < pieces.size(); ++p)
            QCOMPARE(pieces[p].count('\n'), 1);
    }
}

// The table of the board's commands (what velbrook-cli's raw checks a
// typed command against) counts the fields every builder sends, and the
// reply lines the board answers with.
void TestProtocol::commandFormsCountWhatTheBuildersSend()
{
    // A built command with the number of data bytes it carries, 0 where it has no such count, and
    // the number of lines the board answers.
    struct Case
    {
        Command command;
        int n;
        int replyLines;
    };
    // The order counts: the letters are collected from these cases in sequence and compared with
    // commandLetters() at the end. A command added to the table needs a case at the same place
    // here. E, R and W appear with both sizes, as their fields or replies grow with n.
    const QList<Case> cases {
        {identify(), 0, 1},
        {pinMode(2, OUTPUT), 0, 0},
        {drive(4, LOW, Active_High), 0, 0},
        {readPin(15), 0, 1},
        {preparePwm(3), 0, 0},
        {invertPwm(3), 0, 0},
        {runPwm(3, 20000, 0, 0), 0, 0},
        {setPrescaler(9, Freq_976_6), 0, 0},
        {timerDuty(10, 38), 0, 0},
        {pulseTrain(3, 500, 200), 0, 0},
        {startFgCapture(4), 0, 0},
        {readFgPeriod(), 0, 1},
        {spiConfig(SPI_CLOCK_DIV128, MSBFIRST, SPI_MODE0), 0, 0},
        {spiFrame(10, 0x8A, {0}), 1, 2},
        {spiFrame(10, 64, {0, 0}), 2, 3},
        {i2cRead(0x40, 0x8B, 1), 1, 1},
        {i2cRead(0x40, 0x8B, 2), 2, 2},
        {i2cWrite(0x40, 0x21, {0x34}), 1, 0},
        {i2cWrite(0x40, 0x21, {0x34, 0x01}), 2, 0},
    };
    QByteArray letters;
    for (const Case &c : cases) {
        const CommandForm *form = commandForm(c.command.letter());
        // Ends the test before the null form is used, and shows the letter that has no entry.
        QVERIFY2(form, QByteArray(1, c.command.letter()).constData());
        // The first piece is the letter and is not counted. spiFrame with two data bytes has six
        // pieces, so the form must give 5 fields for n = 2.
        const int fields = c.command.pieces().size() - 1;
        QCOMPARE(form->fieldCount(c.n), fields);
        QCOMPARE(form->replyCount(c.n), c.replyLines);
        // countField is the zero-based place of n among the fields, negative for a command without
        // one, and the 1 added skips the letter. For R it is 2, so piece 3 of "R", "64\n",
        // "139\n", "2\n" must be the count.
        if (form->countField >= 0)
            QCOMPARE(c.command.pieces().at(form->countField + 1), QByteArray::number(c.n) + '\n');
        if (!letters.contains(form->letter))
            letters += form->letter;
    }
    // Fails both when a letter of the table has no case above and when the order differs.
    QCOMPARE(letters, commandLetters());
    // A letter outside the table gives a null pointer, which callers have to check. The lookup
    // does not fold case, so 'a' is not found although 'A' is.
    QVERIFY(!commandForm('X'));
    QVERIFY(!commandForm('a'));
}

// A typed command goes out only in a form the board takes whole; else
// nothing goes out and the refusal says why. velbrook-cli's raw and the
// Python module's both check with it.
void TestProtocol::rawCommandsAreCheckedWhole_data()
{
    // Rows that are refused leave bytes empty and expect 0 reply lines. Empty bytes can serve as
    // the mark because an accepted command has at least its letter.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("bytes"); // empty: refused
    QTest::addColumn<int>("replyLines");
    QTest::addColumn<QString>("refusal");

    const QString eFields = QStringLiteral("(n, chip select, first byte, n data bytes)");
    QTest::newRow("A") << "A" << QByteArray("A") << 1 << QString();
    // An E command is answered with n + 1 lines, one more than its data bytes, so n = 1 gives 2.
    // An R command is answered with n lines.
    QTest::newRow("E, one data byte")
        << "E 1 10 19 0" << QByteArray("E1\n10\n19\n0\n") << 2 << QString();
    // Fields are read as numbers and written again in decimal, so 0x2, 0X13 and 0xff become 2, 19
    // and 255. The count may be typed in hexadecimal as well.
    QTest::newRow("E, two data bytes, 0x")
        << "E 0x2 10 0X13 0 0xff" << QByteArray("E2\n10\n19\n0\n255\n") << 3 << QString();
    QTest::newRow("R, a line per byte")
        << "R 64 139 2" << QByteArray("R64\n139\n2\n") << 2 << QString();
    QTest::newRow("W, no reply") << "W 64 33 2 52 1" << QByteArray("W64\n33\n2\n52\n1\n") << 0
                                 << QString();
    // A leading zero does not mean octal: 010 is 10, not 8, and the zero is not sent.
    QTest::newRow("leading zero is decimal") << "H 010" << QByteArray("H10\n") << 1 << QString();
    // 4294967295 is the largest value of 32 bits and still goes out. The row further down with
    // 4294967296, one more, is refused.
    QTest::newRow("largest field")
        << "K 3 4294967295 0 0" << QByteArray("K3\n4294967295\n0\n0\n") << 0 << QString();
    QTest::newRow("lower case")
        << "e 1 10 19 0" << QByteArray() << 0
        << "a command starts with its capital letter, as in \"E 1 10 19 0\"";
    QTest::newRow("nothing typed")
        << "" << QByteArray() << 0
        << "a command starts with its capital letter, as in \"E 1 10 19 0\"";
    // The first word has to be exactly one capital letter. This is checked before the letter is
    // looked up, so "EE" gets the general message and not the one about an unknown command.
    QTest::newRow("two letters")
        << "EE 1" << QByteArray() << 0
        << "a command starts with its capital letter, as in \"E 1 10 19 0\"";
    // The message lists the letters in the order commandLetters() gives them, so a change to the
    // table shows in this text too.
    QTest::newRow("unknown letter") << "Z 1" << QByteArray() << 0
                                    << "the interface board has no command \"Z\" (it takes A, F, "
                                       "G, H, I, J, K, L, M, Q, S, T, B, E, R, W); nothing was "
                                       "sent.";
    QTest::newRow("sign") << "H -4" << QByteArray() << 0
                          << "\"-4\" is no field: a decimal number (hexadecimal with 0x) from 0 "
                             "to 4294967295; nothing was sent.";
    // Hexadecimal digits count only after 0x. Without it the whole word is refused, rather than
    // read as 1 up to the first letter.
    QTest::newRow("hex digits without 0x")
        << "H 1f" << QByteArray() << 0
        << "\"1f\" is no field: a decimal number (hexadecimal with 0x) from 0 to 4294967295; "
           "nothing was sent.";
    QTest::newRow("wider than 32 bits")
        << "K 3 4294967296 0 0" << QByteArray() << 0
        << "\"4294967296\" is no field: a decimal number (hexadecimal with 0x) from 0 to "
           "4294967295; nothing was sent.";
    QTest::newRow("a field short") << "F 2" << QByteArray() << 0
                                   << "\"F 2\" does not fit the board's F command: it takes 2 "
                                      "fields (pin, mode), not 1; nothing was sent.";
    QTest::newRow("a field over") << "A 1" << QByteArray() << 0
                                  << "\"A 1\" does not fit the board's A command: it takes no "
                                     "fields, not 1; nothing was sent.";
    // Without n the exact number of fields is open, so the message names the smallest: n, chip
    // select, first byte and one data byte make 4.
    QTest::newRow("E without n")
        << "E" << QByteArray() << 0
        << "\"E\" does not fit the board's E command: it takes at least 4 fields " + eFields
            + ", not 0; nothing was sent.";
    // Six fields would be the right number for n = 3, so only the range of n can refuse this row.
    QTest::newRow("E, n too large") << "E 3 10 1 2 3 4" << QByteArray() << 0
                                    << "\"E 3 10 1 2 3 4\" does not fit the board's E command: n "
                                       "is 1 or 2, not 3; nothing was sent.";
    // With n = 2 the command needs n, chip select, first byte and two data bytes, 5 in all, and 4
    // were typed.
    QTest::newRow("E, a data byte short")
        << "E 2 10 19 0" << QByteArray() << 0
        << "\"E 2 10 19 0\" does not fit the board's E command: with n = 2 it takes 5 fields "
            + eFields + ", not 4; nothing was sent.";
    QTest::newRow("R, n is 0") << "R 64 139 0" << QByteArray() << 0
                               << "\"R 64 139 0\" does not fit the board's R command: n is 1 or "
                                  "2, not 0; nothing was sent.";
    // R takes three fields whatever n is, so the message can name the exact number even though n
    // itself is the missing one.
    QTest::newRow("R, n missing") << "R 64 139" << QByteArray() << 0
                                  << "\"R 64 139\" does not fit the board's R command: it takes 3 "
                                     "fields (device address, register, n), not 2; nothing was "
                                     "sent.";
}

void TestProtocol::rawCommandsAreCheckedWhole()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, bytes);
    QFETCH(int, replyLines);
    QFETCH(QString, refusal);

    // Empty parts are skipped, so an empty line becomes an empty list and not a list with one
    // empty word. The check has to cope with a list without a first word.
    const RawCommand raw = checkRawCommand(typed.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    QCOMPARE(raw.refusal, refusal);
    QCOMPARE(raw.command.has_value(), !bytes.isEmpty());
    if (raw.command)
        QCOMPARE(raw.command->bytes(), bytes);
    QCOMPARE(raw.replyLines, replyLines);
}

// Field::typed passes text on unchanged, whether it is a number or not. Where checkRawCommand
// turns 010 into 10, "0150" keeps its zero here. An empty text still sends its line feed, so the
// number of fields stays the same.
void TestProtocol::typedFieldsGoAsTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("number") << "1000" << QByteArray("K3\n1000\n0\n0\n");
    QTest::newRow("leading zero") << "0150" << QByteArray("K3\n0150\n0\n0\n");
    QTest::newRow("letters") << "12a" << QByteArray("K3\n12a\n0\n0\n");
    QTest::newRow("blank inside") << " 5 " << QByteArray("K3\n 5 \n0\n0\n");
    QTest::newRow("empty") << "" << QByteArray("K3\n\n0\n0\n");
    QTest::newRow("negative") << "-1" << QByteArray("K3\n-1\n0\n0\n");
}

void TestProtocol::typedFieldsGoAsTyped()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, expected);
    const Command cmd = runPwm(3, Field::typed(typed), 0, 0);
    // A field that is no number does not make the command invalid; only the characters in the next
    // table do.
    QVERIFY(cmd.isValid());
    QCOMPARE(cmd.bytes(), expected);
}

void TestProtocol::frameBytesAreRefused_data()
{
    QTest::addColumn<QString>("typed");
    // A line feed closes a field, so this text would reach the board as two fields, "10" and "00",
    // and push the later ones out of place.
    QTest::newRow("line feed") << "10\n00";
    QTest::newRow("carriage return") << "10\r";
    // The length is given because the text holds a NUL, at which fromLatin1 would otherwise stop
    // and leave a plain "1". The literal is split so that the last 0 is not read as part of the
    // octal escape.
    QTest::newRow("NUL") << QString::fromLatin1("1\0"
                                                "0",
                                                3);
    QTest::newRow("only a line feed") << "\n";
}

void TestProtocol::frameBytesAreRefused()
{
    QFETCH(QString, typed);
    // One bad field spoils the whole command, also when good fields stand before and after it.
    QVERIFY(!runPwm(3, Field::typed(typed), 50, 0).isValid());
    QVERIFY(!timerDuty(5, Field::typed(typed)).isValid());
    // A computed number can never be negative on the wire either.
    QVERIFY(!drive(-1, HIGH, Active_High).isValid());
}

void TestProtocol::parsesHex_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<quint32>("value");
    // A plain "1F" and the same digits after 0x or 0X, in either case, all give 31. The prefix is
    // optional in a reply.
    QTest::newRow("upper") << QByteArray("1F") << true << 31u;
    QTest::newRow("0x lower") << QByteArray("0x1f") << true << 31u;
    QTest::newRow("0X upper") << QByteArray("0X1F") << true << 31u;
    QTest::newRow("CR LF") << QByteArray("1F\r\n") << true << 31u;
    // Only the text before the first carriage return is read, so "A5\rFF" is 0xA5 and what follows
    // is ignored.
    QTest::newRow("cut at CR") << QByteArray("A5\rFF") << true << 0xA5u;
    QTest::newRow("blanks") << QByteArray("  0x3f \r\n") << true << 0x3Fu;
    QTest::newRow("zero") << QByteArray("0") << true << 0u;
    QTest::newRow("leading zeros") << QByteArray("0x00") << true << 0u;
    QTest::newRow("32 bits") << QByteArray("FFFFFFFF") << true << 0xFFFFFFFFu;
    QTest::newRow("empty") << QByteArray("") << false << 0u;
    // Once the line end is cut off nothing is left, and that gives no value rather than 0.
    QTest::newRow("CR only") << QByteArray("\r\n") << false << 0u;
    QTest::newRow("prefix only") << QByteArray("0x") << false << 0u;
    QTest::newRow("not hex") << QByteArray("1G") << false << 0u;
    QTest::newRow("blank inside") << QByteArray("1 F") << false << 0u;
    QTest::newRow("sign") << QByteArray("-1") << false << 0u;
    // Nine digits starting with 1 need 33 bits. The line is refused, not cut down to its low 32
    // bits, which would read as 0.
    QTest::newRow("too wide") << QByteArray("100000000") << false << 0u;
    // The width is judged by the value, not by the number of digits: eleven digits are accepted
    // because ten of those before the end add nothing beyond 0x1f.
    QTest::newRow("long run of leading zeros") << QByteArray("0x0000000001f") << true << 31u;
    QTest::newRow("garbage") << QByteArray("\x7f#?") << false << 0u;
}

void TestProtocol::parsesHex()
{
    compareParsed<quint32>([](const QByteArray &line) { return parseHex(line); });
}

void TestProtocol::parsesHexByte_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<quint32>("value");
    QTest::newRow("largest") << QByteArray("FF\r\n") << true << 0xFFu;
    QTest::newRow("lower case") << QByteArray("ff") << true << 0xFFu;
    QTest::newRow("zero") << QByteArray("0\r\n") << true << 0u;
    QTest::newRow("one digit") << QByteArray("A\r\n") << true << 0xAu;
    QTest::newRow("0x and blanks") << QByteArray(" 0x7f \r\n") << true << 0x7Fu;
    // The 100 behind the carriage return would be too wide for a byte, but it is not looked at.
    QTest::newRow("cut at CR") << QByteArray("3F\r100") << true << 0x3Fu;
    // Leading zeros carry no width, however many.
    QTest::newRow("leading zeros") << QByteArray("0x00FF") << true << 0xFFu;
    QTest::newRow("more zeros than 32 bits") << QByteArray("0000000000081\r\n") << true << 0x81u;
    // 0x100 is 256, the first value that does not fit into a byte.
    QTest::newRow("one past a byte") << QByteArray("100") << false << 0u;
    QTest::newRow("nine bits") << QByteArray("1FF\r\n") << false << 0u;
    QTest::newRow("32 bits") << QByteArray("FFFFFFFF") << false << 0u;
    // Cut down to 32 bits this would be 1 and pass as a byte, so the width has to be checked on
    // the full number.
    QTest::newRow("beyond 32 bits, low byte small") << QByteArray("100000001") << false << 0u;
    QTest::newRow("garbled line") << QByteArray("#?~!\r\n") << false << 0u;
    QTest::newRow("empty") << QByteArray("") << false << 0u;
    QTest::newRow("line end only") << QByteArray("\r\n") << false << 0u;
    QTest::newRow("prefix only") << QByteArray("0x\r\n") << false << 0u;
    QTest::newRow("sign") << QByteArray("-1") << false << 0u;
    // A valid digit before the junk does not count: the line is taken whole or refused.
    QTest::newRow("half a byte and junk") << QByteArray("F?") << false << 0u;
}

// A reply that holds one byte of an SPI frame: its value, or nothing when
// it is no number or wider than a byte.
void TestProtocol::parsesHexByte()
{
    compareParsed<quint32>([](const QByteArray &line) { return parseHexByte(line); });
}

void TestProtocol::parsesDecimal_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("value");
    QTest::newRow("plain") << QByteArray("52\r\n") << true << qint64(52);
    QTest::newRow("blanks") << QByteArray("  1023  \n") << true << qint64(1023);
    QTest::newRow("period") << QByteArray("5000") << true << qint64(5000);
    QTest::newRow("empty") << QByteArray("") << false << qint64(0);
    // The parser does not ask for a line end, so it cannot tell a line that was cut short from a
    // complete one. The caller has to know that the line has arrived in full.
    QTest::newRow("half a line") << QByteArray("10") << true << qint64(10);
    QTest::newRow("hex") << QByteArray("1F") << false << qint64(0);
    QTest::newRow("fraction") << QByteArray("1.5") << false << qint64(0);
    QTest::newRow("cut at CR") << QByteArray("12\r34") << true << qint64(12);
    QTest::newRow("junk") << QByteArray("StandAlone\r\n") << false << qint64(0);
    // Found by fuzz/fuzz_reply_line: 19 digits and more were refused even
    // when the value fits.
    QTest::newRow("long run of leading zeros")
        << QByteArray("0000000000000000000052\r\n") << true << qint64(52);
    QTest::newRow("largest") << QByteArray("9223372036854775807") << true
                             << std::numeric_limits<qint64>::max();
    // Unlike the hexadecimal parsers, this one accepts a minus sign, down to the smallest 64-bit
    // value.
    QTest::newRow("smallest") << QByteArray("-9223372036854775808") << true
                              << std::numeric_limits<qint64>::min();
    // One more than the largest value is refused and does not wrap round to a negative number.
    QTest::newRow("beyond 64 bits") << QByteArray("9223372036854775808") << false << qint64(0);
    QTest::newRow("far beyond 64 bits")
        << QByteArray("100000000000000000000000000000") << false << qint64(0);
}

void TestProtocol::parsesDecimal()
{
    compareParsed<qint64>([](const QByteArray &line) { return parseDecimal(line); });
}

// Every text the register views write reads back as the same value.
void TestProtocol::valueTextReadsBack()
{
    // The text is in lower case, with 0x and without padding, so 0 is "0x0" and not "0x00".
    QCOMPARE(valueText(0), QStringLiteral("0x0"));
    QCOMPARE(valueText(31), QStringLiteral("0x1f"));
    QCOMPARE(valueText(255), QStringLiteral("0xff"));
    QCOMPARE(valueText(0x134), QStringLiteral("0x134"));
    // The values sit on both sides of the places where the text changes: 9 and 10 for the first
    // letter digit, 15 and 16 for a second digit, then the byte, 16-bit and 32-bit limits.
    for (quint32 v : {0u, 1u, 9u, 10u, 15u, 16u, 0x7Fu, 0x80u, 0xFFu, 0x100u, 0xFFFFu, 0xFFFFFFFFu})
        QCOMPARE(parseValueText(valueText(v)), std::optional<quint32>(v));
    QCOMPARE(parseValueText(QStringLiteral("0x00")), std::optional<quint32>(0));
    // A register value without 0x is still read as hexadecimal, so "1f" is 31, whereas a typed raw
    // command refuses the same text.
    QCOMPARE(parseValueText(QStringLiteral("1f")), std::optional<quint32>(31));
    QCOMPARE(parseValueText(QStringLiteral(" 0X1F ")), std::optional<quint32>(31));
    QVERIFY(!parseValueText(QStringLiteral("0xzz")).has_value());
}

QTEST_GUILESS_MAIN(TestProtocol)
#include "test_protocol.moc"
