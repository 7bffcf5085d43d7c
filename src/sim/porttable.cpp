/*
 * Keeps a list of named ports and decides who may use them. A caller claims a port with acquire,
 * gets its board and a generation number, and later passes that number to holds to learn whether
 * the claim still stands. Vanishing raises the generation, which voids older claims and ends waits
 * in waitForChange. One mutex guards the list, and each public method takes it itself.
 */
#include "porttable.h"

#include "virtualboard.h"

namespace sim {

using Lock = std::unique_lock<std::mutex>;

// The caller must hold m_mutex and drop the pointer before unlocking, since a later append can
// move the entries.
PortTable::Entry *PortTable::find(const QString &name)
{
    for (Entry &entry : m_entries) {
        if (entry.info.name == name)
            return &entry;
    }
    return nullptr;
}

const PortTable::Entry *PortTable::find(const QString &name) const
{
    return const_cast<PortTable *>(this)->find(name);
}

void PortTable::add(const PortInfo &info, std::shared_ptr<VirtualBoard> board)
{
    const Lock lock(m_mutex);
    // A known name gets new details and a new board but keeps its presence, holder, flags and
    // generation, so an existing claim stays valid.
    if (Entry *entry = find(info.name)) {
        entry->info = info;
        entry->board = std::move(board);
        return;
    }
    m_entries.append({info, std::move(board)});
}

QList<PortInfo> PortTable::presentPorts() const
{
    const Lock lock(m_mutex);
    QList<PortInfo> ports;
    for (const Entry &entry : m_entries) {
        if (entry.present)
            ports.append(entry.info);
    }
    return ports;
}

std::shared_ptr<VirtualBoard> PortTable::board(const QString &name) const
{
    const Lock lock(m_mutex);
    const Entry *entry = find(name);
    return entry ? entry->board : nullptr;
}

PortTable::Claim PortTable::acquire(const QString &name, const void *holder)
{
    const Lock lock(m_mutex);
    Entry *entry = find(name);
    // The order decides which error wins: an absent port reports NotFound even when opening is
    // also denied.
    if (!entry || !entry->present)
        return {BoardPort::Error::NotFound, nullptr, 0};
    if (entry->openDenied)
        return {BoardPort::Error::Permission, nullptr, 0};
    if (entry->holder && entry->holder != holder)
        return {BoardPort::Error::Busy, nullptr, 0};
    entry->holder = holder;
    return {BoardPort::Error::None, entry->board, entry->generation};
}

void PortTable::release(const QString &name, const void *holder)
{
    const Lock lock(m_mutex);
    Entry *entry = find(name);
    // A late release by a former holder must not free the port under its present one.
    if (entry && entry->holder == holder)
        entry->holder = nullptr;
}

bool PortTable::holds(const QString &name, const void *holder, quint64 generation) const
{
    const Lock lock(m_mutex);
    const Entry *entry = find(name);
    // Claimed at generation 0, then vanished and back, the port is at 1, so the old claim fails
    // even if the same holder has acquired it again.
    return entry && entry->present && entry->holder == holder && entry->generation == generation;
}

bool PortTable::isHeld(const QString &name) const
{
    const Lock lock(m_mutex);
    const Entry *entry = find(name);
    return entry && entry->holder;
}

void PortTable::setOpenDenied(const QString &name, bool denied)
{
    const Lock lock(m_mutex);
    if (Entry *entry = find(name))
        entry->openDenied = denied;
}

void PortTable::setDtrRefused(const QString &name, bool refused)
{
    const Lock lock(m_mutex);
    if (Entry *entry = find(name))
        entry->dtrRefused = refused;
}

bool PortTable::dtrRefused(const QString &name) const
{
    const Lock lock(m_mutex);
    const Entry *entry = find(name);
    return entry && entry->dtrRefused;
}

void PortTable::vanish(const QString &name)
{
    std::shared_ptr<VirtualBoard> board;
    {
        const Lock lock(m_mutex);
        Entry *entry = find(name);
        if (!entry || !entry->present)
            return;
        entry->present = false;
        entry->holder = nullptr;
        ++entry->generation;
        // The copy keeps the board alive for the wake-up, which runs after the mutex is released.
        board = entry->board;
    }
    m_changed.notify_all();
    // A reader blocked on the board's output must notice at once.
    if (board)
        board->wakeWaiters();
}

void PortTable::reappear(const QString &name)
{
    const Lock lock(m_mutex);
    if (Entry *entry = find(name))
        entry->present = true;
}

void PortTable::waitForChange(const QString &name, quint64 generation, Clock::time_point deadline)
{
    Lock lock(m_mutex);
    // An unknown name or an already outdated generation returns at once. The caller isn't told
    // whether a change or the deadline ended the wait.
    m_changed.wait_until(lock, deadline, [&] {
        const Entry *entry = find(name);
        return !entry || entry->generation != generation;
    });
}

} // namespace sim
