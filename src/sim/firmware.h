#pragma once

#include "receivedcommand.h"

#include <QByteArray>

#include <functional>
#include <mutex>

namespace sim {

// The five digits the program looks for in the board's answer to "A".
constexpr char kIdentificationCode[] = "58213";

// The whole answer line to "A", as the interface and register-tool boards send it.
QByteArray identificationReply();

// One board firmware: takes the bytes the board receives and answers with
// replies. Everything that touches a board's state holds mutex(): the thread
// serving the port, a test setting a pin, a chip model called from a command.
class Firmware
{
public:
    using ReplySink = std::function<void(const QByteArray &reply)>;
    using CommandSink = std::function<void(const ReceivedCommand &command)>;

    Firmware() = default;
    Firmware(const Firmware &) = delete;
    Firmware &operator=(const Firmware &) = delete;
    virtual ~Firmware() = default;

    virtual void receive(char byte) = 0;

    // Where replies and decoded commands go; the virtual board installs these.
    void setSinks(ReplySink replySink, CommandSink commandSink);

    std::recursive_mutex &mutex() const { return m_mutex; }

protected:
    // One command's whole reply, however many lines it has, so that faults
    // such as a garbled or half reply apply to what the command answered.
    void reply(const QByteArray &bytes);
    void report(const ReceivedCommand &command);

private:
    mutable std::recursive_mutex m_mutex;
    ReplySink m_replySink;
    CommandSink m_commandSink;
};

using FirmwareLock = std::lock_guard<std::recursive_mutex>;

} // namespace sim
