/*
 * Turns the raw argument list into an Options value or an exit code. withoutQtOptions first asks
 * qtOption about the arguments and drops those Qt will read, with their values, because the parser
 * would reject them as unknown. parseOptions then parses what is left, answers help and version,
 * and checks the window name against the list it was given. No state is kept between calls.
 */
#include "options.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <memory>

namespace {

struct QtOption
{
    const char *name;
    bool takesValue;
};

// The options QGuiApplication and QApplication read, on every platform and
// on X11.
constexpr QtOption kQtOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowicon", true},
    {"qwindowtitle", true},
    {"session", true},
    {"style", true},
    {"stylesheet", true},
    {"qmljsdebugger", true},
    {"display", true},
    {"geometry", true},
    {"title", true},
    {"name", true},
    {"visual", true},
    {"dialogs", true},
    {"reverse", false},
    {"widgetcount", false},
    {"testability", false},
    {"nograb", false},
    {"dograb", false},
};

// Qt reads "-style fusion", "--style fusion" and "-style=fusion" alike.
const QtOption *qtOption(const QString &argument, bool *valueAttached)
{
    if (!argument.startsWith(QLatin1Char('-')))
        return nullptr;
    // "--style=fusion" loses both dashes here and is then cut at the equals sign to "style", with
    // valueAttached true; a bare "-" leaves an empty name, which matches no entry.
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    const int equals = name.indexOf(QLatin1Char('='));
    *valueAttached = equals >= 0;
    if (*valueAttached)
        name.truncate(equals);
    for (const QtOption &option : kQtOptions) {
        // A flag with a value attached, such as "-reverse=1", is not taken as Qt's and stays in
        // the list for the parser to judge.
        if (name == QLatin1String(option.name))
            return option.takesValue || !*valueAttached ? &option : nullptr;
    }
    return nullptr;
}

} // namespace

QStringList withoutQtOptions(const QStringList &arguments)
{
    QStringList rest;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // QCommandLineParser::parse skips the first element, so the name has to stay in place.
        if (i == 0) { // the program's name
            rest << argument;
            continue;
        }
        if (argument == QLatin1String("--")) { // the rest is the program's
            // mid(i) keeps the "--" itself, so the parser still takes what follows as positional:
            // "-- -style" ends in the unexpected argument error.
            rest << arguments.mid(i);
            break;
        }
        bool valueAttached = false;
        const QtOption *option = qtOption(argument, &valueAttached);
        if (!option) {
            rest << argument;
            continue;
        }
        // For "-style fusion --demo" this skips "fusion", and "--demo" is looked at next; a value
        // missing at the end just ends the loop.
        if (option->takesValue && !valueAttached)
            ++i; // its value
    }
    return rest;
}

int parseOptions(const QStringList &arguments, const QStringList &windowNames, Options *options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Bench tool for Korvane chips on their evaluation boards.\n"
                       "Without options it starts the launcher: pick a board in its list.\n"
                       "Qt's standard options (-platform, -style, -qwindowgeometry, -reverse, ...) "
                       "work as in every Qt program."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("Try this serial port first in every board search, as an interface board; "
                       "tcp://HOST:PORT reaches a board served over the network (ser2net). "
                       "Repeatable."),
        QStringLiteral("PATH"));
    const QCommandLineOption open(QStringLiteral("open"),
                                  QStringLiteral("Open a device window at start, by its name: %1.")
                                      .arg(windowNames.join(QStringLiteral(", "))),
                                  QStringLiteral("NAME"));
    const QCommandLineOption demo(
        QStringLiteral("demo"),
        QStringLiteral("Every window finds a virtual board carrying its own chip."));
    parser.addOption(port);
    parser.addOption(open);
    parser.addOption(demo);

    // parse() reports a mistake through its result, where process() would end the program itself
    // and need an application object.
    if (!parser.parse(withoutQtOptions(arguments))) {
        std::fprintf(stderr, "velbrook: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        // The help text names the program through the application object.
        int argc = 1;
        char name[] = "velbrook";
        char *argv[] = {name, nullptr};
        // QCoreApplication keeps a reference to argc and uses argv, so both are declared before it
        // and outlive it.
        std::unique_ptr<QCoreApplication> core;
        if (!QCoreApplication::instance())
            core = std::make_unique<QCoreApplication>(argc, argv);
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
    // The name must match exactly, including case. *options is already filled here, so a caller
    // may rely on it only when -1 comes back.
    if (parser.isSet(open) && !windowNames.contains(options->open)) {
        std::fprintf(stderr, "velbrook: no device window is named \"%s\"; known names: %s\n",
                     qPrintable(options->open), qPrintable(windowNames.join(QStringLiteral(", "))));
        return 2;
    }
    return -1;
}
