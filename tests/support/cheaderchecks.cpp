/*
 * Turns a chip description and its register values into a small C program that includes the header
 * under test, and leaves the checking to gcc and to that program. checkCHeader writes the source;
 * compileAndRun saves it in a temporary folder, compiles it and starts the result, both through
 * run. Errors travel back as text, empty for success, so the first stage that fails is the one the
 * caller reads about.
 */
#include "cheaderchecks.h"

#include "chip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Each run of other characters gives one underscore and none stays at either end: "ctrl (a/b)"
// becomes CTRL_A_B. A name without an ASCII letter or digit gives an empty text.
QString plain(const QString &name)
{
    QString out;
    for (QChar c : name.toUpper()) {
        const bool keep = (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (keep)
            out += c;
        else if (!out.isEmpty() && !out.endsWith(QLatin1Char('_')))
            out += QLatin1Char('_');
    }
    while (out.endsWith(QLatin1Char('_')))
        out.chop(1);
    return out;
}

// Leaves the exit code in code, or -1 when the program crashed, could not start or took longer
// than a minute.
QString run(const QString &program, const QStringList &arguments, int *code)
{
    QProcess process;
    // gcc writes its complaints to standard error; merged, they end up in the returned text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        *code = -1;
        return QStringLiteral("%1 did not finish: %2").arg(program, process.errorString());
    }
    *code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromLocal8Bit(process.readAll());
}

} // namespace

QString checkCHeader(const QString &headerPath, const chips::Chip &chip,
                     const QVector<std::optional<quint32>> &values)
{
    const QString prefix = plain(chip.name.section(QLatin1Char('_'), 0, 0));

    QStringList c;
    // Included twice so that a header whose table is not guarded against repeated inclusion fails
    // to compile. The path is absolute because check.c lies in another folder.
    c << QStringLiteral("#include \"%1\"").arg(QFileInfo(headerPath).absoluteFilePath())
      << QStringLiteral("#include \"%1\"").arg(QFileInfo(headerPath).absoluteFilePath())
      << QStringLiteral("#include <stdio.h>");
    for (int i = 0; i < chip.registers.size(); ++i) {
        const chips::Register &r = chip.registers[i];
        const QString reg = prefix + QLatin1Char('_') + plain(r.name);
        c << QStringLiteral("_Static_assert(%1_ADDR == %2u, \"%1 address\");")
                 .arg(reg)
                 .arg(r.address);
        // values runs parallel to chip.registers; past its end value(i) gives no value, so a short
        // list only drops checks.
        if (values.value(i))
            c << QStringLiteral("_Static_assert(%1_VALUE == %2u, \"%1 value\");")
                     .arg(reg)
                     .arg(*values.value(i));
        // A key several fields share names each by its bits ("RESERVED_7_4").
        QHash<QString, QSet<QPair<int, int>>> places;
        // Grouped by the plain form, since keys that differ only in punctuation would give the
        // same macro name.
        for (const chips::Field *f : chip.fieldsOf(r.name)) {
            if (const auto p = f->place())
                places[plain(f->key())].insert(qMakePair(p->high, p->low));
        }
        for (const chips::Field *f : chip.fieldsOf(r.name)) {
            const auto p = f->place();
            if (!p)
                continue;
            const QString key
                = plain(f->key()).isEmpty() ? QStringLiteral("BITS") : plain(f->key());
            QString field = reg + QLatin1Char('_') + key;
            // RESERVED at bits 7 to 4 and again at bit 1 gives RESERVED_7_4 and RESERVED_1; BITS,
            // used for an empty key, carries its bits even when it is alone.
            if (places[plain(f->key())].size() > 1 || key == QLatin1String("BITS"))
                field += p->high == p->low ? QStringLiteral("_%1").arg(p->low)
                                           : QStringLiteral("_%1_%2").arg(p->high).arg(p->low);
            c << QStringLiteral("_Static_assert(%1_MASK == %2u, \"%1 mask\");")
                     .arg(field)
                     .arg(p->mask() << p->low)
              << QStringLiteral("_Static_assert(%1_SHIFT == %2, \"%1 shift\");")
                     .arg(field)
                     .arg(p->low);
        }
    }
    QStringList expected;
    for (int index : chip.writeAllOrder) {
        if (chip.registers[index].writable() && values.value(index))
            expected << QStringLiteral("%1 %2")
                            .arg(chip.registers[index].address)
                            .arg(*values.value(index));
    }
    c << QStringLiteral("int main(void)") << QStringLiteral("{");
    // With no entry expected the loop is left out: comparing an unsigned i with a count of 0 is an
    // error under -Wextra -Werror. The count becomes the exit code instead, so a count of 3 ends
    // the program with 3, which compileAndRun reports.
    if (!expected.isEmpty())
        c << QStringLiteral("    for (unsigned i = 0; i < %1_INIT_COUNT; ++i)").arg(prefix)
          << QStringLiteral("        printf(\"%lu %lu\\n\", (unsigned long)%1_init[i].addr, "
                            "(unsigned long)%1_init[i].value);")
                 .arg(prefix)
          << QStringLiteral("    return sizeof %1_init / sizeof %1_init[0] == %1_INIT_COUNT ? 0 "
                            ": 1;")
                 .arg(prefix);
    else
        c << QStringLiteral("    return %1_INIT_COUNT;").arg(prefix);
    c << QStringLiteral("}");

    QString printed;
    const QString failed = compileAndRun(c.join(QLatin1Char('\n')) + QLatin1Char('\n'), &printed);
    if (!failed.isEmpty())
        return failed;
    // Skipping empty parts drops the piece after the last line end, and makes no output equal to
    // an empty expected list.
    const QStringList lines = printed.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines != expected)
        return QStringLiteral("initialisation table\n%1\nexpected\n%2")
            .arg(lines.join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')));
    return {};
}

QString compileAndRun(const QString &cSource, QString *printed)
{
    const QString gcc = QStandardPaths::findExecutable(QStringLiteral("gcc"));
    if (gcc.isEmpty())
        return QStringLiteral("no gcc on the PATH (scripts/setup installs it with g++)");
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("check.c"));
    const QString program = dir.filePath(QStringLiteral("check"));
    QFile file(source);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write %1").arg(source);
    file.write(cSource.toUtf8());
    file.close();
    int code = 0;
    const QString compiled
        = run(gcc,
              {QStringLiteral("-std=c99"), QStringLiteral("-Wall"), QStringLiteral("-Wextra"),
               QStringLiteral("-Werror"), QStringLiteral("-o"), program, source},
              &code);
    if (code != 0)
        return QStringLiteral("gcc failed:\n") + compiled + QStringLiteral("\non\n") + cSource;
    *printed = run(program, {}, &code);
    if (code != 0)
        return QStringLiteral("the program failed (%1): %2").arg(code).arg(*printed);
    return {};
}
