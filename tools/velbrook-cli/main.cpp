// velbrook-cli: read and write the chips' registers from scripts, over the
// same link as the windows (search, handshake, verification), never opening
// a window or a dialog.

#include "cli.h"

#include <QCoreApplication>
#include <QLoggingCategory>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velbrook-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELBROOK_VERSION));
    // Standard error carries the one-line reason and the --trace log only.
    QLoggingCategory::setFilterRules(
        QStringLiteral("velbrook.*.debug=false\nvelbrook.*.info=false"));
    return cli::run(QCoreApplication::arguments());
}
