/*
 * Serves a board in the same process through the serial port interface. Opening claims a name in
 * the shared table, and operations check that the claim still stands before they touch the board.
 * Received bytes move from the board into m_input, from which the read functions take their lines,
 * calling waitForBytes() when they need more. A port without a board opens and accepts writes but
 * never receives anything.
 */
#include "virtualport.h"

#include "porttable.h"
#include "simlog.h"
#include "virtualboard.h"

namespace sim {

using Clock = std::chrono::steady_clock;

VirtualPort::VirtualPort(std::shared_ptr<PortTable> table) : m_table(std::move(table)) { }

VirtualPort::~VirtualPort()
{
    // The table knows the holder by its address, so the claim has to end before the object does.
    close();
}

QString VirtualPort::portName() const
{
    return m_name;
}

void VirtualPort::setPortName(const QString &name)
{
    m_name = name;
}

bool VirtualPort::open()
{
    if (m_open) {
        m_error = Error::Open;
        return false;
    }
    const PortTable::Claim claim = m_table->acquire(m_name, this);
    if (claim.error != Error::None) {
        m_error = claim.error;
        return false;
    }
    // Kept apart from m_name, which setPortName() may change while the port is open; the release
    // and the later checks need the name that was claimed.
    m_openName = m_name;
    m_board = claim.board;
    m_generation = claim.generation;
    m_open = true;
    m_error = Error::None;
    // Done only once the claim has succeeded, so a refused open never restarts a board someone
    // else is using.
    if (m_board && m_board->restartsOnOpen())
        m_board->restart();
    return true;
}

// Harmless when already closed. It leaves m_error alone, which usable() relies on to report why it
// closed the port.
void VirtualPort::close()
{
    if (!m_open)
        return;
    m_table->release(m_openName, this);
    m_board.reset();
    m_open = false;
    m_input.clear();
}

bool VirtualPort::isOpen() const
{
    return m_open;
}

// A port whose device vanished fails the operation and closes, as a serial
// port does once its device node is gone.
bool VirtualPort::usable()
{
    if (!m_open) {
        m_error = Error::NotOpen;
        return false;
    }
    if (!m_table->holds(m_openName, this, m_generation)) {
        qCInfo(lcSim).noquote() << "virtual port" << m_openName << "vanished while open";
        // The first operation after the device is gone reports Resource; as the port is closed
        // from then on, the next one reports NotOpen.
        m_error = Error::Resource;
        close();
        return false;
    }
    return true;
}

// May close the port and empty m_input, so the read functions test m_open again after calling it.
void VirtualPort::pull()
{
    if (usable() && m_board)
        m_input.append(m_board->takeOutput());
}

// Looks for output before it checks the time, so 0 or a negative ms still polls once. Each pass
// tests the claim again, because the device can vanish during the wait.
bool VirtualPort::waitForBytes(int ms)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(qMax(0, ms));
    for (;;) {
        if (!usable())
            return false;
        const QByteArray more = m_board ? m_board->takeOutput() : QByteArray();
        if (!more.isEmpty()) {
            m_input.append(more);
            return true;
        }
        if (Clock::now() >= deadline)
            return false;
        if (m_board)
            m_board->waitForOutput(deadline);
        else
            m_table->waitForChange(m_openName, m_generation, deadline);
    }
}

// What the board has sent is taken as a serial port takes it, on any look.
qint64 VirtualPort::bytesAvailable() const
{
    // Tests the claim directly instead of through usable(): merely looking at a vanished port
    // gives 0 and leaves the error and the closing to the next real operation.
    if (!m_open || !m_board || !m_table->holds(m_openName, this, m_generation))
        return 0;
    const_cast<VirtualPort *>(this)->pull();
    return m_input.size();
}

bool VirtualPort::canReadLine() const
{
    if (!m_open || !m_board || !m_table->holds(m_openName, this, m_generation))
        return false;
    const_cast<VirtualPort *>(this)->pull();
    return m_input.hasLine();
}

QByteArray VirtualPort::readLine(int timeoutMs)
{
    pull();
    if (!m_open)
        return {};
    return linereads::reply(m_input, timeoutMs, [this](int ms) { return waitForBytes(ms); });
}

QByteArray VirtualPort::readLongLine(int timeoutMs)
{
    pull();
    if (!m_open)
        return {};
    return linereads::longLine(m_input, timeoutMs, [this](int ms) { return waitForBytes(ms); });
}

QByteArray VirtualPort::read(qint64 maxBytes, int timeoutMs)
{
    pull();
    if (!m_open)
        return {};
    return linereads::bytes(m_input, maxBytes, timeoutMs,
                            [this](int ms) { return waitForBytes(ms); });
}

bool VirtualPort::write(const QByteArray &data)
{
    if (!usable())
        return false;
    // The board decodes the bytes within this call, on this thread. Without a board they are
    // dropped and the write still succeeds.
    if (m_board)
        m_board->write(data);
    return true;
}

void VirtualPort::discardInput()
{
    // Unread bytes can be in two places, the board's queue and m_input, and both must go. A reply
    // not yet due still arrives later.
    if (usable() && m_board)
        m_board->discardOutput();
    m_input.clear();
}

bool VirtualPort::flush()
{
    // write() hands its bytes over at once, so there is nothing left to push out.
    return usable();
}

bool VirtualPort::setDataTerminalReady(bool)
{
    if (!usable())
        return false;
    // A pseudo-terminal has no modem lines to set.
    if (m_table->dtrRefused(m_openName)) {
        // The port stays open; only this request fails.
        m_error = Error::Unsupported;
        return false;
    }
    return true;
}

BoardPort::Error VirtualPort::error() const
{
    // The last failure stays until another replaces it or an open succeeds; other successful calls
    // do not reset it.
    return m_error;
}

QString VirtualPort::errorString() const
{
    switch (m_error) {
    case Error::None:
        return QStringLiteral("No error");
    case Error::NotFound:
        return QStringLiteral("No such virtual port: %1").arg(m_name);
    case Error::Permission:
        return QStringLiteral("Permission denied");
    case Error::Busy:
        return QStringLiteral("The port is in use");
    case Error::Open:
        return QStringLiteral("The port is already open");
    case Error::Resource:
        return QStringLiteral("The device disappeared");
    case Error::NotOpen:
        return QStringLiteral("The port is not open");
    case Error::Unsupported:
        return QStringLiteral("The device does not support this operation");
    case Error::Read:
    case Error::Write:
    case Error::Other:
        break;
    }
    return QStringLiteral("Unknown error");
}

} // namespace sim
