/*
 * Runs a window's register tables: it fills the rows and turns button presses into register
 * accesses. Get_Data_Read resolves a press to its row; the access then takes the chip's transport
 * if the row stands for a chip register, else the functions given to setTransport. A value read
 * goes to the Data cell and, if the address is the chip register's own, to the bank. Read All and
 * Write All press the same buttons in turn, so the same checks hold. bindChip must come before
 * showChipRegisters, and the tables must be filled before useChipOrder looks up their rows.
 */
#include "registermap.h"

#include "RegMap_Table_SPI.h"
#include "Serial_Connect.h"
#include "bank.h"
#include "cheader.h"
#include "console.h"
#include "filedialogs.h"
#include "protocol.h"
#include "replywatch.h"
#include "transport.h"
#include "windowmemory.h"
#include "windowfit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTableWidget>

#include <algorithm>

namespace {

using console::trace;

// Marks a Data cell whose value the register cannot hold.
constexpr int kFaultRole = Qt::UserRole + 71;
const QColor kFaultBackground(255, 170, 170);
constexpr int kStatusMessageMs = 10000;

// With Qt::ItemIsEnabled alone an item can be neither selected nor edited, which is how names and
// fixed addresses are kept from being typed over.
QTableWidgetItem *centred(const QString &text, Qt::ItemFlags flags)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(flags);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

// What hovering a row's address or name tells: the register, its access and size.
QString rowTip(const RegisterMap::Register &r)
{
    // An access text with neither letter is shown as it stands. A two-byte register with "RW"
    // reads "... read and write, 2 bytes"; the plural s is left off for one byte.
    const bool reads = r.access.contains(QLatin1Char('R'));
    const bool writes = r.access.contains(QLatin1Char('W'));
    const QString access = reads && writes ? QStringLiteral("read and write")
        : reads                            ? QStringLiteral("read only")
        : writes                           ? QStringLiteral("write only")
                                           : r.access;
    return QStringLiteral("%1 at %2: %3, %4 byte%5")
        .arg(r.name, r.address, access, QString::number(r.bytes),
             r.bytes == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

// Both ends are included, and a last below first gives no steps: runSequence passes size - 1, so a
// table without registers yields 0 to -1 and nothing is pressed.
QVector<RegisterMap::Step> RegisterMap::steps(QTableWidget *table, int first, int last, Press press)
{
    QVector<Step> result;
    for (int row = first; row <= last; ++row)
        result << Step {table, row, press};
    return result;
}

QVector<RegisterMap::Step> RegisterMap::steps(QTableWidget *table, const QVector<int> &rows,
                                              Press press)
{
    QVector<Step> result;
    for (int row : rows)
        result << Step {table, row, press};
    return result;
}

RegisterMap::RegisterMap(QWidget *window) : QObject(window), m_window(window) { }

RegisterMap::~RegisterMap() = default;

// The chip is kept by pointer, so it has to outlive this object. The bank is made anew, so values
// kept from an earlier chip are dropped.
void RegisterMap::bindChip(const chips::Chip &chip, Connect *link)
{
    m_chip = &chip;
    m_bank = std::make_unique<chips::Bank>(chip);
    m_transport = chip.transport(link);
    if (link)
        ReplyWatch::attach(m_window, link->traffic());
    m_fileForm = chip.fileForm == chips::FileForm::ThreeColumn ? registerfiles::Form::ThreeColumn
                                                               : registerfiles::Form::TwoColumn;
}

// last may lie beyond the end of the chip's list: 0 to 99 on a chip with 40 registers gives 40
// entries. first must not be negative.
QVector<RegisterMap::Register> RegisterMap::registersOf(const chips::Chip &chip, int first,
                                                        int last)
{
    QVector<Register> list;
    for (int i = first; i <= last && i < chip.registers.size(); ++i) {
        const chips::Register &r = chip.registers[i];
        list << Register {r.addressText, r.name, r.access, r.bytes};
    }
    return list;
}

void RegisterMap::showChipRegisters(QTableWidget *table, int first, int last,
                                    const TableOptions &options)
{
    Q_ASSERT(m_chip);
    Create_Register_Map(table, registersOf(*m_chip, first, last), options);
    // Create_Register_Map has already entered the table, so this finds that entry rather than
    // adding a second one.
    Table &t = addTable(table, options);
    t.chipIndexes.clear();
    // Row n stands for chip register first + n: with first at 16, row 3 is register 19. The bounds
    // match those in registersOf, so chipIndexes and registers stay equally long.
    for (int i = first; i <= last && i < m_chip->registers.size(); ++i)
        t.chipIndexes << i;
}

void RegisterMap::showChipRegisters(QTableWidget *table, int first, int last)
{
    showChipRegisters(table, first, last, TableOptions());
}

// Gives -1 for an unknown table or a row with no chip register behind it. readRow and Write take
// that as the sign to use the functions from setTransport instead of the chip's transport.
int RegisterMap::registerIndex(const QTableWidget *table, int row) const
{
    const Table *t = tableOf(table);
    return t ? t->chipIndexes.value(row, -1) : -1;
}

// The first table that shows the register wins. An empty Location means no table shows it, and
// useChipOrder leaves such a register out of its sequence.
RegisterMap::Location RegisterMap::locate(int index) const
{
    for (const Table &t : m_tables) {
        const int row = t.chipIndexes.indexOf(index);
        if (row >= 0)
            return Location {t.table, row, t.registers.value(row)};
    }
    return {};
}

void RegisterMap::useChipOrder(std::function<void()> afterReadAll,
                               std::function<void()> afterWriteAll)
{
    Q_ASSERT(m_chip);
    // The rows are looked up now, not when the sequence runs, so a table filled after this call
    // has no part in it until useChipOrder is called again.
    const auto steps = [this](const QVector<int> &order, Press press) {
        QVector<Step> result;
        for (int index : order) {
            if (const Location where = locate(index))
                result << Step {where.table, where.row, press};
        }
        return result;
    };
    setReadAllOrder(steps(m_chip->readAllOrder, Press::Read), std::move(afterReadAll));
    setWriteAllOrder(steps(m_chip->writeAllOrder, Press::Write), std::move(afterWriteAll));
}

RegisterMap::ChipHooks RegisterMap::addressTraces()
{
    ChipHooks hooks;
    hooks.read = [](const chips::Register &reg, quint32 value) {
        trace(QStringLiteral("Address: %1 \tData Read: %2")
                  .arg(protocol::valueText(reg.address), protocol::valueText(value)));
    };
    // The address comes from the transport's writeAddress(), passed on by writeChip, and not from
    // the register's description.
    hooks.written = [](const chips::Register &, quint32 address, quint32 value) {
        trace(QStringLiteral("Address: %1 \tData Written: %2")
                  .arg(protocol::valueText(address), protocol::valueText(value)));
    };
    return hooks;
}

// Writes without going through a table: nothing here reads or updates the row's Data cell or
// checks the value's width. A chip must be bound and index must lie within its registers, as at()
// does not allow for one outside.
bool RegisterMap::writeChipRegister(int index, quint32 value)
{
    return writeChip(m_chip->registers.at(index), index, value);
}

// The ready hook can call the read off before the transport is asked. A failed read leaves the
// bank as it was, and the read hook comes last, so it already finds the new value there.
std::optional<quint32> RegisterMap::readChip(const chips::Register &reg, int index)
{
    if (m_hooks.ready && !m_hooks.ready())
        return std::nullopt;
    const auto value = m_transport->read(reg);
    if (!value) {
        tellRefusal(m_transport->refusal());
        return std::nullopt;
    }
    keepAt(index, reg.address, *value);
    if (m_hooks.read)
        m_hooks.read(reg, *value);
    return value;
}

bool RegisterMap::writeChip(const chips::Register &reg, int index, quint32 value)
{
    if (m_hooks.ready && !m_hooks.ready())
        return false;
    if (!m_transport->write(reg, value)) {
        tellRefusal(m_transport->refusal());
        return false;
    }
    // Kept only once the transport reports success, so a failed write does not alter the bank. The
    // address passed is the one the register is known by, not writeAddress(), because keepAt
    // compares it with the chip's own and would drop the value if they differed.
    keepAt(index, reg.address, value);
    if (m_hooks.written)
        m_hooks.written(reg, m_transport->writeAddress(reg), value);
    return true;
}

// A value from another address than the register's own is no value of it.
void RegisterMap::keepAt(int index, quint32 address, quint32 value)
{
    // The index is tested before at() uses it, so a row without a chip register (-1) is passed
    // over. bindChip sets the chip and the bank together, so a bank implies a chip.
    if (m_bank && index >= 0 && address == m_chip->registers.at(index).address)
        m_bank->setValue(index, value);
}

void RegisterMap::keep(const Access &access, quint32 value)
{
    keepAt(registerIndex(access.table, access.row), access.Address, value);
}

// Works on a copy, so that a typed address holds for this one access and leaves the chip's
// description alone. The row must have a chip index, which readRow and Write check first.
chips::Register RegisterMap::rowRegister(const Access &access) const
{
    chips::Register reg = m_chip->registers.at(registerIndex(access.table, access.row));
    const Table *t = tableOf(access.table);
    // If the register belongs at 0x10 and the user typed 0x20, the access goes to 0x20; keepAt
    // then finds the addresses different and leaves the bank as it is.
    if (t && t->options.editableAddress) {
        reg.address = access.Address;
        reg.addressText
            = registerfiles::cellText(access.table, access.row, t->options.addressColumn).trimmed();
    }
    return reg;
}

// A refused access sent nothing; the user learns why where he looks.
void RegisterMap::tellRefusal(const QString &why)
{
    // A failed access without a stated reason is not reported here; Read, Write and the sequences
    // ask their ReplyRun whether the board answered.
    if (why.isEmpty())
        return;
    // A refused hook takes over the telling: the trace and the status line are then left alone.
    if (m_hooks.refused) {
        m_hooks.refused(why);
        return;
    }
    trace(why);
    showStatus(why);
}

void RegisterMap::showStatus(const QString &message)
{
    if (!m_window)
        return;
    // Only a status bar that is a direct child counts, so one deeper in the window is not taken by
    // mistake. In a window without one the message is dropped.
    if (auto *bar = m_window->findChild<QStatusBar *>(QString(), Qt::FindDirectChildrenOnly))
        bar->showMessage(message, kStatusMessageMs);
}

// These functions serve rows that have no chip index, and all rows as long as no chip transport is
// there.
void RegisterMap::setTransport(ReadFunction SPI_Read, WriteFunction SPI_Write)
{
    m_read = std::move(SPI_Read);
    m_write = std::move(SPI_Write);
}

void RegisterMap::setReadAllOrder(QVector<Step> steps, std::function<void()> afterwards)
{
    // The true marks the order as given. Even an empty list is then obeyed: runSequence presses
    // nothing instead of falling back to the filled tables.
    m_readAll = Sequence {std::move(steps), std::move(afterwards), true};
}

void RegisterMap::setWriteAllOrder(QVector<Step> steps, std::function<void()> afterwards)
{
    m_writeAll = Sequence {std::move(steps), std::move(afterwards), true};
}

// Finds the table's entry or makes one. A repeated call replaces the options but makes no second
// connection and no second Copy action, whose equal shortcut would be ambiguous. The returned
// reference should not be held while further tables are added, since m_tables may move its
// entries.
RegisterMap::Table &RegisterMap::addTable(QTableWidget *table, const TableOptions &options)
{
    for (Table &t : m_tables) {
        if (t.table == table) {
            t.options = options;
            return t;
        }
    }
    Table t;
    t.table = table;
    t.options = options;
    m_tables << t;
    // Whatever puts a value into a Data cell (a read, a load, the user's
    // typing), the cell shows at once whether the register can hold it.
    connect(table, &QTableWidget::cellChanged, this, [this, table](int row, int column) {
        if (column == kDataColumn)
            updateMark(table, row);
    });
    installCopy(table);
    return m_tables.last();
}

// Records the registers, then builds one row for each. The table grows where it is too small but
// is not cut down, so surplus rows and columns of the form stay.
void RegisterMap::Create_Register_Map(QTableWidget *table, const QVector<Register> &registers,
                                      const TableOptions &options)
{
    Table &t = addTable(table, options);
    t.registers = registers;
    t.filled = true;

    // Without the blocker each setItem below would emit cellChanged, and listeners would take the
    // filling for a change by the user. It also means that initialData is not checked by
    // updateMark.
    const QSignalBlocker blocker(table);
    // A new item's flags include editing, so these are the ones an address cell needs when the
    // user may change it.
    const Qt::ItemFlags editable = QTableWidgetItem().flags();
    if (table->columnCount() < kWriteColumn + 1)
        table->setColumnCount(kWriteColumn + 1);
    if (table->rowCount() < registers.size())
        table->setRowCount(registers.size());
    for (int row = 0; row < registers.size(); ++row) {
        const Register &r = registers[row];
        table->setItem(row, options.addressColumn,
                       centred(r.address, options.editableAddress ? editable : Qt::ItemIsEnabled));
        table->setItem(row, options.nameColumn, centred(r.name, Qt::ItemIsEnabled));
        for (const int column : {options.addressColumn, options.nameColumn})
            table->item(row, column)->setToolTip(rowTip(r));
        auto *data = new QTableWidgetItem(options.initialData);
        data->setTextAlignment(Qt::AlignCenter);
        table->setItem(row, kDataColumn, data);
        // No button is made for an access the register lacks. Where a row has no button, pressRead
        // and pressWrite return false, and that is how a sequence passes it by.
        if (r.access.contains(QLatin1Char('R')))
            RegMap::Create_Button(table, row, kReadColumn, options.readCaption, this,
                                  &RegisterMap::Read);
        if (r.access.contains(QLatin1Char('W')) && options.writeButtons)
            RegMap::Create_Button(table, row, kWriteColumn, options.writeCaption, this,
                                  &RegisterMap::Write);
    }
    // A form's column that is wide enough stays as it is; one that would cut
    // an address or a name grows to it.
    windowfit::fitColumn(table, options.addressColumn);
    windowfit::fitColumn(table, options.nameColumn);
}

void RegisterMap::Create_Register_Map(QTableWidget *table, const QVector<Register> &registers)
{
    Create_Register_Map(table, registers, TableOptions());
}

// For a table whose cells are filled elsewhere. It gets the fault marks and Copy, but no registers
// are recorded for it, so it adds no rows to files or to a sequence without a given order.
void RegisterMap::adoptTable(QTableWidget *table, const TableOptions &options)
{
    addTable(table, options);
}

const RegisterMap::Table *RegisterMap::tableOf(const QTableWidget *table) const
{
    for (const Table &t : m_tables) {
        if (t.table == table)
            return &t;
    }
    return nullptr;
}

// The match is exact and case-sensitive; among equal names the first one counts, in the order the
// tables were added.
RegisterMap::Location RegisterMap::findRegister(const QString &name) const
{
    for (const Table &t : m_tables) {
        for (int row = 0; row < t.registers.size(); ++row) {
            if (t.registers[row].name == name)
                return Location {t.table, row, t.registers[row]};
        }
    }
    return {};
}

// Asks three sources in turn: the recorded register, the table's own byteCount function, then a
// default of 1. A function that returns nothing gives 0, and Get_Data_Read refuses a press on such
// a row.
int RegisterMap::byteCount(QTableWidget *table, int row) const
{
    const Table *t = tableOf(table);
    if (t && row >= 0 && row < t->registers.size())
        return t->registers[row].bytes;
    if (t && t->options.byteCount) {
        const auto bytes = t->options.byteCount(row);
        return bytes ? *bytes : 0;
    }
    return 1;
}

RegisterMap::DataValue RegisterMap::parseData(const QString &text, int bytes)
{
    return registerfiles::parseValue(text, bytes);
}

// The text is judged against the row's width, so 1FF in a one-byte row counts as too wide instead
// of being cut to FF. A missing item gives a default DataValue.
RegisterMap::DataValue RegisterMap::dataValue(QTableWidget *table, int row) const
{
    const QTableWidgetItem *item = table ? table->item(row, kDataColumn) : nullptr;
    if (!item)
        return {};
    return parseData(item->text(), byteCount(table, row));
}

// putValue sets a new item, which carries no fault mark; the cellChanged that follows lets
// updateMark decide afresh for a table known here.
void RegisterMap::setDataValue(QTableWidget *table, int row, quint32 value)
{
    registerfiles::putValue(table, row, kDataColumn, value);
}

QPushButton *RegisterMap::readButton(QTableWidget *table, int row) const
{
    return qobject_cast<QPushButton *>(table->cellWidget(row, kReadColumn));
}

QPushButton *RegisterMap::writeButton(QTableWidget *table, int row) const
{
    return qobject_cast<QPushButton *>(table->cellWidget(row, kWriteColumn));
}

bool RegisterMap::pressRead(QTableWidget *table, int row)
{
    QPushButton *button = readButton(table, row);
    if (!button)
        return false;
    // click() runs the connected slot before it returns, so the access is over when a sequence
    // moves on. The result tells only that a button was there, not that the read succeeded; a
    // disabled button does nothing on click().
    button->click();
    return true;
}

bool RegisterMap::pressWrite(QTableWidget *table, int row)
{
    QPushButton *button = writeButton(table, row);
    if (!button)
        return false;
    button->click();
    return true;
}

// Takes address, width and data from what the table shows at the moment of the press. A button
// without a row, an address that is not hexadecimal or a width of 0 gives nothing. The state of
// the data is passed on without judgement, because Read and Write treat it differently.
std::optional<RegisterMap::Access> RegisterMap::Get_Data_Read(const QObject *button) const
{
    Access access;
    access.row = RegMap::buttonRow(button);
    access.table = RegMap::buttonTable(button);
    if (access.row < 0 || !access.table || access.row >= access.table->rowCount())
        return std::nullopt;
    const auto parsed = rowAddress(access.table, access.row);
    if (!parsed)
        return std::nullopt;
    access.Address = *parsed;
    access.bytes = byteCount(access.table, access.row);
    if (access.bytes <= 0)
        return std::nullopt;
    const DataValue data = dataValue(access.table, access.row);
    access.dataState = data.state;
    access.Data = data.value;
    return access;
}

// This is the address as shown, edits included, and not the one in the chip's description. A table
// unknown here is read at the default address column.
std::optional<quint32> RegisterMap::rowAddress(const QTableWidget *table, int row) const
{
    const Table *t = tableOf(table);
    const QTableWidgetItem *address
        = table->item(row, t ? t->options.addressColumn : kAddressColumn);
    return address ? protocol::parseHex(address->text()) : std::nullopt;
}

// A row with a chip index goes through the hooks and the bank, other rows through m_read. If the
// chip's read fails, m_read is not tried instead. Without a value the Data cell keeps its text.
std::optional<quint32> RegisterMap::readRow(const Access &access)
{
    const int index = registerIndex(access.table, access.row);
    std::optional<quint32> value;
    if (index >= 0 && m_transport)
        value = readChip(rowRegister(access), index);
    else if (m_read)
        value = m_read(access);
    if (value)
        setDataValue(access.table, access.row, *value);
    return value;
}

// Takes the same way as a press of the row's Read button, with its checks, but opens no ReplyRun
// and hands the value back. A row without that button is not read.
std::optional<quint32> RegisterMap::readRegister(QTableWidget *table, int row)
{
    const QPushButton *button = readButton(table, row);
    return button ? readPressed(button) : std::nullopt;
}

std::optional<quint32> RegisterMap::readPressed(const QObject *button)
{
    const auto access = Get_Data_Read(button);
    // A cell that holds no number stops the read before anything is sent
    // (unless the table says its reads never look at it); a value too wide
    // for the register does not, since the read replaces it.
    if (!access)
        return std::nullopt;
    const Table *t = tableOf(access->table);
    if (access->dataState == DataState::NotHex && (!t || t->options.readNeedsNumber))
        return std::nullopt;
    return readRow(*access);
}

// A row's button tells the user when the board did not answer; a sequence
// that pressed it says afterwards what it stopped.
void RegisterMap::Read()
{
    // sender() has a meaning only while this slot runs for a signal, so a direct call finds no
    // button and reads nothing.
    const QObject *button = sender();
    ReplyRun run(m_window, QStringLiteral("Read"));
    readPressed(button);
    // Resolved again after the read to get the row's name for the message. A button without a
    // usable row has nothing to report.
    if (const auto access = Get_Data_Read(button))
        run.answered(registerName(access->table, access->row));
}

// Sends the Data cell's value and then reads the register back, so that the cell ends up showing
// what the chip returned and not what was typed. Only a Valid value gets as far as sending.
void RegisterMap::Write()
{
    const auto access = Get_Data_Read(sender());
    if (!access || access->dataState == DataState::NotHex)
        return;
    if (access->dataState != DataState::Valid) {
        // The chip would take only the low bits of such a value and set
        // registers the user never meant to touch: nothing is sent, and the
        // cell and the status line say why.
        updateMark(access->table, access->row);
        showStatus(faultText(access->table, access->row, dataValue(access->table, access->row)));
        return;
    }
    // A write the board did not answer gets no read-back: the board is
    // asked nothing more.
    ReplyRun run(m_window, QStringLiteral("Write"));
    const QString name = registerName(access->table, access->row);
    const int index = registerIndex(access->table, access->row);
    // Both routes end alike on failure: run.answered() is told the row's name, so silence from the
    // board can be reported under it, and the method returns with the typed value still in the
    // cell.
    if (index >= 0 && m_transport) {
        if (!writeChip(rowRegister(*access), index, access->Data)) {
            run.answered(name);
            return;
        }
    } else if (!m_write || !m_write(*access)) {
        run.answered(name);
        return;
    }
    if (!run.answered(name))
        return;
    // Calls readRow directly instead of pressing Read, so the run opened above covers the
    // read-back too and the user sees it as part of the write.
    readRow(*access);
    run.answered(name);
}

bool RegisterMap::press(const Step &step)
{
    return step.press == Press::Read ? pressRead(step.table, step.row)
                                     : pressWrite(step.table, step.row);
}

// Covers the two states in which the cell holds a number that the register has no room for. Text
// that is no number does not count.
bool RegisterMap::cannotHold(QTableWidget *table, int row) const
{
    const DataState state = dataValue(table, row).state;
    return state == DataState::Negative || state == DataState::TooWide;
}

// Presses the steps in order and returns one sentence for each row whose value was refused, such
// as "GAIN: 1FF does not fit the 8-bit register." Write All shows them; Read All has no use for
// them.
QStringList RegisterMap::runSequence(const QString &title, const QString &action,
                                     const Sequence &sequence, Press defaultPress)
{
    trace(QString());
    trace(QStringLiteral("******************** %1 ********************").arg(title));
    trace(QString());
    QVector<Step> steps = sequence.steps;
    // Without a given order, the filled tables are gone through in the order they were added, each
    // from its first recorded register to its last.
    if (!sequence.given) {
        for (const Table &t : qAsConst(m_tables)) {
            if (t.filled && t.table)
                steps += RegisterMap::steps(t.table, 0, int(t.registers.size()) - 1, defaultPress);
        }
    }
    // Every write refuses a value its register cannot hold, and a read-back
    // (or the read of a read-and-clear button) would have replaced it: a
    // cell that still holds one after its button was pressed was not written.
    // A board that stops answering is asked nothing more.
    QStringList unwritten;
    ReplyRun run(m_window, action);
    for (const Step &step : qAsConst(steps)) {
        // False for a row without the matching button. A read-only register whose cell holds too
        // wide a value is therefore not listed as unwritten.
        const bool pressed = press(step);
        if (!run.answered(registerName(step.table, step.row)))
            break;
        if (pressed && step.press == Press::Write && cannotHold(step.table, step.row))
            unwritten << faultReason(step.table, step.row, dataValue(step.table, step.row))
                    + QLatin1Char('.');
    }
    if (run.stopped())
        trace(ReplyWatch::of(m_window)->told());
    trace(QString());
    trace(QString(60, QLatin1Char('*')));
    trace(QString());
    // After a stop the remaining rows were not accessed, so the follow-up, which may count on the
    // whole sequence, is left out.
    if (sequence.afterwards && !run.stopped())
        sequence.afterwards();
    return unwritten;
}

// A sequence without the trace banner and without a list of refused rows. False means that the
// board stopped answering and the later steps were not pressed; a row without a button does not
// stop it.
bool RegisterMap::pressInTurn(const QString &action, const QVector<Step> &steps)
{
    ReplyRun run(m_window, action);
    for (const Step &step : steps) {
        press(step);
        if (!run.answered(registerName(step.table, step.row)))
            return false;
    }
    return true;
}

void RegisterMap::Read_All_Registers()
{
    runSequence(QStringLiteral("Read All Registers"), QStringLiteral("Read All"), m_readAll,
                Press::Read);
}

// Rows left out are named once the whole sequence is done, in a box as the
// register files report their problems: the status line would show only the
// last of them.
void RegisterMap::Write_All_Registers()
{
    const QString title = QStringLiteral("Write All Registers");
    const QStringList unwritten
        = runSequence(title, QStringLiteral("Write All"), m_writeAll, Press::Write);
    if (unwritten.isEmpty() || !m_window)
        return;
    QMessageBox::warning(m_window, title,
                         QStringLiteral("These rows were not written:\n")
                             + unwritten.join(QLatin1Char('\n')));
}

// This order is the file's line order, for saving and loading alike. With tables of 16 and 8 rows
// a file has 24 values, and the 17th belongs to the second table's first row. Adding tables in
// another order would therefore change what existing files mean.
QVector<registerfiles::Row> RegisterMap::fileRows() const
{
    QVector<registerfiles::Row> rows;
    for (const Table &t : m_tables) {
        if (!t.filled || !t.table)
            continue;
        for (int row = 0; row < t.registers.size(); ++row)
            rows << registerfiles::Row {t.table, row, byteCount(t.table, row)};
    }
    return rows;
}

// The file holds the Data cells as they are shown, typed values too: what
// the user sees is what he saves.
void RegisterMap::Save_File()
{
    QString written;
    if (registerfiles::save(m_window, m_fileForm, fileRows(), m_fileColumns, &written))
        rememberFile(written);
}

// The file goes to the Data cells with the refusals of every register
// window; the bank takes the values of the rows it filled.
void RegisterMap::Load_File()
{
    // The same list serves the load and keepLoaded, so the first filled entries are exactly the
    // rows that received a value.
    const QVector<registerfiles::Row> rows = fileRows();
    QString chosen;
    const int filled = registerfiles::load(m_window, m_fileForm, rows, m_fileColumns, &chosen);
    keepLoaded(rows, filled);
    if (filled > 0)
        rememberFile(chosen);
}

// Reads the values back from the cells just filled. A row whose address was edited away from its
// register's own is dropped by keepAt. Nothing is sent, so after a load the bank can hold values
// the chip has not been given.
void RegisterMap::keepLoaded(const QVector<registerfiles::Row> &rows, int filled)
{
    if (!m_bank)
        return;
    for (int i = 0; i < filled && i < rows.size(); ++i) {
        const int index = registerIndex(rows[i].table, rows[i].row);
        const DataValue value = dataValue(rows[i].table, rows[i].row);
        const auto address = rowAddress(rows[i].table, rows[i].row);
        if (address && value.valid())
            keepAt(index, *address, value.value);
    }
}

// Falls back from the name to the address and then to the row number, counted from 0, so that a
// message has something to call the row by.
QString RegisterMap::registerName(QTableWidget *table, int row) const
{
    const Table *t = tableOf(table);
    const QTableWidgetItem *name = table->item(row, t ? t->options.nameColumn : kNameColumn);
    if (name && !name->text().isEmpty())
        return name->text();
    const QTableWidgetItem *address
        = table->item(row, t ? t->options.addressColumn : kAddressColumn);
    return address ? address->text() : QString::number(row);
}

// Meant for a Negative or TooWide value; any other state would be worded as not fitting. The width
// is given in bits, so a two-byte row reads "16-bit register".
QString RegisterMap::faultReason(QTableWidget *table, int row, const DataValue &value) const
{
    const QTableWidgetItem *item = table->item(row, kDataColumn);
    const QString text = item ? item->text().trimmed() : QString();
    const QString name = registerName(table, row);
    if (value.state == DataState::Negative)
        return QStringLiteral("%1: %2 is negative").arg(name, text);
    return QStringLiteral("%1: %2 does not fit the %3-bit register")
        .arg(name, text)
        .arg(8 * byteCount(table, row));
}

QString RegisterMap::faultText(QTableWidget *table, int row, const DataValue &value) const
{
    return faultReason(table, row, value)
        + (value.state == DataState::Negative ? QStringLiteral("; nothing is sent to the register.")
                                              : QStringLiteral("; nothing is sent to it."));
}

void RegisterMap::updateMark(QTableWidget *table, int row)
{
    QTableWidgetItem *item = table->item(row, kDataColumn);
    if (!item)
        return;
    const DataValue value = parseData(item->text(), byteCount(table, row));
    const bool fault = value.state == DataState::Negative || value.state == DataState::TooWide;
    // The mark tells whether there is anything to undo. A good cell without it is left untouched,
    // so a tooltip or background set by someone else survives.
    const bool marked = item->data(kFaultRole).toBool();
    if (!fault && !marked)
        return;
    // The mark is the cell's look only: no refresh may follow it.
    const QSignalBlocker blocker(table);
    // With signals on, setData would emit cellChanged and bring control back here. The blocker
    // silences the table but not the model beneath it, so the view still repaints the cell.
    if (fault) {
        item->setData(kFaultRole, true);
        item->setBackground(kFaultBackground);
        item->setToolTip(faultText(table, row, value));
    } else {
        item->setData(kFaultRole, QVariant());
        // An empty QVariant takes the item's own background away, and the view paints its default
        // again.
        item->setData(Qt::BackgroundRole, QVariant());
        item->setToolTip(QString());
    }
}

// Copying, the C header and the recent register files: none of them sends
// anything or changes a cell.

void RegisterMap::installCopy(QTableWidget *table)
{
    // The table is the action's parent, so the action goes when the table does.
    auto *copy = new QAction(tr("Copy"), table);
    copy->setObjectName(QStringLiteral("actionCopyRows"));
    copy->setShortcut(QKeySequence::Copy);
    // Only while the table (or a button or editor in it) has the focus; an
    // open cell editor keeps Ctrl+C for its own text.
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QAction::triggered, this,
            [this, table] { QApplication::clipboard()->setText(rowsText(table)); });
    table->addAction(copy);
    // With this policy the table builds its context menu from its own actions, which puts Copy on
    // the right-click menu.
    table->setContextMenuPolicy(Qt::ActionsContextMenu);
}

// Gives one line per row with name, address and data parted by tabs, so a spreadsheet takes them
// as three columns. The columns are the same whichever cells are selected.
QString RegisterMap::rowsText(const QTableWidget *table) const
{
    if (!table)
        return {};
    QVector<int> rows;
    for (const QModelIndex &index : table->selectionModel()->selectedIndexes()) {
        // Several selected cells of one row must give that row only once.
        if (!rows.contains(index.row()))
            rows << index.row();
    }
    // With nothing selected the current row is copied; if there is none either, the text is empty.
    if (rows.isEmpty() && table->currentRow() >= 0)
        rows << table->currentRow();
    // The selection need not come in row order, so the rows are put back into the order of the
    // table.
    std::sort(rows.begin(), rows.end());
    const Table *t = tableOf(table);
    const int nameColumn = t ? t->options.nameColumn : kNameColumn;
    const int addressColumn = t ? t->options.addressColumn : kAddressColumn;
    QString text;
    for (int row : qAsConst(rows)) {
        const QStringList cells {registerfiles::cellText(table, row, nameColumn).trimmed(),
                                 registerfiles::cellText(table, row, addressColumn).trimmed(),
                                 registerfiles::cellText(table, row, kDataColumn).trimmed()};
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

// Gives one entry per chip register, in the chip's order. An entry stays empty if no table shows
// the register, if its address cell was changed to another address or if its Data is not valid. Of
// several rows for one register, the last valid one counts.
QVector<std::optional<quint32>> RegisterMap::shownValues() const
{
    QVector<std::optional<quint32>> values(m_chip ? m_chip->registers.size() : 0);
    for (const Table &t : m_tables) {
        if (!t.table)
            continue;
        for (int row = 0; row < t.chipIndexes.size(); ++row) {
            const int index = t.chipIndexes[row];
            if (index < 0 || index >= values.size())
                continue;
            const auto address = rowAddress(t.table, row);
            const DataValue value = dataValue(t.table, row);
            if (address && *address == m_chip->registers[index].address && value.valid())
                values[index] = value.value;
        }
    }
    return values;
}

void RegisterMap::Export_C_Header()
{
    if (!m_chip)
        return;
    const QString caption = tr("Export C Header");
    const QString path = filedialogs::getSaveFileName(m_window, caption, QStringLiteral("*.h"));
    if (path.isEmpty())
        return;
    QString error;
    // The values come from the cells and not from the bank, so a typed value that was not yet
    // written to the chip is exported too.
    if (!chips::writeCHeader(path, *m_chip, shownValues(), &error)) {
        QMessageBox::warning(m_window, caption,
                             tr("The header \"%1\" could not be written: %2\n"
                                "Nothing was written; a file already there was left as it was.")
                                 .arg(path, error));
        return;
    }
    showStatus(tr("C header written to %1").arg(QDir::toNativeSeparators(path)));
}

void RegisterMap::loadFileFrom(const QString &path)
{
    const QVector<registerfiles::Row> rows = fileRows();
    const int filled = registerfiles::loadFrom(m_window, path, m_fileForm, rows, m_fileColumns);
    keepLoaded(rows, filled);
    // A load stopped at a bad value still counts if rows before it were filled; a file that filled
    // none is not remembered.
    if (filled > 0)
        rememberFile(path);
}

// The list is kept under the chip's name, so windows of the same chip share it. Without a bound
// chip nothing is remembered.
void RegisterMap::rememberFile(const QString &path)
{
    if (!m_chip || path.isEmpty())
        return;
    windowmemory::addRecentFile(m_chip->name, path);
    fillRecentMenu();
}

// Needs a bound chip, so bindChip has to come first. It is meant to be called once per window, as
// a second call would add a second set of entries.
void RegisterMap::addFileEntries(QMenu *file, QAction *before)
{
    if (!file || !m_chip)
        return;
    m_recentMenu = new QMenu(tr("Recent Register Files"), file);
    m_recentMenu->setObjectName(QStringLiteral("menuRecentRegisterFiles"));
    m_recentMenu->menuAction()->setObjectName(QStringLiteral("actionRecentRegisterFiles"));
    auto *exportHeader = new QAction(tr("Export C Header..."), file);
    exportHeader->setObjectName(QStringLiteral("actionExportCHeader"));
    exportHeader->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(exportHeader, &QAction::triggered, this, &RegisterMap::Export_C_Header);
    QAction *separator = new QAction(file);
    separator->setSeparator(true);
    for (QAction *entry : {m_recentMenu->menuAction(), exportHeader, separator}) {
        entry->setProperty(kAddedEntry, true);
        // Inserting all three before the same action keeps them in the order listed, with the
        // separator last. With before null they go to the end of the menu.
        file->insertAction(before, entry);
    }
    // Another window of the chip may have loaded or saved meanwhile.
    connect(file, &QMenu::aboutToShow, this, &RegisterMap::fillRecentMenu);
    fillRecentMenu();
}

void RegisterMap::fillRecentMenu()
{
    if (!m_recentMenu || !m_chip)
        return;
    // Not clear(): the entry being chosen may be the one asking for this.
    for (QAction *old : m_recentMenu->actions()) {
        m_recentMenu->removeAction(old);
        // The entry has to live until its own triggered signal has been dealt with, since its
        // handler holds the path that loadFileFrom is still using by reference.
        old->deleteLater();
    }
    const QStringList files = windowmemory::recentFiles(m_chip->name);
    for (int i = 0; i < files.size(); ++i) {
        const QString file = files[i];
        // The "&" before the number makes the digit the entry's access key. An "&" in the path is
        // doubled so that it is shown: "R&D" becomes "R&&D". The path is put in last, so a "%1"
        // within it is not replaced.
        QAction *entry = m_recentMenu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(
            QDir::toNativeSeparators(file).replace(QLatin1Char('&'), QLatin1String("&&"))));
        entry->setObjectName(QStringLiteral("actionRecentRegisterFile%1").arg(i + 1));
        entry->setData(file);
        // The path is captured by value, because the loop's variable is gone by the time the entry
        // is chosen.
        connect(entry, &QAction::triggered, this, [this, file] { loadFileFrom(file); });
    }
    m_recentMenu->menuAction()->setEnabled(!files.isEmpty());
}
