// Every register window on a board that answered its handshake and then
// fell silent: a sequence (Read All, Write All, a bit-field change, the
// register tool's read and write) ends at its first exchange without a whole
// reply, sends nothing more, and the status bar names the register and the
// action; the traffic log has the time-out; with the board answering again
// the next run is whole and the message goes. The polls ask less often while
// the board keeps silent and come back to their periods at its first reply.

#include "bench.h"
#include "bitfieldeditor.h"
#include "chipmodels.h"
#include "filedialogs.h"
#include "interfacefirmware.h"
#include "registertoolfirmware.h"
#include "replywatch.h"
#include "timing.h"
#include "top_Orrin_2Hz.h"
#include "top_QH9730.h"
#include "top_QM3140.h"
#include "top_QM5360.h"
#include "top_QP6470.h"
#include "top_QS8610_v2.h"
#include "top_QS8620.h"
#include "trafficlog.h"
#include "windowdriving.h"

#include <QElapsedTimer>
#include <QGroupBox>
#include <QMutex>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QString kReadAll = QStringLiteral("Read All");
const QString kWriteAll = QStringLiteral("Write All");
const QString kFieldChange = QStringLiteral("Bit-field change");
const QString kToolRead = QStringLiteral("Read Registers");
const QString kToolWrite = QStringLiteral("Write Registers");

DeviceWindow *makeWindow(const QString &window)
{
    if (window == QLatin1String("QM5360_EVB_v2_0"))
        return new QM5360_top(QM5360_top::BoardRevision::V2_0);
    if (window == QLatin1String("QM5360_EVB_v1_0"))
        return new QM5360_top(QM5360_top::BoardRevision::V1_0);
    if (window == QLatin1String("QP6470"))
        return new QP6470_top;
    if (window == QLatin1String("QS8610"))
        return new QS8610_top;
    if (window == QLatin1String("QS8620"))
        return new QS8620_top;
    if (window == QLatin1String("QH9730"))
        return new QH9730_top;
    if (window == QLatin1String("QM3140"))
        return new QM3140_top;
    return new Orrin_2Hz_top;
}

// The bit-field table of a window, by its name in the form.
QString fieldTableOf(const QString &window)
{
    if (window.startsWith(QLatin1String("QM5360")))
        return QStringLiteral("tableWidget_5");
    if (window == QLatin1String("QP6470"))
        return QStringLiteral("tableWidget_3");
    return QStringLiteral("tableWidget_2");
}

// A window on a verified board that carries its chip (or the register
// tool's firmware), the board's log empty after the start-up.
struct Rig
{
    Bench bench;
    std::shared_ptr<sim::VirtualBoard> board;
    QPointer<DeviceWindow> w;
    QTemporaryDir dir;

    explicit Rig(const QString &window)
    {
        if (window == QLatin1String("Orrin_2Hz")) {
            board = bench.addBoard(QStringLiteral("ttyACM0"), QStringLiteral("Arduino Uno"),
                                   std::make_unique<sim::RegisterToolFirmware>());
        } else {
            board = bench.addBoard();
            if (const auto model = sim::findChipModel(window))
                model->install(*board->firmware<sim::InterfaceFirmware>());
        }
        w = makeWindow(window);
        w->show();
        board->clearLog();
    }
    ~Rig() { delete w.data(); }

    QPushButton *button(const QString &text) const
    {
        for (QPushButton *b : w->findChildren<QPushButton *>()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }

    // The user's click that starts the action.
    void act(const QString &action)
    {
        if (action == kReadAll || action == kWriteAll) {
            QPushButton *b = button(action + QStringLiteral(" Registers"));
            QVERIFY(b);
            QTest::mouseClick(b, Qt::LeftButton);
        } else if (action == kToolRead) {
            // A whole read asks where to save: nowhere.
            filedialogs::presetAnswers({QString()});
            QTest::mouseClick(button(action), Qt::LeftButton);
        } else if (action == kToolWrite) {
            const QString path = dir.filePath(QStringLiteral("tool.csv"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("Address,Data\n");
            for (int i = 0; i < 24; ++i)
                file.write(QByteArray("0x") + QByteArray::number(i, 16) + ",0x"
                           + QByteArray::number(i * 7 % 256, 16) + "\n");
            file.close();
            filedialogs::presetAnswers({path});
            QTest::mouseClick(button(action), Qt::LeftButton);
        } else {
            auto *fields = w->findChild<BitFieldEditor *>();
            QVERIFY(fields);
            auto *table = w->findChild<QTableWidget *>(fieldTableOf(m_window));
            QVERIFY(table);
            QComboBox *combo = fields->comboBox(table, m_fieldRow);
            QVERIFY(combo);
            choose(combo, (combo->currentIndex() + 1) % combo->count());
        }
    }

    QString message() const { return w->statusBar()->currentMessage(); }

    QString m_window;
    int m_fieldRow = 0;
};

std::unique_ptr<Rig> rigFor(const QString &window, int fieldRow)
{
    auto rig = std::make_unique<Rig>(window);
    rig->m_window = window;
    rig->m_fieldRow = fieldRow;
    return rig;
}

// For each command the log shows sent, whether a reply line followed it.
QVector<bool> repliedCommands(const TrafficLog *log, quint64 after)
{
    QVector<bool> replied;
    for (const TrafficLog::Entry &entry : log->since(after)) {
        if (entry.kind == TrafficLog::Kind::Sent)
            replied << false;
        else if (entry.kind == TrafficLog::Kind::Received && !replied.isEmpty())
            replied.last() = true;
    }
    return replied;
}

bool logHasTimeout(const TrafficLog *log)
{
    for (const TrafficLog::Entry &entry : log->since(0)) {
        if (entry.kind == TrafficLog::Kind::Timeout)
            return true;
    }
    return false;
}

// The board's log of commands with the moment each arrived.
struct Arrivals
{
    QElapsedTimer clock;
    QMutex mutex;
    QVector<qint64> ms;

    void listen(sim::VirtualBoard &board)
    {
        clock.start();
        board.setCommandListener([this](const sim::ReceivedCommand &) {
            QMutexLocker lock(&mutex);
            ms << clock.elapsed();
        });
    }
    int count()
    {
        QMutexLocker lock(&mutex);
        return ms.size();
    }
    qint64 at(int i)
    {
        QMutexLocker lock(&mutex);
        return ms.value(i);
    }
};

} // namespace

class TestSilentBoard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void sequenceStopsAtTheFirstUnansweredExchange_data();
    void sequenceStopsAtTheFirstUnansweredExchange();
    void noHandlerWaitsMoreThanOneReply_data();
    void noHandlerWaitsMoreThanOneReply();
    void pollBacksOffAndComesBack_data();
    void pollBacksOffAndComesBack();
};

void TestSilentBoard::initTestCase()
{
    installFastTiming();
}

namespace {

void addSequenceColumns()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("fieldRow");
}

void addSequenceRows()
{
    struct W
    {
        const char *window;
        bool registerMap;
        int fieldRow; // -1: no bit-field table
    };
    const W windows[]
        = {{"QM5360_EVB_v2_0", true, 0}, {"QM5360_EVB_v1_0", true, 0}, {"QP6470", true, 1},
           {"QS8610", true, 0},          {"QS8620", true, 0},          {"QH9730", true, -1},
           {"Orrin_2Hz", false, -1}};
    for (const W &w : windows) {
        QStringList actions;
        if (w.registerMap)
            actions << kReadAll << kWriteAll;
        else
            actions << kToolRead << kToolWrite;
        if (w.fieldRow >= 0)
            actions << kFieldChange;
        for (const QString &action : actions) {
            QTest::addRow("%s %s", w.window, qPrintable(action))
                << QString::fromLatin1(w.window) << action << w.fieldRow;
        }
    }
}

} // namespace

void TestSilentBoard::sequenceStopsAtTheFirstUnansweredExchange_data()
{
    addSequenceColumns();
    QTest::addColumn<int>("answered"); // replies the board gives before it falls silent
    QTest::addColumn<QString>("reg"); // where the message says the action stopped
    struct Row
    {
        const char *window;
        const char *action;
        int fieldRow;
        int answered;
        const char *reg;
    };
    // A register read is two frames on the SPI chips but the QH9730's; a
    // write is a frame and the read-back.
    const Row rows[] = {
        {"QM5360_EVB_v2_0", "Read All", 0, 0, "MRCONF0"},
        {"QM5360_EVB_v2_0", "Read All", 0, 2, "MRCONF1"},
        {"QM5360_EVB_v2_0", "Write All", 0, 0, "MRCONF0"},
        {"QM5360_EVB_v2_0", "Write All", 0, 2, "MRCONF0"},
        {"QM5360_EVB_v2_0", "Bit-field change", 0, 0, "MRCONF0"},
        {"QM5360_EVB_v2_0", "Bit-field change", 0, 2, "MRCONF0"},
        {"QM5360_EVB_v1_0", "Read All", 0, 0, "MRCONF0"},
        {"QM5360_EVB_v1_0", "Read All", 0, 2, "MRCONF1"},
        {"QM5360_EVB_v1_0", "Write All", 0, 0, "MRCONF0"},
        {"QM5360_EVB_v1_0", "Bit-field change", 0, 0, "MRCONF0"},
        {"QP6470", "Read All", 1, 0, "Operation"},
        {"QP6470", "Read All", 1, 2, "Capability"},
        {"QP6470", "Write All", 1, 0, "Operation"},
        {"QP6470", "Write All", 1, 2, "Clear_Faults"},
        {"QP6470", "Bit-field change", 1, 0, "Operation"},
        {"QS8610", "Read All", 0, 0, "CR1"},
        {"QS8610", "Read All", 0, 2, "CR2"},
        {"QS8610", "Write All", 0, 0, "CR1"},
        {"QS8610", "Write All", 0, 2, "CR1"},
        {"QS8610", "Bit-field change", 0, 0, "CR1"},
        {"QS8610", "Bit-field change", 0, 2, "CR1"},
        {"QS8620", "Read All", 0, 0, "CR1"},
        {"QS8620", "Read All", 0, 2, "CR2"},
        {"QS8620", "Write All", 0, 0, "CR1"},
        {"QS8620", "Bit-field change", 0, 0, "CR1"},
        {"QH9730", "Read All", -1, 0, "CONTROL_0"},
        {"QH9730", "Read All", -1, 2, "STATUS_0"},
        {"QH9730", "Write All", -1, 0, "CONTROL_0"},
        {"QH9730", "Write All", -1, 2, "STATUS_0"},
        {"Orrin_2Hz", "Read Registers", -1, 0, "0x00"},
        {"Orrin_2Hz", "Write Registers", -1, 0, "0x00"},
    };
    for (const Row &r : rows)
        QTest::addRow("%s %s after %d", r.window, r.action, r.answered)
            << QString::fromLatin1(r.window) << QString::fromLatin1(r.action) << r.fieldRow
            << r.answered << QString::fromLatin1(r.reg);
}

void TestSilentBoard::sequenceStopsAtTheFirstUnansweredExchange()
{
    QFETCH(QString, window);
    QFETCH(QString, action);
    QFETCH(int, fieldRow);
    QFETCH(int, answered);
    QFETCH(QString, reg);

    // What the action sends to a board that answers, and which of its
    // commands the board answers.
    QStringList whole;
    QByteArray wholeBytes;
    QVector<bool> replied;
    {
        auto reference = rigFor(window, fieldRow);
        const quint64 before = reference->w->port->traffic()->lastNumber();
        reference->act(action);
        whole = reference->board->commandTexts();
        wholeBytes = reference->board->received();
        replied = repliedCommands(reference->w->port->traffic(), before);
        QCOMPARE(replied.size(), whole.size());
        QVERIFY(!reference->message().startsWith(QStringLiteral("No reply")));
    }
    // The commands up to the one whose reply would have been the first the
    // silent board keeps.
    int upTo = -1;
    for (int i = 0, replies = 0; i < replied.size() && upTo < 0; ++i) {
        if (replied[i] && replies++ == answered)
            upTo = i + 1;
    }
    if (upTo < 0)
        QFAIL("the action has no more exchanges than the board answers");

    auto rig = rigFor(window, fieldRow);
    if (answered == 0)
        rig->board->setSilent(true);
    else
        rig->board->setSilentAfter(answered);
    rig->act(action);
    // Exactly the commands up to the first unanswered one, byte for byte.
    QCOMPARE(rig->board->commandTexts(), whole.mid(0, upTo));
    QVERIFY(wholeBytes.startsWith(rig->board->received()));
    QCOMPARE(rig->message(), ReplyWatch::stoppedText(reg, action));
    QVERIFY(logHasTimeout(rig->w->port->traffic()));

    // The board answers again: the next run is whole and the message goes.
    rig->board->setSilent(false);
    rig->board->clearLog();
    rig->act(action);
    QCOMPARE(rig->board->commandTexts().size(), whole.size());
    if (action == kReadAll || action == kToolRead)
        QCOMPARE(rig->board->commandTexts(), whole);
    QVERIFY(!rig->message().startsWith(QStringLiteral("No reply")));
}

void TestSilentBoard::noHandlerWaitsMoreThanOneReply_data()
{
    addSequenceColumns();
    addSequenceRows();
}

// With the real one-second reply wait: the click's handler returns after
// about one wait, and the user has been told by then.
void TestSilentBoard::noHandlerWaitsMoreThanOneReply()
{
    QFETCH(QString, window);
    QFETCH(QString, action);
    QFETCH(int, fieldRow);
    auto rig = rigFor(window, fieldRow);
    rig->board->setSilent(true);
    const Timing fast = Timing::current();
    Timing real = fast;
    real.replyTimeoutMs = Timing::product().replyTimeoutMs;
    Timing::install(real);
    QElapsedTimer clock;
    clock.start();
    rig->act(action);
    const qint64 ms = clock.elapsed();
    Timing::install(fast);
    QVERIFY(!rig->message().isEmpty());
    // One reply wait and what the click costs on a loaded machine.
    QVERIFY2(ms < real.replyTimeoutMs + 500, qPrintable(QString::number(ms)));
}

void TestSilentBoard::pollBacksOffAndComesBack_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("commandsPerTick");
    QTest::addColumn<int>("periodMs");
    QTest::newRow("QS8610 stall check") << "QS8610" << 1 << 200;
    QTest::newRow("QM3140 ADP1 reading") << "QM3140" << 1 << 200;
    QTest::newRow("QM5360 tachometer") << "QM5360_EVB_v2_0" << 1 << 200;
    QTest::newRow("QP6470 demo update") << "QP6470" << 3 << 1000;
}

// At the product's periods (the reply wait short): a silent board is asked
// once per back-off, not once per period, and the first reply brings the
// poll back to its period.
void TestSilentBoard::pollBacksOffAndComesBack()
{
    QFETCH(QString, window);
    QFETCH(int, commandsPerTick);
    QFETCH(int, periodMs);
    const Timing fast = Timing::current();
    Timing timing = fast;
    timing.periodDivisor = 1;
    Timing::install(timing);
    const int backoff = timing.ms(noreply::Backoff);

    auto rig = rigFor(window, 0);
    // The tachometer and the demo update poll while their tab is shown.
    if (auto *qm5360 = qobject_cast<QM5360_top *>(rig->w.data())) {
        for (int i = 0; i < qm5360->tabWidget->count(); ++i) {
            if (qm5360->tabWidget->tabText(i) == QLatin1String("Tachometer"))
                qm5360->tabWidget->setCurrentIndex(i);
        }
    }
    if (auto *qp6470 = qobject_cast<QP6470_top *>(rig->w.data()))
        qp6470->groupBox_5->setChecked(true);

    Arrivals arrivals;
    rig->board->setSilent(true);
    arrivals.listen(*rig->board);
    // Two unanswered ticks: the second one a back-off after the first.
    QTRY_VERIFY_WITH_TIMEOUT(arrivals.count() >= 2, 4 * backoff);
    QVERIFY2(arrivals.at(1) - arrivals.at(0) >= backoff - 50,
             qPrintable(QString::number(arrivals.at(1) - arrivals.at(0))));
    QVERIFY(!rig->message().isEmpty());

    // Answering again: one more back-off at most, then a tick per period.
    rig->board->setSilent(false);
    const int before = arrivals.count();
    QTRY_VERIFY_WITH_TIMEOUT(arrivals.count() >= before + 3 * commandsPerTick,
                             2 * backoff + 4 * periodMs + 2000);
    const qint64 gap
        = arrivals.at(before + 2 * commandsPerTick) - arrivals.at(before + commandsPerTick);
    QVERIFY2(gap < backoff - 200, qPrintable(QString::number(gap)));
    QCOMPARE(rig->message(), QString());
    Timing::install(fast);
}

QTEST_MAIN(TestSilentBoard)
#include "test_silent_board.moc"
