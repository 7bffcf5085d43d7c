/*
 * Holds the table of chips a virtual interface board can carry and puts one of them on a board.
 * Each entry pairs a name with an installer function, which is given the board's firmware and
 * attaches the chip model to it. Making a board goes through the installation, which looks the
 * name up in a freshly built table and calls the installer it finds while holding the firmware's
 * lock.
 */
#include "chipmodels.h"

#include "interfacefirmware.h"
#include "qh9730model.h"
#include "qm3140model.h"
#include "qm5360model.h"
#include "qp6470model.h"
#include "steppermodel.h"
#include "virtualboard.h"

namespace sim {

QList<ChipModel> chipModels()
{
    // Each chip model adds one entry here: its name as the system writes it,
    // one line about it, and the function that attaches it to a board.
    QList<ChipModel> models;
    // Makes an installer for one pin assignment. The inner function keeps its own copy of pins,
    // because it runs after this call's argument is gone.
    const auto qm5360 = [](Qm5360Model::Pins pins) {
        return [pins](InterfaceFirmware &board) {
            Qm5360Model::install(board, pins);
        };
    };
    models << ChipModel {QStringLiteral("QM5360_EVB_v2_0"),
                         QStringLiteral("QM5360 motor controller, EVB v2.0 (EN 6, PWM 9, FG 4)"),
                         qm5360(Qm5360Model::kBoardV2)};
    models << ChipModel {QStringLiteral("QM5360_EVB_v1_0"),
                         QStringLiteral("QM5360 motor controller, EVB v1.0 (EN 2, PWM 3, FG 5)"),
                         qm5360(Qm5360Model::kBoardV1)};
    // The bare name takes the v2.0 pins, so it installs the same as QM5360_EVB_v2_0.
    models << ChipModel {QStringLiteral("QM5360"),
                         QStringLiteral("QM5360 motor controller, as on EVB v2.0"),
                         qm5360(Qm5360Model::kBoardV2)};
    models << ChipModel {QStringLiteral("QM3140"),
                         QStringLiteral("QM3140 fan driver, ADP1 (pin 15) follows the fan speed"),
                         &Qm3140Model::install};
    models << ChipModel {QStringLiteral("QH9730"),
                         QStringLiteral("QH9730 H-bridge motor driver (CS 10, EN 2, PWM 3)"),
                         [](InterfaceFirmware &board) {
                             Qh9730Model::install(board);
                         }};
    models << ChipModel {QStringLiteral("QP6470"),
                         QStringLiteral("QP6470 PMBus buck controller at I2C address 0x70, "
                                        "under a wandering load"),
                         [](InterfaceFirmware &board) {
                             // The load source is set on the model just installed, within the same
                             // installer, so both steps fall under the one lock installChipModel
                             // holds.
                             Qp6470Model::install(board)->setLoadSource(
                                 Qp6470Model::wanderingLoad());
                         }};
    models << ChipModel {QStringLiteral("QS8610"),
                         QStringLiteral("QS8610 stepper driver (DIR 2, NXT 3, RHB 4, ERRB 5)"),
                         [](InterfaceFirmware &board) {
                             StepperModel::install(board, StepperModel::Chip::QS8610);
                         }};
    models << ChipModel {QStringLiteral("QS8620"),
                         QStringLiteral("QS8620 stepper driver (NXT 3, RHB 4, DIR 5, ERRB 6)"),
                         [](InterfaceFirmware &board) {
                             StepperModel::install(board, StepperModel::Chip::QS8620);
                         }};
    return models;
}

std::optional<ChipModel> findChipModel(const QString &name)
{
    for (const ChipModel &model : chipModels()) {
        // Only the whole name matches: "qm5360" finds the QM5360 entry, not the two EVB ones. The
        // entry is returned as a copy, since the list lasts no longer than the loop.
        if (model.name.compare(name, Qt::CaseInsensitive) == 0)
            return model;
    }
    return std::nullopt;
}

void installChipModel(VirtualBoard &board, const QString &chipName)
{
    if (const auto model = findChipModel(chipName)) {
        auto *firmware = board.firmware<InterfaceFirmware>();
        // Firmware methods such as attachSpiDevice take this mutex again; it is recursive, so an
        // installer may call them from here.
        const FirmwareLock lock(firmware->mutex());
        model->install(*firmware);
    }
}

std::shared_ptr<VirtualBoard> boardCarrying(const QString &chipName)
{
    auto board = std::make_shared<VirtualBoard>(std::make_unique<InterfaceFirmware>());
    installChipModel(*board, chipName);
    return board;
}

} // namespace sim
