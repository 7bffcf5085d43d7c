#include "bench.h"

#include "connectiondialog.h"
#include "devicewindow.h"
#include "timing.h"

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// Every test program keeps its settings (window sizes, recent register
// files) in a folder of its own that goes with it: no test reads or writes
// the user's, and programs running side by side do not share them. Set
// before anything opens the settings, since they keep the folder they found
// first; a program the test starts inherits it.
void isolateSettings()
{
    static QTemporaryDir folder;
    static bool done = false;
    if (done)
        return;
    done = true;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.path()));
    // The program's own names; without an organisation nothing is kept.
    if (QCoreApplication::organizationName().isEmpty())
        QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
}
Q_COREAPP_STARTUP_FUNCTION(isolateSettings)

} // namespace

Bench::Bench() : m_previous(LinkEnvironment::current())
{
    installFastTiming();
    install();
    isolateSettings();
    // Each test starts from no settings, whatever the one before remembered.
    QSettings settings;
    settings.clear();
    settings.sync();
}

Bench::~Bench()
{
    // A device window a test leaves open would outlive this bench while its
    // link still asks the connection question through it: it closes here,
    // through its own close handling, and goes with the test's deferred
    // deletions.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *widget : windows) {
        auto *window = qobject_cast<DeviceWindow *>(widget);
        if (window && window->testAttribute(Qt::WA_DeleteOnClose))
            window->close();
    }
    LinkEnvironment::install(m_previous);
}

void Bench::install()
{
    LinkEnvironment env;
    env.lister = hub.lister();
    env.factory = hub.factory();
    env.boardKinds << radioBoardKind();
    env.ask = [this](const QString &report) {
        m_questions << report;
        if (m_whileAsking)
            m_whileAsking();
        if (m_realDialog)
            return ConnectionDialog::ask(report);
        return m_answers.isEmpty() ? ConnectionChoice::DummyMode : m_answers.takeFirst();
    };
    LinkEnvironment::install(env);
}

void Bench::useRealDialog()
{
    m_realDialog = true;
}

std::shared_ptr<sim::VirtualBoard> Bench::addBoard(const QString &port, const QString &description)
{
    return addBoard(port, description, std::make_unique<sim::InterfaceFirmware>());
}

std::shared_ptr<sim::VirtualBoard> Bench::addBoard(const QString &port, const QString &description,
                                                   std::unique_ptr<sim::Firmware> firmware)
{
    auto board = std::make_shared<sim::VirtualBoard>(std::move(firmware));
    hub.addPort(port, description, QStringLiteral("USB VID:PID=2341:0043 LOCATION=") + port, board);
    return board;
}

void installFastTiming()
{
    static bool installed = false;
    if (!installed) {
        Timing::install(Timing::fast());
        installed = true;
    }
}
