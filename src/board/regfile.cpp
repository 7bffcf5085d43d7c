#include "regfile.h"

#include "protocol.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <csv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

// Line breaks inside a field (only a quoted field holds any): CR LF, a lone
// CR and a lone LF each end one line.
int lineBreaks(const char *text, size_t size)
{
    int breaks = 0;
    for (size_t i = 0; i < size; ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == size || text[i + 1] != '\n')))
            ++breaks;
    }
    return breaks;
}

// libcsv, told to report every line end, ends a record at each CR or LF
// outside quotes; a line end with no field before it comes as a record
// without fields. The LF right after a CR is such a record too and is no
// line of its own. The bytes go to libcsv a line at a time, so that the
// byte that ended a record is known: a CR, blanks and an LF are two lines.
struct Collector
{
    QList<Record> records;
    QStringList current;
    int line = 1; // the line being read
    int recordLine = 1; // the line the current record started on
    bool afterCr = false; // the byte before the last one given to libcsv was a CR
};

void onField(void *field, size_t size, void *data)
{
    auto *c = static_cast<Collector *>(data);
    const auto *text = static_cast<const char *>(field);
    if (c->current.isEmpty())
        c->recordLine = c->line;
    c->current << QString::fromUtf8(text, int(size));
    c->line += lineBreaks(text, size);
}

void onRecord(int end, void *data)
{
    auto *c = static_cast<Collector *>(data);
    const bool fields = !c->current.isEmpty();
    if (!fields && (end == -1 || (end == '\n' && c->afterCr)))
        return;
    c->records << Record {c->current, fields ? c->recordLine : c->line};
    c->current.clear();
    ++c->line;
}

#ifdef Q_OS_UNIX
// Why a file of this kind is no register file; empty for a regular file.
QString kindOfFile(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    QString kind;
    if (S_ISFIFO(mode))
        kind = QStringLiteral("a named pipe (FIFO)");
    else if (S_ISDIR(mode))
        kind = QStringLiteral("a directory");
    else if (S_ISCHR(mode) || S_ISBLK(mode))
        kind = QStringLiteral("a device");
    else if (S_ISSOCK(mode))
        kind = QStringLiteral("a socket");
    return kind.isEmpty() ? QStringLiteral("it is not a regular file")
                          : QStringLiteral("it is %1, not a regular file").arg(kind);
}
#endif

// Why the path is no register file by its kind alone, asked without opening
// it; empty for a regular file (or a link to one) and for a path that is not
// there, whose opening tells why.
QString notRegularFile(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {}; // opening it tells why it cannot be read
    return kindOfFile(st.st_mode);
#else
    const QFileInfo info(path);
    if (!info.exists() || info.isFile())
        return {};
    return info.isDir() ? QStringLiteral("it is a directory, not a regular file")
                        : QStringLiteral("it is not a regular file");
#endif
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

std::optional<QList<Record>> parseCsv(const QByteArray &bytes, QString *error)
{
    csv_parser parser;
    if (csv_init(&parser, CSV_REPALL_NL) != 0) {
        *error = QStringLiteral("out of memory");
        return std::nullopt;
    }
    Collector collector;
    const char *data = bytes.constData();
    const int size = bytes.size();
    bool ok = true;
    for (int start = 0; ok && start < size;) {
        int end = start;
        while (end < size - 1 && data[end] != '\r' && data[end] != '\n')
            ++end;
        collector.afterCr = end > 0 && data[end - 1] == '\r';
        const size_t length = size_t(end - start + 1);
        ok = csv_parse(&parser, data + start, length, onField, onRecord, &collector) == length;
        start = end + 1;
    }
    ok = ok && csv_fini(&parser, onField, onRecord, &collector) == 0;
    if (!ok)
        *error = QString::fromUtf8(csv_strerror(csv_error(&parser)));
    csv_free(&parser);
    if (!ok)
        return std::nullopt;
    // Blank lines after the last record end the file; they are no records.
    while (!collector.records.isEmpty() && collector.records.last().fields.isEmpty())
        collector.records.removeLast();
    return collector.records;
}

std::optional<QList<Record>> readCsv(const QString &path, QString *error)
{
    // A named pipe without a writer would hold the reader in open() until one
    // comes, and a device may act on being opened: only a regular file is
    // opened at all.
    const QString notRegular = notRegularFile(path);
    if (!notRegular.isEmpty()) {
        *error = notRegular;
        return std::nullopt;
    }
    QFile file(path);
#ifdef Q_OS_UNIX
    // Opened without waiting and looked at again, in case the path became
    // something else meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    struct stat st;
    const QString opened = ::fstat(fd, &st) == 0 ? kindOfFile(st.st_mode)
                                                 : QString::fromLocal8Bit(std::strerror(errno));
    if (!opened.isEmpty()) {
        ::close(fd);
        *error = opened;
        return std::nullopt;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = file.errorString();
        return std::nullopt;
    }
#else
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
#endif
    // Read no more than the limit allows, also from a file whose size is
    // not known beforehand (a pipe).
    const auto tooLarge = [error](const QString &size) {
        *error
            = QStringLiteral("it holds %1, more than the 1 MiB a register file may have").arg(size);
    };
    if (file.size() > kMaxFileBytes) {
        tooLarge(QStringLiteral("%1 bytes").arg(file.size()));
        return std::nullopt;
    }
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes) {
        tooLarge(QStringLiteral("more than %1 bytes").arg(kMaxFileBytes));
        return std::nullopt;
    }
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return std::nullopt;
    }
    return parseCsv(bytes, error);
}

Values takeColumn(const QList<Record> &records, int column, bool hasHeader)
{
    Values result;
    for (int i = 0; i < records.size(); ++i) {
        const Record &record = records[i];
        if (record.fields.size() <= column) {
            const int fields = record.fields.size();
            Values refused;
            refused.problem = fields == 0 ? QStringLiteral("line %1 is empty").arg(record.line)
                                          : QStringLiteral("line %1 has only %2 field%3")
                                                .arg(record.line)
                                                .arg(fields)
                                                .arg(fields == 1 ? QString() : QStringLiteral("s"));
            return refused;
        }
        if (i > 0 || !hasHeader) {
            result.values << record.fields[column];
            result.lines << record.line;
        }
    }
    return result;
}

namespace {

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

} // namespace

Value parseValue(const QString &text, int bytes)
{
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('-'))) {
        negative = true;
        t = t.mid(1).trimmed();
    }
    const auto parsed = protocol::parseHex(t);
    if (!parsed) {
        // All hex digits, yet no value: wider than any register.
        QString digits = t;
        if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            digits = digits.mid(2);
        const bool hex
            = !digits.isEmpty() && std::all_of(digits.cbegin(), digits.cend(), isHexDigit);
        return {hex && !negative ? ValueState::TooWide
                    : hex        ? ValueState::Negative
                                 : ValueState::NotHex,
                0};
    }
    if (negative)
        return {*parsed == 0 ? ValueState::NotHex : ValueState::Negative, 0};
    const quint32 value = *parsed;
    const int bits = qBound(1, bytes, 4) * 8;
    if (bits < 32 && value >> bits)
        return {ValueState::TooWide, value};
    return {ValueState::Valid, value};
}

bool hasHeader(const QList<Record> &records, std::optional<quint32> firstAddress)
{
    if (records.isEmpty() || records.first().fields.isEmpty() || !firstAddress)
        return true;
    const auto first = protocol::parseHex(records.first().fields.first());
    return !(first && *first == *firstAddress);
}

Reading read(const QString &path, const Layout &layout)
{
    QString error;
    const auto records = readCsv(path, &error);
    if (!records) {
        Reading reading;
        reading.unreadable = true;
        reading.refusal
            = QStringLiteral("The register file \"%1\" could not be read: %2").arg(path, error);
        return reading;
    }
    return read(*records, path, layout);
}

Reading read(const QList<Record> &records, const QString &path, const Layout &layout)
{
    Reading reading;
    // The values are given out by position, so one short line would shift
    // every value after it into the wrong register: such a file gives nothing.
    const Values taken
        = takeColumn(records, layout.column, hasHeader(records, layout.firstAddress));
    if (!taken.problem.isEmpty()) {
        QString problem = taken.problem;
        problem[0] = problem[0].toUpper();
        reading.refusal = problem + QStringLiteral("; nothing was loaded.");
        return reading;
    }
    if (taken.values.isEmpty()) {
        reading.refusal = QStringLiteral("The register file \"%1\" holds no register values; "
                                         "nothing was loaded.")
                              .arg(path);
        return reading;
    }
    const int count = qMin(taken.values.size(), layout.registers.size());
    for (int i = 0; i < count; ++i) {
        reading.texts << taken.values[i];
        reading.lines << taken.lines[i];
        reading.values << parseValue(taken.values[i], layout.registers[i].bytes);
    }
    return reading;
}

QStringList Reading::tooWide(const Layout &layout, bool beyond32Bits) const
{
    QStringList list;
    for (int i = 0; i < values.size(); ++i) {
        if (values[i].state != ValueState::TooWide)
            continue;
        // A value that did not parse at all holds more than 32 bits.
        if (beyond32Bits && protocol::parseHex(texts[i]))
            continue;
        list << QStringLiteral("Line %1: \"%2\" does not fit the %3-bit register %4.")
                    .arg(lines[i])
                    .arg(texts[i].trimmed())
                    .arg(8 * layout.registers[i].bytes)
                    .arg(layout.registers[i].name);
    }
    return list;
}

int Reading::firstInvalid(bool tooWideStops) const
{
    for (int i = 0; i < values.size(); ++i) {
        const ValueState state = values[i].state;
        if (state != ValueState::Valid && (tooWideStops || state != ValueState::TooWide))
            return i;
    }
    return -1;
}

QString Reading::stop(const Layout &layout, int i) const
{
    return QStringLiteral("Line %1: \"%2\" is not a hexadecimal value; rows from %3 on were not "
                          "loaded.")
        .arg(lines.value(i))
        .arg(texts.value(i), layout.registers.value(i).name);
}

} // namespace regfile
