#pragma once

#include "boards.h"
#include "protocol.h"
#include "timing.h"

#include <QString>

#include <array>

// What the QH9730 window adds to the library's chip and board (registers,
// fields, pins, start-up and frames are the library's): the fields the
// window's controls change.
namespace qh9730 {

// The bridge's PWM input, as the library's board has it.
inline const int PWM = chips::pinNumber(QStringLiteral("QH9730"), QStringLiteral("PWM"));
constexpr int SPI_Bytes = 2; // data bytes per frame after the address byte

// The register table: the form puts the name before the address.
constexpr int kRegisterColumn = 0;
constexpr int kAddressColumn = 1;

// The registers the window's buttons reach besides the table's own.
inline const QString kStatusRegister = QStringLiteral("STATUS_0");

// The chip's fields the window's controls set.
inline const QString kBridgeField = QStringLiteral("Bridge (HS1 LS1 HS2 LS2)");
inline const QString kEnableField = QStringLiteral("Enable");
inline const QString kActivePassiveField = QStringLiteral("Active/Passive Freewheel");
inline const QString kHsLsField = QStringLiteral("HS/LS Freewheel");
inline const QString kOverCurrentField = QStringLiteral("Over Current");
inline const QString kHToLDeadTimeField = QStringLiteral("H to L Dead Time");
inline const QString kLToHDeadTimeField = QStringLiteral("L to H Dead Time");
inline const QString kBridgeConfigField = QStringLiteral("Bridge Config");
inline const QString kSlewRateField = QStringLiteral("Fast Slew Rate");

// The bridge's switches HS1 LS1 HS2 LS2, high bit first.
constexpr quint32 kForward = 0b1001;
constexpr quint32 kReverse = 0b0110;
constexpr quint32 kBrake = 0b0101;
constexpr quint32 kAllOff = 0b0000;

// The identification registers read into the identification table, in the
// order of its columns; the part code is product code 1 plus product code 2
// shifted right by 8.
constexpr std::array<quint32, 5> kIdentificationAddresses = {0, 1, 2, 3, 62};
constexpr int kProductCode1Column = 2;
constexpr int kProductCode2Column = 3;
inline const QString kPartCodeText = QStringLiteral("Target Board\nConnected: QHX");

inline const QString kDefaultFrequency = QStringLiteral("16000");
inline const QString kDefaultDuty = QStringLiteral("0");

// Without the toggle state a direction press drives the bridge this long.
inline constexpr Wait kMomentaryPress {"QH9730 momentary press", 500};

// The product's icon, kept next to the "Documents" folder. The window has no
// Help menu, so it opens no documents.
inline const QString kIconFile = QStringLiteral("../Velbrook_Icon.png");

} // namespace qh9730
