/*
 * Turns a chip's field descriptions into the rows a BitFieldEditor table is built from. Both
 * rows() overloads walk chip.fields in order and pass each chosen field through row(), which has
 * options() convert its option list.
 */
#include "chipfields.h"

#include "chip.h"

namespace chipfields {

BitFieldEditor::OptionList options(const chips::Field &field)
{
    // The lambda below captures its own copy of the list, so texts can still be made once field is
    // gone.
    const chips::OptionList &list = field.options;
    // A named list is made on demand, and shares its model with every row
    // of the same list.
    if (!list.name().isEmpty())
        return BitFieldEditor::OptionList::generated(list.name(), list.count(),
                                                     [list](int k) { return list.text(k); });
    QStringList texts;
    for (int k = 0; k < list.count(); ++k)
        texts << list.text(k);
    return texts;
}

BitFieldEditor::FieldRow row(const chips::Field &field)
{
    return {field.caption, field.descriptor, options(field), field.mapping};
}

QVector<BitFieldEditor::FieldRow> rows(const chips::Chip &chip)
{
    QVector<BitFieldEditor::FieldRow> result;
    for (const chips::Field &field : chip.fields)
        result << row(field);
    return result;
}

QVector<BitFieldEditor::FieldRow> rows(const chips::Chip &chip, const QString &first,
                                       const QString &last)
{
    const int from = chip.indexOf(first);
    const int to = chip.indexOf(last);
    QVector<BitFieldEditor::FieldRow> result;
    for (const chips::Field &field : chip.fields) {
        const auto place = field.place();
        const int index = place ? chip.indexOf(place->reg) : -1;
        // Both ends count: with from 2 and to 5, indexes 2 to 5 pass. A field without a place has
        // index -1, which the last test rejects even when from is negative.
        if (index >= from && index <= to && index >= 0)
            result << row(field);
    }
    return result;
}

} // namespace chipfields
