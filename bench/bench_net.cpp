// Read All Registers of the QM5360 window through ser2net on the loopback
// address, against a virtual board paced at 38400 baud on a pseudo-terminal,
// next to the wire time of the bytes it exchanges (target: 1.02 x).
//
//   build/bench/bench_net [rounds]

#include "benchsupport.h"
#include "interfacefirmware.h"
#include "ptyserver.h"
#include "qm5360model.h"
#include "ser2net.h"
#include "top_QM5360.h"
#include "virtualboard.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

namespace {

// Builds the chain from the board outwards: chip model, pseudo-terminal, ser2net, port list, then
// the window that connects through it. Each stage needs the one before, since ser2net is given the
// terminal's path and the window looks for its port in the installed environment. Each round then
// divides the measured read time by the wire time of that round's own bytes.
constexpr double kByteSeconds = 10.0 / 38400.0;

} // namespace

int main(int argc, char *argv[])
{
    bench::quietOffscreen();
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 10;
    bench::productTiming();

    auto board = std::make_shared<sim::VirtualBoard>();
    {
        auto *firmware = board->firmware<sim::InterfaceFirmware>();
        // Held only while the model is installed; the block releases it before the terminal starts
        // serving the board.
        sim::FirmwareLock lock(firmware->mutex());
        sim::Qm5360Model::install(*firmware, sim::Qm5360Model::kBoardV2);
    }
    sim::PtyServer pty(board);
    if (!pty.start()) {
        std::fprintf(stderr, "bench_net: no pseudo-terminal: %s\n", qPrintable(pty.errorString()));
        return 1;
    }
    Ser2Net ser2net(pty.path());
    if (!ser2net.start()) {
        std::fprintf(stderr, "bench_net: %s\n", qPrintable(ser2net.errorString()));
        return 1;
    }
    // BENCH_NET_DIRECT=1: the terminal itself, without ser2net, for comparison.
    const bool direct = qEnvironmentVariableIsSet("BENCH_NET_DIRECT");
    LinkEnvironment env = LinkEnvironment::system({direct ? pty.path() : ser2net.address()});
    // The system's lister is copied first because the new one calls it; mid(0, 1) then keeps its
    // first entry, or none if the list is empty.
    const PortLister all = env.lister;
    env.lister = [all] {
        return all().mid(0, 1);
    }; // the address alone
    LinkEnvironment::install(env);

    QM5360_top *window;
    {
        bench::QuietStdout quiet;
        window = new QM5360_top(QM5360_top::BoardRevision::V2_0);
        window->show();
        QApplication::processEvents();
    }
    if (!window->port->serial_flag()) {
        std::fprintf(stderr, "bench_net: no board verified at %s\n", qPrintable(ser2net.address()));
        return 1;
    }
    // Pacing starts once the window is up, so opening and verifying the board run unpaced.
    board->setWirePacing(true);
    QVector<double> ratios;
    qint64 bytes = 0;
    int commands = 0;
    double wireMs = 0;
    for (int i = 0; i < rounds; ++i) {
        QApplication::processEvents();
        bench::QuietStdout quiet;
        // Cleared before the clock starts, so that the commands and bytes counted below belong to
        // this round.
        board->clearLog();
        QElapsedTimer clock;
        clock.start();
        window->registers()->Read_All_Registers();
        const double ms = clock.nsecsElapsed() / 1e6;
        commands = int(board->commands().size());
        bytes = board->received().size() + board->sentCount();
        wireMs = bytes * kByteSeconds * 1e3;
        // For 960 bytes the wire time is 250 ms, so a read of 255 ms gives 1.02.
        ratios << ms / wireMs;
    }
    // Sorting puts the best round first; for an even count the median shown is the upper of the
    // middle two, index 5 of 10.
    std::sort(ratios.begin(), ratios.end());
    std::printf("Read All Registers through ser2net on 127.0.0.1: %d commands, %lld bytes on the "
                "wire, wire time %.1f ms: %.3f x the wire time best, %.3f median of %d (target "
                "1.02)\n",
                commands, bytes, wireMs, ratios.first(), ratios[ratios.size() / 2],
                int(ratios.size()));
    delete window;
    return 0;
}
