#include "top_Orrin_2Hz.h"

#include "console.h"
#include "filedialogs.h"
#include "protocol.h"
#include "regfile.h"
#include "registerfiles.h"
#include "replywatch.h"

#include <QDir>

using orrin_2hz::kRegisterCount;

namespace {

using console::trace;

const QString kCsvFilter = QStringLiteral("*.csv");
// The board keeps one byte per register.
constexpr quint32 kByteMax = 0xFF;

void traceValues(const QVector<quint32> &values)
{
    for (quint32 value : values)
        trace(protocol::valueText(value));
}

// The file's values checked before anything goes to the board: once "W" is
// out, the board takes the next 24 numbers as registers whatever they are,
// so a short file or a bad value would leave it waiting for the rest or
// holding garbage. Such a file is refused whole and the label says why.
// Returns the reason, or the 24 values in `values`.
QString checkValues(const regfile::Values &column, QVector<int> &values)
{
    const QStringList &texts = column.values;
    if (texts.size() < kRegisterCount)
        return QStringLiteral("the file holds %1 value%2, %3 are needed.")
            .arg(texts.size())
            .arg(texts.size() == 1 ? QString() : QStringLiteral("s"))
            .arg(kRegisterCount);
    values.clear();
    QStringList tooWide;
    for (int i = 0; i < kRegisterCount; ++i) {
        const QString line = QString::number(column.lines[i]);
        const registerfiles::Value value = registerfiles::parseValue(texts[i], 1);
        if (value.state == registerfiles::ValueState::TooWide) {
            tooWide << QStringLiteral("line %1 \"%2\"").arg(line, texts[i]);
            continue;
        }
        if (!value.valid())
            return QStringLiteral("line %1 \"%2\" is not hexadecimal.").arg(line, texts[i]);
        values << int(value.value);
    }
    if (!tooWide.isEmpty())
        return tooWide.join(QStringLiteral(", "))
            + (tooWide.size() == 1 ? QStringLiteral(" does not fit in a byte.")
                                   : QStringLiteral(" do not fit in a byte."));
    return {};
}

} // namespace

Orrin_2Hz_top::Orrin_2Hz_top(QWidget *parent) : DeviceWindow(parent)
{
    setupUi(this);
    Frame f = standardFrame(this);
    f.helpPath = documents::HelpManual;
    f.datasheetPath = documents::TemplateDatasheet;
    f.schematicPath = documents::TemplateSchematic;
    setUpFrame(f);
}

void Orrin_2Hz_top::Signal_Connections()
{
    DeviceWindow::Signal_Connections();
    connect(readRegistersButton, &QPushButton::clicked, this, &Orrin_2Hz_top::Read_Registers);
    connect(writeRegistersButton, &QPushButton::clicked, this, &Orrin_2Hz_top::Write_Registers);
}

// The board learns that the tool is done before its port closes.
void Orrin_2Hz_top::closeFirstSteps()
{
    port->Send(protocol::toolRelease());
}

std::optional<QVector<quint32>> Orrin_2Hz_top::readAll(const QString &action)
{
    ReplyRun run(this, action);
    // Lines left over from an earlier read that timed out would otherwise be
    // taken for the first registers.
    port->discardInput();
    port->Send(protocol::toolReadAll());
    QVector<quint32> values;
    for (int i = 0; i < kRegisterCount; ++i) {
        const auto value = protocol::parseDecimal(port->ReadLine());
        // A register whose line did not come ends the read: the user is told.
        if (!run.answered(QString::fromLatin1(orrin_2hz::Address[i + 1])))
            return std::nullopt;
        // The board keeps a byte per register: anything else is no register value,
        // and a file holding it could not be written back.
        if (!value || *value < 0 || *value > qint64(kByteMax))
            return std::nullopt;
        values << quint32(*value);
    }
    return values;
}

void Orrin_2Hz_top::Read_Registers()
{
    const auto values = readAll(QStringLiteral("Read Registers"));
    if (!values)
        return;
    traceValues(*values);

    const QString fileName
        = filedialogs::getSaveFileName(this, QStringLiteral("Save File"), kCsvFilter);
    if (fileName.isEmpty())
        return;
    QList<QStringList> records {{QStringLiteral("Address"), QStringLiteral("Data")}};
    for (int i = 0; i < kRegisterCount; ++i)
        records << QStringList {QString::fromLatin1(orrin_2hz::Address[i + 1]),
                                protocol::valueText(values->at(i))};
    QString error;
    if (!regfile::writeCsv(fileName, records, &error)) {
        resultLabel->setText(
            QStringLiteral("Could not save %1: %2").arg(QDir::toNativeSeparators(fileName), error));
        return;
    }
    resultLabel->setText(QStringLiteral("Read Registers Success!!!"));
}

void Orrin_2Hz_top::Write_Registers()
{
    const QString fileName
        = filedialogs::getOpenFileName(this, QStringLiteral("Load Register Settings"), kCsvFilter);
    if (fileName.isEmpty())
        return;

    const auto refuse = [this](const QString &reason) {
        resultLabel->setText(QStringLiteral("Not written: ") + reason);
    };
    QString error;
    const auto records = regfile::readCsv(fileName, &error);
    if (!records) {
        refuse(QStringLiteral("could not read %1: %2.")
                   .arg(QDir::toNativeSeparators(fileName), error));
        return;
    }
    // Values go out by position; the address column is not read.
    const regfile::Values column = regfile::takeColumn(*records, 1);
    if (!column.problem.isEmpty()) {
        refuse(column.problem + QLatin1Char('.'));
        return;
    }
    QVector<int> written;
    const QString problem = checkValues(column, written);
    if (!problem.isEmpty()) {
        refuse(problem);
        return;
    }

    port->Send(protocol::toolWriteAll(written));
    const auto read = readAll(QStringLiteral("Write Registers"));
    if (!read)
        return;

    QVector<quint32> sent;
    for (int value : qAsConst(written))
        sent << quint32(value);
    trace(QStringLiteral("Data Written: "));
    traceValues(sent);
    trace(QStringLiteral("Data Read: "));
    traceValues(*read);
    resultLabel->setText(*read == sent
                             ? QStringLiteral("Write Registers Success!!!")
                             : QStringLiteral("Please perform the Write Operation again."));
}
