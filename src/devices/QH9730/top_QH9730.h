#pragma once

#include "constants.h"
#include "devicewindow.h"
#include "registermap.h"
#include "transport.h"
#include "ui_QH9730.h"

#include <optional>

class QCheckBox;
class RegMap;

// The QH9730 H-bridge window: the chip's identification and global status
// byte, the motor's direction, brake and freewheeling, its protection
// settings, PWM speed on the bridge's PWM input, the chip's registers read,
// written and read-and-cleared directly and saved to a register file, and a
// watch on the board's stand-alone switch. The window is a view of its chip
// in the chip library: the register table shows the chip's registers, the
// controls set the chip's fields, and the register map's bank keeps what was
// read, written or loaded. Every register access is one 16-bit SPI frame.
class QH9730_top : public DeviceWindow, public qh9730::Ui::MainWindow
{
    Q_OBJECT
public:
    explicit QH9730_top(QWidget *parent = nullptr);

    RegisterMap *registers() const { return m_registers; }

    // The button factory of the register table.
    RegMap *test_table = nullptr;
    // Direction presses latch (true) or drive for a moment (false).
    bool Toggle_Flag = true;
    // A stop brakes (true) or lets every switch of the bridge off (false).
    bool Brake_Flag = false;

    using Operation = chips::Qh9730Transport::Operation;
    // One frame through the chip library's transport: the received 16-bit
    // value, or nothing when the frame was refused (the status bar says
    // why), held back by the board's stand-alone line (the window warns and
    // closes) or not answered by a whole reply. Every answered frame shows
    // its status byte.
    std::optional<quint32> transfer(Operation operation, const chips::Register &reg,
                                    quint32 data = 0);
    void Display_GSDAT(quint32 status);

public Q_SLOTS:
    void Device_Init();
    void Default_UI();

    void Read_ID();
    void Read_GSDAT();
    void SPI_Write();
    void ReadnClear();
    void Fault_Reset_Clear();
    void Save_File();

    void Start_PWM(int state);
    void Freq_Duty_Change();
    void Slider_Update(int value);

    void Forward(int state);
    void Reverse(int state);
    // True when the read-back shows the bridge stopped.
    bool Stop_Motor();
    void Toggle(int state);
    void Brake(int state);
    void Active_Passive_Freewheel(int state);
    void HS_LS_Freewheel(int state);
    void Over_Current(int index);
    void H_to_L_DeadTime(int index);
    void L_to_H_DeadTime(int index);
    void Bridge_Config(int state);
    void Slew_Rate(int state);

protected:
    void Init_Variables() override;
    void Signal_Connections() override;
    void startUp() override;
    // File, Connect, and the first Connected() after a loss or after a File,
    // Connect that found no board: the whole start-up set-up for the chip,
    // which may have lost its settings.
    void reconnectSteps() override;
    // The frame's stand-alone reset runs this.
    void default_() override { Default_UI(); }

private:
    // Why the chip cannot take a frame for that register, said in the status
    // bar; false when it can.
    bool refused(const chips::Register &reg);
    // The write of zero that brings the register's content, the field set in
    // it and the new value written through the register's row: the row, or
    // nothing when the first frame failed or the chip has no such field.
    std::optional<RegisterMap::Location> setField(const QString &caption, quint32 value);
    // setField and the row's read-back: the value read back, or nothing
    // when either failed.
    std::optional<quint32> controlUpdate(const QString &caption, quint32 value);
    void direction(QCheckBox *pressed, QCheckBox *other, quint32 bridge, int state);
    void release(QCheckBox *pressed, QCheckBox *other);
    void setPwm();
    void say(const QString &message, int timeoutMs);
    void traceFrame(quint32 addressField, quint32 written, quint32 status, quint32 read);

    RegisterMap *m_registers = nullptr;
    // The chip as the library knows it, and its frames on this window's
    // link: the register map's transport, which the window's own frames use
    // too.
    const chips::Chip &m_chip;
    chips::Qh9730Transport *m_frames = nullptr;
    // The status byte of the last frame answered.
    quint32 m_status = 0;
    // A drive may have reached the chip since the last confirmed stop.
    bool m_bridgeMayDrive = false;
    // The status bar says that a stop was not confirmed.
    bool m_stopUnconfirmed = false;
};
