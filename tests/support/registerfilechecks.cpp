/*
 * Builds register files that are each spoiled in one way and checks that a window refuses to load
 * them. addBadFiles derives its rows from the lines of a good file and pairs each with the message
 * expected; checkRefused fetches one such row, puts it on disk, clicks the load button and
 * compares the state before and after. A refusal has to leave the tables as they were, send the
 * board nothing and show a single message box.
 */
#include "registerfilechecks.h"

#include "filedialogs.h"
#include "modalanswerer.h"
#include "testfiles.h"
#include "virtualboard.h"
#include "windowdriving.h"

#include <QAbstractButton>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace registerfilechecks {

namespace {

bool threeColumns(const Layout &layout)
{
    return layout.form == registerfiles::Form::ThreeColumn;
}

// The lines of a good file, without line ends; register i on line i + 2.
QByteArrayList goodLines(const Layout &layout)
{
    QByteArrayList lines {threeColumns(layout) ? "Address,Register Name,Data" : "Address,Data"};
    for (int i = 0; i < layout.rows; ++i) {
        // Register 10 gives "0x0a,R10,0xb" in the three-column form and "0x0a,0xb" in the other:
        // the address is padded to two digits, the value is one more than the row and unpadded.
        QByteArray line = "0x" + QByteArray::number(i, 16).rightJustified(2, '0') + ',';
        if (threeColumns(layout))
            line += "R" + QByteArray::number(i) + ',';
        lines << line + "0x" + QByteArray::number(i + 1, 16);
    }
    return lines;
}

QByteArray joined(const QByteArrayList &lines)
{
    return lines.join("\r\n") + "\r\n";
}

// The line of register i with `value` in its Data field.
QByteArray withValue(const QByteArray &line, const QByteArray &value)
{
    // Data is the last field in both forms, so cutting after the last comma works for either:
    // "0x01,R1,0x2" with 0x1FFFF becomes "0x01,R1,0x1FFFF".
    return line.left(line.lastIndexOf(',') + 1) + value;
}

QString lineOf(int row)
{
    return QString::number(row + 2);
}

QString doesNotFit(const Layout::Register &r, const QByteArray &value)
{
    return QStringLiteral("Line %1: \"%2\" does not fit the %3-bit register %4.")
        .arg(lineOf(r.row), QString::fromLatin1(value), QString::number(r.bits), r.name);
}

const QString kNothingLoaded = QStringLiteral("; nothing was loaded.");
// What checkRefused puts at the file's path instead of the row's bytes.
constexpr char kFifo[] = "<named pipe>";
constexpr char kDirectory[] = "<directory>";
constexpr int kMiB = 1024 * 1024;

} // namespace

QByteArray goodFile(const Layout &layout)
{
    return joined(goodLines(layout));
}

// Needs a layout of at least two rows, since lines[2] is the line of register 1.
void addBadFiles(const Layout &layout)
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");
    const QByteArrayList good = goodLines(layout);
    const int middle = qMax(1, layout.rows / 2);

    QByteArrayList lines = good;
    lines.insert(middle + 1, QByteArray());
    QTest::newRow("empty line between data rows")
        << joined(lines) << QStringLiteral("Line ") + lineOf(middle) + " is empty" + kNothingLoaded;

    // Unlike the row above, this keeps the number of lines right, so the empty line itself has to
    // be noticed.
    lines = good;
    lines[middle + 1] = QByteArray();
    QTest::newRow("empty line in place of a data row")
        << joined(lines) << QStringLiteral("Line ") + lineOf(middle) + " is empty" + kNothingLoaded;

    lines = good;
    lines.insert(1, " \t ");
    QTest::newRow("line of blanks after the header")
        << joined(lines) << QStringLiteral("Line 2 is empty") + kNothingLoaded;

    lines = good;
    // Cutting at the last comma drops the Data field with its separator, leaving "0x01,R1" or just
    // "0x01".
    lines[2] = lines[2].left(lines[2].lastIndexOf(','));
    QTest::newRow("short line")
        << joined(lines)
        << QStringLiteral("Line 3 has only %1").arg(threeColumns(layout) ? "2 fields" : "1 field")
            + kNothingLoaded;

    // This takes 17 bits, so layout.first has to be a register of 16 bits or fewer.
    const QByteArray wide = "0x1FFFF";
    lines = good;
    lines[layout.first.row + 1] = withValue(lines[layout.first.row + 1], wide);
    QTest::newRow("a value wider than its register")
        << joined(lines) << doesNotFit(layout.first, wide) + "\nNothing was loaded.";

    // One bit too many for each.
    const auto justTooWide = [](const Layout::Register &r) {
        // The smallest value that does not fit: 8 bits give 0x100. The shift needs a width below
        // 32.
        return "0x" + QByteArray::number(1u << r.bits, 16);
    };
    lines = good;
    // Both lines are spoiled in one file, and the message has to name both, not stop at the first.
    for (const Layout::Register *r : {&layout.first, &layout.second})
        lines[r->row + 1] = withValue(lines[r->row + 1], justTooWide(*r));
    QTest::newRow("values wider than their registers")
        << joined(lines)
        << doesNotFit(layout.first, justTooWide(layout.first)) + '\n'
            + doesNotFit(layout.second, justTooWide(layout.second)) + "\nNothing was loaded.";

    // 33 bits long; the message has to quote it as the file has it, not cut to 0x23456789.
    const QByteArray beyond32Bits = "0x123456789";
    lines = good;
    lines[layout.second.row + 1] = withValue(lines[layout.second.row + 1], beyond32Bits);
    QTest::newRow("a value beyond 32 bits")
        << joined(lines) << doesNotFit(layout.second, beyond32Bits) + "\nNothing was loaded.";

    // A good file followed by lines beyond its registers, which a load
    // ignores: only the size spoils it.
    QByteArray large = goodFile(layout);
    // Repeats the last register's line with another value; the loop below stops at the first size
    // over 1048576 bytes.
    const QByteArray extra = withValue(good.last(), "0x0") + "\r\n";
    while (large.size() <= kMiB)
        large += extra;
    // Only a regular file is a register file: a named pipe nobody writes
    // would hold the window in its reading until a writer came.
    const QString notRegular = QStringLiteral("The register file \"%1\" could not be read: it is "
                                              "%2, not a regular file\nNothing was loaded.");
    // The path is not known until checkRefused makes its folder, so %1 is filled with "%1" itself.
    // Passing both texts in one arg() call keeps that inserted marker from being replaced by the
    // second.
    QTest::newRow("a named pipe") << QByteArray(kFifo)
                                  << notRegular.arg(QStringLiteral("%1"), "a named pipe (FIFO)");
    QTest::newRow("a directory") << QByteArray(kDirectory)
                                 << notRegular.arg(QStringLiteral("%1"), "a directory");

    QTest::newRow("larger than 1 MiB")
        << large
        << QStringLiteral("The register file \"%1\" could not be read: it holds %2 bytes, more "
                          "than the 1 MiB a register file may have\nNothing was loaded.")
               .arg(QStringLiteral("%1"), QString::number(large.size()));
}

void checkRefused(QAbstractButton *loadButton, const QVector<QTableWidget *> &tables,
                  sim::VirtualBoard &board, int dataColumn)
{
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("registers.csv"));
    if (file == kFifo)
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (file == kDirectory)
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("registers.csv")));
    else
        writeFile(path, file);

    const auto dataTexts = [&] {
        QStringList texts;
        for (const QTableWidget *table : tables) {
            for (int row = 0; row < table->rowCount(); ++row)
                texts << cellText(table, row, dataColumn);
        }
        return texts;
    };
    const QStringList before = dataTexts();
    // Without any cell the comparison after the load would hold whatever the load did.
    QVERIFY(!before.isEmpty());

    // Set up before the click: the message box runs its own event loop inside click(), and the
    // answerer's timer has to be running by then to close it.
    ModalAnswerer answerer;
    answerer.clickInOrder({QStringLiteral("OK")});
    filedialogs::presetAnswers({path});
    // Drops what the board received earlier, so that the check below sees only traffic caused by
    // the load.
    board.clearLog();
    loadButton->click();

    QCOMPARE(filedialogs::questions().size(), 1);
    QCOMPARE(dataTexts(), before);
    QCOMPARE(board.received(), QByteArray());
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().title, QStringLiteral("Load Register Settings"));
    // replace() leaves a message without the marker as it is, so the same line serves rows with
    // and without a path.
    QCOMPARE(answerer.seen().first().text, QString(message).replace(QStringLiteral("%1"), path));
}

} // namespace registerfilechecks
