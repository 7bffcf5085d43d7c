#include "top_Comp_PWM_Gen.h"

#include "constants.h"
#include "pinio.h"

#include <QSignalBlocker>

Comp_PWM_Gen_top::Comp_PWM_Gen_top(QWidget *parent) : DeviceWindow(parent)
{
    setupUi(this);
    {
        const QSignalBlocker pairs(comboBox_2);
        for (const auto &pair : comp_pwm_gen::Pin_Pairs)
            comboBox_2->addItem(QString::fromLatin1(pair.text));
        comboBox_2->setCurrentIndex(0);
        const QSignalBlocker frequencies(comboBox);
        for (const auto &frequency : comp_pwm_gen::Frequencies)
            comboBox->addItem(QString::fromLatin1(frequency.text));
        comboBox->setCurrentIndex(0);
    }
    Frame f = standardFrame(this);
    f.helpPath = documents::HelpManual;
    f.datasheetPath = documents::TemplateDatasheet;
    f.schematicPath = documents::TemplateSchematic;
    setUpFrame(f);
}

void Comp_PWM_Gen_top::Signal_Connections()
{
    DeviceWindow::Signal_Connections();
    connect(checkBox, &QCheckBox::stateChanged, this, &Comp_PWM_Gen_top::PWM_Enable);
    connect(lineEdit, &QLineEdit::returnPressed, this, &Comp_PWM_Gen_top::PWM);
    // activated, not currentIndexChanged: choosing the item already shown
    // sends the commands again too.
    connect(comboBox, QOverload<int>::of(&QComboBox::activated), this, &Comp_PWM_Gen_top::prescale);
    connect(comboBox_2, QOverload<int>::of(&QComboBox::activated), this, &Comp_PWM_Gen_top::pins);
}

void Comp_PWM_Gen_top::startUp()
{
    Device_Init();
}

// After File > Connect or a lost board the board has restarted with its pins
// as inputs: the controls go back to their start-up state (silently, as
// unchecking would send stop levels to pins not yet outputs) and the board
// gets the start-up set-up again.
void Comp_PWM_Gen_top::resetRoutine()
{
    Default_UI();
    Device_Init();
}

void Comp_PWM_Gen_top::Default_UI()
{
    const QSignalBlocker box(checkBox);
    checkBox->setChecked(false);
    comboBox_2->setCurrentIndex(0);
    comboBox->setCurrentIndex(0);
    lineEdit->setText(comp_pwm_gen::kDefaultDuty);
}

// The library's start-up of the board: every pin of the pairs an output.
void Comp_PWM_Gen_top::Device_Init()
{
    chips::PinIo pins(*port);
    for (const chips::StartStep &step : comp_pwm_gen::board().startSteps())
        pins.send(step);
}

void Comp_PWM_Gen_top::PWM_Enable(int)
{
    PWM();
}

void Comp_PWM_Gen_top::prescale(int)
{
    PWM();
}

void Comp_PWM_Gen_top::pins(int)
{
    PWM();
}

void Comp_PWM_Gen_top::PWM()
{
    using namespace protocol;
    if (checkBox->isChecked()) {
        const auto &pair = comp_pwm_gen::Pin_Pairs[qMax(0, comboBox_2->currentIndex())];
        const int code = comp_pwm_gen::Frequencies[qMax(0, comboBox->currentIndex())].code;
        const Field duty = Field::typed(lineEdit->text());
        port->Send(setPrescaler(pair.first, code));
        port->Send(setPrescaler(pair.second, code));
        port->Send(invertPwm(pair.second));
        port->Send(timerDuty(pair.first, duty));
        port->Send(timerDuty(pair.second, duty));
        return;
    }
    // Every pair stops, whichever is chosen: first pins low, second pins high,
    // the levels a duty of 0 gives.
    for (const auto &pair : comp_pwm_gen::Pin_Pairs) {
        port->Send(drive(pair.first, LOW, Active_High));
        port->Send(drive(pair.second, LOW, Active_Low));
    }
}
