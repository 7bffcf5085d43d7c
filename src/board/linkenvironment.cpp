/*
 * Supplies a link with its view of the system: a port listing, a presence check and makers of
 * serial and network port objects. One process-wide environment, built on first use, is handed out
 * by value under a mutex, so an install reaches only later callers of current(). A scoped override
 * replaces it and puts the former one back when destroyed, so nested overrides must end in reverse
 * order.
 */
#include "linkenvironment.h"

#include "serialportio.h"
#include "tcpportio.h"

#include <QFileInfo>
#include <QMutex>
#include <QSerialPortInfo>

namespace {

QMutex g_mutex;
// Guarded by g_mutex; null until the first current() or install(), and from then on kept until the
// process ends.
LinkEnvironment *g_installed = nullptr;

// The tag its driver gives the vendor, for adapters whose driver on this
// system reports no such text; the scan's patterns then find them here too.
QString vendorTag(quint16 vendorId)
{
    switch (vendorId) {
    case 0x2341: // Arduino LLC
    case 0x2A03: // Arduino SRL
        return QStringLiteral("Arduino");
    case 0x0403:
        return QStringLiteral("FTDI");
    case 0x1A86:
        return QStringLiteral("wch.cn");
    default:
        return {};
    }
}

QString hardwareId(const QSerialPortInfo &info)
{
    QStringList parts;
    if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
        // Both numbers are padded to four hex digits: vendor 0x403 with product 0x6001 gives USB
        // VID:PID=0403:6001.
        parts << QStringLiteral("USB VID:PID=%1:%2")
                     .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                     .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'))
                     .toUpper();
    }
    if (!info.serialNumber().isEmpty())
        parts << QStringLiteral("SER=") + info.serialNumber();
    parts << QStringLiteral("LOCATION=") + info.systemLocation();
    if (!info.manufacturer().isEmpty())
        parts << QStringLiteral("MANUFACTURER=") + info.manufacturer();
    if (info.hasVendorIdentifier()) {
        const QString tag = vendorTag(info.vendorIdentifier());
        if (!tag.isEmpty())
            parts << QStringLiteral("VENDOR=") + tag;
    }
    return parts.join(QLatin1Char(' '));
}

QList<PortInfo> listPorts(const QStringList &extraPorts)
{
    QList<PortInfo> ports;
    for (const QString &name : extraPorts) {
        // A network name is listed without trying the connection; a local path is listed only
        // while it exists, so an unplugged device leaves the next listing.
        if (TcpPortIo::isTcpName(name)) {
            ports << PortInfo {
                name, QStringLiteral("Arduino-compatible interface board on the network (--port)"),
                name};
        } else if (QFileInfo::exists(name)) {
            ports << PortInfo {name, QStringLiteral("Arduino-compatible interface board (--port)"),
                               name};
        }
    }
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos)
        ports << PortInfo {info.portName(), info.description(), hardwareId(info)};
    return ports;
}

} // namespace

LinkEnvironment LinkEnvironment::system(const QStringList &extraPorts)
{
    LinkEnvironment env;
    env.lister = [extraPorts] {
        return listPorts(extraPorts);
    };
    // A board on the network is gone once its connection was closed from
    // the other side.
    env.stillThere = [](const QString &name) {
        return !TcpPortIo::isTcpName(name) || !TcpPortIo::connectionLost(name);
    };
    env.factory = [] {
        return std::make_unique<SerialPortIo>();
    };
    env.networkFactory = [] {
        return std::make_unique<TcpPortIo>();
    };
    return env;
}

LinkEnvironment LinkEnvironment::systemOnly(const QStringList &ports)
{
    LinkEnvironment env = system(ports);
    // An empty list means no restriction, not no ports.
    if (ports.isEmpty())
        return env;
    // The filter needs its own copy of the full lister: calling env.lister from inside it would
    // call the filter itself.
    const PortLister all = env.lister;
    env.lister = [all, ports] {
        QList<PortInfo> listed;
        for (const PortInfo &p : all()) {
            // Names must match exactly: given /dev/ttyUSB0, the extra entry of that name stays and
            // Qt's own ttyUSB0 entry goes, so the device is not tried twice.
            if (ports.contains(p.name))
                listed << p;
        }
        return listed;
    };
    return env;
}

LinkEnvironment LinkEnvironment::current()
{
    QMutexLocker lock(&g_mutex);
    // system() runs with the lock held, so it must not call current() or install(): this mutex is
    // not recursive.
    if (!g_installed)
        g_installed = new LinkEnvironment(system());
    return *g_installed;
}

void LinkEnvironment::install(const LinkEnvironment &environment)
{
    QMutexLocker lock(&g_mutex);
    if (!g_installed)
        g_installed = new LinkEnvironment(environment);
    else
        *g_installed = environment;
}

// The former environment is copied before the new one goes in; current() creates the default if
// needed, so there is one to restore.
ScopedLinkEnvironment::ScopedLinkEnvironment(const LinkEnvironment &environment)
    : m_previous(LinkEnvironment::current())
{
    LinkEnvironment::install(environment);
}

ScopedLinkEnvironment::~ScopedLinkEnvironment()
{
    LinkEnvironment::install(m_previous);
}
