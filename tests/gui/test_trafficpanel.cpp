// The traffic panel every device window has: what it shows of the link's
// log, its pause, clear, filter and save, and that hidden it takes nothing.

#include "bench.h"
#include "filedialogs.h"
#include "framechecks.h"
#include "framewindow.h"
#include "interfacefirmware.h"
#include "modalanswerer.h"
#include "regfile.h"
#include "trafficlog.h"
#include "trafficpanel.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The rows without their times, which no test can know.
QStringList untimed(const QList<QStringList> &rows)
{
    // Cutting each row from the direction column on drops the time before it. An empty last cell
    // leaves a trailing separator, as in "in | time-out: no reply | ", so the expected strings
    // below must end in one too.
    QStringList out;
    for (const QStringList &row : rows)
        out << row.mid(TrafficPanel::DirectionColumn).join(QStringLiteral(" | "));
    return out;
}

// A window on a board whose pin 15 reads 5 V, with its panel shown.
struct Rig
{
    // Members are built in this order and destroyed in reverse: the board must be on the bench
    // before the window exists, and the panel pointer can only be taken from a finished window.
    Bench bench;
    std::shared_ptr<sim::VirtualBoard> board = bench.addBoard();
    FrameWindow w;
    TrafficPanel *panel = w.trafficPanel();

    Rig()
    {
        // With 5 V on the pin the board answers 1023, the number kExchange expects.
        board->firmware<sim::InterfaceFirmware>()->setAnalogVolts(15, 5.0);
        w.show();
        // The panel starts hidden, so one trigger shows it; a second would hide it again.
        w.findChild<QAction *>(QStringLiteral("actionTrafficLog"))->trigger();
    }
    // A read of pin 15, then a read that waits in vain.
    void exchange()
    {
        // One request is followed by two reads: the first takes the reply, the second finds
        // nothing and is logged as a time-out. That makes three entries a call.
        w.port->Send(protocol::readPin(15));
        w.port->ReadLine();
        w.port->ReadLine();
    }
    QString status() const
    {
        return panel->findChild<QLabel *>(QStringLiteral("trafficStatus"))->text();
    }
};

// What the log holds once the window is up: four entries. The third is a note with neither
// direction nor bytes, so its row begins and ends with a separator. The doubled backslashes are
// meant: the bytes column shows control characters as written-out escapes.
const QStringList kStartUp {"out | A | A",
                            "in | Korvane interface board 58213 | "
                            "Korvane interface board 58213\\r\\n",
                            " | verified: Motor Driver on ttyACM0 | ", "out | F 2 0 | F2\\n0\\n"};
const QStringList kExchange {"out | H 15 | H15\\n", "in | 1023 | 1023\\r\\n",
                             "in | time-out: no reply | "};

} // namespace

class TestTrafficPanel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this once before the first test function, so the timing is set before any
    // window is built.
    void initTestCase() { installFastTiming(); }

    void hiddenAtStartAndShownFromTheViewMenu();
    void showsEachExchangeExactly();
    void hiddenPanelTakesNothing();
    void pauseAndClear();
    void filterByText();
    void saves_data();
    void saves();
    void failedSaveIsReported();
    void boundedWithTheDroppedCount();
};

void TestTrafficPanel::hiddenAtStartAndShownFromTheViewMenu()
{
    Bench bench;
    bench.addBoard();
    FrameWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    TrafficPanel *panel = w.trafficPanel();
    QVERIFY(panel);
    QVERIFY(!panel->isVisible());
    QCOMPARE(w.dockWidgetArea(panel), Qt::BottomDockWidgetArea);
    QCOMPARE(menuLayout(w), kStandardMenuLayout);
    auto *entry = w.findChild<QAction *>(QStringLiteral("actionTrafficLog"));
    QCOMPARE(entry->shortcut(), QKeySequence(QStringLiteral("Ctrl+L")));
    entry->trigger();
    QVERIFY(panel->isVisible());
    QVERIFY(entry->isChecked());
    entry->trigger();
    QVERIFY(!panel->isVisible());
}

void TestTrafficPanel::showsEachExchangeExactly()
{
    Rig rig;
    // No refresh() is needed here: the start-up entries were logged before the panel was shown,
    // and showing it takes them up.
    QCOMPARE(untimed(rig.panel->shownRows()), kStartUp);
    rig.exchange();
    // Refreshing by hand spares the test a wait for the panel's own refresh.
    rig.panel->refresh();
    const QList<QStringList> rows = rig.panel->shownRows();
    QCOMPARE(untimed(rows), kStartUp + kExchange);
    qint64 last = 0;
    for (const QStringList &row : rows) {
        bool ok = false;
        const qint64 ms = row.at(TrafficPanel::TimeColumn).toLongLong(&ok);
        // Entries may share a millisecond, so equal times pass; only a time that runs backwards or
        // is not a number fails.
        QVERIFY(ok && ms >= last);
        last = ms;
    }
    QCOMPARE(rig.status(), QStringLiteral("7 entries"));
    // What a shown panel has not taken up yet comes within its refresh.
    rig.exchange();
    // Seven rows and three more make ten. They must come without a call to refresh(), so the check
    // is repeated until they do or its time runs out.
    QTRY_COMPARE(rig.panel->shownRows().size(), 10);
}

void TestTrafficPanel::hiddenPanelTakesNothing()
{
    Bench bench;
    bench.addBoard();
    FrameWindow w;
    w.show();
    TrafficPanel *panel = w.trafficPanel();
    w.port->Send(protocol::readPin(15));
    w.port->ReadLine();
    // Three refresh periods give a panel that wrongly kept refreshing while hidden ample time to
    // show it.
    QTest::qWait(3 * TrafficPanel::kRefreshMs);
    QCOMPARE(panel->view()->model()->rowCount(), 0);
    panel->show();
    // Showing the panel catches up at once: four start-up entries, the request and its reply make
    // six.
    QCOMPARE(panel->shownRows().size(), kStartUp.size() + 2);
    panel->hide();
    w.port->Send(protocol::readPin(15));
    QTest::qWait(3 * TrafficPanel::kRefreshMs);
    // The request sent after hiding is in the log but not in the panel, so the count stays at six.
    QCOMPARE(panel->shownRows().size(), kStartUp.size() + 2);
}

void TestTrafficPanel::pauseAndClear()
{
    Rig rig;
    rig.panel->findChild<QPushButton *>(QStringLiteral("trafficPause"))->click();
    QVERIFY(rig.panel->isPaused());
    rig.exchange();
    // Even an explicit refresh must take nothing while paused.
    rig.panel->refresh();
    QCOMPARE(untimed(rig.panel->shownRows()), kStartUp);
    // The count is of the rows shown, four, not of the seven entries the log holds by now.
    QCOMPARE(rig.status(), QStringLiteral("4 entries, paused"));
    rig.panel->findChild<QPushButton *>(QStringLiteral("trafficPause"))->click();
    // Resuming takes up what was logged during the pause, again without a refresh.
    QCOMPARE(untimed(rig.panel->shownRows()), kStartUp + kExchange);

    rig.panel->findChild<QPushButton *>(QStringLiteral("trafficClear"))->click();
    QCOMPARE(rig.panel->shownRows().size(), 0);
    QCOMPARE(rig.status(), QStringLiteral("0 entries"));
    rig.exchange();
    rig.panel->refresh();
    // Clearing also sets where the panel goes on: the next refresh brings the three new entries,
    // not the seven that were cleared.
    QCOMPARE(untimed(rig.panel->shownRows()), kExchange);
    // The link's log is the panel's source, not its copy: it keeps it all.
    QCOMPARE(rig.w.port->traffic()->size(), kStartUp.size() + 2 * kExchange.size());
}

void TestTrafficPanel::filterByText()
{
    Rig rig;
    rig.exchange();
    rig.panel->refresh();
    // Typed in capitals against a row in small letters, this shows that case does not count, and
    // that the field itself is connected to the filter.
    QTest::keyClicks(rig.panel->findChild<QLineEdit *>(QStringLiteral("trafficFilter")),
                     "TIME-OUT");
    QCOMPARE(untimed(rig.panel->shownRows()), QStringList {"in | time-out: no reply | "});
    // The raw bytes count too.
    rig.panel->setFilterText(QStringLiteral("\\r\\n"));
    QCOMPARE(untimed(rig.panel->shownRows()),
             QStringList({kStartUp.at(1), "in | 1023 | 1023\\r\\n"}));
    rig.panel->setFilterText(QString());
    // An empty filter brings all seven rows back: filtering hides rows and removes none.
    QCOMPARE(rig.panel->shownRows().size(), kStartUp.size() + kExchange.size());
}

void TestTrafficPanel::saves_data()
{
    // The ending of the name alone decides the format, and the last row checks that its case does
    // not matter.
    QTest::addColumn<QString>("name");
    QTest::newRow("text") << "traffic.txt";
    QTest::newRow("CSV") << "traffic.csv";
    QTest::newRow("CSV, capitals") << "TRAFFIC.CSV";
}

// What is saved is what the panel shows, the filter applied.
void TestTrafficPanel::saves()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    Rig rig;
    rig.exchange();
    rig.panel->refresh();
    // Leaving the times aside, only the request for pin 15 contains "15"; the reply 1023 and the
    // board number 58213 do not.
    rig.panel->setFilterText(QStringLiteral("15"));
    // The answer must be in place before save() asks for a file name; the question itself is kept
    // for the checks that follow.
    filedialogs::presetAnswers({path});
    QVERIFY(rig.panel->save());
    QCOMPARE(filedialogs::questions().size(), 1);
    QCOMPARE(filedialogs::questions().first().caption, QStringLiteral("Save Traffic Log"));
    QCOMPARE(filedialogs::questions().first().filter,
             QStringLiteral("Text files (*.txt);;CSV files (*.csv)"));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QList<QStringList> rows = rig.panel->shownRows();
    QCOMPARE(untimed(rows), QStringList {"out | H 15 | H15\\n"});
    if (name.endsWith(QStringLiteral(".txt"))) {
        // The time is padded on the left to nine characters, the width of its heading: 42 gets
        // seven spaces before it. The escaped \n belongs to the bytes shown, the real one ends the
        // line.
        QCOMPARE(bytes,
                 QStringLiteral("Time (ms)  Dir  Decoded  Bytes\n"
                                "%1  out  H 15     H15\\n\n")
                     .arg(rows.first().first(), 9)
                     .toUtf8());
    } else {
        // CSV has no padding, and its lines end in \r\n rather than \n.
        QCOMPARE(bytes,
                 QStringLiteral("Time (ms),Dir,Decoded,Bytes\r\n%1,out,H 15,H15\\n\r\n")
                     .arg(rows.first().first())
                     .toUtf8());
    }
}

void TestTrafficPanel::failedSaveIsReported()
{
    QTemporaryDir dir;
    // The folder "gone" is never made, so the file cannot be opened for writing.
    const QString path = dir.filePath(QStringLiteral("gone/traffic.txt"));
    Rig rig;
    ModalAnswerer answerer;
    // The message is modal and holds save() until it is answered, so the click has to be arranged
    // beforehand.
    answerer.clickInOrder({QStringLiteral("OK")});
    filedialogs::presetAnswers({path});
    QVERIFY(!rig.panel->save());
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().title, QStringLiteral("Save Traffic Log"));
    QVERIFY(answerer.seen().first().text.startsWith(
        QStringLiteral("The traffic log \"%1\" could not be written: ").arg(path)));
    QVERIFY(!QFileInfo::exists(path));
    // Closing the dialog saves nothing and asks nothing more.
    filedialogs::presetAnswers({});
    QVERIFY(!rig.panel->save());
    QCOMPARE(answerer.seen().size(), 1);
}

void TestTrafficPanel::boundedWithTheDroppedCount()
{
    // The log keeps three entries at most. It is declared before the panel that points to it, and
    // so outlives it.
    TrafficLog log(nullptr, 3);
    TrafficPanel panel(&log);
    for (int i = 1; i <= 5; ++i)
        log.record(TrafficLog::Kind::Received, QByteArray::number(i) + "\r\n");
    panel.show();
    QCOMPARE(untimed(panel.shownRows()),
             QStringList({"in | 3 | 3\\r\\n", "in | 4 | 4\\r\\n", "in | 5 | 5\\r\\n"}));
    // Five entries into three places: 1 and 2 were dropped before the panel was first shown, and
    // are counted all the same.
    QCOMPARE(panel.dropped(), quint64(2));
    QCOMPARE(panel.findChild<QLabel *>(QStringLiteral("trafficStatus"))->text(),
             QStringLiteral("3 entries, 2 older dropped"));
    // A sixth entry pushes out "3". The panel has to remove that row as well as add the new one,
    // so it stays at three rows while the dropped count goes from two to three.
    log.record(TrafficLog::Kind::Timeout);
    panel.refresh();
    QCOMPARE(panel.view()->model()->rowCount(), 3);
    QCOMPARE(panel.dropped(), quint64(3));
}

QTEST_MAIN(TestTrafficPanel)
#include "test_trafficpanel.moc"
