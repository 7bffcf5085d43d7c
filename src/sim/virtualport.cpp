#include "virtualport.h"

#include "porttable.h"
#include "simlog.h"
#include "virtualboard.h"

namespace sim {

using Clock = std::chrono::steady_clock;

VirtualPort::VirtualPort(std::shared_ptr<PortTable> table) : m_table(std::move(table)) { }

VirtualPort::~VirtualPort()
{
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
    m_openName = m_name;
    m_board = claim.board;
    m_generation = claim.generation;
    m_open = true;
    m_error = Error::None;
    return true;
}

void VirtualPort::close()
{
    if (!m_open)
        return;
    m_table->release(m_openName, this);
    m_board.reset();
    m_open = false;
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
        m_error = Error::Resource;
        close();
        return false;
    }
    return true;
}

qint64 VirtualPort::bytesAvailable() const
{
    if (!m_open || !m_board || !m_table->holds(m_openName, this, m_generation))
        return 0;
    return m_board->bytesAvailable();
}

bool VirtualPort::canReadLine() const
{
    if (!m_open || !m_board || !m_table->holds(m_openName, this, m_generation))
        return false;
    return m_board->lineAvailable();
}

QByteArray VirtualPort::readLine(int timeoutMs)
{
    for (;;) {
        const QByteArray line = readBytes(kMaxReplyLine, timeoutMs, true);
        // A line cut off by the time-out is no reply, and a run of
        // kMaxReplyLine bytes without a line feed is no line of ours.
        if (line.endsWith('\n') || line.isEmpty())
            return line;
        if (line.size() < kMaxReplyLine)
            return {};
    }
}

QByteArray VirtualPort::read(qint64 maxBytes, int timeoutMs)
{
    return readBytes(maxBytes, timeoutMs, false);
}

QByteArray VirtualPort::readBytes(qint64 maxBytes, int timeoutMs, bool toLineEnd)
{
    const auto timeout = std::chrono::milliseconds(qMax(0, timeoutMs));
    Clock::time_point deadline = Clock::now() + timeout;
    // A board trickling bytes without a line feed cannot stretch a read forever.
    const Clock::time_point limit = deadline + std::chrono::milliseconds(kMaxReplyWireMs);
    QByteArray data;
    if (maxBytes <= 0)
        return data;
    while (usable()) {
        if (!m_board) {
            if (Clock::now() >= deadline)
                return data;
            m_table->waitForChange(m_openName, m_generation, deadline);
            continue;
        }
        const QByteArray more = m_board->takeOutput(maxBytes - data.size(), toLineEnd);
        if (!more.isEmpty()) {
            data += more;
            if (data.size() >= maxBytes || (toLineEnd && data.endsWith('\n')))
                return data;
            deadline = std::min(limit, Clock::now() + timeout);
            continue;
        }
        if (!m_board->waitForOutput(deadline) && Clock::now() >= deadline)
            return data;
    }
    return {};
}

bool VirtualPort::write(const QByteArray &data)
{
    if (!usable())
        return false;
    if (m_board)
        m_board->write(data);
    return true;
}

void VirtualPort::discardInput()
{
    if (usable() && m_board)
        m_board->discardOutput();
}

bool VirtualPort::flush()
{
    return usable();
}

bool VirtualPort::setDataTerminalReady(bool)
{
    if (!usable())
        return false;
    // A pseudo-terminal has no modem lines to set.
    if (m_table->dtrRefused(m_openName)) {
        m_error = Error::Unsupported;
        return false;
    }
    return true;
}

BoardPort::Error VirtualPort::error() const
{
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
