#include "top_QM4250.h"

#include "constants.h"
#include "dutyentry.h"
#include "pinio.h"

#include <QTimer>

using namespace protocol;
using namespace qm4250;

QM4250_top::QM4250_top(QWidget *parent) : DeviceWindow(parent)
{
    setupUi(this);
    Frame f = standardFrame(this);
    f.boardKind = kMotorDriverBoard;
    f.helpPath = documents::HelpManual;
    f.datasheetPath = qm4250::Datasheet;
    f.schematicPath = qm4250::Schematic;
    f.iconFile = qm4250::IconFile;
    f.standAloneWatch = true;
    setUpFrame(f);
}

void QM4250_top::Signal_Connections()
{
    DeviceWindow::Signal_Connections();
    // Lists act on every choice, also of the item already shown, so they
    // listen to activated rather than to index changes.
    const auto chosen = QOverload<int>::of(&QComboBox::activated);
    connect(comboBox, chosen, this, [this](int index) {
        stackedWidget->setCurrentIndex(index);
        Select_Control(index);
    });
    connect(checkBox, &QCheckBox::stateChanged, this, &QM4250_top::Start_Brake);
    connect(checkBox_2, &QCheckBox::stateChanged, this, &QM4250_top::FWD_REV);
    connect(checkBox_3, &QCheckBox::stateChanged, this, &QM4250_top::Start_PWM);
    connect(lineEdit, &QLineEdit::editingFinished, this, &QM4250_top::Freq_Duty_Change);
    connect(lineEdit_2, &QLineEdit::editingFinished, this, &QM4250_top::Freq_Duty_Change);
    connect(horizontalSlider, &QSlider::valueChanged, this, &QM4250_top::Slider_Update);
    connect(comboBox_2, chosen, this, &QM4250_top::STIME_Update);
    connect(comboBox_4, chosen, this, &QM4250_top::MODE_Update);
}

void QM4250_top::startUp()
{
    Default_UI();
    Device_Init();
}

// Create after a lost port and File > Connect: the board may hold another
// speed input, dead time or mode than the reset controls now show, or, after
// File > Connect reopened the port, may have restarted with no set-up at all.
// So it gets the whole start-up set-up, which is what the controls show; when
// the port is gone the link drops those commands.
void QM4250_top::resetRoutine()
{
    Default_UI();
    sendSetUp();
}

// The reset puts the controls back to the start-up state: digital speed
// input on page 0, brake, direction low, PWM off at 1000 Hz and duty 0, dead
// time and mode on item 1. A check box that was checked sends its unchecked
// command through its handler, in that order; nothing else is sent here. At
// start-up Device_Init then gives the board its set-up; a board that has
// gone to stand-alone operation gets nothing more.
void QM4250_top::Default_UI()
{
    comboBox->setCurrentIndex(Digital);
    stackedWidget->setCurrentIndex(Digital);
    checkBox_2->setChecked(false);
    checkBox->setChecked(false);
    checkBox_3->setChecked(false);
    lineEdit->setText(kDefaultFrequency);
    lineEdit_2->setText(kDefaultDuty);
    horizontalSlider->setValue(0);
    comboBox_2->setCurrentIndex(kDefaultSelectorItem);
    comboBox_4->setCurrentIndex(kDefaultSelectorItem);
}

void QM4250_top::Device_Init()
{
    // A board that is already in stand-alone operation says so at once.
    Read_StandAlone_SW();
    if (hasClosed())
        return;
    sendSetUp();
    T->start();
}

// The library's start-up of the board: braked, forward, the digital speed
// input, dead time and mode on the items the reset has just shown.
void QM4250_top::sendSetUp()
{
    chips::PinIo pins(*port);
    for (const chips::StartStep &step : board().startSteps())
        pins.send(step);
}

// Either speed input starts with the motor braked.
void QM4250_top::Select_Control(int index)
{
    checkBox->setChecked(false);
    // The set-up below stops any PWM on the pin, so the PWM box must not
    // stay checked, whichever input is chosen.
    checkBox_3->setChecked(false);
    if (index == Digital) {
        port->Send(pinMode(CTL, OUTPUT));
        port->Send(drive(CTL, HIGH, Active_High));
        port->Send(pinMode(PWM, OUTPUT));
        port->Send(preparePwm(PWM));
        port->Send(invertPwm(PWM));
        port->Send(drive(PWM, HIGH, Active_High));
    } else if (index == Analog) {
        // Released, CTL lets the board's potentiometer set the speed.
        port->Send(pinMode(CTL, INPUT));
        port->Send(drive(PWM, LOW, Active_High));
    }
}

void QM4250_top::Start_Brake(int state)
{
    if (state == Qt::Checked) {
        checkBox->setText(QStringLiteral("Start"));
        port->Send(drive(Start_Brake_pin, HIGH, Active_Low));
    } else {
        checkBox->setText(QStringLiteral("Brake"));
        port->Send(drive(Start_Brake_pin, LOW, Active_Low));
    }
}

void QM4250_top::FWD_REV(int state)
{
    port->Send(drive(FWD_REV_pin, state == Qt::Checked ? HIGH : LOW, Active_High));
}

void QM4250_top::Start_PWM(int state)
{
    if (state == Qt::Checked)
        Set_PWM();
    else
        port->Send(drive(PWM, LOW, Active_Low));
}

void QM4250_top::Set_PWM()
{
    port->Send(runPwm(PWM, Field::typed(lineEdit->text()), Field::typed(lineEdit_2->text()), LOW));
}

void QM4250_top::Freq_Duty_Change()
{
    // Moving the slider runs Slider_Update.
    if (!takeTypedDuty(lineEdit_2, horizontalSlider))
        return;
    if (checkBox_3->isChecked())
        Set_PWM();
}

void QM4250_top::Slider_Update(int value)
{
    lineEdit_2->setText(QString::number(value));
    if (checkBox_3->isChecked())
        Set_PWM();
}

void QM4250_top::STIME_Update(int index)
{
    sendSelectorDuty(STime, index);
}

void QM4250_top::MODE_Update(int index)
{
    sendSelectorDuty(Mode, index);
}

void QM4250_top::sendSelectorDuty(int pin, int index)
{
    if (index < 0 || index >= kSelectorDuty.size())
        return;
    port->Send(timerDuty(pin, kSelectorDuty[index]));
}
