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

} // namespace regfile
