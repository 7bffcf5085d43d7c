/*
 * Carries a board's byte stream over a TCP socket. Received bytes move from the socket into
 * m_input, on readyRead and again before each read, and the reads take lines and bytes from there,
 * with waitForBytes as their way to wait for more. When the other side ends the connection,
 * peerClosed keeps the bytes, records the error and puts the address into a set shared by the
 * whole process, which connectionLost looks up; the next successful open takes it out again.
 */
#include "tcpportio.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QSet>
#include <QUrl>

Q_LOGGING_CATEGORY(lcTcp, "velbrook.link.tcp")

namespace {

// How long a connection may take to be accepted.
constexpr int kConnectTimeoutMs = 3000;
constexpr int kWriteTimeoutMs = 1000;

QMutex g_lostMutex;
QSet<QString> g_lost; // addresses whose connection the other side ended

void markLost(const QString &name, bool lost)
{
    QMutexLocker lock(&g_lostMutex);
    if (lost)
        g_lost.insert(name);
    else
        g_lost.remove(name);
}

} // namespace

TcpPortIo::TcpPortIo()
{
    QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this] { drain(); });
    QObject::connect(&m_socket, &QTcpSocket::disconnected, &m_socket, [this] { peerClosed(); });
}

TcpPortIo::~TcpPortIo()
{
    // Must happen while m_input still exists: members are destroyed in reverse order, so m_socket
    // goes after it, and its disconnected signal would then reach peerClosed with m_closing unset.
    close();
}

bool TcpPortIo::isTcpName(const QString &name)
{
    return name.startsWith(QLatin1String("tcp://"));
}

bool TcpPortIo::connectionLost(const QString &name)
{
    QMutexLocker lock(&g_lostMutex);
    return g_lost.contains(name);
}

QString TcpPortIo::portName() const
{
    return m_name;
}

void TcpPortIo::setPortName(const QString &name)
{
    m_name = name;
    // The pause after a missing answer belongs to the old address; a new one may be tried at once.
    m_unanswered.invalidate();
}

bool TcpPortIo::open()
{
    m_error = Error::None;
    m_errorString.clear();
    if (isOpen())
        return true;
    const QUrl url(m_name, QUrl::StrictMode);
    if (!isTcpName(m_name) || !url.isValid() || url.host().isEmpty() || url.port() <= 0
        || !(url.path().isEmpty() || url.path() == QLatin1String("/"))) {
        fail(Error::Open, QStringLiteral("not a network address tcp://HOST:PORT"));
        return false;
    }
    // Counted from the end of the failed wait: a retry 1000 ms later fails here at once, one 3500
    // ms later goes to the network.
    if (m_unanswered.isValid() && !m_unanswered.hasExpired(kConnectTimeoutMs)) {
        fail(Error::Open, QStringLiteral("no answer"));
        return false;
    }
    m_unanswered.invalidate();
    // Bytes kept from an earlier connection are dropped only now; the refusals above leave them
    // readable.
    m_input.clear();
    m_socket.abort();
    m_socket.connectToHost(url.host(), quint16(url.port()));
    if (m_socket.waitForConnected(kConnectTimeoutMs)) {
        // Each reply line is short: send it at once rather than gather more.
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Only a connection that stands clears the mark; after a failed attempt the address stays
        // as it was.
        markLost(m_name, false);
        qCDebug(lcTcp) << "connected to" << m_name;
        return true;
    }
    switch (m_socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        fail(Error::Open, QStringLiteral("connection refused"));
        break;
    case QAbstractSocket::HostNotFoundError:
        fail(Error::NotFound, QStringLiteral("host not found"));
        break;
    case QAbstractSocket::SocketTimeoutError:
        fail(Error::Open, QStringLiteral("no answer"));
        // Only a time-out starts the pause; after a refusal or an unknown host the next open tries
        // again.
        m_unanswered.start();
        break;
    default:
        fail(Error::Open, m_socket.errorString());
        break;
    }
    m_socket.abort();
    return false;
}

void TcpPortIo::close()
{
    // abort() on a live connection emits disconnected before it returns; the flag tells peerClosed
    // that this side ended it.
    m_closing = true;
    m_socket.abort();
    m_closing = false;
    m_input.clear();
}

bool TcpPortIo::isOpen() const
{
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

// What the socket holds but has not signalled yet is taken too.
qint64 TcpPortIo::bytesAvailable() const
{
    const_cast<TcpPortIo *>(this)->drain();
    return m_input.size();
}

bool TcpPortIo::canReadLine() const
{
    const_cast<TcpPortIo *>(this)->drain();
    return m_input.hasLine();
}

bool TcpPortIo::readable()
{
    drain();
    if (isOpen() || m_input.size() > 0)
        return true;
    // Keeps the error already recorded, such as peerClosed's, so the caller learns why the
    // connection ended and not just that it is closed.
    fail(m_error == Error::None ? Error::NotOpen : m_error, m_errorString);
    return false;
}

QByteArray TcpPortIo::readLine(int timeoutMs)
{
    if (!readable())
        return {};
    return linereads::reply(m_input, timeoutMs, [this](int ms) { return waitForBytes(ms); });
}

QByteArray TcpPortIo::readLongLine(int timeoutMs)
{
    if (!readable())
        return {};
    return linereads::longLine(m_input, timeoutMs, [this](int ms) { return waitForBytes(ms); });
}

QByteArray TcpPortIo::read(qint64 maxBytes, int timeoutMs)
{
    if (!readable())
        return {};
    return linereads::bytes(m_input, maxBytes, timeoutMs,
                            [this](int ms) { return waitForBytes(ms); });
}

bool TcpPortIo::write(const QByteArray &data)
{
    if (!isOpen()) {
        fail(m_error == Error::None ? Error::NotOpen : m_error, m_errorString);
        return false;
    }
    if (m_socket.write(data) != data.size()) {
        fail(Error::Write, m_socket.errorString());
        return false;
    }
    return flush();
}

void TcpPortIo::discardInput()
{
    // Bytes still in the socket would otherwise turn up after the clear as fresh input.
    drain();
    m_input.clear();
}

bool TcpPortIo::flush()
{
    while (isOpen() && m_socket.bytesToWrite() > 0) {
        // The time-out holds for each wait, not for the whole flush: data that keeps leaving piece
        // by piece may take longer than 1000 ms in all.
        if (!m_socket.waitForBytesWritten(kWriteTimeoutMs))
            return false;
    }
    // The connection can end during a wait, which also ends the loop; that counts as a failure.
    return isOpen();
}

bool TcpPortIo::setDataTerminalReady(bool)
{
    return false;
}

BoardPort::Error TcpPortIo::error() const
{
    return m_error;
}

QString TcpPortIo::errorString() const
{
    return m_errorString;
}

void TcpPortIo::drain()
{
    while (m_socket.bytesAvailable() > 0)
        m_input.append(m_socket.read(kMaxLongLine));
}

bool TcpPortIo::waitForBytes(int ms)
{
    if (!isOpen())
        return false;
    const qint64 before = m_input.size();
    // The wait itself emits readyRead, so drain() may already have run when it returns.
    const bool arrived = m_socket.waitForReadyRead(ms);
    drain();
    // A cut line's rest may arrive and be dropped: that is news all the same.
    return arrived || m_input.size() != before;
}

void TcpPortIo::fail(Error error, const QString &text)
{
    m_error = error;
    m_errorString = text;
}

void TcpPortIo::peerClosed()
{
    if (m_closing)
        return;
    // The last bytes before the close may still be in the socket; once in m_input they stay
    // readable.
    drain();
    fail(Error::Resource, QStringLiteral("connection closed by the other side"));
    markLost(m_name, true);
    qCDebug(lcTcp) << m_name << "closed by the other side";
}
