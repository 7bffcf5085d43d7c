// The program's windows against the real firmware: the simulated MCU with
// the chip models, served on a pseudo-terminal and found by the port scan
// like a board on USB. Each window must send what it sends to the virtual
// board, and its register exchanges must reach the chip.

#include "avrptyserver.h"
#include "bench.h"
#include "chipmodels.h"
#include "interfacefirmware.h"
#include "qh9730model.h"
#include "qm5360model.h"
#include "qp6470model.h"
#include "steppermodel.h"
#include "timing.h"
#include "top_QH9730.h"
#include "top_QM4250.h"
#include "top_QM5360.h"
#include "top_QP6470.h"
#include "top_QS8610_v2.h"
#include "windowdriving.h"

#include <QFileInfo>
#include <QPointer>
#include <QtTest>

#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace {

using MakeWindow = std::function<DeviceWindow *()>;

QByteArray readAvailable(int fd)
{
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
}

MakeWindow windowFor(const QString &chip)
{
    if (chip == QLatin1String("QM4250"))
        return [] {
            return new QM4250_top;
        };
    if (chip == QLatin1String("QM5360_EVB_v2_0"))
        return [] {
            return new QM5360_top(QM5360_top::BoardRevision::V2_0);
        };
    if (chip == QLatin1String("QH9730"))
        return [] {
            return new QH9730_top;
        };
    if (chip == QLatin1String("QS8610"))
        return [] {
            return new QS8610_top;
        };
    return [] {
        return new QP6470_top;
    };
}

RegisterMap *registersOf(DeviceWindow *w)
{
    if (auto *qm5360 = qobject_cast<QM5360_top *>(w))
        return qm5360->registers();
    if (auto *qh9730 = qobject_cast<QH9730_top *>(w))
        return qh9730->registers();
    if (auto *qs8610 = qobject_cast<QS8610_top *>(w))
        return qs8610->registers();
    if (auto *qp6470 = qobject_cast<QP6470_top *>(w))
        return qp6470->registers();
    return nullptr;
}

// What the window sends at start-up to the virtual board with the same chip.
QByteArray startUpOnTheVirtualBoard(const QString &chip)
{
    Bench bench;
    auto board = bench.addBoard();
    if (const auto model = sim::findChipModel(chip))
        model->install(*board->firmware<sim::InterfaceFirmware>());
    QPointer<DeviceWindow> w = windowFor(chip)();
    const QByteArray bytes = board->received();
    delete w.data();
    return bytes;
}

// The simulated board on its terminal, the only port the links list.
struct PtyRig
{
    AvrPtyServer server;
    std::unique_ptr<ScopedLinkEnvironment> env;
    QPointer<DeviceWindow> w;

    explicit PtyRig(const QString &chip)
    {
        QStringList chips;
        if (sim::findChipModel(chip))
            chips << chip;
        if (!server.start(QStringLiteral(VELBROOK_FIRMWARE_ELF), chips))
            qFatal("%s", qPrintable(server.errorString()));
        LinkEnvironment e = LinkEnvironment::system();
        const QString path = server.path();
        e.lister = [path] {
            return QList<PortInfo> {{path, QStringLiteral("Arduino Uno (simulated)"), path}};
        };
        e.ask = [](const QString &) {
            return ConnectionChoice::DummyMode;
        };
        env = std::make_unique<ScopedLinkEnvironment>(e);
        w = windowFor(chip)();
    }
    ~PtyRig() { delete w.data(); }

    bool idle()
    {
        bool idle = false;
        server.withBoard([&](AvrBoard &b) { idle = b.idle(); });
        return idle;
    }

    std::shared_ptr<sim::SpiDevice> spiChip()
    {
        std::shared_ptr<sim::SpiDevice> device;
        server.withBoard([&](AvrBoard &b) { device = b.chips().spiDevice(10); });
        return device;
    }
    quint32 chipRegister(const QString &chip, quint8 address)
    {
        if (chip == QLatin1String("QP6470")) {
            std::shared_ptr<sim::I2cDevice> device;
            server.withBoard([&](AvrBoard &b) { device = b.chips().i2cDevice(0x70); });
            return std::dynamic_pointer_cast<sim::Qp6470Model>(device)->value(address);
        }
        const auto device = spiChip();
        if (auto qm5360 = std::dynamic_pointer_cast<sim::Qm5360Model>(device))
            return qm5360->registerValue(address);
        if (auto qh9730 = std::dynamic_pointer_cast<sim::Qh9730Model>(device))
            return qh9730->registerValue(address);
        return std::dynamic_pointer_cast<sim::StepperModel>(device)->registerValue(address);
    }
};

} // namespace

class TestFirmwareWindows : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void answersAtOnceWhenTheTerminalOpens();
    void startUpAndOneRegister_data();
    void startUpAndOneRegister();
    void qm4250PwmOnItsPin();
    void qm5360TachometerReadsTheFg();
};

void TestFirmwareWindows::initTestCase()
{
    // Short waits, but the whole second for a reply: the simulated board
    // keeps real time only as well as a loaded machine lets it.
    Timing timing = Timing::fast();
    timing.replyTimeoutMs = 1000;
    Timing::install(timing);
}

// A program that opens the terminal and sends "A" at once, before the
// simulation's thread has run, still gets the answer.
void TestFirmwareWindows::answersAtOnceWhenTheTerminalOpens()
{
    AvrPtyServer server;
    QVERIFY(server.start(QStringLiteral(VELBROOK_FIRMWARE_ELF), {}));
    const int fd = ::open(server.path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "A", 1), ssize_t(1));
    uint64_t cycles = 0;
    server.withBoard([&](AvrBoard &b) { cycles = b.cycles(); });
    QVERIFY(cycles >= AvrPtyServer::kStartUpCycles);
    QByteArray reply;
    QTRY_VERIFY((reply += readAvailable(fd)).contains('\n'));
    ::close(fd);
    QCOMPARE(reply, QByteArray("Korvane interface board 58213\r\n"));
}

void TestFirmwareWindows::startUpAndOneRegister_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("reg");
    QTest::addColumn<uint>("value");
    QTest::addColumn<QByteArray>("readReply"); // the data lines of the read-back
    QTest::newRow("QM4250") << "QM4250" << QString() << 0u << QByteArray();
    QTest::newRow("QM5360 v2") << "QM5360_EVB_v2_0"
                               << "MRCONF1" << 0x5au << QByteArray("\r\n5A\r\n");
    QTest::newRow("QH9730") << "QH9730"
                            << "CONTROL_0" << 0x119u << QByteArray("\r\n1\r\n19\r\n");
    QTest::newRow("QS8610") << "QS8610"
                            << "CR2" << 0x2cu << QByteArray("\r\n2C\r\n");
    QTest::newRow("QP6470") << "QP6470"
                            << "Vout_Command" << 0x12cu << QByteArray("44\r\n1\r\n");
}

void TestFirmwareWindows::startUpAndOneRegister()
{
    QFETCH(QString, chip);
    QFETCH(QString, reg);
    QFETCH(uint, value);
    QFETCH(QByteArray, readReply);
    QByteArray expected = startUpOnTheVirtualBoard(chip);
    QVERIFY(expected.startsWith('A'));
    PtyRig rig(chip);
    QVERIFY(rig.w);
    // a window's polls may follow at once
    QTRY_VERIFY(rig.server.received().size() >= expected.size());
    QCOMPARE(rig.server.received().left(expected.size()), expected);
    if (reg.isEmpty())
        return;

    RegisterMap *registers = registersOf(rig.w);
    RegisterMap::Location at = registers->findRegister(reg);
    QVERIFY(at);
    const quint8 address = quint8(at.reg.address.toUInt(nullptr, 16));
    at.table->item(at.row, 2)->setText(QStringLiteral("0x") + QString::number(value, 16));
    registers->writeButton(at.table, at.row)->click();
    QTRY_COMPARE(rig.chipRegister(chip, address), quint32(value));
    // the write's own reply lines are out before the read begins
    QTRY_VERIFY(rig.idle());

    at.table->item(at.row, 2)->setText(QStringLiteral("0x0"));
    registers->readButton(at.table, at.row)->click();
    QCOMPARE(cellText(at.table, at.row, 2), QStringLiteral("0x") + QString::number(value, 16));
    QByteArray sent;
    rig.server.withBoard([&](AvrBoard &b) { sent = b.sentSoFar(); });
    QVERIFY2(sent.endsWith(readReply), sent.right(40).constData());
}

void TestFirmwareWindows::qm4250PwmOnItsPin()
{
    PtyRig rig(QStringLiteral("QM4250"));
    auto *w = qobject_cast<QM4250_top *>(rig.w);
    typeInto(w->lineEdit, QStringLiteral("20000"));
    typeInto(w->lineEdit_2, QStringLiteral("35"));
    w->checkBox_3->click();
    // the window marks the pin inverted ("J") and sends flag 0: low for 35 %
    AvrBoard::Wave wave;
    QTRY_VERIFY((rig.server.withBoard([&](AvrBoard &b) { wave = b.wave(3); }), wave.hz > 0));
    QVERIFY2(qAbs(wave.hz - 20000.0) < 100.0, qPrintable(QString::number(wave.hz)));
    QVERIFY2(qAbs(wave.highPercent - 65.0) <= 1.0, qPrintable(QString::number(wave.highPercent)));
}

void TestFirmwareWindows::qm5360TachometerReadsTheFg()
{
    PtyRig rig(QStringLiteral("QM5360_EVB_v2_0"));
    auto *w = qobject_cast<QM5360_top *>(rig.w);
    // the motor runs at 50 % of 6000 RPM: two pole pairs give a 10 ms FG
    // period, which the firmware measures on pin 4
    w->checkBox_2->click();
    w->lineEdit_2->setText(QStringLiteral("50"));
    w->checkBox->click();
    for (int i = 0; i < w->tabWidget->count(); ++i) {
        if (w->tabWidget->tabText(i) == QLatin1String("Tachometer"))
            w->tabWidget->setCurrentIndex(i);
    }
    QTRY_COMPARE_WITH_TIMEOUT(w->lineEdit_3->text(), QStringLiteral("100"), 10000);
    QCOMPARE(w->lineEdit_4->text(), QStringLiteral("3000"));
}

QTEST_MAIN(TestFirmwareWindows)
#include "test_firmware_windows.moc"
