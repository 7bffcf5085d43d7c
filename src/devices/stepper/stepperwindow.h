#pragma once

#include "bitfieldeditor.h"
#include "devicewindow.h"
#include "protocol.h"
#include "registermap.h"
#include "timing.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QVector>

#include <optional>

class MotorSweep;
class QAction;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace chips {
struct Board;
struct Chip;
} // namespace chips

// What the QS8610 and QS8620 windows share: the chip's registers on SPI in
// one register table and one bit-field table, the step clock NXT, the DIR
// and RHB pins, the register files and the motor characterisation sweep.
// Each window gives its pins and tables as a Description and its form's
// widgets as Widgets; what it adds (stall watch, pulse generator) it builds
// on top.
namespace stepper {

struct Pins
{
    int Slave_Select; // the chip's SPI chip select
    int DIR; // direction input of the chip
    int NXT; // step clock input: a 50 % PWM, or counted bursts
    int RHB; // run/hold input
};

// The motor characterisation sweep: the clock runs at each frequency in
// turn, and after the settle wait the back-EMF code is read.
struct SweepPlan
{
    QVector<int> freq_sweep; // Hz, ascending
    Wait settle;
    // The register row that holds the back-EMF code, and the code's bits:
    // both chips give a five-bit code in bits 4 to 0.
    int bemfRow = 0;
    int bemfHigh = 4;
    int bemfLow = 0;
};

// The sweep's frequencies: count of them from first, step apart.
QVector<int> frequencySteps(int first, int step, int count);

struct Description;
// The description's chip, board, pins, register table and bit-field rows:
// the library's chip and board of that name.
void describeChip(Description &description, const QString &chipName);

struct Description
{
    QString name; // as the launcher names the window
    Pins pins;
    // The chip as the library knows it; the register table and the
    // bit-field rows below are its registers and fields.
    const chips::Chip *chip = nullptr;
    // The board as the library knows it: its pins and its start-up.
    const chips::Board *board = nullptr;
    QVector<RegisterMap::Register> Register_Map;
    QVector<BitFieldEditor::FieldRow> fields;
    // Which selector signal starts a bit-field write.
    BitFieldEditor::Trigger trigger = BitFieldEditor::Trigger::CurrentIndexChanged;
    // Whether every change of a Data cell refreshes its register's bit-field rows.
    bool followRegisterTable = true;
    SweepPlan sweep;
};

// The widgets both forms have, under the names the forms give them.
struct Widgets
{
    QCheckBox *nxt = nullptr; // checkBox_3
    QLineEdit *clockFrequency = nullptr; // lineEdit
    QCheckBox *dir = nullptr; // checkBox_4
    QCheckBox *rhb = nullptr; // checkBox_5
    QTableWidget *registerTable = nullptr; // tableWidget
    QTableWidget *fieldTable = nullptr; // tableWidget_2
    QPushButton *readAll = nullptr; // pushButton_3
    QPushButton *writeAll = nullptr; // pushButton_4
    QPushButton *loadFile = nullptr; // pushButton_5
    QPushButton *saveFile = nullptr; // pushButton_6
    QAction *actionHelpDoc = nullptr; // runs the sweep
};

// Names of read-only registers and of their fields.
inline const QColor kReadOnlyColour {0, 0, 255};

// The settings the pin codes and the SPI set-up share on both boards.
inline constexpr int kClockDuty = 50; // percent; NXT is a square wave
inline constexpr int kFieldNameWidth = 100; // the "Register Name" column of the bit-field view
// The bit-field rows the view shows at least.
inline constexpr int kFieldRowsShown = 8;

} // namespace stepper

class StepperWindow : public DeviceWindow
{
    Q_OBJECT
public:
    RegisterMap *registers() const { return m_registers; }
    BitFieldEditor *fields() const { return m_fields; }
    MotorSweep *sweep() const { return m_sweep; }

public Q_SLOTS:
    void Start_PWM(int state);
    void Freq_Duty_Change();
    virtual void Direction(int state);
    void Run_Hold(int state);
    void Motor_Char();

protected:
    StepperWindow(const stepper::Description &description, QWidget *parent);
    ~StepperWindow() override;

    // Called by the window's constructor after setupUi, before Init_Functions.
    void setWidgets(const stepper::Widgets &widgets);
    // The rest of a stepper window's construction after setupUi, for forms
    // that share the stepper windows' object names: the widgets, the frame
    // (HelpDoc runs the sweep; the template documents), start-up and the
    // bit-field rows.
    template<typename Form> void setUpStepper(Form *form)
    {
        stepper::Widgets w;
        w.nxt = form->checkBox_3;
        w.clockFrequency = form->lineEdit;
        w.dir = form->checkBox_4;
        w.rhb = form->checkBox_5;
        w.registerTable = form->tableWidget;
        w.fieldTable = form->tableWidget_2;
        w.readAll = form->pushButton_3;
        w.writeAll = form->pushButton_4;
        w.loadFile = form->pushButton_5;
        w.saveFile = form->pushButton_6;
        w.actionHelpDoc = form->actionHelpDoc;
        setWidgets(w);
        keepStartText(form->lineEdit);
        Frame f = standardFrame(form);
        f.actionHelpDoc = nullptr;
        f.boardKind = kMotorDriverBoard;
        f.datasheetPath = documents::TemplateDatasheet;
        f.schematicPath = documents::TemplateSchematic;
        setUpFrame(f);
        buildFieldView();
    }
    // A line edit the reset routine puts back to the text it shows now.
    void keepStartText(QLineEdit *edit);

    void Init_Variables() override;
    void Signal_Connections() override;
    void startUp() override { Device_Init(); }
    // After File > Connect and after a lost board the board has restarted:
    // the controls go back to their start-up state and the board gets its
    // start-up set-up again.
    void resetRoutine() override;
    void closeFirstSteps() override;

    // Fills the register table, then sends the SPI and pin set-up.
    void Device_Init();
    void sendSetUp();
    // The bit-field rows, after Init_Functions.
    void buildFieldView();

    void Set_PWM(int pin, const QLineEdit *freq_lineEdit);
    // Sends a "Q" burst; false when nothing went out.
    bool Set_Pulse_Generation(int pin, const QLineEdit *freq_lineEdit,
                              const QLineEdit *pulses_lineEdit);
    // Reads a digital pin: its level, or nothing.
    std::optional<qint64> readPin(int pin);

    // The window's own controls that talk to the board, besides the shared
    // ones: disabled while the sweep runs.
    virtual QList<QWidget *> ownTalkingControls() const { return {}; }
    // The window's own controls put back to their start-up state (reset
    // routine), besides the line edits given to keepStartText.
    virtual void resetOwnControls() { }
    // Around the sweep: a window with a poll pauses it here.
    virtual void sweepStarting() { }
    virtual void sweepEnded() { }

    // A message on the status line (and the console) that something was not done.
    void tellUser(const QString &message);

private:
    void setTalking(bool enabled);
    std::optional<int> readBemfCode();

    stepper::Description m_description;
    stepper::Widgets m_widgets;
    // The line edits the reset routine puts back, with their start-up texts.
    QVector<QPair<QLineEdit *, QString>> m_startTexts;
    RegisterMap *m_registers = nullptr;
    BitFieldEditor *m_fields = nullptr;
    MotorSweep *m_sweep = nullptr;
};
