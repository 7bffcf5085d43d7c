#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <mutex>
#include <thread>

// ser2net serving one serial device (here a board's pseudo-terminal) on the
// loopback address, at 38400 8N1, the way a lab rack serves a board. The
// process it starts ends with it.
class Ser2Net
{
public:
    explicit Ser2Net(const QString &device);
    ~Ser2Net();
    Ser2Net(const Ser2Net &) = delete;
    Ser2Net &operator=(const Ser2Net &) = delete;

    // Starts ser2net on a free port of 127.0.0.1 (after a stop: on the port it
    // had, so the address stays) and waits until it listens.
    bool start();
    // Ends ser2net: a client's connection is closed from the other side.
    void stop();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // Its process, for ending it from another thread (kill(2) is safe there).
    qint64 processId() const { return m_process.processId(); }

    // tcp://127.0.0.1:PORT
    QString address() const;
    QString errorString() const { return m_errorString; }
    // The configuration it was started with.
    static QString config(const QString &device, quint16 port);

private:
    QString m_device;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_errorString;
};

// The velbrook-board program, serving its virtual board on a pseudo-terminal;
// ended with the object.
class BoardProgram
{
public:
    explicit BoardProgram(const QStringList &arguments = {});
    ~BoardProgram();
    BoardProgram(const BoardProgram &) = delete;
    BoardProgram &operator=(const BoardProgram &) = delete;

    bool start();
    QString path() const { return m_path; }
    QString errorString() const { return m_errorString; }

private:
    QStringList m_arguments;
    QProcess m_process;
    QString m_path;
    QString m_errorString;
};

// A loopback port nobody listens on: a connection there is refused.
quint16 unusedLoopbackPort();
// Whether something listens on this TCP port of 127.0.0.1.
bool listensOnLoopback(quint16 port);

// A device on the loopback network that is no board of ours: it takes one
// connection and answers the first bytes it receives with its own line.
class AnsweringHost
{
public:
    explicit AnsweringHost(const QByteArray &answer);
    ~AnsweringHost();
    AnsweringHost(const AnsweringHost &) = delete;
    AnsweringHost &operator=(const AnsweringHost &) = delete;

    QString address() const;
    // What it received before the client let go (once it has).
    QByteArray received() const;

private:
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QByteArray m_received;
};

// An interface board on the loopback network that breaks off: it answers the
// identification request with the board's line, takes commands without a
// word, and once it has received `trigger` after the handshake it sends
// `halfReply` (a reply cut before its line end) and closes the connection.
// It takes every connection that comes, each the same way.
class BreakingHost
{
public:
    BreakingHost(const QByteArray &identification, const QByteArray &trigger,
                 const QByteArray &halfReply);
    ~BreakingHost();
    BreakingHost(const BreakingHost &) = delete;
    BreakingHost &operator=(const BreakingHost &) = delete;

    QString address() const;
    // Everything received, over all connections.
    QByteArray received() const;
    int connections() const;

private:
    void serve(int client);

    int m_listener = -1;
    quint16 m_port = 0;
    QByteArray m_identification;
    QByteArray m_trigger;
    QByteArray m_halfReply;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QByteArray m_received;
    int m_connections = 0;
};
