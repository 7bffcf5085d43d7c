#pragma once

#include "chip.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// The evaluation boards as their interface board sees them: which of its
// pins reach which input or output of the chip, and what a window of the
// board needs to turn pin readings into values. QtCore only, so that the
// windows, velbrook-cli and scripts share it.
namespace chips {

// What a pin of the interface board does on an evaluation board.
enum class PinRole {
    ChipSelect, // the chip's SPI chip select
    Enable, // the chip's enable input
    Pwm, // a PWM input of the chip (speed, bridge)
    Fg, // the chip's FG tachometer output, where the board captures the period
    Direction, // the chip's direction input
    Step, // the step clock (NXT)
    RunHold, // the run/hold input (RHB)
    Error, // the chip's error output (ERRB), low on a fault
    Control, // a control input that chooses how the chip takes its speed (CTL)
    StartBrake, // start (low) or brake (high or open)
    Selector, // a selection the chip reads as a duty on its pin (STIME, Mode)
    Analog, // an analog output of the chip the board converts (ADP1)
    AnalogSupply, // powers the circuit of an analog output
    StandAloneSwitch, // the board's switch between program and stand-alone operation
    PwmPair, // one pin of a complementary PWM pair
    Output, // a chip input without a role of its own (DPL, FR)
};

// The short name scripts and listings use for a role: "EN", "PWM", "FG",
// "DIR", "STEP", "RHB", "ERRB", "CTL", "S/B", "SELECT", "ADP1", "SUPPLY",
// "STANDALONE", "CS", "PAIR", "OUT".
QString roleText(PinRole role);

struct BoardPin
{
    QString name; // as the board's schematic and window name it: "EN", "NXT", "ADP1_Supply"
    PinRole role;
    int number; // the interface board's pin number (14 and 15 are its first analog inputs)
    QString what;
};

// How the board turns an FG period into speed: the chip's FG output gives
// one period per pole pair of the motor in each turn.
struct Tachometer
{
    int fgPin = -1;
    int defaultPolePairs = 1;
};

// An analog input of the board: counts from 0 to fullScaleCount over 0 to
// referenceVolts at the pin, and the pin's volts stand for a reading of
// 0 to fullScaleValue in the chip's own unit.
struct AnalogInput
{
    int pin = -1;
    double referenceVolts = 5.0;
    int fullScaleCount = 1023;
    double fullScaleValue = 5.0;
    QString units = QStringLiteral("V");
};

// Pins whose setting the chip reads as a duty on the pin's timer (the
// QM4250's dead time and mode): one duty per item of the window's list.
struct Selectors
{
    QVector<int> duties; // percent, in the order of the window's lists
    int startItem = 0; // the item the start-up gives the board
    int prescalerCode = 0; // the timer's prescaler code ("L")
};

struct Board
{
    QString name; // the window's dispatch name, e.g. "QM5360_EVB_v2_0"
    QString chip; // the register chip of the library on it; empty when none
    QVector<BoardPin> pins;
    std::optional<Tachometer> tachometer;
    std::optional<AnalogInput> analog;
    // The board sends a line of its own when its switch is set to
    // stand-alone operation.
    bool standAloneLine = false;
    // The flag of "K" the board's window runs its PWM with.
    int pwmFlag = 1;
    std::optional<Selectors> selectors;
    // What the board is sent when its window opens, for a board without a
    // register chip; a board with one is sent its chip's start-up.
    QVector<StartStep> startUp;

    // What goes out when the board's window opens (and again after the
    // board restarted): its chip's start-up, or its own.
    QVector<StartStep> startSteps() const;

    // A pin by its name or its role's short name (letter case not
    // counting), or by its number as text; nothing when none.
    const BoardPin *findPin(const QString &nameOrNumber) const;
    const BoardPin *pin(PinRole role) const;
    int pinNumber(PinRole role) const; // -1 when the board has none
};

// Every board the library knows, in the launcher's order, and one by its
// window's name (letter case does not count).
const QVector<Board> &boards();
const Board *findBoard(const QString &name);
QStringList boardNames();
// The number of a board's pin by its name; -1 when the library knows no
// such board or pin.
int pinNumber(const QString &board, const QString &pinName);

} // namespace chips
