/*
 * Runs the other end of a connection for tests, either as a child process or as a TCP host on a
 * thread of the test itself, all on this machine. The process wrappers start a program, wait a
 * limited time until it can be used, and end it when destroyed. The hosts listen from construction
 * on, serve one client at a time and collect what they receive under a mutex, because the test
 * reads it from another thread.
 */
#include "ser2net.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kStartMs = 10000;

// Asks politely first and kills only after five seconds; a process that is not running is left
// alone, so repeated calls do no harm.
void end(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace

// Port 0 lets the kernel pick. The server closes on return, which frees the number for the caller
// to bind; 0 means failure.
quint16 unusedLoopbackPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

bool listensOnLoopback(quint16 port)
{
    // Asked of the kernel rather than by connecting: ser2net opens the serial
    // device for every connection, and the board would take it for a client.
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // The table shows the address as a little-endian hex word and the port as four uppercase
    // digits, so port 80 gives "0100007F:0050".
    const QByteArray local
        = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        // Columns are padded with spaces, which simplified() collapses: field 1 is the local
        // address, field 3 the state.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields.at(1) == local && fields.at(3) == "0A") // LISTEN
            return true;
    }
    return false;
}

Ser2Net::Ser2Net(const QString &device) : m_device(device)
{
    // Merged so that the failure text in start() also holds what ser2net writes to stderr.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

Ser2Net::~Ser2Net()
{
    stop();
}

QString Ser2Net::config(const QString &device, quint16 port)
{
    // The device is filled in last, so a percent sign in it is not taken for a placeholder.
    return QStringLiteral("%YAML 1.1\n"
                          "---\n"
                          "connection: &board\n"
                          "    accepter: tcp(nodelay),127.0.0.1,%1\n"
                          "    connector: serialdev,%2,38400n81,local\n"
                          "    options:\n"
                          "      kickolduser: false\n"
                          "      chardelay: false\n")
        .arg(port)
        .arg(device);
}

bool Ser2Net::start()
{
    // Chosen once and kept, so a start after stop() comes back at the same address.
    if (m_port == 0)
        m_port = unusedLoopbackPort();
    const QString configPath = m_dir.filePath(QStringLiteral("ser2net.yaml"));
    QFile file(configPath);
    if (!m_dir.isValid() || m_port == 0 || !file.open(QIODevice::WriteOnly)
        || file.write(config(m_device, m_port).toUtf8()) < 0) {
        m_errorString = QStringLiteral("cannot write the configuration");
        return false;
    }
    // Closing flushes the buffered text, which must be on disk before ser2net reads it.
    file.close();
    // In the foreground, without lock files, its pid file in the test's folder.
    m_process.start(QStringLiteral("ser2net"),
                    {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-P"),
                     m_dir.filePath(QStringLiteral("ser2net.pid")), QStringLiteral("-c"),
                     configPath});
    if (!m_process.waitForStarted()) {
        m_errorString = QStringLiteral("ser2net did not start: ") + m_process.errorString()
            + QStringLiteral(" (scripts/setup installs it)");
        return false;
    }
    // A started process does not listen yet, so poll until the port shows up, the process ends or
    // time runs out.
    QDeadlineTimer deadline(kStartMs);
    while (!listensOnLoopback(m_port)) {
        if (!isRunning() || deadline.hasExpired()) {
            m_errorString = QStringLiteral("ser2net does not listen on port %1: %2")
                                .arg(m_port)
                                .arg(QString::fromLocal8Bit(m_process.readAll()));
            stop();
            return false;
        }
        // Keeps the event loop running, through which QProcess notices output and an exit.
        QTest::qWait(10);
    }
    return true;
}

void Ser2Net::stop()
{
    end(m_process);
}

QString Ser2Net::address() const
{
    return QStringLiteral("tcp://127.0.0.1:%1").arg(m_port);
}

BoardProgram::BoardProgram(const QStringList &arguments) : m_arguments(arguments) { }

BoardProgram::~BoardProgram()
{
    end(m_process);
}

bool BoardProgram::start()
{
    // Keeps error output away from the line that is read as the path.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral(VELBROOK_BOARD_TOOL), m_arguments);
    if (!m_process.waitForStarted()) {
        m_errorString = m_process.errorString();
        return false;
    }
    QDeadlineTimer deadline(kStartMs);
    // Output can arrive in pieces, so wait for a whole line; the wait also fails when the program
    // exits.
    while (!m_process.canReadLine()) {
        if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime()))) {
            m_errorString = QStringLiteral("velbrook-board printed no path: ")
                + QString::fromLocal8Bit(m_process.readAllStandardError());
            return false;
        }
    }
    m_path = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    return m_path.startsWith(QLatin1String("/dev/"));
}

LoopbackHost::LoopbackHost(int backlog)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Bound to port 0, so getsockname() tells which port the kernel gave. The port is set only if
    // all three calls succeed, and serve() does nothing without one.
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) == 0
        && ::listen(m_listener, backlog) == 0
        && ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
}

LoopbackHost::~LoopbackHost()
{
    // Joins the thread before the descriptor is closed, so accept() never runs on a closed or
    // reused number.
    stop();
    ::close(m_listener);
}

// Zero connections means no limit. The handler runs on the new thread and must not close the
// client, as the loop does. Call it once per host: assigning over a joinable std::thread
// terminates the program.
void LoopbackHost::serve(int connections, std::function<void(int client)> handle)
{
    if (m_port == 0)
        return;
    m_thread = std::thread([this, connections, handle = std::move(handle)] {
        for (int served = 0; connections == 0 || served < connections; ++served) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return; // ended
            handle(client);
            ::close(client);
        }
    });
}

// Only the listener is shut down, so the join waits for a handler still reading from its client.
// Close the client first.
void LoopbackHost::stop()
{
    ::shutdown(m_listener, SHUT_RDWR); // wakes an accept still waiting
    if (m_thread.joinable())
        m_thread.join();
}

void LoopbackHost::record(const char *bytes, ssize_t size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.append(bytes, int(size));
}

QString LoopbackHost::address() const
{
    return QStringLiteral("tcp://127.0.0.1:%1").arg(m_port);
}

QByteArray LoopbackHost::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

AnsweringHost::AnsweringHost(const QByteArray &answer) : LoopbackHost(1)
{
    // The answer is captured by value, since the thread outlives the constructor's argument.
    serve(1, [this, answer](int client) {
        char buffer[256];
        bool answered = false;
        for (;;) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            record(buffer, n);
            // Sent once, after the first bytes of whatever content; later input is only recorded
            // until the client closes.
            if (!answered)
                answered = ::send(client, answer.constData(), size_t(answer.size()), 0) >= 0;
        }
    });
}

AnsweringHost::~AnsweringHost()
{
    stop();
}

BreakingHost::BreakingHost(const QByteArray &identification, const QByteArray &trigger,
                           const QByteArray &halfReply)
    : LoopbackHost(4), m_identification(identification), m_trigger(trigger), m_halfReply(halfReply)
{
    // Started last, because the thread reads the members set above.
    serve(0, [this](int client) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_connections;
        }
        answer(client);
    });
}

void BreakingHost::answer(int client)
{
    QByteArray heard; // on this connection
    bool identified = false;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        heard.append(buffer, int(n));
        record(buffer, n);
        // Only a leading 'A' identifies; with another first byte the connection is just recorded.
        // The 'A' is removed so that it cannot count towards the trigger.
        if (!identified && heard.startsWith('A')) {
            identified = true;
            heard.remove(0, 1);
            if (::send(client, m_identification.constData(), size_t(m_identification.size()), 0)
                < 0)
                return;
        }
        // Searches all bytes heard so far, so a trigger split over two reads is found. With
        // trigger "X", a single read of "AX" gets the identification and the half reply in one
        // pass.
        if (identified && heard.contains(m_trigger)) {
            [[maybe_unused]] const ssize_t sent
                = ::send(client, m_halfReply.constData(), size_t(m_halfReply.size()), 0);
            // Returning makes serve() close the client, which cuts the reply off; the next
            // connection starts afresh.
            return;
        }
    }
}

BreakingHost::~BreakingHost()
{
    // The thread uses this class's members, which are gone by the time the base destructor runs,
    // so it must end here.
    stop();
}

// Counts accepted connections, including those that never send a byte.
int BreakingHost::connections() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections;
}
