/*
 * Runs the window of a PMBus buck controller by sending demo tab actions through the register
 * table: a choice of voltage or enable fills a Data cell and presses that row's Write button.
 * Readings come back the same way, as the poll presses Read and then takes its texts from the
 * bit-field table, whose entries already carry volts and amperes. Listed registers go through the
 * register map's chip hooks and the free row through readAccess and writeAccess, and both paths
 * call useDeviceId before anything is sent. Init_Variables creates the objects the other methods
 * dereference, so it has to come first.
 */
#include "top_QP6470.h"

#include "RegMap_Table_SPI.h"
#include "bitfieldeditor.h"
#include "chip.h"
#include "comboboxstyle.h"
#include "console.h"
#include "qp6470_tables.h"
#include "registerfiles.h"
#include "replywatch.h"
#include "transport.h"
#include "trendplot.h"
#include "windowfit.h"

#include <QListView>
#include <QStatusBar>
#include <QTimer>

using namespace protocol;
using namespace qp6470;

namespace {

using console::trace;
using registerfiles::cellText;

// Columns of the bit-field table; "Field Bits" stays hidden and empty.
constexpr int kFieldBitsColumn = 1;
constexpr int kSettingWidth = 200;
constexpr int kRegisterNameWidth = 130;
constexpr int kRegisterBitsWidth = 410;

// Columns of the free transaction row.
constexpr int kBytesColumn = 1;

// The status table's columns are 100 pixels wide but for these two.
constexpr int kOverTemperatureColumn = 5;
constexpr int kOverTemperatureWidth = 130;
constexpr int kCommunicationColumn = 6;
constexpr int kCommunicationWidth = 150;

// The Set Vout list sizes itself like the bit-field lists.
constexpr int kListContentsLength = 8;

constexpr int kStatusMessageMs = 10000;

// The item has no owner until setItem hands it to a table, which then deletes it.
QTableWidgetItem *centred(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

// A drop-down text without its unit: "1.2V" gives 1.2, "255A" 255.
QString withoutUnit(const QString &text, QChar unit)
{
    // A text that lacks the unit comes back whole, so a caption without a number is left for
    // number() to reject.
    return text.section(unit, 0, 0);
}

std::optional<double> number(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// The free row is a register of its own: its command code and byte count as
// the user typed them.
chips::Register freeRegister(const RegisterMap::Access &access)
{
    // The address text is made from the parsed number, not copied from the cell, so the trace and
    // the transport see one spelling however the user typed it.
    chips::Register reg;
    reg.address = access.Address;
    reg.addressText = valueText(access.Address);
    reg.bytes = access.bytes;
    return reg;
}

} // namespace

// setupUi comes first because the frame works on the widgets it creates. buildAbstractView comes
// last because it uses m_fields, which is null until Init_Variables has run.
QP6470_top::QP6470_top(QWidget *parent) : DeviceWindow(parent)
{
    setupUi(this);
    Frame f = standardFrame(this);
    f.boardKind = kMotorDriverBoard;
    f.helpPath = documents::HelpManual;
    f.datasheetPath = documents::TemplateDatasheet;
    f.schematicPath = documents::TemplateSchematic;
    setUpFrame(f);
    buildAbstractView();
}

void QP6470_top::Init_Variables()
{
    DeviceWindow::Init_Variables();
    Timer = new QTimer(this);
    ReplyWatch::paced(Timer, kPollInterval);

    m_registers = new RegisterMap(this);
    // Every access goes to the address the "Device ID:" text gives at that moment.
    m_registers->bindChip(chip(), port);
    // The ready hook both tests the Device ID and hands the address to the transport, so a listed
    // register follows the same rule as the free row. The read and written hooks feed the same
    // trace as the free row.
    RegisterMap::ChipHooks hooks;
    hooks.ready = [this] {
        return useDeviceId();
    };
    hooks.read = [this](const chips::Register &reg, quint32 value) {
        traceAccess(reg, QStringLiteral("Read"), value);
    };
    hooks.written = [this](const chips::Register &reg, quint32, quint32 value) {
        traceAccess(reg, QStringLiteral("Written"), value);
    };
    hooks.refused = [this](const QString &why) {
        refuse(why);
    };
    m_registers->setChipHooks(hooks);
    // The free transaction row is no register of the chip's list.
    m_registers->setTransport([this](const RegisterMap::Access &a) { return readAccess(a); },
                              [this](const RegisterMap::Access &a) { return writeAccess(a); });

    m_fields = new BitFieldEditor(m_registers, BitFieldEditor::Variant::SingleTable, this);
    // Clear_Faults cannot be read: a choice there writes 0 at once, even
    // when "Clear" is what the row already shows.
    m_fields->settings().writeOnly = [this](const BitFieldEditor::BitInfo &info, int) {
        // The Data cell gets its 0x0 first so that the table shows the value being sent. The table
        // row is then translated to the chip's register index, and a negative index sends nothing.
        putData(info.Reg_row, QStringLiteral("0x0"));
        const int index = m_registers->registerIndex(tableWidget, info.Reg_row);
        if (index >= 0)
            m_registers->writeChipRegister(index, 0);
    };

    m_trend = new TrendPlot(qwtPlot, m_currentScale, this);
    // The taller trend takes its height from the margins around it and from
    // the gap above the status row, so the window still opens at its own size.
    windowfit::giveRoom(qwtPlot, Qt::Vertical);
    verticalLayout_4->setSpacing(0);
    // This clock is the trend's time base. It runs on over pauses in the polling, so a pause takes
    // up its real length on the time axis.
    m_clock.start();
}

void QP6470_top::Signal_Connections()
{
    DeviceWindow::Signal_Connections();
    connect(pushButton, &QPushButton::clicked, m_registers, &RegisterMap::Read_All_Registers);
    connect(pushButton_2, &QPushButton::clicked, m_registers, &RegisterMap::Write_All_Registers);
    connect(pushButton_3, &QPushButton::clicked, m_registers, &RegisterMap::Load_File);
    connect(pushButton_4, &QPushButton::clicked, m_registers, &RegisterMap::Save_File);
    // Before the table is filled, so that every later change of a Data cell
    // refreshes its register's bit fields.
    connect(tableWidget, &QTableWidget::cellChanged, m_fields, &BitFieldEditor::Test);
    // activated comes only from the user's choice, and also when the same entry is chosen again,
    // so setting the list from code writes nothing to the chip.
    connect(comboBox_2, QOverload<int>::of(&QComboBox::activated), this, &QP6470_top::Set_Vout);
    // stateChanged also follows a setChecked from code, so ticking this box in code would write
    // the Operation register too.
    connect(checkBox, &QCheckBox::stateChanged, this, &QP6470_top::Enable);
    connect(pushButton_5, &QPushButton::clicked, this, &QP6470_top::Set_IMAX);
    // toggled also follows setChecked, and DemoTab_Disable and resetRoutine rely on that: they
    // only clear the box, and Polling stops the timer.
    connect(groupBox_5, &QGroupBox::toggled, this, &QP6470_top::Polling);
    connect(Timer, &QTimer::timeout, this, &QP6470_top::DemoTab_Update);
    connect(tabWidget, &QTabWidget::currentChanged, this, &QP6470_top::DemoTab_Disable);
}

void QP6470_top::Device_Init()
{
    Create_Register_Map();
    PMBus_Build();
}

void QP6470_top::Create_Register_Map()
{
    RegisterMap::TableOptions options;
    options.readCaption = QStringLiteral("R");
    options.writeCaption = QStringLiteral("W");
    // The last index is inclusive: 24 commands take the rows 0 to 23. The row constants, such as
    // kReadVoutRow, count on this order.
    m_registers->showChipRegisters(tableWidget, 0, int(chip().registers.size()) - 1, options);
    // Clear_Faults has no read button and is passed over.
    m_registers->useChipOrder();
}

void QP6470_top::PMBus_Build()
{
    tableWidget_4->setItem(0, RegisterMap::kAddressColumn, centred(QStringLiteral("0x01")));
    tableWidget_4->setItem(0, kBytesColumn, centred(QStringLiteral("1")));
    tableWidget_4->setItem(0, RegisterMap::kDataColumn, centred(QStringLiteral("0x00")));
    // The row carries its own byte count; the engine sends nothing for a
    // count other than 1 or 2, and checkFreeRow tells the user why.
    RegisterMap::TableOptions options;
    options.readCaption = QStringLiteral("R");
    options.writeCaption = QStringLiteral("W");
    options.byteCount = [this](int) {
        return freeRowBytes();
    };
    m_registers->adoptTable(tableWidget_4, options);
    QPushButton *read = RegMap::Create_Button(tableWidget_4, 0, RegisterMap::kReadColumn,
                                              options.readCaption, m_registers, &RegisterMap::Read);
    QPushButton *write
        = RegMap::Create_Button(tableWidget_4, 0, RegisterMap::kWriteColumn, options.writeCaption,
                                m_registers, &RegisterMap::Write);
    // The result of checkFreeRow is dropped here: the check only explains a refusal on the status
    // bar and does not itself hold back a transaction.
    connect(read, &QPushButton::clicked, this, [this] { checkFreeRow(false); });
    connect(write, &QPushButton::clicked, this, [this] { checkFreeRow(true); });
}

void QP6470_top::buildAbstractView()
{
    tableWidget_3->setColumnWidth(0, kSettingWidth);
    tableWidget_3->setColumnWidth(2, kRegisterNameWidth);
    tableWidget_3->setColumnWidth(3, kRegisterBitsWidth);

    comboBox_2->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    comboBox_2->setMinimumContentsLength(kListContentsLength);
    comboBox_2->setStyle(ComboBoxStyle::shared());
    // An entry's index is the register value it stands for, which is why Set_Vout can write the
    // index as it is. The order of the list must not change.
    comboBox_2->setModel(m_fields->model(voltageList()));
    // With uniform sizes the view measures one entry instead of all 256.
    if (auto *list = qobject_cast<QListView *>(comboBox_2->view()))
        list->setUniformItemSizes(true);

    tableWidget_2->setColumnWidth(kOverTemperatureColumn, kOverTemperatureWidth);
    tableWidget_2->setColumnWidth(kCommunicationColumn, kCommunicationWidth);
    // The status row is a display: never editable, but read at full contrast.
    windowfit::keepTextDark(tableWidget_2);

    // Table row n shows entry n of this list. Reserved rows are hidden rather than left out,
    // because constants such as kReadVoutField (62) count them as well.
    const QVector<BitFieldEditor::FieldRow> rows = abstractRows();
    tableWidget_3->setRowCount(rows.size());
    for (int row = 0; row < rows.size(); ++row)
        tableWidget_3->setRowHidden(row, rows[row].caption == kReservedCaption);
    tableWidget_3->setColumnHidden(kFieldBitsColumn, true);
    BitFieldEditor::TableLayout layout;
    layout.fieldBitsColumn = -1;
    layout.descriptorColumn = 2;
    layout.registerBitsColumn = 3;
    layout.registerBitsWidth = kRegisterBitsWidth;
    m_fields->addTable(tableWidget_3, rows, layout);
}

std::optional<int> QP6470_top::deviceAddress() const
{
    // "Float (0x70)": the number between the parentheses, as the library
    // reads a Device ID; the window's list and its message ask for them.
    return chips::parseDeviceId(comboBox->currentText(), chips::DeviceIdForm::InParentheses);
}

// The timeout is in milliseconds, so a reason stays for ten seconds unless a later message
// replaces it.
void QP6470_top::refuse(const QString &reason)
{
    statusBar()->showMessage(reason, kStatusMessageMs);
}

// On failure the transport keeps the address it had before, so a caller must give up its access
// when this returns false.
bool QP6470_top::useDeviceId()
{
    const auto address = deviceAddress();
    if (!address) {
        refuse(QStringLiteral("Device ID \"%1\" gives no 7-bit address (0x00 to 0x7f) in "
                              "parentheses, as in \"Float (0x70)\"; nothing was sent.")
                   .arg(comboBox->currentText()));
        return false;
    }
    m_registers->transport()->setDeviceAddress(valueText(quint32(*address)));
    return true;
}

void QP6470_top::traceAccess(const chips::Register &reg, const QString &what, quint32 value)
{
    trace(QStringLiteral("Address: %1 \tByte_Num: %2 \tData %3: %4")
              .arg(valueText(reg.address))
              .arg(reg.bytes)
              .arg(what, valueText(value)));
}

// The count is read as hexadecimal: "2" gives 2, while "10" means 16 and gives nothing. The range
// is tested before the conversion to int, so a large number cannot wrap into 1 or 2.
std::optional<int> QP6470_top::freeRowBytes() const
{
    const auto bytes = parseHex(cellText(tableWidget_4, 0, kBytesColumn));
    if (!bytes || *bytes < 1 || *bytes > 2)
        return std::nullopt;
    return int(*bytes);
}

// The cells are tested from left to right in the order address, count, data, and only the first
// fault is reported.
bool QP6470_top::checkFreeRow(bool writing)
{
    const QString address = cellText(tableWidget_4, 0, RegisterMap::kAddressColumn).trimmed();
    const QString bytes = cellText(tableWidget_4, 0, kBytesColumn).trimmed();
    const QString data = cellText(tableWidget_4, 0, RegisterMap::kDataColumn).trimmed();
    if (!parseHex(address)) {
        refuse(QStringLiteral("Address \"%1\" is no hexadecimal command code; nothing was sent.")
                   .arg(address));
        return false;
    }
    if (!freeRowBytes()) {
        refuse(QStringLiteral("# of Bytes \"%1\": a transaction carries 1 or 2 bytes (read as "
                              "hexadecimal); nothing was sent.")
                   .arg(bytes));
        return false;
    }
    // A read sends no data, so whatever the Data cell holds does not matter.
    if (!writing)
        return true;
    // The count can be dereferenced because a bad one has already returned above.
    const int count = *freeRowBytes();
    switch (RegisterMap::parseData(data, count).state) {
    case RegisterMap::DataState::Valid:
        return true;
    case RegisterMap::DataState::NotHex:
        refuse(QStringLiteral("Data \"%1\" is no hexadecimal value; nothing was sent.").arg(data));
        return false;
    // Any state other than valid or not hexadecimal ends here, for instance 0x1FF with a count of
    // 1, which needs nine bits. A new DataState would get this message too, unless it is given its
    // own case.
    default:
        refuse(QStringLiteral("Data \"%1\" does not fit %2 byte%3; nothing was sent.")
                   .arg(data)
                   .arg(count)
                   .arg(count == 1 ? QString() : QStringLiteral("s")));
        return false;
    }
}

// The transport's own check comes before the Device ID, so a transaction it rejects leaves the
// device address untouched. An empty text means that it has no objection.
bool QP6470_top::freeRowReady(const chips::Register &reg, std::optional<quint32> value)
{
    const QString why = m_registers->transport()->check(reg, value);
    if (!why.isEmpty()) {
        refuse(why);
        return false;
    }
    return useDeviceId();
}

std::optional<quint32> QP6470_top::readAccess(const RegisterMap::Access &access)
{
    const chips::Register reg = freeRegister(access);
    if (!freeRowReady(reg, std::nullopt))
        return std::nullopt;
    // Nothing is returned both for a refused row and for a read without an answer. Only an
    // answered read is traced.
    const auto value = m_registers->transport()->read(reg);
    if (value)
        traceAccess(reg, QStringLiteral("Read"), *value);
    return value;
}

bool QP6470_top::writeAccess(const RegisterMap::Access &access)
{
    const chips::Register reg = freeRegister(access);
    // The order matters: the write is tried only once the row is ready, and a failed write leaves
    // no trace line.
    if (!freeRowReady(reg, access.Data) || !m_registers->transport()->write(reg, access.Data))
        return false;
    traceAccess(reg, QStringLiteral("Written"), access.Data);
    return true;
}

// setItem deletes the cell's former item, so no pointer to it may be kept. The change also raises
// cellChanged, which refreshes the register's bit fields.
void QP6470_top::putData(int row, const QString &text)
{
    tableWidget->setItem(row, RegisterMap::kDataColumn, centred(text));
}

// A row without a drop-down gives an empty text, which leaves a label blank and the trend without
// a reading.
QString QP6470_top::fieldText(int row)
{
    const QComboBox *combo = m_fields->comboBox(tableWidget_3, row);
    return combo ? combo->currentText() : QString();
}

void QP6470_top::Set_Vout(int index)
{
    if (index < 0)
        return;
    // Entry 1, shown as 0.25V, puts the value 1 into the Data cell. The cell must be filled before
    // the press, since the press is given only the row.
    putData(kVoutCommandRow, valueText(quint32(index)));
    m_registers->pressWrite(tableWidget, kVoutCommandRow);
}

// The whole Operation byte is written, whatever its other bits held.
void QP6470_top::Enable(int state)
{
    // Only Qt::Checked switches the output on; a partly checked state would write 0x00 as well.
    putData(kOperationRow, state == Qt::Checked ? QStringLiteral("0x80") : QStringLiteral("0x00"));
    m_registers->pressWrite(tableWidget, kOperationRow);
}

void QP6470_top::Set_IMAX()
{
    bool ok = false;
    const qlonglong typed = lineEdit_3->text().trimmed().toLongLong(&ok, 10);
    if (!ok)
        return;
    // Typing 100 gives 255 and 1200 gives 999, and the field then shows the value in use. Clamping
    // in 64 bits comes before the conversion, so 5000000000 also ends at 999.
    m_currentScale = int(qBound<qlonglong>(kCurrentScaleMin, typed, kCurrentScaleMax));
    lineEdit_3->setText(QString::number(m_currentScale));
    // The list and the trend's axis must change together, or the polled readings would be drawn
    // against another full scale.
    m_fields->replaceOptions(tableWidget_3, kReadIoutField, currentList(m_currentScale));
    m_trend->setCurrentScale(m_currentScale);
}

void QP6470_top::Polling(bool state)
{
    if (!state) {
        Timer->stop();
        return;
    }
    Timer->start();
    // The limits are read once per check; the poll reads only what moves.
    m_registers->pressInTurn(QStringLiteral("Reading the limits"),
                             RegisterMap::steps(tableWidget,
                                                {kVoutMaxRow, kVoutMinRow, kReadImaxRow},
                                                RegisterMap::Press::Read));
    // These labels keep their unit, unlike those of the poll, and change only when "Polling" is
    // checked anew.
    label_7->setText(fieldText(kReadImaxField));
    label_11->setText(fieldText(kVoutMaxField));
    label_13->setText(fieldText(kVoutMinField));
}

void QP6470_top::DemoTab_Update()
{
    // Stopping the timer keeps a second update from starting while this one waits for replies. The
    // box and the window are tested again at the end, because either may have changed during that
    // wait.
    Timer->stop();
    ReplyRun run(this, QStringLiteral("the demo update"), ReplyRun::Kind::Poll);
    // The first unanswered register ends the round, so a silent board is not asked for the
    // remaining ones.
    for (int row : {kReadVoutRow, kReadIoutRow, kStatusByteRow}) {
        m_registers->pressRead(tableWidget, row);
        if (!run.answered(m_registers->registerName(tableWidget, row)))
            break;
    }
    label_16->setText(withoutUnit(fieldText(kReadVoutField), QLatin1Char('V')));
    label_18->setText(withoutUnit(fieldText(kReadIoutField), QLatin1Char('A')));
    // Column 0 shows bit 7 of the status byte, from field row 22, and column 7 shows bit 0, from
    // row 29.
    for (int column = 0; column < kStatusFields; ++column)
        tableWidget_2->setItem(0, column, centred(fieldText(kStatusFirstField + column)));
    // The trend gets exactly what the labels show: at 12500 ms, "1.2V" becomes the point 12.5 s,
    // 1.2.
    m_trend->add(m_clock.elapsed() / 1000.0, number(label_16->text()), number(label_18->text()));
    // The next tick comes a whole interval after this one ended.
    if (!hasClosed() && groupBox_5->isChecked())
        Timer->start();
}

// Index 0 is the demo tab. Leaving it ends the poll, and coming back does not start it again.
void QP6470_top::DemoTab_Disable(int index)
{
    if (index != 0)
        groupBox_5->setChecked(false);
}

void QP6470_top::resetRoutine()
{
    groupBox_5->setChecked(false);
}
