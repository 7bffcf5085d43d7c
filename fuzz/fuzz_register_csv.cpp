// Register files against the CSV reader and the column taker of regfile.
//
// The first byte picks what the rest is:
// - even: a file as it may come from anywhere. Reading it never crashes;
//   every record read has a field; what was read, written again with toCsv,
//   reads back as written (below); takeColumn of it follows its rule (below).
// - odd: records built from the bytes. Written with toCsv, they read back
//   as written.
//
// Records read back as written, with two exceptions that the reader allows
// for hand-edited files: blanks (spaces, tabs) at the ends of a field that
// goes out unquoted are not part of it ("0x00, 0x1f" reads "0x1f"), and a
// record that is then one empty field is a blank line, which is no record.
// Register values are read ignoring blanks, so neither changes what a file
// loads.
//
// takeColumn(records, c): when every record has a field c, the values are
// field c of every record after the first, in order, and there is no
// problem; otherwise no values, and the problem names the first record
// without one: "line N has only K field(s)".

#include "regfile.h"
#include "shownbytes.h"

#include <QList>
#include <QString>
#include <QStringList>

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

std::string shown(const QList<QStringList> &records)
{
    std::string out = "[";
    for (const QStringList &record : records) {
        out += "[";
        for (const QString &field : record)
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

QList<QStringList> asWritten(const QList<QStringList> &records)
{
    QList<QStringList> out;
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
        if (record != QStringList(QString()))
            out << record;
    }
    return out;
}

void checkColumn(const QList<QStringList> &records, int column, const QByteArray &input)
{
    const regfile::Values taken = regfile::takeColumn(records, column);
    for (int i = 0; i < records.size(); ++i) {
        const int fields = records[i].size();
        if (fields > column)
            continue;
        const QString problem = QString("line %1 has only %2 field%3")
                                    .arg(i + 1)
                                    .arg(fields)
                                    .arg(fields == 1 ? "" : "s");
        if (taken.problem != problem || !taken.values.isEmpty())
            failure("takeColumn of a short record", input,
                    "problem \"" + shown(taken.problem.toUtf8()) + "\", expected \""
                        + shown(problem.toUtf8()) + "\"");
        return;
    }
    if (!taken.problem.isEmpty())
        failure("takeColumn", input, "a problem where every record is long enough");
    QStringList expected;
    for (int i = 1; i < records.size(); ++i)
        expected << records[i][column];
    if (taken.values != expected)
        failure("takeColumn", input, "values differ from the column");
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
    for (const QStringList &record : *records) {
        if (record.isEmpty())
            failure("parseCsv", bytes, "a record without fields");
    }
    for (int column = 0; column < 4; ++column)
        checkColumn(*records, column, bytes);

    const QList<QStringList> kept = asWritten(*records);
    const QByteArray again = regfile::toCsv(*records);
    const auto reread = regfile::parseCsv(again, &error);
    if (!reread || *reread != kept)
        failure("parseCsv(toCsv(parseCsv))", bytes,
                "read " + shown(*records) + ", written \"" + shown(again) + "\", read back "
                    + (reread ? shown(*reread) : std::string("nothing")));
}

void writeAndReadBack(FuzzedDataProvider &provider)
{
    QList<QStringList> records;
    const int count = provider.ConsumeIntegralInRange(0, 8);
    for (int r = 0; r < count && provider.remaining_bytes() > 0; ++r) {
        QStringList record;
        const int fields = provider.ConsumeIntegralInRange(1, 4);
        for (int f = 0; f < fields; ++f) {
            const std::string field = provider.ConsumeRandomLengthString(24);
            record << QString::fromUtf8(field.data(), int(field.size()));
        }
        records << record;
    }
    const QList<QStringList> expected = asWritten(records);
    const QByteArray bytes = regfile::toCsv(records);
    QString error;
    const auto reread = regfile::parseCsv(bytes, &error);
    if (!reread || *reread != expected)
        failure("parseCsv(toCsv)", bytes,
                "wrote " + shown(records) + ", read back "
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
