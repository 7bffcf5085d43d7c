#pragma once

#include "boardkind.h"
#include "portinfo.h"

#include <QStringList>

#include <functional>

// What follows a search that verified no board: search again, work without
// a board (Dummy Mode), or give up, leaving the link without a board and its
// search report to tell why (a script ends with an error then).
enum class ConnectionChoice { Retry, DummyMode, GiveUp };
// Decides after a failed search, shown what the search found: the widgets
// layer supplies the connection dialog, a script one that gives up.
using ConnectionAsker = std::function<ConnectionChoice(const QString &searchReport)>;
using FailedSearch = ConnectionAsker;

// Where a link finds its ports and how it makes its port object. Each link
// copies the environment that is installed when it is constructed, so the
// demo mode and the tests can give every window a board of its own.
struct LinkEnvironment
{
    PortLister lister;
    PortFactory factory;
    // Makes the port object for a board on the network (a tcp://HOST:PORT
    // name); without it such a name is tried like any other port.
    PortFactory networkFactory;
    // Whether a listed port still stands, asked by the link's watch besides
    // the listing (thread-safe); without it, being listed is enough.
    std::function<bool(const QString &name)> stillThere;
    // Without an asker a link that finds no board goes to Dummy Mode.
    ConnectionAsker ask;
    // Handshakes of board kinds beyond the interface board, for links made
    // by the kind's name alone.
    QList<BoardKind> boardKinds;

    // The system's serial ports through QSerialPortInfo and QSerialPort.
    // Paths in extraPorts (from --port) are listed first, described as
    // interface boards, for as long as they exist. A tcp://HOST:PORT among
    // them is a board served by ser2net, reached over TCP; the watch lists
    // it until its connection is closed from the other side.
    static LinkEnvironment system(const QStringList &extraPorts = {});
    // The same, listing only the ports named (all of them when none is),
    // for a script told which port its board is on.
    static LinkEnvironment systemOnly(const QStringList &ports);

    static LinkEnvironment current();
    static void install(const LinkEnvironment &environment);
};

// Installs an environment for the lifetime of the guard.
class ScopedLinkEnvironment
{
public:
    explicit ScopedLinkEnvironment(const LinkEnvironment &environment);
    ~ScopedLinkEnvironment();
    ScopedLinkEnvironment(const ScopedLinkEnvironment &) = delete;
    ScopedLinkEnvironment &operator=(const ScopedLinkEnvironment &) = delete;

private:
    LinkEnvironment m_previous;
};
