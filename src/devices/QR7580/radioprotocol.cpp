/*
 * Builds the radio board's text commands and sends them. The small functions fix each command's
 * word and line ending, bytes() puts the line together, and send() checks the arguments before the
 * link sees anything.
 */
#include "radioprotocol.h"

#include "Serial_Connect.h"

#include <QDebug>

namespace qr7580::radio {

CommandLine::CommandLine(const char *word, std::initializer_list<Field> arguments, End end)
    : m_word(word), m_arguments(arguments), m_end(end)
{ }

bool CommandLine::isValid() const
{
    for (const Field &f : m_arguments) {
        if (!f.isValid())
            return false;
    }
    return true;
}

QByteArray CommandLine::bytes() const
{
    QByteArray out = m_word;
    // Each argument brings its own leading blank, so a command without arguments is just its word
    // and the ending.
    for (const Field &f : m_arguments)
        out += ' ' + f.text();
    if (m_end == End::BlankThenLineFeed)
        out += ' ';
    return out + '\n';
}

QByteArray CommandLine::text() const
{
    // Trims the two ends only: "tx 10 100 \n" becomes "tx 10 100".
    return bytes().trimmed();
}

CommandLine setChannel(const Field &channel)
{
    return CommandLine("setch", {channel});
}

CommandLine setTxPower(const Field &power)
{
    return CommandLine("settxpower", {power});
}

CommandLine setPayload(const Field &length, const Field &payload)
{
    // The one command here that ends without a blank before the line feed.
    return CommandLine("setpayload", {length, payload}, CommandLine::End::LineFeed);
}

CommandLine transmit(const Field &packets, const Field &intervalMs)
{
    return CommandLine("tx", {packets, intervalMs});
}

CommandLine txStreamMode()
{
    return CommandLine("txstreammode");
}

CommandLine rxMode()
{
    return CommandLine("rxmode");
}

CommandLine exitMode()
{
    return CommandLine("e");
}

CommandLine reset()
{
    return CommandLine("reset");
}

CommandLine getCca()
{
    return CommandLine("getcca");
}

CommandLine getEd()
{
    return CommandLine("geted");
}

CommandLine getLqi()
{
    return CommandLine("getlqi");
}

bool send(Connect &link, const CommandLine &line)
{
    // Checked before writing, so a refused line is never sent in part.
    if (!line.isValid()) {
        qWarning() << "refused a command line whose argument would end it early:" << line.bytes();
        return false;
    }
    return link.Write(line.bytes());
}

} // namespace qr7580::radio
