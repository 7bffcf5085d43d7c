// What a port keeps of received bytes: whole lines, cut runs, the bound.

#include "linebuffer.h"

#include <QtTest>

// The first constructor argument of the buffer is the longest line, the second the bound on all
// bytes kept. Outside the flood test lines are limited to 8 bytes, so that the limits can be
// counted by eye.
class TestLineBuffer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void linesAsTheyArrive_data();
    void linesAsTheyArrive();
    void rawReadsAndDroppedFragments();
    void floodStaysWithinTheBound();
};

void TestLineBuffer::linesAsTheyArrive_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QByteArrayList>("arrivals");
    QTest::addColumn<QByteArrayList>("lines"); // taken after the last arrival
    QTest::addColumn<QByteArray>("unfinished");
    QTest::addColumn<int>("dropped");

    // Lines of at most 8 bytes, line feed included, are kept whole.
    QTest::newRow("whole lines") << 64 << QByteArrayList {"ab\n", "cd\r\n"}
                                 << QByteArrayList {"ab\n", "cd\r\n"} << QByteArray() << 0;
    QTest::newRow("split across arrivals")
        << 64 << QByteArrayList {"a", "b\nc", "d\n", "\n"} << QByteArrayList {"ab\n", "cd\n", "\n"}
        << QByteArray() << 0;
    QTest::newRow("an unfinished line waits")
        << 64 << QByteArrayList {"ab\ncd"} << QByteArrayList {"ab\n"} << QByteArray("cd") << 0;
    QTest::newRow("longest whole line")
        << 64 << QByteArrayList {"1234567\n"} << QByteArrayList {"1234567\n"} << QByteArray() << 0;
    // The first eight bytes become a line without a line feed, and 9abc with its line feed is
    // discarded. The discarded rest does not count as a dropped line, hence 0.
    QTest::newRow("a longer run is cut, its rest dropped")
        << 64 << QByteArrayList {"12345678", "9abc\n", "ok\n"}
        << QByteArrayList {"12345678", "ok\n"} << QByteArray() << 0;
    QTest::newRow("cut within one arrival")
        << 64 << QByteArrayList {"ab\n123456789abc\nok\n"}
        << QByteArrayList {"ab\n", "12345678", "ok\n"} << QByteArray() << 0;
    // With its line feed this line has nine bytes. The late line feed goes with the discarded rest
    // and must not turn into an empty line of its own.
    QTest::newRow("the line feed one byte too late")
        << 64 << QByteArrayList {"12345678\nok"} << QByteArrayList {"12345678"}
        << QByteArray("ok") << 0;
    // The 1000 bytes and the final xx still belong to the run that was cut, so nothing is left
    // unfinished.
    QTest::newRow("endless chatter keeps one cut line")
        << 64 << QByteArrayList {"12345678", QByteArray(1000, 'x'), "xx"}
        << QByteArrayList {"12345678"} << QByteArray() << 0;
    // Three lines of five bytes fill 15 of 16. The fourth would make 20, so aaaa goes and 15
    // remain.
    QTest::newRow("oldest lines go for room")
        << 16 << QByteArrayList {"aaaa\n", "bbbb\n", "cccc\n", "dddd\n"}
        << QByteArrayList {"bbbb\n", "cccc\n", "dddd\n"} << QByteArray() << 1;
    // The cut line's 8 bytes plus 5 and 4 make 17, one over the bound, so the cut line goes and 9
    // are left. With dd there are 11.
    QTest::newRow("a cut line goes for room like any")
        << 16 << QByteArrayList {"12345678", "9\n", "bbbb\n", "ccc\n", "dd"}
        << QByteArrayList {"bbbb\n", "ccc\n"} << QByteArray("dd") << 1;
    // Together 5 and 6 bytes exceed 8, so the finished line gives way to the unfinished one.
    QTest::newRow("the unfinished line never goes for room")
        << 8 << QByteArrayList {"aaaa\n", "bbbbbb"} << QByteArrayList {} << QByteArray("bbbbbb")
        << 1;
}

void TestLineBuffer::linesAsTheyArrive()
{
    QFETCH(int, capacity);
    QFETCH(QByteArrayList, arrivals);
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, unfinished);
    QFETCH(int, dropped);
    LineBuffer buffer(8, capacity);
    for (const QByteArray &bytes : arrivals)
        buffer.append(bytes);
    QByteArrayList taken;
    while (buffer.hasLine())
        taken << buffer.takeLine();
    QCOMPARE(taken, lines);
    // With no line left takeLine gives an empty array and must not hand out the unfinished bytes,
    // which the next checks still find.
    QCOMPARE(buffer.takeLine(), QByteArray());
    QCOMPARE(buffer.droppedLines(), qint64(dropped));
    QCOMPARE(buffer.size(), qint64(unfinished.size()));
    QCOMPARE(buffer.takeBytes(100), unfinished);
}

// A raw read takes bytes whatever the lines; what is left of a line is still
// one. A dropped fragment leaves the lines before it.
void TestLineBuffer::rawReadsAndDroppedFragments()
{
    LineBuffer buffer(8, 64);
    buffer.append("ab\ncd\nef");
    // Takes the first line and the c of the second, so the remaining line is d and its line feed.
    QCOMPARE(buffer.takeBytes(4), QByteArray("ab\nc"));
    QVERIFY(buffer.hasLine());
    QCOMPARE(buffer.takeLine(), QByteArray("d\n"));
    QVERIFY(!buffer.hasLine());
    QCOMPARE(buffer.size(), qint64(2));
    buffer.dropUnfinished();
    QCOMPARE(buffer.size(), qint64(0));
    buffer.append("g\n");
    QCOMPARE(buffer.takeLine(), QByteArray("g\n"));

    buffer.append("ok\n123456789");
    QCOMPARE(buffer.takeBytes(5), QByteArray("ok\n12"));
    QCOMPARE(buffer.takeLine(), QByteArray("345678"));
    buffer.dropUnfinished(); // the cut line's rest is still dropped
    buffer.append("9\nnext\n");
    QCOMPARE(buffer.takeLine(), QByteArray("next\n"));

    // If clear left anything behind, the next line would come out as halfnew.
    buffer.append("half");
    buffer.clear();
    buffer.append("new\n");
    QCOMPARE(buffer.takeLine(), QByteArray("new\n"));
    QCOMPARE(buffer.size(), qint64(0));
}

// Ten megabytes of lines and chatter nobody takes: the buffer never holds
// more than its bound, and the lines after the flood come whole.
void TestLineBuffer::floodStaysWithinTheBound()
{
    const qint64 capacity = 4096;
    LineBuffer buffer(512, capacity);
    QByteArray chunk;
    // Every seventh entry, the first included, has 700 bytes of x in place of its line end and
    // runs on into the next entry. That exceeds the limit of 512, so the chunk mixes whole lines
    // with runs to be cut.
    for (int n = 0; chunk.size() < 60000; ++n)
        chunk += "Data: " + QByteArray::number(n) + (n % 7 ? "\r\n" : QByteArray(700, 'x'));
    for (qint64 fed = 0; fed < 10 * 1024 * 1024; fed += chunk.size()) {
        // One chunk is more than fourteen times the bound, so a single append already has to drop
        // lines.
        buffer.append(chunk);
        QVERIFY(buffer.size() <= capacity);
    }
    QVERIFY(buffer.droppedLines() > 0);
    // The leading line feed ends whatever the flood left open, so that last stands on a line of
    // its own.
    buffer.append("\nlast\n");
    QByteArray line;
    while (buffer.hasLine())
        line = buffer.takeLine();
    QCOMPARE(line, QByteArray("last\n"));
}

QTEST_MAIN(TestLineBuffer)
#include "test_linebuffer.moc"
