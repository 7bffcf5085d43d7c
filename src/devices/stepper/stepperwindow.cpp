#include "stepperwindow.h"

#include "chip.h"
#include "chipfields.h"
#include "console.h"
#include "motorsweep.h"
#include "pinio.h"
#include "transport.h"
#include "windowfit.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTableWidget>

using namespace protocol;
using console::trace;

namespace {

constexpr int kStatusMessageMs = 10000;

} // namespace

void stepper::describeChip(Description &description, const QString &chipName)
{
    const chips::Chip *chip = chips::find(chipName);
    description.chip = chip;
    const chips::Board *board = chips::findBoard(chipName);
    description.board = board;
    using chips::PinRole;
    description.pins = {board->pinNumber(PinRole::ChipSelect), board->pinNumber(PinRole::Direction),
                        board->pinNumber(PinRole::Step), board->pinNumber(PinRole::RunHold)};
    description.Register_Map = RegisterMap::registersOf(*chip, 0, int(chip->registers.size()) - 1);
    description.fields = chipfields::rows(*chip);
}

QVector<int> stepper::frequencySteps(int first, int step, int count)
{
    QVector<int> frequencies;
    frequencies.reserve(count);
    for (int k = 0; k < count; ++k)
        frequencies << first + step * k;
    return frequencies;
}

StepperWindow::StepperWindow(const stepper::Description &description, QWidget *parent)
    : DeviceWindow(parent), m_description(description)
{ }

StepperWindow::~StepperWindow() = default;

void StepperWindow::setWidgets(const stepper::Widgets &widgets)
{
    m_widgets = widgets;
}

void StepperWindow::keepStartText(QLineEdit *edit)
{
    m_startTexts << qMakePair(edit, edit->text());
}

void StepperWindow::Init_Variables()
{
    DeviceWindow::Init_Variables();

    m_registers = new RegisterMap(this);
    // Read All and Write All go through the table in order: the status
    // registers have no write button, so Write All writes the control
    // registers only. A refused write is told on the status line.
    m_registers->bindChip(*m_description.chip, port);
    m_registers->setChipHooks(RegisterMap::addressTraces());

    m_fields = new BitFieldEditor(m_registers, BitFieldEditor::Variant::SingleTable, this);
    m_fields->settings().trigger = m_description.trigger;
    // Fields of the read-only status registers are named in blue.
    m_fields->settings().descriptorColor = [](const QString &descriptor) -> std::optional<QColor> {
        if (descriptor.contains(QLatin1String("SR")))
            return stepper::kReadOnlyColour;
        return std::nullopt;
    };

    MotorSweep::Hooks hooks;
    hooks.setFrequency = [this](int hz) {
        m_widgets.clockFrequency->setText(QString::number(hz));
        Freq_Duty_Change();
        trace(QString::number(hz));
    };
    hooks.readCode = [this] {
        return readBemfCode();
    };
    hooks.running = [this](bool running) {
        setTalking(!running);
        if (running)
            sweepStarting();
        else
            sweepEnded();
    };
    hooks.clockRuns = [this] {
        return m_widgets.nxt->isChecked();
    };
    hooks.codeRegister = [this] {
        return m_registers->registerName(m_widgets.registerTable, m_description.sweep.bemfRow);
    };
    m_sweep = new MotorSweep(this, m_description.name + QStringLiteral(" Motor Characterisation"),
                             m_description.sweep.freq_sweep, m_description.sweep.settle, hooks);
}

void StepperWindow::Signal_Connections()
{
    DeviceWindow::Signal_Connections();
    const stepper::Widgets &w = m_widgets;
    connect(w.nxt, &QCheckBox::stateChanged, this, &StepperWindow::Start_PWM);
    connect(w.clockFrequency, &QLineEdit::editingFinished, this, &StepperWindow::Freq_Duty_Change);
    connect(w.dir, &QCheckBox::stateChanged, this, &StepperWindow::Direction);
    connect(w.rhb, &QCheckBox::stateChanged, this, &StepperWindow::Run_Hold);
    connect(w.readAll, &QPushButton::clicked, m_registers, &RegisterMap::Read_All_Registers);
    connect(w.writeAll, &QPushButton::clicked, m_registers, &RegisterMap::Write_All_Registers);
    connect(w.saveFile, &QPushButton::clicked, m_registers, &RegisterMap::Save_File);
    connect(w.loadFile, &QPushButton::clicked, m_registers, &RegisterMap::Load_File);
    // Before the table is filled, so that every later change of a Data cell
    // refreshes its register's bit-field rows.
    if (m_description.followRegisterTable)
        connect(w.registerTable, &QTableWidget::cellChanged, m_fields, &BitFieldEditor::Test);
    // HelpDoc runs the sweep here; the frame leaves the entry to the window.
    connect(w.actionHelpDoc, &QAction::triggered, this, &StepperWindow::Motor_Char);
}

void StepperWindow::Device_Init()
{
    RegisterMap::TableOptions options;
    options.readCaption = QStringLiteral("R");
    options.writeCaption = QStringLiteral("W");
    const chips::Chip &chip = *m_description.chip;
    QTableWidget *table = m_widgets.registerTable;
    m_registers->showChipRegisters(table, 0, int(chip.registers.size()) - 1, options);
    m_registers->useChipOrder();
    const QSignalBlocker blocker(table);
    for (int row = 0; row < chip.registers.size(); ++row) {
        const chips::Register &reg = chip.registers[row];
        // Read-only registers are named in blue, as the note beside the
        // controls says.
        if (!reg.writable())
            table->item(row, RegisterMap::kNameColumn)->setForeground(stepper::kReadOnlyColour);
        // A register the board cannot reach for writing says so on its button.
        QPushButton *write = m_registers->writeButton(table, row);
        const QString refusal = m_registers->transport()->check(reg, 0);
        if (write && !refusal.isEmpty())
            write->setToolTip(refusal);
    }
    sendSetUp();
}

// The library's start-up of the board: SPI, chip select, NXT prepared for
// its clock, DIR and RHB outputs.
void StepperWindow::sendSetUp()
{
    chips::PinIo pins(*port);
    for (const chips::StartStep &step : m_description.board->startSteps()) {
        pins.send(step);
        if (step.command.letter() == spiConfig(0, 0, 0).letter())
            trace(QStringLiteral("SPI Init Successful"));
    }
}

void StepperWindow::buildFieldView()
{
    m_widgets.fieldTable->setColumnWidth(1, stepper::kFieldNameWidth);
    m_fields->addTable(m_widgets.fieldTable, m_description.fields,
                       BitFieldEditor::TableLayout::threeColumns());
    // The bit fields are what the user works in: enough of them in view.
    windowfit::showRows(m_widgets.fieldTable, stepper::kFieldRowsShown);
    windowfit::giveRoom(m_widgets.fieldTable, Qt::Horizontal | Qt::Vertical);
    // Eight rows make the form taller than the window's size: the window
    // opens at its size all the same, and the form scrolls.
    windowfit::keepSize(this);
}

// The controls go back silently: the restarted board's pins are inputs, and
// the set-up that follows makes them outputs at their start-up levels.
void StepperWindow::resetRoutine()
{
    if (m_sweep->isRunning())
        m_sweep->cancel();
    const stepper::Widgets &w = m_widgets;
    for (QCheckBox *box : {w.nxt, w.dir, w.rhb}) {
        const QSignalBlocker blocker(box);
        box->setChecked(false);
    }
    for (const auto &start : qAsConst(m_startTexts)) {
        const QSignalBlocker blocker(start.first);
        start.first->setText(start.second);
    }
    resetOwnControls();
    sendSetUp();
}

void StepperWindow::closeFirstSteps()
{
    m_sweep->abort();
}

void StepperWindow::tellUser(const QString &message)
{
    trace(message);
    statusBar()->showMessage(message, kStatusMessageMs);
}

std::optional<int> StepperWindow::readBemfCode()
{
    const stepper::SweepPlan &plan = m_description.sweep;
    // The sweep keeps the register table disabled, so that the user starts
    // no exchange of his own; the engine reads the row all the same.
    if (!m_registers->readRegister(m_widgets.registerTable, plan.bemfRow))
        return std::nullopt;
    const RegisterMap::DataValue value
        = m_registers->dataValue(m_widgets.registerTable, plan.bemfRow);
    if (!value.valid())
        return std::nullopt;
    const int width = plan.bemfHigh - plan.bemfLow + 1;
    return int((value.value >> plan.bemfLow) & BitFieldEditor::resource[width - 1]);
}

void StepperWindow::Start_PWM(int state)
{
    const int NXT = m_description.pins.NXT;
    if (state == Qt::Checked)
        Set_PWM(NXT, m_widgets.clockFrequency);
    else
        port->Send(drive(NXT, LOW, Active_High));
}

void StepperWindow::Set_PWM(int pin, const QLineEdit *freq_lineEdit)
{
    port->Send(runPwm(pin, Field::typed(freq_lineEdit->text()), stepper::kClockDuty, HIGH));
}

void StepperWindow::Freq_Duty_Change()
{
    if (m_widgets.nxt->isChecked())
        Set_PWM(m_description.pins.NXT, m_widgets.clockFrequency);
}

void StepperWindow::Direction(int state)
{
    port->Send(drive(m_description.pins.DIR, state == Qt::Checked ? HIGH : LOW, Active_High));
}

void StepperWindow::Run_Hold(int state)
{
    port->Send(drive(m_description.pins.RHB, state == Qt::Checked ? HIGH : LOW, Active_High));
}

bool StepperWindow::Set_Pulse_Generation(int pin, const QLineEdit *freq_lineEdit,
                                         const QLineEdit *pulses_lineEdit)
{
    // The clock and the burst share the NXT pin: a burst would cut into the
    // running clock, so it goes out only while the clock is off.
    if (m_widgets.nxt->isChecked()) {
        tellUser(QStringLiteral("No pulses sent: uncheck NXT (Clock Enable) first, the clock runs "
                                "on the same pin."));
        return false;
    }
    return port->Send(pulseTrain(pin, Field::typed(freq_lineEdit->text()),
                                 Field::typed(pulses_lineEdit->text())));
}

// The library's pin read: a level, or nothing without a whole decimal reply.
std::optional<qint64> StepperWindow::readPin(int pin)
{
    const std::optional<int> level = chips::PinIo(*port).read(pin);
    if (!level)
        return std::nullopt;
    return *level;
}

void StepperWindow::Motor_Char()
{
    m_sweep->start();
}

void StepperWindow::setTalking(bool enabled)
{
    const stepper::Widgets &w = m_widgets;
    QList<QWidget *> controls {w.nxt,      w.clockFrequency, w.dir,
                               w.rhb,      w.readAll,        w.writeAll,
                               w.loadFile, w.registerTable,  w.fieldTable};
    controls << ownTalkingControls();
    for (QWidget *control : qAsConst(controls)) {
        // A focused line edit that loses its focus to the disabling reports
        // its editing finished, and would send what it holds: not now.
        const QSignalBlocker blocker(qobject_cast<QLineEdit *>(control));
        control->setEnabled(enabled);
    }
    // File > Connect runs the handshake, and HelpDoc would start another sweep.
    if (frame().actionConnect)
        frame().actionConnect->setEnabled(enabled);
    w.actionHelpDoc->setEnabled(enabled);
}
