#pragma once

#include "chip.h"
#include "regfile.h"
#include "transport.h"

#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

class Connect;

namespace chips {

// The register values of one chip as last read or written, and the register
// files: CSV with a header line, in the chip's form (two columns "Address",
// "Data" or three "Address", "Register Name", "Data"), one line per register
// in table order, values given out by position.
class Bank
{
public:
    explicit Bank(const Chip &chip);

    const Chip &chip() const { return *m_chip; }
    std::optional<quint32> value(int index) const { return m_values.value(index); }
    void setValue(int index, quint32 value);
    void forget(int index);

    // The value text as the windows show it ("0x0"), "0x00" for a register
    // never read (what a fresh table shows).
    QString valueText(int index) const;

    // The whole file or nothing, as the windows write it.
    bool save(const QString &path, QString *error) const;
    // The file's values for the registers in order: nothing when the file
    // cannot be read, has a line too short for the Data column or holds no
    // value; a value that is not hexadecimal stops the load at its row
    // (error says so, the rows before it are loaded). Nothing goes to the chip.
    std::optional<int> load(const QString &path, QString *error);
    // The same, into a list instead of the bank.
    std::optional<QVector<quint32>> readFile(const QString &path, QString *error) const;

    // The registers as the register-file reader takes them: the chip's
    // form, its first address (the header rule), names and widths.
    regfile::Layout fileLayout() const;

private:
    const Chip *m_chip;
    QVector<std::optional<quint32>> m_values;
};

// A chip on a verified link: its transport, its start-up and its bank.
class Session
{
public:
    Session(const Chip &chip, Connect &link);
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    const Chip &chip() const { return m_bank.chip(); }
    Bank &bank() { return m_bank; }
    Transport &transport() { return *m_transport; }

    // Sends the chip's start-up commands; false when one did not go out.
    bool startUp();

    // Reads a register into the bank; nothing when it cannot be read.
    std::optional<quint32> read(int index);

    enum class Outcome { Verified, Written, Refused, Failed, ReadBackDiffers };
    struct WriteResult
    {
        Outcome outcome = Outcome::Failed;
        std::optional<quint32> readBack;
        QString reason;
        bool ok() const { return outcome == Outcome::Verified || outcome == Outcome::Written; }
    };
    // Writes a register and reads it back where it can be read; a value the
    // register cannot hold is refused and nothing is sent.
    WriteResult write(int index, quint32 value);

    // Read All: the registers in the chip's order; the indexes that failed.
    // It stops at the first read that ends the sequence (endsSequence()):
    // the last index then is the one no reply came for. goOn, when given,
    // is asked between two registers' exchanges: false stops the Read All
    // there, the registers after it neither read nor failed.
    QVector<int> readAll(const std::function<bool()> &goOn = {});
    // Write All of the bank's values in the chip's order; one result each,
    // up to the first write that ends the sequence.
    QVector<QPair<int, WriteResult>> writeAll();

    // Why the last access failed.
    const QString &error() const { return m_error; }
    // Whether the last failed access ends any sequence it belongs to: a
    // frame that went out got no reply line in time, or the board's port
    // failed. Asking a board that has stopped answering only waits out one
    // more time-out per register.
    bool endsSequence() const { return m_endsSequence; }

    // The status byte of the last frame of the register's last access, for
    // chips that answer every frame with one (the QM5360's GSDAT, the
    // steppers' and the QH9730's status); nothing before a whole reply.
    std::optional<quint32> status(int index) const { return m_status.value(index); }

private:
    // How an access whose traffic began after `mark` failed, told by the
    // link's traffic log: a time-out or a failed port ends the sequence; a
    // reply that came but was no value, or nothing sent at all, does not.
    enum class Failure { Unanswered, PortFailed, Garbled, NotSent };
    Failure failureSince(quint64 mark, QString *note) const;
    quint64 trafficMark() const;

    Bank m_bank;
    Connect &m_link;
    std::unique_ptr<Transport> m_transport;
    QString m_error;
    bool m_endsSequence = false;
    std::optional<quint32> m_frameStatus;
    QVector<std::optional<quint32>> m_status;
};

} // namespace chips
