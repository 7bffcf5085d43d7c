#pragma once

#include "receivedcommand.h"

#include <QByteArray>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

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
    using Clock = std::chrono::steady_clock;
    // Queues bytes the firmware starts sending at a moment of its own; returns
    // when their last byte is on the wire, or nothing when the reader's input
    // buffer is full and they are lost.
    using TimedSink
        = std::function<std::optional<Clock::time_point>(const QByteArray &, Clock::time_point)>;

    Firmware() = default;
    Firmware(const Firmware &) = delete;
    Firmware &operator=(const Firmware &) = delete;
    virtual ~Firmware() = default;

    virtual void receive(char byte) = 0;

    // The microcontroller restarts, as an Arduino-class board does whenever
    // its port is opened: what the commands set up is gone. What is attached
    // to the board (chips, the outside world on the pins) stays.
    virtual void restart() { }

    // Where replies and decoded commands go; the virtual board installs these.
    void setSinks(ReplySink replySink, CommandSink commandSink);
    void setTimedSink(TimedSink timedSink);

    // Output the firmware sends on its own as time passes, such as the lines
    // a radio prints for what it receives. Before it looks at its output the
    // board lets the firmware catch up to that moment; nextEvent() says when
    // the firmware next has something to send (max() for never).
    virtual Clock::time_point nextEvent() const { return Clock::time_point::max(); }
    virtual void advance(Clock::time_point now) { Q_UNUSED(now) }

    std::recursive_mutex &mutex() const { return m_mutex; }

protected:
    // One command's whole reply, however many lines it has, so that faults
    // such as a garbled or half reply apply to what the command answered.
    void reply(const QByteArray &bytes);
    void report(const ReceivedCommand &command);
    std::optional<Clock::time_point> sendAt(const QByteArray &bytes, Clock::time_point at);

private:
    mutable std::recursive_mutex m_mutex;
    ReplySink m_replySink;
    CommandSink m_commandSink;
    TimedSink m_timedSink;
};

using FirmwareLock = std::lock_guard<std::recursive_mutex>;

} // namespace sim
