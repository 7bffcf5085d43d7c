#pragma once

#include "protocol.h"

#include <QByteArray>
#include <QList>

#include <initializer_list>

class Connect;

// The QR7580 radio board's own command line: a command word, each argument
// after one blank, and a lone line feed at the end. The interface board's
// letters mean nothing there; the link carries the line as text.
namespace qr7580::radio {

using protocol::Field;

class CommandLine
{
public:
    enum class End {
        BlankThenLineFeed, // "tx 10 100 \n": most commands
        LineFeed, // "setpayload 12 48...21\n"
    };

    CommandLine(const char *word, std::initializer_list<Field> arguments = {},
                End end = End::BlankThenLineFeed);

    // An argument may not carry a byte that would end the line early.
    bool isValid() const;
    // The whole line, written in one piece.
    QByteArray bytes() const;
    // The line as the firmware would echo it back: without its blanks and line end.
    QByteArray text() const;

private:
    QByteArray m_word;
    QList<Field> m_arguments;
    End m_end;
};

// Arguments are the widgets' texts as typed (Field::typed).
CommandLine setChannel(const Field &channel); // "setch 0B \n"
CommandLine setTxPower(const Field &power); // "settxpower 0 \n"
CommandLine setPayload(const Field &length, const Field &payload); // "setpayload 12 48...21\n"
CommandLine transmit(const Field &packets, const Field &intervalMs); // "tx 10 100 \n"
CommandLine txStreamMode(); // "txstreammode \n"
CommandLine rxMode(); // "rxmode \n"
CommandLine exitMode(); // "e \n"
CommandLine reset(); // "reset \n"
CommandLine getCca(); // "getcca \n": one line, "1" clear or "0" busy
CommandLine getEd(); // "geted \n": one line carrying "ED: "
CommandLine getLqi(); // "getlqi \n": one line carrying "LQI:"

// What the radio puts before what it prints once it is ready for the next
// command line; it ends with a blank, not with a line end, so it sits in
// front of the next line that arrives.
inline const QByteArray Prompt = QByteArrayLiteral("QR> ");

// Sends the line in one piece over the verified link. A line whose argument
// would end it early is refused and nothing is sent; false also when the
// bytes did not go out.
bool send(Connect &link, const CommandLine &line);

} // namespace qr7580::radio
