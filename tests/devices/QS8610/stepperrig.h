#pragma once

#include "bench.h"
#include "bitfieldeditor.h"
#include "interfacefirmware.h"
#include "motorsweep.h"
#include "steppermodel.h"
#include "testfiles.h"
#include "windowdriving.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>

#include <memory>

inline QByteArray readFrame(int address)
{
    return "E1\n10\n" + QByteArray::number(address) + "\n0\n";
}

inline QByteArray readTwice(int address)
{
    return readFrame(address) + readFrame(address);
}

// Rows for StepperRig::readWithGarbledLine.
inline void garbledLineRows()
{
    QTest::addColumn<int>("frame"); // -1: no line garbled
    QTest::addColumn<int>("line");
    QTest::addColumn<bool>("read");
    QTest::newRow("whole replies") << -1 << 0 << true;
    QTest::newRow("status line of the first frame") << 0 << 0 << false;
    // A good data line after a bad status line is not taken either.
    QTest::newRow("status line of the value frame") << 1 << 0 << false;
    QTest::newRow("data line of the value frame") << 1 << 1 << false;
}

// A stepper window on a verified board on ttyACM0 whose chip select 10
// carries the stepper chip model. A rig made with `withChip` false leaves the
// SPI bus empty.
template<typename Window> struct StepperRig
{
    Bench bench;
    std::shared_ptr<sim::VirtualBoard> board = bench.addBoard();
    std::shared_ptr<sim::StepperModel> chip;
    QPointer<Window> w;

    explicit StepperRig(sim::StepperModel::Chip kind, bool withChip = true)
    {
        if (withChip)
            chip = sim::StepperModel::install(*firmware(), kind);
        w = new Window;
    }
    ~StepperRig() { delete w.data(); }

    sim::InterfaceFirmware *firmware() const { return board->firmware<sim::InterfaceFirmware>(); }
    BitFieldEditor *editor() const { return w->fields(); }
    QTableWidget *registers() const { return w->tableWidget; }
    QTableWidget *fields() const { return w->tableWidget_2; }
    QComboBox *combo(int row) const { return editor()->comboBox(fields(), row); }
    QString registerBits(int row) const { return cells(editor()->registerBits(fields(), row)); }

    QString data(int row) const { return cellText(registers(), row, 2); }
    void type(int row, const QString &value) const { registers()->item(row, 2)->setText(value); }
    void pressRead(int row) const { w->registers()->readButton(registers(), row)->click(); }
    void pressWrite(int row) const { w->registers()->writeButton(registers(), row)->click(); }

    // Garbles line `line` (0 the status line, 1 the data line) of the
    // reply to the SPI frame `frame` (0 the next one sent).
    void garbleFrameLine(int frame, int line) const
    {
        auto frames = std::make_shared<int>(0);
        sim::VirtualBoard *b = board.get();
        b->setCommandListener([b, frames, frame, line](const sim::ReceivedCommand &command) {
            if (command.letter == 'E' && (*frames)++ == frame)
                b->garbleNextReply(line);
        });
    }

    // Reads a register whose reply to one of the two frames has a garbled
    // line (as the test's row says) and checks what went out and what the
    // Data cell shows: a frame whose status line or data line is garbled
    // brings no value, and the cell keeps its text.
    void readWithGarbledLine(int row, int address, int value) const
    {
        QFETCH(int, frame);
        QFETCH(int, line);
        QFETCH(bool, read);
        chip->setRegisterValue(quint8(address), quint8(value));
        const QString before = data(row);
        board->clearLog();
        if (frame >= 0)
            garbleFrameLine(frame, line);
        {
            StdoutCapture quiet;
            pressRead(row);
        }
        board->setCommandListener({});
        // The read ends at the first frame that brings nothing.
        QCOMPARE(board->received(), frame == 0 ? readFrame(address) : readTwice(address));
        QCOMPARE(data(row), read ? QStringLiteral("0x") + QString::number(value, 16) : before);
    }

    QStringList dataTexts() const
    {
        QStringList texts;
        for (int row = 0; row < registers()->rowCount(); ++row)
            texts << data(row);
        return texts;
    }

    static QString cells(const BitStrip *strip) { return strip ? strip->text() : QString(); }
};

// A write goes with the register address times 16.
inline QByteArray writeFrame(int address, int value)
{
    return "E1\n10\n" + QByteArray::number(address * 16) + "\n" + QByteArray::number(value) + "\n";
}

inline QByteArray clock(int hz)
{
    return "K3\n" + QByteArray::number(hz) + "\n50\n1\n";
}

// When each command reached the board, in milliseconds from the first.
struct CommandClock
{
    QElapsedTimer clock;
    QVector<QPair<char, qint64>> seen;

    void attach(sim::VirtualBoard &board)
    {
        clock.start();
        board.setCommandListener([this](const sim::ReceivedCommand &command) {
            seen << qMakePair(command.letter, clock.elapsed());
        });
    }
    // Time of the n-th (0-based) command with that letter; -1 when none.
    qint64 at(char letter, int n = 0) const
    {
        for (const auto &s : seen) {
            if (s.first == letter && n-- == 0)
                return s.second;
        }
        return -1;
    }
};

// The sweep's file: one "frequency,code" line per step, CR LF, no header.
inline QByteArray sweepCsv(const QVector<QPoint> &points)
{
    QByteArray csv;
    for (const QPoint &p : points)
        csv += QByteArray::number(p.x()) + "," + QByteArray::number(p.y()) + "\r\n";
    return csv;
}
