#pragma once

#include "avrboard.h"

#include <QByteArray>
#include <QtTest>

#include <memory>

// The built firmware in a fresh simulated board, and the exchanges a test
// makes with it in simulated time.
class FirmwareFixture
{
public:
    static constexpr uint64_t kMs = AvrBoard::kHz / 1000;

    explicit FirmwareFixture(const QString &chip = {},
                             const QString &elf = QStringLiteral(VELBROOK_FIRMWARE_ELF))
    {
        board = std::make_unique<AvrBoard>();
        if (!board->load(elf))
            qFatal("%s", qPrintable(board->errorString()));
        if (!chip.isEmpty() && !board->attachChip(chip))
            qFatal("no chip %s", qPrintable(chip));
        board->run(5 * kMs); // past the start-up
        board->takeOutput();
    }

    // Sends the bytes and collects what comes back until `lines` line ends
    // arrived or `waitMs` of silence passed after the last byte went in.
    QByteArray exchange(const QByteArray &bytes, int lines = 0, uint64_t waitMs = 20)
    {
        board->send(bytes);
        QByteArray out;
        board->runUntil(
            [&] {
                out += board->takeOutput();
                return !board->sending() && lines > 0 && out.count('\n') >= lines;
            },
            uint64_t(bytes.size()) * AvrBoard::kByteCycles + waitMs * kMs);
        if (lines == 0 || out.count('\n') < lines)
            out += board->takeOutput();
        return out;
    }

    void settle(uint64_t ms) { board->run(ms * kMs); }

    std::unique_ptr<AvrBoard> board;
};
