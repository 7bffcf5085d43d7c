// The velbrook Python module: one connection to an interface board and the
// chip on it, through the same library calls velbrook-cli makes.

#include "Connect_Thread.h"
#include "Serial_Connect.h"
#include "bank.h"
#include "boards.h"
#include "chipmodels.h"
#include "linkenvironment.h"
#include "pinio.h"
#include "tcpportio.h"
#include "timing.h"
#include "trafficlog.h"
#include "virtualboard.h"
#include "virtualporthub.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace py = pybind11;

namespace {

// The capture needs a whole period before its first reading.
inline constexpr Wait kFirstFgPeriod {"first FG period", 200};

// The module's exception classes, made once at import and kept for the
// interpreter's lifetime.
PyObject *g_error = nullptr;
PyObject *g_noBoard = nullptr;
PyObject *g_access = nullptr;
PyObject *g_readBack = nullptr;
PyObject *g_refused = nullptr;
// Unlike the exception classes above, these five are namedtuple classes. The module's init hands
// each global the reference it owns, so a function that makes a tuple only borrows the class and
// must not drop that reference.
PyObject *g_setting = nullptr;
PyObject *g_port = nullptr;
PyObject *g_speed = nullptr;
PyObject *g_traffic = nullptr;
PyObject *g_difference = nullptr;

// Sets Python's error indicator and throws the pybind11 exception that carries it back to the
// caller. It touches the interpreter, so it may run only with the GIL held: the methods below keep
// a failure in a local variable and raise it after their Released block has ended.
[[noreturn]] void raise(PyObject *type, const QString &message)
{
    PyErr_SetString(type, message.toUtf8().constData());
    throw py::error_already_set();
}

std::string text(const QString &s)
{
    return s.toStdString();
}

// The module's own messages (the library's "velbrook.*" logging categories,
// and Qt's about the module's link) reach the terminal only while a board
// opened with trace is open. Every other message, a PyQt5 program's own
// qWarning or Qt's about the program's objects, goes on to the handler that
// was there before the module's: the program keeps its terminal.
std::atomic<int> g_tracing {0};
// Null until the module is imported; messageHandler tests for that before it passes a message on.
QtMessageHandler g_previousHandler = nullptr;
// Set on a thread while the module's link works on it: Qt's messages
// meanwhile come from the module's own objects (a port that failed says
// "device not open"), not from the program.
thread_local int t_working = 0;
// Qt calls this on whatever thread a message comes from, with or without the GIL, so it must not
// call into Python. A message counts as the module's own by any of three signs: the thread is
// marked as working, the category has the library's prefix, or the thread is a Connect_Thread.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Nine characters are compared, the length of the prefix with its dot, so a category that
    // merely starts with the same word is not taken for the module's. The category can be null and
    // is tested first.
    const bool ours = t_working > 0
        || (context.category && std::strncmp(context.category, "velbrook.", 9) == 0)
        || qobject_cast<Connect_Thread *>(QThread::currentThread());
    if (!ours) {
        if (g_previousHandler)
            g_previousHandler(type, context, message);
        return;
    }
    // Without a traced board the module's own message is dropped here, not handed to the previous
    // handler.
    if (g_tracing.load() > 0)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// The module's own work on the calling thread.
class Working
{
public:
    // A counter and not a flag, because these objects nest: close() holds a Released (count 1)
    // while closeLink() adds its own Working (count 2), and the thread must still count as working
    // when the inner one ends.
    Working() { ++t_working; }
    ~Working() { --t_working; }
    Working(const Working &) = delete;
    Working &operator=(const Working &) = delete;
};

// An exchange: the module's work, without the GIL, so that other Python
// threads run meanwhile.
class Released
{
    // The order of the two members matters. The thread is marked before the GIL is given up, and
    // since members are destroyed in reverse, the GIL is taken back before the mark is removed.
    Working m_working;
    py::gil_scoped_release m_release;
};

// Qt allows one QCoreApplication in a process. A PyQt5 program that has made
// its QApplication lends it to every board; a script without one gets the
// module's own, made when a board is opened or ports() searches, and
// deleted again once no board is open, so that the program can make its
// QApplication after it closed its boards. A QApplication made while one of
// the module's boards is open is a second application object, on the
// module's event dispatcher (not the window system's): the board's calls
// then raise Error, and the module's application is left to the process,
// since deleting it would take the program's application with it.
int g_applicationUsers = 0;
// Set only while the module's own application is in use; null when the program lent its
// application or when no board and no ports() search is using one.
QCoreApplication *g_ownApplication = nullptr;
// A board closes without the GIL.
std::mutex g_applicationMutex;

class ApplicationUse
{
public:
    // Only the first user decides whether an application has to be made. A second board finds the
    // count at 1 and shares whatever is there.
    ApplicationUse()
    {
        const std::lock_guard<std::mutex> lock(g_applicationMutex);
        if (g_applicationUsers++ == 0 && !QCoreApplication::instance()) {
            // QCoreApplication keeps references to argc and argv for as long as it lives, so they
            // are static and not locals of this constructor.
            static int argc = 1;
            static char name[] = "velbrook";
            static char *argv[] = {name, nullptr};
            g_ownApplication = new QCoreApplication(argc, argv);
        }
    }
    ~ApplicationUse()
    {
        const std::lock_guard<std::mutex> lock(g_applicationMutex);
        // The last user cleans up. The pointer is cleared even when the application is left to the
        // process, so that the next first user looks at QCoreApplication::instance() afresh.
        if (--g_applicationUsers == 0 && g_ownApplication) {
            if (!superseded())
                delete g_ownApplication;
            g_ownApplication = nullptr;
        }
    }
    // The program made its QApplication while the module's own was there.
    static bool superseded()
    {
        // A later application object replaces the one instance() returns, which is how it is
        // noticed. The mutex is not taken here: the destructor calls this with the mutex held, and
        // std::mutex cannot be locked twice by one thread.
        return g_ownApplication && QCoreApplication::instance() != g_ownApplication;
    }
    ApplicationUse(const ApplicationUse &) = delete;
    ApplicationUse &operator=(const ApplicationUse &) = delete;
};

// Python runs its signal handlers on its main thread only.
unsigned long g_mainThread = 0;

// Asked between a sequence's register exchanges (Read All, Write All),
// without the GIL: on Python's main thread it takes the GIL back for a
// moment to run the signal handlers. A Ctrl+C then stops the sequence
// before its next exchange, never within one, and its KeyboardInterrupt is
// raised once the sequence has ended: the board is left ready for the next.
class Interruption
{
public:
    Interruption() = default;
    Interruption(const Interruption &) = delete;
    Interruption &operator=(const Interruption &) = delete;
    // Needs the GIL. It drops the references of an exception that was fetched but never raised;
    // after raiseIfStopped() the pointers are null and nothing is left to do. That is why callers
    // declare the object outside their Released block.
    ~Interruption()
    {
        if (m_type) {
            Py_XDECREF(m_type);
            Py_XDECREF(m_value);
            Py_XDECREF(m_traceback);
        }
    }

    // Without the GIL; false once a handler raised.
    bool goOn()
    {
        // Once stopped, it stays stopped: the handlers are not run again, so a second Ctrl+C
        // cannot overwrite the exception already held.
        if (m_type)
            return false;
        // On other threads PyErr_CheckSignals would do nothing, so the GIL is not taken just to
        // ask.
        if (PyThread_get_thread_ident() != g_mainThread)
            return true;
        py::gil_scoped_acquire gil;
        // The handlers are the program's code, and so are their messages.
        const int working = std::exchange(t_working, 0);
        // Returns 0 when no signal was pending or its handler returned normally; otherwise a
        // handler raised and the error indicator is set.
        const int checked = PyErr_CheckSignals();
        t_working = working;
        if (checked == 0)
            return true;
        // Moves the exception out of the interpreter into the members and clears the indicator.
        // The GIL is released again on return and the sequence still has to finish, so the
        // exception must not stay pending in the thread meanwhile.
        PyErr_Fetch(&m_type, &m_value, &m_traceback);
        return !m_type;
    }

    bool stopped() const { return m_type != nullptr; }

    // With the GIL: raises what the handler raised (KeyboardInterrupt).
    void raiseIfStopped()
    {
        if (!m_type)
            return;
        // PyErr_Restore takes over the three references. The members are set to null right after,
        // or the destructor would drop them a second time.
        PyErr_Restore(m_type, m_value, m_traceback);
        m_type = m_value = m_traceback = nullptr;
        throw py::error_already_set();
    }

private:
    PyObject *m_type = nullptr;
    PyObject *m_value = nullptr;
    PyObject *m_traceback = nullptr;
};

// Gives an empty string when nothing is near, so callers can append it to any message without a
// test. Otherwise the text starts with its own space, as in " (nearest: A, B)".
QString nearestText(const QString &typed, const QStringList &names)
{
    const QStringList near = chips::nearest(typed, names);
    if (near.isEmpty())
        return QString();
    return QStringLiteral(" (nearest: %1)").arg(near.join(QStringLiteral(", ")));
}

// Raises KeyError for an unknown name, so it needs the GIL and never returns a null chip. Board
// keeps the address of the result for its whole life.
const chips::Chip &chipNamed(const QString &name)
{
    const chips::Chip *chip = chips::find(name);
    if (!chip) {
        PyErr_SetString(PyExc_KeyError,
                        text(QStringLiteral("unknown chip \"%1\"%2")
                                 .arg(name, nearestText(name, chips::names())))
                            .c_str());
        throw py::error_already_set();
    }
    return *chip;
}

[[noreturn]] void keyError(const QString &message)
{
    PyErr_SetString(PyExc_KeyError, text(message).c_str());
    throw py::error_already_set();
}

// What a search leaves behind. The hub exists only for the virtual board and is declared before
// the connection, so the connection is destroyed first. "only" holds the port the caller named, if
// any, and "missing" holds it too when no such file exists.
struct Link
{
    std::shared_ptr<sim::VirtualPortHub> hub;
    std::unique_ptr<Connect> connect;
    QStringList only;
    QStringList missing;
};

// The search as a script makes it: the named ports only (or every listed
// one), giving up instead of Dummy Mode. Called without the GIL.
// goOn is asked while a board settles after its port opened (Ctrl+C).
Link search(const QString &chipName, const std::optional<QString> &port, bool demo,
            const Timing &timing, std::function<bool()> goOn)
{
    Link link;
    LinkEnvironment env;
    if (demo) {
        // In a demo the port argument is not looked at, and both port lists stay empty: the hub's
        // single port is the only one there is to find.
        link.hub = std::make_shared<sim::VirtualPortHub>();
        const auto board = sim::boardCarrying(chipName);
        board->setWirePacing(true);
#ifdef Q_OS_LINUX
        // Sets the calling thread's timer slack to 1 nanosecond. Linux otherwise may wake a
        // sleeping thread some 50 microseconds late to group timers, which would add up over many
        // short waits. The setting stays on the thread after the search.
        prctl(PR_SET_TIMERSLACK, 1UL);
#endif
        link.hub->addPort(QStringLiteral("demo1"), QStringLiteral("Arduino Uno (virtual board)"),
                          QStringLiteral("VIRTUAL demo1"), board);
        env.lister = link.hub->lister();
        env.factory = link.hub->factory();
    } else {
        // Without a named port the list stays empty, which stands for every listed port.
        if (port)
            link.only << *port;
        // A TCP name is no path in the file system, so only other names are tested for existence.
        // A missing port is noted for outcomes() and still stays in the list given to the search.
        for (const QString &path : qAsConst(link.only)) {
            if (!TcpPortIo::isTcpName(path) && !QFileInfo::exists(path))
                link.missing << path;
        }
        env = LinkEnvironment::systemOnly(link.only);
    }
    // Connect gets only the board kind and the options as arguments; the environment is put in
    // place by this object, which therefore has to be alive while Connect is constructed below.
    ScopedLinkEnvironment scope(env);
    LinkOptions options = LinkOptions::script(timing);
    options.goOn = std::move(goOn);
    link.connect = std::make_unique<Connect>(BoardKind::interfaceBoard(), options);
    return link;
}

// The search's account: each port with what became of it, the missing
// ones first.
QList<QPair<QString, QString>> outcomes(const Link &link)
{
    // Needs a live connection, so it has to be called before the link is closed. The result can be
    // empty, when no port was named and none was tried.
    QList<QPair<QString, QString>> list;
    for (const QString &path : link.missing)
        list << qMakePair(path, QStringLiteral("no such port"));
    const QStringList report = link.connect->searchReport().split(QLatin1Char('\n'));
    const QList<Connect::Attempt> &attempts = link.connect->lastSearch();
    for (int i = 0; i < attempts.size(); ++i) {
        const Connect::Attempt &a = attempts[i];
        const QString named = a.description.isEmpty()
            ? a.port
            : QStringLiteral("%1 (%2)").arg(a.port, a.description);
        // Cuts the port's name and the two separator characters off its report line. For
        // "/dev/ttyACM0" without a description the name has 12 characters, so the outcome starts
        // at character 14. A line that is absent or too short gives an empty outcome, since
        // value() and mid() accept positions past the end.
        list << qMakePair(a.port, report.value(i + 1).trimmed().mid(named.size() + 2));
    }
    return list;
}

// Replaces just the two waits a script can choose, both in milliseconds; every other time stays as
// Timing::current() has it.
Timing timingOf(int settleMs, int timeoutMs)
{
    Timing timing = Timing::current();
    timing.openSettleMs = settleMs;
    timing.replyTimeoutMs = timeoutMs;
    return timing;
}

// Pin and Board refer to each other: Pin needs only the name here, and its methods that use the
// board are defined after Board.
class Board;

// Holds a plain pointer to its board and does not own it. The binding of Board.pin() uses
// keep_alive so that the Python Board object lives at least as long as the Pin. Once the board is
// closed, the pin's name and number still work, while high(), low() and read() raise through the
// board's check().
class Pin
{
public:
    Pin(Board *board, const chips::BoardPin &pin) : m_board(board), m_pin(pin) { }
    void high();
    void low();
    int read();
    std::string name() const { return text(m_pin.name); }
    int number() const { return m_pin.number; }

private:
    Board *m_board;
    chips::BoardPin m_pin;
};

// One open connection and the chip session on it. The methods that talk to the board share a
// pattern: check() first, then refuse what cannot be done, then the exchange inside a Released
// block, and only after that block, with the GIL back, the result or the exception. Code inside a
// Released block must neither create Python objects nor raise; it stores its outcome in locals.
// After close() the object still answers what comes from the chip's table or its own fields.
class Board
{
public:
    // A constructor that throws does not run ~Board(), so once tracing has been counted the
    // failure paths below call closeLink() themselves before they raise. An unknown chip name
    // throws from chipNamed() in the initializer list, before an application or a link is made.
    Board(const QString &chip, std::optional<QString> port, bool demo, int settleMs, int timeoutMs,
          std::optional<QString> deviceId, bool trace)
        : m_chip(&chipNamed(chip)), m_board(chips::findBoard(chip)), m_trace(trace),
          m_thread(QThread::currentThread())
    {
        m_application.emplace();
        m_thread = QThread::currentThread();
        if (deviceId) {
            // Refused before any link is made: a wrong address sends nothing.
            const QString why = m_chip->transport(nullptr)->setDeviceAddress(*deviceId);
            if (!why.isEmpty())
                raise(PyExc_ValueError, why);
        }
        if (m_trace)
            ++g_tracing;
        const Timing timing = timingOf(settleMs, timeoutMs);
        bool started = false;
        QString failure;
        // Declared outside the Released block, because raising its exception and destroying it
        // both need the GIL. The search only borrows it by reference.
        Interruption interruption;
        {
            const Released release;
            m_link = search(m_chip->name, port, demo, timing,
                            [&interruption] { return interruption.goOn(); });
            // False when no port was verified. The session then stays null and the error is raised
            // further down, with the GIL held.
            if (m_link.connect->serial_flag()) {
                m_session = std::make_unique<chips::Session>(*m_chip, *m_link.connect);
                // The transport used for the early test above had no link, so the address has to
                // be set again on the one that talks to the chip. The answer is not looked at, as
                // the same text was accepted before.
                if (deviceId)
                    m_session->transport().setDeviceAddress(*deviceId);
                started = m_session->startUp();
                // Copied now, because closeLink() destroys the session before the message is put
                // together.
                if (!started)
                    failure = m_session->error();
            }
        }
        // The port as it was listed ("/dev/ttyACM0"), not the port object's short name.
        for (const Connect::Attempt &a : m_link.connect->lastSearch()) {
            if (a.outcome == Connect::Attempt::Verified)
                m_portName = a.port;
        }
        // Tested before the other two failures, so that Ctrl+C shows up as KeyboardInterrupt
        // whatever state the cut-short search or start-up left the link in.
        if (interruption.stopped()) {
            // Ctrl+C while the board settled: the port is let go.
            closeLink();
            interruption.raiseIfStopped();
        }
        if (!m_link.connect->serial_flag()) {
            QStringList lines;
            // The outcomes are read from the connection, so the text is built before closeLink()
            // removes it.
            for (const auto &o : outcomes(m_link))
                lines << QStringLiteral("%1: %2").arg(o.first, o.second);
            const QString tried = lines.isEmpty() ? QStringLiteral("no port was found")
                                                  : lines.join(QStringLiteral("; "));
            closeLink();
            raise(g_noBoard, QStringLiteral("no interface board answered. %1").arg(tried));
        }
        if (!started) {
            closeLink();
            raise(g_access, QStringLiteral("the start-up did not go out: %1").arg(failure));
        }
    }
    // Does nothing more after an earlier close(): resetting empty pointers has no effect, and
    // closeLink() clears m_trace so that the count of traced boards goes down once only.
    ~Board() { closeLink(); }

    void close()
    {
        // Asks only for the right thread, not for an open link, so closing a board twice raises
        // nothing.
        check(false);
        const Released release;
        closeLink();
    }

    // Every call comes from the opening thread: the link's objects live there.
    void check(bool open = true) const
    {
        // The thread is compared first, because the tests after it look at link objects that
        // belong to the opening thread. The order of the rest matters too: the connection is known
        // to exist before serial_flag() is asked. Callers pass false when a closed board can still
        // answer.
        if (QThread::currentThread() != m_thread)
            raise(g_error,
                  QStringLiteral("this board was opened on another thread; a board is used "
                                 "only from the thread that opened it"));
        if (open && !m_link.connect)
            raise(g_error, QStringLiteral("the board is closed"));
        if (open && ApplicationUse::superseded())
            raise(g_error,
                  QStringLiteral("a QApplication was made while this board was open on "
                                 "velbrook's own QCoreApplication, and Qt allows one "
                                 "application object: make the QApplication before opening a "
                                 "board, or close the boards first"));
        if (open && !m_link.connect->serial_flag())
            raise(g_noBoard, gone());
    }

    QString gone() const
    {
        return QStringLiteral("the interface board on %1 is gone; open it again").arg(m_portName);
    }

    // An access that failed because the board went away meanwhile raises
    // NoBoardError, as the next call would.
    [[noreturn]] void failed(PyObject *type, const QString &why) const
    {
        // Looks at the connection, so it may be called only after check() has passed and with the
        // GIL held. The original reason is kept in front of the message about the lost board.
        if (!m_link.connect->serial_flag())
            raise(g_noBoard, QStringLiteral("%1; %2").arg(why, gone()));
        raise(type, why);
    }

    // Read All into the session's bank, without the GIL; the first register
    // without a reply raises.
    void readAllOrRaise()
    {
        QVector<int> failedReads;
        Interruption interruption;
        {
            const Released release;
            failedReads = m_session->readAll([&interruption] { return interruption.goOn(); });
        }
        // Comes before the failed reads are looked at: a Ctrl+C during the sequence is reported as
        // itself, not as an AccessError.
        interruption.raiseIfStopped();
        if (!failedReads.isEmpty()) {
            // Makes status() report on the register that failed.
            m_last = failedReads.last();
            failed(g_access, m_session->error());
        }
    }

    // Gives the position in the chip's register table. An unknown name raises KeyError, so callers
    // can use the result without testing for -1.
    int index(const QString &name) const
    {
        const int i = m_chip->find(name);
        if (i < 0) {
            QStringList names;
            for (const chips::Register &r : m_chip->registers)
                names << r.name;
            keyError(QStringLiteral("no register \"%1\" on %2%3")
                         .arg(name, m_chip->name, nearestText(name, names)));
        }
        return i;
    }

    // Splits a name into register and field. "CR1.EN" has its dot at 3 and gives "CR1" and "EN".
    // "CR1[3:0]" has no dot, so the bracket at 3 splits it and stays part of the field: "CR1" and
    // "[3:0]". With a dot present, a bracket after it belongs to the field's name. A name that
    // starts with the dot or bracket has no register and is refused. The field returned points
    // into the chip's table.
    QPair<int, const chips::Field *> field(const QString &name) const
    {
        int dot = name.indexOf(QLatin1Char('.'));
        const int bracket = name.indexOf(QLatin1Char('['));
        if (dot < 0 && bracket > 0)
            dot = bracket;
        if (dot <= 0)
            keyError(QStringLiteral("\"%1\" names no field: write REG.FIELD").arg(name));
        const int i = index(name.left(dot));
        // Taken from the table and not from what was typed, so that the field lookup and the
        // messages use the table's spelling.
        const QString reg = m_chip->registers[i].name;
        const QString wanted = name.mid(name.at(dot) == QLatin1Char('.') ? dot + 1 : dot);
        const chips::Field *f = m_chip->findField(reg, wanted);
        if (!f) {
            QStringList names;
            for (const chips::Field *c : m_chip->fieldsOf(reg))
                names << fieldName(*c);
            if (names.isEmpty())
                keyError(QStringLiteral("%1 has no fields").arg(reg));
            keyError(QStringLiteral("no field \"%1\" in %2%3")
                         .arg(wanted, reg, nearestText(reg + '.' + wanted, names)));
        }
        return {i, f};
    }

    // The full name as fields(), diff() and the error messages give it, in the form that field()
    // splits at the dot.
    static QString fieldName(const chips::Field &f) { return f.place()->reg + '.' + f.key(); }

    // Nothing goes out for an access the board or the register cannot take.
    QString refusal(int i, std::optional<quint32> writeValue) const
    {
        // An empty result means the access is allowed. A missing writeValue asks about a read, a
        // given one about a write of that value. The register's own abilities are looked at first,
        // then the transport's limits, for which the session has to exist.
        const chips::Register &reg = m_chip->registers[i];
        if (writeValue && !reg.writable())
            return QStringLiteral("%1 cannot be written; nothing was sent.").arg(reg.name);
        if (!writeValue && !reg.readable())
            return QStringLiteral("%1 cannot be read; nothing was sent.").arg(reg.name);
        return m_session->transport().check(reg, writeValue);
    }

    void refuseUnless(int i, std::optional<quint32> writeValue) const
    {
        const QString why = refusal(i, writeValue);
        if (!why.isEmpty())
            raise(g_refused, why);
    }

    void dump(const std::string &path)
    {
        check();
        // Reads before the file is touched, so a failed or interrupted Read All leaves an existing
        // register file as it was.
        readAllOrRaise();
        QString error;
        const QString file = QString::fromStdString(path);
        if (!m_session->bank().save(file, &error))
            raise(g_error,
                  QStringLiteral("the register file \"%1\" could not be written: %2")
                      .arg(file, error));
    }

    // Write All of a register file: the whole file is checked before anything
    // goes out; a register the board cannot write with any value (the
    // QS8620's CR4A) is read and compared with the file instead.
    void load(const std::string &path)
    {
        check();
        // A bank of its own, separate from the session's, so loading a file that is then refused
        // changes nothing the session holds.
        chips::Bank file(*m_chip);
        QString error;
        const auto count = file.load(QString::fromStdString(path), &error);
        if (!count)
            raise(g_error, error);
        // The file can also be read with something to complain about: a count and a message
        // together. That is refused as well, because a load is the whole file or nothing.
        if (!error.isEmpty())
            raise(g_error, error + QStringLiteral(" Nothing was written to the board."));
        // The registers the file has a value for, in the chip's write order. A register without
        // one is left out and not touched on the board.
        QVector<int> order;
        QSet<int> compareOnly;
        for (int index : m_chip->writeAllOrder) {
            const auto v = file.value(index);
            if (!v)
                continue;
            order << index;
            const chips::Register &reg = m_chip->registers[index];
            // Zero stands in for "any value" here: a writable register whose write is refused even
            // with 0 is compared instead of written. One that takes 0 but not the file's value
            // fails the test below and stops the load before anything is sent.
            if (reg.writable() && !refusal(index, 0u).isEmpty()) {
                compareOnly.insert(index);
                continue;
            }
            const QString why = refusal(index, *v);
            if (!why.isEmpty())
                raise(g_refused, why + QStringLiteral(" Nothing was written to the board."));
        }
        // Null while nothing has gone wrong. Only the first problem is kept, and a value that
        // reads back differently does not end the loop: the registers after it are still written,
        // and the problem is raised at the end.
        PyObject *type = nullptr;
        QString problem;
        Interruption interruption;
        {
            const Released release;
            for (int i = 0; i < order.size(); ++i) {
                // Not asked before the first register, so it is asked only between two registers.
                if (i > 0 && !interruption.goOn())
                    break;
                const int index = order[i];
                const chips::Register &reg = m_chip->registers[index];
                const quint32 v = *file.value(index);
                m_last = index;
                if (compareOnly.contains(index)) {
                    if (!reg.readable())
                        continue;
                    const auto board = m_session->read(index);
                    if (!board && !type) {
                        type = g_access;
                        problem = m_session->error();
                    } else if (board && *board != v && !type) {
                        type = g_readBack;
                        problem = QStringLiteral("%1 is not writable through the board, and the "
                                                 "board holds %2, not the file's %3")
                                      .arg(reg.name, protocol::valueText(*board),
                                           protocol::valueText(v));
                    }
                } else {
                    const chips::Session::WriteResult r = m_session->write(index, v);
                    if (!r.ok() && !type) {
                        // Any outcome that is neither a differing read-back nor a refusal counts
                        // as a failed access.
                        type = r.outcome == chips::Session::Outcome::ReadBackDiffers ? g_readBack
                            : r.outcome == chips::Session::Outcome::Refused          ? g_refused
                                                                                     : g_access;
                        problem = r.reason;
                    }
                }
                // A board that stopped answering is asked nothing more.
                if (m_session->endsSequence()) {
                    // Replaces an earlier problem, since the lost board matters more. With 10
                    // registers in the order and the failure at i = 6, three are left.
                    const int left = order.size() - i - 1;
                    type = g_access;
                    problem = QStringLiteral("%1; load stopped there, %2 more register%3 not "
                                             "written")
                                  .arg(m_session->error())
                                  .arg(left)
                                  .arg(left == 1 ? QString() : QStringLiteral("s"));
                    break;
                }
            }
        }
        // An interruption wins over a problem noted in the loop, which is then not reported.
        interruption.raiseIfStopped();
        if (type)
            failed(type, problem);
    }

    // The registers whose value on the board differs from the file's, each
    // with its fields that differ.
    py::list diff(const std::string &path)
    {
        check();
        // Used only to read the file against the chip's table. The file is read and judged before
        // the board is asked, so a bad file costs no exchange.
        const chips::Bank reader(*m_chip);
        QString error;
        const auto values = reader.readFile(QString::fromStdString(path), &error);
        if (!values || !error.isEmpty())
            raise(g_error, error);
        readAllOrRaise();
        py::list list;
        const py::object difference = py::reinterpret_borrow<py::object>(g_difference);
        for (int index : m_chip->readAllOrder) {
            // The file's values are indexed like the register table; a register beyond their end
            // has nothing to be compared with and is skipped.
            if (index >= values->size())
                continue;
            // Dereferenced without a test: this relies on readAllOrRaise() having filled the bank
            // for every register in the read order, or having raised.
            const quint32 board = *m_session->bank().value(index);
            const quint32 wanted = values->at(index);
            if (board == wanted)
                continue;
            const chips::Register &reg = m_chip->registers[index];
            py::list fields;
            // Lists only fields whose extracted values differ. If the differing bits belong to no
            // field, the register is still reported, with an empty list.
            for (const chips::Field *f : m_chip->fieldsOf(reg.name)) {
                const quint32 b = f->extract(board);
                const quint32 v = f->extract(wanted);
                if (b != v)
                    fields.append(difference(text(fieldName(*f)), setting(*f, b), setting(*f, v),
                                             py::list()));
            }
            list.append(difference(text(reg.name), board, wanted, fields));
        }
        return list;
    }

    // The single-register read behind read(), get() and set(). Callers have run check() already; a
    // register that cannot be read raises RefusedError before anything is sent.
    quint32 readIndex(int i)
    {
        refuseUnless(i, std::nullopt);
        std::optional<quint32> v;
        {
            const Released release;
            v = m_session->read(i);
        }
        // Noted before the reply is judged, so status() also works after a failed read.
        m_last = i;
        if (!v)
            failed(g_access, m_session->error());
        return *v;
    }

    // The single-register write behind write() and set(). Callers have run check() already.
    void writeIndex(int i, quint32 value)
    {
        refuseUnless(i, value);
        chips::Session::WriteResult r;
        {
            const Released release;
            r = m_session->write(i, value);
        }
        m_last = i;
        // Both raise() and failed() never return, so no case runs into the next. A refusal uses
        // raise() and not failed(), because it says nothing about whether the board is still
        // there.
        switch (r.outcome) {
        case chips::Session::Outcome::Verified:
        case chips::Session::Outcome::Written:
            return;
        case chips::Session::Outcome::Refused:
            raise(g_refused, r.reason);
        case chips::Session::Outcome::ReadBackDiffers:
            failed(g_readBack, r.reason);
        case chips::Session::Outcome::Failed:
            failed(g_access, r.reason);
        }
    }

    quint32 read(const QString &name)
    {
        check();
        return readIndex(index(name));
    }

    void write(const QString &name, qint64 value)
    {
        check();
        const int i = index(name);
        // The value arrives as 64 bits so that it can be refused instead of wrapped: 0x100000000
        // cast to 32 bits would otherwise be written as 0, and -1 as 0xffffffff.
        if (value < 0 || value > 0xffffffffLL)
            raise(g_refused,
                  QStringLiteral("%1 does not fit %2; nothing was sent.")
                      .arg(value)
                      .arg(m_chip->registers[i].name));
        writeIndex(i, quint32(value));
    }

    py::dict readAll()
    {
        check();
        readAllOrRaise();
        py::dict values;
        for (int i : m_chip->readAllOrder) {
            // After the loop this is the last register of the read order, the one whose exchange
            // came last, so status() speaks of that one.
            m_last = i;
            values[py::str(text(m_chip->registers[i].name))] = *m_session->bank().value(i);
        }
        return values;
    }

    // Builds the Setting tuple from a field's value that is already extracted, not from the whole
    // register. It creates Python objects and needs the GIL.
    py::object setting(const chips::Field &f, quint32 value) const
    {
        return py::reinterpret_borrow<py::object>(g_setting)(value, text(f.text(value)),
                                                             text(f.units()));
    }

    py::object get(const QString &name)
    {
        check();
        const auto [i, f] = field(name);
        return setting(*f, f->extract(readIndex(i)));
    }

    void set(const QString &name, py::object value)
    {
        check();
        const auto [i, f] = field(name);
        std::optional<quint32> fv;
        QString typed;
        // In Python a bool is an int, so True would pass as 1. It is kept out here and ends in the
        // TypeError below.
        if (py::isinstance<py::int_>(value) && !py::isinstance<py::bool_>(value)) {
            const qint64 n = value.cast<qint64>();
            typed = QString::number(n);
            // Compared with the field's mask, so a mask of 7 takes 0 to 7 and refuses 8 and -1. A
            // refused number leaves fv empty and gets the same message as an unknown text.
            if (n >= 0 && n <= qint64(f->place()->mask()))
                fv = quint32(n);
        } else if (py::isinstance<py::str>(value)) {
            typed = QString::fromStdString(value.cast<std::string>());
            fv = f->parse(typed);
        } else {
            throw py::type_error("a setting is its text or an int");
        }
        if (!fv) {
            // At most eight settings are named in the message. A field with 12 shows the first
            // eight and then "...".
            QStringList settings;
            for (int k = 0; k < qMin(f->options.count(), 8); ++k)
                settings << QLatin1Char('"') + f->options.text(k) + QLatin1Char('"');
            raise(PyExc_ValueError,
                  QStringLiteral("\"%1\" is no setting of %2 and no value its %3 bits hold%4")
                      .arg(typed, fieldName(*f))
                      .arg(f->place()->width())
                      .arg(settings.isEmpty()
                               ? QString()
                               : QStringLiteral(" (settings: %1%2)")
                                     .arg(settings.join(QStringLiteral(", ")),
                                          f->options.count() > 8 ? QStringLiteral(", ...")
                                                                 : QString())));
        }
        // The value to write is not known until the register has been read, so the write is tried
        // with 0 first. A register that cannot be written is thus refused before even the read
        // goes out; writeIndex() checks the real value again.
        refuseUnless(i, 0u);
        const quint32 current = readIndex(i);
        // The register's other bits go back as they were just read. With 0xa5 on the board and 3
        // for a field in the lowest four bits, 0xa3 is written.
        writeIndex(i, f->insert(current, *fv));
    }

    py::object status() const
    {
        check(false);
        // None before the first access, and after close(), when the session is gone.
        if (m_last < 0 || !m_session)
            return py::none();
        if (const auto s = m_session->status(m_last))
            return py::int_(*s);
        return py::none();
    }

    // Like fields() and settings(), this reads the chip's table only: it sends nothing, makes no
    // check, and works on a closed board too.
    std::vector<std::string> registers() const
    {
        std::vector<std::string> names;
        for (const chips::Register &r : m_chip->registers)
            names.push_back(text(r.name));
        return names;
    }

    std::vector<std::string> fields(const QString &reg) const
    {
        const int i = index(reg);
        std::vector<std::string> names;
        for (const chips::Field *f : m_chip->fieldsOf(m_chip->registers[i].name))
            names.push_back(text(fieldName(*f)));
        return names;
    }

    std::vector<std::string> settings(const QString &name) const
    {
        const auto [i, f] = field(name);
        (void)i;
        std::vector<std::string> texts;
        // In the order of the field's options; a field without named options gives an empty list.
        for (int k = 0; k < f->options.count(); ++k)
            texts.push_back(text(f->options.text(k)));
        return texts;
    }

    // The reference points into the evaluation board's pin table. A chip without such a table has
    // a null m_board, and every name then raises KeyError.
    const chips::BoardPin &boardPin(const QString &typed) const
    {
        if (m_board) {
            if (const chips::BoardPin *p = m_board->findPin(typed))
                return *p;
        }
        QStringList names;
        if (m_board) {
            for (const chips::BoardPin &p : m_board->pins)
                names << p.name;
        }
        keyError(QStringLiteral("no pin \"%1\" on the %2 board%3")
                     .arg(typed, m_chip->name,
                          names.isEmpty() ? QStringLiteral(" (it has none)")
                                          : nearestText(typed, names)));
    }

    Pin pin(py::object nameOrNumber)
    {
        check(false);
        // Goes through Python's str(), so the number 5 and the text "5" are looked up alike.
        const QString typed = QString::fromStdString(py::str(nameOrNumber).cast<std::string>());
        return Pin(this, boardPin(typed));
    }

    void notSent() const { failed(g_access, QStringLiteral("the command did not go out")); }

    // Each call sets the mode again before the level, so it does not depend on what the pin was
    // used for earlier. If the mode command does not go out, the && keeps the level from being
    // sent.
    void drive(int pin, bool high)
    {
        check();
        bool ok;
        {
            const Released release;
            chips::PinIo io(*m_link.connect);
            ok = io.setMode(pin, protocol::OUTPUT) && io.drive(pin, high);
        }
        if (!ok)
            notSent();
    }

    // Sets no pin mode here, unlike drive(), pwm() and tach().
    int readPin(const chips::BoardPin &p)
    {
        check();
        std::optional<int> value;
        {
            const Released release;
            value = chips::PinIo(*m_link.connect).read(p.number);
        }
        if (!value)
            failed(g_access, QStringLiteral("%1: no reading came from the board").arg(p.name));
        return *value;
    }

    void pwm(py::object pinName, qint64 hz, qint64 duty)
    {
        check();
        const chips::BoardPin &p = boardPin(QString::fromStdString(py::str(pinName)));
        // Both numbers arrive as 64 bits and are checked before the first command, so a value out
        // of range does not even change the pin's mode.
        if (hz < 0 || hz > qint64(protocol::kMaxFieldValue))
            raise(PyExc_ValueError,
                  QStringLiteral("%1 Hz is no frequency the board takes (0 to %2); nothing "
                                 "was sent.")
                      .arg(hz)
                      .arg(protocol::kMaxFieldValue));
        if (duty < 0 || duty > 100)
            raise(PyExc_ValueError,
                  QStringLiteral("%1 is no duty: 0 to 100 percent; nothing was sent.").arg(duty));
        bool ok;
        {
            const Released release;
            chips::PinIo io(*m_link.connect);
            ok = io.setMode(p.number, protocol::OUTPUT)
                && io.startPwm(p.number, hz, duty, m_board ? m_board->pwmFlag : 1);
        }
        if (!ok)
            notSent();
    }

    py::object tach(std::optional<int> polePairs)
    {
        check();
        if (!m_board || !m_board->tachometer)
            raise(g_refused, QStringLiteral("the %1 board has no FG tachometer").arg(m_chip->name));
        // Without an argument the evaluation board's own number of pole pairs is used. The test
        // below refuses 0 and negative numbers before anything is sent.
        const int pairs = polePairs.value_or(m_board->tachometer->defaultPolePairs);
        if (pairs < 1)
            raise(PyExc_ValueError, QStringLiteral("a motor has at least one pole pair"));
        const int fg = m_board->tachometer->fgPin;
        bool sent;
        std::optional<qint64> period;
        {
            const Released release;
            chips::PinIo io(*m_link.connect);
            // The pin has to be an input before the capture starts, and the period is asked for
            // only after a pause, since the capture has nothing to report at once. The pause runs
            // without the GIL.
            sent = io.setMode(fg, protocol::INPUT) && io.startFgCapture(fg);
            if (sent) {
                Timing::pause(kFirstFgPeriod);
                period = io.fgPeriod();
            }
        }
        // Two failures are kept apart: the commands did not go out, or they did and no period came
        // back. A motor that stands still is neither of them.
        if (!sent)
            notSent();
        if (!period)
            failed(g_access, QStringLiteral("no FG period came from the board"));
        const chips::PinIo::Speed s = chips::PinIo::speed(*period, pairs);
        return py::reinterpret_borrow<py::object>(g_speed)(s.periodUs, s.hz, s.rpm);
    }

    // A command of the interface board, given as its words ("E 1 10 19 0"):
    // checked against the board's command table, so that nothing goes out
    // that the board would take for part of the next command.
    std::vector<std::string> raw(const std::string &typedText)
    {
        check();
        const QString typed = QString::fromStdString(typedText).simplified();
        // simplified() has already made each run of white space one blank, so "E  1 10" gives the
        // words "E", "1" and "10".
        const QStringList words = typed.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const protocol::RawCommand command = protocol::checkRawCommand(words);
        if (!command.command)
            raise(PyExc_ValueError, command.refusal);
        const int expected = command.replyLines;
        QList<QByteArray> lines;
        bool sent;
        {
            const Released release;
            // Bytes still waiting from an earlier exchange would otherwise be taken for the first
            // reply line of this command.
            m_link.connect->discardInput();
            sent = m_link.connect->Send(*command.command);
            // Exactly the lines the command is answered with; nothing is
            // waited for after the last.
            for (int i = 0; sent && i < expected; ++i) {
                const QByteArray line = m_link.connect->ReadLine();
                // An empty line means that no reply came in time; waiting for the remaining lines
                // would only add one timeout for each.
                if (line.isEmpty())
                    break;
                lines << line;
            }
        }
        if (!sent)
            notSent();
        if (lines.size() < expected)
            failed(g_access,
                   QStringLiteral("reply line %1 of %2 did not come from the board")
                       .arg(lines.size() + 1)
                       .arg(expected));
        std::vector<std::string> replies;
        for (const QByteArray &line : lines)
            replies.push_back(protocol::lineText(line).toStdString());
        return replies;
    }

    py::list traffic() const
    {
        check(false);
        py::list list;
        // The log belongs to the connection, so after close() there is nothing left to show and
        // the list is empty.
        if (!m_link.connect)
            return list;
        const TrafficLog *log = m_link.connect->traffic();
        for (const TrafficLog::Entry &e : log->since(0)) {
            const QString direction = TrafficLog::direction(e);
            list.append(py::reinterpret_borrow<py::object>(g_traffic)(
                e.ms, text(direction), text(log->describe(e)),
                py::bytes(e.bytes.constData(), size_t(e.bytes.size()))));
        }
        return list;
    }

    std::string port() const
    {
        check(false);
        // Board's own copy of the name, so it can still be read after close().
        return text(m_portName);
    }

    std::string chipName() const { return text(m_chip->name); }

private:
    // Runs with the GIL (constructor, destructor) and without it (close()), so it must not touch
    // Python. It marks the thread as working because the objects may log while they are taken
    // down.
    void closeLink()
    {
        const Working working;
        // The session goes first, since it was built on the connection; then the connection, the
        // hub it may be using, and last the application, which the Qt objects need until they are
        // gone.
        m_session.reset();
        // The link's destructor ends its watch and closes the port.
        m_link.connect.reset();
        m_link.hub.reset();
        m_application.reset();
        // Done after the link is closed, so that a traced board still shows the messages of its
        // own closing.
        if (m_trace) {
            --g_tracing;
            m_trace = false;
        }
    }

    const chips::Chip *m_chip;
    // Null for a chip without an evaluation board table; the pin methods and tach() test for it.
    const chips::Board *m_board;
    bool m_trace;
    // Only compared with the current thread, never used to reach the thread object.
    QThread *m_thread;
    // Declared before the link: the link goes first.
    std::optional<ApplicationUse> m_application;
    Link m_link;
    // Declared after the link it works on, so it is destroyed before it.
    std::unique_ptr<chips::Session> m_session;
    // Index into the chip's registers of the last one accessed, or -1 before the first access.
    // Only status() uses it.
    int m_last = -1;
    QString m_portName;
};

void Pin::high()
{
    m_board->drive(m_pin.number, true);
}
void Pin::low()
{
    m_board->drive(m_pin.number, false);
}
int Pin::read()
{
    return m_board->readPin(m_pin);
}

} // namespace

PYBIND11_MODULE(_velbrook, m)
{
    m.doc() = "Korvane chips on their evaluation boards, over one connection to the interface "
              "board.";
    // Installed once, at import, and left in place while boards come and go; g_tracing decides
    // what it prints.
    g_previousHandler = qInstallMessageHandler(messageHandler);
    // Asked from Python's threading module, because the import itself may be running on another
    // thread than the main one.
    g_mainThread = py::module_::import("threading")
                       .attr("main_thread")()
                       .attr("ident")
                       .cast<unsigned long>();

    // The base class is made first, as the others name it as theirs: "except Error" in a script
    // catches every one of them.
    g_error = PyErr_NewExceptionWithDoc("velbrook.Error", "Anything that went wrong with a board.",
                                        PyExc_Exception, nullptr);
    g_noBoard = PyErr_NewExceptionWithDoc("velbrook.NoBoardError",
                                          "No interface board answered: every port tried and why.",
                                          g_error, nullptr);
    g_access = PyErr_NewExceptionWithDoc("velbrook.AccessError",
                                         "An access got no reply or one that was no value.",
                                         g_error, nullptr);
    // Derives from AccessError, so a script that handles failed accesses also catches a differing
    // read-back unless it names this class first.
    g_readBack = PyErr_NewExceptionWithDoc("velbrook.ReadBackError",
                                           "A register read back another value than was written.",
                                           g_access, nullptr);
    g_refused = PyErr_NewExceptionWithDoc(
        "velbrook.RefusedError", "An access the board or register cannot take; nothing was sent.",
        g_error, nullptr);
    // Setting the attribute takes a reference of its own; the global keeps the one it got when the
    // class was made.
    m.attr("Error") = py::handle(g_error);
    m.attr("NoBoardError") = py::handle(g_noBoard);
    m.attr("AccessError") = py::handle(g_access);
    m.attr("ReadBackError") = py::handle(g_readBack);
    m.attr("RefusedError") = py::handle(g_refused);

    const py::object namedtuple = py::module_::import("collections").attr("namedtuple");
    // release() gives up the wrapper's ownership without dropping the reference, so the class
    // stays alive for the global that now holds it.
    g_setting = namedtuple("Setting", "value text units").release().ptr();
    g_port = namedtuple("Port", "port outcome").release().ptr();
    g_speed = namedtuple("Speed", "period_us hz rpm").release().ptr();
    g_traffic = namedtuple("Traffic", "ms direction text bytes").release().ptr();
    // A namedtuple takes its module name from the Python frame that made it, which is not the
    // package here. The name set is the one shown for the class and the one pickle looks it up by.
    py::setattr(g_traffic, "__module__", py::str("velbrook"));
    m.attr("Traffic") = py::handle(g_traffic);
    g_difference = namedtuple("Difference", "name board file fields").release().ptr();
    py::setattr(g_difference, "__module__", py::str("velbrook"));
    m.attr("Difference") = py::handle(g_difference);
    py::setattr(g_setting, "__module__", py::str("velbrook"));
    py::setattr(g_port, "__module__", py::str("velbrook"));
    py::setattr(g_speed, "__module__", py::str("velbrook"));
    m.attr("Setting") = py::handle(g_setting);
    m.attr("Port") = py::handle(g_port);
    m.attr("Speed") = py::handle(g_speed);

    m.def(
        "chips",
        [] {
            std::vector<std::string> names;
            for (const QString &n : chips::names())
                names.push_back(text(n));
            return names;
        },
        "The names of the chips velbrook knows, as open() takes them.");

    m.def(
        "ports",
        [](std::optional<std::string> port, int settleMs, int timeoutMs) {
            // Declared before the link, so the application outlives the port objects when the
            // function returns or raises.
            const ApplicationUse application;
            Link link;
            Interruption interruption;
            {
                const Released release;
                // The chip's name has no effect here: search() uses it only for the virtual board,
                // and demo is false.
                link = search(QStringLiteral("QM5360_EVB_v2_0"),
                              port ? std::optional<QString>(QString::fromStdString(*port))
                                   : std::nullopt,
                              false, timingOf(settleMs, timeoutMs),
                              [&interruption] { return interruption.goOn(); });
            }
            if (interruption.stopped()) {
                {
                    const Released release;
                    link.connect.reset();
                }
                interruption.raiseIfStopped();
            }
            // The outcomes come from the connection, so the list is filled, with the GIL, before
            // the connection is closed without it.
            py::list list;
            for (const auto &o : outcomes(link))
                list.append(
                    py::reinterpret_borrow<py::object>(g_port)(text(o.first), text(o.second)));
            {
                const Released release;
                link.connect.reset();
            }
            return list;
        },
        py::arg("port") = py::none(), py::arg("settle_ms") = 2000, py::arg("timeout_ms") = 1000,
        "Searches for an interface board as open() does (only the given port, if one is "
        "given) and returns each port tried with its outcome, as Port(port, outcome). The port "
        "of a board found is closed again.");

    py::class_<Pin>(m, "Pin", "A pin of the interface board, from Board.pin().")
        .def_property_readonly("name", &Pin::name, "The pin's name on the board.")
        .def_property_readonly("number", &Pin::number, "The interface board's pin number.")
        .def("high", &Pin::high, "Makes the pin an output and drives it high.")
        .def("low", &Pin::low, "Makes the pin an output and drives it low.")
        .def("read", &Pin::read,
             "Reads the pin: its level (0 or 1), or the 10-bit conversion of an analog pin.");

    // No constructor is bound, so scripts get a Board only from open(). __exit__ returns nothing,
    // which Python takes as false: an exception raised inside the with block goes on after the
    // board is closed.
    py::class_<Board>(m, "Board",
                      "A chip on its evaluation board over one connection; from velbrook.open().")
        .def(
            "__enter__", [](Board &b) -> Board & { return b; }, py::return_value_policy::reference)
        .def("__exit__", [](Board &b, py::args) { b.close(); })
        .def("close", &Board::close, "Closes the board's port. A closed board sends nothing.")
        .def_property_readonly("chip", &Board::chipName, "The chip's name.")
        .def_property_readonly("port", &Board::port, "The port the board was found on.")
        .def(
            "read",
            [](Board &b, const std::string &name) { return b.read(QString::fromStdString(name)); },
            py::arg("register"),
            "Reads a register (by name, letter case not counting) and returns its value. "
            "AccessError when no value came, RefusedError for a register that cannot be read, "
            "KeyError with the nearest names for an unknown one.")
        .def(
            "write",
            [](Board &b, const std::string &name, qint64 value) {
                b.write(QString::fromStdString(name), value);
            },
            py::arg("register"), py::arg("value"),
            "Writes a register and reads it back where it can be read: ReadBackError when the "
            "value read back differs, RefusedError (nothing sent) for a value the register "
            "cannot hold or a register the board cannot write.")
        .def("read_all", &Board::readAll,
             "Read All: every register in the chip's order, as {name: value}. It stops at the "
             "first register that gets no reply (AccessError). Ctrl+C stops it between two "
             "registers (KeyboardInterrupt), the board ready for the next call.")
        .def(
            "get",
            [](Board &b, const std::string &name) { return b.get(QString::fromStdString(name)); },
            py::arg("field"),
            "Reads a field (\"REG.FIELD\"), returning Setting(value, text, units).")
        .def(
            "set",
            [](Board &b, const std::string &name, py::object value) {
                b.set(QString::fromStdString(name), value);
            },
            py::arg("field"), py::arg("value"),
            "Sets a field (\"REG.FIELD\") to one of its settings' texts or to an int: reads the "
            "register, writes it with the field replaced and reads it back. ValueError for a "
            "setting the field does not have.")
        .def_property_readonly("status", &Board::status,
                               "The status byte of the last access's last frame for chips that "
                               "answer every frame with one; else None.")
        .def_property_readonly("registers", &Board::registers,
                               "The chip's register names, in table order.")
        .def(
            "fields",
            [](const Board &b, const std::string &reg) {
                return b.fields(QString::fromStdString(reg));
            },
            py::arg("register"), "The register's fields as \"REG.FIELD\" names.")
        .def(
            "settings",
            [](const Board &b, const std::string &name) {
                return b.settings(QString::fromStdString(name));
            },
            py::arg("field"), "The texts of a field's settings, in order.")
        .def("pin", &Board::pin, py::arg("pin"), py::keep_alive<0, 1>(),
             "A pin of the interface board by its name on the evaluation board (\"EN\"), its "
             "role (\"PWM\") or its number.")
        .def("pwm", &Board::pwm, py::arg("pin"), py::arg("hz"), py::arg("duty"),
             "Runs PWM on a pin: frequency in Hz, duty in percent.")
        .def("tach", &Board::tach, py::arg("pole_pairs") = py::none(),
             "Reads the FG tachometer: Speed(period_us, hz, rpm), all 0 when the motor gives no "
             "pulses.")
        .def("dump", &Board::dump, py::arg("path"),
             "Read All, then saves the values to a register file (CSV, as the windows save it). "
             "Ctrl+C stops the Read All between two registers and writes no file.")
        .def("load", &Board::load, py::arg("path"),
             "Write All of a register file, each register read back. The whole file is "
             "checked first: a file that cannot be loaded whole writes nothing. A register the "
             "board cannot write (the QS8620's CR4A) is read and compared with the file instead. "
             "It stops at the first register that gets no reply. Ctrl+C stops it between two "
             "registers (KeyboardInterrupt): the registers before are written and read back, "
             "the ones after untouched.")
        .def("diff", &Board::diff, py::arg("path"),
             "Read All, compared with a register file: a Difference(name, board, file, fields) "
             "for each register that differs, its fields that differ as "
             "Difference(\"REG.FIELD\", board Setting, file Setting, []). An empty list when "
             "the board holds the file's values. Ctrl+C stops the Read All between two "
             "registers.")
        .def("raw", &Board::raw, py::arg("command"),
             "Sends one command of the interface board, given as its words (\"E 1 10 19 0\"), "
             "and returns its reply lines, exactly as many as the command has. ValueError, "
             "nothing sent, for a command the board does not take in that form.")
        .def("traffic", &Board::traffic,
             "The link's traffic since it was made, as Traffic(ms, direction, text, bytes): "
             "direction \"out\" for what was sent, \"in\" for what came.");

    m.def(
        "open",
        [](const std::string &chip, std::optional<std::string> port, bool demo, int settleMs,
           int timeoutMs, std::optional<py::object> deviceId, bool trace) {
            std::optional<QString> id;
            if (deviceId) {
                // The address is passed on as hexadecimal text, so a number is written out in base
                // 16: 0x50, which is 80, becomes "50", the same as the text "50" given directly.
                // Anything else goes through str().
                if (py::isinstance<py::int_>(*deviceId))
                    id = QString::number(deviceId->cast<qint64>(), 16);
                else
                    id = QString::fromStdString(py::str(*deviceId));
            }
            // The constructor does the whole search and start-up and raises if either fails, so
            // Python never receives a half-opened board.
            return std::make_unique<Board>(
                QString::fromStdString(chip),
                port ? std::optional<QString>(QString::fromStdString(*port)) : std::nullopt, demo,
                settleMs, timeoutMs, id, trace);
        },
        py::arg("chip"), py::arg("port") = py::none(), py::arg("demo") = false,
        py::arg("settle_ms") = 2000, py::arg("timeout_ms") = 1000,
        py::arg("device_id") = py::none(), py::arg("trace") = false,
        "Opens a chip's board: on port (a serial port's path or tcp://HOST:PORT), on the "
        "virtual board (demo=True), or on the first board a search of the serial ports "
        "verifies. settle_ms: the wait after the port opens (the board resets; Ctrl+C ends it "
        "at once); timeout_ms: "
        "per reply line; device_id: the chip's device address in hexadecimal (QP6470); trace: "
        "velbrook's own messages on stderr. Sends the chip's start-up. NoBoardError naming every "
        "port tried when no board answers. Use it with `with`.\n\n"
        "In a PyQt5 program, make the QApplication first: the boards use it (their exchanges do "
        "not need its event loop running, and may run in its slots). Without one, an open "
        "board holds velbrook's own QCoreApplication, deleted again when the last board "
        "closes; Qt allows one application object, so a QApplication made while such a board "
        "is open makes the board's next call raise Error.");
}
