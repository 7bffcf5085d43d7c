#include "ptyserver.h"

#include "simlog.h"
#include "virtualboard.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

bool setFlags(int fd, int statusFlags)
{
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | statusFlags) == 0
        && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

} // namespace

PtyServer::PtyServer(std::shared_ptr<VirtualBoard> board) : m_board(std::move(board)) { }

PtyServer::~PtyServer()
{
    stop();
}

bool PtyServer::start()
{
    if (m_running)
        return true;

    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0)
        return fail("posix_openpt");
    if (!setFlags(m_master, O_NONBLOCK))
        return fail("fcntl");
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        return fail("grantpt/unlockpt");
    const char *name = ptsname(m_master);
    if (!name)
        return fail("ptsname");
    m_path = QString::fromLocal8Bit(name);

    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0)
        return fail("open slave");
    termios settings {};
    if (tcgetattr(m_slave, &settings) != 0)
        return fail("tcgetattr");
    cfmakeraw(&settings);
    cfsetispeed(&settings, B38400);
    cfsetospeed(&settings, B38400);
    if (tcsetattr(m_slave, TCSANOW, &settings) != 0)
        return fail("tcsetattr");

    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return fail("pipe");
    m_wakeRead = pipeFds[0];
    m_wakeWrite = pipeFds[1];
    if (!setFlags(m_wakeRead, O_NONBLOCK) || !setFlags(m_wakeWrite, O_NONBLOCK))
        return fail("fcntl");

    m_board->setOutputListener([this] { wake(); });
    m_running = true;
    m_thread = std::thread([this] { run(); });
    qCInfo(lcSim).noquote() << "serving a virtual board on" << m_path;
    return true;
}

void PtyServer::stop()
{
    if (m_running) {
        m_running = false;
        wake();
        m_thread.join();
        m_board->setOutputListener({});
        qCInfo(lcSim).noquote() << "stopped serving" << m_path;
    }
    closeAll();
}

bool PtyServer::isRunning() const
{
    return m_running;
}

QString PtyServer::path() const
{
    return m_path;
}

QString PtyServer::errorString() const
{
    return m_errorString;
}

bool PtyServer::fail(const char *what)
{
    m_errorString = QStringLiteral("%1: %2").arg(QLatin1String(what),
                                                 QString::fromLocal8Bit(strerror(errno)));
    qCWarning(lcSim).noquote() << "pseudo-terminal:" << m_errorString;
    closeAll();
    return false;
}

void PtyServer::closeAll()
{
    for (int *fd : {&m_master, &m_slave, &m_wakeRead, &m_wakeWrite}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void PtyServer::wake()
{
    const char byte = 1;
    // A full pipe already holds a wake-up; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t written = ::write(m_wakeWrite, &byte, 1);
}

void PtyServer::run()
{
    using Clock = VirtualBoard::Clock;
    constexpr qint64 kChunk = 4096;
    QByteArray unsent; // taken from the board, not yet accepted by the terminal
    char buffer[4096];
    // A paced reply goes out the moment its last byte is due: the kernel's
    // default slack of 50 us on every timed wake, and a scheduler's tick on
    // top, would add up over the frames of a Read All.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    while (m_running) {
        pollfd fds[2] = {{m_master, short(POLLIN | (unsent.isEmpty() ? 0 : POLLOUT)), 0},
                         {m_wakeRead, POLLIN, 0}};
        timespec timeout {};
        timespec *timeoutPointer = nullptr;
        // While the terminal holds back what was taken, the board's output
        // waits on the board: only the terminal's readiness matters then.
        const Clock::time_point next
            = unsent.isEmpty() ? m_board->nextOutputTime() : Clock::time_point::max();
        if (next != Clock::time_point::max()) {
            auto wait = std::max(next - Clock::now(), Clock::duration::zero());
            // The last stretch before a paced reply is polled without sleeping.
            if (m_board->wirePacing())
                wait = wait < VirtualBoard::kPacedSpin ? Clock::duration::zero()
                                                       : wait - VirtualBoard::kPacedSpin;
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
            timeout.tv_sec = time_t(ns / 1000000000);
            timeout.tv_nsec = long(ns % 1000000000);
            timeoutPointer = &timeout;
        }
        if (ppoll(fds, 2, timeoutPointer, nullptr) < 0 && errno != EINTR) {
            qCWarning(lcSim) << "pseudo-terminal poll failed:" << strerror(errno);
            break;
        }

        if (fds[1].revents & POLLIN) {
            while (::read(m_wakeRead, buffer, sizeof buffer) > 0) { }
        }
        if (fds[0].revents & POLLIN) {
            const ssize_t count = ::read(m_master, buffer, sizeof buffer);
            if (count > 0)
                m_board->write(QByteArray(buffer, int(count)));
        }

        // Taken a terminal's worth at a time, so that a board that talks
        // faster than the other side reads keeps its backlog, not this server.
        if (unsent.size() < kChunk)
            unsent += m_board->takeOutput(kChunk - unsent.size());
        if (!unsent.isEmpty()) {
            const ssize_t count = ::write(m_master, unsent.constData(), size_t(unsent.size()));
            if (count > 0)
                unsent.remove(0, int(count));
        }
    }
}

} // namespace sim
