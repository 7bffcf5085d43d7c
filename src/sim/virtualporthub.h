#pragma once

#include "portinfo.h"

#include <memory>

namespace sim {

class PortTable;
class VirtualBoard;
class VirtualPort;

// Named virtual ports, each with the board that answers on it, for tests and
// the demo: a port lister and a port factory that behave like the system's
// serial ports, including the ways real ports fail.
class VirtualPortHub
{
public:
    VirtualPortHub();
    ~VirtualPortHub();

    // A null board is a port with nothing answering. Ports are listed in the
    // order added; adding a name again replaces its description and board.
    void addPort(const QString &name, const QString &description, const QString &hardwareId,
                 std::shared_ptr<VirtualBoard> board);
    std::shared_ptr<VirtualBoard> board(const QString &name) const;

    // A device the user may not open fails with Error::Permission.
    void setOpenDenied(const QString &name, bool denied);
    // Like a pseudo-terminal: everything works but DTR (Error::Unsupported).
    void setDtrRefused(const QString &name, bool refused);

    // Unplugged: gone from the listing, and a port object holding it fails
    // its next operation with Error::Resource and closes.
    void vanish(const QString &name);
    void reappear(const QString &name);
    bool isHeld(const QString &name) const;

    // Both stay valid after the hub is gone.
    PortLister lister() const;
    PortFactory factory() const;
    std::unique_ptr<VirtualPort> createPort(const QString &name = QString()) const;

private:
    std::shared_ptr<PortTable> m_table;
};

} // namespace sim
