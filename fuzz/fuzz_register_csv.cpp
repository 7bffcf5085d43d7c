// Register files against the CSV reader and the column taker of regfile.
//
// The first byte picks what the rest is:
// - even: a file as it may come from anywhere. Reading it never crashes;
//   its records account for every line of it (below); what was read,
//   written again with toCsv, reads back as written (below); takeColumn of
//   it follows its rule (below).
// - odd: records built from the bytes, blank ones among them. Written with
//   toCsv, they read back as written, on the lines they were written to.
//
// Lines: a line ends at CR LF, a lone CR or a lone LF, inside quotes too.
// The first record starts on line 1, and each next one on the line after
// the last line of the one before it (its first line plus the line breaks
// inside its fields): no line is passed over. A record without fields is a
// blank line (nothing, or only spaces and tabs, between its line ends). The
// last record has fields, and every line after it is blank.
//
// Records read back as written, with two exceptions that the reader allows
// for hand-edited files: blanks (spaces, tabs) at the ends of a field that
// goes out unquoted are not part of it ("0x00, 0x1f" reads "0x1f"), and a
// record that is then one empty field is a blank line, which reads as a
// record without fields, and is no record at all after the last record with
// fields. Register values are read ignoring blanks, so neither changes what
// a file loads.
//
// takeColumn(records, c): when every record has a field c, the values are
// field c of every record after the first, in order, each with its record's
// line, and there is no problem; otherwise no values, and the problem names
// the line of the first record without one: "line N is empty" when it has
// no fields, else "line N has only K field(s)".

#include "regfile.h"
#include "shownbytes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string shown(const QByteArray &bytes)
{
    return shownBytes(bytes.constData(), std::size_t(bytes.size()));
}

std::string shown(const QList<regfile::Record> &records)
{
    std::string out = "[";
    for (const regfile::Record &record : records) {
        out += std::to_string(record.line) + ":[";
        for (const QString &field : record.fields)
            out += "\"" + shown(field.toUtf8()) + "\" ";
        out += "] ";
    }
    return out + "]";
}

[[noreturn]] void failure(const char *what, const QByteArray &input, const std::string &detail)
{
    std::fprintf(stderr, "%s, for \"%s\": %s\n", what, shown(input).c_str(), detail.c_str());
    std::abort();
}

bool isQuoted(const QString &field)
{
    return field.contains(',') || field.contains('"') || field.contains('\n')
        || field.contains('\r');
}

bool isFieldBlank(QChar c)
{
    return c == ' ' || c == '\t';
}

// CR LF, lone CRs and lone LFs, counted after CR LF is made one LF.
int breaksIn(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text.count('\r') + text.count('\n');
}

int breaksIn(const QStringList &fields)
{
    int breaks = 0;
    for (const QString &field : fields)
        breaks += breaksIn(field);
    return breaks;
}

// The lines of a file, without their ends.
QList<QByteArray> linesOf(QByteArray bytes)
{
    bytes.replace("\r\n", "\n");
    bytes.replace('\r', '\n');
    QList<QByteArray> lines = bytes.split('\n');
    if (!bytes.isEmpty() && bytes.endsWith('\n'))
        lines.removeLast();
    return lines;
}

bool isBlankLine(const QByteArray &line)
{
    for (char c : line) {
        if (c != ' ' && c != '\t')
            return false;
    }
    return true;
}

// The records as the reader gives them back once written: fields trimmed
// where they go out unquoted, one empty field a blank line, no blank lines
// after the last record with fields, each on the line it was written to.
QList<regfile::Record> asWritten(const QList<QStringList> &records)
{
    QList<regfile::Record> out;
    int line = 1;
    for (QStringList record : records) {
        for (QString &field : record) {
            if (isQuoted(field))
                continue;
            int first = 0;
            int last = field.size();
            while (first < last && isFieldBlank(field[first]))
                ++first;
            while (last > first && isFieldBlank(field[last - 1]))
                --last;
            field = field.mid(first, last - first);
        }
        if (record == QStringList(QString()))
            record.clear();
        out << regfile::Record {record, line};
        line += 1 + breaksIn(record);
    }
    while (!out.isEmpty() && out.last().fields.isEmpty())
        out.removeLast();
    return out;
}

QList<QStringList> fieldsOf(const QList<regfile::Record> &records)
{
    QList<QStringList> fields;
    for (const regfile::Record &record : records)
        fields << record.fields;
    return fields;
}

void checkLines(const QList<regfile::Record> &records, const QByteArray &input)
{
    const QList<QByteArray> lines = linesOf(input);
    int expected = 1;
    for (const regfile::Record &record : records) {
        if (record.line != expected)
            failure("parseCsv", input,
                    "record " + shown(QList<regfile::Record> {record}) + " where line "
                        + std::to_string(expected) + " was due, in " + shown(records));
        if (record.fields.isEmpty()
            && (record.line > lines.size() || !isBlankLine(lines[record.line - 1])))
            failure("parseCsv", input,
                    "a record without fields on line " + std::to_string(record.line)
                        + ", which is not blank");
        expected = record.line + 1 + breaksIn(record.fields);
    }
    if (!records.isEmpty() && records.last().fields.isEmpty())
        failure("parseCsv", input, "a blank line after the last record");
    for (int i = expected - 1; i < lines.size(); ++i) {
        if (!isBlankLine(lines[i]))
            failure("parseCsv", input,
                    "line " + std::to_string(i + 1) + " after the last record is not blank, in "
                        + shown(records));
    }
}

void checkColumn(const QList<regfile::Record> &records, int column, const QByteArray &input)
{
    const regfile::Values taken = regfile::takeColumn(records, column);
    for (const regfile::Record &record : records) {
        const int fields = record.fields.size();
        if (fields > column)
            continue;
        const QString problem = fields == 0 ? QString("line %1 is empty").arg(record.line)
                                            : QString("line %1 has only %2 field%3")
                                                  .arg(record.line)
                                                  .arg(fields)
                                                  .arg(fields == 1 ? "" : "s");
        if (taken.problem != problem || !taken.values.isEmpty() || !taken.lines.isEmpty())
            failure("takeColumn of a short record", input,
                    "problem \"" + shown(taken.problem.toUtf8()) + "\", expected \""
                        + shown(problem.toUtf8()) + "\"");
        return;
    }
    if (!taken.problem.isEmpty())
        failure("takeColumn", input, "a problem where every record is long enough");
    QStringList expected;
    QVector<int> lines;
    for (int i = 1; i < records.size(); ++i) {
        expected << records[i].fields[column];
        lines << records[i].line;
    }
    if (taken.values != expected || taken.lines != lines)
        failure("takeColumn", input, "values or their lines differ from the column");
}

void readAnyFile(const QByteArray &bytes)
{
    QString error;
    const auto records = regfile::parseCsv(bytes, &error);
    if (!records) {
        if (error.isEmpty())
            failure("parseCsv", bytes, "refused without saying why");
        return;
    }
    checkLines(*records, bytes);
    for (int column = 0; column < 4; ++column)
        checkColumn(*records, column, bytes);

    const QList<regfile::Record> kept = asWritten(fieldsOf(*records));
    const QByteArray again = regfile::toCsv(fieldsOf(*records));
    const auto reread = regfile::parseCsv(again, &error);
    if (!reread || *reread != kept)
        failure("parseCsv(toCsv(parseCsv))", bytes,
                "read " + shown(*records) + ", written \"" + shown(again) + "\", read back "
                    + (reread ? shown(*reread) : std::string("nothing")) + ", expected "
                    + shown(kept));
}

void writeAndReadBack(FuzzedDataProvider &provider)
{
    QList<QStringList> records;
    const int count = provider.ConsumeIntegralInRange(0, 8);
    for (int r = 0; r < count && provider.remaining_bytes() > 0; ++r) {
        QStringList record;
        const int fields = provider.ConsumeIntegralInRange(0, 4);
        for (int f = 0; f < fields; ++f) {
            const std::string field = provider.ConsumeRandomLengthString(24);
            record << QString::fromUtf8(field.data(), int(field.size()));
        }
        records << record;
    }
    const QList<regfile::Record> expected = asWritten(records);
    const QByteArray bytes = regfile::toCsv(records);
    QString error;
    const auto reread = regfile::parseCsv(bytes, &error);
    if (!reread || *reread != expected)
        failure("parseCsv(toCsv)", bytes,
                "wrote " + shown(asWritten(records)) + ", read back "
                    + (reread ? shown(*reread) : std::string("nothing")));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0) {
        readAnyFile(QByteArray(reinterpret_cast<const char *>(data) + 1, int(size - 1)));
    } else {
        FuzzedDataProvider provider(data + 1, size - 1);
        writeAndReadBack(provider);
    }
    return 0;
}
