// What a link records of its exchanges for the traffic panel.

#include "Serial_Connect.h"
#include "bench.h"
#include "interfacefirmware.h"
#include "radiofirmware.h"
#include "trafficlog.h"

#include <QtTest>

namespace {

// One entry as the panel shows it: direction, what it was, raw bytes.
QStringList shown(const TrafficLog &log)
{
    QStringList lines;
    for (int i = 0; i < log.size(); ++i) {
        const TrafficLog::Entry &e = log.at(i);
        // An empty part still leaves its separator: an entry without a direction starts with " |
        // ", one without bytes ends with it.
        lines << QStringList {TrafficLog::direction(e), log.describe(e), TrafficLog::visible(e)}
                     .join(QStringLiteral(" | "));
    }
    return lines;
}

// An entry for bytes that went through no link. size is set by hand because an entry keeps it
// apart from bytes, which may hold only part of a long run.
TrafficLog::Entry sent(const QByteArray &bytes)
{
    TrafficLog::Entry e;
    e.kind = TrafficLog::Kind::Sent;
    e.bytes = bytes;
    e.size = bytes.size();
    return e;
}

} // namespace

class TestTrafficLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { installFastTiming(); }

    void knownExchangeIsLoggedExactly();
    void radioLinesAreText();
    void serialErrorAndLostPort();
    void nothingIsLoggedWithoutABoard();
    void commandsDecoded_data();
    void commandsDecoded();
    void ringIsBounded();
    void longRunsAreKeptCut();
};

void TestTrafficLog::knownExchangeIsLoggedExactly()
{
    Bench bench;
    auto board = bench.addBoard();
    board->firmware<sim::InterfaceFirmware>()->setAnalogVolts(15, 5.0);
    Connect link(kMotorDriverBoard);
    QVERIFY(link.serial_flag());

    // The frame is asked to go out field by field, yet the log below holds it as one "out" entry.
    // The board answers it with two lines, so two reads follow.
    QVERIFY(link.Send(protocol::spiFrame(10, 3, {0}), Connect::Pieces::FieldByField));
    QCOMPARE(link.ReadLine(), QByteArray("FF\r\n"));
    QCOMPARE(link.ReadLine(), QByteArray("FF\r\n"));
    QVERIFY(link.Send(protocol::readPin(15)));
    QCOMPARE(link.ReadLine(), QByteArray("1023\r\n"));
    // The time-out of this read is also what puts the last entry into the log.
    QCOMPARE(link.ReadLine(), QByteArray()); // nothing more comes

    const TrafficLog &log = *link.traffic();
    QCOMPARE(shown(log),
             QStringList({"out | A | A",
                          "in | Korvane interface board 58213 | "
                          "Korvane interface board 58213\\r\\n",
                          " | verified: Motor Driver on ttyACM0 | ",
                          "out | E 1 10 3 0 | E1\\n10\\n3\\n0\\n", "in | FF | FF\\r\\n",
                          "in | FF | FF\\r\\n", "out | H 15 | H15\\n", "in | 1023 | 1023\\r\\n",
                          "in | time-out: no reply | "}));
    QCOMPARE(board->received(), QByteArray("AE1\n10\n3\n0\nH15\n"));
    for (int i = 0; i < log.size(); ++i) {
        // Numbers start at 1 and run without gaps, so at(i) holds i + 1 while nothing has been
        // dropped. Times may be equal, since entries can fall within the same millisecond.
        QCOMPARE(log.at(i).number, quint64(i + 1));
        if (i > 0)
            QVERIFY(log.at(i).ms >= log.at(i - 1).ms);
    }
    QCOMPARE(log.dropped(), quint64(0));
}

void TestTrafficLog::radioLinesAreText()
{
    Bench bench;
    bench.addBoard(QStringLiteral("ttyUSB0"), QStringLiteral("FT232R USB UART FTDI"),
                   std::make_unique<sim::RadioFirmware>());
    Connect link(kRadioBoard);
    QVERIFY(link.serial_flag());
    // The second line feed of the handshake has its answer too.
    const QByteArray answer = kRadioIdentification;
    // The handshake took the first of two equal answers. Left unread, the second would be taken
    // for the reply to RX 5 below.
    QCOMPARE(link.Read(answer.size()), answer);
    QVERIFY(link.Write(QStringLiteral("RX 5\n")));
    QCOMPARE(link.Read(answer.size()), answer);
    const QString answered
        = QStringLiteral("in | ERROR: Unknown command | QR>  | ERROR: Unknown command\\r\\nQR> ");
    QCOMPARE(shown(*link.traffic()),
             QStringList({"out | (empty line) | (empty line) | \\n\\n", answered,
                          " | verified: QR7580 on ttyUSB0 | ", answered, "out | RX 5 | RX 5\\n",
                          answered}));
}

// The pieces of a command that went out come before the error that stopped
// it; the watch then reports the port lost.
void TestTrafficLog::serialErrorAndLostPort()
{
    Bench bench;
    bench.addBoard();
    Connect link(kMotorDriverBoard);
    QVERIFY(link.serial_flag());
    const quint64 before = link.traffic()->lastNumber();
    bench.hub.vanish(QStringLiteral("ttyACM0"));
    QVERIFY(!link.Send(protocol::readFgPeriod()));
    // The watch reports the loss some time after the failed Send, so the test keeps checking until
    // it is there. The emptiness check comes first because last() needs a non-empty list.
    QTRY_VERIFY(!link.traffic()->since(before).isEmpty()
                && link.traffic()->since(before).last().kind == TrafficLog::Kind::Lost);
    QStringList kinds;
    for (const TrafficLog::Entry &e : link.traffic()->since(before))
        kinds << link.traffic()->describe(e).section(QLatin1Char(':'), 0, 0);
    // Nothing of this command is logged as sent: the port was gone before Send, so the error is
    // the first new entry.
    QCOMPARE(kinds.first(), QStringLiteral("serial error"));
    QCOMPARE(kinds.last(), QStringLiteral("lost"));
    QCOMPARE(link.traffic()->describe(link.traffic()->since(before).last()),
             QStringLiteral("lost: ttyACM0"));
}

void TestTrafficLog::nothingIsLoggedWithoutABoard()
{
    Bench bench;
    Connect link(kMotorDriverBoard);
    QVERIFY(link.Dummy_Mode());
    link.Send(protocol::readPin(15));
    // With a verified board an unanswered read leaves a time-out entry; in dummy mode it leaves
    // none, nor does the Send.
    QCOMPARE(link.ReadLine(), QByteArray());
    QCOMPARE(link.traffic()->size(), 0);
}

void TestTrafficLog::commandsDecoded_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("decoded");
    // The first field follows its letter directly and a line feed ends each field. E1\n1 has the
    // fields 1 and 1, but the second lacks its line feed and so counts as unfinished; a letter
    // alone does not.
    QTest::newRow("letter alone") << QByteArray("T") << "T";
    QTest::newRow("fields") << QByteArray("K9\n1000\n25\n1\n") << "K 9 1000 25 1";
    QTest::newRow("line feed first") << QByteArray("I\n3\n") << "I 3";
    QTest::newRow("typed field") << QByteArray("K9\n12.5\n25\n1\n") << "K 9 12.5 25 1";
    QTest::newRow("cut short") << QByteArray("E1\n1") << "E 1 1 (unfinished)";
    QTest::newRow("no letter") << QByteArray("\n\n") << "(empty line) | (empty line)";
    QTest::newRow("control byte") << QByteArray("H\a\n") << "H \\x07";
}

void TestTrafficLog::commandsDecoded()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, decoded);
    TrafficLog log;
    QCOMPARE(log.describe(sent(bytes)), decoded);
}

void TestTrafficLog::ringIsBounded()
{
    // Room for three: of the entries 1 to 5 the oldest two go, so at(0) is number 3. since(n)
    // gives the kept entries numbered above n, hence one for 4 and none for 5.
    TrafficLog log(nullptr, 3);
    for (int i = 1; i <= 5; ++i)
        log.record(TrafficLog::Kind::Received, QByteArray::number(i) + "\r\n");
    QCOMPARE(log.size(), 3);
    QCOMPARE(log.dropped(), quint64(2));
    QCOMPARE(log.lastNumber(), quint64(5));
    QStringList texts;
    for (int i = 0; i < log.size(); ++i)
        texts << log.describe(log.at(i));
    QCOMPARE(texts, QStringList({"3", "4", "5"}));
    QCOMPARE(log.since(0).size(), 3);
    QCOMPARE(log.since(4).size(), 1);
    QCOMPARE(log.since(4).first().number, quint64(5));
    QCOMPARE(log.since(5).size(), 0);

    // Clearing resets the drop count but not the numbering: the next entry is 6, so a reader that
    // last saw 5 still finds it with since(5).
    log.clear();
    QCOMPARE(log.size(), 0);
    QCOMPARE(log.dropped(), quint64(0));
    log.record(TrafficLog::Kind::Timeout);
    QCOMPARE(log.since(5).size(), 1);
    QCOMPARE(log.at(0).number, quint64(6));
}

void TestTrafficLog::longRunsAreKeptCut()
{
    TrafficLog log;
    log.record(TrafficLog::Kind::Received, QByteArray(5000, 'x'));
    const TrafficLog::Entry &e = log.at(0);
    // Only kMaxBytes of the run are stored, while size keeps the true length that visible() puts
    // after the dots.
    QCOMPARE(e.bytes.size(), TrafficLog::kMaxBytes);
    QCOMPARE(e.size, 5000);
    QVERIFY(TrafficLog::visible(e).endsWith(QStringLiteral("x... (5000 bytes)")));
    QCOMPARE(TrafficLog::visible(QByteArray("a\\n")), QStringLiteral("a\\\\n"));
}

QTEST_MAIN(TestTrafficLog)
#include "test_trafficlog.moc"
