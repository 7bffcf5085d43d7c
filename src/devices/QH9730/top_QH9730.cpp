#include "top_QH9730.h"

#include "RegMap_Table_SPI.h"
#include "bank.h"
#include "console.h"
#include "dutyentry.h"
#include "pinio.h"
#include "registerfiles.h"
#include "registermap.h"
#include "replywatch.h"

#include <QMessageBox>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>

using namespace protocol;
using namespace qh9730;

namespace {

using console::trace;
using registerfiles::cellText;

constexpr quint32 kByteMax = 0xFF;
constexpr int kStatusBits = 8;
constexpr int kMessageMs = 10000;

const QString kSaveCaption = QStringLiteral("Save File");

void putCentred(QTableWidget *table, int row, int column, const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    table->setItem(row, column, item);
}

// The register file holds the rows in table order; the form puts the name
// before the address.
const registerfiles::Columns kFileColumns {kAddressColumn, kRegisterColumn,
                                           RegisterMap::kDataColumn};

const chips::Field *fieldOf(const chips::Chip &chip, const QString &caption)
{
    for (const chips::Field &field : chip.fields) {
        if (field.caption == caption)
            return &field;
    }
    return nullptr;
}

} // namespace

QH9730_top::QH9730_top(QWidget *parent)
    : DeviceWindow(parent), m_chip(*chips::find(QStringLiteral("QH9730")))
{
    setupUi(this);
    // The menu bar holds only File. A lost board is re-initialised by a File,
    // Connect once it is found again: the chip loses its settings with it.
    Frame f;
    f.statusLabel = label_21;
    f.actionConnect = actionConnect;
    f.actionExit = actionExit;
    f.reconnectAfterDisconnect = true;
    f.boardKind = kMotorDriverBoard;
    f.iconFile = kIconFile;
    f.standAloneWatch = true;
    setUpFrame(f);
}

void QH9730_top::Init_Variables()
{
    DeviceWindow::Init_Variables();
    // The engine shows the chip's registers, presses the row buttons for
    // Read All and Write All, reads the rows with the chip's read frame,
    // keeps the values in its bank and marks a Data cell whose value a 16-bit
    // register cannot hold. A read replaces whatever the cell holds: the
    // cells stay empty until the first read. The addresses may be edited: a
    // row reaches the address it shows.
    m_registers = new RegisterMap(this);
    m_registers->bindChip(m_chip, port);
    // The chip's transport is a QH9730 transport; the window's own frames
    // (identification, read-and-clear, writes) go through it too.
    m_frames = static_cast<chips::Qh9730Transport *>(m_registers->transport());
    m_frames->setStatusObserver([this](quint32 status) {
        m_status = status;
        Display_GSDAT(status);
    });
    RegisterMap::ChipHooks hooks;
    hooks.read = [this](const chips::Register &reg, quint32 value) {
        traceFrame(reg.address + Operation::Read, 0, m_status, value);
    };
    // A refused read is said in the status bar; a board gone stand-alone
    // closes the window.
    hooks.refused = [this](const QString &why) {
        if (m_frames->standAlone())
            enterStandAlone();
        else
            say(why, kMessageMs);
    };
    m_registers->setChipHooks(hooks);
    RegisterMap::TableOptions options;
    options.nameColumn = kRegisterColumn;
    options.addressColumn = kAddressColumn;
    options.readNeedsNumber = false;
    options.initialData = QString();
    options.editableAddress = true;
    options.writeButtons = false;
    m_registers->showChipRegisters(tableWidget_2, 0, int(m_chip.registers.size()) - 1, options);
    m_registers->setFileForm(registerfiles::Form::TwoColumn, kFileColumns);

    // A register the chip only lets read has its read-and-clear in the
    // Write column.
    test_table = new RegMap(this);
    for (int row = 0; row < tableWidget_2->rowCount(); ++row) {
        const int index = m_registers->registerIndex(tableWidget_2, row);
        if (index < 0)
            continue;
        if (m_chip.registers[index].writable())
            test_table->Create_Button(tableWidget_2, row, RegisterMap::kWriteColumn,
                                      QStringLiteral("Write"), this, &QH9730_top::SPI_Write);
        else
            test_table->Create_Button(tableWidget_2, row, RegisterMap::kWriteColumn,
                                      QStringLiteral("Read/Clear"), this, &QH9730_top::ReadnClear);
    }

    // Write All presses every row's Write column, the Read/Clear of STATUS_0
    // last.
    m_registers->useChipOrder();
    m_registers->setWriteAllOrder(RegisterMap::steps(
        tableWidget_2, 0, tableWidget_2->rowCount() - 1, RegisterMap::Press::Write));

    Toggle_Flag = true;
    Brake_Flag = false;
}

void QH9730_top::Signal_Connections()
{
    DeviceWindow::Signal_Connections();
    connect(pushButton, &QPushButton::clicked, this, &QH9730_top::Read_ID);
    connect(pushButton_2, &QPushButton::clicked, this, &QH9730_top::Read_GSDAT);
    connect(pushButton_3, &QPushButton::clicked, m_registers, &RegisterMap::Read_All_Registers);
    connect(pushButton_4, &QPushButton::clicked, m_registers, &RegisterMap::Write_All_Registers);
    connect(pushButton_6, &QPushButton::clicked, this, &QH9730_top::Save_File);
    connect(pushButton_5, &QPushButton::clicked, m_registers, &RegisterMap::Load_File);
    connect(checkBox_3, &QCheckBox::stateChanged, this, &QH9730_top::Start_PWM);
    connect(lineEdit, &QLineEdit::editingFinished, this, &QH9730_top::Freq_Duty_Change);
    connect(lineEdit_2, &QLineEdit::editingFinished, this, &QH9730_top::Freq_Duty_Change);
    connect(horizontalSlider, &QSlider::valueChanged, this, &QH9730_top::Slider_Update);
    connect(checkBox_8, &QCheckBox::stateChanged, this, &QH9730_top::Forward);
    connect(checkBox_9, &QCheckBox::stateChanged, this, &QH9730_top::Reverse);
    connect(pushButton_9, &QPushButton::clicked, this, &QH9730_top::Fault_Reset_Clear);
    connect(checkBox, &QCheckBox::stateChanged, this, &QH9730_top::Toggle);
    connect(checkBox_2, &QCheckBox::stateChanged, this, &QH9730_top::Brake);
    connect(checkBox_5, &QCheckBox::stateChanged, this, &QH9730_top::Active_Passive_Freewheel);
    connect(checkBox_4, &QCheckBox::stateChanged, this, &QH9730_top::HS_LS_Freewheel);
    // Selectors act on the user's choices only, never on a reset.
    const auto chosen = QOverload<int>::of(&QComboBox::activated);
    connect(comboBox, chosen, this, &QH9730_top::Over_Current);
    connect(comboBox_2, chosen, this, &QH9730_top::H_to_L_DeadTime);
    connect(comboBox_3, chosen, this, &QH9730_top::L_to_H_DeadTime);
    connect(checkBox_7, &QCheckBox::stateChanged, this, &QH9730_top::Bridge_Config);
    connect(checkBox_6, &QCheckBox::stateChanged, this, &QH9730_top::Slew_Rate);
}

void QH9730_top::startUp()
{
    Device_Init();
    if (hasClosed())
        return;
    Default_UI();
}

// Only a verified board gets the set-up: in Dummy Mode nothing is sent and
// the stand-alone poll never starts.
void QH9730_top::Device_Init()
{
    if (!port->serial_flag())
        return;
    // A board that is already in stand-alone operation says so at once.
    Read_StandAlone_SW();
    if (hasClosed())
        return;
    // The library's start-up of the board: SPI set-up, the enable pin driven
    // high, the PWM pin prepared.
    chips::PinIo pins(*port);
    for (const chips::StartStep &step : chips::findBoard(m_chip.name)->startSteps())
        pins.send(step);
    pushButton->click(); // Request ChipInfo
    pushButton_3->click(); // Read All Registers
    if (hasClosed())
        return;
    T->start();
    // The enable bit lets the bridge drive; no read-back follows its write.
    setField(kEnableField, 1);
}

// Each check box whose state really changes runs its handler, so a reset
// while the motor runs stops it and writes the cleared bits to the chip.
// The selectors react to the user's choices only: nothing is sent for them.
void QH9730_top::Default_UI()
{
    checkBox_3->setChecked(false);
    checkBox->setChecked(true);
    for (QCheckBox *box :
         {checkBox_8, checkBox_9, checkBox_6, checkBox_7, checkBox_2, checkBox_4, checkBox_5})
        box->setChecked(false);
    for (QComboBox *selector : {comboBox, comboBox_2, comboBox_3})
        selector->setCurrentIndex(0);
    lineEdit->setText(kDefaultFrequency);
    lineEdit_2->setText(kDefaultDuty);
    horizontalSlider->setValue(0);
}

void QH9730_top::reconnectSteps()
{
    Device_Init();
    if (hasClosed())
        return;
    // A direction whose stop failed while the board was away is still
    // checked: the reset releases it now, so the chip agrees with the
    // controls.
    Default_UI();
}

std::optional<quint32> QH9730_top::transfer(Operation operation, const chips::Register &reg,
                                            quint32 data)
{
    const auto reply = m_frames->frame(operation, reg, data);
    if (!reply) {
        if (m_frames->standAlone())
            enterStandAlone();
        else if (!m_frames->refusal().isEmpty())
            say(m_frames->refusal(), kMessageMs);
        return std::nullopt;
    }
    traceFrame(reg.address + operation, data, reply->status, reply->data);
    return reply->data;
}

void QH9730_top::traceFrame(quint32 addressField, quint32 written, quint32 status, quint32 read)
{
    trace(QStringLiteral("Address: %1\tData Written: %2 %3\tStatus: %4\tData Read: %5")
              .arg(valueText(addressField), valueText(written >> 8), valueText(written & kByteMax),
                   valueText(status), valueText(read)));
}

void QH9730_top::Display_GSDAT(quint32 status)
{
    for (int column = 0; column < kStatusBits; ++column) {
        const int bit = kStatusBits - 1 - column;
        putCentred(tableWidget_3, 0, column, QString::number((status >> bit) & 1));
    }
}

void QH9730_top::say(const QString &message, int timeoutMs)
{
    statusBar()->showMessage(message, timeoutMs);
}

bool QH9730_top::refused(const chips::Register &reg)
{
    const QString why = m_frames->check(reg, std::nullopt);
    if (!why.isEmpty())
        say(why, kMessageMs);
    return !why.isEmpty();
}

// The read-and-clear of STATUS_0, in the Write column of its row.
void QH9730_top::ReadnClear()
{
    const auto access = m_registers->Get_Data_Read(sender());
    if (!access)
        return;
    if (const auto value = transfer(Operation::ReadAndClear, m_registers->rowRegister(*access))) {
        m_registers->keep(*access, *value);
        m_registers->setDataValue(access->table, access->row, *value);
    }
}

// The row's address is checked first, then its Data cell. A value the
// register cannot hold would reach the chip cut to its low 16 bits and set
// bits the user never meant to touch: the cell's text says which.
void QH9730_top::SPI_Write()
{
    const auto access = m_registers->Get_Data_Read(sender());
    if (!access)
        return;
    const chips::Register reg = m_registers->rowRegister(*access);
    if (refused(reg) || access->dataState == RegisterMap::DataState::NotHex)
        return;
    if (access->dataState != RegisterMap::DataState::Valid) {
        say(QStringLiteral("%1: %2 does not fit the 16-bit register; nothing was sent.")
                .arg(reg.name,
                     cellText(access->table, access->row, RegisterMap::kDataColumn).trimmed()),
            kMessageMs);
        return;
    }
    if (!transfer(Operation::Write, reg, access->Data))
        return;
    m_registers->keep(*access, access->Data);
    m_registers->setDataValue(access->table, access->row, access->Data);
}

void QH9730_top::Read_ID()
{
    std::array<quint32, kIdentificationAddresses.size()> values {};
    for (size_t i = 0; i < kIdentificationAddresses.size(); ++i) {
        chips::Register id;
        id.address = kIdentificationAddresses[i];
        id.name = QStringLiteral("ID");
        id.bytes = SPI_Bytes;
        const auto value = transfer(Operation::Identification, id);
        if (!value)
            return;
        values[i] = *value;
        putCentred(tableWidget, 1, int(i), valueText(*value));
    }
    const quint32 partCode = values[kProductCode1Column] + (values[kProductCode2Column] >> 8);
    label->setText(kPartCodeText + QString::number(partCode, 16));
}

void QH9730_top::Read_GSDAT()
{
    if (const auto status = m_registers->locate(m_chip.indexOf(kStatusRegister)))
        m_registers->pressRead(status.table, status.row);
}

void QH9730_top::Fault_Reset_Clear()
{
    if (const auto status = m_registers->locate(m_chip.indexOf(kStatusRegister)))
        m_registers->pressWrite(status.table, status.row);
}

// A file saved with an empty Data cell could never be loaded again, and the
// empty cells are registers nobody has read: rather than offer a dialog
// that writes nothing, the window says what to do first.
void QH9730_top::Save_File()
{
    QStringList empty;
    for (const registerfiles::Row &row : m_registers->fileRows()) {
        if (cellText(row.table, row.row, RegisterMap::kDataColumn).trimmed().isEmpty())
            empty << registerfiles::rowName(row, kFileColumns);
    }
    if (!empty.isEmpty()) {
        const QString last = empty.takeLast();
        const QString cells = empty.isEmpty() ? QStringLiteral("the Data cell of %1 is").arg(last)
                                              : QStringLiteral("the Data cells of %1 and %2 are")
                                                    .arg(empty.join(QStringLiteral(", ")), last);
        QMessageBox::warning(this, kSaveCaption,
                             QStringLiteral("Nothing was written: %1 still empty.\n"
                                            "Read the registers first (Read All Registers), "
                                            "then save.")
                                 .arg(cells));
        return;
    }
    m_registers->Save_File();
}

void QH9730_top::Start_PWM(int state)
{
    if (state == Qt::Checked)
        setPwm();
    else
        port->Send(drive(PWM, LOW, Active_High));
}

void QH9730_top::setPwm()
{
    port->Send(runPwm(PWM, Field::typed(lineEdit->text()), Field::typed(lineEdit_2->text()), HIGH));
}

void QH9730_top::Freq_Duty_Change()
{
    // Moving the slider runs Slider_Update.
    if (!takeTypedDuty(lineEdit_2, horizontalSlider))
        return;
    if (checkBox_3->isChecked())
        setPwm();
}

void QH9730_top::Slider_Update(int value)
{
    lineEdit_2->setText(QString::number(value));
    if (checkBox_3->isChecked())
        setPwm();
}

std::optional<RegisterMap::Location> QH9730_top::setField(const QString &caption, quint32 value)
{
    const chips::Field *field = fieldOf(m_chip, caption);
    const auto place = field ? field->place() : std::nullopt;
    const int index = place ? m_chip.indexOf(place->reg) : -1;
    const RegisterMap::Location where = m_registers->locate(index);
    if (!where)
        return std::nullopt;
    const auto current = transfer(Operation::Write, m_chip.registers[index], 0);
    if (!current)
        return std::nullopt;
    m_registers->bank()->setValue(index, 0);
    m_registers->setDataValue(where.table, where.row, field->insert(*current, value));
    m_registers->pressWrite(where.table, where.row);
    return where;
}

std::optional<quint32> QH9730_top::controlUpdate(const QString &caption, quint32 value)
{
    ReplyRun run(this, QStringLiteral("Setting ") + caption);
    const auto where = setField(caption, value);
    // Each press is an action of its own: a failed write still gets its
    // read-back, unless the board did not answer: it is asked nothing more.
    const chips::Field *field = fieldOf(m_chip, caption);
    const auto place = field ? field->place() : std::nullopt;
    if (!run.answered(place ? place->reg : caption))
        return std::nullopt;
    return where ? m_registers->readRegister(where->table, where->row) : std::nullopt;
}

void QH9730_top::Forward(int state)
{
    direction(checkBox_8, checkBox_9, kForward, state);
}

void QH9730_top::Reverse(int state)
{
    direction(checkBox_9, checkBox_8, kReverse, state);
}

// While one direction is checked the other cannot be.
void QH9730_top::direction(QCheckBox *pressed, QCheckBox *other, quint32 bridge, int state)
{
    other->setEnabled(false);
    if (state != Qt::Checked) {
        release(pressed, other);
        return;
    }
    // Without a verified board no frame goes out.
    if (port->serial_flag())
        m_bridgeMayDrive = true;
    controlUpdate(kBridgeField, bridge);
    if (Toggle_Flag)
        return;
    // A momentary press drives for the pause, stops, and releases itself
    // with the release's own stop.
    Timing::pause(kMomentaryPress);
    Stop_Motor();
    release(pressed, other);
}

// The release of a direction stops the motor. It lets the pressed box go and
// unlocks the other direction once a stop has been confirmed since the last
// drive, or when no drive has reached a board since (Dummy Mode); otherwise
// the pressed box stays checked, so that its next click tries the stop
// again, and the other stays locked while the motor may still run.
//
// This runs inside the pressed box's own stateChanged: the box is set with
// setCheckState, which always publishes the new state (a setChecked made
// while a user's click is being handled is not, and the box's next click
// would then be lost), and with its signals blocked, as the release is
// already done here.
void QH9730_top::release(QCheckBox *pressed, QCheckBox *other)
{
    Stop_Motor();
    const bool letGo = !m_bridgeMayDrive;
    {
        const QSignalBlocker quiet(pressed);
        pressed->setCheckState(letGo ? Qt::Unchecked : Qt::Checked);
    }
    pressed->setEnabled(true);
    other->setEnabled(letGo);
    if (!letGo) {
        // Shown again at every failed release, in case another message took its place.
        m_stopUnconfirmed = true;
        say(QStringLiteral("Stop not confirmed: the motor may still run. Click the checked "
                           "direction to stop it again."),
            0);
    } else if (m_stopUnconfirmed) {
        m_stopUnconfirmed = false;
        statusBar()->clearMessage();
    }
}

bool QH9730_top::Stop_Motor()
{
    const quint32 stop = Brake_Flag ? kBrake : kAllOff;
    const auto readBack = controlUpdate(kBridgeField, stop);
    const chips::Field *bridge = fieldOf(m_chip, kBridgeField);
    const bool stopped = readBack && bridge && bridge->extract(*readBack) == stop;
    if (stopped)
        m_bridgeMayDrive = false;
    return stopped;
}

void QH9730_top::Toggle(int state)
{
    Toggle_Flag = state == Qt::Checked;
}

// Takes effect at the next stop.
void QH9730_top::Brake(int state)
{
    Brake_Flag = state == Qt::Checked;
}

void QH9730_top::Active_Passive_Freewheel(int state)
{
    controlUpdate(kActivePassiveField, state == Qt::Checked);
}

void QH9730_top::HS_LS_Freewheel(int state)
{
    controlUpdate(kHsLsField, state == Qt::Checked);
}

void QH9730_top::Over_Current(int index)
{
    if (index >= 0)
        controlUpdate(kOverCurrentField, quint32(index));
}

void QH9730_top::H_to_L_DeadTime(int index)
{
    if (index >= 0)
        controlUpdate(kHToLDeadTimeField, quint32(index));
}

void QH9730_top::L_to_H_DeadTime(int index)
{
    if (index >= 0)
        controlUpdate(kLToHDeadTimeField, quint32(index));
}

void QH9730_top::Bridge_Config(int state)
{
    controlUpdate(kBridgeConfigField, state == Qt::Checked);
}

void QH9730_top::Slew_Rate(int state)
{
    controlUpdate(kSlewRateField, state == Qt::Checked);
}
