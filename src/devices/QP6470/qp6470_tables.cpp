/*
 * Adapts the chip library's QP6470 description to the lists and rows the window's tables and
 * drop-downs take, so the command data itself stays in that library.
 */
#include "qp6470_tables.h"

#include "chip.h"
#include "chipfields.h"

namespace qp6470 {

const chips::Chip &chip()
{
    return *chips::find(QStringLiteral("QP6470"));
}

QVector<RegisterMap::Register> registerList()
{
    return RegisterMap::registersOf(chip(), 0, int(chip().registers.size()) - 1);
}

// The list of Vout_Command's field.
BitFieldEditor::OptionList voltageList()
{
    const chips::Chip &c = chip();
    return chipfields::options(*c.fieldsOf(QStringLiteral("Vout_Command")).first());
}

BitFieldEditor::OptionList currentList(int scale)
{
    // Only the options are filled in, as chipfields::options needs a field to take its list from.
    chips::Field field;
    field.options = chips::qp6470CurrentOptions(scale);
    return chipfields::options(field);
}

QVector<BitFieldEditor::FieldRow> abstractRows()
{
    return chipfields::rows(chip());
}

} // namespace qp6470
