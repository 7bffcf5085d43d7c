#include "top_QM5360.h"

#include "bitfieldeditor.h"
#include "console.h"
#include "qm5360_tables.h"
#include "rpmtrend.h"
#include "timing.h"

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

} // namespace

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
}

void QM5360_top::Init_Variables()
{
    DeviceWindow::Init_Variables();
    Timer = new QTimer(this);

    m_registers = new RegisterMap(this);
    m_registers->setTransport([this](const RegisterMap::Access &a) { return SPI_Read(a); },
                              [this](const RegisterMap::Access &a) { return SPI_Write(a); });
    using Press = RegisterMap::Press;
    m_registers->setReadAllOrder(
        RegisterMap::steps(tableWidget, 0, MRCONF_TableL - 1, Press::Read)
            + RegisterMap::steps(tableWidget_2, 0, MRSPCT_TableL - 1, Press::Read)
            + RegisterMap::steps(tableWidget_3, 0, DIAGS_TableL - 1, Press::Read),
        [this] { Read_MRDIAG(); });
    // MRODL is left out: writing it starts the OTP download, which would
    // overwrite the registers just written.
    m_registers->setWriteAllOrder(
        RegisterMap::steps(tableWidget, 0, MRCONF_TableL - 1, Press::Write)
        + RegisterMap::steps(tableWidget_2, 0, MRSPCT_TableL - 1, Press::Write)
        + RegisterMap::steps(tableWidget_3, QVector<int> {3, 4}, Press::Write));
    m_registers->setFileForm(registerfiles::Form::TwoColumn);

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
    m_registers->Create_Register_Map(tableWidget, MRCONF_Registers());
    m_registers->Create_Register_Map(tableWidget_2, MRSPCT_Registers());
    m_registers->Create_Register_Map(tableWidget_3, DIAGS_Registers());
    Create_Tach();
    sendPinSetUp();
}

void QM5360_top::sendPinSetUp()
{
    port->Send(pinMode(Slave_Select, OUTPUT));
    SPI_Init();
    port->Send(pinMode(m_pins.EN, OUTPUT));
    port->Send(pinMode(m_pins.PWM, OUTPUT));
    port->Send(preparePwm(m_pins.PWM));
    port->Send(pinMode(m_pins.FG, INPUT));
    port->Send(startFgCapture(m_pins.FG));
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
    for (int i = 0; i < tables.size(); ++i)
        m_fields->addTable(widgets[i], tables[i]);
}

void QM5360_top::SPI_Init()
{
    port->Send(spiConfig(SPI_CLOCK_DIV128, MSBFIRST, SPI_MODE0), Connect::Pieces::FieldByField);
    trace(QStringLiteral("SPI Init Successful"));
}

std::optional<QM5360_top::Transfer> QM5360_top::SPI_Transfer(quint32 Address, quint32 Data_Bytes)
{
    // A reply that came after its read gave up would be taken for this one's.
    port->discardInput();
    if (!port->Send(spiFrame(Slave_Select, int(Address), QVector<int>(SPI_Bytes, int(Data_Bytes))),
                    Connect::Pieces::FieldByField))
        return std::nullopt;
    // The board answers with the status byte, then the data byte, each on a
    // line of its own.
    const auto status = parseHexByte(port->ReadLine());
    if (!status)
        return std::nullopt;
    const auto data = parseHexByte(port->ReadLine());
    if (!data)
        return std::nullopt;
    Display_GSDAT(*status);
    return Transfer {*status, *data};
}

// The chip answers a frame with what the previous frame addressed, so the
// second of two identical frames brings the register.
std::optional<quint32> QM5360_top::SPI_Read(const RegisterMap::Access &access)
{
    if (!SPI_Transfer(access.Address, 0))
        return std::nullopt;
    const auto frame = SPI_Transfer(access.Address, 0);
    if (!frame)
        return std::nullopt;
    trace(QStringLiteral("Address: %1 \tData Read: %2")
              .arg(valueText(access.Address), valueText(frame->data)));
    return frame->data;
}

bool QM5360_top::SPI_Write(const RegisterMap::Access &access)
{
    const quint32 address = access.Address ^ kWriteFlag;
    if (!SPI_Transfer(address, access.Data))
        return false;
    trace(QStringLiteral("Address: %1 \tData Written: %2")
              .arg(valueText(address), valueText(access.Data)));
    return true;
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
    m_registers->pressRead(tableWidget_3, kMRDIAG0Row);
    const RegisterMap::DataValue diag0 = m_registers->dataValue(tableWidget_3, kMRDIAG0Row);
    m_registers->pressRead(tableWidget_3, kMRDIAG1Row);
    const RegisterMap::DataValue diag1 = m_registers->dataValue(tableWidget_3, kMRDIAG1Row);
    if (diag0.valid())
        showBits(tableWidget_12, diag0.value);
    if (diag1.valid())
        showBits(tableWidget_13, diag1.value);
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
    Timer->setInterval(Timing::current().ms(qm5360::kTachoPoll));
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

std::optional<qint64> QM5360_top::fgPeriod()
{
    // A reply that came after its read gave up would be taken for this one's.
    port->discardInput();
    if (!port->Send(protocol::readFgPeriod()))
        return std::nullopt;
    const auto period = parseDecimal(port->ReadLine());
    // A negative period is no measurement either.
    if (!period || *period < 0)
        return std::nullopt;
    return period;
}

// A serial port error during the read ends it with an empty line, like a
// time-out: the link has closed the port by then and no speed is known, so
// the update shows 0 rather than a speed the motor may no longer have.
void QM5360_top::Change_RPM()
{
    Timer->stop();
    const qint64 polePairs = qMax(1, comboBox_3->currentText().trimmed().toInt());
    const qint64 period = fgPeriod().value_or(0);
    if (period == 0) {
        Dial->setValue(0);
        lineEdit_3->setText(QStringLiteral("0"));
        lineEdit_4->setText(QStringLiteral("0"));
        trend()->add(0);
    } else {
        // Divided in turn, which rounds down alike and cannot overflow.
        const qint64 rpm = 60000000 / period / polePairs;
        const qint64 hz = 1000000 / period;
        Dial->setValue(double(rpm));
        lineEdit_3->setText(QString::number(hz));
        lineEdit_4->setText(QString::number(rpm));
        trend()->add(double(rpm));
        trace(QString::number(hz));
    }
    // The next update comes a whole interval after this one ended.
    if (!hasClosed() && tachometerShown())
        Timer->start();
}

void QM5360_top::Read_FG_Period()
{
    const qint64 period = fgPeriod().value_or(0);
    if (period > 0)
        trace(QString::number(1000000 / period));
}
