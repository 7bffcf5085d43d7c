// The interface firmware in simavr: how soon each reply begins after the
// command's last byte (in simulated cycles at 16 MHz), and a QM5360 Read All
// at the 38400-baud pace against the time its bytes take on the wire.
// Targets: every reply within 200 us, Read All within 1.01 x the wire time;
// the exit status is 1 when one is missed.
// Run: bench_firmware [PATH.elf] (default: the firmware the build made).

#include "avrboard.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>

#include <cstdio>

namespace {

constexpr uint64_t kMs = AvrBoard::kHz / 1000;
constexpr double kLatencyTargetUs = 200.0;
constexpr double kReadAllTarget = 1.01;
bool missed = false;

QByteArray exchange(AvrBoard &board, const QByteArray &command, int lines)
{
    QByteArray out;
    board.send(command);
    board.runUntil(
        [&] {
            out += board.takeOutput();
            return !board.sending() && out.count('\n') >= lines;
        },
        100 * kMs);
    // The reply is in once its last byte's stop bit has come, a byte time
    // after the byte began.
    const uint64_t stopBit = board.lastOutputCycle() + AvrBoard::kByteCycles;
    if (lines > 0 && board.cycles() < stopBit)
        board.run(stopBit - board.cycles());
    return out;
}

bool load(AvrBoard &board, const char *elf, const char *chip)
{
    if (!board.load(QString::fromLocal8Bit(elf)) || (chip && !board.attachChip(chip))) {
        std::fprintf(stderr, "bench_firmware: %s\n", qPrintable(board.errorString()));
        return false;
    }
    board.run(5 * kMs);
    return true;
}

void latency(AvrBoard &board, const char *name, const QByteArray &command, int lines)
{
    const QByteArray reply = exchange(board, command, lines);
    const uint64_t cycles = board.firstOutputCycle() - board.lastInputCycle();
    const double us = double(cycles) / 16.0;
    const bool complete = reply.count('\n') == lines;
    missed = missed || !complete || us > kLatencyTargetUs;
    std::printf("%-34s %6llu cycles  %7.1f us  (%d lines%s)%s\n", name,
                static_cast<unsigned long long>(cycles), us, lines, complete ? "" : ", MISSING",
                us > kLatencyTargetUs ? "  OVER TARGET" : "");
}

} // namespace

int main(int argc, char *argv[])
{
    const char *elf = argc > 1 ? argv[1] : VELBROOK_FIRMWARE_ELF;
    std::printf("Reply latency: last command byte in to first reply byte out (target %.0f us)\n",
                kLatencyTargetUs);
    {
        AvrBoard board;
        if (!load(board, elf, "QM5360_EVB_v2_0"))
            return 1;
        latency(board, "A", "A", 1);
        exchange(board, "F15\n1\nS4\nB3\n1\n0\n", 0);
        latency(board, "H 15 (analog)", "H15\n", 1);
        latency(board, "H 2 (digital)", "H2\n", 1);
        latency(board, "T", "T", 1);
        latency(board, "E, 1 data byte, clock / 128", "E1\n10\n1\n0\n", 2);
    }
    AvrBoard qh9730, qp6470;
    if (!load(qh9730, elf, "QH9730") || !load(qp6470, elf, "QP6470"))
        return 1;
    exchange(qh9730, "B0\n1\n0\n", 0);
    latency(qh9730, "E, 2 data bytes, clock / 4", "E2\n10\n64\n0\n0\n", 3);
    latency(qp6470, "R, 2 bytes at 400 kHz", "R112\n33\n2\n", 2);
    latency(qp6470, "R, 1 byte", "R112\n32\n1\n", 1);

    // The QM5360 window's Read All: 31 registers, two frames each, every
    // frame sent once the reply to the one before is in.
    AvrBoard board;
    if (!load(board, elf, "QM5360_EVB_v2_0"))
        return 1;
    exchange(board, "B3\n1\n0\n", 0);
    QList<int> addresses;
    for (int a = 0x00; a <= 0x0c; ++a)
        addresses << a;
    for (int a = 0x10; a <= 0x1a; ++a)
        addresses << a;
    addresses << 0x20 << 0x30 << 0x31 << 0x32 << 0x33 << 0x34 << 0x35;
    QElapsedTimer wall;
    wall.start();
    const uint64_t start = board.cycles();
    uint64_t bytes = 0;
    int missing = 0;
    for (int address : addresses) {
        for (int frame = 0; frame < 2; ++frame) {
            const QByteArray command = "E1\n10\n" + QByteArray::number(address) + "\n0\n";
            const QByteArray reply = exchange(board, command, 2);
            missing += reply.count('\n') == 2 ? 0 : 1;
            bytes += uint64_t(command.size() + reply.size());
        }
    }
    const uint64_t cycles = board.cycles() - start;
    const double wire = double(bytes * AvrBoard::kByteCycles);
    const double seconds = double(cycles) / AvrBoard::kHz;
    std::printf("\nQM5360 Read All: %d frames, %llu bytes on the wire\n", int(addresses.size() * 2),
                static_cast<unsigned long long>(bytes));
    const double ratio = double(cycles) / wire;
    std::printf("  simulated %.2f ms, wire time %.2f ms, ratio %.4f (target %.2f; %d replies "
                "missing)\n",
                seconds * 1000.0, wire / 16000.0, ratio, kReadAllTarget, missing);
    std::printf("  simulation ran %.1f x real time on this machine\n",
                seconds / (double(wall.nsecsElapsed()) / 1e9));

    // An idle board with a window's pin 3 held low (the QH9730 prepares its
    // PWM there), as the terminal's board runs between commands.
    AvrBoard idle;
    if (!load(idle, elf, "QH9730"))
        return 1;
    exchange(idle, "F3\n0\nI3\n", 0);
    wall.restart();
    idle.run(AvrBoard::kHz);
    std::printf("  idle with pin 3 low: %.1f x real time\n",
                1.0 / (double(wall.nsecsElapsed()) / 1e9));
    return missing || missed || ratio > kReadAllTarget ? 1 : 0;
}
