// The board search apart from the port object: which ports, in which
// order, each port's outcome, and where it ends.

#include "portsearch.h"

#include <QtTest>

// Makes the list usable as a test data column, since QTest keeps the column's values as QVariant
// and QFETCH takes them out by type.
Q_DECLARE_METATYPE(QList<PortInfo>)

namespace {

PortInfo port(const char *name, const char *description, const char *hardwareId = "")
{
    return PortInfo {QString::fromLatin1(name), QString::fromLatin1(description),
                     QString::fromLatin1(hardwareId)};
}

} // namespace

// Qt Test finds the tests through the meta-object: the private slots run in order of declaration,
// and a slot ending in _data only supplies the rows for the slot it is named after.
class TestPortSearch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void triesPortsInOrderUntilOneIsVerified_data();
    void triesPortsInOrderUntilOneIsVerified();
    void eachAttemptCarriesItsDescriptionAndAnswer();
    void attemptGoesUnderThePortObjectsName();
};

void TestPortSearch::triesPortsInOrderUntilOneIsVerified_data()
{
    QTest::addColumn<QList<PortInfo>>("listed");
    // The ports the stand-in handshake verifies; every other one is silent.
    QTest::addColumn<QStringList>("boards");
    QTest::addColumn<QStringList>("tried");
    QTest::addColumn<QString>("verified");

    const QList<PortInfo> three {port("ttyACM0", "Arduino Uno"), port("ttyACM1", "Arduino Uno"),
                                 port("ttyACM2", "Arduino Mega")};
    // ttyACM0 is silent and ttyACM1 verifies, so the search stops there. ttyACM2 would verify too
    // but must not be asked.
    QTest::newRow("first verified wins, later ports untried")
        << three << QStringList {"ttyACM1", "ttyACM2"} << QStringList {"ttyACM0", "ttyACM1"}
        << "ttyACM1";
    QTest::newRow("none verified: all tried")
        << three << QStringList {} << QStringList {"ttyACM0", "ttyACM1", "ttyACM2"} << "";
    // The system lists ttyUSB0 first, yet ttyACM0 is tried first: the search goes through its
    // patterns in turn, not through the listing.
    QTest::newRow("pattern order before the system's order")
        << QList<PortInfo> {port("ttyUSB0", "FT232R USB UART", "MANUFACTURER=FTDI"),
                            port("ttyACM0", "Arduino Uno")}
        << QStringList {} << QStringList {"ttyACM0", "ttyUSB0"} << "";
    // The search does not drop duplicates, so the handshake must bear being called again for a
    // port that has already been silent.
    QTest::newRow("a port matching two patterns is tried twice")
        << QList<PortInfo> {port("ttyUSB1", "USB-SERIAL CH340", "VENDOR=wch.cn")} << QStringList {}
        << QStringList {"ttyUSB1", "ttyUSB1"} << "";
    QTest::newRow("matched by its hardware id alone")
        << QList<PortInfo> {port("ttyUSB2", "USB Serial", "USB VID:PID=0403:6001 VENDOR=FTDI")}
        << QStringList {"ttyUSB2"} << QStringList {"ttyUSB2"} << "ttyUSB2";
    // The handshake would verify ttyACM3, but it is not asked: "arduino" in lower case matches no
    // pattern, so no attempt is recorded and the result is empty.
    QTest::newRow("letter case counts")
        << QList<PortInfo> {port("ttyACM3", "arduino clone"), port("ttyS0", "Serial port")}
        << QStringList {"ttyACM3"} << QStringList {} << "";
}

void TestPortSearch::triesPortsInOrderUntilOneIsVerified()
{
    QFETCH(QList<PortInfo>, listed);
    QFETCH(QStringList, boards);
    QFETCH(QStringList, tried);
    QFETCH(QString, verified);
    PortSearch search(listed);
    QStringList asked;
    const QString found = search.run([&](const QString &name) {
        asked << name;
        return boards.contains(name) ? PortSearch::Verdict {PortAttempt::Verified, {}}
                                     : PortSearch::Verdict {PortAttempt::NoAnswer, {}};
    });
    QCOMPARE(asked, tried);
    QCOMPARE(found, verified);
    QStringList recorded;
    for (const PortAttempt &a : search.attempts())
        recorded << a.port;
    QCOMPARE(recorded, tried);
    // Only the last attempt can be the verified one.
    for (int i = 0; i < search.attempts().size(); ++i) {
        const bool last = i == search.attempts().size() - 1;
        // With ttyACM0 and ttyACM1 tried, index 0 must not be Verified and index 1 must be. When
        // no port is verified, the right side is false for each attempt.
        QCOMPARE(search.attempts().at(i).outcome == PortAttempt::Verified,
                 last && !verified.isEmpty());
    }
}

void TestPortSearch::eachAttemptCarriesItsDescriptionAndAnswer()
{
    PortSearch search({port("ttyACM0", "Arduino Uno"), port("ttyUSB0", "FTDI adapter"),
                       port("ttyUSB1", "FTDI cable")});
    const QString found = search.run([](const QString &name) {
        if (name == "ttyACM0")
            return PortSearch::Verdict {PortAttempt::WrongAnswer, "AT OK\r\n"};
        if (name == "ttyUSB0")
            return PortSearch::Verdict {PortAttempt::InUse, {}};
        return PortSearch::Verdict {PortAttempt::Verified, {}};
    });
    QCOMPARE(found, QStringLiteral("ttyUSB1"));
    const QList<PortAttempt> &a = search.attempts();
    // QCOMPARE leaves the test when it fails, so the indexes below are reached only with three
    // attempts present.
    QCOMPARE(a.size(), 3);
    QCOMPARE(a[0].description, QStringLiteral("Arduino Uno"));
    QCOMPARE(a[0].outcome, PortAttempt::WrongAnswer);
    QCOMPARE(a[0].answer, QByteArray("AT OK\r\n"));
    QCOMPARE(a[1].description, QStringLiteral("FTDI adapter"));
    QCOMPARE(a[1].outcome, PortAttempt::InUse);
    QCOMPARE(a[2].description, QStringLiteral("FTDI cable"));
    QCOMPARE(a[2].outcome, PortAttempt::Verified);
    // A name from outside the listing (--port) has no description.
    QCOMPARE(PortSearch::description({}, QStringLiteral("/dev/pts/3")), QString());
}

// The port object's own name for a port (a serial port drops /dev/) is the
// one its attempt goes under.
void TestPortSearch::attemptGoesUnderThePortObjectsName()
{
    // The description has to match a pattern, otherwise the handshake would not be called and
    // there would be no attempt to look at.
    PortSearch search({port("/dev/pts/3", "Arduino-compatible interface board (--port)")});
    QVERIFY(search
                .run([](const QString &) {
                    // The third member of the verdict is the name the attempt is recorded under.
                    // The other tests leave it out, and their attempts keep the listed name.
                    return PortSearch::Verdict {PortAttempt::NoAnswer, {}, "pts/3"};
                })
                .isEmpty());
    QCOMPARE(search.attempts().size(), 1);
    QCOMPARE(search.attempts().at(0).port, QStringLiteral("pts/3"));
    // The listed port has a description, yet the attempt has none: the listing knows the port as
    // /dev/pts/3, not as pts/3.
    QCOMPARE(search.attempts().at(0).description, QString());
}

QTEST_GUILESS_MAIN(TestPortSearch)
#include "test_portsearch.moc"
