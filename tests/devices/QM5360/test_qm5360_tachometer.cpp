/*
 * Checks the Tachometer tab of the QM5360 window against a simulated board: dial, read-outs,
 * polling timer, trend plot and help menu. Tests that need the window build a fresh Rig, tell the
 * simulated firmware which FG period to report, then call Change_RPM() or let the timer do it, and
 * compare the board's log, the widgets and the console. A period p in microseconds becomes 1000000
 * / p Hz and 60000000 / (p * pole pairs) RPM. Selecting the tab starts the timer, so tests that
 * expect an exact exchange stop it and clear the log first.
 */
#include "framechecks.h"
#include "qm5360rig.h"
#include "rpmtrend.h"
#include "timing.h"

#include <QGroupBox>
#include <QLabel>
#include <QTabBar>
#include <QTimer>
#include <QtTest>

#include <qwt_dial_needle.h>
#include <qwt_round_scale_draw.h>
#include <qwt_scale_div.h>

namespace {

// Finds the tab by its text, since tabs can be moved and a fixed index would then point elsewhere.
// Without a match it gives -1, for which QTabWidget::widget() returns null.
int tachometerIndex(QTabWidget *tabs)
{
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) == QLatin1String("Tachometer"))
            return i;
    }
    return -1;
}

QList<double> majorTicks(const QwtDial *dial)
{
    return dial->scaleDiv().ticks(QwtScaleDiv::MajorTick);
}

// Both ends count: 0 to 7000 by 500 gives 15 values. The running sum stays exact because the
// callers pass whole numbers; a step like 0.1 would gather rounding errors and could lose the last
// value. A step of 0 would never end the loop.
QList<double> steps(double from, double to, double step)
{
    QList<double> values;
    for (double v = from; v <= to; v += step)
        values << v;
    return values;
}

// The board's answer to the next FG period reads: a period in
// microseconds, "silent" for none or "garbled" for nonsense.
void answerFgPeriod(Rig &rig, const QString &reply)
{
    // Silence lasts until setSilent(false), while garbling spoils one reply. Text that is no
    // number becomes period 0 through toUInt(), which is the standstill case.
    if (reply == QLatin1String("silent"))
        rig.board->setSilent(true);
    else if (reply == QLatin1String("garbled"))
        rig.board->garbleNextReply();
    else
        rig.firmware()->setFgPeriod(reply.toUInt());
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot whose name ends in _data fills
// the table for the slot it is named after, which then runs once per row.
class TestQM5360Tachometer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void tabAndDial();
    void speedUpdate_data();
    void speedUpdate();
    void lostPortShowsZero();
    void timerRunsOnlyOnTheTachometerTab();
    void rangeAndResolution_data();
    void rangeAndResolution();
    void dialFollowsTheMotor_data();
    void dialFollowsTheMotor();
    void trendShowsTheUpdates();
    void trendMadeOnFirstShowTakesTheScaleChosenBefore();
    void trendPausesWithTheTab();
    void trendKeepsTheLastMinute();
    void helpDocReadsTheFgPeriod_data();
    void helpDocReadsTheFgPeriod();
    void otherHelpEntriesOpenTheTemplates_data();
    void otherHelpEntriesOpenTheTemplates();
};

void TestQM5360Tachometer::initTestCase()
{
    // Runs once before the tests, so the windows they build take their poll interval from this
    // timing; the waits below are multiples of Timer->interval() and follow it.
    installFastTiming();
}

// Pins the look and the start values of the tab before any reading. The lists and the dial belong
// together: the start items select 7000, 500 and 2 pole pairs, and the dial begins with a range of
// 7000 and a step of 500.
void TestQM5360Tachometer::tabAndDial()
{
    Rig rig;
    QM5360_top *w = rig.w;
    QWidget *tab = w->tabWidget->widget(tachometerIndex(w->tabWidget));
    QVERIFY(tab->isAncestorOf(w->Dial));
    QCOMPARE(tab->font().family(), QStringLiteral("Arial Black"));
    QCOMPARE(tab->font().pointSize(), 8);
    QCOMPARE(tab->font().weight(), 87);

    QStringList groups;
    for (QGroupBox *group : tab->findChildren<QGroupBox *>())
        groups << group->title();
    QCOMPARE(groups,
             QStringList({"Revolutions Per Minute", "Tachometer Scale Range",
                          "FG Pulses Per Revolution", "Frequency (Hz) FG", "RPM"}));
    QVERIFY(w->findChild<QGroupBox *>("groupBox_5")->isAncestorOf(w->Dial));
    QVERIFY(w->comboBox->parentWidget()->parentWidget()->maximumWidth() <= 200);

    QCOMPARE(itemTexts(w->comboBox),
             QStringList({"500 ", "1000", "2000", "3000", "4000", "5000", "6000", "7000", "8000",
                          "9000", "10000", "15000", "20000", "25000", "30000"}));
    QCOMPARE(w->comboBox->currentIndex(), 7);
    QCOMPARE(itemTexts(w->comboBox_2),
             QStringList({"50", "100", "200", "500", "1000", "1500", "2000", "2500", "3000"}));
    QCOMPARE(w->comboBox_2->currentIndex(), 3);
    QCOMPARE(w->findChild<QLabel *>("label_3")->text(), QStringLiteral("Pole Pair:"));
    QCOMPARE(itemTexts(w->comboBox_3),
             QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "15", "20", "25", "30",
                          "35", "40", "45", "50"}));
    QCOMPARE(w->comboBox_3->currentIndex(), 1);
    for (QLineEdit *edit : {w->lineEdit_3, w->lineEdit_4}) {
        QVERIFY(!edit->isEnabled());
        QCOMPARE(edit->text(), QStringLiteral("0"));
        QCOMPARE(edit->font().family(), QStringLiteral("Arial Black"));
        QCOMPARE(edit->font().pointSize(), 14);
        QCOMPARE(edit->font().weight(), 87);
    }

    QwtDial *dial = w->Dial;
    QVERIFY(dial->isReadOnly());
    QCOMPARE(dial->lineWidth(), 4);
    const auto *needle = dynamic_cast<const QwtDialSimpleNeedle *>(dial->needle());
    QVERIFY(needle);
    QCOMPARE(needle->palette().color(QPalette::Mid), QColor(Qt::red));
    // Qwt counts these angles clockwise from three o'clock, so the scale starts at 135 degrees,
    // lower left, and ends 270 further on at 405, which is 45, lower right.
    QCOMPARE(dial->origin(), 135.0);
    QCOMPARE(dial->minScaleArc(), 0.0);
    QCOMPARE(dial->maxScaleArc(), 270.0);
    const QwtRoundScaleDraw *scale = dial->scaleDraw();
    QVERIFY(scale->hasComponent(QwtAbstractScaleDraw::Ticks));
    QVERIFY(scale->hasComponent(QwtAbstractScaleDraw::Labels));
    QCOMPARE(scale->tickLength(QwtScaleDiv::MinorTick), 10.0);
    QCOMPARE(scale->tickLength(QwtScaleDiv::MediumTick), 20.0);
    QCOMPARE(scale->tickLength(QwtScaleDiv::MajorTick), 30.0);
    QCOMPARE(dial->lowerBound(), 0.0);
    QCOMPARE(dial->upperBound(), 7000.0);
    // With a step size set, Qwt places the major ticks by it and not by the maximum number of
    // major steps. So a maximum of 1 still goes with 15 ticks from 0 to 7000.
    QCOMPARE(dial->scaleMaxMajor(), 1);
    QCOMPARE(dial->scaleMaxMinor(), 10);
    QCOMPARE(dial->scaleStepSize(), 500.0);
    QCOMPARE(majorTicks(dial), steps(0, 7000, 500));
    QCOMPARE(dial->singleSteps(), 1u);
    QCOMPARE(dial->totalSteps(), 7000u);
    QVERIFY(dial->isTracking());
    QCOMPARE(dial->value(), 0.0);

    QCOMPARE(w->Timer->interval(), Timing::current().ms(qm5360::kTachoPoll));
    QVERIFY(!w->Timer->isActive());
}

// Both results drop their fraction: 7 us with 50 pole pairs is 142857.14 Hz and 171428.57 RPM,
// shown as 142857 and 171428. The pole pairs are given as a list position, so 17 stands for 50 and
// 9 for 10.
void TestQM5360Tachometer::speedUpdate_data()
{
    QTest::addColumn<QString>("reply"); // a period, "silent" or "garbled"
    QTest::addColumn<int>("polePairs"); // item of the pole-pair list
    QTest::addColumn<QString>("hz");
    QTest::addColumn<QString>("rpm");
    QTest::addColumn<double>("dial");
    QTest::addColumn<QString>("printed");
    QTest::newRow("5000 us, 2 pole pairs") << "5000" << 1 << "200"
                                           << "6000" << 6000.0 << "200\n";
    // The text field shows 60000000 RPM in full while the dial stops at the end of its 7000 range.
    QTest::newRow("1 us, 1 pole pair") << "1" << 0 << "1000000"
                                       << "60000000" << 7000.0 << "1000000\n";
    // The RPM does not come from the shortened frequency: 60000000 / (3 * 2) is 10000000, whereas
    // 333333 * 60 / 2 would be 9999990.
    QTest::newRow("3 us, 2 pole pairs") << "3" << 1 << "333333"
                                        << "10000000" << 7000.0 << "333333\n";
    QTest::newRow("7 us, 50 pole pairs") << "7" << 17 << "142857"
                                         << "171428" << 7000.0 << "142857\n";
    QTest::newRow("40000 us, 10 pole pairs") << "40000" << 9 << "25"
                                             << "150" << 150.0 << "25\n";
    // A period of 0 has no frequency, so the displays show 0 and nothing is printed. The two rows
    // after it, a missing and a broken reply, end the same way.
    QTest::newRow("standstill") << "0" << 1 << "0"
                                << "0" << 0.0 << "";
    QTest::newRow("no reply") << "silent" << 1 << "0"
                              << "0" << 0.0 << "";
    QTest::newRow("garbled reply") << "garbled" << 1 << "0"
                                   << "0" << 0.0 << "";
}

void TestQM5360Tachometer::speedUpdate()
{
    QFETCH(QString, reply);
    QFETCH(int, polePairs);
    QFETCH(QString, hz);
    QFETCH(QString, rpm);
    QFETCH(double, dial);
    QFETCH(QString, printed);
    Rig rig(Revision::V2_0, false);
    QM5360_top *w = rig.w;
    w->comboBox_3->setCurrentIndex(polePairs);
    // Earlier readings, so that a 0 shows.
    w->Dial->setValue(1234);
    w->lineEdit_3->setText("12");
    w->lineEdit_4->setText("1234");
    answerFgPeriod(rig, reply);
    w->tabWidget->setCurrentIndex(tachometerIndex(w->tabWidget));
    // Selecting the tab has started the timer. Stopping it and then clearing the log leaves the
    // direct call below as the one source of traffic, so exactly one T is expected.
    w->Timer->stop();
    rig.board->clearLog();

    StdoutCapture out;
    w->Change_RPM();
    QCOMPARE(console(out), printed);
    QCOMPARE(rig.board->received(), QByteArray("T"));
    QCOMPARE(w->lineEdit_3->text(), hz);
    QCOMPARE(w->lineEdit_4->text(), rpm);
    QCOMPARE(w->Dial->value(), dial);
    // The timer was stopped above, so this shows that Change_RPM() starts it again, even after a
    // reply that failed.
    QVERIFY(w->Timer->isActive());
}

// A port that fails during the update counts as no reading.
void TestQM5360Tachometer::lostPortShowsZero()
{
    Rig rig(Revision::V2_0, false);
    QM5360_top *w = rig.w;
    rig.firmware()->setFgPeriod(5000);
    w->tabWidget->setCurrentIndex(tachometerIndex(w->tabWidget));
    // Waits for a real reading first, 60 * 200 / 2 = 6000, so the zeros below are a change and not
    // the start values.
    QTRY_COMPARE(w->lineEdit_4->text(), QStringLiteral("6000"));
    rig.bench.hub.vanish(QStringLiteral("ttyACM0"));
    w->Change_RPM();
    QCOMPARE(w->lineEdit_3->text(), QStringLiteral("0"));
    QCOMPARE(w->lineEdit_4->text(), QStringLiteral("0"));
    QCOMPARE(w->Dial->value(), 0.0);
    QVERIFY(w->Timer->isActive());
}

// Follows the timer through leaving, returning and a moved tab by counting the T commands on the
// board. Five poll intervals without a new T count as stopped.
void TestQM5360Tachometer::timerRunsOnlyOnTheTachometerTab()
{
    Rig rig(Revision::V2_0, false);
    QM5360_top *w = rig.w;
    QTabWidget *tabs = w->tabWidget;
    rig.firmware()->setFgPeriod(5000);
    const auto polls = [&rig] {
        return rig.board->commandTexts().count(QStringLiteral("T"));
    };
    rig.board->clearLog();

    QTest::qWait(5 * w->Timer->interval());
    QCOMPARE(polls(), 0);

    tabs->setCurrentIndex(tachometerIndex(tabs));
    QVERIFY(w->Timer->isActive());
    QTRY_VERIFY(polls() >= 3);
    QCOMPARE(w->lineEdit_3->text(), QStringLiteral("200"));

    tabs->setCurrentIndex(0); // "Register Map"
    QVERIFY(!w->Timer->isActive());
    const int stopped = polls();
    QTest::qWait(5 * w->Timer->interval());
    QCOMPARE(polls(), stopped);
    // The displays keep their last values.
    QCOMPARE(w->lineEdit_4->text(), QStringLiteral("6000"));

    tabs->setCurrentIndex(tachometerIndex(tabs));
    QVERIFY(w->Timer->isActive());
    QTRY_VERIFY(polls() >= stopped + 2);

    // Moved to the front, the tab is still known by its text.
    tabs->setCurrentIndex(2);
    // Moving position 1 to 0 puts Register Map at 1 and leaves the current page, at 2, selected.
    // The timer must therefore stay off until position 0 is chosen.
    tabs->tabBar()->moveTab(1, 0);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Tachometer"));
    QVERIFY(!w->Timer->isActive());
    tabs->setCurrentIndex(0);
    QVERIFY(w->Timer->isActive());
    tabs->setCurrentIndex(1);
    QCOMPARE(tabs->tabText(1), QStringLiteral("Register Map"));
    QVERIFY(!w->Timer->isActive());
}

// The lists are given by position: item 14 of the ranges is 30000 and item 8 of the steps is 3000,
// which makes 11 major ticks from 0 to 30000.
void TestQM5360Tachometer::rangeAndResolution_data()
{
    QTest::addColumn<int>("range"); // item of the range list
    QTest::addColumn<int>("resolution"); // item of the resolution list
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("step");
    QTest::newRow("500 with its blank") << 0 << 3 << 500.0 << 500.0;
    QTest::newRow("30000 by 3000") << 14 << 8 << 30000.0 << 3000.0;
    QTest::newRow("2000 by 100") << 2 << 1 << 2000.0 << 100.0;
    // These items are already selected at the start. Choosing them again must still set the dial,
    // because the test has changed it behind the lists.
    QTest::newRow("initial items again") << 7 << 3 << 7000.0 << 500.0;
}

void TestQM5360Tachometer::rangeAndResolution()
{
    QFETCH(int, range);
    QFETCH(int, resolution);
    QFETCH(double, maximum);
    QFETCH(double, step);
    Rig rig;
    QM5360_top *w = rig.w;
    w->tabWidget->setCurrentIndex(tachometerIndex(w->tabWidget));
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // No row uses these values, so the checks below pass only if the choices themselves set the
    // scale and the step.
    w->Dial->setScaleStepSize(250);
    w->Dial->setScale(0, 100);
    choose(w->comboBox, range);
    QCOMPARE(w->Dial->lowerBound(), 0.0);
    QCOMPARE(w->Dial->upperBound(), maximum);
    choose(w->comboBox_2, resolution);
    QCOMPARE(w->Dial->upperBound(), maximum);
    QCOMPARE(w->Dial->scaleStepSize(), step);
    QCOMPARE(w->Dial->scaleMaxMajor(), 1);
    QCOMPARE(w->Dial->scaleMaxMinor(), 10);
    QCOMPARE(majorTicks(w->Dial), steps(0, maximum, step));
    QCOMPARE(w->trend()->range(), maximum);
    QCOMPARE(w->trend()->axisScaleDiv(QwtPlot::yLeft).upperBound(), maximum);
    // The needle stays within the new range.
    rig.board->clearLog();
    w->Dial->setValue(1e9);
    QCOMPARE(w->Dial->value(), maximum);
}

void TestQM5360Tachometer::dialFollowsTheMotor_data()
{
    QTest::addColumn<Revision>("revision");
    QTest::newRow("v2.0") << Revision::V2_0;
    QTest::newRow("v1.0") << Revision::V1_0;
}

// The demo's chip: enabled with a PWM duty on its input, the motor turns
// and the board measures its FG period.
void TestQM5360Tachometer::dialFollowsTheMotor()
{
    QFETCH(Revision, revision);
    Rig rig(revision);
    QM5360_top *w = rig.w;
    w->checkBox_2->click();
    w->lineEdit_2->setText(QStringLiteral("50"));
    // With the chip enabled and the duty entered, this click completes the set-up, and the model
    // reports a running motor at once, before any poll.
    w->checkBox->click();
    QCOMPARE(rig.chip->motorState(), sim::Qm5360Model::Running);
    w->tabWidget->setCurrentIndex(tachometerIndex(w->tabWidget));
    // 50 % of 6000 RPM; two pole pairs give a 10 ms FG period.
    QTRY_COMPARE(w->lineEdit_4->text(), QStringLiteral("3000"));
    QCOMPARE(w->lineEdit_3->text(), QStringLiteral("100"));
    QCOMPARE(w->Dial->value(), 3000.0);

    w->checkBox_2->click();
    QTRY_COMPARE(w->lineEdit_4->text(), QStringLiteral("0"));
    QCOMPARE(w->Dial->value(), 0.0);
}

// The trend is made when its tab is first shown; a scale range chosen before
// that still reaches it, and it sits beside the dial.
void TestQM5360Tachometer::trendMadeOnFirstShowTakesTheScaleChosenBefore()
{
    Rig rig(Revision::V2_0, false);
    QM5360_top *w = rig.w;
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // Searches the children instead of calling trend(), which hands out a trend even before its
    // tab was shown, as trendShowsTheUpdates() relies on.
    QVERIFY(!w->findChild<RpmTrend *>());
    const int range = w->comboBox->count() - 1;
    choose(w->comboBox, range);
    const double maximum = w->Dial->upperBound();
    QVERIFY(maximum != 7000.0);

    QTabBar *bar = w->tabWidget->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {},
                      bar->tabRect(tachometerIndex(w->tabWidget)).center());
    auto *trend = w->findChild<RpmTrend *>();
    QVERIFY(trend);
    QCOMPARE(trend, w->trend());
    QVERIFY(trend->isVisible());
    QVERIFY(trend->isRunning());
    QCOMPARE(trend->range(), maximum);
    QCOMPARE(trend->axisScaleDiv(QwtPlot::yLeft).upperBound(), maximum);
    QCOMPARE(w->tabWidget->indexOf(trend->parentWidget()), tachometerIndex(w->tabWidget));
}

// The trend takes each update's reading, a missing one as 0 like the dial,
// and costs no exchange of its own.
void TestQM5360Tachometer::trendShowsTheUpdates()
{
    Rig rig(Revision::V2_0, false);
    QM5360_top *w = rig.w;
    QVERIFY(w->trend()->points().isEmpty());
    QCOMPARE(w->trend()->range(), 7000.0);
    w->tabWidget->setCurrentIndex(tachometerIndex(w->tabWidget));
    w->Timer->stop();
    rig.board->clearLog();

    const QStringList replies {"5000", "10000", "silent", "garbled", "0", "40000", "1"};
    for (const QString &reply : replies) {
        answerFgPeriod(rig, reply);
        w->Change_RPM();
        // Change_RPM() restarts the timer, so it is stopped again in each round; a stray poll
        // would add a T and a point. Silence has to be lifted too, or it would last into the next
        // reply.
        w->Timer->stop();
        rig.board->setSilent(false);
    }
    QCOMPARE(rig.board->received(), QByteArray(replies.size(), 'T'));
    const QVector<QPointF> points = w->trend()->points();
    QVector<double> rpm;
    for (const QPointF &p : points)
        rpm << p.y();
    // With 2 pole pairs 40000 us gives 25 Hz and 750 RPM, and 1 us gives 30000000: the trend keeps
    // the full reading although its range ends at 7000.
    QCOMPARE(rpm, QVector<double>({6000, 3000, 0, 0, 0, 750, 30000000}));
    QCOMPARE(points.last().x(), 0.0);
    for (int i = 1; i < points.size(); ++i)
        QVERIFY(points[i - 1].x() <= points[i].x());
    QVERIFY(points.first().x() >= -RpmTrend::kSpanMs / 1000.0);
}

// Hidden, the tab's updates stop and so does the trend's clock: the trend
// goes on where it stopped.
void TestQM5360Tachometer::trendPausesWithTheTab()
{
    Rig rig(Revision::V2_0, false);
    QM5360_top *w = rig.w;
    RpmTrend *trend = w->trend();
    rig.firmware()->setFgPeriod(5000);
    QVERIFY(!trend->isRunning());

    w->tabWidget->setCurrentIndex(tachometerIndex(w->tabWidget));
    QVERIFY(trend->isRunning());
    QTRY_VERIFY(trend->points().size() >= 3);

    w->tabWidget->setCurrentIndex(0);
    QVERIFY(!trend->isRunning());
    // The clock must stand still during the five poll intervals below, or the plot would get a gap
    // for the time the tab was hidden.
    const qint64 pausedAt = trend->now();
    const int readings = trend->points().size();
    QTest::qWait(5 * w->Timer->interval());
    QCOMPARE(trend->now(), pausedAt);
    QCOMPARE(trend->points().size(), readings);

    w->tabWidget->setCurrentIndex(tachometerIndex(w->tabWidget));
    QVERIFY(trend->isRunning());
    QTRY_VERIFY(trend->points().size() >= readings + 2);
    QVERIFY(trend->now() >= pausedAt);
}

void TestQM5360Tachometer::trendKeepsTheLastMinute()
{
    RpmTrend trend;
    // 70 s of readings, one each 200 ms, each the time it was taken.
    for (qint64 ms = 0; ms <= 70000; ms += 200)
        trend.addAt(ms, double(ms));
    // Of the 351 readings those from 10000 to 70000 ms remain, 60000 / 200 + 1 = 301. Point 150
    // was taken at 10000 + 150 * 200 = 40000 ms, 30 s before the last.
    const QVector<QPointF> points = trend.points();
    QCOMPARE(points.size(), 301);
    QCOMPARE(points.first(), QPointF(-60.0, 10000));
    QCOMPARE(points.last(), QPointF(0.0, 70000));
    QCOMPARE(points[150], QPointF(-30.0, 40000));
}

void TestQM5360Tachometer::helpDocReadsTheFgPeriod_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("printed");
    QTest::newRow("5000 us") << "5000"
                             << "200\n";
    QTest::newRow("3 us") << "3"
                          << "333333\n";
    QTest::newRow("standstill") << "0"
                                << "";
    QTest::newRow("no reply") << "silent"
                              << "";
    QTest::newRow("garbled reply") << "garbled"
                                   << "";
}

// HelpDoc asks for the period once and writes the frequency to the console;
// it opens no document and changes no widget.
void TestQM5360Tachometer::helpDocReadsTheFgPeriod()
{
    QFETCH(QString, reply);
    QFETCH(QString, printed);
    Rig rig(Revision::V1_0, false);
    answerFgPeriod(rig, reply);
    rig.board->clearLog();
    DocumentRecorder documents;
    StdoutCapture out;
    const QStringList opened = documents.trigger(*rig.w, QStringLiteral("actionHelpDoc"));
    QCOMPARE(console(out), printed);
    QCOMPARE(rig.board->received(), QByteArray("T"));
    QCOMPARE(opened, QStringList());
    QCOMPARE(rig.w->lineEdit_3->text(), QStringLiteral("0"));
    QCOMPARE(rig.w->Dial->value(), 0.0);
    QVERIFY(!rig.w->Timer->isActive());
}

void TestQM5360Tachometer::otherHelpEntriesOpenTheTemplates_data()
{
    // HelpDoc reads the FG period in this window, so it is marked here as an entry with a use
    // other than opening a document.
    addDocumentRows(QStringLiteral("Template"), HelpDoc::HasOtherUse);
}

void TestQM5360Tachometer::otherHelpEntriesOpenTheTemplates()
{
    QFETCH(QString, entry);
    QFETCH(QString, relative);
    Rig rig;
    DocumentRecorder documents;
    QCOMPARE(documents.trigger(*rig.w, entry),
             QStringList {DocumentRecorder::expectedPath(relative)});
    QVERIFY(!rig.w->actionAppNote->isEnabled());
}

// QTEST_MAIN creates the QApplication that the widgets need. Q_OBJECT in a source file needs the
// moc output included after the class.
QTEST_MAIN(TestQM5360Tachometer)
#include "test_qm5360_tachometer.moc"
