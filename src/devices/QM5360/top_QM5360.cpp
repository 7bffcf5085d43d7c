#include "top_QM5360.h"

#include "bank.h"
#include "chip.h"
#include "chipfields.h"
#include "console.h"
#include "pinio.h"
#include "replywatch.h"
#include "rpmtrend.h"
#include "timing.h"
#include "transport.h"
#include "windowfit.h"

#include <QSignalBlocker>
#include <QTimer>

#include <qwt_dial_needle.h>
#include <qwt_round_scale_draw.h>

using namespace protocol;
using namespace qm5360;

namespace {

using console::trace;

const QString kTachometerTab = QStringLiteral("Tachometer");

// The dial's scale at start: 0 to 7000 RPM, a label every 500, as the
// range and resolution lists show at start.
constexpr int kDialRange = 7000;
constexpr int kDialStep = 500;
constexpr int kDialMaxMajor = 1;
constexpr int kDialMaxMinor = 10;

void putCell(QTableWidget *table, int row, int column, const QString &text)
{
    QTableWidgetItem *item = table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled);
        item->setTextAlignment(Qt::AlignCenter);
        table->setItem(row, column, item);
    }
    item->setText(text);
}

// The register tables, each with its first and last register.
struct Span
{
    const char *first;
    const char *last;
};
constexpr Span kRegisterTables[]
    = {{"MRCONF0", "MRCONF12"}, {"MRSPCT0", "MRSPCT10"}, {"MRACS", "MRDIAG1"}};
// The bit-field tables of the "Abstract View", by the registers whose fields they show.
constexpr Span kFieldTables[]
    = {{"MRCONF0", "MRCONF1"},   {"MRCONF2", "MRCONF7"},  {"MRCONF8", "MRCONF10"},
       {"MRCONF11", "MRCONF12"}, {"MRSPCT0", "MRSPCT10"}, {"MRACS", "MRDIAG1"}};

} // namespace

const chips::Chip &qm5360::chip(BoardRevision revision)
{
    return *chips::find(revision == BoardRevision::V1_0 ? QStringLiteral("QM5360_EVB_v1_0")
                                                        : QStringLiteral("QM5360_EVB_v2_0"));
}

const chips::Board &qm5360::board(BoardRevision revision)
{
    return *chips::findBoard(chip(revision).name);
}

qm5360::Pins qm5360::pins(BoardRevision revision)
{
    const chips::Board &b = board(revision);
    using chips::PinRole;
    return {b.pinNumber(PinRole::Enable), b.pinNumber(PinRole::Pwm), b.pinNumber(PinRole::Fg)};
}

QVector<QVector<BitFieldEditor::FieldRow>> qm5360::abstractTables()
{
    const chips::Chip &c = chip(BoardRevision::V2_0);
    QVector<QVector<BitFieldEditor::FieldRow>> tables;
    for (const Span &span : kFieldTables)
        tables << chipfields::rows(c, QLatin1String(span.first), QLatin1String(span.last));
    return tables;
}

QM5360_top::QM5360_top(BoardRevision revision, QWidget *parent)
    : DeviceWindow(parent), m_revision(revision), m_pins(qm5360::pins(revision))
{
    setupUi(this);
    setWindowTitle(title(revision));
    Frame f = standardFrame(this);
    // HelpDoc opens no document here: it reads the FG period once.
    f.actionHelpDoc = nullptr;
    f.boardKind = kMotorDriverBoard;
    f.datasheetPath = documents::TemplateDatasheet;
    f.schematicPath = documents::TemplateSchematic;
    setUpFrame(f);
    buildAbstractView();
    // The FG frequency and RPM fields are displays: disabled so that nobody
    // types into them, but read at full contrast.
    windowfit::keepTextDark(lineEdit_3);
    windowfit::keepTextDark(lineEdit_4);
}

void QM5360_top::Init_Variables()
{
    DeviceWindow::Init_Variables();
    Timer = new QTimer(this);

    m_registers = new RegisterMap(this);
    m_registers->bindChip(chip(m_revision), port);
    m_registers->setChipHooks(RegisterMap::addressTraces());
    // The chip answers every frame with its status byte first.
    m_registers->transport()->setStatusObserver([this](quint32 status) { Display_GSDAT(status); });

    m_fields = new BitFieldEditor(m_registers, BitFieldEditor::Variant::MultiTable, this);
}

void QM5360_top::Signal_Connections()
{
    DeviceWindow::Signal_Connections();
    connect(actionHelpDoc, &QAction::triggered, this, &QM5360_top::Read_FG_Period);
    connect(comboBox, &QComboBox::textActivated, this, &QM5360_top::Set_Dial_Range);
    connect(comboBox_2, &QComboBox::textActivated, this, &QM5360_top::Set_Dial_Resolution);
    connect(Timer, &QTimer::timeout, this, &QM5360_top::Change_RPM);
    connect(tabWidget, &QTabWidget::currentChanged, this, &QM5360_top::Start_Timer);
    connect(pushButton, &QPushButton::clicked, m_registers, &RegisterMap::Read_All_Registers);
    connect(pushButton_2, &QPushButton::clicked, m_registers, &RegisterMap::Write_All_Registers);
    connect(pushButton_8, &QPushButton::clicked, this, &QM5360_top::Read_MRDIAG);
    connect(pushButton_4, &QPushButton::clicked, m_registers, &RegisterMap::Save_File);
    connect(pushButton_3, &QPushButton::clicked, m_registers, &RegisterMap::Load_File);
    // Before the tables are filled, so that every later change of a Data
    // cell refreshes its register's bit fields.
    for (QTableWidget *table : {tableWidget, tableWidget_2, tableWidget_3})
        connect(table, &QTableWidget::cellChanged, m_fields, &BitFieldEditor::Test);
    connect(checkBox, &QCheckBox::stateChanged, this, &QM5360_top::Start_PWM);
    connect(lineEdit, &QLineEdit::editingFinished, this, &QM5360_top::Freq_Duty_Change);
    connect(lineEdit_2, &QLineEdit::editingFinished, this, &QM5360_top::Freq_Duty_Change);
    connect(checkBox_2, &QCheckBox::stateChanged, this, &QM5360_top::Enable);
}

void QM5360_top::Device_Init()
{
    const chips::Chip &c = *m_registers->chip();
    QTableWidget *const tables[] = {tableWidget, tableWidget_2, tableWidget_3};
    for (int i = 0; i < 3; ++i)
        m_registers->showChipRegisters(tables[i],
                                       c.indexOf(QLatin1String(kRegisterTables[i].first)),
                                       c.indexOf(QLatin1String(kRegisterTables[i].last)));
    // Read All reads the diagnostics into their bit tables once it is done.
    m_registers->useChipOrder([this] { Read_MRDIAG(); });
    Create_Tach();
    sendPinSetUp();
}

// The library's start-up of the board: chip select, SPI, EN, PWM and the FG
// capture.
void QM5360_top::sendPinSetUp()
{
    chips::PinIo pins(*port);
    for (const chips::StartStep &step : board(m_revision).startSteps()) {
        pins.send(step);
        if (step.command.letter() == spiConfig(0, 0, 0).letter())
            trace(QStringLiteral("SPI Init Successful"));
    }
}

// After File > Connect or a lost board the interface board has restarted:
// its pins are inputs, its SPI and FG capture unset. PWM and EN go back to
// off (silently: the pins are not outputs yet) with the start-up entries,
// and the board gets its pin and SPI set-up again. The register tables keep
// their values: the chip itself did not restart.
void QM5360_top::resetRoutine()
{
    for (QCheckBox *box : {checkBox, checkBox_2}) {
        const QSignalBlocker blocker(box);
        box->setChecked(false);
    }
    lineEdit->setText(kDefaultFrequency);
    lineEdit_2->setText(kDefaultDuty);
    sendPinSetUp();
}

void QM5360_top::buildAbstractView()
{
    const QVector<QVector<BitFieldEditor::FieldRow>> tables = abstractTables();
    QTableWidget *const widgets[] = {tableWidget_5, tableWidget_6, tableWidget_7,
                                     tableWidget_8, tableWidget_9, tableWidget_10};
    for (int i = 0; i < tables.size(); ++i) {
        m_fields->addTable(widgets[i], tables[i]);
        // The form's columns are wider than its window leaves them: every
        // pixel of the window goes to them.
        windowfit::widenToWindow(widgets[i]);
    }
}

void QM5360_top::Display_GSDAT(quint32 GSDAT)
{
    putCell(tableWidget_11, 1, 0, valueText(GSDAT));
    for (int bit = 7; bit >= 0; --bit)
        putCell(tableWidget_11, 1, 8 - bit, QString::number((GSDAT >> bit) & 1));
}

void QM5360_top::showBits(QTableWidget *table, quint32 value)
{
    for (int row = 0; row < 8; ++row)
        putCell(table, row, 0, QString::number((value >> (7 - row)) & 1));
}

// A Data cell that holds no register value (text the user typed) leaves its
// bit table as it was.
void QM5360_top::Read_MRDIAG()
{
    const chips::Chip &c = *m_registers->chip();
    QTableWidget *const bitTables[] = {tableWidget_12, tableWidget_13};
    QVector<RegisterMap::DataValue> values;
    ReplyRun run(this, QStringLiteral("Read Diagnostics"));
    for (const QString &name : {QStringLiteral("MRDIAG0"), QStringLiteral("MRDIAG1")}) {
        const RegisterMap::Location where = m_registers->locate(c.indexOf(name));
        m_registers->pressRead(where.table, where.row);
        if (!run.answered(name))
            break;
        values << m_registers->dataValue(where.table, where.row);
    }
    for (int i = 0; i < values.size(); ++i) {
        if (values[i].valid())
            showBits(bitTables[i], values[i].value);
    }
}

void QM5360_top::Start_PWM(int state)
{
    if (state == Qt::Checked)
        Set_PWM(m_pins.PWM, lineEdit, lineEdit_2);
    else
        port->Send(drive(m_pins.PWM, LOW, Active_High));
}

void QM5360_top::Set_PWM(int pin, const QLineEdit *freq_lineEdit, const QLineEdit *duty_lineEdit)
{
    port->Send(runPwm(pin, Field::typed(freq_lineEdit->text()), Field::typed(duty_lineEdit->text()),
                      HIGH));
}

void QM5360_top::Freq_Duty_Change()
{
    if (checkBox->isChecked())
        Set_PWM(m_pins.PWM, lineEdit, lineEdit_2);
}

void QM5360_top::Enable(int state)
{
    port->Send(drive(m_pins.EN, state == Qt::Checked ? HIGH : LOW, Active_High));
}

void QM5360_top::Create_Tach()
{
    Dial->setNeedle(new QwtDialSimpleNeedle(QwtDialSimpleNeedle::Arrow, true, Qt::red));
    Dial->setOrigin(135.0);
    Dial->setScaleArc(0.0, 270.0);
    QwtRoundScaleDraw *scale = Dial->scaleDraw();
    scale->enableComponent(QwtAbstractScaleDraw::Backbone, false);
    scale->enableComponent(QwtAbstractScaleDraw::Ticks, true);
    scale->enableComponent(QwtAbstractScaleDraw::Labels, true);
    scale->setTickLength(QwtScaleDiv::MinorTick, 10);
    scale->setTickLength(QwtScaleDiv::MediumTick, 20);
    scale->setTickLength(QwtScaleDiv::MajorTick, 30);
    // With a step given, Qwt puts a major tick and label on every multiple
    // of the step, whatever the maximum of major intervals says.
    Dial->setScaleMaxMajor(kDialMaxMajor);
    Dial->setScaleMaxMinor(kDialMaxMinor);
    Dial->setScaleStepSize(kDialStep);
    Dial->setScale(0, kDialRange);
    // One step is one RPM.
    Dial->setTotalSteps(kDialRange);
    Dial->setSingleSteps(1);
    Dial->setTracking(true);
    ReplyWatch::paced(Timer, qm5360::kTachoPoll);
}

RpmTrend *QM5360_top::trend()
{
    if (!m_trend) {
        m_trend = new RpmTrend(tab_2);
        // Next to the dial, sharing its room, on the dial's scale.
        horizontalLayout_4->insertWidget(1, m_trend, 1);
        horizontalLayout_4->setStretch(0, 1);
        m_trend->setRange(Dial->upperBound());
        // A layout shows a widget added to a shown tab only later.
        m_trend->show();
    }
    return m_trend;
}

void QM5360_top::Set_Dial_Range(const QString &text)
{
    bool ok = false;
    const int range = text.trimmed().toInt(&ok);
    if (!ok || range <= 0)
        return;
    Dial->setScale(0, range);
    Dial->setTotalSteps(uint(range));
    Dial->update();
    if (m_trend)
        m_trend->setRange(range);
}

void QM5360_top::Set_Dial_Resolution(const QString &text)
{
    bool ok = false;
    const int step = text.trimmed().toInt(&ok);
    if (!ok || step <= 0)
        return;
    Dial->setScaleMaxMajor(kDialMaxMajor);
    Dial->setScaleMaxMinor(kDialMaxMinor);
    Dial->setScaleStepSize(step);
    Dial->setScale(Dial->lowerBound(), Dial->upperBound());
    Dial->update();
}

// The tabs can be moved, so the tab is known by its text, not its place.
bool QM5360_top::tachometerShown() const
{
    return tabWidget->tabText(tabWidget->currentIndex()) == kTachometerTab;
}

void QM5360_top::Start_Timer(int index)
{
    Q_UNUSED(index)
    const bool shown = tachometerShown();
    if (shown || m_trend)
        trend()->setRunning(shown);
    if (shown)
        Timer->start();
    else
        Timer->stop();
}

// The library's FG period: 0 when the motor gives no pulses (or the line is
// no period), nothing without a whole reply.
std::optional<qint64> QM5360_top::fgPeriod()
{
    return chips::PinIo(*port).fgPeriod();
}

// A serial port error during the read ends it with an empty line, like a
// time-out: the link has closed the port by then and no speed is known, so
// the update shows 0 rather than a speed the motor may no longer have.
void QM5360_top::Change_RPM()
{
    Timer->stop();
    const int polePairs = comboBox_3->currentText().trimmed().toInt();
    ReplyRun run(this, QStringLiteral("the tachometer"), ReplyRun::Kind::Poll);
    const chips::PinIo::Speed speed = chips::PinIo::speed(fgPeriod().value_or(0), polePairs);
    run.answered(QStringLiteral("the FG period"));
    if (speed.periodUs == 0) {
        Dial->setValue(0);
        lineEdit_3->setText(QStringLiteral("0"));
        lineEdit_4->setText(QStringLiteral("0"));
        trend()->add(0);
    } else {
        Dial->setValue(double(speed.rpm));
        lineEdit_3->setText(QString::number(speed.hz));
        lineEdit_4->setText(QString::number(speed.rpm));
        trend()->add(double(speed.rpm));
        trace(QString::number(speed.hz));
    }
    // The next update comes a whole interval after this one ended.
    if (!hasClosed() && tachometerShown())
        Timer->start();
}

void QM5360_top::Read_FG_Period()
{
    const chips::PinIo::Speed speed = chips::PinIo::speed(fgPeriod().value_or(0), 1);
    if (speed.periodUs > 0)
        trace(QString::number(speed.hz));
}
