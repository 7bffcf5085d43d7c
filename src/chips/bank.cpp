/*
 * Holds a chip's register values in memory, carries them to and from CSV files, and reads and
 * writes the registers over a board's link. Session hands an access to the transport and, when it
 * fails, judges why by what the link's traffic log recorded since the access began. Values that
 * come back go into the bank, which is what the saved files and Write All draw on. Read and write
 * leave their verdict in m_endsSequence, and the Read All and Write All loops stop on it.
 */
#include "bank.h"

#include "Serial_Connect.h"
#include "regfile.h"

namespace chips {

// Only a pointer to the chip is kept, so the chip must outlive the bank. Each register starts with
// an empty slot, which means never read.
Bank::Bank(const Chip &chip) : m_chip(&chip), m_values(chip.registers.size()) { }

// An index outside the table is ignored, and the caller is not told.
void Bank::setValue(int index, quint32 value)
{
    if (index >= 0 && index < m_values.size())
        m_values[index] = value;
}

// An emptied slot counts as never read again: valueText() gives its placeholder and
// Session::writeAll() passes over the register.
void Bank::forget(int index)
{
    if (index >= 0 && index < m_values.size())
        m_values[index].reset();
}

// save() writes this text too, so a register without a value still takes its line in the file and
// the later ones keep their positions.
QString Bank::valueText(int index) const
{
    const auto v = value(index);
    return v ? protocol::valueText(*v) : QStringLiteral("0x00");
}

bool Bank::save(const QString &path, QString *error) const
{
    const bool three = m_chip->fileForm == FileForm::ThreeColumn;
    QList<QStringList> records;
    if (three)
        records << QStringList {QStringLiteral("Address"), QStringLiteral("Register Name"),
                                QStringLiteral("Data")};
    else
        records << QStringList {QStringLiteral("Address"), QStringLiteral("Data")};
    for (int i = 0; i < m_chip->registers.size(); ++i) {
        QStringList record {m_chip->registers[i].addressText};
        if (three)
            record << m_chip->registers[i].name;
        record << valueText(i);
        records << record;
    }
    return regfile::writeCsv(path, records, error);
}

regfile::Layout Bank::fileLayout() const
{
    regfile::Layout layout;
    // Columns count from 0: Data is column 1 right after the address, or 2 when the register name
    // stands between them.
    layout.column = m_chip->fileForm == FileForm::TwoColumn ? 1 : 2;
    if (!m_chip->registers.isEmpty())
        layout.firstAddress = m_chip->registers.first().address;
    for (const Register &r : m_chip->registers)
        layout.registers << regfile::Layout::Register {r.name, r.bytes};
    return layout;
}

std::optional<QVector<quint32>> Bank::readFile(const QString &path, QString *error) const
{
    // The windows' reader and header rule; a value too wide for its
    // register (but a 32-bit number) is given out, for the write to refuse
    // by its register's name.
    const regfile::Layout layout = fileLayout();
    const regfile::Reading reading = regfile::read(path, layout);
    if (reading.refused()) {
        *error = reading.refusal;
        return std::nullopt;
    }
    const QStringList beyond = reading.tooWide(layout, true);
    if (!beyond.isEmpty()) {
        *error = beyond.join(QLatin1Char(' ')) + QStringLiteral(" Nothing was loaded.");
        return std::nullopt;
    }
    // Values and an error can come back together: with the third row invalid, stop is 2, the first
    // two values are returned and the error tells where the reading ended. A negative stop means
    // no row ended it.
    const int stop = reading.firstInvalid(false);
    QVector<quint32> values;
    for (int i = 0; i < (stop < 0 ? reading.values.size() : stop); ++i)
        values << reading.values[i].value;
    if (stop >= 0)
        *error = reading.stop(layout, stop);
    return values;
}

// Registers beyond the last value read keep what the bank held before, and a refused file leaves
// the whole bank as it was.
std::optional<int> Bank::load(const QString &path, QString *error)
{
    const auto values = readFile(path, error);
    if (!values)
        return std::nullopt;
    for (int i = 0; i < values->size(); ++i)
        m_values[i] = values->at(i);
    return values->size();
}

// The observer set below captures this object, so a session must stay where it was made. The link
// is held by reference and has to outlive it.
Session::Session(const Chip &chip, Connect &link)
    : m_bank(chip), m_link(link), m_transport(chip.transport(&link)),
      m_status(chip.registers.size())
{
    // The last whole frame's status byte, kept for the register it belonged to.
    m_transport->setStatusObserver([this](quint32 status) { m_frameStatus = status; });
}

// Stops at the first command that fails; those before it have already gone out and are not taken
// back.
bool Session::startUp()
{
    for (const StartStep &step : chip().startUp) {
        const auto pieces
            = step.fieldByField ? Connect::Pieces::FieldByField : Connect::Pieces::Whole;
        if (!m_link.Send(step.command, pieces)) {
            m_error = QStringLiteral("the start-up command \"%1\" did not go out")
                          .arg(QString::fromLatin1(step.command.bytes()).simplified());
            return false;
        }
    }
    return true;
}

// The mark has to be taken before the exchange starts, as failureSince() looks only at entries
// numbered after it.
quint64 Session::trafficMark() const
{
    return m_link.traffic()->lastNumber();
}

// The kinds are ranked: a port error or loss decides at once, a time-out outweighs a reply, and a
// reply counts only while nothing else was found. A time-out followed by a late reply thus stays
// Unanswered. A good reply is logged as Received too, so Garbled means something only when the
// transport reports a failure.
Session::Failure Session::failureSince(quint64 mark, QString *note) const
{
    Failure failure = Failure::NotSent;
    for (const TrafficLog::Entry &e : m_link.traffic()->since(mark)) {
        if (e.kind == TrafficLog::Kind::Error || e.kind == TrafficLog::Kind::Lost) {
            *note = e.note;
            return Failure::PortFailed;
        }
        if (e.kind == TrafficLog::Kind::Timeout)
            failure = Failure::Unanswered;
        else if (e.kind == TrafficLog::Kind::Received && failure == Failure::NotSent)
            failure = Failure::Garbled;
    }
    return failure;
}

std::optional<quint32> Session::read(int index)
{
    const Register &reg = chip().registers.at(index);
    // Cleared first, so that a time-out in an earlier access cannot stop the present sequence.
    m_endsSequence = false;
    if (!reg.readable()) {
        m_error = QStringLiteral("%1 cannot be read").arg(reg.name);
        return std::nullopt;
    }
    const quint64 mark = trafficMark();
    // Emptied before the exchange, or a status from another register's frame could be stored under
    // this index. When no status arrives, the register keeps its earlier one.
    m_frameStatus.reset();
    const auto value = m_transport->read(reg);
    if (m_frameStatus)
        m_status[index] = m_frameStatus;
    if (!value) {
        // The transport's own refusal goes before the log and leaves m_endsSequence false, so Read
        // All moves on to the next register.
        if (!m_transport->refusal().isEmpty()) {
            m_error = m_transport->refusal();
            return std::nullopt;
        }
        QString note;
        switch (failureSince(mark, &note)) {
        case Failure::Unanswered:
            m_error = QStringLiteral("%1: no reply came from the board").arg(reg.name);
            m_endsSequence = true;
            break;
        case Failure::PortFailed:
            m_error = QStringLiteral("%1: the board's port failed (%2)").arg(reg.name, note);
            m_endsSequence = true;
            break;
        case Failure::Garbled:
            m_error = QStringLiteral("%1: no whole reply from the board").arg(reg.name);
            break;
        case Failure::NotSent:
            m_error = QStringLiteral("%1: the read did not go out").arg(reg.name);
            break;
        }
        return std::nullopt;
    }
    m_bank.setValue(index, *value);
    return value;
}

Session::WriteResult Session::write(int index, quint32 value)
{
    const Register &reg = chip().registers.at(index);
    WriteResult result;
    m_endsSequence = false;
    const quint64 mark = trafficMark();
    m_frameStatus.reset();
    // The && keeps the transport from being called for a register that cannot be written. Its
    // refusal() then says nothing about this access, so writable() is tested first below.
    const bool sent = reg.writable() && m_transport->write(reg, value);
    if (m_frameStatus)
        m_status[index] = m_frameStatus;
    QString note;
    // A chip whose write counts as sent without its reply (the steppers)
    // still gets no read-back from a board that did not answer the write.
    const Failure failure = failureSince(mark, &note);
    const bool unanswered = failure == Failure::Unanswered || failure == Failure::PortFailed;
    if (!reg.writable()) {
        result.outcome = Outcome::Refused;
        result.reason = QStringLiteral("%1 cannot be written; nothing was sent.").arg(reg.name);
    } else if (!sent && !m_transport->refusal().isEmpty()) {
        result.outcome = Outcome::Refused;
        result.reason = m_transport->refusal();
    } else if (unanswered) {
        result.outcome = Outcome::Failed;
        result.reason = failure == Failure::PortFailed
            ? QStringLiteral("%1: the board's port failed during the write (%2)")
                  .arg(reg.name, note)
            : QStringLiteral("%1: the write went out, but no reply came from the board")
                  .arg(reg.name);
        m_endsSequence = true;
    } else if (!sent) {
        result.outcome = Outcome::Failed;
        result.reason = failure == Failure::Garbled
            ? QStringLiteral("%1: the write went out, but its reply was not whole").arg(reg.name)
            : QStringLiteral("%1: the write did not go out whole").arg(reg.name);
    } else if (!reg.readable()) {
        // No read-back is possible here, so the bank takes the value that was sent.
        result.outcome = Outcome::Written;
        m_bank.setValue(index, value);
    } else {
        // read() puts the chip's answer in the bank and sets m_endsSequence afresh. If 5 was
        // written and 4 comes back, the bank holds 4, the outcome is ReadBackDiffers and a Write
        // All goes on.
        result.readBack = read(index);
        if (!result.readBack) {
            result.outcome = Outcome::Failed;
            result.reason = m_endsSequence
                ? QStringLiteral("%1: written, but no reply came from the board to the "
                                 "read-back")
                      .arg(reg.name)
                : QStringLiteral("%1: written, but the read-back failed (%2)")
                      .arg(reg.name, m_error);
        } else if (*result.readBack != value) {
            result.outcome = Outcome::ReadBackDiffers;
            result.reason = QStringLiteral("%1: wrote %2, read back %3")
                                .arg(reg.name, protocol::valueText(value),
                                     protocol::valueText(*result.readBack));
        } else {
            result.outcome = Outcome::Verified;
        }
    }
    if (!result.ok())
        m_error = result.reason;
    return result;
}

// A garbled reply only adds its index to the list, while a time-out or a failed port adds it and
// ends the loop. goOn is not asked before the first register, so one read is tried even if it
// would say false.
QVector<int> Session::readAll(const std::function<bool()> &goOn)
{
    QVector<int> failed;
    bool first = true;
    for (int index : chip().readAllOrder) {
        if (!first && goOn && !goOn())
            break;
        first = false;
        if (!read(index)) {
            failed << index;
            if (m_endsSequence)
                break;
        }
    }
    return failed;
}

QVector<QPair<int, Session::WriteResult>> Session::writeAll()
{
    QVector<QPair<int, WriteResult>> results;
    for (int index : chip().writeAllOrder) {
        const auto value = m_bank.value(index);
        // Registers without a value are skipped and get no result, so a result belongs to the
        // index stored with it, not to its place in the list.
        if (!value)
            continue;
        results << qMakePair(index, write(index, *value));
        if (m_endsSequence)
            break;
    }
    return results;
}

} // namespace chips
