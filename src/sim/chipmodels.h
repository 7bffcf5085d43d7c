#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace sim {

class InterfaceFirmware;
class VirtualBoard;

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

// Puts the chip model of that name on the board's interface firmware, under
// the firmware's lock; nothing when no model has the name.
void installChipModel(VirtualBoard &board, const QString &chipName);
// A virtual interface board carrying the chip model of that name, or none
// when no model has the name.
std::shared_ptr<VirtualBoard> boardCarrying(const QString &chipName);

} // namespace sim
