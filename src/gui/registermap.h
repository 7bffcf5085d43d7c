#pragma once

#include "registerfiles.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <functional>
#include <optional>

class QPushButton;
class QTableWidget;
class QWidget;

// The register map engine: register tables with a read and a write button
// per row, read all and write all, and the register files. The Data cells
// are the only copy of the register values; the engine keeps none.
//
// How a window sets it up (after setupUi, in its start-up):
//
//   m_registers = new RegisterMap(this);            // this: for dialogs and the status bar
//   m_registers->setTransport(                      // the window's wire; the engine knows none
//       [this](const RegisterMap::Access &a) { return SPI_Read(a); },   // value read, or nothing
//       [this](const RegisterMap::Access &a) { return SPI_Write(a); }); // false ends the Write
//   m_registers->Create_Register_Map(tableWidget, {{"0x00", "CONF0"}, {"0x01", "CONF1"}});
//   m_registers->Create_Register_Map(tableWidget_2, {{"0x20", "STAT", "R"}, ...});
//
// - A register is {address text, name, access, byte count}. The access
//   decides the buttons: "R" a read button in column 3, "W" a write button in
//   column 4, "RW" both; TableOptions give the captions ("Read"/"Write", or
//   "R"/"W" in the single-table windows).
// - Read All and Write All press the buttons of every row in table order
//   unless the window gives its own order: setReadAllOrder(steps, afterwards)
//   with steps such as RegisterMap::steps(table, 0, 12, Press::Read); the
//   afterwards hook runs after the closing banner (a diagnostics read).
// - Files: setFileForm(TwoColumn or ThreeColumn); the file's values go to the
//   rows of the tables in the order they were made.
// - The transport receives the pressed row's table, row, address, data and
//   byte count, parsed before anything is sent. A read that returns a value
//   has it put into the Data cell as a new centred item, which drives the
//   bit-field refresh (BitFieldEditor::Test) before Read returns.
// - A table the engine does not fill (a free transaction row) is registered
//   with adoptTable(); its buttons are made with RegMap::Create_Button(...,
//   registers, &RegisterMap::Read), and TableOptions::byteCount may say how
//   many bytes a row carries.
// - A Data cell whose value the register cannot hold (wider than its 8 or 16
//   bits, or negative) is marked and never written; Write All names such
//   rows in a message box once it is done.
//
// The bit-field tables beside the register tables are a BitFieldEditor
// (bitfieldeditor.h) made on this engine: rows of {caption, "REG[h:l]",
// options, value mapping}, refreshed by connecting each register table's
// cellChanged to BitFieldEditor::Test before the tables are filled. In short,
// for a window with three tables and bit-field tables:
//
//   using Press = RegisterMap::Press;
//   m_registers->setReadAllOrder(RegisterMap::steps(conf, 0, 12, Press::Read)
//                                    + RegisterMap::steps(spct, 0, 10, Press::Read)
//                                    + RegisterMap::steps(diags, 0, 6, Press::Read),
//                                [this] { Read_MRDIAG(); });
//   m_registers->setWriteAllOrder(... + RegisterMap::steps(diags, {3, 4}, Press::Write));
//   m_fields = new BitFieldEditor(m_registers, BitFieldEditor::Variant::MultiTable, this);
//   m_fields->addTable(tableWidget_4, {{"Duty", "SPD2[6:0]", fgt, ValueMapping::offset(4)}});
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

    // Row, table, address, data and byte count of a pressed row button;
    // nothing when the button is no row button or its address is not hexadecimal.
    std::optional<Access> Get_Data_Read(const QObject *button) const;

    // Every row of the filled tables, in the order the register files use.
    QVector<registerfiles::Row> fileRows() const;

public Q_SLOTS:
    void Read();
    void Write();
    void Read_All_Registers();
    void Write_All_Registers();
    void Save_File();
    void Load_File();

private:
    struct Table
    {
        QPointer<QTableWidget> table;
        QVector<Register> registers;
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
    // The read of a row button's row, as its click does it.
    std::optional<quint32> readPressed(const QObject *button);
    // The texts of the rows a Write step left unwritten because their
    // registers cannot hold their values.
    QStringList runSequence(const QString &title, const Sequence &sequence, Press defaultPress);
    bool press(const Step &step);
    bool cannotHold(QTableWidget *table, int row) const;
    void updateMark(QTableWidget *table, int row);
    QString faultText(QTableWidget *table, int row, const DataValue &value) const;
    // Why the register cannot hold the cell's value, e.g. "CONF1: 0x100 does
    // not fit the 8-bit register".
    QString faultReason(QTableWidget *table, int row, const DataValue &value) const;
    QString registerName(QTableWidget *table, int row) const;

    QPointer<QWidget> m_window;
    QVector<Table> m_tables;
    ReadFunction m_read;
    WriteFunction m_write;
    Sequence m_readAll;
    Sequence m_writeAll;
    registerfiles::Form m_fileForm = registerfiles::Form::TwoColumn;
    registerfiles::Columns m_fileColumns;
};
