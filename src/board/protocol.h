#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <initializer_list>
#include <optional>

// The interface board's command language: one capital letter, then fields of
// decimal digits each ended by a line feed. Replies are text lines.
namespace protocol {

// What the board sends on its own, in a line of its own, once its switch is
// set to stand-alone operation: it takes no more commands then.
inline const QByteArray StandAloneLine = QByteArrayLiteral("StandAlone");

// Code values every window puts into fields.
enum PinMode : int { OUTPUT = 0, INPUT = 1, INPUT_PULLUP = 2 };
enum Level : int { LOW = 0, HIGH = 1 };
enum Polarity : int { Active_Low = 0, Active_High = 1 };

// SPI settings of "B", the numeric values of the Arduino SPI constants.
enum SpiDivider : int {
    SPI_CLOCK_DIV4 = 0,
    SPI_CLOCK_DIV16 = 1,
    SPI_CLOCK_DIV64 = 2,
    SPI_CLOCK_DIV128 = 3,
    SPI_CLOCK_DIV2 = 4,
    SPI_CLOCK_DIV8 = 5,
    SPI_CLOCK_DIV32 = 6,
};
enum SpiBitOrder : int { LSBFIRST = 0, MSBFIRST = 1 };
enum SpiMode : int { SPI_MODE0 = 0, SPI_MODE1 = 4, SPI_MODE2 = 8, SPI_MODE3 = 12 };

// Prescaler codes of "L": 16 MHz / 256 / N for N = 1, 8, 64, 256, 1024.
enum Prescaler : int {
    Freq_62500 = 1,
    Freq_7812_5 = 2,
    Freq_976_6 = 3,
    Freq_244_1 = 4,
    Freq_61 = 5,
};

// Where the first field goes: right after the letter ("I3\n") or after a
// line feed that follows the letter ("I\n3\n"). The board reads both alike.
enum class Layout { Direct, LineFeedFirst };

// One field of a command: a number the program computed, or text the user
// typed, which goes to the board as typed.
class Field
{
public:
    Field(int value);
    Field(unsigned value);
    Field(qint64 value);
    static Field typed(const QString &text);

    // A field may not carry a byte that would end or split a frame.
    bool isValid() const { return m_valid; }
    const QByteArray &text() const { return m_text; }

private:
    Field() = default;
    QByteArray m_text;
    bool m_valid = true;
};

class Command
{
public:
    Command(char letter, std::initializer_list<Field> fields = {}, Layout layout = Layout::Direct);
    Command(char letter, const QList<Field> &fields, Layout layout = Layout::Direct);

    char letter() const { return m_letter; }
    bool isValid() const;

    // The whole frame in one piece.
    QByteArray bytes() const;
    // The same bytes cut where a field-by-field sender writes: the letter
    // (with its line feed in the second layout), then each field.
    QList<QByteArray> pieces() const;

private:
    char m_letter;
    QList<Field> m_fields;
    Layout m_layout;
};

// Builders for the interface board's commands.
Command identify(); // A
Command pinMode(int pin, int mode); // F
Command drive(int pin, int level, int polarity); // G
Command readPin(int pin); // H
Command preparePwm(int pin, Layout layout = Layout::Direct); // I
Command invertPwm(int pin, Layout layout = Layout::Direct); // J
Command runPwm(int pin, const Field &frequency, const Field &duty, int flag); // K
Command setPrescaler(int pin, int code); // L
Command timerDuty(int pin, const Field &duty); // M
Command pulseTrain(int pin, const Field &frequency, const Field &count); // Q
Command startFgCapture(int pin); // S
Command readFgPeriod(); // T
Command spiConfig(int divider, int bitOrder, int dataMode); // B
Command spiFrame(int chipSelect, int firstByte, const QVector<int> &data); // E
Command i2cRead(int address, int reg, int count); // R
Command i2cWrite(int address, int reg, const QVector<int> &data); // W

// The register-tool board's own three commands.
Command toolReadAll(); // R
Command toolWriteAll(const QVector<int> &values); // W
Command toolRelease(); // G

// What the interface board takes after each of its letters and what it
// answers: the fields come first, then, for "E" and "W", n data bytes, n
// being the field that counts them (1 or 2, as the board takes it). The
// board answers with a fixed number of lines, plus one line per data byte
// for "E" and "R".
struct CommandForm
{
    char letter;
    int fixedFields; // the fields before any data bytes
    int countField; // which field gives n; -1 when none does
    bool dataBytes; // n data bytes follow the fixed fields
    int replyLines; // lines the board answers with, whatever n is
    bool lineEachByte; // and one more line per data byte
    const char *fieldNames; // for messages: "pin, mode"

    int fieldCount(int n) const { return fixedFields + (dataBytes ? n : 0); }
    int replyCount(int n) const { return replyLines + (lineEachByte ? n : 0); }
};
// The counts of data bytes the board takes in one command.
constexpr int kMinDataBytes = 1;
constexpr int kMaxDataBytes = 2;
// The largest field the board reads: ten decimal digits within 32 bits.
constexpr qint64 kMaxFieldValue = 0xFFFFFFFFLL;

// The interface board's command of that letter; nothing for a letter it
// does not know. (The register-tool board's own letters are not these.)
const CommandForm *commandForm(char letter);
// Every letter the interface board knows, in the order of its table.
QByteArray commandLetters();

// A command of the interface board as a person or script types it, its words
// ("E", "1", "10", "19", "0"): the letter, then each field as a decimal
// number (hexadecimal with 0x). Checked against the command table, because
// the board takes a command whole or not at all: a field short leaves it
// waiting for the rest, which the next command's bytes would become.
struct RawCommand
{
    std::optional<Command> command; // nothing when the board cannot take it
    int replyLines = 0; // the lines the board answers the command with
    QString refusal; // why nothing may go out, as a sentence to show
};
RawCommand checkRawCommand(const QStringList &words);

// A reply line without its line end: cut at the first carriage return,
// and at the line feed.
QByteArray lineText(const QByteArray &line);

// Hexadecimal, with or without "0x" in either case, digits in either case,
// blanks around it ignored; the line is cut at its first carriage return.
std::optional<quint32> parseHex(const QByteArray &text);
std::optional<quint32> parseHex(const QString &text);
// The same, for a reply that holds one byte: nothing when it is wider.
std::optional<quint32> parseHexByte(const QByteArray &text);
// Decimal whole number, blanks around it ignored, cut at the first carriage return.
std::optional<qint64> parseDecimal(const QByteArray &text);

// The value text of register views: "0x" and lowercase hex, no leading zeros.
QString valueText(quint32 value);
std::optional<quint32> parseValueText(const QString &text);

} // namespace protocol
