#pragma once

#include "devicewindow.h"
#include "ui_QM4250.h"

class QTimer;

// The QM4250 motor driver window: start/brake, direction and PWM speed on
// the chip's pins, digital or analog speed input, dead-time and mode
// selection, and a watch on the board's stand-alone switch.
class QM4250_top : public DeviceWindow, public qm4250::Ui::MainWindow
{
    Q_OBJECT
public:
    explicit QM4250_top(QWidget *parent = nullptr);

    // The stand-alone switch poll.
    QTimer *T = nullptr;

public Q_SLOTS:
    void Default_UI();
    void Device_Init();
    void Select_Control(int index);
    void Start_Brake(int state);
    void FWD_REV(int state);
    void Start_PWM(int state);
    void Set_PWM();
    void Freq_Duty_Change();
    void Slider_Update(int value);
    void STIME_Update(int index);
    void MODE_Update(int index);
    void StandAlone_Check();
    void Read_StandAlone_SW();
    void SA_Action();

protected:
    void Init_Variables() override;
    void Signal_Connections() override;
    void startUp() override;
    void resetRoutine() override;

private:
    // The start-up commands after the stand-alone check, which bring the
    // board to what the controls show after a reset.
    void sendSetUp();
    void sendSelectorDuty(int pin, int index);
};
