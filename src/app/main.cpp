/*
 * Parses the command line first, and ends there for help, version or a mistake. Otherwise it
 * installs the link environment before any window can be created. In demo mode the launcher gets
 * wrapped dispatch rows instead of the plain ones.
 */
#include "choose_device.h"
#include "connectiondialog.h"
#include "demo.h"
#include "dispatch.h"
#include "linkenvironment.h"
#include "options.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QList<DeviceEntry> dispatch = deviceDispatch();
    QStringList names;
    for (const DeviceEntry &entry : qAsConst(dispatch))
        names << entry.name;

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    Options options;
    const int exitCode = parseOptions(arguments, names, &options);
    if (exitCode >= 0)
        return exitCode;

    Q_INIT_RESOURCE(test_rc);
    QApplication app(argc, argv);
    // Where the settings live: ~/.config/Korvane/velbrook.conf.
    QApplication::setOrganizationName(QStringLiteral("Korvane"));
    QApplication::setApplicationName(QStringLiteral("velbrook"));
    QApplication::setApplicationVersion(QStringLiteral(VELBROOK_VERSION));

    LinkEnvironment environment = LinkEnvironment::system(options.ports);
    environment.ask = &ConnectionDialog::ask;
    LinkEnvironment::install(environment);

    // Declared before the launcher and so destroyed after it: the wrapped rows hold a pointer to
    // this object.
    Demo demo;
    if (options.demo)
        dispatch = demo.wrap(dispatch, environment.ask);

    Choose_Device launcher(dispatch);
    launcher.show();
    if (!options.open.isEmpty()) {
        const QString name = options.open;
        // The zero delay holds the pick back until app.exec() runs the event loop.
        QTimer::singleShot(0, &launcher, [&launcher, name] { launcher.select(name); });
    }
    return app.exec();
}
