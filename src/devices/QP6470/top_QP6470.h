#pragma once

#include "constants.h"
#include "devicewindow.h"
#include "registermap.h"
#include "ui_QP6470.h"

#include <QElapsedTimer>

#include <optional>

class BitFieldEditor;
class QTimer;
class TrendPlot;

// The QP6470 window: the PMBus buck controller's 24 commands in a register
// table and a bit-field table, a free transaction row, and a demo tab that
// switches the output, sets its voltage and polls voltage, current and
// status once a second. Every chip access is one I2C transaction through the
// interface board, to the address the "Device ID:" text gives at that moment;
// a write is always followed by its read-back.
class QP6470_top : public DeviceWindow, public qp6470::Ui::MainWindow
{
    Q_OBJECT
public:
    explicit QP6470_top(QWidget *parent = nullptr);

    RegisterMap *registers() const { return m_registers; }
    BitFieldEditor *fields() const { return m_fields; }
    TrendPlot *trend() const { return m_trend; }

    // The demo tab's poll.
    QTimer *Timer = nullptr;

    // The 7-bit address in the parentheses of the "Device ID:" text; nothing
    // when the text gives none.
    std::optional<int> deviceAddress() const;
    // The full-scale current the Read_IOUT entries are shown on.
    int currentScale() const { return m_currentScale; }

    // One read transaction: the value, or nothing when a reply line is
    // missing or is no byte.
    std::optional<quint32> I2C_Read(int address, quint32 command, int bytes);
    // One write transaction; false when nothing went out (also for a byte
    // count other than 1 or 2, or a value wider than it).
    bool I2C_Write(int address, quint32 command, int bytes, quint32 value);

public Q_SLOTS:
    void Device_Init();
    void Create_Register_Map();
    void PMBus_Build();
    void Set_Vout(int index);
    void Enable(int state);
    void Set_IMAX();
    void Polling(bool state);
    void DemoTab_Update();
    void DemoTab_Disable(int index);

protected:
    void Init_Variables() override;
    void Signal_Connections() override;
    void startUp() override { Device_Init(); }
    // The poll stops with the link: after File > Connect or a lost board the
    // user checks "Polling" again.
    void resetRoutine() override;

private:
    std::optional<quint32> readAccess(const RegisterMap::Access &access);
    bool writeAccess(const RegisterMap::Access &access);
    // The device address for a transaction of the command, or nothing, with
    // the reason on the status bar, when either cannot go on the bus.
    std::optional<int> addressFor(quint32 command);
    // Whether the free row's cells allow a transaction; if not, the status
    // bar says why (the engine has then sent nothing).
    bool checkFreeRow(bool writing);
    std::optional<int> freeRowBytes() const;
    void refuse(const QString &reason);
    void buildAbstractView();
    void putData(int row, const QString &text);
    QString fieldText(int row);

    RegisterMap *m_registers = nullptr;
    BitFieldEditor *m_fields = nullptr;
    TrendPlot *m_trend = nullptr;
    int m_currentScale = qp6470::kCurrentScaleDefault;
    QElapsedTimer m_clock;
};
