/*
 * Describes the evaluation boards in one table: their pins, the scales for their readings and the
 * commands that go out when a board's window opens. The table is built on first use and never
 * changes afterwards, so the lookups can hand out plain pointers into it. A board is found by
 * name, and its pins by name, number or role. Start-up commands come from the register chip where
 * a board names one that can be found, and otherwise from the list built here.
 */
#include "boards.h"

#include <QHash>

namespace chips {

// findPin() compares against these texts, so changing one changes what a user may type for a pin.
// The switch has no default, which lets a compiler warn when a new role is left out.
QString roleText(PinRole role)
{
    switch (role) {
    case PinRole::ChipSelect:
        return QStringLiteral("CS");
    case PinRole::Enable:
        return QStringLiteral("EN");
    case PinRole::Pwm:
        return QStringLiteral("PWM");
    case PinRole::Fg:
        return QStringLiteral("FG");
    case PinRole::Direction:
        return QStringLiteral("DIR");
    case PinRole::Step:
        return QStringLiteral("STEP");
    case PinRole::RunHold:
        return QStringLiteral("RHB");
    case PinRole::Error:
        return QStringLiteral("ERRB");
    case PinRole::Control:
        return QStringLiteral("CTL");
    case PinRole::StartBrake:
        return QStringLiteral("S/B");
    case PinRole::Selector:
        return QStringLiteral("SELECT");
    case PinRole::Analog:
        return QStringLiteral("ADP1");
    case PinRole::AnalogSupply:
        return QStringLiteral("SUPPLY");
    case PinRole::StandAloneSwitch:
        return QStringLiteral("STANDALONE");
    case PinRole::PwmPair:
        return QStringLiteral("PAIR");
    case PinRole::Output:
        return QStringLiteral("OUT");
    }
    // Reached only by a value that is none of the roles above.
    return {};
}

// Tries the number, then the pin names, then the role names. On the QM4250 "9" finds STime, "fg"
// finds FG by name, and "DIR" finds FWD_REV_pin by its role. The pointer leads into this board's
// own pin list and lasts only as long as that list is unchanged.
const BoardPin *Board::findPin(const QString &nameOrNumber) const
{
    const QString wanted = nameOrNumber.trimmed();
    bool isNumber = false;
    const int number = wanted.toInt(&isNumber, 10);
    // Text that is a number is taken as nothing else: if no pin has it, the names are not tried.
    if (isNumber) {
        for (const BoardPin &p : pins) {
            if (p.number == number)
                return &p;
        }
        return nullptr;
    }
    for (const BoardPin &p : pins) {
        if (p.name.compare(wanted, Qt::CaseInsensitive) == 0)
            return &p;
    }
    // A role's short name stands for the board's only pin of that role.
    const BoardPin *byRole = nullptr;
    for (const BoardPin &p : pins) {
        if (roleText(p.role).compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        // A second pin of the role makes the name ambiguous, and nothing is returned rather than
        // the first. "SELECT" on the QM4250 could be STime or Mode, so it finds neither.
        if (byRole)
            return nullptr;
        byRole = &p;
    }
    return byRole;
}

// Gives the first pin of the role in table order, even when others share it. Selector on the
// QM4250 gives STime, so Mode has to be asked for by name.
const BoardPin *Board::pin(PinRole role) const
{
    for (const BoardPin &p : pins) {
        if (p.role == role)
            return &p;
    }
    return nullptr;
}

int Board::pinNumber(PinRole role) const
{
    const BoardPin *p = pin(role);
    return p ? p->number : -1;
}

// The chip's steps win over the board's own. The board's list is used when it names no chip, or
// when the name finds none.
QVector<StartStep> Board::startSteps() const
{
    if (!chip.isEmpty()) {
        if (const Chip *c = find(chip))
            return c->startUp;
    }
    return startUp;
}

namespace {

using namespace protocol;

// Shared by the boards that call chipSelect(). It is not reserved on the others: pin 10 is Mode on
// the QM4250.
constexpr int kSlaveSelect = 10;

// Looks in the pins the board has so far, so the table must be filled before the start-up steps
// are made. A misspelled name gives -1, which would go into the command unnoticed.
int numberOf(const Board &b, const char *pinName)
{
    const BoardPin *p = b.findPin(QLatin1String(pinName));
    return p ? p->number : -1;
}

BoardPin chipSelect()
{
    return {QStringLiteral("Slave_Select"), PinRole::ChipSelect, kSlaveSelect,
            QStringLiteral("the chip's SPI chip select")};
}

Board qm5360Board(bool revision1)
{
    // The two revisions wire the chip's enable, PWM and FG to different pins.
    const int EN = revision1 ? 2 : 6;
    const int PWM = revision1 ? 3 : 9;
    // Used for both the pin table and the tachometer, so the two cannot name different pins.
    const int FG = revision1 ? 5 : 4;
    Board b;
    b.name = revision1 ? QStringLiteral("QM5360_EVB_v1_0") : QStringLiteral("QM5360_EVB_v2_0");
    // The chip goes by the board's name, and startSteps() looks it up under that name; startUp is
    // therefore left empty here.
    b.chip = b.name;
    b.pins = {
        {QStringLiteral("EN"), PinRole::Enable, EN, QStringLiteral("the chip's enable input")},
        {QStringLiteral("PWM"), PinRole::Pwm, PWM, QStringLiteral("the chip's PWM speed input")},
        {QStringLiteral("FG"), PinRole::Fg, FG, QStringLiteral("the chip's FG tachometer output")},
        chipSelect()};
    // The window's pole-pair selector starts at 2.
    b.tachometer = Tachometer {FG, 2};
    return b;
}

// The four pin numbers are plain ints, so two swapped in a call would still compile; they go in
// the order DIR, NXT, RHB, ERRB.
Board stepperBoard(const QString &name, int DIR, int NXT, int RHB, int ERRB)
{
    Board b;
    b.name = name;
    b.chip = name;
    b.pins = {{QStringLiteral("DIR"), PinRole::Direction, DIR,
               QStringLiteral("the chip's direction input")},
              {QStringLiteral("NXT"), PinRole::Step, NXT,
               QStringLiteral("the step clock: PWM and pulse bursts")},
              {QStringLiteral("RHB"), PinRole::RunHold, RHB, QStringLiteral("the run/hold input")},
              {QStringLiteral("ERRB"), PinRole::Error, ERRB,
               QStringLiteral("the chip's error output, low on a fault")},
              chipSelect()};
    return b;
}

// The order in which boards are added is the order boards() and boardNames() give.
QVector<Board> makeBoards()
{
    QVector<Board> list;
    {
        Board b;
        b.name = QStringLiteral("QM4250");
        b.pins = {{QStringLiteral("Start_Brake_pin"), PinRole::StartBrake, 2,
                   QStringLiteral("S/B, active low: low starts, high or open brakes")},
                  {QStringLiteral("PWM"), PinRole::Pwm, 3, QStringLiteral("the PWM speed input")},
                  {QStringLiteral("FWD_REV_pin"), PinRole::Direction, 4,
                   QStringLiteral("forward or reverse")},
                  {QStringLiteral("FG"), PinRole::Fg, 5,
                   QStringLiteral("the chip's FG tachometer output")},
                  {QStringLiteral("CTL"), PinRole::Control, 6,
                   QStringLiteral("driven high: digital speed input; released: analog")},
                  {QStringLiteral("StandAlone"), PinRole::StandAloneSwitch, 7,
                   QStringLiteral("the board's stand-alone switch")},
                  {QStringLiteral("STime"), PinRole::Selector, 9,
                   QStringLiteral("dead time, chosen by the duty on the pin's timer")},
                  {QStringLiteral("Mode"), PinRole::Selector, 10,
                   QStringLiteral("operating mode, chosen by the duty on the pin's timer")}};
        // Pin 5 is the FG pin of the table above, and the two must be changed together. With one
        // pole pair, one FG period is one full turn.
        b.tachometer = Tachometer {5, 1};
        b.standAloneLine = true;
        b.pwmFlag = 0;
        // The chip reads the STIME and Mode selections as a duty on their
        // pins, one per item of the window's lists; item 1 (38 %) at start.
        b.selectors = Selectors {{0, 38, 67, 100}, 1, Freq_976_6};
        // STime and Mode share the Selector role, so they are looked up by name; pinNumber() would
        // give STime's pin for both.
        const int SB = numberOf(b, "Start_Brake_pin");
        const int FR = numberOf(b, "FWD_REV_pin");
        const int PWM = b.pinNumber(PinRole::Pwm);
        const int CTL = b.pinNumber(PinRole::Control);
        const int STime = numberOf(b, "STime");
        const int Mode = numberOf(b, "Mode");
        // Items count from 0, so startItem 1 picks 38 out of 0, 38, 67, 100. Both selector pins
        // get this duty, and selectors must be set before this line.
        const int startDuty = b.selectors->duties[b.selectors->startItem];
        // Braked (S/B is active low), forward, the PWM prepared inverted,
        // the digital speed input, dead time and mode on their start items.
        b.startUp = {{pinMode(SB, OUTPUT)},
                     {pinMode(FR, OUTPUT)},
                     {pinMode(PWM, OUTPUT)},
                     {pinMode(CTL, OUTPUT)},
                     {pinMode(STime, OUTPUT)},
                     {pinMode(Mode, OUTPUT)},
                     {drive(SB, LOW, Active_Low)},
                     {drive(FR, LOW, Active_High)},
                     {preparePwm(PWM)},
                     {invertPwm(PWM)},
                     {drive(CTL, HIGH, Active_High)},
                     {setPrescaler(STime, b.selectors->prescalerCode)},
                     {timerDuty(STime, startDuty)},
                     {setPrescaler(Mode, b.selectors->prescalerCode)},
                     {timerDuty(Mode, startDuty)}};
        list << b;
    }
    // The argument asks for revision 1, so the v2_0 board comes first in the list and v1_0 second.
    list << qm5360Board(false) << qm5360Board(true);
    list << stepperBoard(QStringLiteral("QS8610"), 2, 3, 4, 5);
    // Against the QS8610, DIR moves from pin 2 to 5 and ERRB from 5 to 6, while NXT and RHB stay
    // on 3 and 4.
    list << stepperBoard(QStringLiteral("QS8620"), 5, 3, 4, 6);
    {
        Board b;
        b.name = QStringLiteral("QP6470");
        b.chip = b.name; // on the I2C bus: no pin of its own
        // With an empty pin list, findPin() finds nothing here and pinNumber() gives -1 for any
        // role.
        list << b;
    }
    {
        Board b;
        b.name = QStringLiteral("QH9730");
        b.chip = b.name;
        b.pins
            = {{QStringLiteral("Enable"), PinRole::Enable, 2,
                QStringLiteral("the bridge's enable input")},
               {QStringLiteral("PWM"), PinRole::Pwm, 3, QStringLiteral("the bridge's PWM input")},
               chipSelect()};
        b.standAloneLine = true;
        list << b;
    }
    {
        Board b;
        b.name = QStringLiteral("QM3140");
        b.pins
            = {{QStringLiteral("DPL"), PinRole::Output, 2, QStringLiteral("the DPL input")},
               {QStringLiteral("CTL"), PinRole::Pwm, 3,
                QStringLiteral("the PWM speed input; held high when the PWM is off")},
               {QStringLiteral("FR"), PinRole::Direction, 4, QStringLiteral("forward or reverse")},
               {QStringLiteral("ADP1_Supply"), PinRole::AnalogSupply, 14,
                QStringLiteral("driven high to power the ADP1 circuit")},
               {QStringLiteral("ADP1"), PinRole::Analog, 15,
                QStringLiteral("the chip's ADP1 output, an analog input of the board")}};
        // 0 to 5 V at the pin stand for 0 to 12 V at ADP1.
        b.analog = AnalogInput {15, 5.0, 1023, 12.0, QStringLiteral("V")};
        // By the scale above, a count of 512 is 512 / 1023 * 5 = 2.50 V at the pin and stands for
        // about 6.01 V at ADP1.
        b.pwmFlag = 0;
        // CTL is prepared for an inverted PWM ("I" and "J" in the layout with
        // the line feed after the letter) and held high; ADP1's supply is an
        // output, ADP1 an input.
        const int CTL = numberOf(b, "CTL");
        // No register chip is named, so startSteps() hands out this list as it stands. CTL has the
        // Pwm role on this board, unlike the QM4250's CTL, but findPin() matches names before
        // roles and so still finds it.
        b.startUp = {{pinMode(CTL, OUTPUT)},
                     {preparePwm(CTL, Layout::LineFeedFirst)},
                     {invertPwm(CTL, Layout::LineFeedFirst)},
                     {drive(CTL, HIGH, Active_High)},
                     {pinMode(numberOf(b, "FR"), OUTPUT)},
                     {pinMode(b.pinNumber(PinRole::AnalogSupply), OUTPUT)},
                     {pinMode(b.pinNumber(PinRole::Analog), INPUT)},
                     {pinMode(numberOf(b, "DPL"), OUTPUT)}};
        list << b;
    }
    {
        Board b;
        b.name = QStringLiteral("Comp_PWM_Gen");
        // The names are made from the numbers, so "D5" and "5" find the same pin. "PAIR" finds
        // none, as all six share the role.
        for (int number : {3, 5, 6, 9, 10, 11})
            b.pins << BoardPin {QStringLiteral("D%1").arg(number), PinRole::PwmPair, number,
                                QStringLiteral("a pin of a complementary PWM pair")};
        // Every pin of the pairs an output, pair by pair in the window's list
        // order: (D5, D6), (D9, D10), (D3, D11).
        for (const char *name : {"D5", "D6", "D9", "D10", "D3", "D11"})
            b.startUp << StartStep {pinMode(numberOf(b, name), OUTPUT)};
        list << b;
    }
    {
        // This board has neither pins nor chip nor start-up, so startSteps() is empty; its entry
        // lets findBoard() and boardNames() know it.
        Board b;
        b.name = QStringLiteral("Orrin_2Hz");
        list << b;
    }
    return list;
}

} // namespace

// The static list is built on the first call, and C++ guarantees that this happens once even with
// several threads. Pointers to its boards and pins stay valid until the program ends.
const QVector<Board> &boards()
{
    static const QVector<Board> list = makeBoards();
    return list;
}

// Spaces around the name are ignored. The caller gets a pointer into the shared list and must not
// delete it.
const Board *findBoard(const QString &name)
{
    for (const Board &b : boards()) {
        if (b.name.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return &b;
    }
    return nullptr;
}

// Stricter than Board::findPin(): the pin name must match letter for letter, and neither a role
// nor a number will do. "qm4250" with "FG" gives 5, but with "fg" it gives -1.
int pinNumber(const QString &board, const QString &pinName)
{
    const Board *b = findBoard(board);
    if (!b)
        return -1;
    for (const BoardPin &p : b->pins) {
        if (p.name == pinName)
            return p.number;
    }
    return -1;
}

QStringList boardNames()
{
    QStringList names;
    for (const Board &b : boards())
        names << b.name;
    return names;
}

} // namespace chips
