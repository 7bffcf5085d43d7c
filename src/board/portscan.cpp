/*
 * Picks out likely board ports by plain substring patterns.
 */
#include "portscan.h"

namespace portscan {

QStringList searchPatterns()
{
    return {QStringLiteral("Arduino"), QStringLiteral("FTDI"), kCh340VendorTag,
            QStringLiteral("USB-SERIAL CH340")};
}

QStringList watchPatterns()
{
    return {QStringLiteral("Arduino"), QStringLiteral("FTDI"), QStringLiteral("USB-SERIAL CH340"),
            kCh340VendorTag};
}

QStringList matchingPorts(const QList<PortInfo> &ports, const QStringList &patterns)
{
    QStringList names;
    // Patterns form the outer loop, so their order outranks the system's: with an FTDI port listed
    // before an Arduino one, searchPatterns() still puts the Arduino first.
    for (const QString &pattern : patterns) {
        for (const PortInfo &p : ports) {
            if (p.name.contains(pattern) || p.description.contains(pattern)
                || p.hardwareId.contains(pattern))
                names << p.name;
        }
    }
    return names;
}

} // namespace portscan
