#include "bitfieldeditor.h"

#include "chip.h"
#include "comboboxstyle.h"
#include "registermap.h"
#include "windowfit.h"
#include "replywatch.h"

#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOption>
#include <QTableWidget>

namespace {

// What a choice in a bit-field row does, as its stop message names it.
const QString kFieldChange = QStringLiteral("Bit-field change");

constexpr int kComboColumn = 0;

// What hovering a field's setting tells: the bits it sets.
QString fieldTip(const BitFieldEditor::BitInfo &info)
{
    if (info.BitLength == 1)
        return QStringLiteral("%1 bit %2").arg(info.Reg).arg(info.bitNo);
    return QStringLiteral("%1 bits %2 to %3 (%4 bits)")
        .arg(info.Reg)
        .arg(info.bitNo)
        .arg(info.lowBit)
        .arg(info.BitLength);
}
// Where a row's field lies, as Get_Bit_Info read it from the descriptor.
chips::Field::Place place(const BitFieldEditor::BitInfo &info)
{
    return {info.Reg, info.bitNo, info.lowBit};
}

// A field that reaches beyond its register's bits (a table naming bit 9 of
// an 8-bit register) is merged into nothing: the value would be wider than
// the register and change bits it does not have.
bool fitsRegister(const BitFieldEditor::BitInfo &info)
{
    return place(info).fits(8 * info.Num_of_Bytes);
}

// The combo boxes size themselves by this many characters instead of by
// their longest option, which with long lists would mean making every text.
constexpr int kMinimumContentsLength = 8;
constexpr int kFieldBitsRowHeight = 23;
// Shared out among the field's cells in whole pixels: a 3-bit field gets cells 46 wide, a 16-bit
// field cells 8 wide.
constexpr int kFieldBitsWidth = 140;
constexpr int kRegisterBitSize = 25;
const QColor kFieldBitColour(255, 0, 0);
const QColor kOtherBitBackground(100, 100, 150);

// A descriptor as the table cell holds it, read by the library's one
// reading of "REG[h:l]" (chips::Field), so that the windows and the library
// never place a field differently.
std::optional<chips::Field::Place> parseDescriptor(const QString &text)
{
    return chips::Field::parsePlace(text);
}

} // namespace

// One row's widgets, and what they show while they are not built.
struct BitFieldEditor::RowState
{
    // True for a row that has a descriptor. The widgets may still be missing: they are made by
    // buildRow, which skips rows where this is false.
    bool built = false;
    // Owned by the editor and shared by the rows whose option lists have the same key.
    OptionListModel *options = nullptr;
    std::optional<ValueMapping> mapping;
    // 0 means that the row gets no field strip.
    int fieldCells = 0;
    int registerCells = 8;
    // Guarded pointers, because the table owns its cell widgets: once one is deleted its pointer
    // turns null, and buildRow makes a new one.
    QPointer<QComboBox> combo;
    QPointer<BitStrip> fieldBits;
    QPointer<BitStrip> registerBits;
    // The option a box starts with when it is built; -1 shows none.
    int comboIndex = 0;
    QString fieldDigits;
    QString registerDigits;
    // Set once the register's value is shown.
    bool highlight = false;
    // Counted from the left end of registerDigits, so from the register's highest bit, not from
    // bit 0.
    int highlightFirst = 0;
    int highlightCount = 0;
};

// One table and its described rows. The lists rows and descriptors grow together and share the row
// number as index.
struct BitFieldEditor::FieldTable
{
    QPointer<QTableWidget> table;
    TableLayout layout;
    QVector<RowState> rows;
    QStringList descriptors;
};

// The cell size includes the grid line on the right and bottom, so a cell of 25 by 25 leaves 24 by
// 24 for background and digit.
BitStrip::BitStrip(int cells, int cellWidth, int cellHeight, QWidget *parent)
    : QFrame(parent), m_cells(cells), m_cellWidth(cellWidth), m_cellHeight(cellHeight)
{
    // The frame and background of an item view.
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

void BitStrip::setDigits(const QString &digits)
{
    // A refresh that brings the same digits costs no repaint.
    if (digits == m_digits)
        return;
    m_digits = digits;
    update();
}

// A cell without a digit gives a null string, which the colour and font getters below test to
// leave such cells plain.
QString BitStrip::text(int cell) const
{
    if (cell < 0 || cell >= m_cells || cell >= m_digits.size())
        return {};
    return m_digits.mid(cell, 1);
}

void BitStrip::setHighlight(int first, int count, const QColor &colour, const QFont &font,
                            const QColor &shade)
{
    // Testing m_styled lets the first call through even if its values happen to equal the initial
    // ones; from then on the digits outside the range are shaded.
    if (m_styled && first == m_first && count == m_count && colour == m_colour && font == m_font
        && shade == m_shade)
        return;
    m_styled = true;
    m_first = first;
    m_count = count;
    m_colour = colour;
    m_font = font;
    m_shade = shade;
    update();
}

bool BitStrip::highlighted(int cell) const
{
    // The range is half open: first 2 with count 3 covers cells 2, 3 and 4.
    return m_styled && cell >= m_first && cell < m_first + m_count;
}

// An invalid colour means that the cell has none of its own; paintEvent then uses the palette's
// text colour, or for the background fills nothing.
QColor BitStrip::cellForeground(int cell) const
{
    return !text(cell).isNull() && highlighted(cell) ? m_colour : QColor();
}

QColor BitStrip::cellBackground(int cell) const
{
    return !text(cell).isNull() && m_styled && !highlighted(cell) ? m_shade : QColor();
}

QFont BitStrip::cellFont(int cell) const
{
    return !text(cell).isNull() && highlighted(cell) ? m_font : font();
}

void BitStrip::paintEvent(QPaintEvent *event)
{
    {
        // The inner block ends this painter before QFrame::paintEvent opens its own, as a widget
        // may have only one active painter at a time.
        QPainter painter(this);
        const QRect area = contentsRect();
        painter.setClipRect(area);
        // Each cell as an item view draws it: background and text inside
        // the grid line on its right and bottom.
        const QString shown = text();
        for (int j = 0; j < shown.size(); ++j) {
            // With cells 25 wide, cell 2 fills x from 50 to 73 and its grid line is drawn at 74,
            // counted from the area's left edge.
            const QRect cell(area.left() + j * m_cellWidth, area.top(), m_cellWidth - 1,
                             m_cellHeight - 1);
            if (const QColor background = cellBackground(j); background.isValid())
                painter.fillRect(cell, background);
            const QColor foreground = cellForeground(j);
            painter.setPen(foreground.isValid() ? foreground : palette().color(QPalette::Text));
            // Whatever the highlight font leaves unset, such as the family, is taken from the
            // widget's own font.
            painter.setFont(cellFont(j).resolve(font()));
            painter.drawText(cell, Qt::AlignCenter, shown.at(j));
        }
        QStyleOption option;
        option.initFrom(this);
        // The style hands back the grid colour as an int holding an ARGB value, hence the
        // conversion.
        painter.setPen(QColor::fromRgba(
            QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this))));
        const int bottom = area.top() + m_cellHeight - 1;
        painter.drawLine(area.left(), bottom, area.left() + m_cells * m_cellWidth - 1, bottom);
        // Runs over the cells rather than the digits, so a strip that has no value yet still shows
        // its full grid.
        for (int j = 1; j <= m_cells; ++j) {
            const int x = area.left() + j * m_cellWidth - 1;
            painter.drawLine(x, area.top(), x, bottom);
        }
    }
    QFrame::paintEvent(event);
}

// Accepting the event here and in the two handlers below keeps it from travelling on to the
// table's viewport, which would treat it as a click on the cell underneath.
void BitStrip::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void BitStrip::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void BitStrip::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

// The separator keeps lists apart whose texts run together alike: {"ab", "c"} and {"a", "bc"} get
// different keys.
BitFieldEditor::OptionList::OptionList(const QStringList &texts)
    : m_key(texts.join(QChar(0x1f))), m_texts(texts), m_count(texts.size())
{ }

BitFieldEditor::OptionList::OptionList(std::initializer_list<QString> texts)
    : OptionList(QStringList(texts))
{ }

// The text function is not part of the key. One name must therefore stand for one function: a
// second function under the same name and count would get the model made for the first.
BitFieldEditor::OptionList BitFieldEditor::OptionList::generated(const QString &name, int count,
                                                                 OptionListModel::Generator text)
{
    OptionList list;
    // A prefix no list of plain texts can start with keeps the two kinds
    // apart; the count is part of the key, so that a 7-bit list never takes
    // the model of a 1-bit list of the same name.
    list.m_key = QChar(0x1e) + name + QChar(0x1f) + QString::number(count);
    list.m_count = count;
    list.m_text = std::move(text);
    return list;
}

QString BitFieldEditor::OptionList::text(int k) const
{
    if (k < 0 || k >= m_count)
        return {};
    return m_text ? m_text(k) : m_texts.at(k);
}

BitFieldEditor::BitFieldEditor(RegisterMap *registers, Variant variant, QObject *parent)
    : QObject(parent), m_registers(registers), m_variant(variant)
{
    if (variant == Variant::MultiTable) {
        m_settings.highlightFont = QFont(QStringLiteral("Arial"), 10, QFont::Bold);
    } else {
        // No family is set here, so the strip's own family remains when paintEvent resolves the
        // font.
        m_settings.highlightFont = QFont();
        m_settings.highlightFont.setPointSize(10);
        m_settings.highlightFont.setBold(true);
    }
}

// Defined here because deleting the FieldTable objects held by m_tables needs their complete type,
// which this file alone has.
BitFieldEditor::~BitFieldEditor() = default;

// Gives lists with equal keys one common model. The lookup inserts a null entry for a new key, and
// the reference lets the new model go straight into it.
OptionListModel *BitFieldEditor::model(const OptionList &options)
{
    OptionListModel *&model = m_models[options.m_key];
    if (!model) {
        model = options.m_text ? new OptionListModel(options.m_count, options.m_text, this)
                               : new OptionListModel(options.m_texts, this);
    }
    return model;
}

// The result has exactly the asked number of digits: binary(5, 8) is "00000101", and binary(300,
// 8) is cut to 44, "00101100". The mask is needed because rightJustified pads but does not shorten
// here.
QString BitFieldEditor::binary(quint32 value, int digits)
{
    // Shifting a 32-bit one by 32 would be undefined, and a full-width value needs no mask anyway.
    if (digits < 32)
        value &= (quint32(1) << digits) - 1;
    return QString::number(value, 2).rightJustified(digits, QLatin1Char('0'));
}

BitFieldEditor::FieldTable *BitFieldEditor::tableOf(const QTableWidget *table) const
{
    for (const auto &ft : m_tables) {
        if (ft->table == table)
            return ft.get();
    }
    return nullptr;
}

// The layout counts only for a table seen for the first time. That way SingleBit_Abstract, which
// passes the default one, leaves a layout set by addTable alone.
BitFieldEditor::FieldTable &BitFieldEditor::ensureTable(QTableWidget *table,
                                                        const TableLayout &layout)
{
    if (FieldTable *ft = tableOf(table))
        return *ft;
    auto ft = std::make_unique<FieldTable>();
    ft->table = table;
    ft->layout = layout;
    // Rows build their widgets as they come into view.
    table->viewport()->installEventFilter(this);
    // The connections may keep this pointer: moving the unique_ptr into m_tables leaves the
    // FieldTable itself where it is.
    FieldTable *raw = ft.get();
    // Scrolling and changed row heights bring rows into view without a show or resize of the
    // viewport, so the event filter alone would miss them.
    connect(table->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this, raw] { buildVisibleRows(*raw); });
    connect(table->verticalHeader(), &QHeaderView::sectionResized, this,
            [this, raw] { buildVisibleRows(*raw); });
    m_tables.push_back(std::move(ft));
    return *raw;
}

void BitFieldEditor::addTable(QTableWidget *table, const QVector<FieldRow> &rows,
                              const TableLayout &layout)
{
    FieldTable &ft = ensureTable(table, layout);
    ft.layout = layout;
    {
        // Filling the cells would otherwise send the table's change signals for rows that are only
        // half set up.
        const QSignalBlocker blocker(table);
        // Only grows the table; rows beyond the given ones stay as they are.
        if (table->rowCount() < rows.size())
            table->setRowCount(rows.size());
        for (int row = 0; row < rows.size(); ++row) {
            const FieldRow &r = rows[row];
            if (!r.caption.isEmpty())
                table->setVerticalHeaderItem(row, new QTableWidgetItem(r.caption));
            SingleBit_Abstract(table, row, r.options, r.descriptor, r.mapping);
        }
    }
    // Does nothing while the table is hidden; the event filter builds the rows when it is shown.
    buildVisibleRows(ft);
}

void BitFieldEditor::addTable(QTableWidget *table, const QVector<FieldRow> &rows)
{
    addTable(table, rows, TableLayout::fourColumns());
}

void BitFieldEditor::SingleBit_Abstract(QTableWidget *table, int row, const OptionList &boxInfo,
                                        const QString &RegName,
                                        const std::optional<ValueMapping> &mapping)
{
    FieldTable &ft = ensureTable(table, TableLayout::fourColumns());
    if (table->rowCount() <= row)
        table->setRowCount(row + 1);
    if (ft.rows.size() <= row) {
        ft.rows.resize(row + 1);
        ft.descriptors.reserve(row + 1);
        while (ft.descriptors.size() <= row)
            ft.descriptors << QString();
    }

    // A rebuilt row's old widgets go through the view, which forgets them
    // (deleting one behind its back leaves the view to show a dead widget).
    RowState &rs = ft.rows[row];
    if (rs.combo)
        table->removeCellWidget(row, kComboColumn);
    if (rs.fieldBits)
        table->removeCellWidget(row, ft.layout.fieldBitsColumn);
    if (rs.registerBits)
        table->removeCellWidget(row, ft.layout.registerBitsColumn);
    rs = RowState();
    ft.descriptors[row] = RegName;
    // A row without a descriptor is a label only: its caption and empty
    // cells, never built, refreshed or written.
    if (RegName.isEmpty()) {
        delete table->takeItem(row, ft.layout.descriptorColumn);
        return;
    }

    auto *descriptor = new QTableWidgetItem(RegName);
    descriptor->setTextAlignment(Qt::AlignCenter);
    if (m_settings.descriptorColor) {
        if (const auto colour = m_settings.descriptorColor(RegName))
            descriptor->setForeground(*colour);
    }
    table->setItem(row, ft.layout.descriptorColumn, descriptor);

    rs.built = true;
    rs.options = model(boxInfo);
    rs.mapping = mapping;
    const auto info = Get_Bit_Info(0, table, row);
    rs.fieldCells = ft.layout.fieldBitsColumn >= 0 && info ? info->BitLength : 0;
    if (info)
        descriptor->setToolTip(fieldTip(*info));
    // The column keeps the form's width; a descriptor it cuts shows whole in
    // its tooltip, above its bits.
    windowfit::tipClippedTexts(table, row, ft.layout.descriptorColumn);
    rs.registerCells = 8 * (info ? info->Num_of_Bytes : 1);
    if (ft.layout.registerBitsWidth > 0)
        table->setColumnWidth(ft.layout.registerBitsColumn, ft.layout.registerBitsWidth);

    // The field-to-table map: the first table that holds a field of a
    // register is the one its refreshes go to.
    if (const auto d = parseDescriptor(RegName); d && !m_tableOfRegister.contains(d->reg)) {
        for (size_t i = 0; i < m_tables.size(); ++i) {
            if (m_tables[i].get() == &ft)
                m_tableOfRegister.insert(d->reg, int(i));
        }
    }

    if (table->isVisible())
        buildVisibleRows(ft);
}

// Gives a described row another option list while keeping its selected index where possible. The
// register is neither read nor written.
void BitFieldEditor::replaceOptions(QTableWidget *table, int row, const OptionList &options)
{
    FieldTable *ft = tableOf(table);
    if (!ft || row < 0 || row >= ft->rows.size() || !ft->rows[row].built)
        return;
    RowState &rs = ft->rows[row];
    OptionListModel *old = rs.options;
    rs.options = model(options);
    // Equal keys lead to the same model, so the box already shows this list.
    if (rs.options == old)
        return;
    // An index the new list does not have leaves the box showing none, as a
    // refresh to such a value does.
    const int index = rs.combo ? rs.combo->currentIndex() : rs.comboIndex;
    // Index 5 in a new list of four options becomes -1.
    rs.comboIndex = index < rs.options->count() ? index : -1;
    if (rs.combo) {
        // setModel moves the current index by itself; unblocked, that would reach Set_Value under
        // the currentIndexChanged trigger and write to the register.
        const QSignalBlocker blocker(rs.combo);
        rs.combo->setModel(rs.options);
        rs.combo->setCurrentIndex(rs.comboIndex);
    }
    // Last, because the row and its box must have let go of the old model before it is searched
    // for and deleted.
    dropUnusedModel(old);
}

// A list replaced again and again (a scale the user sets) would otherwise
// keep every model it ever had.
void BitFieldEditor::dropUnusedModel(OptionListModel *model)
{
    // Looks through every table, as rows anywhere may share the model through an equal list.
    for (const auto &ft : m_tables) {
        for (const RowState &rs : ft->rows) {
            if (rs.options == model)
                return;
        }
    }
    // The map entry goes before the model does; otherwise model() would later return a dangling
    // pointer for the same key. The loop must stop after erase, which invalidates the iterator.
    for (auto it = m_models.begin(); it != m_models.end(); ++it) {
        if (it.value() == model) {
            m_models.erase(it);
            break;
        }
    }
    delete model;
}

std::optional<BitFieldEditor::BitInfo> BitFieldEditor::Get_Bit_Info(int index, QTableWidget *table,
                                                                    int row) const
{
    const FieldTable *ft = tableOf(table);
    const int column = ft ? ft->layout.descriptorColumn : 2;
    const QTableWidgetItem *item = table ? table->item(row, column) : nullptr;
    if (!item)
        return std::nullopt;
    const auto d = parseDescriptor(item->text());
    if (!d)
        return std::nullopt;

    BitInfo info;
    info.Reg = d->reg;
    info.BitLength = d->width();
    info.bitNo = d->high;
    info.lowBit = d->low;
    if (const RegisterMap::Location where = m_registers->findRegister(d->reg)) {
        info.Reg_table = where.table;
        info.Reg_row = where.row;
        info.RW_Fun = where.reg.access;
        info.Num_of_Bytes = qMax(1, where.reg.bytes);
    }
    const RowState *rs = ft && row >= 0 && row < ft->rows.size() ? &ft->rows[row] : nullptr;
    info.index = rs && rs->mapping ? rs->mapping->value(index) : quint32(index);
    return info;
}

void BitFieldEditor::Display_Field_Bits(quint32 value, int BitLength, int row, QTableWidget *table)
{
    FieldTable *ft = tableOf(table);
    if (!ft || row < 0 || row >= ft->rows.size() || BitLength < 1)
        return;
    showFieldBits(*ft, row, binary(value, BitLength));
}

// Makes row i follow a register value given as binary text, highest bit first. A row whose field
// does not lie inside that text is left alone.
void BitFieldEditor::Abstract_Update(QTableWidget *Abstract_table, const QString &data, int i)
{
    FieldTable *ft = tableOf(Abstract_table);
    if (!ft || i < 0 || i >= ft->rows.size())
        return;
    const auto info = Get_Bit_Info(0, Abstract_table, i);
    if (!info)
        return;
    // Bit 0 is the last character. For "10110100" and a field [5:3], first is 8 - 1 - 5 = 2, and
    // the three digits from there, "110", give v = 6.
    const int first = data.size() - 1 - info->bitNo;
    if (first < 0 || first + info->BitLength > data.size())
        return;
    const quint32 v = data.mid(first, info->BitLength).toUInt(nullptr, 2);

    RowState &rs = ft->rows[i];
    const std::optional<int> option
        = rs.mapping ? rs.mapping->option(v) : std::optional<int>(int(v));
    // A value the row's mapping does not know (a gain that is no gain code)
    // leaves the row showing what it showed.
    if (!option)
        return;
    // Blocked, so that following the chip never writes to it; an option the
    // list does not have leaves the box showing none.
    rs.comboIndex = *option;
    if (rs.combo) {
        const QSignalBlocker blocker(rs.combo);
        rs.combo->setCurrentIndex(*option);
    }
    // Shows the digits of the option in the box, taken back through the mapping, while the
    // register strip below shows the text exactly as it came in.
    if (ft->layout.fieldBitsColumn >= 0)
        showFieldBits(*ft, i, binary(rs.mapping ? rs.mapping->value(*option) : v, info->BitLength));
    showRegisterBits(*ft, i, data, first, info->BitLength);
}

// The register table is known only through sender(), so this has to be run by a signal of that
// table. The column does not matter: a signal for any cell refreshes the whole row's register.
void BitFieldEditor::Test(int r, int c)
{
    Q_UNUSED(c)
    if (auto *table = qobject_cast<QTableWidget *>(sender()))
        refresh(table, r);
}

void BitFieldEditor::refresh(QTableWidget *registerTable, int row)
{
    const QTableWidgetItem *nameItem = registerTable->item(row, RegisterMap::kNameColumn);
    if (!nameItem || m_tables.empty())
        return;
    const QString name = nameItem->text();
    // A cell that holds no value the register can hold (text that is no
    // number, a negative number, a value too wide) refreshes nothing: the
    // rows keep showing the last value the register really had.
    const RegisterMap::DataValue value = m_registers->dataValue(registerTable, row);
    if (!value.valid())
        return;
    const RegisterMap::Location where = m_registers->findRegister(name);
    const int bytes = where ? qMax(1, where.reg.bytes) : 1;
    const QString data = binary(value.value, 8 * bytes);

    if (m_variant == Variant::MultiTable) {
        const int index = m_tableOfRegister.value(name, -1);
        if (index < 0)
            return;
        FieldTable &ft = *m_tables[size_t(index)];
        for (int i = 0; i < ft.rows.size(); ++i) {
            const QTableWidgetItem *item = ft.table->item(i, ft.layout.descriptorColumn);
            const auto d = item ? parseDescriptor(item->text()) : std::nullopt;
            if (d && d->reg == name)
                Abstract_Update(ft.table, data, i);
        }
        return;
    }

    // One table; a register's rows end with the field that ends at bit 0.
    FieldTable &ft = *m_tables.front();
    for (int i = 0; i < ft.rows.size(); ++i) {
        const QTableWidgetItem *item = ft.table->item(i, ft.layout.descriptorColumn);
        const auto d = item ? parseDescriptor(item->text()) : std::nullopt;
        if (!d || d->reg != name)
            continue;
        Abstract_Update(ft.table, data, i);
        if (d->low == 0)
            return;
    }
}

// Relies on what buildRow set up: the row number in the box's object name, and the table as the
// parent of the viewport the box sits in.
void BitFieldEditor::Set_Value(int index)
{
    auto *combo = qobject_cast<QComboBox *>(sender());
    if (!combo || !combo->parent())
        return;
    bool ok = false;
    const int row = combo->objectName().toInt(&ok, 10);
    auto *table = qobject_cast<QTableWidget *>(combo->parent()->parent());
    if (ok && table)
        setValue(table, row, index);
}

void BitFieldEditor::setValue(QTableWidget *table, int row, int index)
{
    FieldTable *ft = tableOf(table);
    // A negative index is a box showing no option and must not reach the register.
    if (!ft || index < 0 || row < 0 || row >= ft->rows.size())
        return;
    const auto info = Get_Bit_Info(index, table, row);
    if (!info)
        return;
    if (m_variant == Variant::MultiTable)
        setValueMulti(*ft, row, *info);
    else
        setValueSingle(*ft, row, *info, index);
}

void BitFieldEditor::setValueMulti(FieldTable &ft, int row, const BitInfo &info)
{
    if (ft.layout.fieldBitsColumn >= 0)
        Display_Field_Bits(info.index, info.BitLength, row, ft.table);
    if (!info.Reg_table || !fitsRegister(info))
        return;
    // The read brings the chip's value into the Data cell (and refreshes
    // this register's rows); a failed read leaves the cell's value to merge
    // into, unless the board did not answer: then nothing more goes to it.
    ReplyRun run(m_registers, kFieldChange);
    m_registers->pressRead(info.Reg_table, info.Reg_row);
    if (!run.answered(info.Reg))
        return;
    const RegisterMap::DataValue d = m_registers->dataValue(info.Reg_table, info.Reg_row);
    if (!d.valid())
        return;
    const quint32 merged = place(info).insert(d.value, info.index);
    m_registers->setDataValue(info.Reg_table, info.Reg_row, merged);
    m_registers->pressWrite(info.Reg_table, info.Reg_row);
    run.answered(info.Reg);
    const int bits = 8 * info.Num_of_Bytes;
    showRegisterBits(ft, row, binary(merged, bits), bits - 1 - info.bitNo, info.BitLength);
}

void BitFieldEditor::setValueSingle(FieldTable &ft, int row, const BitInfo &info, int index)
{
    if (!info.Reg_table || !fitsRegister(info))
        return;
    ReplyRun run(m_registers, kFieldChange);
    if (info.RW_Fun.contains(QLatin1Char('R'))) {
        m_registers->pressRead(info.Reg_table, info.Reg_row);
        if (!run.answered(info.Reg))
            return;
        if (info.RW_Fun.contains(QLatin1Char('W'))) {
            const RegisterMap::DataValue d = m_registers->dataValue(info.Reg_table, info.Reg_row);
            if (!d.valid())
                return;
            const quint32 merged = place(info).insert(d.value, info.index);
            m_registers->setDataValue(info.Reg_table, info.Reg_row, merged);
            m_registers->pressWrite(info.Reg_table, info.Reg_row);
        }
    } else if (m_settings.writeOnly) {
        m_settings.writeOnly(info, index);
    }
    run.answered(info.Reg);
    // The value the register holds now: read back, or just read.
    const RegisterMap::DataValue d = m_registers->dataValue(info.Reg_table, info.Reg_row);
    if (!d.valid())
        return;
    const int bits = 8 * info.Num_of_Bytes;
    showRegisterBits(ft, row, binary(d.value, bits), bits - 1 - info.bitNo, info.BitLength);
}

// One list per table, in the order the tables were added; rows without a descriptor give empty
// strings, so positions match row numbers.
QList<QStringList> BitFieldEditor::table_array() const
{
    QList<QStringList> result;
    for (const auto &ft : m_tables)
        result << ft->descriptors;
    return result;
}

QVector<QTableWidget *> BitFieldEditor::tables() const
{
    QVector<QTableWidget *> result;
    for (const auto &ft : m_tables)
        result << ft->table.data();
    return result;
}

// Builds the row first if needed, so this also works for rows out of view. A row without a
// descriptor gives nullptr.
QComboBox *BitFieldEditor::comboBox(QTableWidget *table, int row)
{
    FieldTable *ft = tableOf(table);
    if (!ft || row < 0 || row >= ft->rows.size())
        return nullptr;
    buildRow(*ft, row);
    return ft->rows[row].combo;
}

// Also nullptr where the row has no field cells.
BitStrip *BitFieldEditor::fieldBits(QTableWidget *table, int row)
{
    FieldTable *ft = tableOf(table);
    if (!ft || row < 0 || row >= ft->rows.size())
        return nullptr;
    buildRow(*ft, row);
    return ft->rows[row].fieldBits;
}

BitStrip *BitFieldEditor::registerBits(QTableWidget *table, int row)
{
    FieldTable *ft = tableOf(table);
    if (!ft || row < 0 || row >= ft->rows.size())
        return nullptr;
    buildRow(*ft, row);
    return ft->rows[row].registerBits;
}

// Only looks on: the event goes its normal way afterwards. Show is what gives rows added to a
// hidden table their widgets.
bool BitFieldEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::Resize) {
        for (const auto &ft : m_tables) {
            if (ft->table && ft->table->viewport() == watched) {
                buildVisibleRows(*ft);
                break;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void BitFieldEditor::buildVisibleRows(FieldTable &ft)
{
    QTableWidget *table = ft.table;
    if (!table || !table->isVisible() || ft.rows.isEmpty())
        return;
    int first = table->rowAt(0);
    int last = table->rowAt(table->viewport()->height() - 1);
    // rowAt gives -1 where no row lies: the first row is then taken as 0, and a table that ends
    // above the viewport's bottom counts as visible to its end.
    if (first < 0)
        first = 0;
    if (last < 0)
        last = ft.rows.size() - 1;
    // The table may have more rows than were described, and those have no RowState.
    last = qMin(last, ft.rows.size() - 1);
    for (int row = first; row <= last; ++row) {
        if (!table->isRowHidden(row))
            buildRow(ft, row);
    }
}

void BitFieldEditor::buildRow(FieldTable &ft, int row)
{
    RowState &rs = ft.rows[row];
    if (!rs.built || !ft.table)
        return;
    if (!rs.combo) {
        auto *combo = new QComboBox;
        combo->setObjectName(QString::number(row));
        // The model first: the size policy makes the box's list view, which
        // would otherwise take the box's own empty model and then this one.
        combo->setModel(rs.options);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(kMinimumContentsLength);
        combo->setStyle(ComboBoxStyle::shared());
        if (auto *list = qobject_cast<QListView *>(combo->view()))
            list->setUniformItemSizes(true);
        if (rs.comboIndex != combo->currentIndex()) {
            const QSignalBlocker blocker(combo);
            combo->setCurrentIndex(rs.comboIndex);
        }
        if (const QTableWidgetItem *descriptor = ft.table->item(row, ft.layout.descriptorColumn))
            combo->setToolTip(descriptor->toolTip());
        rs.combo = combo;
        ft.table->setCellWidget(row, kComboColumn, combo);
        if (m_settings.trigger == Trigger::Activated)
            connect(combo, QOverload<int>::of(&QComboBox::activated), this,
                    &BitFieldEditor::Set_Value);
        else
            connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                    &BitFieldEditor::Set_Value);
    }
    if (rs.fieldCells > 0 && !rs.fieldBits) {
        rs.fieldBits
            = new BitStrip(rs.fieldCells, kFieldBitsWidth / rs.fieldCells, kFieldBitsRowHeight);
        paintFieldBits(rs);
        ft.table->setCellWidget(row, ft.layout.fieldBitsColumn, rs.fieldBits);
    }
    if (!rs.registerBits && ft.layout.registerBitsColumn >= 0) {
        rs.registerBits = new BitStrip(rs.registerCells, kRegisterBitSize, kRegisterBitSize);
        paintRegisterBits(rs);
        ft.table->setCellWidget(row, ft.layout.registerBitsColumn, rs.registerBits);
    }
}

// Remembers the digits first, so a row not built yet shows them once it is.
void BitFieldEditor::showFieldBits(FieldTable &ft, int row, const QString &digits)
{
    RowState &rs = ft.rows[row];
    rs.fieldDigits = digits;
    if (rs.fieldBits)
        paintFieldBits(rs);
}

void BitFieldEditor::showRegisterBits(FieldTable &ft, int row, const QString &digits, int first,
                                      int count)
{
    RowState &rs = ft.rows[row];
    rs.registerDigits = digits;
    rs.highlight = true;
    rs.highlightFirst = first;
    rs.highlightCount = count;
    if (rs.registerBits)
        paintRegisterBits(rs);
}

// Needs an existing strip; callers test or create it first.
void BitFieldEditor::paintFieldBits(RowState &rs)
{
    rs.fieldBits->setDigits(rs.fieldDigits);
}

void BitFieldEditor::paintRegisterBits(RowState &rs)
{
    rs.registerBits->setDigits(rs.registerDigits);
    // Until a register value has been shown there is no range to mark, and the strip stays plain.
    if (rs.highlight)
        rs.registerBits->setHighlight(rs.highlightFirst, rs.highlightCount, kFieldBitColour,
                                      m_settings.highlightFont, kOtherBitBackground);
}
