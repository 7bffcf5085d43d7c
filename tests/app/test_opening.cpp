// The launcher's windows against the chip library: what the virtual board
// receives while a window opens is the handshake and the start-up the
// library gives the window's board. A window that sent a set-up of its own
// that differs in a byte fails here.

#include "bench.h"
#include "boards.h"
#include "demo.h"
#include "dispatch.h"
#include "protocol.h"
#include "virtualboard.h"

#include <QAction>
#include <QMainWindow>
#include <QtTest>

#include <memory>

namespace {

// What a window's board may be sent after its start-up while the window
// opens, beyond nothing at all.
enum class After {
    Nothing,
    // Register frames ("E") on the board's chip select only: the QH9730
    // window reads the chip's identification and all its registers and sets
    // the bridge's enable bit.
    ChipFrames,
};

// The windows whose board is no interface board the library describes.
const QStringList kOwnBoards {
    QStringLiteral("QR7580"), // the radio board, with a handshake of its own
};
// Dispatch names that open the window of a board the library names otherwise.
const QHash<QString, QString> kBoardOf {
    {QStringLiteral("QM5360_Reg_EEPROM_Flash"), QStringLiteral("Orrin_2Hz")},
};

// Whether the board got the handshake and the library's start-up of its
// board, and then only what `after` allows.
void checkStartUp(const sim::VirtualBoard &board, const chips::Board &libraryBoard, After after)
{
    QByteArray expected = protocol::identify().bytes();
    int commands = 1;
    for (const chips::StartStep &step : libraryBoard.startSteps()) {
        expected += step.command.bytes();
        ++commands;
    }
    const QByteArray received = board.received();
    if (after == After::Nothing) {
        QCOMPARE(received, expected);
        return;
    }
    QCOMPARE(received.left(expected.size()), expected);
    const QList<sim::ReceivedCommand> sent = board.commands();
    QVERIFY(sent.size() > commands);
    const QByteArray chipSelect
        = QByteArray::number(libraryBoard.pinNumber(chips::PinRole::ChipSelect));
    for (int i = commands; i < sent.size(); ++i) {
        QVERIFY2(sent[i].letter == 'E' && sent[i].fields.value(1) == chipSelect,
                 qPrintable(sent[i].text()));
    }
}

} // namespace

class TestOpening : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { installFastTiming(); }
    void windowsSendTheLibrarysStartUp_data();
    void windowsSendTheLibrarysStartUp();
};

void TestOpening::windowsSendTheLibrarysStartUp_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("after");
    for (const DeviceEntry &entry : deviceDispatch()) {
        if (kOwnBoards.contains(entry.name))
            continue;
        const After after
            = entry.name == QLatin1String("QH9730") ? After::ChipFrames : After::Nothing;
        QTest::newRow(qPrintable(entry.name)) << entry.name << int(after);
    }
}

// The window opens on a board carrying its chip, as the demo gives it, and
// again after File > Connect.
void TestOpening::windowsSendTheLibrarysStartUp()
{
    QFETCH(QString, name);
    QFETCH(int, after);
    const chips::Board *libraryBoard = chips::findBoard(kBoardOf.value(name, name));
    QVERIFY2(libraryBoard,
             "a window's board needs its entry in the library (src/chips/boards.cpp)");

    Bench bench;
    const std::shared_ptr<sim::VirtualBoard> board = Demo::boardFor(name);
    bench.hub.addPort(QStringLiteral("ttyACM0"), QStringLiteral("Arduino Uno"),
                      QStringLiteral("USB VID:PID=2341:0043"), board);
    const std::unique_ptr<QMainWindow> w(deviceNamed(name).create());
    QVERIFY(w);

    checkStartUp(*board, *libraryBoard, After(after));
    if (QTest::currentTestFailed())
        return;

    // File > Connect opens the port again, and the board restarts (a fresh
    // board on the same port): it gets the same start-up again.
    const std::shared_ptr<sim::VirtualBoard> restarted = Demo::boardFor(name);
    bench.hub.addPort(QStringLiteral("ttyACM0"), QStringLiteral("Arduino Uno"),
                      QStringLiteral("USB VID:PID=2341:0043"), restarted);
    auto *connect = w->findChild<QAction *>(QStringLiteral("actionConnect"));
    QVERIFY(connect);
    connect->trigger();
    checkStartUp(*restarted, *libraryBoard, After(after));
}

QTEST_MAIN(TestOpening)
#include "test_opening.moc"
