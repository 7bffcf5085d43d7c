// Every window after a reconnect: an Arduino-class board restarts whenever
// its port is opened, so each handshake that verifies it again must be
// followed by the window's start-up set-up, before any other command.

#include "bench.h"
#include "chipmodels.h"
#include "interfacefirmware.h"
#include "top_Comp_PWM_Gen.h"
#include "top_QH9730.h"
#include "top_QM3140.h"
#include "top_QM4250.h"
#include "top_QM5360.h"
#include "top_QP6470.h"
#include "top_QS8610_v2.h"
#include "top_QS8620.h"
#include "windowdriving.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

namespace {

using MakeWindow = std::function<DeviceWindow *()>;

struct WindowKind
{
    MakeWindow make;
    QString chip; // the chip model behind the board
    QString button; // a control whose handler talks to the board
};

WindowKind kindOf(const QString &name)
{
    if (name == QLatin1String("QM5360_EVB_v2_0"))
        return {[] { return new QM5360_top(QM5360_top::BoardRevision::V2_0); }, name,
                QStringLiteral("pushButton_8")};
    if (name == QLatin1String("QM5360_EVB_v1_0"))
        return {[] { return new QM5360_top(QM5360_top::BoardRevision::V1_0); }, name,
                QStringLiteral("pushButton_8")};
    if (name == QLatin1String("QS8610"))
        return {[] { return new QS8610_top; }, name, QStringLiteral("pushButton_3")};
    if (name == QLatin1String("QS8620"))
        return {[] { return new QS8620_top; }, name, QStringLiteral("pushButton_3")};
    if (name == QLatin1String("QP6470"))
        return {[] { return new QP6470_top; }, name, QStringLiteral("pushButton")};
    if (name == QLatin1String("QM4250"))
        return {[] { return new QM4250_top; }, QString(), QStringLiteral("checkBox")};
    if (name == QLatin1String("QH9730"))
        return {[] { return new QH9730_top; }, name, QStringLiteral("pushButton")};
    if (name == QLatin1String("QM3140"))
        return {[] { return new QM3140_top; }, name, QStringLiteral("checkBox_3")};
    return {[] { return new Comp_PWM_Gen_top; }, QString(), QStringLiteral("checkBox")};
}

// What the board's set-up consists of: every pin's mode, level, PWM and
// timer, the SPI settings and the FG measurement.
QStringList setUpState(sim::VirtualBoard &board)
{
    auto *firmware = board.firmware<sim::InterfaceFirmware>();
    sim::FirmwareLock lock(firmware->mutex());
    QStringList state;
    for (int n = 0; n < sim::InterfaceFirmware::kPinCount; ++n) {
        const sim::PinState p = firmware->pin(n);
        state << QStringLiteral("pin %1: mode %2 level %3 pwm %4 %5 Hz %6 % flag %7 inv %8 timer "
                                "%9 %10 prescaler %11 duty %12")
                     .arg(n)
                     .arg(int(p.mode))
                     .arg(p.level)
                     .arg(p.pwmRunning)
                     .arg(p.pwmFrequency)
                     .arg(p.pwmDuty)
                     .arg(p.pwmFlag)
                     .arg(p.pwmInverted)
                     .arg(p.timerPwm)
                     .arg(p.timerPrepared)
                     .arg(p.prescalerCode)
                     .arg(p.timerDuty);
    }
    const auto spi = firmware->spiSettings();
    state << QStringLiteral("spi %1 %2 %3").arg(spi.divider).arg(spi.bitOrder).arg(spi.dataMode);
    state << QStringLiteral("fg %1").arg(firmware->fgPin());
    return state;
}

void press(DeviceWindow *w, const QString &name)
{
    auto *button = w->findChild<QAbstractButton *>(name);
    QVERIFY2(button, qPrintable(name));
    if (auto *box = qobject_cast<QCheckBox *>(button))
        clickBox(box);
    else
        QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

class TestReconnect : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { installFastTiming(); }

    void setUpGoesFirstAfterEveryReconnect_data();
    void setUpGoesFirstAfterEveryReconnect();
};

// The paths on which the link verifies the board again:
// - Retry in the question after the board was unplugged and plugged back;
// - a reopen by the next command after a serial error (the port failed and
//   came back before the watch missed it), verified silently;
// - File > Connect.
// Each time the board restarted with its port; afterwards it holds the
// set-up it held after the window opened, and its first bytes are the
// handshake and the set-up.
void TestReconnect::setUpGoesFirstAfterEveryReconnect_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("expected");

    // The handshake, then the window's set-up as it went out when the window
    // opened; a poll's commands may follow.
    const QList<QPair<QString, QByteArray>> windows {
        {"QM5360_EVB_v2_0",
         "A"
         "F10\n0\n"
         "B3\n1\n0\n"
         "F6\n0\n"
         "F9\n0\n"
         "I9\n"
         "F4\n1\n"
         "S4\n"},
        {"QM5360_EVB_v1_0",
         "A"
         "F10\n0\n"
         "B3\n1\n0\n"
         "F2\n0\n"
         "F3\n0\n"
         "I3\n"
         "F5\n1\n"
         "S5\n"},
        {"QS8610",
         "A"
         "B3\n1\n0\n"
         "F10\n0\n"
         "F3\n0\n"
         "I3\n"
         "F2\n0\n"
         "F3\n0\n"
         "F4\n0\n"},
        {"QS8620",
         "A"
         "B3\n1\n0\n"
         "F10\n0\n"
         "F3\n0\n"
         "I3\n"
         "F5\n0\n"
         "F4\n0\n"
         "F3\n0\n"},
        // Its set-up is all in the chip, which kept it: nothing but the handshake.
        {"QP6470", "A"},
        {"QM4250",
         "A"
         "F2\n0\n"
         "F4\n0\n"
         "F3\n0\n"
         "F6\n0\n"
         "F9\n0\n"
         "F10\n0\n"
         "G2\n0\n0\n"
         "G4\n0\n1\n"
         "I3\n"
         "J3\n"
         "G6\n1\n1\n"
         "L9\n3\n"
         "M9\n38\n"
         "L10\n3\n"
         "M10\n38\n"},
        // The chip's start-up, its identification and registers read, the
        // enable bit written: the chip may have lost its settings too.
        {"QH9730",
         "A"
         "B0\n1\n0\n"
         "F2\n0\n"
         "G2\n1\n1\n"
         "F3\n0\n"
         "I3\n"
         "E2\n10\n192\n0\n0\n"
         "E2\n10\n193\n0\n0\n"
         "E2\n10\n194\n0\n0\n"
         "E2\n10\n195\n0\n0\n"
         "E2\n10\n254\n0\n0\n"
         "E2\n10\n64\n0\n0\n"
         "E2\n10\n127\n0\n0\n"
         "E2\n10\n80\n0\n0\n"
         "E2\n10\n0\n0\n0\n"
         "E2\n10\n0\n0\n1\n"},
        {"QM3140",
         "A"
         "F3\n0\n"
         "I\n3\n"
         "J\n3\n"
         "G3\n1\n1\n"
         "F4\n0\n"
         "F14\n0\n"
         "F15\n1\n"
         "F2\n0\n"},
        {"Comp_PWM_Gen",
         "A"
         "F5\n0\n"
         "F6\n0\n"
         "F9\n0\n"
         "F10\n0\n"
         "F3\n0\n"
         "F11\n0\n"},
    };
    for (const auto &window : windows) {
        for (const char *path : {"retry after a loss", "reopen after an error", "file connect"})
            QTest::addRow("%s, %s", qPrintable(window.first), path)
                << window.first << QString::fromLatin1(path) << window.second;
    }
}

void TestReconnect::setUpGoesFirstAfterEveryReconnect()
{
    QFETCH(QString, window);
    QFETCH(QString, path);
    QFETCH(QByteArray, expected);
    const WindowKind kind = kindOf(window);
    Bench bench;
    const auto board = bench.addBoard();
    if (!kind.chip.isEmpty()) {
        const auto model = sim::findChipModel(kind.chip);
        QVERIFY(model);
        model->install(*board->firmware<sim::InterfaceFirmware>());
    }
    QPointer<DeviceWindow> w = kind.make();
    QVERIFY(w->port->serial_flag());
    QVERIFY(board->received().contains(expected.mid(1)));
    const QStringList opened = setUpState(*board);
    QSignalSpy connected(w->port, &Connect::Connected);
    QVERIFY(connected.wait(5000));
    board->setRestartOnOpen(true);
    board->clearLog();

    const QString port = QStringLiteral("ttyACM0");
    if (path == QLatin1String("retry after a loss")) {
        bench.answer({ConnectionChoice::Retry});
        bench.whileAsking([&] { bench.hub.reappear(port); });
        QSignalSpy disconnected(w->port, &Connect::Disconnected);
        bench.hub.vanish(port);
        QVERIFY(disconnected.wait(5000));
        QTRY_COMPARE(bench.questions().size(), 1);
    } else if (path == QLatin1String("reopen after an error")) {
        // Unplugged and back at once: the port object fails, the listing
        // never misses the port, and no question is asked.
        bench.hub.vanish(port);
        bench.hub.reappear(port);
        for (int i = 0; i < 3 && board->restarts() == 0; ++i)
            press(w, kind.button);
        QCOMPARE(board->restarts(), 1);
        QVERIFY(bench.questions().isEmpty());
    } else {
        w->findChild<QAction *>(QStringLiteral("actionConnect"))->trigger();
    }
    QTRY_VERIFY(!w->port->setUpOwed());
    QTRY_COMPARE(setUpState(*board), opened);
    QTRY_VERIFY(connected.count() >= 2);
    QVERIFY(w->port->serial_flag());
    const QByteArray received = board->received();
    QCOMPARE(received.left(expected.size()), expected);
    delete w.data();
}

QTEST_MAIN(TestReconnect)
#include "test_reconnect.moc"
