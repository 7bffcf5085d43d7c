#include "avrptyserver.h"

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

AvrPtyServer::~AvrPtyServer()
{
    stop();
}

bool AvrPtyServer::start(const QString &elfPath, const QStringList &chips)
{
    if (!m_board.load(elfPath)) {
        m_error = m_board.errorString();
        return false;
    }
    for (const QString &chip : chips) {
        if (!m_board.attachChip(chip)) {
            m_error = QStringLiteral("no chip model \"%1\"").arg(chip);
            return false;
        }
    }
    // The terminal is offered once the firmware has started: a byte that
    // came before its serial port was on would be lost (it answers within
    // 1 ms of reset).
    m_board.run(kStartUpCycles);
    char name[256] = {};
    termios raw {};
    cfmakeraw(&raw);
    cfsetispeed(&raw, B38400);
    cfsetospeed(&raw, B38400);
    // We keep the terminal's own end open too, so it never hangs up between clients.
    if (openpty(&m_master, &m_slave, name, &raw, nullptr) != 0) {
        m_error = QStringLiteral("openpty failed");
        return false;
    }
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    m_path = QString::fromLocal8Bit(name);
    m_running = true;
    m_thread = std::thread([this] { run(); });
    return true;
}

void AvrPtyServer::stop()
{
    if (m_running) {
        m_running = false;
        m_thread.join();
    }
    for (int *fd : {&m_master, &m_slave}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void AvrPtyServer::withBoard(const std::function<void(AvrBoard &)> &function)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    function(m_board);
}

QByteArray AvrPtyServer::received()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

void AvrPtyServer::run()
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    uint64_t startCycle = m_board.cycles();
    constexpr uint64_t kSlice = AvrBoard::kHz / 1000;
    // How far the simulation may fall behind real time before the board's
    // clock lets the rest go: on a machine too loaded to keep up, the board
    // runs slow instead of owing a growing backlog to every reply.
    constexpr uint64_t kMaxLag = 50 * kSlice;
    while (m_running) {
        char buffer[256];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        const auto elapsed
            = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
        uint64_t due = startCycle + uint64_t(elapsed.count()) * (AvrBoard::kHz / 1000000);
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_board.cycles() + kMaxLag < due) {
            startCycle -= due - kMaxLag - m_board.cycles();
            due = m_board.cycles() + kMaxLag;
        }
        if (n > 0) {
            const QByteArray bytes(buffer, int(n));
            m_received += bytes.left(kReceivedKept - m_received.size());
            // While the simulation catches up, the bytes wait for the moment
            // they came: the board must not see a pause the program never
            // made (it drops a command paused 250 ms).
            m_board.send(bytes, due);
        }
        if (m_board.cycles() < due + kSlice)
            m_board.run(qMin<uint64_t>(due + kSlice - m_board.cycles(), 20 * kSlice));
        const QByteArray out = m_board.takeOutput();
        lock.unlock();
        if (!out.isEmpty()) {
            // A full terminal buffer drops what does not fit, as a UART
            // nobody reads would.
            ssize_t written = 0;
            while (written < out.size()) {
                const ssize_t w
                    = ::write(m_master, out.constData() + written, size_t(out.size() - written));
                if (w <= 0)
                    break;
                written += w;
            }
        }
        if (m_board.cycles() >= due) {
            pollfd fd {m_master, POLLIN, 0};
            ::poll(&fd, 1, 1);
        }
    }
}
