#include "chipmodels.h"

#include "interfacefirmware.h"

namespace sim {

QList<ChipModel> chipModels()
{
    // Each chip model adds one entry here: its name as the system writes it,
    // one line about it, and the function that attaches it to a board.
    return {};
}

std::optional<ChipModel> findChipModel(const QString &name)
{
    for (const ChipModel &model : chipModels()) {
        if (model.name.compare(name, Qt::CaseInsensitive) == 0)
            return model;
    }
    return std::nullopt;
}

} // namespace sim
