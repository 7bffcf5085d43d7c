#pragma once

#include "boardkind.h"
#include "boardport.h"
#include "linkenvironment.h"
#include "portsearch.h"
#include "protocol.h"
#include "timing.h"
#include "trafficlog.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class Connect_Thread;

// Where a link stands. Exactly one holds at a time.
enum class LinkState {
    // No board verified yet, or the verified one went (its port failed or
    // vanished): a write may reopen the verified port, with the handshake first.
    Searching,
    Verified,
    // The board on the network went away; nothing more is written until a
    // search verifies a board.
    Lost,
    // A reopened port answered as no board of ours; nothing more is written
    // until a search verifies a board.
    Refused,
    // The user chose to work without a board.
    Dummy,
    // The search verified no board and the link's strategy gave up: the
    // search report says why, port by port.
    GaveUp,
    // The window closed its link.
    Closed
};

// What one link is given besides its board kind, so that two links in one
// process can differ.
struct LinkOptions
{
    // Settle time, reply time-out, reopen settle and watch cycle of this
    // link; without them the process's profile (Timing::current()) at each use.
    std::optional<Timing> timing;
    // What follows a search that verified no board; without one, the
    // environment's question (Dummy Mode where it has none).
    FailedSearch failedSearch;
    // Asked every few milliseconds while a search waits for a board to
    // settle after its port opened; false ends the search there (the port
    // closes, its attempt is Interrupted, no later port is tried). A
    // script's Ctrl+C need not wait out the board's reset.
    std::function<bool()> goOn;

    // A script's link: a failed search ends at once without Dummy Mode
    // (searchFailed(), searchReport()).
    static LinkOptions script(std::optional<Timing> timing = std::nullopt);
};

// The link manager of one device window: finds the board among the serial
// ports, verifies it by its handshake, asks the user when none answers,
// watches the port afterwards and carries every command to the board.
class Connect : public QObject
{
    Q_OBJECT
public:
    // Searches at once; returns only once a board is verified, the user
    // has chosen Dummy Mode or the strategy gave up. The board kind is the
    // interface board's or one the environment knows by this name.
    explicit Connect(const QString &board, QObject *parent = nullptr);
    // The same with a board kind and options the caller supplies.
    explicit Connect(const BoardKind &kind, const LinkOptions &options = {},
                     QObject *parent = nullptr);
    ~Connect() override;

    // One port tried by the last search and what became of it.
    using Attempt = PortAttempt;

    QStringList Get_COM_Ports() const;
    void Set_COM_Ports(const QStringList &ports);
    void popup();

    // Sends text to the verified board; an integer goes as its decimal digits.
    // Returns false when the bytes did not go out.
    bool Write(const QByteArray &data);
    bool Write(const QString &data);
    bool Write(qint64 number);

    enum class Pieces { Whole, FieldByField };
    // A command whose typed field would end or split a frame is refused
    // and nothing is sent.
    bool Send(const protocol::Command &command, Pieces pieces = Pieces::Whole);

    QByteArray Read(qint64 maxBytes);
    // Lines until one read times out, at most kMaxReplyLines.
    QList<QByteArray> Readlines();
    static constexpr int kMaxReplyLines = 256;
    // One reply line, with the same error handling as Read.
    QByteArray ReadLine();
    // One line the board sent on its own, of up to kMaxLongLine bytes, with
    // the same error handling: see BoardPort::readLongLine. A line that does
    // not end with a line feed was cut there.
    QByteArray ReadLongLine();
    qint64 bytesWaiting() const;
    enum class CutLines { Drop, Keep };
    // Every line that has already arrived, in order, without waiting (at
    // most kMaxReplyLines): whole lines of up to kMaxLongLine bytes, and
    // the first kMaxLongLine bytes of a longer one, without a line feed,
    // where cut lines are kept. For polls that look at what a board sent on
    // its own.
    QList<QByteArray> takeWaitingLines(CutLines cut = CutLines::Drop);
    // Drops whatever has arrived unread, such as a reply that came after its
    // read gave up, so it is not taken for the next command's.
    void discardInput();

    // The port object, for the close sequence and for diagnostics.
    BoardPort *ser() const { return m_ser.get(); }
    const QString &board() const { return m_board; }
    // Every exchange of this link since it was made, for the traffic panel.
    TrafficLog *traffic() const { return m_traffic; }
    LinkState state() const { return m_state; }
    bool serial_flag() const { return m_state == LinkState::Verified; }
    // Whether the device now at the verified port's path failed its handshake
    // after a reopen; the link then writes nothing until a search verifies a board.
    bool refused() const { return m_bar == PortBar::Refused; }
    bool Dummy_Mode() const { return m_state == LinkState::Dummy; }
    // Whether the connection dialog is up. It overlays the state the link
    // is in meanwhile: the question is about that board.
    bool isAsking() const { return m_asking; }
    // Whether the board on the network went away (its connection refused or
    // closed); nothing more is written until a search verifies a board.
    bool lost() const { return m_bar == PortBar::Lost; }
    // Whether the last search verified no board and the strategy gave up.
    bool searchFailed() const { return m_state == LinkState::GaveUp; }
    // This link's waits: its own, or the process's profile.
    const Timing &timing() const { return m_timing ? *m_timing : Timing::current(); }

    // The window's set-up, which a board needs again whenever it restarts:
    // an Arduino-class board restarts each time its port opens, also through
    // ser2net. After every handshake that verifies a board again (a search,
    // a reopen after an error) the link owes the board this set-up: it runs
    // it once the exchange under way has ended, and until then writes
    // nothing else (the command that found the port closed is dropped).
    void setReconnectSetUp(std::function<void()> setUp);
    // Runs steps as the set-up the board is owed, now: File > Connect sends
    // its own right after its search.
    void sendSetUp(const std::function<void()> &steps);
    bool setUpOwed() const { return m_setUpOwed; }
    Connect_Thread *thread_t() const { return m_watch; }

    const QList<Attempt> &lastSearch() const { return m_attempts; }
    // A readable account of the last search, one line per port tried.
    QString searchReport() const;

    // The window's close: close the port, open it once more and close it,
    // then let the watch end with its current cycle. The link is done then:
    // a poll that fires before the window is gone sends and reads nothing.
    void closeSequence();

public Q_SLOTS:
    void Start_Thread(const QString &port);
    void Reset_Serial_Flag();
    void Thread_Restart();

Q_SIGNALS:
    void Port_Acquired(const QString &port);
    void Connected();
    void Disconnected();
    // The connection dialog comes up (true) and has been answered (false).
    // Meanwhile nothing may talk to the board: the window holds its polls.
    void askingChanged(bool asking);

private:
    // The handshake of this link's board kind on the open port.
    PortSearch::Verdict handshake();
    // One port of a search: open it, let the board settle, the handshake.
    // A verified port stays open; any other is let go.
    PortSearch::Verdict tryPort(const QString &name);
    // Waits ms for a board that was just opened; false when goOn ended the wait.
    bool settle(int ms);
    bool ensureOpen();
    // Whether the watch found the port gone since the board was verified;
    // if so the link is done with the board now, as a vanished port leaves
    // it, without waiting for the watch's queued report.
    bool watchFoundLoss();
    // Gives the port object this name, first making the kind of port object
    // the name needs: a network one for tcp://HOST:PORT.
    void usePort(const QString &name);
    void boardReplaced();
    // Every change of state goes here; a closed link stays closed.
    void setState(LinkState state);
    // The verified board is gone for now; a refusal, a loss on the network,
    // Dummy Mode or a search given up stand.
    void unverify();
    // Records what became of the verified board on port, for the report.
    void recordLoss(const QString &port);
    // The board on the network is gone: its connection was refused or
    // closed. The exchange under way ends, and the loss is reported as a
    // vanished port is.
    void networkLost();
    // Reports the loss (Reset_Serial_Flag) once the exchange under way has
    // ended: the dialog's event loop must not run inside a handler.
    void reportLossLater();
    // A board was verified again: a window's set-up is owed to it.
    void verifiedAgain();
    void runOwedSetUp();
    // Whether a reply may be waited for: not while the set-up is owed, as
    // nothing was sent since.
    bool holding() const { return m_setUpOwed && m_settingUp == 0; }
    void serialError();
    // After a read: a failed port ends the link's use of it.
    bool portFailed();
    void record(const QString &port, Attempt::Outcome outcome, const QByteArray &answer = {});
    // What a read took, for the traffic log: nothing is a time-out.
    void recordReply(const QByteArray &reply);
    void retireWatch();
    // The listing the watch looks at.
    PortLister watchLister() const;

    QString m_board;
    BoardKind m_kind;
    std::optional<Timing> m_timing;
    FailedSearch m_failedSearch;
    std::function<bool()> m_goOn;
    // Made before the first search, so that the handshakes are in it too.
    TrafficLog *m_traffic = new TrafficLog(this);
    // While Send writes a command piece by piece, the pieces gather here and
    // the log takes the command whole.
    QByteArray *m_sending = nullptr;
    LinkState m_state = LinkState::Searching;
    bool m_asking = false;
    LinkEnvironment m_env;
    std::unique_ptr<BoardPort> m_ser;
    bool m_serOnNetwork = false;
    Connect_Thread *m_watch = nullptr;
    quint64 m_watchId = 0;
    QList<PortInfo> m_listed;
    QList<Attempt> m_attempts;
    // Whether a write may reopen the verified port, and if not why: not once
    // the board was refused or lost on the network, also while the question
    // is up and after the user chose Dummy Mode, until a search verifies a
    // board. Not a state of its own: it tells what the state came from.
    enum class PortBar { None, Refused, Lost };
    PortBar m_bar = PortBar::None;
    // Why the board went away, for the report; empty until it does.
    QString m_lossReason;
    bool m_lossQueued = false;
    // The loss has been reported (Disconnected, the question) since the
    // last verification: one loss, one question.
    bool m_lossReported = false;
    std::function<void()> m_reconnectSetUp;
    bool m_setUpOwed = false;
    bool m_setUpQueued = false;
    int m_settingUp = 0;
};
