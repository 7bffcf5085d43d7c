// velbrook-board: a virtual interface board on a pseudo-terminal, for manual
// runs and end-to-end tests. The first line of output is the terminal's path;
// "velbrook --port PATH" then finds the board like a real one.

#include "chipmodels.h"
#include "interfacefirmware.h"
#include "ptyserver.h"
#include "radiofirmware.h"
#include "registertoolfirmware.h"
#include "virtualboard.h"

#ifdef VELBROOK_HAVE_AVRBOARD
#include "avrptyserver.h"
#endif

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <pthread.h>

namespace {

// Matches the kind exactly and in this letter case, and returns null for an unknown one; main
// turns that into the message that lists the accepted names.
std::unique_ptr<sim::Firmware> makeFirmware(const QString &kind)
{
    if (kind == QLatin1String("interface"))
        return std::make_unique<sim::InterfaceFirmware>();
    if (kind == QLatin1String("register-tool"))
        return std::make_unique<sim::RegisterToolFirmware>();
    if (kind == QLatin1String("radio"))
        return std::make_unique<sim::RadioFirmware>();
    return nullptr;
}

// Returns the exit code 1 so that a caller can report and leave in one return statement. The
// message goes to standard error, because standard output begins with the terminal's path.
int failWith(const QString &message)
{
    std::fprintf(stderr, "velbrook-board: %s\n", qPrintable(message));
    return 1;
}

// The names for the message about an unknown --chip, joined with commas, or "none yet" when the
// list of models is empty.
QString chipNames()
{
    QStringList names;
    for (const sim::ChipModel &model : sim::chipModels())
        names.append(model.name);
    return names.isEmpty() ? QStringLiteral("none yet") : names.join(QStringLiteral(", "));
}

// Blocks SIGINT and SIGTERM before any server thread starts, so that only
// sigwait() takes them, and waits for one.
sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // A new thread inherits the signal mask of the thread that creates it, so this call has to
    // come before the server's start().
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return set;
}

void announce(const QString &path)
{
    std::printf("%s\n", qPrintable(path));
    // Standard output is block-buffered when it goes to a pipe. Without the flush a program
    // waiting for the path would not get it, since this process goes on to sleep in sigwait().
    std::fflush(stdout);
}

#ifdef VELBROOK_HAVE_AVRBOARD
// Needs this order: the signals are blocked before start() creates the simulation thread, and the
// path is announced only when start() has succeeded and the terminal exists.
int serveSimulatedMcu(const QString &elf, const QStringList &chips)
{
    const sigset_t stopSet = stopSignals();
    AvrPtyServer server;
    if (!server.start(elf, chips))
        return failWith(server.errorString());
    announce(server.path());
    int signal = 0;
    // A signal that came after the mask was set stays pending and is taken here at once, so an
    // early Ctrl+C still ends the run.
    sigwait(&stopSet, &signal);
    server.stop();
    return 0;
}
#endif

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velbrook-board"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELBROOK_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serves a virtual interface board on a pseudo-terminal and prints its path."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption firmwareOption(
        QStringLiteral("firmware"),
        QStringLiteral("The board's firmware: interface, register-tool or radio, or the path of "
                       "the interface firmware's .elf to run on a simulated ATmega328P."),
        QStringLiteral("kind"), QStringLiteral("interface"));
    const QCommandLineOption logOption(
        QStringLiteral("log"),
        QStringLiteral("Print each command the board decodes as it arrives."));
    const QCommandLineOption paceOption(
        QStringLiteral("pace"),
        QStringLiteral("Take the wire time of a 38400-baud line for every byte."));
    const QCommandLineOption fgOption(
        QStringLiteral("fg-period"),
        QStringLiteral("The FG period in microseconds that \"T\" reports."), QStringLiteral("us"));
    const QCommandLineOption chipOption(
        QStringLiteral("chip"),
        QStringLiteral("Attach a chip model to the interface board (repeatable)."),
        QStringLiteral("name"));
    const QCommandLineOption dataRateOption(
        QStringLiteral("data-rate"),
        QStringLiteral("Packets a second the radio receives in receive mode, each printed as a "
                       "\"Data:\" line; 0 fills the line (radio firmware)."),
        QStringLiteral("lines"));
    parser.addOptions(
        {firmwareOption, logOption, paceOption, fgOption, chipOption, dataRateOption});
    // Handles --help, --version and unknown options itself by ending the process, so the code
    // below sees only a command line that parsed.
    parser.process(app);

    const QString kind = parser.value(firmwareOption);
    // The suffix decides before makeFirmware() sees the text. On this path only the --chip values
    // are passed on to the server.
    if (kind.endsWith(QLatin1String(".elf"))) {
#ifdef VELBROOK_HAVE_AVRBOARD
        return serveSimulatedMcu(kind, parser.values(chipOption));
#else
        return failWith(QStringLiteral("built without simavr: no .elf firmware"));
#endif
    }
    std::unique_ptr<sim::Firmware> firmware = makeFirmware(kind);
    if (!firmware)
        return failWith(
            QStringLiteral("unknown firmware \"%1\" (interface, register-tool, radio)").arg(kind));

    // Borrowed from the firmware pointer, and null for the other kinds. It is used only before the
    // firmware is moved into the board further down.
    auto *interfaceBoard = dynamic_cast<sim::InterfaceFirmware *>(firmware.get());
    if (parser.isSet(dataRateOption)) {
        auto *radio = dynamic_cast<sim::RadioFirmware *>(firmware.get());
        bool ok = false;
        const double rate = parser.value(dataRateOption).toDouble(&ok);
        if (!radio)
            return failWith(QStringLiteral("--data-rate needs the radio firmware"));
        // Written as a negated comparison so that "nan", which converts without an error, is
        // refused too; rate < 0 would let it through.
        if (!ok || !(rate >= 0))
            return failWith(QStringLiteral("--data-rate takes lines a second, 0 or more"));
        radio->setDataRate(rate);
    }
    // From here on, a set --fg-period or --chip means that interfaceBoard is not null; the two
    // blocks below rely on it.
    if (!interfaceBoard && (parser.isSet(fgOption) || parser.isSet(chipOption)))
        return failWith(QStringLiteral("--fg-period and --chip need the interface firmware"));
    if (parser.isSet(fgOption)) {
        bool ok = false;
        // toUInt() fails on "-1" and "12.5" and on numbers too large for the type, while 0 is
        // accepted.
        const uint period = parser.value(fgOption).toUInt(&ok);
        if (!ok)
            return failWith(QStringLiteral("--fg-period takes microseconds as a whole number"));
        interfaceBoard->setFgPeriod(period);
    }
    for (const QString &name : parser.values(chipOption)) {
        const auto model = sim::findChipModel(name);
        if (!model)
            return failWith(
                QStringLiteral("no chip model \"%1\" (known: %2)").arg(name, chipNames()));
        model->install(*interfaceBoard);
    }

    auto board = std::make_shared<sim::VirtualBoard>(std::move(firmware));
    board->setWirePacing(parser.isSet(paceOption));
    if (parser.isSet(logOption)) {
        board->setCommandListener([](const sim::ReceivedCommand &command) {
            std::printf("%s%s\n", qPrintable(command.text()),
                        command.malformed ? "  (malformed)" : "");
            std::fflush(stdout);
        });
    }

    const sigset_t stopSet = stopSignals();
    sim::PtyServer server(board);
    if (!server.start())
        return failWith(
            QStringLiteral("cannot open a pseudo-terminal: %1").arg(server.errorString()));
    announce(server.path());

    int signal = 0;
    sigwait(&stopSet, &signal);
    server.stop();
    return 0;
}
