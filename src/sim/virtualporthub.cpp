/*
 * Forwards the hub's calls to one port table held by shared pointer and hands that same table to
 * every lister, factory and port made here. A change made through the hub therefore reaches ports
 * that were handed out earlier. The table lives until the last of these holders lets go of it.
 */
#include "virtualporthub.h"

#include "porttable.h"
#include "virtualport.h"

namespace sim {

VirtualPortHub::VirtualPortHub() : m_table(std::make_shared<PortTable>()) { }

VirtualPortHub::~VirtualPortHub() = default;

void VirtualPortHub::addPort(const QString &name, const QString &description,
                             const QString &hardwareId, std::shared_ptr<VirtualBoard> board)
{
    m_table->add({name, description, hardwareId}, std::move(board));
}

std::shared_ptr<VirtualBoard> VirtualPortHub::board(const QString &name) const
{
    return m_table->board(name);
}

void VirtualPortHub::setOpenDenied(const QString &name, bool denied)
{
    m_table->setOpenDenied(name, denied);
}

void VirtualPortHub::setDtrRefused(const QString &name, bool refused)
{
    m_table->setDtrRefused(name, refused);
}

void VirtualPortHub::vanish(const QString &name)
{
    m_table->vanish(name);
}

void VirtualPortHub::reappear(const QString &name)
{
    m_table->reappear(name);
}

bool VirtualPortHub::isHeld(const QString &name) const
{
    return m_table->isHeld(name);
}

PortLister VirtualPortHub::lister() const
{
    // Captures the shared pointer and not this, so the lister does not depend on the hub's
    // lifetime.
    return [table = m_table] {
        return table->presentPorts();
    };
}

PortFactory VirtualPortHub::factory() const
{
    // Each call makes a separate port object, with no name set yet.
    return [table = m_table]() -> std::unique_ptr<BoardPort> {
        return std::make_unique<VirtualPort>(table);
    };
}

std::unique_ptr<VirtualPort> VirtualPortHub::createPort(const QString &name) const
{
    auto port = std::make_unique<VirtualPort>(m_table);
    port->setPortName(name);
    return port;
}

} // namespace sim
