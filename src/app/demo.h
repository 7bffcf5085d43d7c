#pragma once

#include "choose_device.h"
#include "linkenvironment.h"

#include <memory>

namespace sim {
class VirtualBoard;
class VirtualPortHub;
} // namespace sim

// The demo mode: each window gets a virtual board of its own, carrying its
// chip, which it finds through the usual search, handshake and watch.
class Demo
{
public:
    Demo();
    ~Demo();

    // The same rows, each constructing its window with its own board in reach.
    QList<DeviceEntry> wrap(const QList<DeviceEntry> &dispatch, const ConnectionAsker &ask);

    // The board a window of this dispatch name finds.
    static std::shared_ptr<sim::VirtualBoard> boardFor(const QString &name);

private:
    std::shared_ptr<sim::VirtualPortHub> m_hub;
    int m_boards = 0;
};
