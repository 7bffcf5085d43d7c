#pragma once

#include "boardport.h"
#include "portinfo.h"

#include <QList>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace sim {

class VirtualBoard;

// The virtual ports that exist, shared by a hub, its lister and factory and
// every port object they made, so any of them may outlive the others.
class PortTable
{
public:
    using Clock = std::chrono::steady_clock;

    struct Claim
    {
        BoardPort::Error error = BoardPort::Error::None;
        std::shared_ptr<VirtualBoard> board;
        quint64 generation = 0;
    };

    void add(const PortInfo &info, std::shared_ptr<VirtualBoard> board);
    QList<PortInfo> presentPorts() const;
    std::shared_ptr<VirtualBoard> board(const QString &name) const;

    // Exclusive use: one holder per port until it lets go.
    Claim acquire(const QString &name, const void *holder);
    void release(const QString &name, const void *holder);
    // Whether the holder still has the port it got with that generation; a
    // port that vanished in between, even if back since, is a new device.
    bool holds(const QString &name, const void *holder, quint64 generation) const;
    bool isHeld(const QString &name) const;

    void setOpenDenied(const QString &name, bool denied);
    void setDtrRefused(const QString &name, bool refused);
    bool dtrRefused(const QString &name) const;

    void vanish(const QString &name);
    void reappear(const QString &name);

    // For a port with no board: nothing will ever arrive, but a vanish must
    // still end the wait.
    void waitForChange(const QString &name, quint64 generation, Clock::time_point deadline);

private:
    struct Entry
    {
        PortInfo info;
        std::shared_ptr<VirtualBoard> board;
        bool present = true;
        bool openDenied = false;
        bool dtrRefused = false;
        const void *holder = nullptr;
        quint64 generation = 0;
    };

    Entry *find(const QString &name);
    const Entry *find(const QString &name) const;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QList<Entry> m_entries;
};

} // namespace sim
