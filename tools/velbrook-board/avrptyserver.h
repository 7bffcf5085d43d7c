#pragma once

#include "avrboard.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// Serves the simulated board on a pseudo-terminal: what a program writes to
// the terminal reaches the MCU's UART at 38400 baud, and what the MCU sends
// comes back. The simulation keeps pace with real time (it runs ahead by at
// most a millisecond), and the terminal stays usable when its client closes.
class AvrPtyServer
{
public:
    AvrPtyServer() = default;
    AvrPtyServer(const AvrPtyServer &) = delete;
    AvrPtyServer &operator=(const AvrPtyServer &) = delete;
    ~AvrPtyServer();

    bool start(const QString &elfPath, const QStringList &chips);
    void stop();
    QString path() const { return m_path; }
    QString errorString() const { return m_error; }

    // Runs the function on the board between two slices of simulation.
    void withBoard(const std::function<void(AvrBoard &)> &function);
    // The bytes the board received so far, the first kReceivedKept of them.
    static constexpr int kReceivedKept = 64 * 1024;
    // Simulated before the terminal is offered.
    static constexpr uint64_t kStartUpCycles = AvrBoard::kHz / 200;
    QByteArray received();

private:
    void run();

    AvrBoard m_board;
    std::mutex m_mutex;
    QByteArray m_received;
    int m_master = -1;
    int m_slave = -1;
    std::thread m_thread;
    std::atomic<bool> m_running {false};
    QString m_path;
    QString m_error;
};
