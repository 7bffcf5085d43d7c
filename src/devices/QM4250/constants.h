#pragma once

#include <QString>

#include <array>

// Interface board pins of the QM4250 evaluation board, and the values the
// window puts on them.
namespace qm4250 {

constexpr int Start_Brake_pin = 2; // S/B, active low: low starts, high or open brakes
constexpr int PWM = 3;
constexpr int FWD_REV_pin = 4;
constexpr int FG = 5;
constexpr int CTL = 6; // driven high: digital speed input; released: analog
constexpr int StandAlone = 7;
constexpr int STime = 9; // dead time, chosen by the duty on the pin's timer
constexpr int Mode = 10; // operating mode, likewise

// The chip reads the STIME and Mode selections as a duty on their pins: one
// duty per list item, in the order of the form's lists.
constexpr std::array<int, 4> kSelectorDuty = {0, 38, 67, 100};
// Item 1 (duty 38) is what the start-up gives the board.
constexpr int kDefaultSelectorItem = 1;

enum SpeedInput { Digital = 0, Analog = 1 };

inline const QString kDefaultFrequency = QStringLiteral("1000");
inline const QString kDefaultDuty = QStringLiteral("0");

// The board's own documents, relative to the working directory.
inline const QString Datasheet = QStringLiteral("..\\Documents\\QM4250\\QM4250_Datasheet.pdf");
inline const QString Schematic = QStringLiteral("..\\Documents\\QM4250\\QM4250_Schematic.pdf");
// The product's icon, kept next to the "Documents" folder.
inline const QString IconFile = QStringLiteral("../Velbrook_Icon.png");

} // namespace qm4250
