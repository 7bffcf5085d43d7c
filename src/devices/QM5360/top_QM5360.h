#pragma once

#include "constants.h"
#include "devicewindow.h"
#include "registermap.h"
#include "ui_QM5360.h"

#include <optional>

#include "bitfieldeditor.h"

class QLineEdit;
class RpmTrend;
class QTimer;

namespace chips {
struct Chip;
}

namespace qm5360 {

// The chip of the revision's board, as the chip library knows it: both
// revisions share its registers and fields.
const chips::Chip &chip(BoardRevision revision);

// The rows of the six bit-field tables of the "Abstract View", in the order
// of its tabs: "MRCONF0-1", "MRCONF2-7", "MRCONF8-10", "MRCONF11-12",
// "MRSPCT" and "DIAGS".
QVector<QVector<BitFieldEditor::FieldRow>> abstractTables();

} // namespace qm5360

// The QM5360 EVB window, for both board revisions: the chip's registers in
// register tables and bit-field tables, its status byte (GSDAT) and
// diagnostics, its PWM speed input and enable pin, and a tachometer dial fed
// by the board's FG period capture. The revisions differ only in title and
// in the pins wired to the chip's enable, PWM and FG.
class QM5360_top : public DeviceWindow, public qm5360::Ui::MainWindow
{
    Q_OBJECT
public:
    using BoardRevision = qm5360::BoardRevision;

    explicit QM5360_top(BoardRevision revision, QWidget *parent = nullptr);

    BoardRevision revision() const { return m_revision; }
    const qm5360::Pins &pins() const { return m_pins; }
    RegisterMap *registers() const { return m_registers; }
    BitFieldEditor *fields() const { return m_fields; }
    // The RPM of the last 60 s of tachometer updates, next to the dial. The
    // plot is made when it is first needed: the "Tachometer" tab is hidden at
    // start, and the plot costs more to build than the rest of that tab.
    RpmTrend *trend();

    // The tachometer poll; runs only while the "Tachometer" tab is shown.
    QTimer *Timer = nullptr;

    // The status byte the chip answered the last whole frame with.
    void Display_GSDAT(quint32 GSDAT);

public Q_SLOTS:
    void Device_Init();
    void Create_Tach();
    void Read_MRDIAG();
    void Start_PWM(int state);
    void Freq_Duty_Change();
    void Enable(int state);
    void Set_Dial_Range(const QString &text);
    void Set_Dial_Resolution(const QString &text);
    void Start_Timer(int index);
    void Change_RPM();
    void Read_FG_Period();

protected:
    void Init_Variables() override;
    void Signal_Connections() override;
    void startUp() override { Device_Init(); }
    void resetRoutine() override;

private:
    // The library's start-up of the board: the pins, the SPI and the FG
    // capture, as Device_Init sets them.
    void sendPinSetUp();
    void Set_PWM(int pin, const QLineEdit *freq_lineEdit, const QLineEdit *duty_lineEdit);
    void buildAbstractView();
    bool tachometerShown() const;
    // The FG period the board measured, in microseconds (the library's): 0
    // when the motor gives no pulses or the line is no period, nothing when
    // no whole reply came. The tachometer shows 0 for either.
    std::optional<qint64> fgPeriod();
    static void showBits(QTableWidget *table, quint32 value);

    const BoardRevision m_revision;
    const qm5360::Pins m_pins;
    RegisterMap *m_registers = nullptr;
    BitFieldEditor *m_fields = nullptr;
    RpmTrend *m_trend = nullptr;
};
