#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

#include <functional>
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

// A host on a free loopback port, served by a thread of its own, that keeps
// every byte it receives. A host derived from it starts its thread with
// serve() and calls stop() first in its destructor, before its own members go.
class LoopbackHost
{
public:
    LoopbackHost(const LoopbackHost &) = delete;
    LoopbackHost &operator=(const LoopbackHost &) = delete;

    QString address() const;
    QByteArray received() const;

protected:
    explicit LoopbackHost(int backlog);
    ~LoopbackHost();
    // Runs handle(client) for each connection that comes (at most `connections`;
    // 0: any number), closing each once it returns.
    void serve(int connections, std::function<void(int client)> handle);
    // Ends the accepting and joins the thread; once only.
    void stop();
    void record(const char *bytes, ssize_t size);

    mutable std::mutex m_mutex;

private:
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    QByteArray m_received;
};

// A device on the loopback network that is no board of ours: it takes one
// connection and answers the first bytes it receives with its own line.
// received(): what came before the client let go (once it has).
class AnsweringHost : public LoopbackHost
{
public:
    explicit AnsweringHost(const QByteArray &answer);
    ~AnsweringHost();
};

// An interface board on the loopback network that breaks off: it answers the
// identification request with the board's line, takes commands without a
// word, and once it has received `trigger` after the handshake it sends
// `halfReply` (a reply cut before its line end) and closes the connection.
// It takes every connection that comes, each the same way.
// received(): everything, over all connections.
class BreakingHost : public LoopbackHost
{
public:
    BreakingHost(const QByteArray &identification, const QByteArray &trigger,
                 const QByteArray &halfReply);
    ~BreakingHost();

    int connections() const;

private:
    void answer(int client);

    QByteArray m_identification;
    QByteArray m_trigger;
    QByteArray m_halfReply;
    int m_connections = 0;
};
