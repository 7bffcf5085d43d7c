#pragma once

#include "boards.h"

#include <QString>

// What the QM4250 window adds to the library's board: the board, its pins,
// its selector duties and its start-up are the library's (looked up once
// here); the entries' start texts and the documents are the window's.
namespace qm4250 {

inline const chips::Board &board()
{
    return *chips::findBoard(QStringLiteral("QM4250"));
}
inline int pin(const char *name)
{
    return chips::pinNumber(QStringLiteral("QM4250"), QLatin1String(name));
}

inline const int Start_Brake_pin = pin("Start_Brake_pin"); // S/B, active low
inline const int PWM = pin("PWM");
inline const int FWD_REV_pin = pin("FWD_REV_pin");
inline const int CTL = pin("CTL"); // driven high: digital speed input; released: analog
inline const int STime = pin("STime"); // dead time, chosen by the duty on the pin's timer
inline const int Mode = pin("Mode"); // operating mode, likewise

// The chip reads the STIME and Mode selections as a duty on their pins: one
// duty per list item, in the order of the form's lists.
inline const QVector<int> kSelectorDuty = board().selectors->duties;
// What the start-up gives the board.
inline const int kDefaultSelectorItem = board().selectors->startItem;

enum SpeedInput { Digital = 0, Analog = 1 };

inline const QString kDefaultFrequency = QStringLiteral("1000");
inline const QString kDefaultDuty = QStringLiteral("0");

// The board's own documents, relative to the working directory.
inline const QString Datasheet = QStringLiteral("..\\Documents\\QM4250\\QM4250_Datasheet.pdf");
inline const QString Schematic = QStringLiteral("..\\Documents\\QM4250\\QM4250_Schematic.pdf");
// The product's icon, kept next to the "Documents" folder.
inline const QString IconFile = QStringLiteral("../Velbrook_Icon.png");

} // namespace qm4250
