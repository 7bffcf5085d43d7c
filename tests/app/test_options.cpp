// The command line: Qt's standard options go to Qt, the program's own
// options still work beside them, and --help and --version need no display.

#include "options.h"

#include <QProcess>
#include <QtTest>

namespace {

// The values --open may take in these tests. A name outside the list, such as QX0000, must be
// refused.
const QStringList kNames {QStringLiteral("QM5360"), QStringLiteral("QR7580")};

// Empty parts are skipped, so an empty line gives an empty list, as the "only Qt's" row needs.
// There is no quoting: an option's value in a row cannot contain a blank.
QStringList words(const QString &line)
{
    return line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The environment of a desktop session without any display.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM has to go too: if the test run itself sets it to offscreen, the program
    // would inherit it and the test could not show that no display is needed.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    return env;
}

} // namespace

// The first two tests call the parser in this process, the last two start the built program. Each
// _data slot fills the table whose rows Qt Test feeds, one at a time, to the slot of the same
// name.
class TestOptions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void qtOptionsBesideOwnOnes_data();
    void qtOptionsBesideOwnOnes();
    void mistakesStillFail_data();
    void mistakesStillFail();
    void helpAndVersionNeedNoDisplay_data();
    void helpAndVersionNeedNoDisplay();
    void programRunsWithQtOptions_data();
    void programRunsWithQtOptions();
};

void TestOptions::qtOptionsBesideOwnOnes_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("ownOptions"); // what the program's parser sees
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QString>("open");
    QTest::addColumn<bool>("demo");

    const QStringList none;
    const QStringList pty {QStringLiteral("/dev/pts/3")};
    QTest::newRow("-style") << "-style fusion --demo"
                            << "--demo" << none << "" << true;
    // With the value joined by an equals sign only one word is removed, and QM5360 before it stays
    // the value of --open.
    QTest::newRow("-style=") << "--open QM5360 -style=fusion"
                             << "--open QM5360" << none << "QM5360" << false;
    // Two dashes are accepted as well: --style must be taken out with its value just as -style is.
    QTest::newRow("--style") << "--style fusion --port /dev/pts/3"
                             << "--port /dev/pts/3" << pty << "" << false;
    QTest::newRow("-platform") << "-platform offscreen --port /dev/pts/3 --demo"
                               << "--port /dev/pts/3 --demo" << pty << "" << true;
    QTest::newRow("-qwindowgeometry") << "--open QR7580 -qwindowgeometry 800x600+10+20"
                                      << "--open QR7580" << none << "QR7580" << false;
    QTest::newRow("-reverse") << "-reverse --port tcp://127.0.0.1:3333"
                              << "--port tcp://127.0.0.1:3333"
                              << QStringList {QStringLiteral("tcp://127.0.0.1:3333")} << ""
                              << false;
    // Options with a value take the next word along, flags do not: -widgetcount must leave
    // -qwindowtitle alone, which in turn takes Bench.
    QTest::newRow("several") << "-platform xcb -display :1 -stylesheet a.qss -widgetcount "
                                "-qwindowtitle Bench -qwindowicon v.png -platformtheme gtk3 --demo"
                             << "--demo" << none << "" << true;
    QTest::newRow("only Qt's") << "-style fusion -reverse"
                               << "" << none << "" << false;
}

void TestOptions::qtOptionsBesideOwnOnes()
{
    QFETCH(QString, line);
    QFETCH(QString, ownOptions);
    // The first element is the program's name, which has to survive the stripping.
    const QStringList arguments = QStringList {QStringLiteral("velbrook")} + words(line);
    // Checks the stripping by itself first, so a failing row shows whether the split or the parse
    // after it went wrong.
    QCOMPARE(withoutQtOptions(arguments),
             QStringList {QStringLiteral("velbrook")} + words(ownOptions));
    Options options;
    // A line that parses gives -1; a mistaken one gives 2, as mistakesStillFail checks.
    QCOMPARE(parseOptions(arguments, kNames, &options), -1);
    QTEST(options.ports, "ports");
    QTEST(options.open, "open");
    QTEST(options.demo, "demo");
}

// Only Qt's own names are left to Qt: anything else is still a mistake.
void TestOptions::mistakesStillFail_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("unknown short") << "-bogus";
    // -reverse is a flag. With a value attached it no longer counts as Qt's option and must be
    // reported.
    QTest::newRow("flag with a value") << "-reverse=yes";
    QTest::newRow("unknown window") << "-style fusion --open QX0000";
    // Since -reverse takes no value, extra must stay behind as a positional argument and be
    // refused.
    QTest::newRow("positional") << "-reverse extra";
    // After a bare -- nothing is an option any more, so -style and fusion must not be taken out
    // for Qt.
    QTest::newRow("after --") << "-- -style fusion";
}

void TestOptions::mistakesStillFail()
{
    QFETCH(QString, line);
    Options options;
    QCOMPARE(parseOptions(QStringList {QStringLiteral("velbrook")} + words(line), kNames, &options),
             2);
}

void TestOptions::helpAndVersionNeedNoDisplay_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    QTest::newRow("--help") << "--help"
                            << "--port <PATH>";
    // The help has to list Qt's options beside the program's own, so the row looks for one that is
    // not on its command line.
    QTest::newRow("--help beside -style") << "-style fusion --help"
                                          << "-qwindowgeometry";
    // The adjacent literals join at compile time. The line feed directly after the version makes a
    // row fail if anything is printed behind it.
    QTest::newRow("--version") << "--version"
                               << "velbrook " VELBROOK_VERSION "\n";
    QTest::newRow("--version beside -platform and -reverse") << "-platform xcb -reverse --version"
                                                             << "velbrook " VELBROOK_VERSION "\n";
}

void TestOptions::helpAndVersionNeedNoDisplay()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QProcess program;
    program.setProcessEnvironment(withoutDisplay());
    program.start(QStringLiteral(VELBROOK_PROGRAM), words(line));
    // A program that opened its window instead of printing would not end by itself, and this wait
    // would fail after 30 seconds.
    QVERIFY(program.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, qPrintable(program.readAllStandardError()));
    QVERIFY2(out.contains(expected), qPrintable(out));
}

// From the built program: each Qt option is taken by Qt while --demo and
// --open still open a window whose link verifies its virtual board.
void TestOptions::programRunsWithQtOptions_data()
{
    QTest::addColumn<QString>("qtOptions");
    QTest::newRow("-style") << "-style fusion";
    QTest::newRow("-style=") << "-style=windows";
    QTest::newRow("-qwindowgeometry") << "-qwindowgeometry 640x480+10+20";
    QTest::newRow("-reverse") << "-reverse";
    QTest::newRow("-qwindowtitle") << "-qwindowtitle Bench";
}

void TestOptions::programRunsWithQtOptions()
{
    QFETCH(QString, qtOptions);
    QProcessEnvironment env = withoutDisplay();
    // Turns on the info messages of the velbrook.link category, so that the output searched below
    // can carry the link's report.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("velbrook.link.info=true"));
    QProcess program;
    program.setProcessEnvironment(env);
    // Log messages usually go to standard error; merged, they can be read by the same readAll as
    // standard output.
    program.setProcessChannelMode(QProcess::MergedChannels);
    // -platform offscreen is itself one of them: without it there is no display.
    const QStringList arguments
        = QStringList {QStringLiteral("-platform"), QStringLiteral("offscreen")} + words(qtOptions)
        + QStringList {QStringLiteral("--demo"), QStringLiteral("--open"),
                       QStringLiteral("QM5360_EVB_v2_0")};
    program.start(QStringLiteral(VELBROOK_PROGRAM), arguments);
    // Starting a process from this one failed now and then under the
    // sanitizers (seen twice in one run, never reproduced): the program has
    // not run yet then, so one more try tells nothing about it.
    if (!program.waitForStarted()) {
        qWarning() << "velbrook did not start, trying once more:" << program.errorString();
        program.start(QStringLiteral(VELBROOK_PROGRAM), arguments);
    }
    // Returns at once when the first start worked, and otherwise waits for the second.
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    QByteArray out;
    // The condition is evaluated again on each try, and readAll hands out only what is new.
    // Collecting in out finds the text even when it arrives in two pieces, and keeps the condition
    // true when the macro evaluates it once more after the wait.
    QTRY_VERIFY2_WITH_TIMEOUT((out += program.readAll()).contains("verified on"), out.constData(),
                              30000);
    QCOMPARE(program.state(), QProcess::Running);
    QVERIFY2(!out.contains("Unknown option") && !out.contains("unexpected argument"),
             out.constData());
    // The program is still running here, so it is asked to end first and killed only after ten
    // seconds. If a check above fails, the test returns before this point and QProcess's
    // destructor kills the process.
    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished();
    }
}

QTEST_MAIN(TestOptions)
#include "test_options.moc"
