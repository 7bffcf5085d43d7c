#pragma once

#include "portinfo.h"

#include <QStringList>

namespace portscan {

// The tag the CH340 adapter's driver reports as its vendor.
inline const QString kCh340VendorTag = QStringLiteral("wch.cn");

// Patterns of the board search, in the order their ports are tried.
QStringList searchPatterns();
// The same patterns in the order the watch lists them; only membership counts there.
QStringList watchPatterns();

// A port matches when a pattern occurs, letter case counting, in its name,
// description or hardware id. Ports are listed per pattern, in the
// system's order within a pattern; a port matching two patterns comes twice.
QStringList matchingPorts(const QList<PortInfo> &ports, const QStringList &patterns);

} // namespace portscan
