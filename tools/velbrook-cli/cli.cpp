/*
 * Carries out one velbrook-cli command line, from parsing to the process's exit code. Run::exec
 * checks the options and the command, then dispatch calls a handler, which checks its arguments
 * before it asks connectBoard for the link or session() for the link plus the chip's start-up.
 * Both are made on first need and kept, so the lines that runLines feeds through the same
 * checkCommand and dispatch share one connection. A handler prints its result and returns a code,
 * or throws a Failure; run() at the end prints that reason to standard error and hands its code
 * on.
 */
#include "cli.h"

#include "Serial_Connect.h"
#include "bank.h"
#include "boards.h"
#include "chipmodels.h"
#include "header.h"
#include "pinio.h"
#include "tcpportio.h"
#include "timing.h"
#include "virtualboard.h"
#include "virtualporthub.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>
#include <limits>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace cli {

namespace {

using chips::Chip;
using chips::Field;
using chips::Register;
using chips::Session;
using protocol::valueText;

// What ends a run: the exit code and a one-line reason.
struct Failure
{
    // Nonzero in the throws of this file: one of the three constants below, or the code that
    // cli::header came back with.
    int code;
    // Printed after "velbrook-cli: ", and in a session after "line N: " as well, so it carries no
    // prefix and no line end of its own.
    QString reason;
};

constexpr int kFailed = 1; // a mismatch, a difference, a refusal or a failed access
constexpr int kUsage = 2; // the command line itself is wrong
constexpr int kNoBoard = 3; // no interface board answered

// A row serves the help, the lookup of a typed name and the checks in checkCommand. The handler is
// not part of it: a new command needs a row here and an entry in dispatch().
struct CommandHelp
{
    // Compared with the typed word exactly, case included, and offered by "names commands" to the
    // shell completion.
    const char *name;
    const char *usage;
    const char *text;
    // checkCommand refuses the command without --chip when this is true, so its handler may use
    // m_chip, or m_board where onPins is set, without testing for null.
    bool needsChip;
    // Works on the board's own pins: --chip names any board of the library,
    // also one without registers (QM4250, QM3140, Comp_PWM_Gen).
    bool onPins = false;
};

// How long the board is given to measure a first FG period after "S".
inline constexpr Wait kFirstFgPeriod {"first FG period", 200};

// The order of the rows is the order in which the help and "names commands" list them. The lookup
// does not depend on it.
const CommandHelp kCommands[] = {
    {"ports", "ports", "Lists the serial ports the search tries and what became of each.", false},
    {"identify", "identify",
     "Finds and verifies the interface board; prints its kind, its port and its answer.", false},
    {"read", "--chip NAME read REG|all",
     "Reads one register, or all of them in the window's Read All order.", true},
    {"write", "--chip NAME write REG VALUE",
     "Writes VALUE and reads it back; exits 1 when the read-back differs. VALUE is "
     "hexadecimal, as in the register tables, with or without 0x (\"1f\", \"0x1f\"); a value "
     "the register cannot hold is a wrong command line (exit 2) and nothing is sent.",
     true},
    {"get", "--chip NAME get REG.FIELD",
     "Reads the register and prints the field's value and setting. FIELD is the caption of the "
     "window's bit-field view without blanks and punctuation (\"DeadTime\"), or its bits "
     "(\"[4:0]\").",
     true},
    {"set", "--chip NAME set REG.FIELD VALUE",
     "Reads the register, changes the field and writes it back, read back and compared. VALUE is "
     "a setting's text as the window lists it, or the field's value: a bare number is decimal "
     "(\"10\" is ten), hexadecimal with 0x (\"0xa\").",
     true},
    {"dump", "--chip NAME dump FILE.csv",
     "Reads all registers and saves them as the chip's window saves its register file.", true},
    {"load", "--chip NAME load FILE.csv",
     "Checks the whole register file first (a file the window would not load whole writes "
     "nothing), then writes its values in the window's Write All order, each read back; exits 1 "
     "when one differs. A register the board cannot write (the QS8620's CR4A) is read and "
     "compared with the file instead; it fails the load only when the two differ.",
     true},
    {"diff", "--chip NAME diff FILE.csv",
     "Reads all registers and compares them with a register file, register by register and "
     "field by field; exits 1 when they differ.",
     true},
    {"header", "--chip NAME header FILE.h [FILE.csv]",
     "Writes the chip's registers as a C header: addresses, field masks and shifts, the values "
     "read from the board (or those of the register file given) and an initialisation table.",
     true},
    {"list", "--chip NAME list",
     "Lists the chip's registers (address, access, bytes) and under each its fields (bits, "
     "setting count and settings); asks no board.",
     true},
    {"pins", "--chip NAME pins",
     "Lists the board's pins: name, role, the interface board's pin number and what it does; "
     "asks no board. Works for every board (also QM4250, QM3140, Comp_PWM_Gen).",
     true, true},
    {"pin", "--chip NAME pin PIN high|low|read|input|output|pullup",
     "Drives a pin high or low (made an output first), reads it (a digital pin's level 0 or 1, "
     "the analog input's count 0 to 1023 with its volts), or sets its mode. PIN is the pin's "
     "name, its role (EN, PWM, FG, DIR, STEP, RHB, ERRB, CTL, ADP1, ...) or its number.",
     true, true},
    {"pwm", "--chip NAME pwm PIN FREQ DUTY|off",
     "Runs PWM on a pin at FREQ Hz with DUTY percent (made an output and set up for PWM first), "
     "or stops it and leaves the pin low. FREQ and DUTY are decimal, hexadecimal with 0x.",
     true, true},
    {"tach", "--chip NAME tach [POLE_PAIRS]",
     "Starts the FG capture on the board's FG pin, gives it 200 ms, and prints the FG period in "
     "us, its frequency in Hz and the motor's speed in RPM for POLE_PAIRS (the window's "
     "default when not given); 0 when the motor gives no pulses.",
     true, true},
    {"raw", "raw \"E 1 10 19 0\"",
     "Sends one interface-board command by its decoded form (its letter and its fields "
     "separated by blanks; a bare field is decimal, hexadecimal with 0x) and prints the reply "
     "lines the command has. A letter the board does not know or a wrong number of fields "
     "(E's and W's follow from their n, 1 or 2) is a wrong command line (exit 2) and nothing "
     "is sent; a reply line that does not come is exit 1.",
     false},
    {"run", "--chip NAME run FILE|-",
     "Runs the commands of FILE (- for standard input), one a line, on one connection: the "
     "port is opened, the board verified and the chip's start-up sent once. A line is a "
     "command with its arguments as they follow \"velbrook-cli --chip NAME\" (read MRCONF0; "
     "set MRCONF0.Direction Reverse; pin EN high; raw \"E 1 10 19 0\") and prints what that "
     "command prints alone. A line is split into words at blanks, as a shell splits simple "
     "lines: double or single quotes group blanks into one word (no escapes). Blank lines and "
     "lines starting with # are skipped. The run's options (--json, --device-id, ...) hold for "
     "every line; a line may add --json, and may give --chip only with the run's chip. The run "
     "stops at the first line that fails, with that command's exit code and its reason after "
     "\"line N:\"; with --keep-going it runs every line and exits with the first failure's code "
     "(a run that finds no board, whose start-up fails or whose board stops answering stops "
     "there all the same). ports, "
     "identify and run are no session's lines: such a line, or one with an option other than "
     "--json and the run's --chip, is a wrong command line (exit 2) and sends nothing.",
     true, true},
};

// Returns a row of the static table, so the pointer stays good for the whole process. Null means
// an unknown name; exec and runLine pass that on to checkCommand, which words the error.
const CommandHelp *findCommand(const QString &name)
{
    for (const CommandHelp &c : kCommands) {
        if (name == QLatin1String(c.name))
            return &c;
    }
    return nullptr;
}

// One buffered stream for standard output, made on first use. What is written here shows up at a
// flush, so code that turns to err() flushes this one first; otherwise a reason could appear
// before the output it follows.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// The counterpart for reasons and the trace. It is buffered too, which is why runLines flushes it
// after each line it has run.
QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// A number as a script writes it: 0x (either case) and hexadecimal digits,
// or a bare number in the base the command gives bare numbers.
std::optional<quint64> parseNumber(const QString &text, int bareBase)
{
    // Blanks around the number are dropped. One inside it fails the digit test below.
    const QString t = text.trimmed();
    // "0x1F" leaves "1F", read in base 16 as 31. A bare "10" is ten with bareBase 10 and sixteen
    // with bareBase 16.
    const bool hex = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    const QString digits = hex ? t.mid(2) : t;
    // toULongLong would take a sign or blanks inside.
    for (const QChar c : digits) {
        // A letter counts as a digit after 0x or when bare numbers are hexadecimal. With bareBase
        // 10 a bare "1f" therefore gives nothing instead of being cut to 1.
        const bool hexDigit = QStringLiteral("abcdefABCDEF").contains(c);
        if (!c.isDigit() && !((hex || bareBase == 16) && hexDigit))
            return std::nullopt;
    }
    // An empty text or a lone "0x" has no digit for the loop to refuse; it fails in the conversion
    // here, as does a number that does not fit 64 bits.
    bool ok = false;
    const quint64 value = digits.toULongLong(&ok, hex ? 16 : bareBase);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

// The tail of an "unknown name" message. It is empty when no candidate comes near, so callers
// append it without a test.
QString nearestText(const QString &typed, const QStringList &candidates)
{
    const QStringList near = chips::nearest(typed, candidates);
    return near.isEmpty() ? QString()
                          : QStringLiteral("; nearest: %1").arg(near.join(QStringLiteral(", ")));
}

// The interface board's commands, their fields and reply lines, from the
// board layer's own table.
QString rawCommandsText()
{
    // Built from the protocol table at the time of the call, so a command added there shows up in
    // "raw --help" without a change here.
    QString text
        = QStringLiteral("Commands of the interface board, their fields and reply lines:\n");
    // The form is dereferenced unchecked: this relies on the protocol layer having a form for each
    // letter it lists.
    for (const char letter : protocol::commandLetters()) {
        const protocol::CommandForm &form = *protocol::commandForm(letter);
        // With lineEachByte the number of lines depends on the command's own n, so it is written
        // as a formula: replyLines 0 gives "n lines" and 1 gives "n + 1 lines".
        QString replies;
        if (form.lineEachByte)
            replies = form.replyLines == 0 ? QStringLiteral("n lines")
                                           : QStringLiteral("n + %1 lines").arg(form.replyLines);
        else if (form.replyLines == 0)
            replies = QStringLiteral("no reply");
        else
            replies = QStringLiteral("%1 line%2")
                          .arg(form.replyLines)
                          .arg(form.replyLines == 1 ? QString() : QStringLiteral("s"));
        const QString fields = QLatin1String(form.fieldNames);
        // The negative width pads the fields on the right to 44 columns, which lines up the
        // replies. Longer field lists are not cut; they push their reply text to the right.
        text += QStringLiteral("  %1 %2%3\n")
                    .arg(QLatin1Char(letter))
                    .arg(fields.isEmpty() ? QStringLiteral("(no fields)") : fields, -44)
                    .arg(replies);
    }
    return text;
}

// Rows of plain text, columns padded to the widest entry.
void printTable(const QList<QStringList> &rows)
{
    // Two passes: the widths must be known from the whole table before its first row can be
    // padded.
    QVector<int> widths;
    for (const QStringList &row : rows) {
        // Rows may differ in length. The list of widths grows with the longest row, and a short
        // row does not touch the columns it lacks.
        for (int i = 0; i < row.size(); ++i) {
            if (i >= widths.size())
                widths << 0;
            widths[i] = qMax(widths[i], row[i].size());
        }
    }
    for (const QStringList &row : rows) {
        QString line;
        for (int i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i].leftJustified(widths[i] + 2) : row[i];
        // An empty cell at the end leaves the padding of the cell before it, as for a field
        // without settings in list(). It is cut so that lines end with their text.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        out() << line << '\n';
    }
}

// Takes an array or an object; a value of another kind would come out as an empty object. The
// indented form ends with a line end of its own, so none is added.
void printJson(const QJsonValue &value)
{
    const QJsonDocument doc
        = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    out() << doc.toJson(QJsonDocument::Indented);
}

// The state of one process run. m_parser keeps the run's options to the end, while m_args and
// m_lineJson are replaced for each session line. The link and the session, once made, stay until
// the object is destroyed.
class Run
{
public:
    explicit Run(const QStringList &arguments) : m_arguments(arguments) { }
    int exec();

private:
    void parse();
    void printHelp(const CommandHelp *command) const;
    // The count leaves out the command word itself. It throws the command's usage line on a
    // mismatch.
    void need(int count) const;
    void connectBoard();
    Session &session();
    // The index returned is the one that the bank, the session and the status lookup take for the
    // same register.
    int registerIndex(const QString &name) const;
    QPair<int, const Field *> fieldOf(const QString &text) const;
    QString fieldName(const Field &field) const;
    // Why the access would be refused, asking no board; empty when it would
    // go out. A --device-id that gives no address is a wrong command line.
    QString refusal(int index, std::optional<quint32> writeValue) const;
    // Why the board cannot write the register with any value (the QS8620's
    // CR4A), or nothing.
    QString boardCannotWrite(int index) const;
    void checkAccess(int index, std::optional<quint32> writeValue) const;
    void printTrace() const;
    int names() const;
    // Each port the search was told of or tried, with its outcome: the
    // link's account, and a --port path that does not exist named as such.
    QStringList searchLines() const;

    int ports();
    int identify();
    int read();
    int write();
    int get();
    int set();
    int dump();
    int load();
    int diff();
    int header();
    int raw();
    int list();
    int pins();
    int pin();
    int pwm();
    int tach();
    int runLines();
    // A session's line, as its words: refused, or the command it names run
    // on the session's link.
    int runLine(const QStringList &words);
    // Whether the board stopped answering since the traffic entry `mark`:
    // a session asks a silent board nothing more, --keep-going or not.
    bool endedOnSilence(quint64 mark) const;
    // What the command needs of --chip and --demo; a wrong command line
    // throws, before anything is sent.
    void checkCommand(const CommandHelp *command);
    // The command m_args names, through its handler.
    int dispatch();
    // The run's --json holds for its session lines; a line's own --json adds to it and cannot
    // switch it off.
    bool json() const { return m_lineJson || m_parser.isSet(m_jsonOption); }
    const chips::BoardPin &boardPin(const QString &typed) const;
    quint32 decimalArgument(const QString &text, const char *what, quint32 most) const;

    QJsonObject registerJson(int index) const;
    QStringList registerRow(int index) const;
    int reportWrite(int index, const Session::WriteResult &result);

    // The program's name comes first, as QCommandLineParser::parse expects. runLine puts one in
    // front of a line's words for the same reason.
    QStringList m_arguments;
    // Holds the options of the process's command line. A session line is parsed by a separate
    // parser in runLine, so that questions such as "is --trace set" keep their answer.
    QCommandLineParser m_parser;
    // The options are members because they are registered twice, here for the run and again for
    // each session line, and because both parsers are asked about them by the same objects.
    QCommandLineOption m_chipOption {QStringLiteral("chip"),
                                     QStringLiteral("The chip, by its window's name (%1).")
                                         .arg(chips::names().join(QStringLiteral(", "))),
                                     QStringLiteral("NAME")};
    QCommandLineOption m_portOption {QStringLiteral("port"),
                                     QStringLiteral("Search only this serial port (repeatable)."),
                                     QStringLiteral("PATH")};
    QCommandLineOption m_demoOption {
        QStringLiteral("demo"),
        QStringLiteral("Talk to a virtual board carrying the chip, as the windows' demo mode "
                       "does; it takes a real line's wire time for every byte.")};
    QCommandLineOption m_jsonOption {QStringLiteral("json"),
                                     QStringLiteral("Print JSON instead of a plain table.")};
    QCommandLineOption m_traceOption {
        QStringLiteral("trace"), QStringLiteral("Print the run's traffic log to standard error.")};
    QCommandLineOption m_deviceOption {
        QStringLiteral("device-id"),
        QStringLiteral("The QP6470's I2C address, as \"0x70\" or the window's \"Float (0x70)\"."),
        QStringLiteral("ID")};
    QCommandLineOption m_settleOption {
        QStringLiteral("settle"),
        QStringLiteral("Milliseconds the board needs after its port opens (default 2000)."),
        QStringLiteral("MS")};
    QCommandLineOption m_timeoutOption {
        QStringLiteral("timeout"),
        QStringLiteral("Milliseconds of silence that end a reply line (default 1000)."),
        QStringLiteral("MS")};
    QCommandLineOption m_keepGoingOption {
        QStringLiteral("keep-going"),
        QStringLiteral("run: go on after a failing line; the exit code is the first failure's.")};
    // The long name stands last on purpose: runLine names a refused option by its last name, which
    // gives "--help" and not "--h".
    QCommandLineOption m_helpOption {{QStringLiteral("h"), QStringLiteral("help")},
                                     QStringLiteral("Help, for the tool or the command given.")};
    QCommandLineOption m_versionOption {QStringLiteral("version"), QStringLiteral("The version.")};

    QStringList m_args; // the command and its arguments
    QStringList m_onlyPorts; // from --port
    QStringList m_missingPorts; // --port paths that do not exist
    // Null when the name given is a board without registers. Handlers that work on pins therefore
    // use m_board, and handlers that work on registers use this one.
    const Chip *m_chip = nullptr;
    const chips::Board *m_board = nullptr; // for the commands on the board's pins
    // Declared before m_link and so destroyed after it: in demo mode the link's port comes from
    // this hub.
    std::shared_ptr<sim::VirtualPortHub> m_hub;
    // Stays set after a search that found no board, since its report and its traffic log are still
    // read then. That it exists does not mean that a board answered; serial_flag() tells that.
    std::unique_ptr<Connect> m_link;
    Timing m_linkTiming;
    // Built on *m_link, so it must go first. The order of the declarations sees to that, since
    // members are destroyed in reverse.
    std::unique_ptr<Session> m_session;
    // Reset by runLine at the start of each line, so that one line's --json does not reach the
    // next.
    bool m_lineJson = false; // a session line's own --json
    // The link or the chip's start-up failed: a session cannot go on.
    bool m_linkFailed = false;
};

// Called once, as the first step of exec. Help and version are ordinary options here, and exec
// answers them.
void Run::parse()
{
    m_parser.setApplicationDescription(
        QStringLiteral("Reads and writes the chips' registers through the interface board."));
    m_parser.addOptions({m_chipOption, m_portOption, m_demoOption, m_jsonOption, m_traceOption,
                         m_deviceOption, m_settleOption, m_timeoutOption, m_keepGoingOption,
                         m_helpOption, m_versionOption});
    m_parser.addPositionalArgument(QStringLiteral("command"),
                                   QStringLiteral("What to do, with its arguments."));
    // parse() reports an error and returns, where process() would print it and end the program
    // itself. That way a wrong option takes the same path as the other failures and ends in exit
    // code 2.
    if (!m_parser.parse(m_arguments))
        throw Failure {kUsage, m_parser.errorText()};
    m_args = m_parser.positionalArguments();
}

void Run::printHelp(const CommandHelp *command) const
{
    if (command) {
        out() << "Usage: velbrook-cli [options] " << command->usage << "\n\n"
              << command->text << "\n";
        // The name is a plain char pointer; QLatin1String on the other side makes this a
        // comparison of the text and not of two addresses.
        if (command->name == QLatin1String("raw"))
            out() << "\n" << rawCommandsText();
        return;
    }
    QString text = m_parser.helpText();
    // Qt writes the usage line from the positional argument "command" declared in parse(). The
    // replacement rests on that name: where the text is not found, the help stays as Qt wrote it.
    text.replace(QStringLiteral("[options] command"),
                 QStringLiteral("[options] COMMAND [ARGUMENTS]"));
    out() << text << "\nCommands (velbrook-cli COMMAND --help for each):\n";
    QList<QStringList> rows;
    for (const CommandHelp &c : kCommands)
        rows << QStringList {QStringLiteral("  ") + QLatin1String(c.usage)};
    for (const QStringList &row : rows)
        out() << row.first() << '\n';
    out() << "\nNumbers: a register value (write) is hexadecimal, with or without 0x; a field "
             "value (set), a raw field and the milliseconds of --settle and --timeout are "
             "decimal, hexadecimal with 0x; --device-id is hexadecimal.\n"
             "\nExit codes: 0 done, 1 a mismatch, difference, refusal or failed access, "
             "2 a wrong command line, 3 no board.\n";
}

// For "read MRCONF0" m_args has two entries, so need(1) passes. tach and raw also call it after
// their own size test has failed, just to throw the usage line.
void Run::need(int count) const
{
    if (m_args.size() - 1 != count) {
        // The row is there: handlers run after checkCommand, which has refused names without one.
        const CommandHelp *c = findCommand(m_args.first());
        throw Failure {kUsage, QStringLiteral("usage: velbrook-cli %1").arg(c->usage)};
    }
}

// The order of the checks matters. Help and version are answered even without a command, "names"
// goes before checkCommand because it has no row in the table, and the command is checked before
// the time options are looked at.
int Run::exec()
{
    parse();
    // Null both for no command and for an unknown one, so "--help" after a mistyped command prints
    // the general help.
    const CommandHelp *command = m_args.isEmpty() ? nullptr : findCommand(m_args.first());
    if (m_parser.isSet(m_helpOption)) {
        printHelp(command);
        return 0;
    }
    if (m_parser.isSet(m_versionOption)) {
        out() << "velbrook-cli " << QCoreApplication::applicationVersion() << '\n';
        return 0;
    }
    if (m_args.isEmpty())
        throw Failure {kUsage, QStringLiteral("no command given (velbrook-cli --help lists them)")};
    if (!command && m_args.first() == QLatin1String("names"))
        return names();
    checkCommand(command);

    // Starts from the process's profile, so a wait that no option names keeps its current value.
    Timing timing = Timing::current();
    // Each option is paired with the field it sets, so both go through the same parsing and the
    // same range check.
    for (const auto &[option, field] : {qMakePair(&m_settleOption, &timing.openSettleMs),
                                        qMakePair(&m_timeoutOption, &timing.replyTimeoutMs)}) {
        if (!m_parser.isSet(*option))
            continue;
        const auto ms = parseNumber(m_parser.value(*option), 10);
        // The fields are int, so 2147483647 is the largest value taken. "0x7d0" is 2000; "-5" is
        // refused because parseNumber takes no sign.
        if (!ms || *ms > quint64(std::numeric_limits<int>::max()))
            throw Failure {
                kUsage,
                QStringLiteral("--%1 takes milliseconds, 0 or more").arg(option->names().first())};
        *field = int(*ms);
    }
    // A port opened again gets the same wait as at its first opening, whether --settle was given
    // or not.
    timing.reopenSettleMs = timing.openSettleMs;
    // The waits belong to this run's link; named waits keep the process's profile.
    m_linkTiming = timing;

    // The trace is printed on both ways out. A Failure is caught just for that and thrown on
    // unchanged, so run() prints its reason after the trace and returns its code.
    int code = 0;
    try {
        code = dispatch();
    } catch (const Failure &) {
        printTrace();
        throw;
    }
    printTrace();
    return code;
}

// Sets m_chip and m_board from --chip and throws when the command cannot work with them. It runs
// for the process's command and once more for each session line, as the needs differ: "run" is
// content with a board that has no registers, and a "read" line on the same board is refused here.
void Run::checkCommand(const CommandHelp *command)
{
    if (!command) {
        // A mistyped command is offered the commands of one call: run takes
        // a file of those, and is no session's line either.
        QStringList names;
        // The names for the suggestion leave out "run", so a mistyped word in a session file is
        // not answered with a command that is refused there.
        for (const CommandHelp &c : kCommands) {
            if (c.name != QLatin1String("run"))
                names << QLatin1String(c.name);
        }
        throw Failure {kUsage,
                       QStringLiteral("unknown command \"%1\"%2")
                           .arg(m_args.first(), nearestText(m_args.first(), names))};
    }
    // The list offered for a wrong name depends on the command: pin commands take the boards,
    // register commands the chips.
    const QStringList known = command->onPins ? chips::boardNames() : chips::names();
    // The run's own option is asked, also for a session line. runLine has already made sure that a
    // --chip on the line has the same text.
    if (m_parser.isSet(m_chipOption)) {
        const QString name = m_parser.value(m_chipOption);
        m_chip = chips::find(name);
        m_board = chips::findBoard(name);
        // Commands with no need of a chip get here as well: "identify" with an unknown --chip is
        // refused instead of ignoring it.
        if (command->onPins ? !m_board : !m_chip)
            throw Failure {
                kUsage,
                QStringLiteral("unknown chip \"%1\"%2").arg(name, nearestText(name, known))};
    }
    // Gets here without a chip just when --chip was not given, since an unknown name has thrown
    // above.
    if (command->needsChip && !(command->onPins ? bool(m_board) : bool(m_chip)))
        throw Failure {kUsage,
                       QStringLiteral("%1 needs --chip NAME (%2)")
                           .arg(m_args.first(), known.join(QStringLiteral(", ")))};
    // connectBoard names the virtual board after m_chip, or after m_board when there is no chip,
    // so in demo mode one of them has to be set.
    if (m_parser.isSet(m_demoOption) && !m_chip && !(command->onPins && m_board))
        throw Failure {kUsage,
                       QStringLiteral("--demo needs --chip NAME: the virtual board "
                                      "carries that chip")};
}

// Looks the name up in a table of member functions. A name without an entry falls through to the
// last return and ends as 0 with nothing done, so a row added to kCommands has to be added here
// too.
int Run::dispatch()
{
    const QString name = m_args.first();
    using Handler = int (Run::*)();
    const QPair<const char *, Handler> handlers[]
        = {{"ports", &Run::ports}, {"identify", &Run::identify}, {"read", &Run::read},
           {"write", &Run::write}, {"get", &Run::get},           {"set", &Run::set},
           {"dump", &Run::dump},   {"load", &Run::load},         {"diff", &Run::diff},
           {"raw", &Run::raw},     {"list", &Run::list},         {"pins", &Run::pins},
           {"pin", &Run::pin},     {"pwm", &Run::pwm},           {"tach", &Run::tach},
           {"run", &Run::runLines}};
    for (const auto &h : handlers) {
        if (name == QLatin1String(h.first))
            return (this->*h.second)();
    }
    if (name == QLatin1String("header"))
        return header();
    return 0;
}

// Writes the whole traffic log after the command has ended. Without a link there is no log, as
// after a wrong command line or a command that asks no board.
void Run::printTrace() const
{
    if (!m_parser.isSet(m_traceOption) || !m_link)
        return;
    const TrafficLog *log = m_link->traffic();
    for (const TrafficLog::Entry &e : log->since(0)) {
        const QString direction = TrafficLog::direction(e);
        // The last two texts go in with a single arg call, which fills both places in one pass, so
        // a "%4" within the description is not taken for a place to fill.
        err() << QStringLiteral("%1 ms  %2  %3  [%4]")
                     .arg(e.ms, 6)
                     .arg(direction.isEmpty() ? QStringLiteral("--") : direction, -3)
                     .arg(log->describe(e), TrafficLog::visible(e))
              << '\n';
    }
    err().flush();
}

// Makes m_link and searches for the board, once per run. It throws kNoBoard when none answered,
// yet leaves m_link set, so a second call would return at once; m_linkFailed is what keeps a
// session from going on.
void Run::connectBoard()
{
    // A session's lines share the one link.
    if (m_link)
        return;
    LinkEnvironment env;
    // The demo branch does not look at --port: m_onlyPorts stays empty and searchLines returns the
    // link's account as it is.
    if (m_parser.isSet(m_demoOption)) {
        m_hub = std::make_shared<sim::VirtualPortHub>();
        const auto board = sim::boardCarrying(m_chip ? m_chip->name : m_board->name);
        board->setWirePacing(true);
#ifdef Q_OS_LINUX
        // The paced board's replies are read when due, not up to 50 us later.
        prctl(PR_SET_TIMERSLACK, 1UL);
#endif
        // The hub has this one port. Its lister and its factory replace the system's, so the
        // search finds and opens the virtual board by the same steps as a real one.
        m_hub->addPort(QStringLiteral("demo1"), QStringLiteral("Arduino Uno (virtual board)"),
                       QStringLiteral("VIRTUAL demo1"), board);
        env.lister = m_hub->lister();
        env.factory = m_hub->factory();
    } else {
        const QStringList only = m_parser.values(m_portOption);
        m_onlyPorts = only;
        // A path that is not there is never listed, so the search would not
        // name it at all.
        m_missingPorts.clear();
        // A TCP name is no path in the file system, so the test for existence would call it
        // missing. It is left to the search.
        for (const QString &path : only) {
            if (!TcpPortIo::isTcpName(path) && !QFileInfo::exists(path))
                m_missingPorts << path;
        }
        env = LinkEnvironment::systemOnly(only);
    }
    // A script's link: a search that finds no board gives up instead of
    // asking, and the run ends with the search's account.
    ScopedLinkEnvironment scope(env);
    // The search has been made when the constructor returns, and it must see env, so scope has to
    // be alive until then.
    m_link
        = std::make_unique<Connect>(BoardKind::interfaceBoard(), LinkOptions::script(m_linkTiming));
    if (!m_link->serial_flag()) {
        m_linkFailed = true;
        // The report has a line per port, indented. Failure wants one line, so the indents are
        // trimmed and the parts joined with blanks.
        QStringList report = searchLines();
        for (QString &line : report)
            line = line.trimmed();
        throw Failure {kNoBoard,
                       QStringLiteral("no interface board answered. %1")
                           .arg(report.join(QStringLiteral(" ")))};
    }
}

QStringList Run::searchLines() const
{
    const QStringList report = m_link->searchReport().split(QLatin1Char('\n'));
    const QList<Connect::Attempt> &attempts = m_link->lastSearch();
    if (m_onlyPorts.isEmpty())
        return report;
    // The ports named by --port in their order, each with what became of it;
    // the link's account has a line per attempt after its heading.
    QStringList lines {report.value(0)};
    // With no attempt the report's first line is no heading for the lines added below, so it gives
    // way to one.
    if (attempts.isEmpty())
        lines = QStringList {QStringLiteral("Ports tried:")};
    // Marks the attempts already placed under a --port path, so that the last loop adds the
    // remaining ones without repeating a line.
    QVector<bool> told(attempts.size(), false);
    for (const QString &path : m_onlyPorts) {
        if (m_missingPorts.contains(path)) {
            lines << QStringLiteral("  %1: no such port").arg(path);
            continue;
        }
        bool tried = false;
        // Goes on after a match, because one port can have been tried more than once; its lines
        // then stand together.
        for (int i = 0; i < attempts.size(); ++i) {
            if (attempts[i].port == path && !told[i]) {
                lines << report.value(i + 1);
                told[i] = true;
                tried = true;
            }
        }
        // Two reasons for a port without an attempt. With two ports given and a board verified on
        // the first, the search ended there and the second was not needed; with no board at all,
        // the port had vanished since it was checked.
        if (!tried)
            lines << (m_link->serial_flag()
                          ? QStringLiteral("  %1: not tried, a board was verified before it")
                          : QStringLiteral("  %1: gone before it could be tried"))
                         .arg(path);
    }
    for (int i = 0; i < attempts.size(); ++i) {
        if (!told[i])
            lines << report.value(i + 1);
    }
    return lines;
}

// The way to the chip's registers: connects, builds the session and sends the start-up the first
// time, and returns the same session afterwards. Its callers are register commands, whose rows
// demand a chip, so m_chip is not null here.
Session &Run::session()
{
    if (!m_session) {
        connectBoard();
        m_session = std::make_unique<Session>(*m_chip, *m_link);
        // Set before startUp, so that the address is in force from the session's first frame.
        if (m_parser.isSet(m_deviceOption))
            m_session->transport().setDeviceAddress(m_parser.value(m_deviceOption));
        if (!m_session->startUp()) {
            // m_session stays set after a failed start-up, and the next call would hand it out as
            // if it were ready. The flag makes runLines stop before that, also with --keep-going.
            m_linkFailed = true;
            throw Failure {kFailed, m_session->error()};
        }
    }
    return *m_session;
}

// An unknown name is a wrong command line. Handlers call this before session(), so a typing error
// opens no port.
int Run::registerIndex(const QString &name) const
{
    const int index = m_chip->find(name);
    if (index < 0) {
        QStringList names;
        for (const Register &r : m_chip->registers)
            names << r.name;
        throw Failure {kUsage,
                       QStringLiteral("no register \"%1\" on %2%3")
                           .arg(name, m_chip->name, nearestText(name, names))};
    }
    return index;
}

// Takes REG.FIELD and also REG[4:0] without a dot. The pointer returned is not null: an unknown
// field throws, with the nearest names of that register.
QPair<int, const Field *> Run::fieldOf(const QString &text) const
{
    int dot = text.indexOf(QLatin1Char('.'));
    const int bracket = text.indexOf(QLatin1Char('['));
    // Without a dot the bracket does the dividing. For "REG[4:0]" both become 3, so the register
    // is "REG".
    if (dot < 0 && bracket > 0)
        dot = bracket;
    // Covers a text with no divider and one that starts with it, where the register's name would
    // be empty.
    if (dot <= 0)
        throw Failure {kUsage, QStringLiteral("\"%1\" names no field: write REG.FIELD").arg(text)};
    const int index = registerIndex(text.left(dot));
    // Taken from the chip's table and not from the typed text, so messages show the register's own
    // spelling.
    const QString reg = m_chip->registers[index].name;
    // A dot is skipped and a bracket is kept: "MRCONF0.Direction" divides at 7 and leaves
    // "Direction", while "REG[4:0]" and "REG.[4:0]" both leave "[4:0]".
    const QString wanted = text.mid(text.at(dot) == QLatin1Char('.') ? dot + 1 : dot);
    const Field *field = m_chip->findField(reg, wanted);
    if (!field) {
        QStringList names;
        for (const Field *f : m_chip->fieldsOf(reg))
            names << fieldName(*f);
        if (names.isEmpty())
            throw Failure {kUsage, QStringLiteral("%1 has no fields").arg(reg)};
        throw Failure {kUsage,
                       QStringLiteral("no field \"%1\" in %2%3")
                           .arg(wanted, reg, nearestText(reg + '.' + wanted, names))};
    }
    return {index, field};
}

// The name under which a field is printed, suggested and put into JSON: its register, a dot and
// its key.
QString Run::fieldName(const Field &field) const
{
    return field.place()->reg + QLatin1Char('.') + field.key();
}

// Without writeValue it asks about a read, with one about writing that very value. The register's
// own access is tested first, then the transport's rules.
QString Run::refusal(int index, std::optional<quint32> writeValue) const
{
    const Register &reg = m_chip->registers[index];
    if (writeValue && !reg.writable())
        return QStringLiteral("%1 cannot be written; nothing was sent.").arg(reg.name);
    if (!writeValue && !reg.readable())
        return QStringLiteral("%1 cannot be read; nothing was sent.").arg(reg.name);
    // Refused before any link is made, so that a refusal sends nothing at all.
    auto checker = m_chip->transport(nullptr);
    if (m_parser.isSet(m_deviceOption)) {
        const QString why = checker->setDeviceAddress(m_parser.value(m_deviceOption));
        if (!why.isEmpty())
            throw Failure {kUsage, why};
    }
    return checker->check(reg, writeValue);
}

// Tries the value 0, so that a refusal speaks of the register and not of the value. The result is
// also empty for a register that its own access makes read-only; callers that care test writable()
// as well.
QString Run::boardCannotWrite(int index) const
{
    const Register &reg = m_chip->registers[index];
    return reg.writable() ? refusal(index, 0u) : QString();
}

// A value the register cannot hold is a wrong command line; a register the
// board or the chip cannot reach this way is a refusal.
void Run::checkAccess(int index, std::optional<quint32> writeValue) const
{
    // Reads and writes share this. Just a refused write can be the fault of its value.
    const QString why = refusal(index, writeValue);
    if (why.isEmpty())
        return;
    // The value is to blame when the register is writable and 0 would have gone out: exit 2. If 0
    // is refused too, the register cannot be reached this way: exit 1.
    const bool valueTooWide
        = writeValue && m_chip->registers[index].writable() && boardCannotWrite(index).isEmpty();
    throw Failure {valueTooWide ? kUsage : kFailed, why};
}

// The status byte the chip answered the register's last frame with, where
// it answers with one, as the windows show it after every frame.
QStringList Run::registerRow(int index) const
{
    // Needs m_session, so it is called after session() has run. The row has three cells, or four
    // when the chip answered with a status byte.
    const Register &r = m_chip->registers[index];
    QStringList row {r.name, r.addressText, m_session->bank().valueText(index)};
    if (const auto status = m_session->status(index))
        row << QStringLiteral("status ") + valueText(*status);
    return row;
}

QJsonObject Run::registerJson(int index) const
{
    // Carries the same facts as registerRow and adds the access, the size and the fields.
    const Register &r = m_chip->registers[index];
    QJsonObject o {{QStringLiteral("register"), r.name},
                   {QStringLiteral("address"), r.addressText},
                   {QStringLiteral("access"), r.access},
                   {QStringLiteral("bytes"), r.bytes}};
    if (const auto status = m_session->status(index))
        o.insert(QStringLiteral("status"), valueText(*status));
    // "value" and "fields" are left out when the bank holds no value for the register, as can
    // happen after a failed access.
    if (const auto v = m_session->bank().value(index)) {
        o.insert(QStringLiteral("value"), valueText(*v));
        QJsonArray fields;
        for (const Field *f : m_chip->fieldsOf(r.name)) {
            // The cast to qint64 in the object below is needed: QJsonValue has no constructor for
            // quint32, and the call would be ambiguous.
            const quint32 fv = f->extract(*v);
            fields << QJsonObject {{QStringLiteral("field"), fieldName(*f)},
                                   {QStringLiteral("value"), qint64(fv)},
                                   {QStringLiteral("setting"), f->text(fv)}};
        }
        o.insert(QStringLiteral("fields"), fields);
    }
    return o;
}

// For this command a search without a board is a result and not an error: it prints the report and
// returns 3 by itself, with no reason on standard error.
int Run::ports()
{
    need(0);
    try {
        connectBoard();
    } catch (const Failure &failure) {
        // m_link is set even though connectBoard threw, so the attempts can still be read below.
        // Another kind of failure goes on to the caller.
        if (failure.code != kNoBoard)
            throw;
    }
    const QList<Connect::Attempt> &attempts = m_link->lastSearch();
    const QStringList lines = searchLines();
    if (json()) {
        // Each attempt's line of the link's account reads "  PORT (DESCRIPTION): OUTCOME".
        const QStringList report = m_link->searchReport().split(QLatin1Char('\n'));
        QJsonArray list;
        // A path that does not exist has no attempt, so it gets an entry of its own in the same
        // shape, ahead of the attempts.
        for (const QString &path : qAsConst(m_missingPorts))
            list << QJsonObject {{QStringLiteral("port"), path},
                                 {QStringLiteral("description"), QString()},
                                 {QStringLiteral("verified"), false},
                                 {QStringLiteral("outcome"), QStringLiteral("no such port")}};
        for (int i = 0; i < attempts.size(); ++i) {
            const Connect::Attempt &a = attempts[i];
            // Rebuilds the start of the report's line in order to cut it off. For "COM3 (USB):
            // silent" it is 10 characters long; with ": " that makes 12, and "silent" is left as
            // the outcome.
            const QString named = a.description.isEmpty()
                ? a.port
                : QStringLiteral("%1 (%2)").arg(a.port, a.description);
            const QString line = report.value(i + 1).trimmed();
            list << QJsonObject {
                {QStringLiteral("port"), a.port},
                {QStringLiteral("description"), a.description},
                {QStringLiteral("verified"), a.outcome == Connect::Attempt::Verified},
                {QStringLiteral("outcome"), line.mid(named.size() + 2)}};
        }
        printJson(QJsonObject {{QStringLiteral("ports"), list},
                               {QStringLiteral("report"), lines.join(QLatin1Char('\n'))}});
    } else {
        out() << lines.join(QLatin1Char('\n')) << '\n';
    }
    // Mirrors the code that the swallowed Failure would have given.
    return m_link->serial_flag() ? 0 : kNoBoard;
}

int Run::identify()
{
    need(0);
    connectBoard();
    // The answer to the handshake is the last line read before the board was verified.
    QString answer;
    const QVector<TrafficLog::Entry> entries = m_link->traffic()->since(0);
    // Each line received replaces the one before, until the entry that marks the board as
    // verified. Lines from ports tried earlier are overwritten that way, and lines after it are
    // not looked at.
    for (const TrafficLog::Entry &e : entries) {
        if (e.kind == TrafficLog::Kind::Received)
            answer = QString::fromLatin1(protocol::lineText(e.bytes));
        if (e.kind == TrafficLog::Kind::Verified)
            break;
    }
    const QString port = m_link->ser()->portName();
    if (json()) {
        printJson(QJsonObject {{QStringLiteral("board"), m_link->board()},
                               {QStringLiteral("port"), port},
                               {QStringLiteral("answer"), answer}});
    } else {
        printTable({{QStringLiteral("board"), m_link->board()},
                    {QStringLiteral("port"), port},
                    {QStringLiteral("answer"), answer}});
    }
    return 0;
}

int Run::read()
{
    need(1);
    QVector<int> indexes;
    // "ALL" is taken as well. The whole list has no access check beforehand; a single register is
    // checked before the port is opened.
    if (m_args[1].compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
        indexes = m_chip->readAllOrder;
    } else {
        indexes << registerIndex(m_args[1]);
        checkAccess(indexes.first(), std::nullopt);
    }
    Session &s = session();
    // The values are collected in the session's bank first and printed afterwards, so a failed
    // read ends the command without half a table.
    for (int index : indexes) {
        if (!s.read(index))
            throw Failure {kFailed, s.error()};
    }
    if (json()) {
        // An array even for a single register, so a script reads one shape in both cases.
        QJsonArray list;
        for (int index : indexes)
            list << registerJson(index);
        printJson(list);
    } else {
        QList<QStringList> rows;
        for (int index : indexes)
            rows << registerRow(index);
        printTable(rows);
    }
    return 0;
}

// Shared by write and set. In JSON the object is printed also when the write failed, with
// "verified" false and the problem; as plain text a failure leaves standard output empty, and the
// reason goes to standard error.
int Run::reportWrite(int index, const Session::WriteResult &result)
{
    if (json()) {
        QJsonObject o = registerJson(index);
        o.insert(QStringLiteral("verified"), result.ok());
        if (!result.reason.isEmpty())
            o.insert(QStringLiteral("problem"), result.reason);
        printJson(o);
    } else if (result.ok()) {
        printTable({registerRow(index)});
    }
    // Thrown after the printing, so the JSON object is out before the reason and the exit code 1.
    if (!result.ok())
        throw Failure {kFailed, result.reason};
    return 0;
}

int Run::write()
{
    need(2);
    const int index = registerIndex(m_args[1]);
    // Always hexadecimal here: "10" writes 0x10, sixteen. In set() a bare "10" is ten.
    const auto value = protocol::parseHex(m_args[2]);
    if (!value)
        throw Failure {kUsage, QStringLiteral("\"%1\" is no hexadecimal value").arg(m_args[2])};
    // Comes before session(), so that a refused value opens no port and sends nothing.
    checkAccess(index, *value);
    return reportWrite(index, session().write(index, *value));
}

int Run::get()
{
    need(1);
    // The name is resolved before anything is sent. index serves the session, and field picks the
    // value out of what was read.
    const auto [index, field] = fieldOf(m_args[1]);
    checkAccess(index, std::nullopt);
    Session &s = session();
    const auto value = s.read(index);
    if (!value)
        throw Failure {kFailed, s.error()};
    const quint32 fv = field->extract(*value);
    const auto place = *field->place();
    // The high bit first, as in the notation that fieldOf accepts.
    const QString bits = QStringLiteral("[%1:%2]").arg(place.high).arg(place.low);
    if (json()) {
        // The local json hides the method of that name inside this block.
        QJsonObject json {{QStringLiteral("field"), fieldName(*field)},
                          {QStringLiteral("caption"), field->caption.trimmed()},
                          {QStringLiteral("bits"), bits},
                          {QStringLiteral("value"), qint64(fv)},
                          {QStringLiteral("setting"), field->text(fv)},
                          {QStringLiteral("units"), field->units()},
                          {QStringLiteral("register"), valueText(*value)}};
        if (const auto status = s.status(index))
            json.insert(QStringLiteral("status"), valueText(*status));
        printJson(json);
    } else {
        QStringList row {fieldName(*field), bits, QString::number(fv), field->text(fv)};
        // The units get a cell just where the field has some, so the row has four or five cells.
        if (!field->units().isEmpty())
            row << field->units();
        printTable({row});
    }
    return 0;
}

// Reads the register, changes the one field and writes the result, so the register's other bits
// keep what the board holds at that moment.
int Run::set()
{
    need(2);
    const auto [index, field] = fieldOf(m_args[1]);
    // Parsed before the board is looked for, so a setting that does not exist sends nothing.
    const auto fv = field->parse(m_args[2]);
    if (!fv) {
        QStringList settings;
        // The message lists at most eight settings; with nine or more it ends in ", ...".
        for (int k = 0; k < qMin(field->options.count(), 8); ++k)
            settings << QLatin1Char('"') + field->options.text(k) + QLatin1Char('"');
        throw Failure {kUsage,
                       QStringLiteral("\"%1\" is no setting of %2 and no value its %3 bits hold%4")
                           .arg(m_args[2], fieldName(*field))
                           .arg(field->place()->width())
                           .arg(settings.isEmpty()
                                    ? QString()
                                    : QStringLiteral(" (settings: %1%2)")
                                          .arg(settings.join(QStringLiteral(", ")),
                                               field->options.count() > 8 ? QStringLiteral(", ...")
                                                                          : QString()))};
    }
    // Both directions are checked, since the command needs a read and a write. The value to write
    // is not known before the read, so 0 stands in for it.
    checkAccess(index, std::nullopt);
    checkAccess(index, 0);
    Session &s = session();
    // Read afresh for each call. A value left in the bank by an earlier session line could be out
    // of date.
    const auto value = s.read(index);
    if (!value)
        throw Failure {kFailed, s.error()};
    return reportWrite(index, s.write(index, field->insert(*value, *fv)));
}

int Run::dump()
{
    need(1);
    Session &s = session();
    // Returns the registers that failed. A single one is enough to stop here, so no file is
    // written from an incomplete set.
    const QVector<int> failed = s.readAll();
    if (!failed.isEmpty())
        throw Failure {kFailed, s.error()};
    QString error;
    if (!s.bank().save(m_args[1], &error))
        throw Failure {kFailed,
                       QStringLiteral("the register file \"%1\" could not be written: %2")
                           .arg(m_args[1], error)};
    out() << m_chip->registers.size() << " registers saved to " << m_args[1] << '\n';
    return 0;
}

int Run::load()
{
    need(1);
    // The whole file is checked before the board is looked for: a file that
    // cannot be loaded whole writes nothing, not the registers before its
    // bad line.
    chips::Bank file(*m_chip);
    // Two ways to fail: no count means that the file could not be loaded, and a count together
    // with an error means that a part of it could not. Both stop the command before the board is
    // looked for.
    QString error;
    const auto count = file.load(m_args[1], &error);
    if (!count)
        throw Failure {kFailed, error};
    if (!error.isEmpty())
        throw Failure {kFailed, error + QStringLiteral(" Nothing was written to the board.")};
    // A register the board cannot write with any value (the QS8620's CR4A,
    // whose write address does not fit the board's byte) is compared with
    // the file instead; a value its register cannot hold spoils the file.
    QVector<int> order;
    QHash<int, QString> notWritable;
    for (int index : m_chip->writeAllOrder) {
        const auto v = file.value(index);
        if (!v)
            continue;
        // Appended before the test for writing, so a register that can just be compared keeps its
        // place in the sequence and in the output.
        order << index;
        const QString cannot = boardCannotWrite(index);
        if (!cannot.isEmpty()) {
            notWritable.insert(index, cannot);
            continue;
        }
        // Here the file's own value is tested. One bad value stops the load while session() has
        // not been called yet, so the registers before it are not written either.
        const QString why = refusal(index, *v);
        if (!why.isEmpty())
            throw Failure {kFailed, why};
    }
    Session &s = session();
    QList<QStringList> rows;
    QJsonArray list;
    // A register that differs does not stop the load. The first problem is kept as the reason for
    // exit 1, and the rows show the others.
    QString firstProblem;
    QString stopped;
    for (int i = 0; i < order.size(); ++i) {
        const int index = order[i];
        const Register &reg = m_chip->registers[index];
        const quint32 v = *file.value(index);
        QString outcome;
        QJsonObject o {{QStringLiteral("register"), reg.name}};
        if (notWritable.contains(index)) {
            o.insert(QStringLiteral("written"), false);
            o.insert(QStringLiteral("problem"), notWritable.value(index));
            // Stays empty when the register cannot be read or the read failed. "verified" below is
            // then false.
            std::optional<quint32> board;
            if (reg.readable())
                board = s.read(index);
            // Not counted as a problem: there is nothing to compare with, so such a register does
            // not fail the load.
            if (!reg.readable()) {
                outcome = QStringLiteral("not writable through the board; it cannot be read "
                                         "either, so it was not compared");
            } else if (!board) {
                outcome = s.error();
                if (firstProblem.isEmpty())
                    firstProblem = s.error();
            } else if (*board == v) {
                outcome = QStringLiteral("not writable through the board; the board holds the "
                                         "file's value");
            } else {
                outcome = QStringLiteral("not writable through the board; the board holds %1, "
                                         "the file %2")
                              .arg(valueText(*board), valueText(v));
                if (firstProblem.isEmpty())
                    firstProblem = QStringLiteral("%1 is not writable through the board, and the "
                                                  "board holds %2, not the file's %3")
                                       .arg(reg.name, valueText(*board), valueText(v));
            }
            o.insert(QStringLiteral("verified"), board && *board == v);
            o.insert(QStringLiteral("file"), valueText(v));
        } else {
            const Session::WriteResult r = s.write(index, v);
            outcome = r.ok() ? QStringLiteral("ok") : r.reason;
            // False for a write that was refused. One that went out and read back differently
            // counts as written, with "verified" false.
            o.insert(QStringLiteral("written"), r.outcome != Session::Outcome::Refused);
            o.insert(QStringLiteral("verified"), r.ok());
            o.insert(QStringLiteral("problem"), r.reason);
            if (!r.ok() && firstProblem.isEmpty())
                firstProblem = r.reason;
        }
        // Taken from the session's bank and not from the file; the file's value stands under
        // "file" for the registers that are just compared.
        o.insert(QStringLiteral("value"), s.bank().valueText(index));
        if (const auto status = s.status(index))
            o.insert(QStringLiteral("status"), valueText(*status));
        rows << QStringList {reg.name, reg.addressText, s.bank().valueText(index), outcome};
        list << o;
        // A board that stopped answering is asked nothing more.
        if (s.endsSequence()) {
            // With five registers and silence at the second, i is 1 and three are left: 5 - 1 - 1.
            const int left = order.size() - i - 1;
            stopped = QStringLiteral("%1; load stopped there, %2 more register%3 not written")
                          .arg(s.error())
                          .arg(left)
                          .arg(left == 1 ? QString() : QStringLiteral("s"));
            break;
        }
    }
    // Printed before either throw, so the rows done so far are shown also for a load that stopped
    // or failed.
    if (json())
        printJson(list);
    else
        printTable(rows);
    // Comes before firstProblem: that the load broke off says more than a difference found on the
    // way.
    if (!stopped.isEmpty())
        throw Failure {kFailed, stopped};
    if (!firstProblem.isEmpty())
        throw Failure {kFailed, firstProblem};
    return 0;
}

int Run::diff()
{
    need(1);
    // Used just to parse the file. The board's values are in the session's own bank, so the two
    // sets do not mix.
    const chips::Bank reader(*m_chip);
    QString error;
    const auto values = reader.readFile(m_args[1], &error);
    if (!values)
        throw Failure {kFailed, error};
    // A file read with complaints is refused too, since a comparison with part of it could look
    // like agreement.
    if (!error.isEmpty())
        throw Failure {kFailed, error};
    Session &s = session();
    const QVector<int> failed = s.readAll();
    if (!failed.isEmpty())
        throw Failure {kFailed, s.error()};
    QList<QStringList> rows;
    QJsonArray list;
    for (int index : m_chip->readAllOrder) {
        // The values are indexed like the chip's registers. A register past their end has nothing
        // to be compared with and is passed over.
        if (index >= values->size())
            continue;
        // Dereferenced without a test: readAll has just reported no failure, and the loop follows
        // the chip's own read order.
        const quint32 board = *s.bank().value(index);
        const quint32 file = values->at(index);
        if (board == file)
            continue;
        const Register &reg = m_chip->registers[index];
        rows << QStringList {reg.name, QStringLiteral("board ") + valueText(board),
                             QStringLiteral("file ") + valueText(file)};
        QJsonArray fields;
        for (const Field *f : m_chip->fieldsOf(reg.name)) {
            const quint32 b = f->extract(board);
            const quint32 v = f->extract(file);
            // The register differs, but the row is wanted just for the fields that do. If the
            // difference lies in bits that belong to no field, the register's row stands alone.
            if (b == v)
                continue;
            // A setting's text with its number, such as "On (1)", or the bare number where the
            // field has no text for it.
            const auto shown = [f](quint32 x) {
                const QString text = f->text(x);
                return text.isEmpty() ? QString::number(x)
                                      : QStringLiteral("%1 (%2)").arg(text).arg(x);
            };
            rows << QStringList {QStringLiteral("  ") + fieldName(*f),
                                 QStringLiteral("board ") + shown(b),
                                 QStringLiteral("file ") + shown(v)};
            fields << QJsonObject {{QStringLiteral("field"), fieldName(*f)},
                                   {QStringLiteral("board"), qint64(b)},
                                   {QStringLiteral("file"), qint64(v)},
                                   {QStringLiteral("boardSetting"), f->text(b)},
                                   {QStringLiteral("fileSetting"), f->text(v)}};
        }
        list << QJsonObject {{QStringLiteral("register"), reg.name},
                             {QStringLiteral("board"), valueText(board)},
                             {QStringLiteral("file"), valueText(file)},
                             {QStringLiteral("fields"), fields}};
    }
    if (json())
        printJson(list);
    else if (rows.isEmpty())
        out() << "no difference\n";
    else
        printTable(rows);
    // Differences are a result and not a Failure, so run() prints no reason for them. In a session
    // runLines adds a line with the exit code.
    return rows.isEmpty() ? 0 : kFailed;
}

int Run::header()
{
    // The cli:: prefix picks the free function; the bare name would find this member. The lambda
    // reads the board when it is called, so a header made without calling it opens no port. Its
    // return type is written out because a deduced one would copy the bank.
    const HeaderOutcome done = cli::header(*m_chip, m_args.mid(1), [this]() -> const chips::Bank & {
        Session &s = session();
        if (!s.readAll().isEmpty())
            throw Failure {kFailed, s.error()};
        return s.bank();
    });
    // The text is the reason on a failure and the success message otherwise.
    if (done.code != 0)
        throw Failure {done.code, done.text};
    out() << done.text << '\n';
    return 0;
}

// Not in the help: the words the bash completion offers, one a line, without
// a board: "names commands", "names chips", and with --chip "names registers"
// and "names fields" (REG.FIELD).
int Run::names() const
{
    // value(1) is empty when the word is missing, which matches no branch and ends in the usage
    // line.
    const QString what = m_args.value(1);
    // Looked up here and not taken from m_chip, because exec calls this before checkCommand has
    // set it. Null, for no --chip or an unknown one, makes "registers" and "fields" end in the
    // usage line.
    const Chip *chip = chips::find(m_parser.value(m_chipOption));
    QStringList list;
    if (what == QLatin1String("commands") && m_args.size() == 2) {
        for (const CommandHelp &c : kCommands)
            list << QLatin1String(c.name);
    } else if (what == QLatin1String("chips") && m_args.size() == 2) {
        list = chips::names();
    } else if (what == QLatin1String("registers") && m_args.size() == 2 && chip) {
        for (const Register &r : chip->registers)
            list << r.name;
    } else if (what == QLatin1String("fields") && m_args.size() == 2 && chip) {
        for (const Register &r : chip->registers) {
            for (const Field *f : chip->fieldsOf(r.name))
                list << f->place()->reg + QLatin1Char('.') + f->key();
        }
    } else {
        throw Failure {kUsage,
                       QStringLiteral("usage: velbrook-cli [--chip NAME] names "
                                      "commands|chips|registers|fields")};
    }
    // Completion needs each word once, and different registers or fields can yield the same one.
    list.removeDuplicates();
    for (const QString &name : qAsConst(list))
        out() << name << '\n';
    return 0;
}

// Works from the chip's tables alone and never calls connectBoard, so it also runs with no board
// attached.
int Run::list()
{
    need(0);
    // A long list of settings is shown by its ends.
    constexpr int kSettingsShown = 256;
    QJsonArray registers;
    QList<QStringList> rows;
    for (int i = 0; i < m_chip->registers.size(); ++i) {
        const Register &r = m_chip->registers[i];
        QJsonArray fields;
        rows << QStringList {r.name, r.addressText,
                             QStringLiteral("%1, %2 byte%3")
                                 .arg(r.access)
                                 .arg(r.bytes)
                                 .arg(r.bytes == 1 ? "" : "s")};
        for (const Field *f : m_chip->fieldsOf(r.name)) {
            const auto place = f->place();
            const QString bits = QStringLiteral("[%1:%2]").arg(place->high).arg(place->low);
            // The full number. JSON gives it as "setting_count" beside at most 256 texts, so a
            // reader can tell that the list was cut.
            const int count = f->options.count();
            QJsonArray settings;
            for (int k = 0; k < qMin(count, kSettingsShown); ++k)
                settings << f->options.text(k);
            QJsonObject o {{QStringLiteral("field"), fieldName(*f)},
                           {QStringLiteral("caption"), f->caption.trimmed()},
                           {QStringLiteral("bits"), bits},
                           {QStringLiteral("units"), f->units()},
                           {QStringLiteral("setting_count"), count},
                           {QStringLiteral("settings"), settings}};
            fields << o;
            QString shown;
            if (count > 0) {
                QStringList texts;
                // Up to four settings are shown in full. With more, the first two and the last
                // remain: eight settings read "8 settings: a, b, ... h".
                for (int k = 0; k < qMin(count, 4); ++k)
                    texts << f->options.text(k);
                if (count > 4)
                    texts = QStringList {f->options.text(0), f->options.text(1),
                                         QStringLiteral("... ") + f->options.text(count - 1)};
                shown = QStringLiteral("%1 setting%2: %3")
                            .arg(count)
                            .arg(count == 1 ? "" : "s", texts.join(QStringLiteral(", ")));
            }
            rows << QStringList {QStringLiteral("  ") + fieldName(*f), bits, shown};
        }
        registers << QJsonObject {{QStringLiteral("register"), r.name},
                                  {QStringLiteral("address"), r.addressText},
                                  {QStringLiteral("access"), r.access},
                                  {QStringLiteral("bytes"), r.bytes},
                                  {QStringLiteral("fields"), fields}};
    }
    if (json())
        printJson(registers);
    else
        printTable(rows);
    return 0;
}

int Run::pins()
{
    need(0);
    if (json()) {
        QJsonArray list;
        for (const chips::BoardPin &p : m_board->pins)
            list << QJsonObject {{QStringLiteral("pin"), p.name},
                                 {QStringLiteral("role"), chips::roleText(p.role)},
                                 {QStringLiteral("number"), p.number},
                                 {QStringLiteral("what"), p.what}};
        QJsonObject o {{QStringLiteral("board"), m_board->name}, {QStringLiteral("pins"), list}};
        // The tachometer and the analog input are optional parts of a board. Their keys are
        // absent, not null, where the board has none.
        if (m_board->tachometer)
            o.insert(QStringLiteral("tachometer"),
                     QJsonObject {
                         {QStringLiteral("fg_pin"), m_board->tachometer->fgPin},
                         {QStringLiteral("pole_pairs"), m_board->tachometer->defaultPolePairs}});
        if (m_board->analog)
            o.insert(QStringLiteral("analog"),
                     QJsonObject {{QStringLiteral("pin"), m_board->analog->pin},
                                  {QStringLiteral("full_scale"), m_board->analog->fullScaleValue},
                                  {QStringLiteral("units"), m_board->analog->units}});
        printJson(o);
        return 0;
    }
    // Plain text says in words that there are no pins, where JSON gives an empty list.
    if (m_board->pins.isEmpty()) {
        out() << m_board->name << " uses no pin of the interface board of its own.\n";
        return 0;
    }
    QList<QStringList> rows;
    for (const chips::BoardPin &p : m_board->pins)
        rows << QStringList {p.name, chips::roleText(p.role), QString::number(p.number), p.what};
    printTable(rows);
    return 0;
}

// Returns a reference into the board's own list, or throws with the nearest pin names. Called
// before connectBoard, so a mistyped pin sends nothing.
const chips::BoardPin &Run::boardPin(const QString &typed) const
{
    if (const chips::BoardPin *p = m_board->findPin(typed))
        return *p;
    QStringList names;
    for (const chips::BoardPin &p : m_board->pins)
        names << p.name;
    throw Failure {
        kUsage,
        QStringLiteral("no pin \"%1\" on the %2 board%3")
            .arg(typed, m_board->name,
                 names.isEmpty() ? QStringLiteral(" (it has none)") : nearestText(typed, names))};
}

// The largest value allowed is the caller's choice. With 100 for a duty, "0x64" passes as 100 and
// "101" is refused.
quint32 Run::decimalArgument(const QString &text, const char *what, quint32 most) const
{
    const auto number = parseNumber(text, 10);
    if (!number || *number > most)
        throw Failure {kUsage,
                       QStringLiteral("\"%1\" is no %2: a decimal number (hexadecimal with 0x) "
                                      "from 0 to %3; nothing was sent.")
                           .arg(text, QLatin1String(what))
                           .arg(most)};
    // The cast loses nothing: the number is at most `most`, which is a quint32 itself.
    return quint32(*number);
}

int Run::pin()
{
    need(2);
    const chips::BoardPin &p = boardPin(m_args[1]);
    // Lower case from here on, so "HIGH" works too, and the output shows the action in this form.
    const QString action = m_args[2].toLower();
    const QStringList actions {QStringLiteral("high"),   QStringLiteral("low"),
                               QStringLiteral("read"),   QStringLiteral("input"),
                               QStringLiteral("output"), QStringLiteral("pullup")};
    if (!actions.contains(action))
        throw Failure {kUsage,
                       QStringLiteral("\"%1\": a pin goes high or low, is read, or is made an "
                                      "input, output or pullup")
                           .arg(m_args[2])};
    // The link alone is enough for pins. session() is not called, so the chip's start-up is not
    // sent and a board without registers works as well.
    connectBoard();
    chips::PinIo io(*m_link);
    const auto notSent = [] {
        return Failure {kFailed, QStringLiteral("the command did not go out")};
    };
    QJsonObject o {{QStringLiteral("pin"), p.name}, {QStringLiteral("number"), p.number}};
    QStringList row {p.name, QString::number(p.number)};
    if (action == QLatin1String("read")) {
        // One pin at most is read as an analog input, the one that the board's analog entry names.
        // The others give a digital level.
        const bool analog = m_board->analog && m_board->analog->pin == p.number;
        if (analog) {
            const auto a = io.readAnalog(*m_board->analog);
            if (!a)
                throw Failure {kFailed,
                               QStringLiteral("%1: no reading came from the board").arg(p.name)};
            // Three views of one reading: the converter's count, the voltage at the pin and the
            // value in the board's own units.
            o.insert(QStringLiteral("value"), a->count);
            o.insert(QStringLiteral("volts"), a->pinVolts);
            o.insert(QStringLiteral("reading"), a->value);
            o.insert(QStringLiteral("units"), m_board->analog->units);
            row << QString::number(a->count) << QStringLiteral("%1 V").arg(a->pinVolts, 0, 'f', 3)
                << QStringLiteral("%1 %2").arg(a->value, 0, 'f', 3).arg(m_board->analog->units);
        } else {
            const auto value = io.read(p.number);
            if (!value)
                throw Failure {kFailed,
                               QStringLiteral("%1: no reading came from the board").arg(p.name)};
            o.insert(QStringLiteral("value"), *value);
            row << QString::number(*value);
        }
    } else if (action == QLatin1String("high") || action == QLatin1String("low")) {
        const bool high = action == QLatin1String("high");
        // The mode goes first, and when it fails the || keeps the level from being sent.
        if (!io.setMode(p.number, protocol::OUTPUT) || !io.drive(p.number, high))
            throw notSent();
        o.insert(QStringLiteral("level"), high ? 1 : 0);
        row << action;
    } else {
        // The word has been checked against the list above, so what is neither input nor output
        // here is "pullup".
        const int mode = action == QLatin1String("input") ? protocol::INPUT
            : action == QLatin1String("output")           ? protocol::OUTPUT
                                                          : protocol::INPUT_PULLUP;
        if (!io.setMode(p.number, mode))
            throw notSent();
        o.insert(QStringLiteral("mode"), action);
        row << action;
    }
    if (json())
        printJson(o);
    else
        printTable({row});
    return 0;
}

int Run::pwm()
{
    // "pwm PWM off" has three words and "pwm PWM 20000 50" has four. Three words with something
    // else than "off" fall through to need(3), which throws the usage line.
    if (m_args.size() == 3 && m_args[2].compare(QLatin1String("off"), Qt::CaseInsensitive) == 0) {
        const chips::BoardPin &p = boardPin(m_args[1]);
        connectBoard();
        if (!chips::PinIo(*m_link).stopPwm(p.number))
            throw Failure {kFailed, QStringLiteral("the command did not go out")};
        if (json())
            printJson(QJsonObject {{QStringLiteral("pin"), p.name},
                                   {QStringLiteral("number"), p.number},
                                   {QStringLiteral("pwm"), QStringLiteral("off")}});
        else
            printTable({{p.name, QString::number(p.number), QStringLiteral("off")}});
        return 0;
    }
    need(3);
    const chips::BoardPin &p = boardPin(m_args[1]);
    // Both numbers are checked before connectBoard, so a duty of 101 leaves the pin as it was.
    const quint32 frequency = decimalArgument(m_args[2], "frequency", protocol::kMaxFieldValue);
    const quint32 duty = decimalArgument(m_args[3], "duty", 100);
    connectBoard();
    chips::PinIo io(*m_link);
    // The pin is made an output before PWM starts on it. A failed first step skips the second.
    if (!io.setMode(p.number, protocol::OUTPUT)
        || !io.startPwm(p.number, qint64(frequency), qint64(duty), m_board->pwmFlag))
        throw Failure {kFailed, QStringLiteral("the command did not go out")};
    if (json())
        printJson(QJsonObject {{QStringLiteral("pin"), p.name},
                               {QStringLiteral("number"), p.number},
                               {QStringLiteral("frequency"), qint64(frequency)},
                               {QStringLiteral("duty"), qint64(duty)}});
    else
        printTable({{p.name, QString::number(p.number), QStringLiteral("%1 Hz").arg(frequency),
                     QStringLiteral("%1 %").arg(duty)}});
    return 0;
}

int Run::tach()
{
    // With more than one argument need(1) cannot pass, so it throws the usage line. No argument at
    // all is allowed.
    if (m_args.size() > 2)
        need(1);
    if (!m_board->tachometer)
        throw Failure {kUsage,
                       QStringLiteral("the %1 board has no FG tachometer").arg(m_board->name)};
    const int polePairs = m_args.size() == 2
        ? int(decimalArgument(m_args[1], "pole pair count", 1000))
        : m_board->tachometer->defaultPolePairs;
    // decimalArgument lets 0 through, and the speed cannot be worked out for a motor without pole
    // pairs.
    if (polePairs < 1)
        throw Failure {kUsage, QStringLiteral("a motor has at least one pole pair")};
    const int fg = m_board->tachometer->fgPin;
    connectBoard();
    chips::PinIo io(*m_link);
    // The pin becomes an input before the capture starts, so that the board does not drive the
    // line it is to listen to.
    if (!io.setMode(fg, protocol::INPUT) || !io.startFgCapture(fg))
        throw Failure {kFailed, QStringLiteral("the command did not go out")};
    // The period is asked for once, so the board first gets its 200 ms to measure one.
    Timing::pause(kFirstFgPeriod);
    const auto period = io.fgPeriod();
    if (!period)
        throw Failure {kFailed, QStringLiteral("no FG period came from the board")};
    const chips::PinIo::Speed speed = chips::PinIo::speed(*period, polePairs);
    if (json())
        printJson(QJsonObject {{QStringLiteral("period_us"), speed.periodUs},
                               {QStringLiteral("hz"), speed.hz},
                               {QStringLiteral("rpm"), speed.rpm},
                               {QStringLiteral("pole_pairs"), polePairs}});
    else
        printTable({{QStringLiteral("period"), QStringLiteral("%1 us").arg(speed.periodUs)},
                    {QStringLiteral("frequency"), QStringLiteral("%1 Hz").arg(speed.hz)},
                    {QStringLiteral("speed"), QStringLiteral("%1 RPM").arg(speed.rpm)}});
    return 0;
}

int Run::raw()
{
    // Without a command text need(1) always throws here. More than one word is fine, as they are
    // joined below.
    if (m_args.size() < 2)
        need(1);
    // "E 1 10 19 0" or its words given separately.
    const QStringList words
        = m_args.mid(1).join(QLatin1Char(' ')).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Gives either the command to send or the reason against it, and is asked before the link is
    // made.
    const protocol::RawCommand raw = protocol::checkRawCommand(words);
    if (!raw.command)
        throw Failure {kUsage, raw.refusal};
    connectBoard();
    // Bytes left over from earlier traffic would otherwise be counted as reply lines of this
    // command.
    m_link->discardInput();
    if (!m_link->Send(*raw.command))
        throw Failure {kFailed, QStringLiteral("the command did not go out")};
    // Exactly the lines the command is answered with, each within the
    // reply time-out; nothing is waited for after the last.
    const int expected = raw.replyLines;
    QJsonArray list;
    QString missing;
    // Does not run for a command without a reply; JSON then shows an empty "reply" list.
    for (int i = 0; i < expected; ++i) {
        const QByteArray line = m_link->ReadLine();
        // An empty line means that the time-out passed. The loop ends at the first one, since
        // waiting for the others would cost a time-out each.
        if (line.isEmpty()) {
            missing = QStringLiteral("reply line %1 of %2 did not come from the board")
                          .arg(i + 1)
                          .arg(expected);
            break;
        }
        list << QString::fromLatin1(protocol::lineText(line));
        if (!json())
            out() << protocol::lineText(line) << '\n';
    }
    // The lines that did arrive are printed before the Failure. Plain text has shown them one by
    // one already.
    if (json())
        printJson(QJsonObject {{QStringLiteral("reply"), list}});
    if (!missing.isEmpty())
        throw Failure {kFailed, missing};
    return 0;
}

// A session line's words, split as a shell splits simple lines: at blanks,
// with double or single quotes grouping blanks into one word.
QStringList splitLine(const QString &line)
{
    // `raw "E 1 10 19 0"` gives two words, raw and E 1 10 19 0. A quote may also start inside a
    // word: `a"b c"d` is the one word ab cd.
    QStringList words;
    QString word;
    // Kept apart from the text of the word, so that "" counts as an empty word and is not lost.
    bool inWord = false;
    // Null outside quotes, otherwise the character that closes them. The other kind of quote is
    // plain text in between.
    QChar quote;
    for (const QChar c : line) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                word += c;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            inWord = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            // Several blanks in a row end one word and add no empty ones.
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (!quote.isNull())
        throw Failure {kUsage, QStringLiteral("a %1 quote is not closed").arg(quote)};
    // The last word has no blank after it to end it.
    if (inWord)
        words << word;
    return words;
}

// Runs a file's commands on this same Run object. Problems of single lines are reported here and
// not thrown; the return value is the first nonzero code, or 0, also for a file without commands.
int Run::runLines()
{
    need(1);
    // A copy is needed: runLine replaces m_args with the words of each line.
    const QString path = m_args[1];
    QFile file;
    // The comma expression sets the name and then opens the file. "-" takes standard input
    // instead.
    const bool opened = path == QLatin1String("-")
        ? file.open(stdin, QIODevice::ReadOnly)
        : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened)
        throw Failure {kFailed, QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
    QTextStream in(&file);
    const bool keepGoing = m_parser.isSet(m_keepGoingOption);
    int first = 0;
    QString text;
    // Blank lines and comments are counted too, so the number in a message is the line's number in
    // the file.
    for (int number = 1; in.readLineInto(&text); ++number) {
        const QString line = text.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The last log entry before this line, so that endedOnSilence looks at the line's own
        // traffic. Before there is a link, 0 stands for the start of the log.
        const quint64 mark = m_link ? m_link->traffic()->lastNumber() : 0;
        int code = 0;
        try {
            code = runLine(splitLine(line));
            // A handler can end with a code and no Failure, as diff does when it finds
            // differences. Without this message the line would leave nothing on standard error.
            if (code != 0) {
                out().flush();
                err() << "velbrook-cli: line " << number << ": " << m_args.first()
                      << " ended with exit code " << code << '\n';
            }
        } catch (const Failure &failure) {
            code = failure.code;
            out().flush();
            err() << "velbrook-cli: line " << number << ": " << failure.reason << '\n';
        }
        // Flushed after each line, so a program reading the output through a pipe gets a line's
        // result before the next one runs.
        out().flush();
        err().flush();
        if (code == 0)
            continue;
        if (first == 0)
            first = code;
        // --keep-going passes over failures of single lines, but not over a link or start-up that
        // failed or a board that fell silent: the lines after it would just wait for their
        // time-outs.
        if (!keepGoing || m_linkFailed || endedOnSilence(mark))
            break;
    }
    return first;
}

bool Run::endedOnSilence(quint64 mark) const
{
    // The line failed before a link was needed, so the board has not been asked anything yet.
    if (!m_link)
        return false;
    if (m_link->lost())
        return true;
    const QVector<TrafficLog::Entry> entries = m_link->traffic()->since(mark);
    // Nothing was sent or received since the mark, as for a wrong command line. That says nothing
    // about the board, and the session may go on.
    if (entries.isEmpty())
        return false;
    // Just the last entry counts. A time-out that was followed by an answer shows a board that is
    // still there.
    const TrafficLog::Kind last = entries.last().kind;
    return last == TrafficLog::Kind::Timeout || last == TrafficLog::Kind::Error
        || last == TrafficLog::Kind::Lost;
}

int Run::runLine(const QStringList &words)
{
    // Reset before the parsing, so that a line that fails early does not keep the setting of the
    // one before.
    m_lineJson = false;
    // A fresh parser for each line. It knows the full set of options, so that one which does not
    // belong on a line gets its own message below and not "unknown option".
    QCommandLineParser parser;
    parser.addOptions({m_chipOption, m_portOption, m_demoOption, m_jsonOption, m_traceOption,
                       m_deviceOption, m_settleOption, m_timeoutOption, m_keepGoingOption,
                       m_helpOption, m_versionOption});
    if (!parser.parse(QStringList {QStringLiteral("velbrook-cli")} + words))
        throw Failure {kUsage, parser.errorText()};
    // The connection's options are the run's: a line cannot change them.
    if (parser.isSet(m_chipOption) && parser.value(m_chipOption) != m_parser.value(m_chipOption))
        throw Failure {kUsage,
                       QStringLiteral("--chip %1: the run is on %2; nothing was sent")
                           .arg(parser.value(m_chipOption), m_parser.value(m_chipOption))};
    // The options other than --chip and --json. They shape the link, which the lines share, or the
    // run as a whole.
    for (const QCommandLineOption *option :
         {&m_portOption, &m_demoOption, &m_traceOption, &m_deviceOption, &m_settleOption,
          &m_timeoutOption, &m_keepGoingOption, &m_helpOption, &m_versionOption}) {
        if (parser.isSet(*option))
            throw Failure {kUsage,
                           QStringLiteral("--%1 belongs to the run's command line, not to a "
                                          "line; nothing was sent")
                               .arg(option->names().last())};
    }
    m_lineJson = parser.isSet(m_jsonOption);
    // From here on the handlers, need() and the messages see this line's command and arguments.
    m_args = parser.positionalArguments();
    if (m_args.isEmpty())
        throw Failure {kUsage, QStringLiteral("no command given")};
    const QString name = m_args.first();
    // Tested before the table lookup, since these names do have rows and would pass checkCommand.
    if (name == QLatin1String("ports") || name == QLatin1String("identify")
        || name == QLatin1String("run"))
        throw Failure {kUsage,
                       QStringLiteral("%1 is not a session's line: the session's board is "
                                      "found once for the run; nothing was sent")
                           .arg(name)};
    const CommandHelp *command = findCommand(name);
    if (!command && name == QLatin1String("names"))
        return names();
    // Done for each line, as the run's own check was made for the command "run" and not for this
    // one.
    checkCommand(command);
    return dispatch();
}

} // namespace

// The entry point for the program. Failure ends here; an exception of another type would pass
// through to the caller.
int run(const QStringList &arguments)
{
    int code = 0;
    try {
        // Lives inside the try block, so the session and the link are destroyed before a reason is
        // printed or the code returned.
        Run run(arguments);
        code = run.exec();
    } catch (const Failure &failure) {
        // Standard output is flushed first, so that results printed before the failure come ahead
        // of its reason when both go to one terminal.
        out().flush();
        err() << "velbrook-cli: " << failure.reason << '\n';
        code = failure.code;
    }
    out().flush();
    err().flush();
    return code;
}

} // namespace cli
