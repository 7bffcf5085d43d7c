#pragma once

#include "boardkind.h"

// What the radio firmware answers to an empty command line: 28 characters.
inline const QByteArray kRadioIdentification = QByteArrayLiteral("ERROR: Unknown command\r\nQR> ");

inline const QString kRadioBoard = QStringLiteral("QR7580");

// The radio board's handshake: two empty command lines, answered by
// kRadioIdentification (more may follow); its exchanges are text lines.
BoardKind radioBoardKind();
