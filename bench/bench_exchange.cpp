// One command/reply exchange with the virtual board: what the program itself
// costs next to the time the bytes spend on a 38400-baud wire.
//
//   build/bench/bench_exchange [exchanges]

#include "Serial_Connect.h"
#include "benchsupport.h"
#include "interfacefirmware.h"
#include "protocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

// Times the same command twice over one open link, first unpaced and then with the board held to
// the wire's pace, and prints both means against the computed wire time. The unpaced mean is the
// cost of program and virtual board together. The link is verified before either measurement, so
// the handshake counts in neither.
constexpr double kByteSeconds = 10.0 / 38400.0;

// Mean microseconds per exchange of "H15" and its one-line reply.
double measure(Connect &link, int exchanges, QByteArray *reply)
{
    const protocol::Command command = protocol::readPin(15);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < exchanges; ++i) {
        link.Send(command);
        *reply = link.ReadLine();
    }
    return clock.nsecsElapsed() / 1000.0 / exchanges;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Text that is no number converts to 0 and so gives 20, the least that still leaves one paced
    // exchange after the division by 20.
    const int exchanges = argc > 1 ? qMax(20, QByteArray(argv[1]).toInt()) : 2000;
    bench::productTiming();

    auto board = std::make_shared<sim::VirtualBoard>();
    board->firmware<sim::InterfaceFirmware>()->setAnalogVolts(15, 2.5);
    const bench::World world(board);

    Connect link(kMotorDriverBoard);
    if (!link.serial_flag()) {
        std::fprintf(stderr, "the virtual board was not verified\n");
        return 1;
    }

    QByteArray reply;
    const double program = measure(link, exchanges, &reply);
    board->setWirePacing(true);
    const int pacedExchanges = qMax(1, exchanges / 20);
    const double paced = measure(link, pacedExchanges, &reply);

    const int bytes = protocol::readPin(15).bytes().size() + reply.size();
    // With ten bit times to a byte, 12 bytes would take 12 * 10 / 38400 s = 3125 us.
    const double wire = bytes * kByteSeconds * 1e6;
    std::printf("exchange: \"H15\\n\" and a %d-byte reply, %d bytes on the wire\n",
                int(reply.size()), bytes);
    std::printf("program and virtual board, unpaced: %8.2f us per exchange (%d exchanges)\n",
                program, exchanges);
    std::printf("wire time at 38400 baud:            %8.2f us\n", wire);
    std::printf(
        "paced exchange, measured:           %8.2f us (%d exchanges), %.3f x the wire time\n",
        paced, pacedExchanges, paced / wire);
    std::printf("program's share of the wire time:   %8.2f %%\n", 100.0 * program / wire);
    return 0;
}
