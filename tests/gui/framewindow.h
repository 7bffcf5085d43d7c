#pragma once

#include "devicewindow.h"
#include "ui_framewindow.h"

#include <QStringList>

// The smallest device window: the frame with a status label, one entry and
// the standard menus, recording which of its hooks ran and in what order.
// The entry's editingFinished sends a PWM command, as the motor windows' do.
class FrameWindow : public DeviceWindow, public framewindow::Ui::MainWindow
{
    Q_OBJECT
public:
    enum class Watch { None, StandAlone };
    explicit FrameWindow(Watch watch = Watch::None, QWidget *parent = nullptr);

    QStringList steps;

public Q_SLOTS:
    void default_() override;
    void Entry_Change();

protected:
    void Init_Variables() override;
    void Signal_Connections() override;
    void startUp() override;
    void resetRoutine() override;
    void closeFirstSteps() override;
};
