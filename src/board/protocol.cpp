/*
 * Turns commands for the boards into bytes and reply lines back into numbers. The builders fill a
 * Command with Fields, each Field noting at construction whether its text may go out; pieces()
 * lays out the frame and bytes() joins it. checkRawCommand starts from typed words instead and
 * holds them against the command table, giving either a command with its reply count or a refusal.
 * The reply parsers cut the line end through lineText and return nothing for text they cannot
 * take. Apart from the constant table, the functions share no state.
 */
#include "protocol.h"

namespace protocol {

namespace {

QByteArray digits(qint64 value)
{
    return QByteArray::number(value);
}

bool carriesFrameByte(const QByteArray &text)
{
    return text.contains('\n') || text.contains('\r') || text.contains('\0');
}

QByteArray trimmedLine(const QByteArray &text)
{
    return lineText(text).trimmed();
}

} // namespace

Field::Field(int value) : Field(static_cast<qint64>(value)) { }

Field::Field(unsigned value) : Field(static_cast<qint64>(value)) { }

// Fields are unsigned: a negative number has no place on the wire.
Field::Field(qint64 value) : m_text(digits(value)), m_valid(value >= 0) { }

Field Field::typed(const QString &text)
{
    Field f;
    f.m_text = text.toUtf8();
    // Only the frame bytes are refused here: an empty text or "12a" still counts as valid, so a
    // caller that needs a number must check for one itself.
    f.m_valid = !carriesFrameByte(f.m_text);
    return f;
}

Command::Command(char letter, std::initializer_list<Field> fields, Layout layout)
    : m_letter(letter), m_fields(fields), m_layout(layout)
{ }

Command::Command(char letter, const QList<Field> &fields, Layout layout)
    : m_letter(letter), m_fields(fields), m_layout(layout)
{ }

// A negative number keeps its text, "-1" for instance, and only this flag tells it apart. Neither
// bytes() nor pieces() looks at it, so ask before sending.
bool Command::isValid() const
{
    for (const Field &f : m_fields) {
        if (!f.isValid())
            return false;
    }
    return true;
}

QByteArray Command::bytes() const
{
    QByteArray out;
    for (const QByteArray &piece : pieces())
        out += piece;
    return out;
}

QList<QByteArray> Command::pieces() const
{
    QList<QByteArray> out;
    QByteArray head(1, m_letter);
    // A command without fields stays a single byte in either layout, since the line feed only
    // serves to precede a first field.
    if (m_layout == Layout::LineFeedFirst && !m_fields.isEmpty())
        head += '\n';
    // For pulseTrain(3, 100, 5) the pieces are "Q\n", "3\n", "100\n" and "5\n".
    out << head;
    for (const Field &f : m_fields)
        out << f.text() + '\n';
    return out;
}

Command identify()
{
    return Command('A');
}
Command pinMode(int pin, int mode)
{
    return Command('F', {pin, mode});
}
Command drive(int pin, int level, int polarity)
{
    return Command('G', {pin, level, polarity});
}
Command readPin(int pin)
{
    return Command('H', {pin});
}
Command preparePwm(int pin, Layout layout)
{
    return Command('I', {pin}, layout);
}
Command invertPwm(int pin, Layout layout)
{
    return Command('J', {pin}, layout);
}

Command runPwm(int pin, const Field &frequency, const Field &duty, int flag)
{
    return Command('K', {pin, frequency, duty, flag});
}

Command setPrescaler(int pin, int code)
{
    return Command('L', {pin, code});
}
Command timerDuty(int pin, const Field &duty)
{
    return Command('M', {pin, duty});
}

// Every window sends the pulse train in the second layout.
Command pulseTrain(int pin, const Field &frequency, const Field &count)
{
    return Command('Q', {pin, frequency, count}, Layout::LineFeedFirst);
}

Command startFgCapture(int pin)
{
    return Command('S', {pin});
}
Command readFgPeriod()
{
    return Command('T');
}

Command spiConfig(int divider, int bitOrder, int dataMode)
{
    return Command('B', {divider, bitOrder, dataMode});
}

Command spiFrame(int chipSelect, int firstByte, const QVector<int> &data)
{
    // The count comes first and is taken from the data, so the two cannot disagree: chip select
    // 10, first byte 19 and one data byte 0 give "E1\n10\n19\n0\n".
    QList<Field> fields {data.size(), chipSelect, firstByte};
    for (int b : data)
        fields << b;
    return Command('E', fields);
}

Command i2cRead(int address, int reg, int count)
{
    return Command('R', {address, reg, count});
}

Command i2cWrite(int address, int reg, const QVector<int> &data)
{
    // Here the count stands third, after address and register: address 80, register 2 and data 7,
    // 9 give "W80\n2\n2\n7\n9\n".
    QList<Field> fields {address, reg, data.size()};
    for (int b : data)
        fields << b;
    return Command('W', fields);
}

Command toolReadAll()
{
    return Command('R');
}

Command toolWriteAll(const QVector<int> &values)
{
    // No count goes ahead of the values, unlike in i2cWrite, so the frame itself does not tell how
    // many follow.
    QList<Field> fields;
    for (int v : values)
        fields << v;
    return Command('W', fields);
}

Command toolRelease()
{
    return Command('G');
}

namespace {

// With n = 2, "E" takes 3 + 2 = 5 fields and is answered by 1 + 2 = 3 lines, while "R" keeps its 3
// fields and is answered by 2 lines. The order of the rows is also the order in which a refusal
// lists the letters.
const CommandForm kCommandForms[] = {
    {'A', 0, -1, false, 1, false, ""},
    {'F', 2, -1, false, 0, false, "pin, mode"},
    {'G', 3, -1, false, 0, false, "pin, level, polarity"},
    {'H', 1, -1, false, 1, false, "pin"},
    {'I', 1, -1, false, 0, false, "pin"},
    {'J', 1, -1, false, 0, false, "pin"},
    {'K', 4, -1, false, 0, false, "pin, frequency, duty, flag"},
    {'L', 2, -1, false, 0, false, "pin, code"},
    {'M', 2, -1, false, 0, false, "pin, duty"},
    {'Q', 3, -1, false, 0, false, "pin, frequency, count"},
    {'S', 1, -1, false, 0, false, "pin"},
    {'T', 0, -1, false, 1, false, ""},
    {'B', 3, -1, false, 0, false, "divider, bit order, data mode"},
    {'E', 3, 0, true, 1, true, "n, chip select, first byte, n data bytes"},
    {'R', 3, 2, false, 0, true, "device address, register, n"},
    {'W', 3, 2, true, 0, false, "device address, register, n, n data bytes"},
};

} // namespace

const CommandForm *commandForm(char letter)
{
    for (const CommandForm &form : kCommandForms) {
        if (form.letter == letter)
            return &form;
    }
    return nullptr;
}

QByteArray commandLetters()
{
    QByteArray letters;
    for (const CommandForm &form : kCommandForms)
        letters += form.letter;
    return letters;
}

namespace {

// A field as typed: 0x (either case) and hexadecimal digits, or decimal
// digits; no sign and no blanks.
std::optional<quint64> typedNumber(const QString &text)
{
    const QString t = text.trimmed();
    const bool hex = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    const QString digits = hex ? t.mid(2) : t;
    // toULongLong would take a sign or blanks inside.
    for (const QChar c : digits) {
        const bool hexDigit = QStringLiteral("abcdefABCDEF").contains(c);
        if (!c.isDigit() && !(hex && hexDigit))
            return std::nullopt;
    }
    // A bare "0x" leaves no digits and fails the conversion, as does a number beyond 64 bits; both
    // give nothing.
    bool ok = false;
    const quint64 value = digits.toULongLong(&ok, hex ? 16 : 10);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

RawCommand refused(const QString &why)
{
    RawCommand raw;
    raw.refusal = why;
    return raw;
}

} // namespace

RawCommand checkRawCommand(const QStringList &words)
{
    // value(0) yields an empty string for an empty list, so a call without words is refused below
    // instead of reading past the end.
    const QString letter = words.value(0);
    if (letter.size() != 1 || !letter.at(0).isUpper())
        return refused(QStringLiteral("a command starts with its capital letter, as in "
                                      "\"E 1 10 19 0\""));
    const QString typed = words.join(QLatin1Char(' '));
    const CommandForm *form = commandForm(letter.at(0).toLatin1());
    if (!form) {
        QStringList letters;
        for (const char c : commandLetters())
            letters << QString(QLatin1Char(c));
        return refused(QStringLiteral("the interface board has no command \"%1\" (it takes %2); "
                                      "nothing was sent.")
                           .arg(letter, letters.join(QStringLiteral(", "))));
    }
    QList<Field> fields;
    QList<qint64> numbers;
    for (const QString &word : words.mid(1)) {
        const auto number = typedNumber(word);
        // The range is checked while the number is still unsigned; cast first, a huge one could
        // turn negative and slip under the limit.
        if (!number || *number > quint64(kMaxFieldValue))
            return refused(QStringLiteral("\"%1\" is no field: a decimal number (hexadecimal "
                                          "with 0x) from 0 to %2; nothing was sent.")
                               .arg(word)
                               .arg(kMaxFieldValue));
        numbers << qint64(*number);
        // The field is rebuilt from the number, so a typed "0x13" goes out as "19".
        fields << Field(qint64(*number));
    }
    const auto misfit = [&](const QString &why) {
        return refused(QStringLiteral("\"%1\" does not fit the board's %2 command: %3; nothing "
                                      "was sent.")
                           .arg(typed, letter, why));
    };
    const QString names = QLatin1String(form->fieldNames);
    const auto takes = [&](int count, bool atLeast) {
        const QString counted = count == 0
            ? QStringLiteral("no fields")
            : QStringLiteral("%1%2 field%3 (%4)")
                  .arg(atLeast ? QStringLiteral("at least ") : QString())
                  .arg(count)
                  .arg(count == 1 ? QString() : QStringLiteral("s"), names);
        return QStringLiteral("it takes %1, not %2").arg(counted).arg(numbers.size());
    };
    int n = 0;
    if (form->countField >= 0) {
        // The counting field must exist before it is read. "E" alone has 0 numbers and is told it
        // takes at least 3 + 1 = 4 fields; "R 80 0" is told it takes 3, not 2.
        if (numbers.size() <= form->countField)
            return misfit(takes(form->fieldCount(kMinDataBytes), form->dataBytes));
        const qint64 count = numbers.at(form->countField);
        if (count < kMinDataBytes || count > kMaxDataBytes)
            return misfit(QStringLiteral("n is %1 or %2, not %3")
                              .arg(kMinDataBytes)
                              .arg(kMaxDataBytes)
                              .arg(count));
        n = int(count);
    }
    // "E 2 10 19 0" announces two data bytes and so needs 5 fields, but has 4 and is refused.
    // Surplus fields are refused too.
    if (numbers.size() != form->fieldCount(n)) {
        const QString with = form->dataBytes ? QStringLiteral("with n = %1 ").arg(n) : QString();
        return misfit(with + takes(form->fieldCount(n), false));
    }
    RawCommand raw;
    raw.command = Command(letter.at(0).toLatin1(), fields);
    raw.replyLines = form->replyCount(n);
    return raw;
}

QByteArray lineText(const QByteArray &line)
{
    int end = line.indexOf('\r');
    const int lf = line.indexOf('\n');
    // The earlier of the two line ends wins, with -1 standing for absent: "12\r\n" is cut at 2,
    // "1\n2\r" at 1, and a line with neither is returned whole.
    if (end < 0 || (lf >= 0 && lf < end))
        end = lf;
    return end < 0 ? line : line.left(end);
}

std::optional<quint32> parseHex(const QByteArray &text)
{
    QByteArray t = trimmedLine(text);
    if (t.startsWith("0x") || t.startsWith("0X"))
        t = t.mid(2);
    if (t.isEmpty())
        return std::nullopt;
    // Leading zeros carry no width: "000000001" is as good as "1".
    int first = 0;
    // Stopping one short of the end keeps the last digit, so "0000" becomes "0" and not an empty
    // text.
    while (first < t.size() - 1 && t[first] == '0')
        ++first;
    t = t.mid(first);
    // Eight hexadecimal digits fill exactly 32 bits, so the sum below cannot overflow.
    if (t.size() > 8)
        return std::nullopt;
    quint32 value = 0;
    for (char c : t) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + quint32(d);
    }
    return value;
}

std::optional<quint32> parseHex(const QString &text)
{
    return parseHex(text.toLatin1());
}

std::optional<quint32> parseHexByte(const QByteArray &text)
{
    const auto value = parseHex(text);
    // The value decides, not the number of digits: "0x00FF" passes as 255, "100" is 256 and gives
    // nothing.
    if (!value || *value > 0xFF)
        return std::nullopt;
    return value;
}

std::optional<qint64> parseDecimal(const QByteArray &text)
{
    const QByteArray t = trimmedLine(text);
    int start = (t.startsWith('-') || t.startsWith('+')) ? 1 : 0;
    // An empty text, or a sign with no digit after it, is no number.
    if (t.size() == start)
        return std::nullopt;
    for (int i = start; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9')
            return std::nullopt;
    }
    // Leading zeros carry no width; only a value beyond 64 bits is refused.
    bool ok = false;
    const qint64 value = t.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString valueText(quint32 value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

std::optional<quint32> parseValueText(const QString &text)
{
    // Accepts more than valueText writes: "0xff", "FF" and " 0x00ff " all give 255.
    return parseHex(text);
}

} // namespace protocol
