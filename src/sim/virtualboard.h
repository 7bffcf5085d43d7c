#pragma once

#include "firmware.h"
#include "interfacefirmware.h"
#include "receivedcommand.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>

namespace sim {

// A board at the far end of a serial line: one firmware, a log of what
// arrived, and the bytes it sends back, each readable from its own moment on.
// Faults make it misbehave the way real boards and cables do. Safe to use from
// several threads: the port's reader and a test driving the board.
class VirtualBoard
{
public:
    using Clock = std::chrono::steady_clock;
    using CommandListener = std::function<void(const ReceivedCommand &command)>;
    using OutputListener = std::function<void()>;

    // 10 bits per byte (start, 8 data, stop) at 38400 baud.
    static constexpr std::chrono::nanoseconds kByteTime {260417};
    // A split reply line arrives in two pieces this far apart; far less than
    // any reply time-out, so the line still counts as one reply.
    static constexpr std::chrono::milliseconds kSplitGap {5};
    // How long before a paced reply is due its reader stops sleeping and spins.
    static constexpr std::chrono::microseconds kPacedSpin {400};
    // What a garbled reply line reads as: no number in any base.
    static constexpr char kGarbledLine[] = "#?~!\r\n";
    // How much unread output the reading side holds (a PC's serial input
    // buffer); what a firmware sends on its own beyond it is lost.
    static constexpr qint64 kReaderBuffer = 64 * 1024;

    explicit VirtualBoard(std::unique_ptr<Firmware> firmware
                          = std::make_unique<InterfaceFirmware>());
    VirtualBoard(const VirtualBoard &) = delete;
    VirtualBoard &operator=(const VirtualBoard &) = delete;

    template<typename T> T *firmware() const { return dynamic_cast<T *>(m_firmware.get()); }

    // The bytes the program sent, in any pieces.
    void write(const QByteArray &bytes);

    QByteArray received() const;
    // How many bytes the board has sent (or is sending) since the log was cleared.
    qint64 sentCount() const;
    QList<ReceivedCommand> commands() const;
    QStringList commandTexts() const;
    void clearLog();

    // Called for each command as it is decoded, from the thread that wrote
    // it, with the board locked.
    void setCommandListener(CommandListener listener);

    // Faults. Silence: the board takes and logs commands but never answers.
    void setSilent(bool silent);
    // The board answers this many more commands (each reply whole), then
    // falls silent as setSilent(true) makes it; setSilent(false) ends that.
    void setSilentAfter(int replies);
    void garbleNextReply(); // every line of the next reply becomes kGarbledLine
    // Only line `line` (0 the first) of the next reply becomes kGarbledLine;
    // the lines around it come whole. Calls before that reply add up.
    void garbleNextReply(int line);
    // The next reply stops half-way through its line `line` (0 the first),
    // after the whole lines before it.
    void cutNextReply(int line = 0);
    void setSplitLines(bool split);
    void setReplyDelay(int milliseconds);
    void setWirePacing(bool paced);
    bool wirePacing() const;
    // The board restarts (Firmware::restart): what it was still sending is
    // lost with its set-up.
    void restart();
    // Like an Arduino-class board, it restarts whenever its port is opened
    // (a virtual port's open, hence also every reopen and search).
    void setRestartOnOpen(bool restarts);
    bool restartsOnOpen() const;
    // How often it has restarted since it was made.
    int restarts() const;

    // Bytes the board sends on its own, such as "StandAlone\r\n"; they follow
    // whatever reply is still on its way.
    void sendUnprompted(const QByteArray &bytes);

    // The reading side, for whatever serves the board as a port.
    qint64 bytesAvailable() const;
    // Whether a line feed has arrived among the bytes readable now.
    bool lineAvailable() const;
    QByteArray takeOutput(qint64 maxBytes = -1, bool toLineEnd = false);
    void discardOutput(); // only what has already arrived
    bool hasPendingOutput() const;
    Clock::time_point nextOutputTime() const; // valid while hasPendingOutput()
    // Blocks until output is readable (true), the deadline passes or
    // wakeWaiters() is called (false).
    bool waitForOutput(Clock::time_point deadline);
    void wakeWaiters();
    // Called whenever new output is queued, with the board locked.
    void setOutputListener(OutputListener listener);

private:
    struct Chunk
    {
        QByteArray bytes;
        Clock::time_point due;
    };

    void queueReply(const QByteArray &reply);
    std::optional<Clock::time_point> queueAt(const QByteArray &bytes, Clock::time_point at);
    // Lets the firmware send what it sends on its own up to now.
    void catchUp() const;
    void queue(const QByteArray &bytes, Clock::time_point start);
    bool outputDue(Clock::time_point now) const;

    std::unique_ptr<Firmware> m_firmware;
    std::recursive_mutex &m_mutex; // the firmware's: one lock for the whole board
    std::condition_variable_any m_outputChanged;
    quint64 m_wakeCount = 0;

    QByteArray m_received;
    qint64 m_sentCount = 0;
    QList<ReceivedCommand> m_commands;
    CommandListener m_commandListener;
    OutputListener m_outputListener;

    std::deque<Chunk> m_output;
    qint64 m_outputBytes = 0; // in m_output
    Clock::time_point m_arrival; // when the byte being decoded reached the board
    Clock::time_point m_inboundFree;
    Clock::time_point m_outboundFree;

    bool m_silent = false;
    bool m_restartOnOpen = false;
    int m_restarts = 0;
    int m_repliesBeforeSilence = -1; // none counted
    bool m_garbleNext = false;
    QList<int> m_garbleLines; // of the next reply
    int m_cutLine = -1; // none
    bool m_splitLines = false;
    bool m_paced = false;
    std::chrono::milliseconds m_replyDelay {0};
};

} // namespace sim
