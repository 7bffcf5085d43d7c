#pragma once

#include "devicewindow.h"
#include "ui_QM3140.h"

class QLineEdit;
class QTimer;

// The QM3140 fan driver: a 20 kHz PWM on CTL whose duty is set as a voltage
// from 0 to 12 V, the F/R and DPL pins, the switchable ADP1 supply and the
// ADP1 voltage read every 200 ms.
class QM3140_top : public DeviceWindow, public qm3140::Ui::MainWindow
{
    Q_OBJECT
public:
    explicit QM3140_top(QWidget *parent = nullptr);

    // Polls ADP1; stopped while its exchange runs.
    QTimer *Timer = nullptr;

public Q_SLOTS:
    void Start_PWM(int state);
    void Freq_Duty_Change();
    void FR(int state);
    void DPL(int state);
    void ADP1_Supply(int state);
    void ADP1();
    // The controls as at start-up: every box unchecked, 0 V; sends nothing.
    void Default_UI();
    void Device_Init();

protected:
    void Init_Variables() override;
    void Signal_Connections() override;
    void startUp() override;
    void resetRoutine() override;

private:
    void Set_PWM(int pin, QLineEdit *entry);
};
