// Boards reached over TCP through ser2net on the loopback address: the
// search, handshake and watch, whole windows over the network, and what the
// connection dialog says when the network gives no board.

#include "Serial_Connect.h"
#include "bench.h"
#include "connectiondialog.h"
#include "firmware.h"
#include "interfacefirmware.h"
#include "modalanswerer.h"
#include "ptyserver.h"
#include "qm5360model.h"
#include "radiofirmware.h"
#include "ser2net.h"
#include "tcpportio.h"
#include "top_QM5360.h"
#include "top_QR7580.h"
#include "virtualboard.h"
#include "windowdriving.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTabBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <memory>

namespace {

const QString kDescription
    = QStringLiteral("Arduino-compatible interface board on the network (--port)");

// The system's environment for these addresses, with the machine's own
// serial ports left out; every connection question is recorded and
// answered with Dummy Mode.
LinkEnvironment networkOnly(const QStringList &addresses, QStringList *questions)
{
    LinkEnvironment env = LinkEnvironment::system(addresses);
    const auto keepNetwork = [](const PortLister &lister) -> PortLister {
        return [lister] {
            QList<PortInfo> ports;
            for (const PortInfo &port : lister()) {
                if (TcpPortIo::isTcpName(port.name))
                    ports << port;
            }
            return ports;
        };
    };
    env.lister = keepNetwork(env.lister);
    env.ask = [questions](const QString &report) {
        questions->append(report);
        return ConnectionChoice::DummyMode;
    };
    return env;
}

// A board of this process on a pseudo-terminal, served by ser2net.
struct ServedBoard
{
    explicit ServedBoard(std::unique_ptr<sim::Firmware> firmware = {})
        : board(firmware ? std::make_shared<sim::VirtualBoard>(std::move(firmware))
                         : std::make_shared<sim::VirtualBoard>()),
          pty(board)
    { }
    bool start()
    {
        if (!pty.start()) {
            errorString = pty.errorString();
            return false;
        }
        ser2net = std::make_unique<Ser2Net>(pty.path());
        if (!ser2net->start()) {
            errorString = ser2net->errorString();
            return false;
        }
        return true;
    }
    QString address() const { return ser2net->address(); }

    std::shared_ptr<sim::VirtualBoard> board;
    sim::PtyServer pty;
    std::unique_ptr<Ser2Net> ser2net; // ends before the terminal
    QString errorString;
};

QString reportLine(const QString &address, const QString &outcome)
{
    return QStringLiteral("  %1 (%2): %3").arg(address, kDescription, outcome);
}

QList<TrafficLog::Kind> kinds(const TrafficLog &log)
{
    QList<TrafficLog::Kind> list;
    for (int i = 0; i < log.size(); ++i)
        list << log.at(i).kind;
    return list;
}

// The QM5360 window's register values as shown, after a click on Read All
// Registers; the bytes the board received meanwhile go to *received. The
// window's start-up sends *startUp, or sets it when empty.
void readAllShown(const std::shared_ptr<sim::VirtualBoard> &board, QByteArray *startUp,
                  QByteArray *received, QStringList *shown)
{
    QPointer<QM5360_top> w = new QM5360_top(QM5360_top::BoardRevision::V2_0);
    // Over the network the start-up's last commands may still be on their way.
    if (startUp->isEmpty())
        *startUp = board->received();
    else
        QTRY_COMPARE(board->received(), *startUp);
    board->clearLog();
    QTest::mouseClick(w->pushButton, Qt::LeftButton);
    *received = board->received();
    for (QTableWidget *table : {w->tableWidget, w->tableWidget_2, w->tableWidget_3}) {
        for (int row = 0; row < table->rowCount(); ++row)
            *shown << cellText(table, row, 2);
    }
    delete w.data();
}

// The first whole command among these bytes, as the board takes it.
QByteArray firstCommand(const QByteArray &bytes)
{
    sim::VirtualBoard reader;
    for (int i = 0; i < bytes.size(); ++i) {
        reader.write(bytes.mid(i, 1));
        if (!reader.commands().isEmpty())
            return bytes.left(i + 1);
    }
    return bytes;
}

QStringList commandsIn(const QByteArray &bytes)
{
    sim::VirtualBoard reader;
    reader.write(bytes);
    return reader.commandTexts();
}

// The pins' modes and PWM, the SPI settings and the FG measurement: what the
// window's set-up gives the board.
QStringList setUpState(sim::VirtualBoard &board)
{
    auto *firmware = board.firmware<sim::InterfaceFirmware>();
    sim::FirmwareLock lock(firmware->mutex());
    QStringList state;
    for (int n = 0; n < sim::InterfaceFirmware::kPinCount; ++n) {
        const sim::PinState p = firmware->pin(n);
        state << QStringLiteral("pin %1: mode %2 level %3 timer %4")
                     .arg(n)
                     .arg(int(p.mode))
                     .arg(p.level)
                     .arg(p.timerPrepared);
    }
    const auto spi = firmware->spiSettings();
    state << QStringLiteral("spi %1 %2 %3").arg(spi.divider).arg(spi.bitOrder).arg(spi.dataMode)
          << QStringLiteral("fg %1").arg(firmware->fgPin());
    return state;
}

void installQm5360(sim::VirtualBoard &board)
{
    auto *firmware = board.firmware<sim::InterfaceFirmware>();
    sim::FirmwareLock lock(firmware->mutex());
    auto chip = sim::Qm5360Model::install(*firmware, sim::Qm5360Model::kBoardV2);
    for (int a = 0; a <= 0x1A; ++a)
        chip->setRegisterValue(quint8(a), quint8(0x40 + a));
    chip->setConditions(0xa5, 0x42);
}

// readAllShown over a serial port, on a bench board carrying that QM5360.
void readAllShownOverSerial(QByteArray *startUp, QByteArray *received, QStringList *shown)
{
    Bench bench;
    const auto board = bench.addBoard();
    installQm5360(*board);
    readAllShown(board, startUp, received, shown);
}

} // namespace

class TestNet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { installFastTiming(); }
    void init() { m_questions.clear(); }

    void handshakeThroughTheBoardProgram();
    void readAllSendsTheSameBytesAsOnASerialPort();
    void ser2netStoppedIsALostBoard();
    void ser2netStoppedMidReadAllIsALostBoard();
    void peerClosingAfterHalfAReplyIsALostBoard();
    void reconnectThroughSer2netSendsTheSetUpFirst();
    void reconnectIsVerifiedAgain();
    void refusedConnection();
    void hostThatSaysNothing();
    void anotherBoard();
    void oneClientAtATime();
    void radioWindowOverTheNetwork();
    void dialogListsTheAddressAndOutcome();

private:
    QStringList m_questions;
};

// The velbrook-board program's terminal, served by ser2net: the link
// connects, waits the board's start-up and verifies it by its handshake;
// no DTR over TCP is no failure.
void TestNet::handshakeThroughTheBoardProgram()
{
    BoardProgram program;
    QVERIFY2(program.start(), qPrintable(program.errorString()));
    Ser2Net ser2net(program.path());
    QVERIFY2(ser2net.start(), qPrintable(ser2net.errorString()));
    ScopedLinkEnvironment scope(networkOnly({ser2net.address()}, &m_questions));

    Connect link(kMotorDriverBoard);
    QVERIFY2(link.serial_flag(), qPrintable(link.searchReport()));
    QVERIFY(m_questions.isEmpty());
    QCOMPARE(link.ser()->portName(), ser2net.address());
    QCOMPARE(link.searchReport(),
             QStringLiteral("Ports tried:\n") + reportLine(ser2net.address(), "verified"));
    QVERIFY(link.Send(protocol::readPin(15)));
    const QByteArray reply = link.ReadLine();
    QVERIFY2(reply.endsWith("\r\n") && reply.size() > 2, reply.constData());
    const TrafficLog &log = *link.traffic();
    QCOMPARE(kinds(log),
             (QList<TrafficLog::Kind> {TrafficLog::Kind::Sent, TrafficLog::Kind::Received,
                                       TrafficLog::Kind::Verified, TrafficLog::Kind::Sent,
                                       TrafficLog::Kind::Received}));
    QCOMPARE(log.at(2).note, QStringLiteral("Motor Driver on ") + ser2net.address());
}

// Read All Registers of the QM5360 window over the network sends exactly
// the bytes it sends on a serial port, and shows the same values.
void TestNet::readAllSendsTheSameBytesAsOnASerialPort()
{
    QByteArray startUp;
    QByteArray overSerial;
    QStringList shownOverSerial;
    readAllShownOverSerial(&startUp, &overSerial, &shownOverSerial);
    QVERIFY(!startUp.isEmpty());
    QVERIFY(overSerial.size() > 100);

    ServedBoard served;
    installQm5360(*served.board);
    QVERIFY2(served.start(), qPrintable(served.errorString));
    ScopedLinkEnvironment scope(networkOnly({served.address()}, &m_questions));
    QByteArray overNetwork;
    QStringList shown;
    readAllShown(served.board, &startUp, &overNetwork, &shown);
    QVERIFY2(m_questions.isEmpty(), qPrintable(m_questions.join('\n')));
    QCOMPARE(overNetwork, overSerial);
    QCOMPARE(shown, shownOverSerial);
    QVERIFY(shown.contains(QStringLiteral("0x5a")) || shown.contains(QStringLiteral("0x5A")));
}

// ser2net stopped: the connection is closed from the other side, the watch
// reports the lost board, and the window writes nothing more.
void TestNet::ser2netStoppedIsALostBoard()
{
    ServedBoard served;
    QVERIFY2(served.start(), qPrintable(served.errorString));
    ScopedLinkEnvironment scope(networkOnly({served.address()}, &m_questions));
    QPointer<QM5360_top> w = new QM5360_top(QM5360_top::BoardRevision::V2_0);
    Connect *link = w->port;
    QVERIFY(link->serial_flag());
    QSignalSpy disconnected(link, &Connect::Disconnected);
    const quint64 before = link->traffic()->lastNumber();

    served.ser2net->stop();
    QTRY_COMPARE(disconnected.count(), 1);
    QCOMPARE(m_questions.size(), 1); // the connection dialog, answered with Dummy Mode
    QCOMPARE(w->label_21->text(), kStatusDisconnected);
    // The lost board is recorded; the window's set-up after it tries its
    // commands, each failing to connect again, and none goes out.
    const QVector<TrafficLog::Entry> after = link->traffic()->since(before);
    QVERIFY(!after.isEmpty());
    QCOMPARE(after.first().kind, TrafficLog::Kind::Lost);
    QCOMPARE(after.first().note, served.address());
    for (const TrafficLog::Entry &entry : after.mid(1)) {
        QCOMPARE(entry.kind, TrafficLog::Kind::Error);
        QCOMPARE(entry.note, QStringLiteral("connection refused on ") + served.address());
    }

    served.board->clearLog();
    QTest::mouseClick(w->pushButton, Qt::LeftButton); // Read All
    QVERIFY(!link->Send(protocol::readPin(15)));
    for (const TrafficLog::Entry &entry : link->traffic()->since(before))
        QVERIFY(entry.kind != TrafficLog::Kind::Sent);
    QCOMPARE(served.board->received(), QByteArray());
    delete w.data();
}

// ser2net ends in the middle of a Read All, while the board works on a frame:
// the exchange ends there, nothing more goes out, the window says
// "Disconnected...." and asks once, within seconds, whose details show the
// board lost.
void TestNet::ser2netStoppedMidReadAllIsALostBoard()
{
    QByteArray startUp;
    QByteArray readAll;
    QStringList shown;
    readAllShownOverSerial(&startUp, &readAll, &shown);
    const QStringList wholeReadAll = commandsIn(readAll);
    constexpr int kAnswered = 18;
    QVERIFY(wholeReadAll.size() > 2 * kAnswered);

    ServedBoard served;
    installQm5360(*served.board);
    QVERIFY2(served.start(), qPrintable(served.errorString));
    ScopedLinkEnvironment scope(networkOnly({served.address()}, &m_questions));
    QPointer<QM5360_top> w = new QM5360_top(QM5360_top::BoardRevision::V2_0);
    QTRY_COMPARE(served.board->received(), startUp);
    served.board->clearLog();
    // The command after the answered ones gets no reply: ser2net is gone.
    const pid_t ser2net = pid_t(served.ser2net->processId());
    std::atomic<int> heard {0};
    sim::VirtualBoard *board = served.board.get();
    board->setCommandListener([&heard, board, ser2net](const sim::ReceivedCommand &) {
        if (++heard == kAnswered + 1) {
            board->setSilent(true);
            ::kill(ser2net, SIGKILL);
        }
    });

    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(w->pushButton, Qt::LeftButton); // Read All
    QTRY_COMPARE(m_questions.size(), 1);
    const qint64 toldAfterMs = clock.elapsed();
    QVERIFY2(toldAfterMs < 5000, qPrintable(QString::number(toldAfterMs)));
    QCOMPARE(w->label_21->text(), kStatusDisconnected);
    QVERIFY(w->port->lost());
    QCOMPARE(m_questions.first(),
             QStringLiteral("Board lost:\n")
                 + reportLine(served.address(), "lost: connection closed by the other side"));
    const QString text = ConnectionDialog::textFor(m_questions.first());
    QVERIFY2(text.contains(served.address() + ": connection closed by the other side")
                 && !text.contains("USB"),
             qPrintable(text));

    // Nothing more went out, and the loss was told once.
    QTest::qWait(5 * Timing::current().watchCycleMs);
    board->setCommandListener({});
    QCOMPARE(board->commandTexts(), wholeReadAll.mid(0, kAnswered + 1));
    QVERIFY(readAll.startsWith(board->received()));
    QCOMPARE(m_questions.size(), 1);
    // The closed connection is the one error: the link did not try to
    // connect again for each register left (each refused).
    int errors = 0;
    const TrafficLog &log = *w->port->traffic();
    for (int i = 0; i < log.size(); ++i) {
        if (log.at(i).kind == TrafficLog::Kind::Error)
            ++errors;
        QVERIFY(errors == 0 || log.at(i).kind != TrafficLog::Kind::Sent);
    }
    QCOMPARE(errors, 1);
    delete w.data();
}

// A peer that closes the connection after half a reply: one connection, the
// exchange ends at that reply, no silent reconnect, asked once, at once.
void TestNet::peerClosingAfterHalfAReplyIsALostBoard()
{
    QByteArray startUp;
    QByteArray readAll;
    QStringList shown;
    readAllShownOverSerial(&startUp, &readAll, &shown);
    const QByteArray firstFrame = firstCommand(readAll);
    BreakingHost host(sim::identificationReply(), firstFrame, "4");
    ScopedLinkEnvironment scope(networkOnly({host.address()}, &m_questions));
    QPointer<QM5360_top> w = new QM5360_top(QM5360_top::BoardRevision::V2_0);
    QVERIFY(w->port->serial_flag());
    QTRY_COMPARE(host.received(), startUp);

    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(w->pushButton, Qt::LeftButton); // Read All
    QTRY_COMPARE(m_questions.size(), 1);
    const qint64 toldAfterMs = clock.elapsed();
    QVERIFY2(toldAfterMs < 5000, qPrintable(QString::number(toldAfterMs)));
    QCOMPARE(w->label_21->text(), kStatusDisconnected);
    QVERIFY(m_questions.first().startsWith(QStringLiteral("Board lost:\n  ") + host.address()));

    QTest::qWait(5 * Timing::current().watchCycleMs);
    QCOMPARE(host.connections(), 1);
    QCOMPARE(host.received(), startUp + firstFrame);
    QCOMPARE(m_questions.size(), 1);
    delete w.data();
}

// ser2net stopped and started again while the question is up, the board
// restarted as a real one does when ser2net opens its port: Retry connects
// again, and the window's set-up goes out before anything else, even with
// the tachometer polling.
void TestNet::reconnectThroughSer2netSendsTheSetUpFirst()
{
    ServedBoard served;
    installQm5360(*served.board);
    QVERIFY2(served.start(), qPrintable(served.errorString));
    LinkEnvironment env = networkOnly({served.address()}, &m_questions);
    env.ask = [this, &served](const QString &report) {
        m_questions << report;
        if (m_questions.size() > 1)
            return ConnectionChoice::DummyMode;
        served.board->restart();
        return served.ser2net->start() ? ConnectionChoice::Retry : ConnectionChoice::DummyMode;
    };
    ScopedLinkEnvironment scope(env);
    QPointer<QM5360_top> w = new QM5360_top(QM5360_top::BoardRevision::V2_0);
    QVERIFY(w->port->serial_flag());
    QTRY_VERIFY(served.board->received().endsWith("S4\n"));
    const QByteArray startUp = served.board->received();
    const QStringList opened = setUpState(*served.board);
    auto *tabs = w->tabWidget->findChild<QTabBar *>();
    int tachometer = 0;
    while (tachometer < tabs->count() && tabs->tabText(tachometer) != QLatin1String("Tachometer"))
        ++tachometer;
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(tachometer).center());
    QVERIFY(w->Timer->isActive());

    served.board->clearLog();
    served.ser2net->stop();
    QTRY_COMPARE(m_questions.size(), 1);
    QTRY_VERIFY(w->port->serial_flag());
    QTRY_VERIFY(served.board->received().size() > startUp.size());
    QCOMPARE(served.board->received().left(startUp.size()), startUp);
    QCOMPARE(setUpState(*served.board), opened);
    QTRY_COMPARE(w->label_21->text(),
                 QStringLiteral("(%1) %2").arg(served.address(), kStatusConnected));
    QCOMPARE(m_questions.size(), 1);
    delete w.data();
}

// The connection dropped and ser2net still there: the next command connects
// again, and the board is verified before the command goes.
void TestNet::reconnectIsVerifiedAgain()
{
    ServedBoard served;
    QVERIFY2(served.start(), qPrintable(served.errorString));
    ScopedLinkEnvironment scope(networkOnly({served.address()}, &m_questions));
    Connect link(kMotorDriverBoard);
    QVERIFY(link.serial_flag());
    link.ser()->close(); // as a read error leaves it
    served.board->clearLog();
    QVERIFY(link.Send(protocol::readPin(15)));
    QVERIFY(!link.ReadLine().isEmpty());
    QCOMPARE(served.board->received(), QByteArray("AH15\n"));
}

void TestNet::refusedConnection()
{
    const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(unusedLoopbackPort());
    ScopedLinkEnvironment scope(networkOnly({address}, &m_questions));
    Connect link(kMotorDriverBoard);
    QVERIFY(!link.serial_flag());
    QVERIFY(link.Dummy_Mode());
    QCOMPARE(
        m_questions,
        QStringList {QStringLiteral("Ports tried:\n") + reportLine(address, "connection refused")});
}

// A host that takes the connection and never says a word is no board: it
// hears the identification request and nothing else.
void TestNet::hostThatSaysNothing()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(silent.serverPort());
    ScopedLinkEnvironment scope(networkOnly({address}, &m_questions));
    {
        Connect link(kMotorDriverBoard);
        QVERIFY(!link.serial_flag());
    }
    QCOMPARE(m_questions,
             QStringList {QStringLiteral("Ports tried:\n") + reportLine(address, "no answer")});
    QVERIFY(silent.waitForNewConnection(5000));
    QTcpSocket *peer = silent.nextPendingConnection();
    QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState); // let go at once
    QCOMPARE(peer->readAll(), QByteArray("A"));
}

// Something else at the address, answering in its own words: it hears the
// identification request and nothing more.
void TestNet::anotherBoard()
{
    AnsweringHost host("Welcome to the rack\r\n");
    ScopedLinkEnvironment scope(networkOnly({host.address()}, &m_questions));
    {
        Connect link(kMotorDriverBoard);
        QVERIFY(!link.serial_flag());
    }
    QCOMPARE(
        m_questions,
        QStringList {QStringLiteral("Ports tried:\n")
                     + reportLine(host.address(),
                                  "another board (it answered \"Welcome to the rack\\r\\n\")")});
    QTRY_COMPARE(host.received(), QByteArray("A"));
}

// ser2net serves one client at a time: a second window hears so from it.
void TestNet::oneClientAtATime()
{
    ServedBoard served;
    QVERIFY2(served.start(), qPrintable(served.errorString));
    ScopedLinkEnvironment scope(networkOnly({served.address()}, &m_questions));
    Connect first(kMotorDriverBoard);
    QVERIFY(first.serial_flag());
    Connect second(kMotorDriverBoard);
    QVERIFY(!second.serial_flag());
    QCOMPARE(m_questions,
             QStringList {QStringLiteral("Ports tried:\n")
                          + reportLine(served.address(),
                                       "in use: ser2net serves one connection at a time")});
    QCOMPARE(served.board->received(), QByteArray("A"));
}

// The QR7580 window over the network: its handshake, a mode change and the
// lines the radio sends.
void TestNet::radioWindowOverTheNetwork()
{
    ServedBoard served(std::make_unique<sim::RadioFirmware>());
    QVERIFY2(served.start(), qPrintable(served.errorString));
    ScopedLinkEnvironment scope(networkOnly({served.address()}, &m_questions));
    QPointer<QR7580_top> w = new QR7580_top;
    QVERIFY2(m_questions.isEmpty(), qPrintable(m_questions.join('\n')));
    QVERIFY(w->port->serial_flag());
    QCOMPARE(served.board->received(), QByteArray("\n\n"));
    choose(w->comboBox_3, QR7580_top::RxMode);
    QVERIFY(w->T->isActive());
    served.board->sendUnprompted("Data: 00001\r\nData: 00002\r\n");
    QTRY_COMPARE(w->textEdit->toPlainText(), QStringLiteral("Data: 00001\nData: 00002"));
    delete w.data();
}

// The real dialog names the address and what became of it.
void TestNet::dialogListsTheAddressAndOutcome()
{
    const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(unusedLoopbackPort());
    LinkEnvironment env = networkOnly({address}, &m_questions);
    env.ask = &ConnectionDialog::ask;
    ScopedLinkEnvironment scope(env);
    ModalAnswerer answerer;
    answerer.clickInOrder({QStringLiteral("Dummy Mode")});
    Connect link(kMotorDriverBoard);
    QVERIFY(link.Dummy_Mode());
    QCOMPARE(answerer.seen().size(), 1);
    const ModalAnswerer::Seen &box = answerer.seen().first();
    const QString all = box.text + QLatin1Char('\n') + box.detailedText;
    QVERIFY2(all.contains(reportLine(address, "connection refused")), qPrintable(all));
    // It speaks of the network, not of USB drivers.
    QVERIFY2(box.text.contains(address + QStringLiteral(": connection refused"))
                 && box.text.contains(QStringLiteral("ser2net")) && !box.text.contains("USB"),
             qPrintable(box.text));
}

QTEST_MAIN(TestNet)
#include "test_net.moc"
