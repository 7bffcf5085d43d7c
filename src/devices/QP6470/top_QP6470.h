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

namespace chips {
struct Register;
}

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
    // The free row's transactions, through the chip's transport.
    std::optional<quint32> readAccess(const RegisterMap::Access &access);
    bool writeAccess(const RegisterMap::Access &access);
    // Gives the transport the device address of the "Device ID:" text;
    // false, with the reason on the status bar, when the text gives none.
    bool useDeviceId();
    // Whether the free row's transaction may go out: its command code and
    // byte count, then the Device ID; if not, the status bar says why.
    bool freeRowReady(const chips::Register &reg, std::optional<quint32> value);
    void traceAccess(const chips::Register &reg, const QString &what, quint32 value);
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
