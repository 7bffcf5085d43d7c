// velbrook-cli on the board's pins against the interface firmware itself, run
// on a simulated ATmega328P behind a pseudo-terminal: the motor started and
// its speed read by three runs of the program, as a script does it.

#include "avrptyserver.h"
#include "programrun.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

ProgramRun cli(const QString &port, const QStringList &arguments)
{
    return runProgram(QStringLiteral(VELBROOK_CLI),
                      QStringList {QStringLiteral("--port"), port, QStringLiteral("--settle"),
                                   QStringLiteral("100"), QStringLiteral("--chip"),
                                   QStringLiteral("QM5360_EVB_v2_0")}
                          + arguments);
}

} // namespace

class TestFirmwareCli : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void motorStartedAndMeasured();
};

void TestFirmwareCli::motorStartedAndMeasured()
{
    AvrPtyServer server;
    QVERIFY2(server.start(QStringLiteral(VELBROOK_FIRMWARE_ELF), {"QM5360_EVB_v2_0"}),
             qPrintable(server.errorString()));
    const QString port = server.path();

    const ProgramRun pwm = cli(port, {"pwm", "PWM", "1000", "50"});
    QVERIFY2(pwm.code == 0, pwm.err.constData());
    AvrBoard::Wave wave;
    QTRY_VERIFY((server.withBoard([&](AvrBoard &b) { wave = b.wave(9); }), wave.hz > 0));
    QVERIFY2(qAbs(wave.hz - 1000.0) < 20.0, qPrintable(QString::number(wave.hz)));
    QVERIFY2(qAbs(wave.highPercent - 50.0) <= 1.0, qPrintable(QString::number(wave.highPercent)));

    const ProgramRun enable = cli(port, {"pin", "EN", "high"});
    QVERIFY2(enable.code == 0, enable.err.constData());
    bool high = false;
    QTRY_VERIFY((server.withBoard([&](AvrBoard &b) { high = b.isOutput(6) && b.level(6); }), high));

    // 50 % of 6000 RPM: two pole pairs give a 10 ms FG period. The motor
    // takes a moment to reach its speed.
    QJsonObject speed;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 15000) {
        const ProgramRun tach = cli(port, {"--json", "tach"});
        QVERIFY2(tach.code == 0, tach.err.constData());
        speed = QJsonDocument::fromJson(tach.out).object();
        if (speed.value("hz").toInt() == 100)
            break;
    }
    QCOMPARE(speed.value("hz").toInt(), 100);
    QCOMPARE(speed.value("rpm").toInt(), 3000);
    QVERIFY(qAbs(speed.value("period_us").toInt() - 10000) < 100);

    const ProgramRun read = cli(port, {"pin", "EN", "read"});
    QCOMPARE(read.code, 0);
    QCOMPARE(read.out, QByteArray("EN  6  1\n"));
}

QTEST_GUILESS_MAIN(TestFirmwareCli)
#include "test_firmware_cli.moc"
