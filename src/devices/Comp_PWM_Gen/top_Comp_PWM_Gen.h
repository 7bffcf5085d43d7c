#pragma once

#include "devicewindow.h"
#include "ui_Comp_PWM_Gen.h"

// The interface board as a complementary PWM generator: on one of three pin
// pairs the first pin runs at the chosen duty and the second as its
// complement, at one of five timer frequencies.
class Comp_PWM_Gen_top : public DeviceWindow, public comp_pwm_gen::Ui::MainWindow
{
    Q_OBJECT
public:
    explicit Comp_PWM_Gen_top(QWidget *parent = nullptr);

public Q_SLOTS:
    void PWM_Enable(int state);
    void prescale(int index);
    void pins(int index);
    // Every control comes here: it sends the whole state again.
    void PWM();
    // The controls as at start-up: PWM off, first pair and frequency, duty
    // 50; sends nothing.
    void Default_UI();
    void Device_Init();

protected:
    void Signal_Connections() override;
    void startUp() override;
    void resetRoutine() override;
};
