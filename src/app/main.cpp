#include "choose_device.h"
#include "connectiondialog.h"
#include "demo.h"
#include "dispatch.h"
#include "linkenvironment.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <cstdio>

namespace {

struct Options
{
    QStringList ports;
    QString open;
    bool demo = false;
};

// Options are read before the application exists, so --help and --version
// work without a display.
int parseOptions(int argc, char *argv[], const QStringList &names, Options *options)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Bench tool for Korvane chips on their evaluation boards.\n"
                       "Without options it starts the launcher: pick a board in its list."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("Try this serial port first in every board search, as an interface board. "
                       "Repeatable."),
        QStringLiteral("PATH"));
    const QCommandLineOption open(QStringLiteral("open"),
                                  QStringLiteral("Open a device window at start, by its name: %1.")
                                      .arg(names.join(QStringLiteral(", "))),
                                  QStringLiteral("NAME"));
    const QCommandLineOption demo(
        QStringLiteral("demo"),
        QStringLiteral("Every window finds a virtual board carrying its own chip."));
    parser.addOption(port);
    parser.addOption(open);
    parser.addOption(demo);

    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "velbrook: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        QCoreApplication core(argc, argv); // the help text names the program through it
        QCoreApplication::setApplicationName(QStringLiteral("velbrook"));
        std::printf("%s", qPrintable(parser.helpText()));
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("velbrook %s\n", VELBROOK_VERSION);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "velbrook: unexpected argument \"%s\"\n",
                     qPrintable(parser.positionalArguments().first()));
        return 2;
    }
    options->ports = parser.values(port);
    options->open = parser.value(open);
    options->demo = parser.isSet(demo);
    if (parser.isSet(open) && !names.contains(options->open)) {
        std::fprintf(stderr, "velbrook: no device window is named \"%s\"; known names: %s\n",
                     qPrintable(options->open), qPrintable(names.join(QStringLiteral(", "))));
        return 2;
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QList<DeviceEntry> dispatch = deviceDispatch();
    QStringList names;
    for (const DeviceEntry &entry : qAsConst(dispatch))
        names << entry.name;

    Options options;
    const int exitCode = parseOptions(argc, argv, names, &options);
    if (exitCode >= 0)
        return exitCode;

    Q_INIT_RESOURCE(test_rc);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velbrook"));
    QApplication::setApplicationVersion(QStringLiteral(VELBROOK_VERSION));

    LinkEnvironment environment = LinkEnvironment::system(options.ports);
    environment.ask = &ConnectionDialog::ask;
    LinkEnvironment::install(environment);

    Demo demo;
    if (options.demo)
        dispatch = demo.wrap(dispatch, environment.ask);

    Choose_Device launcher(dispatch);
    launcher.show();
    if (!options.open.isEmpty()) {
        const QString name = options.open;
        QTimer::singleShot(0, &launcher, [&launcher, name] { launcher.select(name); });
    }
    return app.exec();
}
