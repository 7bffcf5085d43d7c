#include "Serial_Connect.h"

#include "Connect_Thread.h"
#include "portscan.h"
#include "portsearch.h"
#include "tcpportio.h"
#include "timing.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QThread>

#include <algorithm>

Q_LOGGING_CATEGORY(lcLink, "velbrook.link")

namespace {

QString printable(const QByteArray &bytes)
{
    QString out;
    for (char c : bytes.left(40)) {
        if (c == '\r')
            out += QStringLiteral("\\r");
        else if (c == '\n')
            out += QStringLiteral("\\n");
        else if (c >= 32 && c < 127)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("\\x%1").arg(uchar(c), 2, 16, QLatin1Char('0'));
    }
    if (bytes.size() > 40)
        out += QStringLiteral("...");
    return out;
}

// What became of a board on the network, in the words of a TCP connection;
// empty where a serial port's words fit as well.
QString networkOutcome(const Connect::Attempt &a)
{
    switch (a.outcome) {
    case Connect::Attempt::OpenFailed:
        return QString::fromUtf8(a.answer); // "connection refused", "no answer", ...
    case Connect::Attempt::NotFound:
        return QStringLiteral("host not found");
    case Connect::Attempt::NoAnswer:
        return QStringLiteral("no answer");
    case Connect::Attempt::WrongAnswer:
        // ser2net's own words to a client beyond the one it serves.
        if (a.answer.startsWith("Port already in use"))
            return QStringLiteral("in use: ser2net serves one connection at a time");
        return QStringLiteral("another board (it answered \"%1\")").arg(printable(a.answer));
    default:
        return {};
    }
}

bool isSerialError(BoardPort::Error e)
{
    return e != BoardPort::Error::None && e != BoardPort::Error::Unsupported;
}

} // namespace

LinkOptions LinkOptions::script(std::optional<Timing> timing)
{
    LinkOptions options;
    options.timing = std::move(timing);
    options.failedSearch = [](const QString &) {
        return ConnectionChoice::GiveUp;
    };
    return options;
}

namespace {

// The kind a link made by name verifies: the interface board's, one the
// environment knows, or one without a handshake.
BoardKind kindNamed(const QString &board, const LinkEnvironment &env)
{
    if (board == kMotorDriverBoard)
        return BoardKind::interfaceBoard();
    for (const BoardKind &kind : env.boardKinds) {
        if (kind.name == board)
            return kind;
    }
    BoardKind unknown;
    unknown.name = board;
    return unknown;
}

} // namespace

Connect::Connect(const QString &board, QObject *parent)
    : Connect(kindNamed(board, LinkEnvironment::current()), LinkOptions {}, parent)
{ }

Connect::Connect(const BoardKind &kind, const LinkOptions &options, QObject *parent)
    : QObject(parent), m_board(kind.name), m_kind(kind), m_timing(options.timing),
      m_failedSearch(options.failedSearch), m_goOn(options.goOn), m_env(LinkEnvironment::current()),
      m_ser(m_env.factory())
{
    connect(this, &Connect::Port_Acquired, this, &Connect::Start_Thread);
    m_traffic->setDialect(m_kind.dialect);
    Set_COM_Ports(Get_COM_Ports());
    popup();
}

Connect::~Connect()
{
    retireWatch();
    m_ser->close();
}

QStringList Connect::Get_COM_Ports() const
{
    auto *self = const_cast<Connect *>(this);
    self->m_listed = m_env.lister();
    return PortSearch(m_listed).candidates();
}

void Connect::Set_COM_Ports(const QStringList &ports)
{
    m_attempts.clear();
    PortSearch search(m_listed);
    const QString name = search.run(ports, [this](const QString &port) { return tryPort(port); });
    m_attempts = search.attempts();
    if (!name.isEmpty()) {
        setState(LinkState::Verified);
        m_bar = PortBar::None;
        m_lossReason.clear();
        m_lossReported = false;
        m_ser->setDataTerminalReady(false);
        m_traffic->record(TrafficLog::Kind::Verified, {},
                          QStringLiteral("%1 on %2").arg(m_board, name));
        qCInfo(lcLink) << m_board << "verified on" << name;
        Q_EMIT Port_Acquired(name);
        verifiedAgain();
        return;
    }
    unverify();
    m_ser->close();
    m_ser->setPortName(QString());
}

bool Connect::settle(int ms)
{
    if (!m_goOn) {
        QThread::msleep(ms);
        return true;
    }
    // In slices short enough that the caller's stop is felt at once.
    constexpr int SliceMs = 20;
    QElapsedTimer waited;
    waited.start();
    for (qint64 left = ms; left > 0; left = ms - waited.elapsed()) {
        if (!m_goOn())
            return false;
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(left, SliceMs)));
    }
    return m_goOn();
}

PortSearch::Verdict Connect::tryPort(const QString &name)
{
    m_ser->close();
    usePort(name);
    if (!m_ser->open()) {
        unverify();
        PortSearch::Verdict verdict {Attempt::OpenFailed, m_ser->errorString().toUtf8()};
        switch (m_ser->error()) {
        case BoardPort::Error::Permission:
            verdict = {Attempt::PermissionDenied, {}};
            break;
        case BoardPort::Error::Busy:
            verdict = {Attempt::InUse, {}};
            break;
        case BoardPort::Error::NotFound:
            verdict = {Attempt::NotFound, {}};
            break;
        default:
            break;
        }
        m_ser->close();
        return verdict;
    }
    // The board resets when its port opens and needs this long to listen.
    if (!settle(timing().openSettleMs)) {
        unverify();
        m_ser->close();
        return {Attempt::Interrupted, {}};
    }

    if (!m_kind.hasHandshake()) {
        unverify();
        Q_EMIT Disconnected();
        m_ser->close();
        return {Attempt::UnknownBoard, {}};
    }
    const PortSearch::Verdict verdict = handshake();
    // A port that did not verify is let go at once: the next window may
    // need it, and nothing is ever sent to a device we do not know.
    if (verdict.outcome != Attempt::Verified)
        m_ser->close();
    return verdict;
}

void Connect::usePort(const QString &name)
{
    const bool network = m_env.networkFactory && TcpPortIo::isTcpName(name);
    if (network != m_serOnNetwork) {
        m_ser = network ? m_env.networkFactory() : m_env.factory();
        m_serOnNetwork = network;
    }
    m_ser->setPortName(name);
}

PortSearch::Verdict Connect::handshake()
{
    if (m_kind.discardFirst)
        m_ser->discardInput();
    m_ser->write(m_kind.request);
    m_traffic->record(TrafficLog::Kind::Sent, m_kind.request);
    const int timeoutMs = timing().replyTimeoutMs;
    const QByteArray answer = m_kind.answerBytes > 0 ? m_ser->read(m_kind.answerBytes, timeoutMs)
                                                     : m_ser->readLine(timeoutMs);
    recordReply(answer);
    if (m_kind.hasHandshake() && m_kind.accepts(answer))
        return {Attempt::Verified, {}};
    return {answer.isEmpty() ? Attempt::NoAnswer : Attempt::WrongAnswer, answer, m_ser->portName()};
}

void Connect::record(const QString &port, Attempt::Outcome outcome, const QByteArray &answer)
{
    m_attempts << Attempt {port, PortSearch::description(m_listed, port), outcome, answer};
}

QString Connect::searchReport() const
{
    if (m_attempts.isEmpty()) {
        return tr("No serial port looks like an interface board: none is named or described with "
                  "%1.")
            .arg(portscan::searchPatterns().join(QStringLiteral(", ")));
    }
    QStringList lines;
    const bool lost = std::all_of(m_attempts.begin(), m_attempts.end(),
                                  [](const Attempt &a) { return a.outcome == Attempt::Lost; });
    lines << (lost ? tr("Board lost:") : tr("Ports tried:"));
    for (const Attempt &a : m_attempts) {
        QString why = TcpPortIo::isTcpName(a.port) ? networkOutcome(a) : QString();
        if (why.isEmpty()) {
            switch (a.outcome) {
            case Attempt::Verified:
                why = tr("verified");
                break;
            case Attempt::PermissionDenied:
                why = tr("permission denied; add your user to the dialout group "
                         "(sudo usermod -aG dialout $USER) and log in again");
                break;
            case Attempt::InUse:
                why = tr("in use by another window or program");
                break;
            case Attempt::NotFound:
                why = tr("gone before it could be opened");
                break;
            case Attempt::OpenFailed:
                why = tr("could not be opened (%1)").arg(QString::fromUtf8(a.answer));
                break;
            case Attempt::NoAnswer:
                why = tr("no answer to the identification request");
                break;
            case Attempt::WrongAnswer:
                why = tr("wrong answer \"%1\"").arg(printable(a.answer));
                break;
            case Attempt::UnknownBoard:
                why = tr("no handshake is known for the board kind \"%1\"").arg(m_board);
                break;
            case Attempt::Lost:
                why = tr("lost: %1").arg(QString::fromUtf8(a.answer));
                break;
            case Attempt::Interrupted:
                why = tr("the search was stopped while the board settled");
                break;
            }
        }
        const QString name = a.description.isEmpty()
            ? a.port
            : QStringLiteral("%1 (%2)").arg(a.port, a.description);
        lines << QStringLiteral("  %1: %2").arg(name, why);
    }
    return lines.join(QLatin1Char('\n'));
}

void Connect::popup()
{
    // One loss, one question: a loss reported while the dialog is up is
    // answered by that dialog.
    if (serial_flag() || m_asking || m_state == LinkState::Closed)
        return;
    m_asking = true;
    Q_EMIT askingChanged(true);
    // Retry searches again and asks again until a board answers or the
    // user settles for Dummy Mode.
    const FailedSearch &decide = m_failedSearch ? m_failedSearch : m_env.ask;
    while (!serial_flag()) {
        const ConnectionChoice choice
            = decide ? decide(searchReport()) : ConnectionChoice::DummyMode;
        if (choice == ConnectionChoice::DummyMode) {
            setState(LinkState::Dummy);
            break;
        }
        if (choice == ConnectionChoice::GiveUp) {
            setState(LinkState::GaveUp);
            break;
        }
        setState(LinkState::Searching);
        Set_COM_Ports(Get_COM_Ports());
    }
    m_asking = false;
    Q_EMIT askingChanged(false);
}

bool Connect::ensureOpen()
{
    if (m_ser->isOpen())
        return true;
    // A stranger at the board's name or a board lost on the network is not
    // connected to again. A port that failed while the set-up went out stays
    // closed too: the next command's reopen owes the set-up again.
    if (m_bar != PortBar::None || m_settingUp > 0)
        return false;
    if (!m_ser->open()) {
        serialError();
        return false;
    }
    QThread::msleep(timing().reopenSettleMs);
    // A board that was unplugged may have been replaced by any device that
    // got the same name: whatever answers there now gets the handshake
    // before anything else, and only a board of ours gets the command.
    m_attempts.clear();
    const PortSearch::Verdict verdict
        = m_kind.hasHandshake() ? handshake() : PortSearch::Verdict {Attempt::UnknownBoard, {}};
    if (verdict.outcome != Attempt::Verified) {
        record(m_ser->portName(), verdict.outcome, verdict.answer);
        boardReplaced();
        return false;
    }
    qCInfo(lcLink) << m_board << "verified again on" << m_ser->portName();
    m_traffic->record(TrafficLog::Kind::Verified, {},
                      QStringLiteral("%1 on %2 again").arg(m_board, m_ser->portName()));
    record(m_ser->portName(), Attempt::Verified);
    setState(LinkState::Verified);
    m_lossReason.clear();
    m_lossReported = false;
    if (!m_watch || !m_watch->isRunning())
        Start_Thread(m_ser->portName());
    verifiedAgain();
    return true;
}

void Connect::setReconnectSetUp(std::function<void()> setUp)
{
    m_reconnectSetUp = std::move(setUp);
}

void Connect::verifiedAgain()
{
    if (!m_reconnectSetUp)
        return;
    m_setUpOwed = true;
    if (m_setUpQueued)
        return;
    m_setUpQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_setUpQueued = false;
            runOwedSetUp();
        },
        Qt::QueuedConnection);
}

void Connect::runOwedSetUp()
{
    if (!m_setUpOwed || m_state == LinkState::Closed || !m_reconnectSetUp)
        return;
    // A copy: the set-up may install another.
    const std::function<void()> setUp = m_reconnectSetUp;
    sendSetUp(setUp);
}

void Connect::sendSetUp(const std::function<void()> &steps)
{
    m_setUpOwed = false;
    ++m_settingUp;
    steps();
    --m_settingUp;
}

void Connect::boardReplaced()
{
    qCWarning(lcLink) << "the device on" << m_ser->portName()
                      << "no longer answers as a board of ours; nothing more is sent";
    setState(LinkState::Refused);
    m_bar = PortBar::Refused;
    m_ser->close();
    retireWatch();
    // Reported the way a lost board is.
    reportLossLater();
}

void Connect::networkLost()
{
    qCWarning(lcLink) << "the board on" << m_ser->portName() << "is lost:" << m_ser->errorString()
                      << "; nothing more is sent";
    setState(LinkState::Lost);
    m_bar = PortBar::Lost;
    m_lossReason = m_ser->errorString().isEmpty() ? QStringLiteral("connection closed")
                                                  : m_ser->errorString();
    retireWatch();
    reportLossLater();
}

void Connect::reportLossLater()
{
    if (m_lossQueued)
        return;
    m_lossQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_lossQueued = false;
            if (m_state != LinkState::Closed && !serial_flag() && !m_lossReported)
                Reset_Serial_Flag();
        },
        Qt::QueuedConnection);
}

bool Connect::Write(const QByteArray &data)
{
    // Only the port this link verified is ever written to; without one
    // (Dummy Mode, a search that found nothing, a board replaced by a
    // stranger, a board lost on the network) commands are dropped.
    if (m_state == LinkState::Closed || m_bar != PortBar::None || m_ser->portName().isEmpty())
        return false;
    if (watchFoundLoss())
        return false;
    if (!ensureOpen())
        return false;
    // A board verified again hears its set-up before anything else.
    if (holding())
        return false;
    if (!m_ser->write(data)) {
        serialError();
        return false;
    }
    if (m_sending)
        m_sending->append(data);
    else
        m_traffic->record(TrafficLog::Kind::Sent, data);
    return true;
}

bool Connect::Write(const QString &data)
{
    return Write(data.toUtf8());
}

bool Connect::Write(qint64 number)
{
    return Write(QByteArray::number(number));
}

bool Connect::Send(const protocol::Command &command, Pieces pieces)
{
    if (!command.isValid()) {
        qCWarning(lcLink) << "refused a command whose field would split the frame:"
                          << command.bytes();
        return false;
    }
    if (pieces == Pieces::Whole)
        return Write(command.bytes());
    // Once a piece is lost the rest would arrive as a broken frame after a
    // reopen; stop there instead.
    QByteArray sent;
    m_sending = &sent;
    bool ok = true;
    for (const QByteArray &piece : command.pieces()) {
        if (!Write(piece)) {
            ok = false;
            break;
        }
    }
    m_sending = nullptr;
    if (!sent.isEmpty())
        m_traffic->record(TrafficLog::Kind::Sent, sent);
    return ok;
}

QByteArray Connect::Read(qint64 maxBytes)
{
    if (watchFoundLoss() || !m_ser->isOpen() || holding())
        return {};
    const QByteArray data = m_ser->read(maxBytes, timing().replyTimeoutMs);
    if (portFailed())
        return {};
    recordReply(data);
    return data;
}

QByteArray Connect::ReadLine()
{
    if (watchFoundLoss() || !m_ser->isOpen() || holding())
        return {};
    const QByteArray line = m_ser->readLine(timing().replyTimeoutMs);
    if (portFailed())
        return {};
    // A reply is a whole line: bytes without their line feed are none.
    const QByteArray reply = line.endsWith('\n') ? line : QByteArray();
    recordReply(reply);
    return reply;
}

QByteArray Connect::ReadLongLine()
{
    if (watchFoundLoss() || !m_ser->isOpen() || holding())
        return {};
    const QByteArray line = m_ser->readLongLine(timing().replyTimeoutMs);
    if (portFailed())
        return {};
    recordReply(line);
    return line;
}

void Connect::recordReply(const QByteArray &reply)
{
    m_traffic->record(reply.isEmpty() ? TrafficLog::Kind::Timeout : TrafficLog::Kind::Received,
                      reply);
}

QList<QByteArray> Connect::takeWaitingLines(CutLines cut)
{
    QList<QByteArray> lines;
    if (watchFoundLoss())
        return lines;
    // The port keeps a bounded amount, so one call cannot be held here by a
    // board that never falls silent.
    while (lines.size() < kMaxReplyLines && m_ser->isOpen() && m_ser->canReadLine()) {
        const QByteArray line = m_ser->readLongLine(0);
        if (portFailed() || line.isEmpty())
            break;
        // A cut run nobody asked for is chatter, not traffic.
        if (cut == CutLines::Drop && !line.endsWith('\n'))
            continue;
        recordReply(line);
        lines << line;
    }
    return lines;
}

QList<QByteArray> Connect::Readlines()
{
    QList<QByteArray> lines;
    // A board that never falls silent cannot keep the window reading.
    while (lines.size() < kMaxReplyLines) {
        const QByteArray line = ReadLine();
        if (line.isEmpty())
            break;
        lines << line;
    }
    return lines;
}

qint64 Connect::bytesWaiting() const
{
    return m_ser->isOpen() ? m_ser->bytesAvailable() : 0;
}

void Connect::discardInput()
{
    if (m_ser->isOpen())
        m_ser->discardInput();
}

bool Connect::portFailed()
{
    if (!isSerialError(m_ser->error()))
        return false;
    serialError();
    return true;
}

void Connect::serialError()
{
    qCDebug(lcLink) << "serial error on" << m_ser->portName() << m_ser->errorString();
    // The pieces of a command that went out before the error come first.
    if (m_sending && !m_sending->isEmpty()) {
        m_traffic->record(TrafficLog::Kind::Sent, *m_sending);
        m_sending->clear();
    }
    m_traffic->record(TrafficLog::Kind::Error, {},
                      QStringLiteral("%1 on %2").arg(m_ser->errorString(), m_ser->portName()));
    unverify();
    m_ser->close();
    // A TCP connection that fails is gone: ser2net closed it or refuses a
    // new one. That is a lost board, as an unplugged one is, not a reason
    // to connect again for every command.
    if (m_serOnNetwork && m_bar != PortBar::Lost)
        networkLost();
}

void Connect::closeSequence()
{
    m_ser->close();
    if (!m_ser->portName().isEmpty() && m_ser->open())
        m_ser->close();
    setState(LinkState::Closed);
    m_setUpOwed = false;
}

void Connect::retireWatch()
{
    if (!m_watch)
        return;
    Connect_Thread *old = m_watch;
    m_watch = nullptr;
    ++m_watchId; // what the old watch has already queued no longer counts
    disconnect(old, nullptr, this, nullptr);
    old->cancel();
    old->wait();
    delete old;
}

PortLister Connect::watchLister() const
{
    if (!m_env.stillThere)
        return m_env.lister;
    return [listed = m_env.lister, there = m_env.stillThere] {
        QList<PortInfo> ports = listed();
        ports.erase(std::remove_if(ports.begin(), ports.end(),
                                   [&there](const PortInfo &p) { return !there(p.name); }),
                    ports.end());
        return ports;
    };
}

void Connect::Start_Thread(const QString &port)
{
    retireWatch();
    m_watch = new Connect_Thread(port, watchLister(), portscan::watchPatterns(),
                                 timing().watchCycleMs, this);
    // A signal queued by an earlier watch may arrive after its thread was
    // replaced, and the new thread may even sit at the old one's address:
    // each watch's signals carry its number, and only the current one counts.
    const quint64 id = m_watchId;
    connect(
        m_watch, &Connect_Thread::Check_Connection, this,
        [this, id] {
            if (id == m_watchId)
                Reset_Serial_Flag();
        },
        Qt::QueuedConnection);
    connect(
        m_watch, &QThread::finished, this,
        [this, id] {
            if (id == m_watchId)
                Thread_Restart();
        },
        Qt::QueuedConnection);
    m_watch->start();
}

void Connect::recordLoss(const QString &port)
{
    QString why = m_lossReason;
    if (why.isEmpty())
        why = TcpPortIo::isTcpName(port) ? QStringLiteral("connection closed by the other side")
                                         : QStringLiteral("no longer among the serial ports");
    m_attempts.clear();
    record(port, Attempt::Lost, why.toUtf8());
}

bool Connect::watchFoundLoss()
{
    if (!serial_flag() || !m_watch || !m_watch->foundLoss())
        return false;
    // The report itself (Disconnected, the question) stays with the watch's
    // queued signal, so a window sees it once and outside any exchange; a
    // caller without an event loop learns it here, from the state and the
    // search report.
    qCInfo(lcLink) << "the watch found" << m_ser->portName() << "gone";
    unverify();
    m_ser->close();
    recordLoss(m_ser->portName());
    return true;
}

void Connect::setState(LinkState state)
{
    if (m_state != LinkState::Closed)
        m_state = state;
}

void Connect::unverify()
{
    if (m_state == LinkState::Verified)
        setState(LinkState::Searching);
}

void Connect::Reset_Serial_Flag()
{
    // The dialog that is up already asks about this board.
    if (m_asking)
        return;
    m_lossReported = true;
    const QString port = m_ser->portName();
    m_traffic->record(TrafficLog::Kind::Lost, {}, port);
    unverify();
    // The question's details show what became of the board; a device that
    // took its place keeps the account of its handshake.
    if (m_bar != PortBar::Refused && !port.isEmpty())
        recordLoss(port);
    Q_EMIT Disconnected();
    popup();
}

void Connect::Thread_Restart()
{
    if (!m_watch || m_watch->isRunning())
        return;
    if (serial_flag()) {
        Q_EMIT Connected();
        m_watch->start();
        return;
    }
    const QString watched = m_watch->watchedPort();
    retireWatch();
    // The port failed during an exchange and closed silently. Once it is
    // gone from the ports as well, the board was unplugged meanwhile: lost,
    // as the watch would have reported had its listing come a moment later.
    if (m_state == LinkState::Closed || m_asking || m_lossReported || m_bar != PortBar::None
        || m_ser->portName() != watched)
        return;
    if (!portscan::matchingPorts(watchLister()(), portscan::watchPatterns()).contains(watched))
        Reset_Serial_Flag();
}
