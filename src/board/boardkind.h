#pragma once

#include "trafficlog.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The code the interface firmware puts in its answer to "A".
inline const QByteArray kIdentificationCode = QByteArrayLiteral("58213");

inline const QString kMotorDriverBoard = QStringLiteral("Motor Driver");

// The handshake of one kind of board: what a link sends once a port has
// settled, and which answer tells a board of this kind from any other
// device on the port. The board layer knows the interface board's (the
// default kind); a window or chip supplies any other.
struct BoardKind
{
    QString name;
    // Whatever arrived before the request is dropped first.
    bool discardFirst = true;
    QByteArray request;
    // The answer is one line (0) or exactly this many bytes.
    int answerBytes = 0;
    // Whether the answer verifies a board of this kind.
    std::function<bool(const QByteArray &answer)> accepts;
    // How the traffic panel shows this board's exchanges.
    TrafficLog::Dialect dialect = TrafficLog::Dialect::Commands;

    // Whether a handshake is known; a link verifies no board of a kind without one.
    bool hasHandshake() const { return !request.isEmpty() && bool(accepts); }

    // The interface board: "A" answered by a line holding kIdentificationCode.
    static BoardKind interfaceBoard();
};
