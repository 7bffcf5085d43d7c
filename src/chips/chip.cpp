/*
 * Holds the chip catalogue and the logic shared by its tables: reading bit-field descriptors,
 * moving field values in and out of register values, and turning option texts into values and
 * back. A field value passes through the mapping, if there is one, to an option number and from
 * there to a text; parse goes the opposite way. Fields are tied to registers only by the name in
 * their descriptor, which fieldsOf compares. The catalogue is built on the first call of all() and
 * stays constant, so pointers into it remain valid while the program runs.
 */
#include "chipdata.h"

#include <QRegularExpression>

#include <algorithm>

namespace chips {

QString optionNumber(double value)
{
    QString text = QString::number(value, 'g', 12);
    // 'g' drops trailing zeros, so 1 arrives as "1" and gets its ".0". A text with an exponent,
    // such as "1e+12", is left alone, as ".0" after it would be no number.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QLatin1String(".0");
    return text;
}

OptionList::OptionList(const QStringList &texts) : m_texts(texts), m_count(texts.size()) { }

OptionList::OptionList(std::initializer_list<QString> texts) : OptionList(QStringList(texts)) { }

OptionList OptionList::generated(const QString &name, int count, Generator text)
{
    OptionList list;
    list.m_name = name;
    // A negative count becomes an empty list, so the range check in text() holds for either kind
    // of list.
    list.m_count = qMax(0, count);
    list.m_text = std::move(text);
    return list;
}

QString OptionList::text(int k) const
{
    if (k < 0 || k >= m_count)
        return {};
    // Fixed lists have no generator; a generated one makes its text anew at each call.
    return m_text ? m_text(k) : m_texts.at(k);
}

std::optional<int> OptionList::find(const QString &text) const
{
    const QString wanted = text.trimmed();
    // Goes through text(), so a generated list is produced entry by entry until one matches. Where
    // texts repeat, the lowest option wins: "N/A" at options 0, 2 and 3 is found as 0.
    for (int k = 0; k < m_count; ++k) {
        if (this->text(k).trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return k;
    }
    return std::nullopt;
}

Mapping::Mapping(ToValue toValue, ToOption toOption)
    : m_toValue(std::move(toValue)), m_toOption(std::move(toOption))
{ }

Mapping Mapping::offset(int offset)
{
    // With offset 3, option 0 is value 3. Value 1 comes back as option -2, which Field::option
    // then refuses.
    return Mapping([offset](int option) { return quint32(option + offset); },
                   [offset](quint32 value) { return std::optional<int>(int(value) - offset); });
}

Mapping Mapping::scale(quint32 factor)
{
    // With factor 5, option 2 is value 10, and values 10 to 14 all read as option 2, so going
    // there and back can change a value. A factor of 0 is caught to avoid dividing by zero.
    return Mapping(
        [factor](int option) { return quint32(option) * factor; },
        [factor](quint32 value) { return std::optional<int>(factor ? int(value / factor) : 0); });
}

Mapping Mapping::codes(const QVector<quint32> &codes)
{
    // An option outside the list gives 0. If a code is listed twice, its value reads as the first
    // of the two.
    return Mapping(
        [codes](int option) { return option >= 0 && option < codes.size() ? codes[option] : 0u; },
        [codes](quint32 value) -> std::optional<int> {
            const int index = codes.indexOf(value);
            if (index < 0)
                return std::nullopt;
            return index;
        });
}

namespace {

// Letters and digits only, lower case: how names are compared.
QString folded(const QString &text)
{
    QString out;
    for (QChar c : text) {
        if (c.isLetterOrNumber())
            out += c.toLower();
    }
    return out;
}

const QRegularExpression &descriptorPattern()
{
    // Compiled once and shared by later calls; place() parses the descriptor afresh each time it
    // is asked.
    static const QRegularExpression pattern(QStringLiteral("^(.+)\\[([0-9]+):([0-9]+)\\]$"));
    return pattern;
}

const QRegularExpression &unitsPattern()
{
    // Matches only a last pair of parentheses at the end of the caption, so a pair in the middle
    // stays part of the name.
    static const QRegularExpression pattern(QStringLiteral("\\(([^()]*)\\)\\s*$"));
    return pattern;
}

} // namespace

std::optional<Field::Place> Field::place() const
{
    return parsePlace(descriptor);
}

std::optional<Field::Place> Field::parsePlace(const QString &descriptor)
{
    const QRegularExpressionMatch m = descriptorPattern().match(descriptor.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    // A bit number too long for an int is no bit number (toInt would give 0).
    bool highOk = false;
    bool lowOk = false;
    Place p {m.captured(1), m.captured(2).toInt(&highOk, 10), m.captured(3).toInt(&lowOk, 10)};
    // The upper limit of 31 keeps the shifts in Place below 32, where they are defined.
    // "CONTROL_0[9:6]" passes with width 4 and mask 0xF, while "[6:9]" after the same name is
    // refused.
    if (!highOk || !lowOk || p.high < p.low || p.high > 31)
        return std::nullopt;
    return p;
}

QString Field::key() const
{
    QString name = caption;
    // The unit goes first, or its letters would join the key: "Bridge (HS1 LS1 HS2 LS2)" is simply
    // "Bridge".
    name.remove(unitsPattern());
    QString out;
    for (QChar c : name) {
        if (c.isLetterOrNumber())
            out += c;
    }
    return out;
}

QString Field::units() const
{
    const QRegularExpressionMatch m = unitsPattern().match(caption);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

quint32 Field::extract(quint32 registerValue) const
{
    const auto p = place();
    return p ? p->extract(registerValue) : 0;
}

quint32 Field::insert(quint32 registerValue, quint32 fieldValue) const
{
    const auto p = place();
    return p ? p->insert(registerValue, fieldValue) : registerValue;
}

std::optional<int> Field::option(quint32 fieldValue) const
{
    // Without a mapping the value is the option number. The range check then leaves a value beyond
    // the list without an option instead of showing a wrong text.
    const std::optional<int> k = mapping ? mapping->option(fieldValue) : int(fieldValue);
    if (!k || *k < 0 || *k >= options.count())
        return std::nullopt;
    return k;
}

QString Field::text(quint32 fieldValue) const
{
    const auto k = option(fieldValue);
    return k ? options.text(*k) : QString();
}

std::optional<quint32> Field::parse(const QString &text) const
{
    const auto p = place();
    if (!p)
        return std::nullopt;
    std::optional<quint32> value;
    // Option texts come before numbers, so a list that has "10" as a text gives that option and
    // not the value 10. A number is taken as the raw field value and does not go through the
    // mapping.
    if (const auto k = options.find(text)) {
        value = mapping ? mapping->value(*k) : quint32(*k);
    } else {
        const QString t = text.trimmed();
        bool ok = false;
        const quint32 number = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
            ? t.mid(2).toUInt(&ok, 16)
            : t.toUInt(&ok, 10);
        if (ok)
            value = number;
    }
    // A value too wide is refused, not cut: a 3-bit field takes 7 but not 8.
    if (!value || (*value & ~p->mask()) != 0)
        return std::nullopt;
    return value;
}

int Chip::indexOf(const QString &registerName) const
{
    for (int i = 0; i < registers.size(); ++i) {
        if (registers[i].name == registerName)
            return i;
    }
    return -1;
}

int Chip::indexOfAddress(quint32 address) const
{
    for (int i = 0; i < registers.size(); ++i) {
        if (registers[i].address == address)
            return i;
    }
    return -1;
}

int Chip::find(const QString &registerName) const
{
    for (int i = 0; i < registers.size(); ++i) {
        if (registers[i].name.compare(registerName.trimmed(), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// The register name must match the descriptor's in letter case too. The pointers lead into this
// chip's own fields, so they end with the chip or with a change to that vector.
QVector<const Field *> Chip::fieldsOf(const QString &registerName) const
{
    QVector<const Field *> list;
    for (const Field &f : fields) {
        const auto p = f.place();
        if (p && p->reg == registerName)
            list << &f;
    }
    return list;
}

const Field *Chip::findField(const QString &registerName, const QString &field) const
{
    const QVector<const Field *> list = fieldsOf(registerName);
    const QString wanted = folded(field);
    // Bits are tried before names, since they tell apart fields that share a caption, such as
    // several "Reserved". A single bit is written in full, as "[6:6]".
    for (const Field *f : list) {
        const auto p = f->place();
        const QString bits = QStringLiteral("[%1:%2]").arg(p->high).arg(p->low);
        if (field.trimmed() == bits)
            return f;
    }
    for (const Field *f : list) {
        if (folded(f->key()) == wanted || folded(f->caption) == wanted)
            return f;
    }
    return nullptr;
}

// The lists run in parallel by position. Names must be at least as many as addresses, as they are
// read without a check; accesses and byte counts may end early and leave Register's defaults.
QVector<Register> registerList(std::initializer_list<const char *> addresses,
                               std::initializer_list<const char *> names,
                               std::initializer_list<const char *> access,
                               std::initializer_list<int> bytes)
{
    QVector<Register> list;
    const auto name = names.begin();
    const auto acc = access.begin();
    const auto count = bytes.begin();
    int i = 0;
    for (const char *address : addresses) {
        Register r;
        r.addressText = QString::fromLatin1(address);
        // An address text that parseHex cannot read gives address 0.
        r.address = protocol::parseHex(r.addressText).value_or(0);
        r.name = QString::fromLatin1(name[i]);
        if (i < int(access.size()))
            r.access = QString::fromLatin1(acc[i]);
        if (i < int(bytes.size()))
            r.bytes = count[i];
        list << r;
        ++i;
    }
    return list;
}

const QVector<Chip> &all()
{
    static const QVector<Chip> chips {qm5360Chip(false), qm5360Chip(true), qh9730Chip(),
                                      qs8610Chip(),      qs8620Chip(),     qp6470Chip()};
    return chips;
}

const Chip *find(const QString &name)
{
    for (const Chip &chip : all()) {
        if (chip.name.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return &chip;
    }
    return nullptr;
}

QStringList names()
{
    QStringList list;
    for (const Chip &chip : all())
        list << chip.name;
    return list;
}

namespace {

// The edit distance: how many letters to insert, delete or replace. One row serves for the whole
// table; diagonal saves the value from the previous row that the last step overwrote. "cfg" to
// "config" takes three insertions, so 3.
int distance(const QString &a, const QString &b)
{
    QVector<int> row(b.size() + 1);
    for (int j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (int i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= b.size(); ++j) {
            const int above = row[j];
            row[j]
                = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

QStringList nearest(const QString &typed, const QStringList &candidates, int count)
{
    const QString wanted = folded(typed);
    struct Scored
    {
        int distance;
        int prefix;
        QString name;
    };
    QVector<Scored> scored;
    for (const QString &c : candidates) {
        const QString name = folded(c);
        int prefix = 0;
        while (prefix < qMin(name.size(), wanted.size()) && name[prefix] == wanted[prefix])
            ++prefix;
        // A name that holds what was typed comes first; among names as far
        // from it, the one that starts alike.
        const bool contains = !wanted.isEmpty() && name.contains(wanted);
        // The added 1 keeps 0 for names that contain the typed text. For "vout", both "Vout_Mode"
        // and "Read_VOUT" score 0, and the common start of four letters puts "Vout_Mode" first.
        // The stable sort leaves full ties in the candidates' order.
        scored << Scored {contains ? 0 : distance(wanted, name) + 1, prefix, c};
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored &a, const Scored &b) {
        return a.distance != b.distance ? a.distance < b.distance : a.prefix > b.prefix;
    });
    QStringList out;
    for (int i = 0; i < scored.size() && out.size() < count; ++i) {
        if (!out.contains(scored[i].name))
            out << scored[i].name;
    }
    return out;
}

} // namespace chips
