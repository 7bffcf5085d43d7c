/*
 * Checks the simulated QM3140 by sending a virtual board the text commands that set its pins and
 * PWM, then comparing the count it answers to H15 with one computed from the model's voltages. The
 * data function supplies command sequences and expected counts; the test runs once per row on a
 * fresh board, so no state carries over.
 */
#include "chipmodels.h"
#include "interfacefirmware.h"
#include "qm3140model.h"
#include "virtualboard.h"

#include <QtTest>

using namespace sim;

namespace {

// The commands the QM3140 window sends when it opens: CTL prepared for the
// inverted PWM and held high, the ADP1 supply pin an output (still low).
const QByteArray kStartUp = "F3\n0\nI\n3\nJ\n3\nG3\n1\n1\nF4\n0\nF14\n0\nF15\n1\nF2\n0\n";
const QByteArray kSupplyOn = "F14\n0\nG14\n1\n1\n";
// Mirrors kSupplyOn in reverse: the G14 command goes first and F14 last.
const QByteArray kSupplyOff = "G14\n0\n1\nF14\n1\n";

// Scales 0 to 5 V onto 0 to 1023 and rounds to nearest: 2.5 V gives 511.5, hence 512.
int countFor(double volts)
{
    return qRound(volts / 5.0 * 1023.0);
}

} // namespace

class TestQm3140Model : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void registeredForTheDemo();
    void adp1FollowsSupplyAndFanSpeed_data();
    void adp1FollowsSupplyAndFanSpeed();
};

void TestQm3140Model::registeredForTheDemo()
{
    // The has_value check returns from the test on failure, so the dereference after it never
    // meets an empty result.
    const auto model = findChipModel(QStringLiteral("QM3140"));
    QVERIFY(model.has_value());
    QCOMPARE(model->name, QStringLiteral("QM3140"));
}

void TestQm3140Model::adp1FollowsSupplyAndFanSpeed_data()
{
    QTest::addColumn<QByteArray>("commands");
    QTest::addColumn<int>("count");

    const int standing = countFor(Qm3140Model::kStandingVolts);
    const int full = countFor(Qm3140Model::kFullSpeedVolts);
    // Duty 50 is expected midway in volts, averaged before rounding to a count.
    const int half = countFor((Qm3140Model::kStandingVolts + Qm3140Model::kFullSpeedVolts) / 2);
    // Strictly distinct counts keep a row from passing on another state's reading.
    QVERIFY(standing > 0 && standing < half && half < full && full < 1023);

    QTest::newRow("unpowered after start-up") << kStartUp << 0;
    QTest::newRow("supply pin an output but low") << kStartUp + "G14\n0\n1\n" << 0;
    QTest::newRow("powered, CTL held high: fan stands") << kStartUp + kSupplyOn << standing;
    QTest::newRow("powered, CTL never set up") << kSupplyOn << standing;
    QTest::newRow("powered, duty 50") << kStartUp + kSupplyOn + "K3\n20000\n50\n0\n" << half;
    QTest::newRow("powered, duty 100") << kStartUp + kSupplyOn + "K3\n20000\n100\n0\n" << full;
    QTest::newRow("PWM running before the supply")
        << kStartUp + "K3\n20000\n100\n0\n" + kSupplyOn << full;
    QTest::newRow("PWM stopped again, CTL high") << kStartUp + kSupplyOn
            + "K3\n20000\n100\n0\nG3\n1\n1\n" << standing;
    QTest::newRow("supply switched off")
        << kStartUp + kSupplyOn + "K3\n20000\n50\n0\n" + kSupplyOff << 0;
}

void TestQm3140Model::adp1FollowsSupplyAndFanSpeed()
{
    QFETCH(QByteArray, commands);
    QFETCH(int, count);
    VirtualBoard board;
    installChipModel(board, QStringLiteral("QM3140"));
    board.write(commands);
    // A reply to the set-up would otherwise precede the count compared below.
    QVERIFY(board.takeOutput().isEmpty());
    board.write("H15\n");
    QCOMPARE(board.takeOutput(), QByteArray::number(count) + "\r\n");
}

QTEST_GUILESS_MAIN(TestQm3140Model)
#include "test_qm3140model.moc"
