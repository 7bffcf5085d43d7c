/*
 * Turns a chip description and one optional value per register into the text of a C header, and
 * saves it. Data runs one way: bankValues reads a bank into a vector indexed like chip.registers,
 * cHeader builds the lines from it, and writeCHeader stores them. cHeader declares the registers
 * first, because the initialisation table refers to the names settled there, including any number
 * added against a clash. The set of names taken lives for one header, so nothing carries over
 * between calls.
 */
#include "cheader.h"

#include "bank.h"

#include <QHash>
#include <QSaveFile>
#include <QSet>

namespace chips {

namespace {

// Hands out the header's names so that no two declarations collide: a stem
// taken already (two registers or fields that read the same as identifiers)
// gets "_2", "_3" and so on.
class Names
{
public:
    // Looks for a number at which the stem and all its suffixed forms are free together, then
    // reserves the lot. Testing the stem alone could let a later _ADDR or _MASK repeat a macro
    // already defined. Registers "A-B" and "A B" both read A_B, so the second becomes A_B_2, with
    // A_B_2_ADDR and A_B_2_VALUE.
    QString claim(const QString &stem, const QStringList &suffixes)
    {
        for (int n = 1;; ++n) {
            const QString candidate = n == 1 ? stem : QStringLiteral("%1_%2").arg(stem).arg(n);
            bool free = !m_used.contains(candidate);
            for (const QString &suffix : suffixes)
                free = free && !m_used.contains(candidate + suffix);
            if (!free)
                continue;
            m_used.insert(candidate);
            for (const QString &suffix : suffixes)
                m_used.insert(candidate + suffix);
            return candidate;
        }
    }

private:
    QSet<QString> m_used;
};

// Text inside a C comment: printable ASCII only, and never the comment's end.
QString commentText(const QString &text)
{
    QString out;
    // simplified() has turned line breaks into blanks by now, so a name cannot spread its comment
    // over several lines.
    for (QChar c : text.simplified())
        out += c.unicode() >= 0x20 && c.unicode() < 0x7f ? c : QLatin1Char('?');
    out.replace(QLatin1String("*/"), QLatin1String("* /"));
    return out;
}

// Only the digits pass through toUpper; the prefix and the unsigned suffix stay lower case. 0x3f
// with 4 digits gives 0x003Fu. The digit count is a minimum, so a larger value is not cut.
QString hex(quint32 value, int digits)
{
    return QStringLiteral("0x%1u").arg(
        QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper());
}

const char *cType(quint32 largest)
{
    return largest <= 0xffu ? "uint8_t" : largest <= 0xffffu ? "uint16_t" : "uint32_t";
}

} // namespace

// A run of other characters gives one underscore, and those at either end are cut: "LOCK/Reset"
// becomes LOCK_RESET. Letters outside A to Z count as other characters. The result can be empty or
// begin with a digit, which the callers have to deal with.
QString cIdentifier(const QString &name)
{
    QString out;
    for (QChar c : name) {
        const ushort u = c.toUpper().unicode();
        const bool plain = (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        if (plain)
            out += QChar(u);
        else if (!out.endsWith(QLatin1Char('_')))
            out += QLatin1Char('_');
    }
    while (out.endsWith(QLatin1Char('_')))
        out.chop(1);
    while (out.startsWith(QLatin1Char('_')))
        out.remove(0, 1);
    return out;
}

QString cPrefix(const Chip &chip)
{
    QString prefix = cIdentifier(chip.name.section(QLatin1Char('_'), 0, 0));
    // A name that begins with an underscore leaves nothing here, and at(0) below needs a
    // character.
    if (prefix.isEmpty())
        prefix = QStringLiteral("CHIP");
    // A name must not start with a digit.
    if (prefix.at(0).isDigit())
        prefix.prepend(QStringLiteral("CHIP_"));
    return prefix;
}

QVector<std::optional<quint32>> bankValues(const Bank &bank)
{
    QVector<std::optional<quint32>> values;
    // Position i is register i; cHeader matches values to registers by position alone, so both
    // must come from the same chip.
    for (int i = 0; i < bank.chip().registers.size(); ++i)
        values << bank.value(i);
    return values;
}

QByteArray cHeader(const Chip &chip, const QVector<std::optional<quint32>> &values)
{
    const QString prefix = cPrefix(chip);
    const QString guard = prefix + QStringLiteral("_REGISTERS_H");
    const QString count = prefix + QStringLiteral("_INIT_COUNT");
    const QString table = prefix + QStringLiteral("_init");
    Names names;
    // Claimed before any register, so these three keep their plain spelling. A register named
    // INIT_COUNT then gets the stem ending in INIT_COUNT_2.
    names.claim(guard, {});
    names.claim(count, {});
    names.claim(table, {});

    quint32 largestAddress = 0;
    int widest = 1;
    for (const Register &r : chip.registers) {
        largestAddress = qMax(largestAddress, r.address);
        widest = qMax(widest, r.bytes);
    }
    // The limit of the widest register, not of the values at hand, so the table's type does not
    // change with the settings exported. Four bytes are set apart because shifting a 32-bit number
    // by 32 is undefined.
    const quint32 largestValue = widest >= 4 ? 0xffffffffu : (1u << (8 * widest)) - 1u;
    const int addressDigits = largestAddress <= 0xff ? 2 : largestAddress <= 0xffff ? 4 : 8;

    QStringList out;
    out << QStringLiteral("/* %1 registers (%2), written by Velbrook %3.")
               .arg(prefix, commentText(chip.name), QStringLiteral(VELBROOK_VERSION))
        << QStringLiteral(" *")
        << QStringLiteral(" * %1_<REG>_ADDR     the register's address").arg(prefix)
        << QStringLiteral(" * %1_<REG>_VALUE    its value in the register set exported").arg(prefix)
        << QStringLiteral(" * %1_<REG>_<FIELD>_MASK, _SHIFT   a bit field: (value & MASK) >> SHIFT")
               .arg(prefix)
        << QStringLiteral(" * %1[]   the writable registers with a value, in the order the")
               .arg(table)
        << QStringLiteral(" *             window's Write All writes them */") << QString()
        << QStringLiteral("#ifndef %1").arg(guard) << QStringLiteral("#define %1").arg(guard)
        << QString() << QStringLiteral("#include <stdint.h>") << QString();

    // Kept for the table at the end, which must use the names as claimed.
    QVector<QString> stems(chip.registers.size());
    for (int i = 0; i < chip.registers.size(); ++i) {
        const Register &r = chip.registers[i];
        QString name = cIdentifier(r.name);
        // A name without a usable character falls back on the address: 0x0A gives REG_0A.
        if (name.isEmpty())
            name = QStringLiteral("REG_%1")
                       .arg(r.address, addressDigits, 16, QLatin1Char('0'))
                       .toUpper();
        stems[i] = names.claim(prefix + QLatin1Char('_') + name,
                               {QStringLiteral("_ADDR"), QStringLiteral("_VALUE")});
        // value() yields an empty optional beyond the end, so a vector that is too short reads as
        // values not known.
        const std::optional<quint32> value = values.value(i);
        out << QStringLiteral("/* %1 (%2, %3 bits) */")
                   .arg(commentText(r.name), r.access)
                   .arg(r.bits());
        out << QStringLiteral("#define %1_ADDR %2").arg(stems[i], hex(r.address, addressDigits));
        if (value)
            out << QStringLiteral("#define %1_VALUE %2")
                       .arg(stems[i], hex(*value & r.mask(), 2 * r.bytes));
        else
            out << QStringLiteral("/* %1_VALUE: no value (not read, loaded or typed) */")
                       .arg(stems[i]);

        // A field the views list twice is declared once; a name several
        // fields of the register share ("Reserved") gets each one's bits.
        QVector<QPair<const Field *, QString>> declared;
        QHash<QString, QSet<QString>> placesOf;
        // The first of two passes: whether a key needs its bits can be told only once the
        // register's rows have all been seen. In the QP6470's Operation, "Reserved" lies at [6:6]
        // and [1:0], which gives RESERVED_6 and RESERVED_1_0.
        for (const Field *f : chip.fieldsOf(r.name)) {
            const auto p = f->place();
            if (!p)
                continue;
            const QString bits = p->high == p->low
                ? QString::number(p->low)
                : QStringLiteral("%1_%2").arg(p->high).arg(p->low);
            QString key = cIdentifier(f->key());
            if (key.isEmpty())
                key = QStringLiteral("BITS");
            if (placesOf[key].contains(bits))
                continue;
            placesOf[key].insert(bits);
            declared << qMakePair(f, key);
        }
        // The first pass kept only fields with a place, so it can be dereferenced here.
        for (const auto &[f, plainKey] : qAsConst(declared)) {
            const auto p = f->place();
            const QString bits = p->high == p->low
                ? QString::number(p->low)
                : QStringLiteral("%1_%2").arg(p->high).arg(p->low);
            // BITS stands for a caption that gave no name, so it carries its bits even when it is
            // alone.
            const QString key = placesOf[plainKey].size() > 1 || plainKey == QLatin1String("BITS")
                ? plainKey + QLatin1Char('_') + bits
                : plainKey;
            const QString stem = names.claim(stems[i] + QLatin1Char('_') + key,
                                             {QStringLiteral("_MASK"), QStringLiteral("_SHIFT")});
            // The mask is written in its place in the register: bits [7:5] give 7 << 5, which is
            // 0xE0u. One arg call fills in all five texts, so a percent sign in a caption is not
            // taken for a placeholder.
            out << QStringLiteral("#define %1_MASK %2 /* %3[%4] %5 */")
                       .arg(stem, hex(p->mask() << p->low, 2 * r.bytes), commentText(r.name),
                            QString(bits).replace(QLatin1Char('_'), QLatin1Char(':')),
                            commentText(f->caption));
            out << QStringLiteral("#define %1_SHIFT %2").arg(stem).arg(p->low);
        }
        out << QString();
    }

    QStringList entries;
    QStringList unknown;
    for (int index : chip.writeAllOrder) {
        if (index < 0 || index >= chip.registers.size() || !chip.registers[index].writable())
            continue;
        const std::optional<quint32> value = values.value(index);
        if (!value) {
            unknown << commentText(chip.registers[index].name);
            continue;
        }
        // The entry refers to the macros, not to numbers, so the table follows an edit of the
        // defines above it.
        entries << QStringLiteral("    {%1_ADDR, %1_VALUE},").arg(stems[index]);
    }
    out << QStringLiteral("#define %1 %2").arg(count).arg(entries.size());
    if (!unknown.isEmpty()) {
        // A line of names at most about 80 characters wide.
        QStringList lines {QStringLiteral("/* Left out, their values not known:")};
        for (const QString &name : qAsConst(unknown)) {
            if (lines.last().size() + name.size() > 78)
                lines << QStringLiteral(" *");
            lines.last() += QLatin1Char(' ') + name;
        }
        lines.last() += QStringLiteral(" */");
        out << lines;
    }
    // Standard C has no array of zero elements, so without entries only the count, 0, is defined.
    if (!entries.isEmpty()) {
        // The last entry needs no comma, but C allows it.
        out << QStringLiteral("static const struct {")
            << QStringLiteral("    %1 addr;").arg(QLatin1String(cType(largestAddress)))
            << QStringLiteral("    %1 value;").arg(QLatin1String(cType(largestValue)))
            << QStringLiteral("} %1[%2] = {").arg(table, count) << entries << QStringLiteral("};");
    }
    out << QString() << QStringLiteral("#endif /* %1 */").arg(guard);
    return out.join(QLatin1Char('\n')).toLatin1() + '\n';
}

bool writeCHeader(const QString &path, const Chip &chip,
                  const QVector<std::optional<quint32>> &values, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray text = cHeader(chip, values);
    // A short write skips commit(). QSaveFile collects the text in a temporary file and replaces
    // the target only on commit, so leaving early keeps the old file.
    if (file.write(text) != text.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace chips
