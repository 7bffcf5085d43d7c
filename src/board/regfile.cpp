#include "regfile.h"

#include <QFile>
#include <QSaveFile>

#include <csv.h>

#include <cerrno>
#include <cstring>

namespace regfile {

namespace {

QByteArray quoted(const QString &field)
{
    QByteArray bytes = field.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\n')
        && !bytes.contains('\r'))
        return bytes;
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

struct Collector
{
    QList<QStringList> records;
    QStringList current;
};

void onField(void *field, size_t size, void *data)
{
    auto *c = static_cast<Collector *>(data);
    c->current << QString::fromUtf8(static_cast<const char *>(field), int(size));
}

void onRecord(int, void *data)
{
    auto *c = static_cast<Collector *>(data);
    c->records << c->current;
    c->current.clear();
}

} // namespace

QByteArray toCsv(const QList<QStringList> &records)
{
    QByteArray out;
    for (const QStringList &record : records) {
        for (int i = 0; i < record.size(); ++i) {
            if (i > 0)
                out += ',';
            out += quoted(record[i]);
        }
        out += "\r\n";
    }
    return out;
}

bool writeWhole(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    // QSaveFile::commit() does not notice when its final flush fails (a full
    // disk, a file size limit) and would then put a cut-off file in the old
    // one's place; the flush is checked first.
    // Qt reports a failed write to the disk as "Unknown error"; what the
    // system said (no space left on the device, file too large) is kept
    // from the moment it failed.
    errno = 0;
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    const int cause = errno;
    if (!written || !file.commit()) {
        *error = !written && cause != 0 ? QString::fromLocal8Bit(std::strerror(cause))
                                        : file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

bool writeCsv(const QString &path, const QList<QStringList> &records, QString *error)
{
    return writeWhole(path, toCsv(records), error);
}

std::optional<QList<QStringList>> parseCsv(const QByteArray &bytes, QString *error)
{
    csv_parser parser;
    if (csv_init(&parser, 0) != 0) {
        *error = QStringLiteral("out of memory");
        return std::nullopt;
    }
    Collector collector;
    const size_t parsed = csv_parse(&parser, bytes.constData(), size_t(bytes.size()), onField,
                                    onRecord, &collector);
    const bool ok
        = parsed == size_t(bytes.size()) && csv_fini(&parser, onField, onRecord, &collector) == 0;
    if (!ok)
        *error = QString::fromUtf8(csv_strerror(csv_error(&parser)));
    csv_free(&parser);
    if (!ok)
        return std::nullopt;
    return collector.records;
}

std::optional<QList<QStringList>> readCsv(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    return parseCsv(file.readAll(), error);
}

Values takeColumn(const QList<QStringList> &records, int column, bool hasHeader)
{
    Values result;
    for (int i = 0; i < records.size(); ++i) {
        if (records[i].size() <= column) {
            const int fields = records[i].size();
            result.problem = QStringLiteral("line %1 has only %2 field%3")
                                 .arg(i + 1)
                                 .arg(fields)
                                 .arg(fields == 1 ? QString() : QStringLiteral("s"));
            return Values {{}, result.problem};
        }
        if (i > 0 || !hasHeader)
            result.values << records[i][column];
    }
    return result;
}

} // namespace regfile
