#pragma once

#include "firmware.h"

#include <QByteArrayList>
#include <QHash>

namespace sim {

// The radio board's answer to an empty or unknown command line; the program
// identifies the radio board by these 28 bytes.
constexpr char kRadioUnknownCommandReply[] = "ERROR: Unknown command\r\nQR> ";
static_assert(sizeof(kRadioUnknownCommandReply) - 1 == 28, "the radio handshake reads 28 bytes");

constexpr char kRadioPrompt[] = "QR> ";

// The QR7580 radio board's command line: a command word and blank-separated
// arguments, ended by a line feed; every answer ends with the prompt.
class RadioFirmware : public Firmware
{
public:
    static constexpr int kMaxLineLength = 128;

    RadioFirmware();

    void receive(char byte) override;

protected:
    using Handler = std::function<void(const QByteArrayList &arguments)>;

    // A command word and what the radio does for it; handlers answer with
    // answer().
    void addCommand(const QByteArray &word, Handler handler);
    void answer(const QByteArray &text);

private:
    void runLine(const QByteArray &line);

    QHash<QByteArray, Handler> m_commands;
    QByteArray m_line;
    bool m_lineTooLong = false;
};

} // namespace sim
