#include "top_QR7580.h"

#include "filedialogs.h"
#include "radioboard.h"
#include "regfile.h"
#include "timing.h"
#include "waits.h"

#include <QDir>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

namespace {

namespace radio = qr7580::radio;

// Each tick takes at most this many times Connect::kMaxReplyLines lines; a
// 38400-baud line cannot deliver as many in a tick, so the limit only
// shields the window from a runaway source.
constexpr int kMaxTakesPerTick = 16;

// A line as the radio means it: every carriage return and line feed
// removed, and the prompts the firmware printed before it (it prints one
// after every command, without a line end) taken off its front.
QByteArray lineBody(QByteArray line)
{
    line.replace('\r', QByteArray());
    line.replace('\n', QByteArray());
    while (line.startsWith(radio::Prompt))
        line.remove(0, radio::Prompt.size());
    return line;
}

bool isData(const QByteArray &body)
{
    return body.contains("Data:");
}

QString shown(QByteArray text)
{
    text.replace('\0', ' ');
    return QString::fromUtf8(text);
}

// A line without its line feed is one the link cut: what was kept of it,
// and where it was cut.
bool isCut(const QByteArray &line)
{
    return !line.endsWith('\n');
}

// Not an answer: nothing left once the prompts are gone, or the command's
// own text coming back as an echo.
bool isChatter(const QByteArray &body, const radio::CommandLine &command)
{
    const QByteArray text = QByteArray(body).replace('\0', ' ').trimmed();
    return text.isEmpty() || text == command.text();
}

constexpr int kModeContentsLength = 6;

} // namespace

QR7580_top::QR7580_top(QWidget *parent) : DeviceWindow(parent)
{
    setupUi(this);
    // The mode box is as wide as its longest mode, also while it shows none,
    // and no narrower than a short word, so that it reads as a box to pick from.
    comboBox_3->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    comboBox_3->setMinimumContentsLength(kModeContentsLength);
    m_startUp = {lineEdit->text(), lineEdit_2->text(), lineEdit_9->text(), lineEdit_8->text()};
    m_startUpPower = comboBox_2->currentIndex();
    clearReceived();
    m_clock.start();

    Frame f;
    f.statusLabel = label_8;
    f.actionConnect = actionConnect;
    f.actionExit = actionExit;
    f.actionAbout = actionAbout;
    f.boardKind = kRadioBoard;
    f.handshake = radioBoardKind();
    // This window's Help entries have nothing to open; like every entry
    // without a document they are shown disabled.
    for (QAction *entry : {actionHelp, actionDatasheet, actionSchematic, actionAppNote})
        entry->setEnabled(false);
    setUpFrame(f);
}

QR7580_top::~QR7580_top() = default;

void QR7580_top::Init_Variables()
{
    DeviceWindow::Init_Variables();
    T = new QTimer(this);
    T->setInterval(Timing::current().ms(qr7580::kReceivePoll));
    readsOnly(T);
}

void QR7580_top::Signal_Connections()
{
    DeviceWindow::Signal_Connections();
    connect(pushButton_2, &QPushButton::clicked, this, &QR7580_top::Reset);
    connect(pushButton_4, &QPushButton::clicked, this, &QR7580_top::Set_Channel_Tx);
    connect(pushButton_5, &QPushButton::clicked, this, &QR7580_top::Set_Tx_Power);
    connect(pushButton_26, &QPushButton::clicked, this, &QR7580_top::Set_Payload);
    connect(pushButton_6, &QPushButton::clicked, this, &QR7580_top::Tx_Payload);
    connect(pushButton_7, &QPushButton::clicked, this, &QR7580_top::Tx_Forever);
    connect(pushButton_25, &QPushButton::clicked, this, &QR7580_top::CCA);
    connect(pushButton_3, &QPushButton::clicked, this, &QR7580_top::Exit_Mode);
    connect(pushButton_8, &QPushButton::clicked, this, &QR7580_top::Exit_Mode);
    connect(pushButton_10, &QPushButton::clicked, this, &QR7580_top::Rx_Mode);
    connect(pushButton_27, &QPushButton::clicked, this, &QR7580_top::Set_Channel_Rx);
    connect(pushButton_23, &QPushButton::clicked, this, &QR7580_top::Energy_Level);
    connect(pushButton_24, &QPushButton::clicked, this, &QR7580_top::Link_Quality_Indicator);
    // The form's own link from the combo to the page stack was made first,
    // so the page has already changed when the handler runs.
    connect(comboBox_3, QOverload<int>::of(&QComboBox::activated), this,
            &QR7580_top::Timer_Monitor);
    connect(T, &QTimer::timeout, this, &QR7580_top::Receive_Data);
    connect(rxSaveButton, &QPushButton::clicked, this, &QR7580_top::saveReceivedData);
}

void QR7580_top::closeFirstSteps()
{
    Exit_Mode();
    radio::send(*port, radio::reset());
    default_();
}

void QR7580_top::default_()
{
    fieldReset(KeepMode::No);
}

void QR7580_top::fieldReset(KeepMode keep)
{
    // Setting the combo here is no choice of the user's: Timer_Monitor does
    // not run, and a running receive poll stops at its next tick.
    if (keep == KeepMode::No) {
        comboBox_3->setCurrentIndex(NoMode);
        stackedWidget->setCurrentIndex(NoMode);
    }
    comboBox->setCurrentIndex(0);
    comboBox_2->setCurrentIndex(m_startUpPower);
    comboBox_4->setCurrentIndex(0);
    lineEdit->setText(m_startUp.packets);
    lineEdit_2->setText(m_startUp.interval);
    // The start-up length, which matches the start-up payload: a reset that
    // left a length of 10 beside the 12-byte payload would make the next
    // payload "Set" announce 10 bytes for 12.
    lineEdit_9->setText(m_startUp.length);
    lineEdit_8->setText(m_startUp.payload);
    lineEdit_7->clear();
    lineEdit_5->clear();
    lineEdit_6->clear();
    clearReceived();
    m_history.clear();
    rxFileLabel->clear();
    rxFileLabel->setToolTip(QString());
    restartCount();
}

void QR7580_top::clearReceived()
{
    textEdit->clear();
    // The box keeps only the latest lines, and keeps no undo history of them.
    textEdit->document()->setUndoRedoEnabled(false);
    textEdit->document()->setMaximumBlockCount(kShownLines);
}

void QR7580_top::Reset()
{
    radio::send(*port, radio::reset());
    fieldReset(KeepMode::Yes);
}

void QR7580_top::sendChannel(const QString &comboText)
{
    // The channel is the text's third and fourth characters ("0x0B, 11"
    // gives 0B), also of text the user typed.
    radio::send(*port, radio::setChannel(protocol::Field::typed(comboText.mid(2, 2))));
}

void QR7580_top::Set_Channel_Tx()
{
    sendChannel(comboBox->currentText());
}

void QR7580_top::Set_Channel_Rx()
{
    sendChannel(comboBox_4->currentText());
}

void QR7580_top::Set_Tx_Power()
{
    radio::send(*port, radio::setTxPower(protocol::Field::typed(comboBox_2->currentText())));
}

void QR7580_top::Set_Payload()
{
    using protocol::Field;
    radio::send(
        *port,
        radio::setPayload(Field::typed(lineEdit_9->text()), Field::typed(lineEdit_8->text())));
}

void QR7580_top::Tx_Payload()
{
    using protocol::Field;
    radio::send(*port,
                radio::transmit(Field::typed(lineEdit->text()), Field::typed(lineEdit_2->text())));
}

void QR7580_top::Tx_Forever()
{
    radio::send(*port, radio::txStreamMode());
}

void QR7580_top::Exit_Mode()
{
    radio::send(*port, radio::exitMode());
}

void QR7580_top::Rx_Mode()
{
    radio::send(*port, radio::rxMode());
    restartCount();
}

QByteArray QR7580_top::request(const radio::CommandLine &command)
{
    // Lines that arrived before the request are no answer to it: data lines
    // go to the box, anything else (a late answer, the handshake's second
    // reply) is dropped.
    takeWaitingData();
    if (!radio::send(*port, command))
        return {};
    // While the radio receives, its data lines keep coming between the
    // request and its answer: they go to the box in their order, and the
    // answer is the first other line that is neither a bare prompt nor the
    // command's echo. A radio that never answers holds the window no longer
    // than one read's limit in all.
    QElapsedTimer clock;
    clock.start();
    const qint64 limitMs = port->timing().replyTimeoutMs + kMaxReplyWireMs;
    for (;;) {
        const QByteArray line = port->ReadLongLine();
        if (line.isEmpty())
            return {};
        const QByteArray body = lineBody(line);
        if (isData(body))
            appendData({line});
        else if (!isCut(line) && !isChatter(body, command))
            return body;
        if (clock.elapsed() > limitMs)
            return {};
    }
}

void QR7580_top::CCA()
{
    const QByteArray reply = request(radio::getCca());
    // A "1" anywhere wins over a "0"; a time-out clears the field.
    if (reply.contains('1'))
        lineEdit_7->setText(QStringLiteral("Clear"));
    else if (reply.contains('0'))
        lineEdit_7->setText(QStringLiteral("Busy"));
    else
        lineEdit_7->setText(shown(reply));
}

void QR7580_top::Energy_Level()
{
    QByteArray reply = request(radio::getEd());
    if (reply.contains("ED: "))
        lineEdit_5->setText(shown(reply.replace("ED: ", QByteArray())));
}

void QR7580_top::Link_Quality_Indicator()
{
    QByteArray reply = request(radio::getLqi());
    if (reply.contains("LQI:"))
        lineEdit_6->setText(shown(reply.replace("LQI: ", QByteArray())));
}

void QR7580_top::Timer_Monitor(int index)
{
    switch (index) {
    case NoMode:
        Exit_Mode();
        Reset();
        T->stop();
        break;
    case RxMode:
        if (!T->isActive())
            T->start();
        break;
    case TxMode:
        T->stop();
        break;
    default:
        break;
    }
}

void QR7580_top::Receive_Data()
{
    T->stop();
    if (comboBox_3->currentIndex() != RxMode)
        return;
    // Reading sends nothing: every whole line that has arrived is taken at
    // once, so the box keeps up with a radio printing far more than one
    // line per tick. A line still on its way waits for the next tick.
    takeWaitingData();
    showRate();
    if (!hasClosed())
        T->start();
}

void QR7580_top::takeWaitingData()
{
    QList<QByteArray> lines;
    for (int take = 0; take < kMaxTakesPerTick; ++take) {
        const QList<QByteArray> taken = port->takeWaitingLines(Connect::CutLines::Keep);
        lines += taken;
        if (taken.size() < Connect::kMaxReplyLines)
            break;
    }
    appendData(lines);
}

void QR7580_top::appendData(const QList<QByteArray> &lines)
{
    QStringList texts;
    int cut = 0;
    for (const QByteArray &line : lines) {
        const QByteArray body = lineBody(line);
        if (!isData(body))
            continue;
        QString text = shown(body);
        if (isCut(line)) {
            text += QStringLiteral(" [line cut at %1 bytes]").arg(line.size());
            ++cut;
        }
        texts << text;
    }
    if (texts.isEmpty())
        return;
    // Appended as plain text: a line that looks like markup is shown as it came.
    QScrollBar *bar = textEdit->verticalScrollBar();
    const bool following = bar->value() >= bar->maximum();
    QTextDocument *document = textEdit->document();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (const QString &text : qAsConst(texts)) {
        if (!document->isEmpty())
            cursor.insertBlock();
        cursor.insertText(text);
        m_history.add(text);
    }
    cursor.endEditBlock();
    // A user who scrolled back to read stays where he is.
    if (following)
        bar->setValue(bar->maximum());

    m_rxCount += texts.size();
    m_rxCut += cut;
    m_rate.add(m_clock.elapsed(), texts.size());
    showCount();
}

void QR7580_top::restartCount()
{
    m_rxCount = 0;
    m_rxCut = 0;
    m_rate.restart(m_clock.elapsed());
    showCount();
    showRate();
}

void QR7580_top::showCount()
{
    QString text = QStringLiteral("Lines: %1").arg(m_rxCount);
    if (m_rxCut > 0)
        text += QStringLiteral(" (%1 cut)").arg(m_rxCut);
    rxCountLabel->setText(text);
}

void QR7580_top::showRate()
{
    rxRateLabel->setText(
        QStringLiteral("%1 lines/s").arg(m_rate.rate(m_clock.elapsed()), 0, 'f', 1));
}

void QR7580_top::saveReceivedData()
{
    const QString path = filedialogs::getSaveFileName(this, QStringLiteral("Save Received Data"),
                                                      QStringLiteral("Text files (*.txt)"));
    if (path.isEmpty())
        return;
    const QString name = QDir::toNativeSeparators(path);
    QString error;
    QString outcome;
    if (m_history.complete()) {
        if (m_history.saveTo(path, &error))
            outcome = QStringLiteral("Saved %1 %2 to %3")
                          .arg(m_history.lines())
                          .arg(m_history.lines() == 1 ? QStringLiteral("line")
                                                      : QStringLiteral("lines"),
                               name);
    } else {
        // The earlier lines could not be kept on disk: what the box shows is
        // all there is, and the user is told so.
        const QString text = textEdit->toPlainText() + QLatin1Char('\n');
        if (regfile::writeWhole(path, text.toUtf8(), &error))
            outcome = QStringLiteral("Saved only the last %1 lines to %2: the earlier ones "
                                     "could not be kept (%3)")
                          .arg(textEdit->document()->blockCount())
                          .arg(name, m_history.error());
    }
    if (outcome.isEmpty())
        outcome = QStringLiteral("Not saved: %1").arg(error);
    rxFileLabel->setText(outcome);
    rxFileLabel->setToolTip(outcome);
}
