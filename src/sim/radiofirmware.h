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
// A command word the radio knows with arguments it cannot take.
constexpr char kRadioInvalidArgument[] = "ERROR: Invalid argument";

// The QR7580 radio board's command line: a command word and blank-separated
// arguments, ended by a line feed; every answer ends with the prompt, and a
// command with nothing to say prints the prompt alone.
//
//   setch CH            channel, two hex digits 0B..1A (11..26)
//   settxpower P        dBm, -20..+10
//   setpayload LEN HEX  LEN bytes, given as 2 x LEN hex digits
//   tx N MS             N packets, one every MS milliseconds
//   txstreammode        packets without end
//   rxmode              receive; every packet received prints a "Data:" line
//   e                   ends tx, stream or receive mode
//   reset               e, then the power-up channel, power and payload
//   getcca              "1" when the channel is clear, "0" when busy
//   geted               "ED: " and the energy level in two hex digits
//   getlqi              "LQI: " and the link quality in two hex digits
class RadioFirmware : public Firmware
{
public:
    static constexpr int kMaxLineLength = 128;

    static constexpr int kPowerUpChannel = 11;
    static constexpr int kPowerUpPower = 0;
    static constexpr int kMaxPayload = 125; // 127 bytes of frame less the 2-byte checksum
    // One packet every this long in stream mode.
    static constexpr std::chrono::milliseconds kStreamPacketTime {4};
    // Packets the radio receives in receive mode unless told otherwise.
    static constexpr double kDefaultDataRate = 5;

    enum class Mode { Idle, Transmitting, Streaming, Receiving };

    // The whole "Data:" line printed for the n-th packet received (from 1).
    using DataLineMaker = std::function<QByteArray(qint64 n)>;

    RadioFirmware();

    void receive(char byte) override;
    Clock::time_point nextEvent() const override;
    void advance(Clock::time_point now) override;

    // The radio's state, as the commands left it.
    int channel() const;
    int power() const;
    QByteArray payload() const;
    Mode mode() const;
    // Packets sent since power-up, those of a tx or stream run in progress included.
    qint64 transmittedPackets() const;

    // Received packets, each printed as one "Data:" line: this many a second,
    // or 0 for as fast as the line carries them (38400 baud).
    void setDataRate(double linesPerSecond);
    // The radio stops printing after this many lines in all (-1: never).
    void setDataLineLimit(qint64 count);
    void setDataLineMaker(DataLineMaker maker);
    // The default line: a packet number, the received bytes in hex, and the
    // NUL the firmware's fixed-size buffer leaves, then CR LF:
    // "Data: 00001 48 65 6C 6C 6F 20 57 6F 72 6C 64 21\0\r\n".
    static QByteArray defaultDataLine(qint64 n);
    qint64 dataLinesPrinted() const;
    // Lines printed while the reader's input buffer was full, so never seen.
    qint64 dataLinesLost() const;

    void setChannelClear(bool clear);
    void setEnergyLevel(int level);
    void setLinkQuality(int quality);
    // Answers a command word with this text (its line end and the prompt are
    // added) instead of what the radio would say; an empty text undoes it.
    void setAnswer(const QByteArray &word, const QByteArray &text);
    // Echoes each command line back before answering, as a terminal would.
    void setEcho(bool echo);
    // In receive mode, prints this many received packets ahead of every
    // answer, as a radio does whose packet lines wait in its output queue.
    void setDataBeforeAnswers(int lines);

protected:
    using Handler = std::function<void(const QByteArrayList &arguments)>;

    // A command word and what the radio does for it; handlers answer with
    // answer(), or done() when there is nothing to say.
    void addCommand(const QByteArray &word, Handler handler);
    void answer(const QByteArray &text);
    void done();

private:
    void runLine(const QByteArray &line);
    void endMode(Clock::time_point now);
    qint64 packetsInRun(Clock::time_point now) const;
    void startReceiving(Clock::time_point now);
    // The time between two packets at a set data rate (not 0).
    Clock::duration dataInterval() const;
    bool dataLineDue() const;
    QByteArray nextDataLine();

    QHash<QByteArray, Handler> m_commands;
    QHash<QByteArray, QByteArray> m_answers;
    QByteArray m_line;
    bool m_lineTooLong = false;
    bool m_echo = false;
    int m_dataBeforeAnswers = 0;

    int m_channel = kPowerUpChannel;
    int m_power = kPowerUpPower;
    QByteArray m_payload;
    Mode m_mode = Mode::Idle;

    Clock::time_point m_runStart;
    qint64 m_runPackets = 0; // tx: how many
    std::chrono::milliseconds m_runInterval {0};
    qint64 m_packetsDone = 0;

    double m_dataRate = kDefaultDataRate;
    qint64 m_dataLimit = -1;
    DataLineMaker m_dataLineMaker;
    qint64 m_dataPrinted = 0;
    qint64 m_dataLost = 0;
    Clock::time_point m_nextData;

    bool m_channelClear = true;
    int m_energyLevel = 0x1C;
    int m_linkQuality = 0xFF;
};

} // namespace sim
