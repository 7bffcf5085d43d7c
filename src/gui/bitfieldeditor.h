#pragma once

#include "optionlistmodel.h"
#include "valuemapping.h"

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVector>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QTableWidget;
class RegisterMap;

// A row of bit cells painted by one widget: a field's or a register's bits,
// highest first, one digit a cell, looking like a one-row table without
// headers (frame, grid, centred texts). A click on it does nothing.
class BitStrip : public QFrame
{
    Q_OBJECT
public:
    BitStrip(int cells, int cellWidth, int cellHeight, QWidget *parent = nullptr);

    int cellCount() const { return m_cells; }
    int cellWidth() const { return m_cellWidth; }
    int cellHeight() const { return m_cellHeight; }

    // Digit j goes to cell j; cells beyond the digits stay empty.
    void setDigits(const QString &digits);
    // What the cells show, one character a cell.
    QString text() const { return m_digits.left(m_cells); }
    // A null string for an empty cell.
    QString text(int cell) const;

    // Cells first .. first + count - 1 in the field's colour and font, every
    // other cell holding a digit on the shade. Until it is set, every cell
    // has the widget's own look.
    void setHighlight(int first, int count, const QColor &colour, const QFont &font,
                      const QColor &shade);
    // A cell's look; an invalid colour means the widget's own.
    QColor cellForeground(int cell) const;
    QColor cellBackground(int cell) const;
    QFont cellFont(int cell) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    // Taken, so that a click reaches neither the table holding the strip
    // nor its cell below.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    bool highlighted(int cell) const;

    int m_cells;
    int m_cellWidth;
    int m_cellHeight;
    QString m_digits;
    bool m_styled = false;
    int m_first = 0;
    int m_count = 0;
    QColor m_colour;
    QFont m_font;
    QColor m_shade;
};

// The bit-field editor: tables with one row per bit field of a register,
// kept in step with the Data cells of a RegisterMap in both directions.
//
// How a window sets it up: make it with the RegisterMap, connect each register
// table's cellChanged to Test, and once the register tables are filled,
// build the bit-field tables:
//
//   m_fields = new BitFieldEditor(m_registers, BitFieldEditor::Variant::MultiTable, this);
//   connect(tableWidget, &QTableWidget::cellChanged, m_fields, &BitFieldEditor::Test);
//   ...
//   m_fields->addTable(tableWidget_4, {
//       {"Direction", "CONF0[7:7]", {"Forward", "Reverse"}},
//       {"Start-up time", "CONF4[7:0]", BitFieldEditor::OptionList::generated(
//            "STOSC", 256, [](int k) { return QString::number(0.82 * (k + 1)); })},
//       {"Duty", "SPD2[6:0]", fgtList, ValueMapping::offset(4)},
//   });
//
// - A row is {caption (vertical header; empty keeps the form's), field
//   descriptor "REG[h:l]", options, optional value mapping}. The descriptor in
//   the table is the only record of where the field lies; it is parsed again
//   on every use, by the library's reading (chips::Field::parsePlace), and
//   REG is looked up among the RegisterMap's registers. Merging a choice
//   into the register value is chips::Field::Place::insert too.
// - Options with the same texts, or generated lists of the same name and
//   count, share one on-demand model per editor. replaceOptions gives a row
//   another list later, keeping its selection.
// - A row with an empty descriptor ({caption, QString(), {}}) is a label
//   only: its caption as the row header and empty cells; it has no combo box
//   or strips and is never refreshed or written.
// - MultiTable: four columns (combo box, Field Bits, descriptor, Register
//   Bits), value mappings, and a refresh goes to the one table holding the
//   register's fields (table_array). SingleTable: pass a TableLayout without
//   Field Bits; the refresh scans the one table and stops after the
//   register's row that ends at bit 0; Set_Value follows the register's access.
// - Field Bits and Register Bits are BitStrips: painted cells, far cheaper to
//   build than a one-row table each.
// - A row's combo box and strips are built when the row first comes into
//   view, or when asked for through comboBox(), fieldBits() or
//   registerBits(): building them for every row up front would cost more
//   than the rest of a window's start-up. Until then the row keeps what they
//   are to show (its descriptor item is there from the start). Tests and
//   windows reach a row's widgets through those three, not cellWidget().
// - Settings (trigger, highlight font, descriptor colour, write-only action)
//   are set before addTable.
class BitFieldEditor : public QObject
{
    Q_OBJECT
public:
    enum class Variant { MultiTable, SingleTable };
    // Which combo box signal starts Set_Value.
    enum class Trigger { Activated, CurrentIndexChanged };

    // The mask of a field w bits wide is resource[w - 1] (for w up to 16;
    // the editor itself places and merges fields with chips::Field::Place,
    // which takes fields up to 32 bits).
    static constexpr quint32 resource[16]
        = {1, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};

    class OptionList
    {
    public:
        // No options: what a label-only row gives.
        OptionList() = default;
        OptionList(const QStringList &texts);
        OptionList(std::initializer_list<QString> texts);
        // A list whose texts are made on demand. Lists of the same name and
        // count share a model, so the name must stand for the generator:
        // two generators of one name and count must make the same texts.
        static OptionList generated(const QString &name, int count,
                                    OptionListModel::Generator text);

        int count() const { return m_count; }
        // Option k's text (made now for a generated list); empty beyond the list.
        QString text(int k) const;

    private:
        friend class BitFieldEditor;
        QString m_key;
        QStringList m_texts;
        int m_count = 0;
        OptionListModel::Generator m_text;
    };

    struct FieldRow
    {
        QString caption;
        QString descriptor;
        OptionList options;
        std::optional<ValueMapping> mapping = std::nullopt;
    };

    // Columns of a bit-field table; -1 for a strip the table does not have.
    struct TableLayout
    {
        int fieldBitsColumn = 1;
        int descriptorColumn = 2;
        int registerBitsColumn = 3;
        int registerBitsWidth = 410; // 0 leaves the form's width
        static TableLayout fourColumns() { return {}; }
        static TableLayout threeColumns() { return {-1, 1, 2, 0}; }
    };

    // A row's field as Get_Bit_Info finds it.
    struct BitInfo
    {
        QString Reg;
        int BitLength = 0;
        int bitNo = 0; // upper bit
        int lowBit = 0;
        QTableWidget *Reg_table = nullptr; // nullptr when no register table holds Reg
        int Reg_row = -1;
        quint32 index = 0; // the option mapped to a field value
        QString RW_Fun;
        int Num_of_Bytes = 1;
    };

    struct Settings
    {
        Trigger trigger = Trigger::Activated;
        // The look of a field's bits in Register Bits.
        QFont highlightFont;
        // A colour for some descriptors (read-only registers shown in blue).
        std::function<std::optional<QColor>(const QString &descriptor)> descriptorColor;
        // What a choice on a register without read access does (single-table).
        std::function<void(const BitInfo &info, int index)> writeOnly;
    };

    BitFieldEditor(RegisterMap *registers, Variant variant, QObject *parent = nullptr);
    ~BitFieldEditor() override;

    Variant variant() const { return m_variant; }
    Settings &settings() { return m_settings; }

    // Builds the rows of one bit-field table, its signals blocked.
    void addTable(QTableWidget *table, const QVector<FieldRow> &rows, const TableLayout &layout);
    // The four-column layout.
    void addTable(QTableWidget *table, const QVector<FieldRow> &rows);

    // Gives a built row a new option list (a scale the user sets renames
    // the options). The row keeps its selected index when the new list has
    // it, and shows none otherwise; nothing is sent or refreshed.
    void replaceOptions(QTableWidget *table, int row, const OptionList &options);

    // A table not given to addTable gets the four-column layout.
    void SingleBit_Abstract(QTableWidget *table, int row, const OptionList &boxInfo,
                            const QString &RegName,
                            const std::optional<ValueMapping> &mapping = std::nullopt);
    std::optional<BitInfo> Get_Bit_Info(int index, QTableWidget *table, int row) const;
    void Display_Field_Bits(quint32 value, int BitLength, int row, QTableWidget *table);
    // data: the register value in binary, highest bit first, 8 digits per byte.
    void Abstract_Update(QTableWidget *Abstract_table, const QString &data, int i);

    // What Test and Set_Value do, for callers that know the table.
    void refresh(QTableWidget *registerTable, int row);
    void setValue(QTableWidget *table, int row, int index);

    // For each bit-field table, the descriptors of its rows.
    QList<QStringList> table_array() const;
    // The bit-field tables, in the order of table_array().
    QVector<QTableWidget *> tables() const;

    // The row's widgets, built now if they were not yet.
    QComboBox *comboBox(QTableWidget *table, int row);
    BitStrip *fieldBits(QTableWidget *table, int row);
    BitStrip *registerBits(QTableWidget *table, int row);

    // The shared model of an option list.
    OptionListModel *model(const OptionList &options);

    static QString binary(quint32 value, int digits);

public Q_SLOTS:
    void Set_Value(int index);
    void Test(int r, int c);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct RowState;
    struct FieldTable;

    FieldTable *tableOf(const QTableWidget *table) const;
    FieldTable &ensureTable(QTableWidget *table, const TableLayout &layout);
    void buildVisibleRows(FieldTable &ft);
    void buildRow(FieldTable &ft, int row);
    void showFieldBits(FieldTable &ft, int row, const QString &digits);
    void showRegisterBits(FieldTable &ft, int row, const QString &digits, int first, int count);
    void paintFieldBits(RowState &rs);
    void paintRegisterBits(RowState &rs);
    void setValueMulti(FieldTable &ft, int row, const BitInfo &info);
    void setValueSingle(FieldTable &ft, int row, const BitInfo &info, int index);
    void dropUnusedModel(OptionListModel *model);

    RegisterMap *m_registers;
    Variant m_variant;
    Settings m_settings;
    std::vector<std::unique_ptr<FieldTable>> m_tables;
    QHash<QString, int> m_tableOfRegister;
    QHash<QString, OptionListModel *> m_models;
};
