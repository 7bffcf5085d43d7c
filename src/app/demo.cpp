/*
 * Rewraps dispatch rows so that creating a window first adds a new virtual board to a shared hub.
 * The wrapped create then builds a link environment that lists only that port and runs the row's
 * original create under it. All rows share the hub and the port counter.
 */
#include "demo.h"

#include "chipmodels.h"
#include "radiofirmware.h"
#include "registertoolfirmware.h"
#include "virtualboard.h"
#include "virtualporthub.h"

Demo::Demo() : m_hub(std::make_shared<sim::VirtualPortHub>()) { }

Demo::~Demo() = default;

std::shared_ptr<sim::VirtualBoard> Demo::boardFor(const QString &name)
{
    if (name == QLatin1String("QM5360_Reg_EEPROM_Flash"))
        return std::make_shared<sim::VirtualBoard>(std::make_unique<sim::RegisterToolFirmware>());
    if (name == QLatin1String("QR7580"))
        return std::make_shared<sim::VirtualBoard>(std::make_unique<sim::RadioFirmware>());
    // The chip model registered under the window's name, if there is one.
    return sim::boardCarrying(name);
}

QList<DeviceEntry> Demo::wrap(const QList<DeviceEntry> &dispatch, const ConnectionAsker &ask)
{
    QList<DeviceEntry> rows;
    for (const DeviceEntry &entry : dispatch) {
        DeviceEntry row = entry;
        // The row keeps a raw pointer to this Demo, which must outlive it; entry and ask are
        // copies.
        row.create = [this, entry, ask] {
            // Counted across all rows: the first window gets demo1, the next demo2.
            const QString port = QStringLiteral("demo%1").arg(++m_boards);
            m_hub->addPort(port, QStringLiteral("Arduino Uno (virtual board)"),
                           QStringLiteral("VIRTUAL ") + port, boardFor(entry.name));
            // This window sees its own board only, so it never picks up the
            // board of another window that has closed.
            LinkEnvironment env;
            const PortLister all = m_hub->lister();
            env.lister = [all, port] {
                QList<PortInfo> mine;
                for (const PortInfo &p : all()) {
                    if (p.name == port)
                        mine << p;
                }
                return mine;
            };
            env.factory = m_hub->factory();
            env.ask = ask;
            // A Connect copies the current environment when constructed, so this scope must
            // surround create().
            ScopedLinkEnvironment scope(env);
            return entry.create();
        };
        rows << row;
    }
    return rows;
}
