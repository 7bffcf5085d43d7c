#pragma once

#include "registerfiles.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

class Connect;
class QAction;
class QMenu;
class QPushButton;
class QTableWidget;
class QWidget;

namespace chips {
struct Chip;
struct Register;
class Bank;
class Transport;
} // namespace chips

// The register map engine: register tables with a read and a write button
// per row, read all and write all, and the register files.
//
// A register window is a view of its chip in the chip library (src/chips):
// the engine is bound to the chip and the link, fills the tables from the
// chip's registers, keeps their values in the chip's Bank and reaches them
// through the chip's Transport. A Data cell the user edits is the value to
// write; the bank holds what was last read, written or loaded. How a window
// sets it up (after setupUi, in its start-up):
//
//   m_registers = new RegisterMap(this);             // this: for dialogs and the status bar
//   m_registers->bindChip(*chips::find("QM5360_EVB_v2_0"), port);
//   m_registers->showChipRegisters(tableWidget, 0, 12);     // chip registers 0 to 12
//   m_registers->showChipRegisters(tableWidget_2, 13, 23);
//   m_registers->useChipOrder([this] { Read_MRDIAG(); });   // Read All / Write All order
//   m_registers->setChipHooks(hooks);                // console lines, refusals, a check before
//   access
//
// - The rows show the chip's address texts, names and accesses: "R" a read
//   button in column 3, "W" a write button in column 4, "RW" both;
//   TableOptions give the captions ("Read"/"Write", or "R"/"W").
// - A read puts the value into the bank and into the Data cell as a new
//   centred item, which drives the bit-field refresh (BitFieldEditor::Test)
//   before Read returns; a write sends the cell's value, puts it into the
//   bank and reads the register back. A failed read leaves cell and bank.
// - TableOptions also give the form's layout: where the address and the name
//   stand, what a Data cell shows before the first read, whether the
//   addresses may be edited (a row then reaches the address it shows, and
//   the bank keeps only values of the register's own address) and whether
//   the window makes the Write column's buttons itself; a window's own
//   frames to a row tell the bank with keep().
// - An access the chip's transport refuses sends nothing; the reason goes to
//   ChipHooks::refused, by default the console and the status line.
//   ChipHooks::ready runs before every access (the QP6470's Device ID).
// - Read All and Write All press the rows' buttons in the chip's order
//   (useChipOrder), or in the window's (setReadAllOrder(steps, afterwards)
//   with steps such as RegisterMap::steps(table, 0, 12, Press::Read)), or in
//   table order; the afterwards hook runs after the closing banner.
// - Files: the chip's form, one line per register in table order. Load
//   fills the Data cells (with every register window's refusals) and the bank
//   takes the loaded values; Save writes the Data cells as they are shown.
// - A Data cell whose value the register cannot hold (wider than its 8 or 16
//   bits, or negative) is marked and never written; Write All names such
//   rows in a message box once it is done.
// - Rows the chip does not know (a free transaction row) go through the
//   window's own functions: setTransport(read, write), adoptTable() with
//   TableOptions::byteCount, buttons made with RegMap::Create_Button(...,
//   registers, &RegisterMap::Read). A window not bound to a chip uses these
//   for all its rows, with Create_Register_Map(table, {{"0x00", "CONF0"}, ...}).
//
// The bit-field tables beside the register tables are a BitFieldEditor
// (bitfieldeditor.h) made on this engine, its rows the chip's fields
// (chipfields.h), refreshed by connecting each register table's cellChanged
// to BitFieldEditor::Test before the tables are filled:
//
//   m_fields = new BitFieldEditor(m_registers, BitFieldEditor::Variant::MultiTable, this);
//   m_fields->addTable(tableWidget_4, chipfields::rows(chip, "MRSPCT0", "MRSPCT10"));
class RegisterMap : public QObject
{
    Q_OBJECT
public:
    static constexpr int kAddressColumn = 0;
    static constexpr int kNameColumn = 1;
    static constexpr int kDataColumn = 2;
    static constexpr int kReadColumn = 3;
    static constexpr int kWriteColumn = 4;

    struct Register
    {
        QString address; // as shown, e.g. "0x0A"; parsed as hexadecimal on every access
        QString name;
        QString access = QStringLiteral("RW");
        int bytes = 1;
    };

    struct TableOptions
    {
        QString readCaption = QStringLiteral("Read");
        QString writeCaption = QStringLiteral("Write");
        // The byte count of a row when the register list does not give it;
        // no value means nothing can be sent for that row.
        std::function<std::optional<int>(int row)> byteCount;
        // Where a row's register name stands, for the engine's messages.
        int nameColumn = kNameColumn;
        // Where a row's address stands in a table the engine does not fill
        // (a form that puts the name before the address).
        int addressColumn = kAddressColumn;
        // A read sends nothing while the row's Data cell holds no number;
        // false for a table whose reads never look at the cell (an empty
        // cell is a register not read yet), so they go out whatever it holds.
        bool readNeedsNumber = true;
        // What a Data cell shows until the register is read; empty for a
        // form whose cells stay empty until then.
        QString initialData = QStringLiteral("0x00");
        // The Address cells of the chip's registers may be edited: an access
        // goes to the address the row shows, and the bank keeps a value only
        // while the row shows its register's own address.
        bool editableAddress = false;
        // False for a form whose Write column holds the window's own buttons
        // (made with RegMap::Create_Button after the table is filled).
        bool writeButtons = true;
    };

    // What a Data cell holds.
    using DataState = registerfiles::ValueState;
    using DataValue = registerfiles::Value;

    // The pressed row, as Get_Data_Read finds it.
    struct Access
    {
        QTableWidget *table = nullptr;
        int row = -1;
        quint32 Address = 0;
        quint32 Data = 0; // meaningful when dataState is Valid
        DataState dataState = DataState::NotHex;
        int bytes = 1;
    };

    // The value read, or nothing when the read failed (the cell then keeps its text).
    using ReadFunction = std::function<std::optional<quint32>(const Access &access)>;
    // Sends; changes no cell. False ends the Write before its read-back.
    using WriteFunction = std::function<bool(const Access &access)>;

    enum class Press { Read, Write };
    struct Step
    {
        QTableWidget *table = nullptr;
        int row = 0;
        Press press = Press::Read;
    };
    static QVector<Step> steps(QTableWidget *table, int first, int last, Press press);
    static QVector<Step> steps(QTableWidget *table, const QVector<int> &rows, Press press);

    struct Location
    {
        QTableWidget *table = nullptr;
        int row = -1;
        Register reg;
        explicit operator bool() const { return table != nullptr; }
    };

    explicit RegisterMap(QWidget *window);
    ~RegisterMap() override;

    // The chip binding: the engine shows the chip's registers, keeps their
    // values in a bank and reaches them through the chip's transport on the
    // link. The chip must outlive the engine (the library's catalogue does).
    void bindChip(const chips::Chip &chip, Connect *link);
    const chips::Chip *chip() const { return m_chip; }
    chips::Bank *bank() const { return m_bank.get(); }
    chips::Transport *transport() const { return m_transport.get(); }
    // Fills a register table with the bound chip's registers first to last
    // (their indexes in the chip's list), as Create_Register_Map does.
    void showChipRegisters(QTableWidget *table, int first, int last, const TableOptions &options);
    void showChipRegisters(QTableWidget *table, int first, int last);
    // The index in the chip's list of the register a row shows; -1 for none.
    int registerIndex(const QTableWidget *table, int row) const;
    // The table and row that show the chip's register of that index.
    Location locate(int index) const;
    // Read All and Write All in the chip's order.
    void useChipOrder(std::function<void()> afterReadAll = {},
                      std::function<void()> afterWriteAll = {});
    // What a window adds to the chip's accesses: a console line for each
    // value read or written (the address field sent and the value), and how
    // a refused access is shown (by default on the console and the status line).
    struct ChipHooks
    {
        // Before each access: false stops it, nothing sent (the window has
        // said why), e.g. a device address the user gave that is no address.
        std::function<bool()> ready;
        std::function<void(const chips::Register &reg, quint32 value)> read;
        std::function<void(const chips::Register &reg, quint32 address, quint32 value)> written;
        std::function<void(const QString &why)> refused;
    };
    void setChipHooks(ChipHooks hooks) { m_hooks = std::move(hooks); }
    // The console lines of the SPI register windows: "Address: 0x13 \tData
    // Read: 0x5a" and "Address: 0x93 \tData Written: 0x5a" (the address
    // field the write sent).
    static ChipHooks addressTraces();
    // A write of the chip's register of that index through its transport,
    // the bank and the hooks, as a row's button makes it but without a
    // read-back or a Data cell: whether the write went out.
    bool writeChipRegister(int index, quint32 value);
    // A value a window's own frame read from or wrote to a row of the
    // chip's registers: the bank takes it when the row shows its register's
    // own address.
    void keep(const Access &access, quint32 value);
    // The chip's register a row of the chip's registers reaches: at the
    // address the row shows in a table whose addresses may be edited.
    chips::Register rowRegister(const Access &access) const;
    // The chip's registers first to last as register table rows.
    static QVector<Register> registersOf(const chips::Chip &chip, int first, int last);

    void setTransport(ReadFunction SPI_Read, WriteFunction SPI_Write);
    void setReadAllOrder(QVector<Step> steps, std::function<void()> afterwards = {});
    void setWriteAllOrder(QVector<Step> steps, std::function<void()> afterwards = {});
    void setFileForm(registerfiles::Form form, registerfiles::Columns columns = {})
    {
        m_fileForm = form;
        m_fileColumns = columns;
    }

    // Fills one register table, its signals blocked so that no refresh runs:
    // address and name centred and read-only, Data "0x00" centred and
    // editable, buttons by access.
    void Create_Register_Map(QTableWidget *table, const QVector<Register> &registers,
                             const TableOptions &options);
    void Create_Register_Map(QTableWidget *table, const QVector<Register> &registers);
    void adoptTable(QTableWidget *table, const TableOptions &options);

    // The first row of that name, searching the tables in the order they were made.
    Location findRegister(const QString &name) const;
    int byteCount(QTableWidget *table, int row) const;

    // The Data cell read as hexadecimal and checked against the register's width.
    DataValue dataValue(QTableWidget *table, int row) const;
    static DataValue parseData(const QString &text, int bytes);
    // A new centred item with the value text; reports cellChanged at once.
    void setDataValue(QTableWidget *table, int row, quint32 value);

    QPushButton *readButton(QTableWidget *table, int row) const;
    QPushButton *writeButton(QTableWidget *table, int row) const;
    // Click the row's button; false when the row has none.
    bool pressRead(QTableWidget *table, int row);
    // What the row's Read button does, also while its table is disabled
    // (during a sweep): the value read and shown, or nothing when the row has
    // no Read button, its cell holds no number (see readNeedsNumber) or the
    // read failed. A window's own sequence (a read-modify-write) takes its
    // read-back from here.
    std::optional<quint32> readRegister(QTableWidget *table, int row);
    bool pressWrite(QTableWidget *table, int row);
    // Presses the steps' buttons in order until one's exchange gets no whole
    // reply: the rest are not pressed, the status bar says "No reply from
    // the board at REG: ACTION stopped." and the result is false.
    bool pressInTurn(const QString &action, const QVector<Step> &steps);
    // The name the row shows (its address when it has none), for messages.
    QString registerName(QTableWidget *table, int row) const;

    // Row, table, address, data and byte count of a pressed row button;
    // nothing when the button is no row button or its address is not hexadecimal.
    std::optional<Access> Get_Data_Read(const QObject *button) const;

    // Every row of the filled tables, in the order the register files use.
    QVector<registerfiles::Row> fileRows() const;

    // Beside the tables, and sending nothing: every table copies its
    // selected rows (Ctrl+C and its context menu's "Copy"), and a window's
    // File menu gets "Export C Header..." and "Recent Register Files".
    //
    // The entries the engine adds to a menu carry this property (true).
    static constexpr const char *kAddedEntry = "velbrookAddedEntry";
    // Adds the two entries and a separator to the File menu, before
    // `before` (at the end when null).
    void addFileEntries(QMenu *file, QAction *before);
    // The selected rows of a table (or its current row when none is
    // selected) as text: name, address and value tab-separated, one line
    // each, as a spreadsheet takes them.
    QString rowsText(const QTableWidget *table) const;
    // What the chip's rows show, one entry per register of the chip: the
    // Data cell's value, nothing where the cell holds none or a row shows
    // another address.
    QVector<std::optional<quint32>> shownValues() const;
    // Loads a register file whose name is known, as Load_File does with
    // the file chosen.
    void loadFileFrom(const QString &path);

public Q_SLOTS:
    void Read();
    void Write();
    void Read_All_Registers();
    void Write_All_Registers();
    void Save_File();
    void Load_File();
    // Asks for a file name ("Export C Header", "*.h") and writes the chip's
    // header with the values the tables show.
    void Export_C_Header();

private:
    struct Table
    {
        QPointer<QTableWidget> table;
        QVector<Register> registers;
        // Per row, the index of the bound chip's register; empty for a table
        // of the window's own registers.
        QVector<int> chipIndexes;
        TableOptions options;
        bool filled = false;
    };
    struct Sequence
    {
        QVector<Step> steps;
        std::function<void()> afterwards;
        bool given = false;
    };

    const Table *tableOf(const QTableWidget *table) const;
    Table &addTable(QTableWidget *table, const TableOptions &options);
    std::optional<quint32> readRow(const Access &access);
    std::optional<quint32> readChip(const chips::Register &reg, int index);
    bool writeChip(const chips::Register &reg, int index, quint32 value);
    void keepAt(int index, quint32 address, quint32 value);
    // The row's address cell read as hexadecimal.
    std::optional<quint32> rowAddress(const QTableWidget *table, int row) const;
    void tellRefusal(const QString &why);
    void showStatus(const QString &message);
    // The read of a row button's row, as its click does it.
    std::optional<quint32> readPressed(const QObject *button);
    // The texts of the rows a Write step left unwritten because their
    // registers cannot hold their values.
    // A step whose exchange gets no whole reply ends it there: the rest, and
    // the afterwards hook, are left out.
    QStringList runSequence(const QString &title, const QString &action, const Sequence &sequence,
                            Press defaultPress);
    bool press(const Step &step);
    bool cannotHold(QTableWidget *table, int row) const;
    void updateMark(QTableWidget *table, int row);
    QString faultText(QTableWidget *table, int row, const DataValue &value) const;
    // Why the register cannot hold the cell's value, e.g. "CONF1: 0x100 does
    // not fit the 8-bit register".
    QString faultReason(QTableWidget *table, int row, const DataValue &value) const;
    void installCopy(QTableWidget *table);
    // The bank takes the values of the rows a load filled.
    void keepLoaded(const QVector<registerfiles::Row> &rows, int filled);
    void rememberFile(const QString &path);
    void fillRecentMenu();

    QPointer<QWidget> m_window;
    QVector<Table> m_tables;
    ReadFunction m_read;
    WriteFunction m_write;
    Sequence m_readAll;
    Sequence m_writeAll;
    registerfiles::Form m_fileForm = registerfiles::Form::TwoColumn;
    registerfiles::Columns m_fileColumns;
    const chips::Chip *m_chip = nullptr;
    std::unique_ptr<chips::Bank> m_bank;
    std::unique_ptr<chips::Transport> m_transport;
    ChipHooks m_hooks;
    QPointer<QMenu> m_recentMenu;
};
