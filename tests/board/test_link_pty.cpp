// The link against a virtual board served on a real pseudo-terminal, through
// QSerialPort: what the in-process port cannot show.

#include "Serial_Connect.h"
#include "bench.h"
#include "filedialogs.h"
#include "interfacefirmware.h"
#include "modalanswerer.h"
#include "ptyserver.h"
#include "radiofirmware.h"
#include "serialplatform.h"
#include "timing.h"
#include "top_QM4250.h"
#include "top_QR7580.h"
#include "virtualboard.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace {

// Lists the terminal at `path` alone, while it exists and its server serves
// it (when given): the machine's own serial ports stay out of the test, and
// so does the terminal of another test that the system gives the freed
// number to.
PortLister onlyTerminal(const QString &path, const sim::PtyServer *server = nullptr)
{
    return [path, server] {
        QList<PortInfo> ports;
        if ((!server || server->isRunning()) && QFileInfo::exists(path))
            ports << PortInfo {path, QStringLiteral("Arduino on a pseudo-terminal"), path};
        return ports;
    };
}

// A mebibyte of chatter, as fast as the terminal takes it: lines of 4000
// bytes that no window looks for, then 300 KB without a line end.
QByteArray chatter()
{
    QByteArray bytes;
    while (bytes.size() < 1024 * 1024 - 300 * 1000)
        bytes += QByteArray(3998, 'x') + "\r\n";
    return bytes + QByteArray(300 * 1000, 'x') + "\r\n";
}

// "Data: 00042": line n of a numbered stream, as the radio prints it.
QByteArray numberedLine(qint64 n)
{
    return "Data: " + QByteArray::number(n).rightJustified(5, '0') + "\r\n";
}

} // namespace

class TestLinkPty : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { installFastTiming(); }
    void init();
    void cleanup();

    void handshakeAndExchange();
    void portHeldByOneLinkIsSkippedByTheNext();
    void vanishedTerminalDisconnects();
    void anotherBoardAtTheSamePathHearsOnlyTheHandshake();
    void chatterStaysBoundedAndLinesAreStillSeen();
    void radioWindowShowsEveryLineAfterChatter();
    void standAloneLineAfterChatterClosesTheWindow();

private:
    void serve(std::shared_ptr<sim::VirtualBoard> board);

    std::shared_ptr<sim::VirtualBoard> m_board;
    std::unique_ptr<sim::PtyServer> m_server;
    std::unique_ptr<ScopedLinkEnvironment> m_env;
    QStringList m_questions;
};

void TestLinkPty::init()
{
    serve(std::make_shared<sim::VirtualBoard>());
}

// The board on a terminal of its own, the only port listed.
void TestLinkPty::serve(std::shared_ptr<sim::VirtualBoard> board)
{
    m_env.reset();
    m_server.reset();
    m_board = std::move(board);
    m_server = std::make_unique<sim::PtyServer>(m_board);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    // The real port object, but only this terminal listed.
    LinkEnvironment env = LinkEnvironment::system();
    env.lister = onlyTerminal(m_server->path(), m_server.get());
    m_questions.clear();
    env.ask = [this](const QString &report) {
        m_questions << report;
        return ConnectionChoice::DummyMode;
    };
    m_env = std::make_unique<ScopedLinkEnvironment>(env);
}

void TestLinkPty::cleanup()
{
    m_env.reset();
    m_server.reset();
    m_board.reset();
}

// A terminal refuses DTR and the driver's low-latency mode; the link says
// so in its diagnostics and works as before.
void TestLinkPty::handshakeAndExchange()
{
    m_board->firmware<sim::InterfaceFirmware>()->setAnalogVolts(15, 5.0);
    // QSerialPort names a port under /dev by its name there.
    const QString name = m_server->path().mid(int(qstrlen("/dev/")));
    // Only the Linux build asks the driver for its low-latency mode.
    if (qstrcmp(serialplatform::name(), "linux") == 0)
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression(QStringLiteral("^\"%1\" keeps its latency: ")
                                                    .arg(QRegularExpression::escape(name))));
    Connect link(kMotorDriverBoard);
    QVERIFY2(link.serial_flag(), qPrintable(link.searchReport()));
    QVERIFY(m_questions.isEmpty()); // DTR refused by the terminal, still verified
    QVERIFY(link.Send(protocol::readPin(15)));
    QCOMPARE(link.ReadLine(), QByteArray("1023\r\n"));
    QVERIFY(link.Send(protocol::spiFrame(10, 3, {0}), Connect::Pieces::FieldByField));
    QCOMPARE(link.ReadLine(), QByteArray("FF\r\n"));
    QCOMPARE(link.ReadLine(), QByteArray("FF\r\n"));
    QCOMPARE(m_board->received(), QByteArray("AH15\nE1\n10\n3\n0\n"));
}

void TestLinkPty::portHeldByOneLinkIsSkippedByTheNext()
{
    Connect first(kMotorDriverBoard);
    QVERIFY(first.serial_flag());
    Connect second(kMotorDriverBoard);
    QVERIFY(!second.serial_flag());
    QVERIFY2(second.lastSearch().first().outcome == Connect::Attempt::InUse,
             qPrintable(second.searchReport()));
    QCOMPARE(m_board->received(), QByteArray("A"));
}

void TestLinkPty::vanishedTerminalDisconnects()
{
    Connect link(kMotorDriverBoard);
    QVERIFY(link.serial_flag());
    QSignalSpy disconnected(&link, &Connect::Disconnected);
    m_server->stop();
    // Reading the dead terminal fails and closes the port at once.
    link.Send(protocol::readFgPeriod());
    QVERIFY(link.ReadLine().isEmpty());
    QVERIFY(!link.ser()->isOpen());
    QVERIFY(disconnected.wait(5000));
    QTRY_COMPARE_WITH_TIMEOUT(m_questions.size(), 1, 5000);
}

// A board is unplugged and another device gets its name (here: a link that
// is moved to another terminal). The link reopens the name on its next
// write, asks who is there, and sends the stranger nothing else.
void TestLinkPty::anotherBoardAtTheSamePathHearsOnlyTheHandshake()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("ttyBoard"));
    QVERIFY(QFile::link(m_server->path(), name));
    LinkEnvironment env = LinkEnvironment::current();
    env.lister = onlyTerminal(name);
    const ScopedLinkEnvironment named(env);

    Connect link(kMotorDriverBoard);
    QVERIFY2(link.serial_flag(), qPrintable(link.searchReport()));
    QSignalSpy disconnected(&link, &Connect::Disconnected);

    auto stranger = std::make_shared<sim::VirtualBoard>();
    stranger->firmware<sim::InterfaceFirmware>()->setIdentificationReply(
        "Korvane interface board 11111\r\n");
    sim::PtyServer other(stranger);
    QVERIFY2(other.start(), qPrintable(other.errorString()));
    // The name moves to the other terminal before the first one goes, so the
    // name is listed all along, as when a board is swapped between watches.
    const QString moved = name + QStringLiteral(".new");
    QVERIFY(QFile::link(other.path(), moved));
    QVERIFY(::rename(moved.toLocal8Bit().constData(), name.toLocal8Bit().constData()) == 0);
    m_server->stop();

    link.Send(protocol::readFgPeriod());
    QVERIFY(link.ReadLine().isEmpty());
    QVERIFY(!link.ser()->isOpen());
    for (int i = 0; i < 3; ++i)
        QVERIFY(!link.Send(protocol::readPin(15)));
    QVERIFY(link.refused());
    QVERIFY(disconnected.wait(5000));
    QTRY_COMPARE_WITH_TIMEOUT(m_questions.size(), 1, 5000);
    QVERIFY(!link.Send(protocol::readPin(15)));
    QCOMPARE(stranger->received(), QByteArray("A"));
}

// A board that chatters without a line end: the port keeps a bounded amount
// of it, and the line behind the chatter still reaches the window's poll.
void TestLinkPty::chatterStaysBoundedAndLinesAreStillSeen()
{
    Connect link(kMotorDriverBoard);
    QVERIFY(link.serial_flag());
    const QByteArray chunk(64 * 1024, 'x');
    for (int i = 0; i < 16; ++i)
        m_board->sendUnprompted(chunk);
    m_board->sendUnprompted("\r\nStandAlone\r\n");
    QElapsedTimer clock;
    clock.start();
    // Nobody reads for a while: the port fills up to its bound and no further.
    while (clock.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QVERIFY(link.bytesWaiting() > 0);
    qint64 mostKept = link.bytesWaiting();
    bool seen = false;
    while (!seen && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        mostKept = qMax(mostKept, link.bytesWaiting());
        for (const QByteArray &line : link.takeWaitingLines())
            seen = seen || line.contains("StandAlone");
    }
    QVERIFY(seen);
    QVERIFY2(mostKept <= kMaxKeptInput, qPrintable(QString::number(mostKept)));
}

// The radio chatters without a line end, then receives 1,000 packets and
// prints them at the wire's pace: the window keeps reading through it all,
// and every line reaches the box and the saved file.
void TestLinkPty::radioWindowShowsEveryLineAfterChatter()
{
    const int total = 1000;
    QCOMPARE(total, QR7580_top::kShownLines); // the box holds them all
    serve(std::make_shared<sim::VirtualBoard>(std::make_unique<sim::RadioFirmware>()));
    auto *radio = m_board->firmware<sim::RadioFirmware>();
    radio->setDataRate(0);
    radio->setDataLineLimit(total);
    radio->setDataLineMaker(&numberedLine);
    QR7580_top w;
    QVERIFY2(w.port->serial_flag(), qPrintable(w.port->searchReport()));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.comboBox_3->setCurrentIndex(QR7580_top::RxMode);
    Q_EMIT w.comboBox_3->activated(QR7580_top::RxMode);

    m_board->sendUnprompted(chatter());
    // The window takes the chatter off the board: the radio, like the
    // virtual board, loses what it prints while the reader's buffer is full.
    QTRY_VERIFY_WITH_TIMEOUT(m_board->bytesAvailable() == 0, 15000);
    QTest::mouseClick(w.pushButton_10, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(radio->dataLinesPrinted(), qint64(total), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(w.receivedLines(), qint64(total), 5000);
    QCOMPARE(radio->dataLinesLost(), qint64(0));
    QStringList expected;
    for (int n = 1; n <= total; ++n)
        expected << QString::fromLatin1(numberedLine(n).trimmed());
    QCOMPARE(w.textEdit->toPlainText().split(QLatin1Char('\n')), expected);
    QCOMPARE(w.rxCountLabel->text(), QStringLiteral("Lines: %1").arg(total));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("received.txt"));
    filedialogs::presetAnswers({path});
    QTest::mouseClick(w.rxSaveButton, Qt::LeftButton);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), expected.join(QLatin1Char('\n')) + '\n');
}

// An idle QM4250 window: the stand-alone line behind the chatter still
// resets, warns and closes it.
void TestLinkPty::standAloneLineAfterChatterClosesTheWindow()
{
    QPointer<QM4250_top> w = new QM4250_top;
    QVERIFY2(w->port->serial_flag(), qPrintable(w->port->searchReport()));
    ModalAnswerer answerer;
    answerer.clickInOrder({QStringLiteral("Close")});
    m_board->sendUnprompted(chatter() + "StandAlone\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 15000);
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().title, QStringLiteral("StandAlone Mode Activated......"));
    delete w.data();
}

QTEST_MAIN(TestLinkPty)
#include "test_link_pty.moc"
