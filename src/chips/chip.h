#pragma once

#include "protocol.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

class Connect;

// What the program knows of each chip, without any window: its registers,
// their bit fields, how it is reached over the interface board and what the
// board is sent before the first access. QtCore only, so that the windows
// and velbrook-cli share it.
namespace chips {

// A number in an option text: at most twelve significant digits, and a whole
// number written with ".0" ("1.0", "0.125").
QString optionNumber(double value);

struct Register
{
    quint32 address = 0;
    QString name;
    QString access = QStringLiteral("RW"); // "R", "W" or "RW"
    int bytes = 1;
    // The address as the windows show it and the register files carry it
    // ("0x0A", "0xC").
    QString addressText;

    bool readable() const { return access.contains(QLatin1Char('R')); }
    bool writable() const { return access.contains(QLatin1Char('W')); }
    int bits() const { return 8 * bytes; }
    quint32 mask() const { return bytes >= 4 ? 0xffffffffu : (1u << bits()) - 1u; }
};

// A bit field's settings: fixed texts, or texts made on demand for long lists.
class OptionList
{
public:
    using Generator = std::function<QString(int k)>;
    OptionList() = default;
    OptionList(const QStringList &texts);
    OptionList(std::initializer_list<QString> texts);
    static OptionList generated(const QString &name, int count, Generator text);

    int count() const { return m_count; }
    const QString &name() const { return m_name; }
    // Option k's text; empty beyond the list.
    QString text(int k) const;
    // The option with this text (letter case and blanks around it do not count).
    std::optional<int> find(const QString &text) const;

private:
    QString m_name;
    QStringList m_texts;
    int m_count = 0;
    Generator m_text;
};

// How options stand for field values when option k is not simply value k.
class Mapping
{
public:
    using ToValue = std::function<quint32(int option)>;
    using ToOption = std::function<std::optional<int>(quint32 value)>;
    Mapping(ToValue toValue, ToOption toOption);

    // Option k is value k + offset.
    static Mapping offset(int offset);
    // Option k is value k x factor; value v is option v / factor, rounded down.
    static Mapping scale(quint32 factor);
    // Option k is codes[k]; a value that is no code has no option.
    static Mapping codes(const QVector<quint32> &codes);

    quint32 value(int option) const { return m_toValue(option); }
    std::optional<int> option(quint32 value) const { return m_toOption(value); }

private:
    ToValue m_toValue;
    ToOption m_toOption;
};

// A bit field as the windows' bit-field views list it: caption, "REG[h:l]",
// options and their mapping. A row without a descriptor is a caption only.
struct Field
{
    QString caption;
    QString descriptor;
    OptionList options;
    std::optional<Mapping> mapping = std::nullopt;

    // Parsed from the descriptor; nothing for a caption-only row.
    struct Place
    {
        QString reg;
        int high = 0;
        int low = 0;
        int width() const { return high - low + 1; }
        quint32 mask() const { return width() >= 32 ? 0xffffffffu : (1u << width()) - 1u; }
        // The field's bits of a register value, at bit 0.
        quint32 extract(quint32 registerValue) const { return (registerValue >> low) & mask(); }
        // A register value with the field's bits replaced by fieldValue, the
        // other bits kept; a field value wider than the field keeps only the
        // bits the field has.
        quint32 insert(quint32 registerValue, quint32 fieldValue) const
        {
            const quint32 bits = mask() << low;
            return (registerValue & ~bits) | ((fieldValue << low) & bits);
        }
        // Whether the field lies within a register of that many bits.
        bool fits(int registerBits) const { return high < registerBits; }
    };
    std::optional<Place> place() const;
    // The one reading of a descriptor, for the library's fields and for the
    // descriptor texts the bit-field tables show: "REG[h:l]", REG not
    // empty, h and l decimal, l <= h <= 31; nothing for any other text.
    static std::optional<Place> parsePlace(const QString &descriptor);
    // The caption without blanks and punctuation, as scripts name the field
    // ("Dead Time(us)" is "DeadTime").
    QString key() const;
    // The unit a caption ends with in parentheses ("us" of "Dead Time(us)").
    QString units() const;

    // The field's value within a register value.
    quint32 extract(quint32 registerValue) const;
    quint32 insert(quint32 registerValue, quint32 fieldValue) const;
    // The option a field value stands for, if any, and its text.
    std::optional<int> option(quint32 fieldValue) const;
    QString text(quint32 fieldValue) const;
    // An option text, or a number (decimal or 0x hexadecimal) as the field value.
    std::optional<quint32> parse(const QString &text) const;
};

enum class FileForm { TwoColumn, ThreeColumn };

// One command of a chip's start-up and how it goes out.
struct StartStep
{
    protocol::Command command;
    bool fieldByField = false;
};

class Transport;

struct Chip
{
    QString name; // the window's dispatch name, e.g. "QM5360_EVB_v2_0"
    QString description;
    QString board; // the board kind the link verifies
    QVector<Register> registers; // in the order of the windows' tables and files
    QVector<Field> fields;
    // Indexes into registers: what Read All reads and Write All writes.
    QVector<int> readAllOrder;
    QVector<int> writeAllOrder;
    FileForm fileForm = FileForm::TwoColumn;
    QVector<StartStep> startUp;
    // The transport of this chip on a verified link (or, without one, for
    // Transport::check only).
    std::function<std::unique_ptr<Transport>(Connect *link)> transport;

    int indexOf(const QString &registerName) const; // -1 when none
    int indexOfAddress(quint32 address) const;
    // The register of that name, letter case not counting; -1 when none.
    int find(const QString &registerName) const;
    // The fields of a register, in view order.
    QVector<const Field *> fieldsOf(const QString &registerName) const;
    // A field of a register by its key or caption (letter case, blanks and
    // punctuation not counting) or its bits ("[4:0]"); nothing when none.
    const Field *findField(const QString &registerName, const QString &field) const;
};

// The QP6470's Read_IOUT settings on a full-scale current of `scale` whole
// amperes (its field lists them on 255 A; a window may let the user choose).
OptionList qp6470CurrentOptions(int scale);

// Every chip the library knows, and one by name (letter case does not count).
const QVector<Chip> &all();
const Chip *find(const QString &name);
QStringList names();

// The names among candidates closest to a mistyped one, nearest first.
QStringList nearest(const QString &typed, const QStringList &candidates, int count = 3);

} // namespace chips
