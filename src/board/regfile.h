#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// Register files: CSV with a header line, one register per line, in the
// two-column form (Address, Data) or the three-column form (Address,
// Register Name, Data). Values are given out by position, not by address.
namespace regfile {

// Comma-separated, each line ended by CR LF, a field quoted only when it
// holds a comma, a double quote or a line break (inner quotes doubled).
QByteArray toCsv(const QList<QStringList> &records);

// Writes the whole file or nothing: an existing file is replaced only once
// the new one is complete. A failed write is told in the system's words
// ("No space left on device", "File too large").
bool writeWhole(const QString &path, const QByteArray &bytes, QString *error);
bool writeCsv(const QString &path, const QList<QStringList> &records, QString *error);

// A register file is a few dozen lines; anything larger than this is no
// register file and is refused before it is read.
constexpr qint64 kMaxFileBytes = 1024 * 1024;

// One record of a CSV file: its fields and the line it starts on, counted
// from 1 (a quoted field may hold line breaks, so a record may span lines).
// A blank line (nothing, or only blanks) among the records is a record
// without fields.
struct Record
{
    QStringList fields;
    int line = 0;
    bool operator==(const Record &other) const
    {
        return fields == other.fields && line == other.line;
    }
    bool operator!=(const Record &other) const { return !(*this == other); }
};

// Every record of a CSV file, blank lines among them included; blank lines
// after the last record are no records. Any line end is accepted (CR LF, LF,
// CR). A file larger than kMaxFileBytes is refused unread. A register file is
// a regular file: anything else (a named pipe, a device, a socket, a
// directory) is refused before it is opened for reading, and error says what
// it is ("it is a named pipe (FIFO), not a regular file").
std::optional<QList<Record>> readCsv(const QString &path, QString *error);
std::optional<QList<Record>> parseCsv(const QByteArray &bytes, QString *error);

// The values of a register file: field `column` (0-based) of every record,
// the header's dropped (a file without a header keeps its first record),
// each with the line it stands on. A record too short for that field (a
// blank line too) spoils the file: then no values, and `problem` names the
// line ("line 3 has only 1 field", "line 4 is empty").
struct Values
{
    QStringList values;
    QVector<int> lines;
    QString problem;
};
Values takeColumn(const QList<Record> &records, int column, bool hasHeader = true);

// What a value text holds: hexadecimal as the register cells take it ("0x"
// in either case, digits in either case, blanks around it ignored). A minus
// sign in front and values too wide for the register are recognised only to
// be refused.
enum class ValueState { Valid, NotHex, Negative, TooWide };
struct Value
{
    ValueState state = ValueState::NotHex;
    quint32 value = 0; // meaningful when Valid or TooWide (up to 32 bits)
    bool valid() const { return state == ValueState::Valid; }
};
Value parseValue(const QString &text, int bytes);

// The one header rule: the first line of a register file is its header,
// whatever it says; but a first line whose address field names the first
// register's address (as a number: "0x01", "0x1", "01" and "1" are one
// address) is data: dropping it would put every value one register early.
bool hasHeader(const QList<Record> &records, std::optional<quint32> firstAddress);

// The registers a file is read for, in file order: the Data field (0-based),
// the first register's address (for the header rule) and each register's
// name (as a message names it) and width.
struct Layout
{
    struct Register
    {
        QString name;
        int bytes = 4;
    };
    int column = 1;
    std::optional<quint32> firstAddress;
    QVector<Register> registers;
};

// A register file read for a layout: the one reader of the windows' Load
// and of velbrook-cli's load and diff.
struct Reading
{
    // Set when the file gives nothing: it could not be read (unreadable,
    // and refusal is "The register file ... could not be read: why"), has a
    // line too short for the Data field, or holds no value.
    QString refusal;
    bool unreadable = false;
    // One entry per register the file has a line for (no more than the
    // layout's registers): the Data text, its line and what it holds.
    QStringList texts;
    QVector<int> lines;
    QVector<Value> values;

    bool refused() const { return !refusal.isEmpty(); }
    // The registers whose values are too wide for them (beyond32Bits: only
    // those no 32-bit number holds), one line each ("Line 3: "0x100" does
    // not fit the 8-bit register MRCONF1.").
    QStringList tooWide(const Layout &layout, bool beyond32Bits = false) const;
    // The first register whose value is neither valid nor too wide (with
    // tooWideStops, too wide counts as no value as well); -1 when none.
    int firstInvalid(bool tooWideStops) const;
    // Why the load stops at register i ("Line 3: "zz" is not a hexadecimal
    // value; rows from MRCONF1 on were not loaded.").
    QString stop(const Layout &layout, int i) const;
};
Reading read(const QString &path, const Layout &layout);
Reading read(const QList<Record> &records, const QString &path, const Layout &layout);

} // namespace regfile
