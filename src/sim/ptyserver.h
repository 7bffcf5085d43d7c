#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <thread>

namespace sim {

class VirtualBoard;

// Serves a virtual board on a pseudo-terminal, so that real programs can open
// it as a serial port by its path (/dev/pts/N). The terminal is raw (no echo,
// no line-end translation) before anyone opens it, and stays usable across a
// client closing and reopening it.
class PtyServer
{
public:
    explicit PtyServer(std::shared_ptr<VirtualBoard> board);
    PtyServer(const PtyServer &) = delete;
    PtyServer &operator=(const PtyServer &) = delete;
    ~PtyServer();

    bool start();
    // The terminal goes away: a client holding it open sees its port fail.
    void stop();
    bool isRunning() const;

    QString path() const;
    QString errorString() const;

private:
    bool fail(const char *what);
    void closeAll();
    void run();
    void wake();

    std::shared_ptr<VirtualBoard> m_board;
    int m_master = -1;
    int m_slave = -1; // ours, so the terminal never hangs up between clients
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::thread m_thread;
    std::atomic<bool> m_running {false};
    QString m_path;
    QString m_errorString;
};

} // namespace sim
