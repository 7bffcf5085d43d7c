// A board that chatters without end: an idle QM4250 window on a real
// pseudo-terminal, through QSerialPort, is fed bytes without a line end,
// and the process's resident memory is printed before and after. At the end
// one "StandAlone" line follows the flood, and the window must still see it.
//
//   build/bench/bench_flood [megabytes]     (default 100)

#include "benchsupport.h"
#include "interfacefirmware.h"
#include "linkenvironment.h"
#include "ptyserver.h"
#include "timing.h"
#include "top_QM4250.h"
#include "virtualboard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <thread>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100;

    // Product waits but the settle, which is short here since the board
    // does not reset. The port is read as the bytes arrive, whatever the
    // stand-alone poll's pace.
    Timing timing = Timing::product();
    timing.openSettleMs = 50;
    Timing::install(timing);

    auto board = std::make_shared<sim::VirtualBoard>();
    sim::PtyServer server(board);
    if (!server.start()) {
        std::fprintf(stderr, "no pseudo-terminal: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    const QString path = server.path();
    LinkEnvironment env = LinkEnvironment::system();
    env.lister = [path] {
        return QList<PortInfo> {{path, QStringLiteral("Arduino on a pseudo-terminal"), path}};
    };
    env.ask = [](const QString &) {
        return ConnectionChoice::DummyMode;
    };
    LinkEnvironment::install(env);

    QPointer<QM4250_top> window = new QM4250_top;
    window->show();
    if (!window->port->serial_flag()) {
        std::fprintf(stderr, "the window found no board\n");
        return 1;
    }
    // Let the window settle into its idle poll.
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 1500)
        app.processEvents(QEventLoop::AllEvents, 50);
    const qint64 before = bench::statusKiB("VmRSS:");

    // The flood is fed as the terminal takes it, so that what waits on the
    // board's side stays small and the memory measured is the program's.
    const QByteArray chunk(64 * 1024, 'x');
    const qint64 total = megabytes * 1024 * 1024;
    std::atomic<qint64> fed {0};
    std::thread feeder([&] {
        while (fed < total) {
            if (board->bytesAvailable() < 256 * 1024) {
                board->sendUnprompted(chunk);
                fed += chunk.size();
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        board->sendUnprompted("\r\nStandAlone\r\n");
    });

    QElapsedTimer clock;
    clock.start();
    qint64 peak = before;
    // The stand-alone line closes the window through its warning box, which
    // is dismissed at once here.
    QTimer dismiss;
    QObject::connect(&dismiss, &QTimer::timeout, [] {
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
    });
    dismiss.start(20);
    while (window && clock.elapsed() < 600000) {
        app.processEvents(QEventLoop::AllEvents, 50);
        peak = qMax(peak, bench::statusKiB("VmRSS:"));
    }
    const bool sawStandAlone = !window;
    feeder.join();
    const qint64 after = bench::statusKiB("VmRSS:");

    std::printf("flood: %lld MiB without a line end in %.1f s through %s\n",
                static_cast<long long>(megabytes), clock.elapsed() / 1000.0, qPrintable(path));
    std::printf("resident memory: idle %lld KiB, peak during flood %lld KiB (+%lld KiB), "
                "after %lld KiB; target: at most +4096 KiB\n",
                static_cast<long long>(before), static_cast<long long>(peak),
                static_cast<long long>(peak - before), static_cast<long long>(after));
    std::printf("stand-alone line after the flood: %s\n", sawStandAlone ? "seen" : "MISSED");
    delete window.data();
    server.stop();
    return sawStandAlone && peak - before <= 4096 ? 0 : 1;
}
