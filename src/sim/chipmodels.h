#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace sim {

class InterfaceFirmware;

// A chip that can sit behind a virtual interface board, found by its name
// (velbrook-board --chip NAME, the demo's boards). install() attaches it:
// bus devices, pin observers, an FG period source.
struct ChipModel
{
    QString name;
    QString description;
    std::function<void(InterfaceFirmware &board)> install;
};

QList<ChipModel> chipModels();
std::optional<ChipModel> findChipModel(const QString &name); // letter case does not count

} // namespace sim
