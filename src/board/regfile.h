#pragma once

#include <QList>
#include <QString>
#include <QStringList>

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

// Every record of a CSV file; blank lines are no records. Any line end is accepted.
std::optional<QList<QStringList>> readCsv(const QString &path, QString *error);
std::optional<QList<QStringList>> parseCsv(const QByteArray &bytes, QString *error);

// The values of a register file: field `column` (0-based) of every record,
// the header's dropped (a file without a header keeps its first record). A
// record too short for that field spoils the file: then no values, and
// `problem` names the line.
struct Values
{
    QStringList values;
    QString problem;
};
Values takeColumn(const QList<QStringList> &records, int column, bool hasHeader = true);

} // namespace regfile
