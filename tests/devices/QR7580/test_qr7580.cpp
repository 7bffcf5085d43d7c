/*
 * Drives the QR7580 window against a simulated radio board and checks what goes out on the link,
 * what the widgets show and what lands in a saved file. RadioBench puts the board on a port and
 * wraps the link factory, so it has to exist before the window, which opens its link while it is
 * being built. A button click travels through RecordingPort to RadioFirmware; answers come back
 * into the result fields, and data lines reach the text box through the poll timer T. The board's
 * received() gives the sent bytes as one stream, while the shared writes list keeps the pieces
 * apart. Tests that compare later traffic call clearLogs() first, because start-up already sends a
 * handshake.
 */
#include "bench.h"
#include "filedialogs.h"
#include "framechecks.h"
#include "radiofirmware.h"
#include "timing.h"
#include "top_QR7580.h"
#include "waits.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

using sim::RadioFirmware;

// Start-up is expected to send exactly these two line feeds, and File, Connect sends them again. A
// test that compares the board's whole input without clearing the logs has to count them in.
const QByteArray kHandshake = "\n\n";
// The status line shows this name, and connectionResetGoesBackToNoMode() spells it out as
// "(ttyACM0) Connected....", so a new port name has to be changed there too.
const QString kPort = QStringLiteral("ttyACM0");

// Each write the link makes, as it made it: a command written in one piece
// is one entry.
class RecordingPort : public BoardPort
{
public:
    // Takes over the wrapped port but shares the list of writes with the bench, so the entries can
    // still be read after the window has closed its link and dropped the port.
    RecordingPort(std::unique_ptr<BoardPort> inner, std::shared_ptr<QByteArrayList> writes)
        : m_inner(std::move(inner)), m_writes(std::move(writes))
    { }
    QString portName() const override { return m_inner->portName(); }
    void setPortName(const QString &name) override { m_inner->setPortName(name); }
    bool open() override { return m_inner->open(); }
    void close() override { m_inner->close(); }
    bool isOpen() const override { return m_inner->isOpen(); }
    qint64 bytesAvailable() const override { return m_inner->bytesAvailable(); }
    bool canReadLine() const override { return m_inner->canReadLine(); }
    QByteArray readLine(int timeoutMs) override { return m_inner->readLine(timeoutMs); }
    QByteArray readLongLine(int timeoutMs) override { return m_inner->readLongLine(timeoutMs); }
    QByteArray read(qint64 maxBytes, int timeoutMs) override
    {
        return m_inner->read(maxBytes, timeoutMs);
    }
    bool write(const QByteArray &data) override
    {
        // Noted before it is passed on, so a write that the inner port refuses still leaves an
        // entry.
        m_writes->append(data);
        return m_inner->write(data);
    }
    void discardInput() override { m_inner->discardInput(); }
    bool flush() override { return m_inner->flush(); }
    bool setDataTerminalReady(bool on) override { return m_inner->setDataTerminalReady(on); }
    Error error() const override { return m_inner->error(); }
    QString errorString() const override { return m_inner->errorString(); }

private:
    std::unique_ptr<BoardPort> m_inner;
    std::shared_ptr<QByteArrayList> m_writes;
};

// A bench with one radio board whose links record their writes.
struct RadioBench
{
    // The members are built before this body runs: the bench exists and the board is on it when
    // the current link environment is read, and the write list exists when it is captured.
    RadioBench()
        : board(
            bench.addBoard(kPort, QStringLiteral("Arduino Uno"), std::make_unique<RadioFirmware>()))
    {
        LinkEnvironment env = LinkEnvironment::current();
        // A copy of the factory in force until now. The lambda must call this copy: were it to go
        // through env.factory, which it replaces, it would call itself without end.
        const PortFactory inner = env.factory;
        // Copies the shared pointer, so the factory and the ports it makes hold the list
        // themselves and do not depend on this object's address.
        const auto log = writes;
        env.factory = [inner, log] {
            return std::make_unique<RecordingPort>(inner(), log);
        };
        scope = std::make_unique<ScopedLinkEnvironment>(env);
    }
    RadioFirmware *radio() const { return board->firmware<RadioFirmware>(); }
    // Empties both records together; otherwise received() and the write list would cover different
    // stretches of the test and could not be compared.
    void clearLogs()
    {
        board->clearLog();
        writes->clear();
    }

    // The order of these members matters. The board's initialiser calls bench.addBoard(), so bench
    // comes first; scope comes last so that it is destroyed first, while the bench it was set up
    // over still stands.
    Bench bench;
    std::shared_ptr<sim::VirtualBoard> board;
    std::shared_ptr<QByteArrayList> writes = std::make_shared<QByteArrayList>();
    std::unique_ptr<ScopedLinkEnvironment> scope;
};

// The user picking an entry of the device mode combo.
void chooseMode(QR7580_top &w, int index)
{
    w.comboBox_3->setCurrentIndex(index);
    // QComboBox emits activated() for a user's choice but not for setCurrentIndex(), so the signal
    // is sent by hand. Calling setCurrentIndex() alone moves the combo without starting the poll,
    // which eachTickTakesEveryWholeLine() makes use of.
    Q_EMIT w.comboBox_3->activated(index);
}

QStringList boxLines(const QR7580_top &w)
{
    const QString text = w.textEdit->toPlainText();
    // Splitting an empty string gives a list with one empty entry, so an empty box is answered
    // apart: no lines, not one blank line.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// "Data: 00042": line n of a numbered stream, as the radio prints it.
QByteArray numberedLine(qint64 n)
{
    // The number is padded to at least five digits and not cut: 42 gives "Data: 00042", 123456
    // keeps all six. The equal width makes a missing or swapped line easy to spot in a failed
    // comparison.
    return "Data: " + QByteArray::number(n).rightJustified(5, '0') + "\r\n";
}

// A data line of this many bytes, its CR LF included.
QByteArray longDataLine(int bytes)
{
    // Filled one digit at a time up to bytes - 2, then closed with CR LF: for 5000 that is 4998
    // characters of text and two of line end. A request below 8 still gives 8 bytes, as "Data: "
    // is there from the start.
    QByteArray line = "Data: ";
    // Each digit is the last digit of its own position in the line, beginning with a 6 at offset
    // 6, so dropped or doubled bytes shift the pattern and show up in the comparison.
    while (line.size() < bytes - 2)
        line += QByteArray::number(line.size() % 10);
    return line + "\r\n";
}

// Both ends are included: 1 to 3 gives three texts. They come from numberedLine() less its line
// end, so what is sent and what is expected cannot drift apart.
QStringList numberedTexts(qint64 from, qint64 to)
{
    QStringList texts;
    for (qint64 n = from; n <= to; ++n)
        texts << QString::fromLatin1(numberedLine(n).trimmed());
    return texts;
}

// Sets a widget from "name=text" (a line edit's text, a combo's typed text)
// or "name#index" (a combo's entry).
void typeInto(QR7580_top &w, const QString &assignment)
{
    const int hash = assignment.indexOf(QLatin1Char('#'));
    const int equals = assignment.indexOf(QLatin1Char('='));
    // Whichever sign comes first decides the form, so a typed text may itself hold a '#'.
    // "comboBox#15" picks entry 15; "comboBox=0x1A, 26" types the text after the first '='.
    if (hash > 0 && (equals < 0 || hash < equals)) {
        auto *combo = w.findChild<QComboBox *>(assignment.left(hash));
        // A failed check leaves only this helper. The calling test runs on, already marked as
        // failed, and the message names the assignment that matched no combo.
        QVERIFY2(combo, qPrintable(assignment));
        combo->setCurrentIndex(assignment.mid(hash + 1).toInt());
        return;
    }
    const QString name = assignment.left(equals);
    // With nothing after the '=', as in "lineEdit=", the text is empty and the field is emptied.
    const QString text = assignment.mid(equals + 1);
    if (auto *combo = w.findChild<QComboBox *>(name))
        combo->setEditText(text);
    else if (auto *edit = w.findChild<QLineEdit *>(name))
        edit->setText(text);
    else
        QFAIL(qPrintable(QStringLiteral("no field ") + name));
}

} // namespace

// QtTest runs the private slots in the order they are declared; one ending in _data fills the
// table of rows for the test it is named after. Tests build their own bench and window, so widgets
// and radio settings do not carry over. Timing is shared by all of them: a test that alters a wait
// has to put it back.
class TestQR7580 : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void form();
    void helpEntriesOpenNothing();
    void startUpSendsOnlyTheHandshake();

    void commandsGoOutWhole_data();
    void commandsGoOutWhole();
    void refusedFieldsSendNothing_data();
    void refusedFieldsSendNothing();
    void radioFollowsTheTransmitPage();

    void rxThenTxStopsThePoll();
    void rxTwiceStartsThePollOnce();
    void blankModeSendsStopAndReset();
    void resetKeepsModeAndPoll();
    void resetRestoresTheStartUpLength();
    void connectionResetGoesBackToNoMode();

    void receivedLineIsShownAsItCame_data();
    void receivedLineIsShownAsItCame();
    void eachTickTakesEveryWholeLine();
    void dataLinesAreCountedWithTheirRate();
    void burstLosesNoLineAmongRequests();
    void longLinesAreKeptWholeOrMarkedCut_data();
    void longLinesAreKeptWholeOrMarkedCut();

    void ccaReply_data();
    void ccaReply();
    void edAndLqiReplies_data();
    void edAndLqiReplies();
    void promptsAndEchoesAreNoReply();
    void dummyModeClearsCcaAndSendsNothing();

    void boxKeepsTheLatestLinesAndTheFileAll();
    void failedSaveSaysSo();
    void rateMeter_data();
    void rateMeter();

    void closeStopsResetsAndReleases();
};

void TestQR7580::initTestCase()
{
    // QtTest calls this once before the first test. Windows built afterwards take their poll
    // interval from these short waits, so later tests wait in multiples of T->interval() instead
    // of fixed times.
    installFastTiming();
}

void TestQR7580::form()
{
    // Locals are destroyed in reverse order, so the window goes first and can still use its link
    // to the board on its way out. The other tests with both on the stack keep this order.
    RadioBench rig;
    QR7580_top w;
    QCOMPARE(w.windowTitle(), QStringLiteral("QR7580"));
    QCOMPARE(w.size(), QSize(607, 538));
    // The board name is set by the window on its link, apart from the window title above, which
    // happens to read the same.
    QCOMPARE(w.port->board(), QStringLiteral("QR7580"));

    QCOMPARE(w.label_8->text(), QStringLiteral("Disconnected..."));
    const QFont status = w.label_8->font();
    QVERIFY(status.bold() && status.italic());
    QCOMPARE(status.pointSize(), 12);

    QCOMPARE(w.label->text(), QStringLiteral("Device Mode:"));
    QVERIFY(w.label->font().bold());
    QCOMPARE(w.label->font().pointSize(), 11);
    QCOMPARE(w.comboBox_3->count(), 3);
    QCOMPARE(w.comboBox_3->itemText(0), QString());
    QCOMPARE(w.comboBox_3->itemText(1), QStringLiteral("Tx"));
    QCOMPARE(w.comboBox_3->itemText(2), QStringLiteral("Rx"));
    QCOMPARE(w.comboBox_3->currentIndex(), 0);
    QCOMPARE(w.stackedWidget->count(), 3);
    QCOMPARE(w.stackedWidget->currentIndex(), 0);
    QCOMPARE(w.label_7->text(),
             QStringLiteral("Please select Device mode from the dropdown above."));
    QCOMPARE(w.label_7->font().pointSize(), 16);
    QCOMPARE(w.pushButton_2->text(), QStringLiteral("Reset"));

    // Both channel lists: 11 to 26, two upper-case hex digits, then decimal.
    for (QComboBox *channels : {w.comboBox, w.comboBox_4}) {
        QVERIFY(channels->isEditable());
        QCOMPARE(channels->count(), 16);
        QCOMPARE(channels->currentIndex(), 0);
        for (int i = 0; i < 16; ++i) {
            const int channel = 11 + i;
            // Built step by step for channel 11: arg() gives "0x0b, %2", toUpper() turns that into
            // "0X0B, %2", replace() restores the small x, and the last arg() adds the decimal,
            // giving "0x0B, 11". The capital letters matter, because the channel command copies
            // these digits as they stand.
            QCOMPARE(channels->itemText(i),
                     QStringLiteral("0x%1, %2")
                         .arg(channel, 2, 16, QLatin1Char('0'))
                         .toUpper()
                         .replace(QStringLiteral("0X"), QStringLiteral("0x"))
                         .arg(channel));
        }
    }
    // The two ends are also written out in full, so a mistake shared by the loop's formula and the
    // form would still be caught.
    QCOMPARE(w.comboBox->itemText(0), QStringLiteral("0x0B, 11"));
    QCOMPARE(w.comboBox->itemText(15), QStringLiteral("0x1A, 26"));

    // Power: -20 to +10 dBm, signed but for the bare zero, which is current.
    QVERIFY(w.comboBox_2->isEditable());
    QCOMPARE(w.comboBox_2->count(), 31);
    for (int i = 0; i < 31; ++i) {
        // Entry 0 is -20, entry 20 is the bare 0 and entry 30 is +10. The plus sign belongs to the
        // text and is sent along, as the "highest power" row of the command table expects.
        const int dbm = i - 20;
        const QString text = dbm > 0 ? QStringLiteral("+%1").arg(dbm) : QString::number(dbm);
        QCOMPARE(w.comboBox_2->itemText(i), text);
    }
    QCOMPARE(w.comboBox_2->currentText(), QStringLiteral("0"));

    QCOMPARE(w.lineEdit->text(), QStringLiteral("10"));
    QCOMPARE(w.lineEdit_2->text(), QStringLiteral("100"));
    QCOMPARE(w.lineEdit_9->text(), QStringLiteral("12"));
    QCOMPARE(w.lineEdit_8->text(), QStringLiteral("48656C6C6F20576F726C6421"));
    // Two hex digits stand for one byte, so the length field's 12 goes with 24 characters.
    // resetRestoresTheStartUpLength() depends on the same pair.
    QCOMPARE(w.lineEdit_8->text().size(), 2 * w.lineEdit_9->text().toInt());
    for (QLineEdit *result : {w.lineEdit_7, w.lineEdit_5, w.lineEdit_6}) {
        QVERIFY(result->isReadOnly());
        QVERIFY(result->text().isEmpty());
    }
    QVERIFY(w.textEdit->isReadOnly());
    // Read-only must not cost the user the means to mark and copy received lines.
    QVERIFY(w.textEdit->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(w.textEdit->toPlainText().isEmpty());
    QCOMPARE(w.groupBox->title(), QStringLiteral("Data Received:"));
    QCOMPARE(w.label_4->font().pointSize(), 8);

    const QList<QPair<QPushButton *, QString>> buttons {
        {w.pushButton_4, "Set"},   {w.pushButton_5, "Set"},
        {w.pushButton_26, "Set"},  {w.pushButton_6, "TX"},
        {w.pushButton_25, "Read"}, {w.pushButton_7, "Transmit Forever"},
        {w.pushButton_3, "STOP"},  {w.pushButton_10, "Receive Mode"},
        {w.pushButton_8, "STOP"},  {w.pushButton_27, "Set"},
        {w.pushButton_23, "Read"}, {w.pushButton_24, "Read"}};
    for (const auto &button : buttons)
        QCOMPARE(button.first->text(), button.second);
    for (QPushButton *big : {w.pushButton_3, w.pushButton_8, w.pushButton_10}) {
        QVERIFY(big->font().bold());
        QCOMPARE(big->font().pointSize(), 12);
    }
    for (QPushButton *stop : {w.pushButton_3, w.pushButton_8})
        QCOMPARE(stop->palette().color(QPalette::Active, QPalette::ButtonText), QColor(Qt::red));

    // One string per menu, in menu order, with each action's object name and its text. Other tests
    // reach actions by those names, so a renamed action shows up here first.
    QCOMPARE(menuLayout(w),
             QStringList({"File: actionConnect=Connect, actionExit=Exit",
                          "View: actionTrafficLog=Traffic Log",
                          "Help: actionHelp=Help, actionDatasheet=Datasheet, "
                          "actionSchematic=Schematic, actionAppNote=AppNote",
                          "About: actionAbout=About"}));
}

void TestQR7580::helpEntriesOpenNothing()
{
    RadioBench rig;
    QR7580_top w;
    DocumentRecorder documents;
    for (const char *entry :
         {"actionHelp", "actionDatasheet", "actionSchematic", "actionAppNote"}) {
        // Checked for being disabled before it is triggered; the empty list after that says that
        // no document was opened even so.
        QVERIFY2(!w.findChild<QAction *>(entry)->isEnabled(), qPrintable(entry));
        QCOMPARE(documents.trigger(w, entry), QStringList());
    }
}

void TestQR7580::startUpSendsOnlyTheHandshake()
{
    RadioBench rig;
    QR7580_top w;
    QVERIFY(w.port->serial_flag());
    // Compared with everything received since the board was added, so any command sent while the
    // window is being built would fail here.
    QCOMPARE(rig.board->received(), kHandshake);
    // The interval is set at start-up but the timer stands still until Rx is chosen.
    // rxTwiceStartsThePollOnce() depends on the interval being fixed by then.
    QVERIFY(!w.T->isActive());
    QCOMPARE(w.T->interval(), Timing::current().ms(qr7580::kReceivePoll));
}

void TestQR7580::commandsGoOutWhole_data()
{
    // Each row holds the assignments for typeInto(), the button to click and the exact bytes to
    // expect. The blank before the line feed is part of the expected command; setpayload is the
    // one without it.
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("sent");

    const QStringList none;
    // The channel command takes the third and fourth characters of the combo's text: "0x0B, 11"
    // gives "0B". The decimal after the comma is not sent.
    QTest::newRow("tx channel, start-up") << none << "pushButton_4" << QByteArray("setch 0B \n");
    QTest::newRow("rx channel, start-up") << none << "pushButton_27" << QByteArray("setch 0B \n");
    QTest::newRow("power, start-up") << none << "pushButton_5" << QByteArray("settxpower 0 \n");
    QTest::newRow("payload, start-up")
        << none << "pushButton_26" << QByteArray("setpayload 12 48656C6C6F20576F726C6421\n");
    QTest::newRow("tx, start-up") << none << "pushButton_6" << QByteArray("tx 10 100 \n");
    QTest::newRow("transmit forever") << none << "pushButton_7" << QByteArray("txstreammode \n");
    QTest::newRow("receive mode") << none << "pushButton_10" << QByteArray("rxmode \n");
    QTest::newRow("tx STOP") << none << "pushButton_3" << QByteArray("e \n");
    QTest::newRow("rx STOP") << none << "pushButton_8" << QByteArray("e \n");
    QTest::newRow("reset") << none << "pushButton_2" << QByteArray("reset \n");
    QTest::newRow("cca") << none << "pushButton_25" << QByteArray("getcca \n");
    QTest::newRow("ed") << none << "pushButton_23" << QByteArray("geted \n");
    QTest::newRow("lqi") << none << "pushButton_24" << QByteArray("getlqi \n");

    QTest::newRow("last tx channel")
        << QStringList {"comboBox#15"} << "pushButton_4" << QByteArray("setch 1A \n");
    QTest::newRow("rx channel 0x11")
        << QStringList {"comboBox_4#6"} << "pushButton_27" << QByteArray("setch 11 \n");
    QTest::newRow("typed channel with its decimal")
        << QStringList {"comboBox=0x1A, 26"} << "pushButton_4" << QByteArray("setch 1A \n");
    // "26" has no third or fourth character, so nothing stands between the two blanks. The typed
    // decimal is not turned into a channel.
    QTest::newRow("typed decimal: no channel")
        << QStringList {"comboBox_4=26"} << "pushButton_27" << QByteArray("setch  \n");
    // The two characters are not checked for being hex digits; they go out as typed.
    QTest::newRow("typed channel, whatever stands there")
        << QStringList {"comboBox=0xZZ"} << "pushButton_4" << QByteArray("setch ZZ \n");
    QTest::newRow("lowest power") << QStringList {"comboBox_2#0"} << "pushButton_5"
                                  << QByteArray("settxpower -20 \n");
    QTest::newRow("highest power")
        << QStringList {"comboBox_2#30"} << "pushButton_5" << QByteArray("settxpower +10 \n");
    QTest::newRow("typed power") << QStringList {"comboBox_2=+5"} << "pushButton_5"
                                 << QByteArray("settxpower +5 \n");
    QTest::newRow("typed payload") << QStringList {"lineEdit_9=2", "lineEdit_8=abCD"}
                                   << "pushButton_26" << QByteArray("setpayload 2 abCD\n");
    QTest::newRow("typed packets and interval") << QStringList {"lineEdit=3", "lineEdit_2=250"}
                                                << "pushButton_6" << QByteArray("tx 3 250 \n");
    // Both numbers are empty but their separators stay: three blanks between "tx" and the line
    // feed.
    QTest::newRow("empty fields go as they are")
        << QStringList {"lineEdit=", "lineEdit_2="} << "pushButton_6" << QByteArray("tx   \n");
}

void TestQR7580::commandsGoOutWhole()
{
    QFETCH(QStringList, typed);
    QFETCH(QString, button);
    QFETCH(QByteArray, sent);
    RadioBench rig;
    QR7580_top w;
    for (const QString &assignment : typed)
        typeInto(w, assignment);
    // Drops the handshake, and anything the typing might have sent, so that the comparison covers
    // the click alone.
    rig.clearLogs();
    w.findChild<QPushButton *>(button)->click();
    QCOMPARE(rig.board->received(), sent);
    // received() would look the same if the command had gone out in several pieces. This list has
    // one entry per write, so it shows that the command left in one.
    QCOMPARE(*rig.writes, QByteArrayList {sent});
}

void TestQR7580::refusedFieldsSendNothing_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("button");

    // Each field is paired with the button that sends it. Five fields with three bytes each make
    // 15 rows, and the two channel rows below bring it to 17.
    const QList<QPair<QString, QString>> fields {{"lineEdit_9", "pushButton_26"},
                                                 {"lineEdit_8", "pushButton_26"},
                                                 {"lineEdit", "pushButton_6"},
                                                 {"lineEdit_2", "pushButton_6"},
                                                 {"comboBox_2", "pushButton_5"}};
    // A line feed inside a field would end the command early and have the rest read as another
    // one. The other two control bytes are refused in the same way.
    const QList<QPair<const char *, QString>> bytes {
        {"line feed", QStringLiteral("1\n2")},
        {"carriage return", QStringLiteral("1\r")},
        {"NUL", QStringLiteral("1") + QChar(0) + QStringLiteral("2")}};
    for (const auto &f : fields) {
        for (const auto &b : bytes)
            QTest::addRow("%s, %s", qPrintable(f.first), b.first)
                << f.first << b.second << f.second;
    }
    // The channel is the third and fourth characters: a bad byte there.
    QTest::newRow("tx channel, line feed") << "comboBox"
                                           << "0x1\n"
                                           << "pushButton_4";
    // In "0x\r1" the carriage return is the third character, inside the part that is sent; in the
    // row above, the line feed is the fourth.
    QTest::newRow("rx channel, carriage return") << "comboBox_4"
                                                 << "0x\r1"
                                                 << "pushButton_27";
}

void TestQR7580::refusedFieldsSendNothing()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, button);
    RadioBench rig;
    QR7580_top w;
    if (auto *combo = w.findChild<QComboBox *>(field))
        combo->setEditText(text);
    else
        w.findChild<QLineEdit *>(field)->setText(text);
    rig.clearLogs();
    w.findChild<QPushButton *>(button)->click();
    QCOMPARE(rig.board->received(), QByteArray());
    // A refused field must not be taken for a lost link: the port stays connected.
    QCOMPARE(w.port->serial_flag(), true);

    // The radio still takes the next command whole.
    w.pushButton_7->click();
    // Exactly one command text shows that no first part of the refused one was left in the board's
    // input, where it would have run together with this one.
    QCOMPARE(rig.board->commandTexts(), QStringList {"txstreammode"});
}

void TestQR7580::radioFollowsTheTransmitPage()
{
    RadioBench rig;
    QR7580_top w;
    chooseMode(w, QR7580_top::TxMode);
    w.comboBox->setCurrentIndex(15);
    w.pushButton_4->click();
    // Entry 15 is 11 + 15 = 26, sent as hex "1A". The radio's own value is checked here, so the
    // test covers the number's meaning and not just its spelling.
    QCOMPARE(rig.radio()->channel(), 26);
    w.comboBox_2->setCurrentIndex(30);
    w.pushButton_5->click();
    QCOMPARE(rig.radio()->power(), 10);
    w.lineEdit_9->setText(QStringLiteral("2"));
    w.lineEdit_8->setText(QStringLiteral("BEEF"));
    w.pushButton_26->click();
    // The hex text travels as characters, and the radio holds the two bytes it stands for.
    QCOMPARE(rig.radio()->payload(), QByteArray("\xBE\xEF"));

    w.lineEdit->setText(QStringLiteral("3"));
    w.lineEdit_2->setText(QStringLiteral("2"));
    w.pushButton_6->click();
    // The packets go out over time, after click() has returned, so the count is waited for. The
    // radio must then fall back to Idle by itself, without a STOP.
    QTRY_COMPARE(rig.radio()->transmittedPackets(), qint64(3));
    QTRY_COMPARE(rig.radio()->mode(), RadioFirmware::Mode::Idle);

    w.pushButton_7->click();
    QCOMPARE(rig.radio()->mode(), RadioFirmware::Mode::Streaming);
    w.pushButton_3->click();
    QCOMPARE(rig.radio()->mode(), RadioFirmware::Mode::Idle);

    w.pushButton_25->click();
    QCOMPARE(w.lineEdit_7->text(), QStringLiteral("Clear"));
    // Changed at the radio alone, so the second click has to fetch a new answer; a field still
    // showing the old one would stay at "Clear".
    rig.radio()->setChannelClear(false);
    w.pushButton_25->click();
    QCOMPARE(w.lineEdit_7->text(), QStringLiteral("Busy"));

    // Reset puts the radio back to its power-up settings.
    w.pushButton_2->click();
    QCOMPARE(rig.radio()->channel(), RadioFirmware::kPowerUpChannel);
    QCOMPARE(rig.radio()->payload(), QByteArray("Hello World!"));
}

void TestQR7580::rxThenTxStopsThePoll()
{
    RadioBench rig;
    QR7580_top w;
    rig.clearLogs();
    chooseMode(w, QR7580_top::RxMode);
    QCOMPARE(w.stackedWidget->currentIndex(), 2);
    QVERIFY(w.T->isActive());
    chooseMode(w, QR7580_top::TxMode);
    QCOMPARE(w.stackedWidget->currentIndex(), 1);
    // Looked at straight after the change of mode: the poll stops at once here, unlike in
    // connectionResetGoesBackToNoMode(), where it ends with its next tick.
    QVERIFY(!w.T->isActive());
    // Choosing a mode sends nothing by itself.
    QCOMPARE(rig.board->received(), QByteArray());

    // Lines that came meanwhile wait for the poll, which runs only in Rx.
    rig.board->sendUnprompted("Data: 1\r\n");
    // Five intervals give a poll left running several chances to take the line. It stays unread in
    // the link and appears once Rx is chosen again.
    QTest::qWait(5 * w.T->interval());
    QVERIFY(w.textEdit->toPlainText().isEmpty());
    chooseMode(w, QR7580_top::RxMode);
    QTRY_COMPARE(boxLines(w), QStringList {"Data: 1"});
}

void TestQR7580::rxTwiceStartsThePollOnce()
{
    RadioBench rig;
    // Set before the window is built, as the window puts the interval into its timer at start-up.
    // 200 ms is four times the pause in the loop below, so a timer restarted on each round could
    // not run out.
    Timing::setWait(qr7580::kReceivePoll, 200);
    QR7580_top w;
    // Put back at once, since the wait is shared by all tests; the window built above keeps its
    // 200 ms.
    Timing::setWait(qr7580::kReceivePoll, Timing::fast().ms(qr7580::kReceivePoll));
    rig.board->sendUnprompted("Data: 1\r\n");
    // Rx chosen again and again: were the poll started anew each time, its
    // first tick would never come.
    for (int i = 0; i < 12; ++i) {
        chooseMode(w, QR7580_top::RxMode);
        QVERIFY(w.T->isActive());
        // Twelve rounds of 50 ms make about 600 ms, room for more than one tick of a poll that is
        // left to run. The line must then be in the box once.
        QTest::qWait(50);
    }
    QCOMPARE(boxLines(w), QStringList {"Data: 1"});
}

void TestQR7580::blankModeSendsStopAndReset()
{
    RadioBench rig;
    QR7580_top w;
    chooseMode(w, QR7580_top::RxMode);
    rig.board->sendUnprompted("Data: 1\r\n");
    // The box, the ED field, a combo and a line edit are all moved away from their start-up state
    // first, so that the checks below can tell a reset from a field nobody touched.
    QTRY_VERIFY(!w.textEdit->toPlainText().isEmpty());
    w.comboBox_4->setCurrentIndex(5);
    w.pushButton_23->click();
    QVERIFY(!w.lineEdit_5->text().isEmpty());
    w.lineEdit->setText(QStringLiteral("99"));
    rig.clearLogs();

    chooseMode(w, QR7580_top::NoMode);
    QCOMPARE(rig.board->received(), QByteArray("e \nreset \n"));
    // STOP goes before reset, as two separate writes. closeStopsResetsAndReleases() expects the
    // same pair when the window closes.
    QCOMPARE(*rig.writes, QByteArrayList({"e \n", "reset \n"}));
    QCOMPARE(w.stackedWidget->currentIndex(), 0);
    QVERIFY(!w.T->isActive());
    QCOMPARE(w.comboBox_4->currentIndex(), 0);
    QCOMPARE(w.lineEdit->text(), QStringLiteral("10"));
    QVERIFY(w.lineEdit_5->text().isEmpty());
    QVERIFY(w.textEdit->toPlainText().isEmpty());
}

void TestQR7580::resetKeepsModeAndPoll()
{
    RadioBench rig;
    QR7580_top w;
    chooseMode(w, QR7580_top::RxMode);
    w.pushButton_10->click();
    QTRY_VERIFY(!w.textEdit->toPlainText().isEmpty());
    w.comboBox_4->setEditText(QStringLiteral("0x1A, 26"));
    w.comboBox_2->setCurrentIndex(3);
    w.lineEdit_2->setText(QStringLiteral("7"));
    w.pushButton_24->click();
    // The result field has to be filled before the reset, or finding it empty afterwards would
    // prove nothing.
    QCOMPARE(w.lineEdit_6->text(), QStringLiteral("FF"));
    rig.clearLogs();

    w.pushButton_2->click();
    // Just the reset, without the STOP that goes before it when the blank mode is chosen.
    QCOMPARE(*rig.writes, QByteArrayList {"reset \n"});
    QCOMPARE(w.comboBox_3->currentIndex(), int(QR7580_top::RxMode));
    QCOMPARE(w.stackedWidget->currentIndex(), 2);
    QVERIFY(w.T->isActive());
    QCOMPARE(w.comboBox_4->currentText(), QStringLiteral("0x0B, 11"));
    QCOMPARE(w.comboBox_2->currentText(), QStringLiteral("0"));
    QCOMPARE(w.lineEdit_2->text(), QStringLiteral("100"));
    QVERIFY(w.lineEdit_6->text().isEmpty());
    // Checked right after the click: the count starts over together with the fields, although the
    // poll is still running.
    QCOMPARE(w.receivedLines(), qint64(0));

    // The poll goes on: the radio's reset ended its receive mode, a new one
    // brings lines into the box.
    w.pushButton_10->click();
    QTRY_VERIFY(w.receivedLines() > 2);
    QVERIFY(w.T->isActive() || w.comboBox_3->currentIndex() == QR7580_top::RxMode);
}

void TestQR7580::resetRestoresTheStartUpLength()
{
    RadioBench rig;
    QR7580_top w;
    // Length and payload are both changed, as the reset must restore them as a pair. A length of
    // 10 left beside the 12-byte payload would send a command whose two parts disagree.
    w.lineEdit_9->setText(QStringLiteral("10"));
    w.lineEdit_8->setText(QStringLiteral("00"));
    w.pushButton_2->click();
    // The start-up length beside the start-up payload, not 10 for 12 bytes.
    QCOMPARE(w.lineEdit_9->text(), QStringLiteral("12"));
    QCOMPARE(w.lineEdit_8->text(), QStringLiteral("48656C6C6F20576F726C6421"));
    rig.clearLogs();
    w.pushButton_26->click();
    QCOMPARE(rig.board->received(), QByteArray("setpayload 12 48656C6C6F20576F726C6421\n"));
    QCOMPARE(rig.board->commandTexts().size(), 1);
    // The radio's payload also shows that the hex text and its length fit together as the radio
    // reads them.
    QCOMPARE(rig.radio()->payload(), QByteArray("Hello World!"));
}

void TestQR7580::connectionResetGoesBackToNoMode()
{
    RadioBench rig;
    QR7580_top w;
    chooseMode(w, QR7580_top::RxMode);
    w.lineEdit->setText(QStringLiteral("1"));
    rig.clearLogs();

    // A lost board: the status line, then the field reset, which sends nothing.
    w.Create();
    // Four dots here, against three at start-up and in Dummy Mode. The two texts are distinct, and
    // the tests tell them apart.
    QCOMPARE(w.label_8->text(), QStringLiteral("Disconnected...."));
    QCOMPARE(w.comboBox_3->currentIndex(), 0);
    QCOMPARE(w.stackedWidget->currentIndex(), 0);
    QCOMPARE(w.lineEdit->text(), QStringLiteral("10"));
    // Nothing may be sent to a board that is gone, whereas choosing the blank mode by hand sends
    // STOP and reset.
    QCOMPARE(rig.board->received(), QByteArray());
    // The poll that was running stops at its next tick.
    QTRY_VERIFY(!w.T->isActive());

    // File, Connect: the handshake again, the field reset, the port's name.
    chooseMode(w, QR7580_top::TxMode);
    rig.clearLogs();
    w.actionConnect->trigger();
    QCOMPARE(rig.board->received(), kHandshake);
    QCOMPARE(w.comboBox_3->currentIndex(), 0);
    QCOMPARE(w.label_8->text(), QStringLiteral("(ttyACM0) Connected...."));
}

void TestQR7580::receivedLineIsShownAsItCame_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("CR LF") << QByteArray("Data: 01 02\r\n") << QStringList {"Data: 01 02"};
    QTest::newRow("line feed alone") << QByteArray("Data: 01 02\n") << QStringList {"Data: 01 02"};
    // The length is given because a QByteArray made from a plain string ends at the first NUL. The
    // NUL and the blank after it become two blanks, and the NUL at the end of the text becomes one
    // more.
    QTest::newRow("NULs become blanks")
        << QByteArray("Data: 01\0 02\0\r\n", 16) << QStringList {"Data: 01  02 "};
    // A carriage return is dropped wherever it stands, so "1" and "2" close up to "12"; it neither
    // ends the line nor turns into a blank.
    QTest::newRow("carriage return inside")
        << QByteArray("Data: 1\r2\r\n") << QStringList {"Data: 12"};
    // "Data:" marks a data line wherever it occurs. The text in front of it stays, unlike the
    // prompts in the next row, which are taken off.
    QTest::newRow("anywhere in the line")
        << QByteArray("RX Data: 7\r\n") << QStringList {"RX Data: 7"};
    QTest::newRow("prompts in front")
        << QByteArray("QR> QR> Data: 3\r\n") << QStringList {"Data: 3"};
    // Received bytes must not be read as rich text: tags and "&amp;" appear in the box letter for
    // letter.
    QTest::newRow("markup stays text")
        << QByteArray("Data: <b>x</b> &amp;\r\n") << QStringList {"Data: <b>x</b> &amp;"};
    QTest::newRow("other lines are dropped")
        << QByteArray("Status: 1\r\nQR> \r\nData: 4\r\n") << QStringList {"Data: 4"};
    QTest::newRow("a line without its end is not yet one")
        << QByteArray("Data: 5\r\nData: 6") << QStringList {"Data: 5"};
}

void TestQR7580::receivedLineIsShownAsItCame()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, shown);
    RadioBench rig;
    QR7580_top w;
    chooseMode(w, QR7580_top::RxMode);
    rig.board->sendUnprompted(bytes);
    QTRY_COMPARE(boxLines(w), shown);
    // Three more ticks give a wrong extra line time to turn up. QTRY_COMPARE() stops at the first
    // match and would miss a doubled or half-finished line that came later.
    QTest::qWait(3 * w.T->interval());
    QCOMPARE(boxLines(w), shown);
    // The counter goes up for data lines only; dropped status lines and bare prompts do not count.
    QCOMPARE(w.receivedLines(), qint64(shown.size()));
}

void TestQR7580::eachTickTakesEveryWholeLine()
{
    RadioBench rig;
    QR7580_top w;
    w.comboBox_3->setCurrentIndex(QR7580_top::RxMode); // no poll running: ticks by hand
    QByteArray burst;
    for (int n = 1; n <= 600; ++n)
        burst += numberedLine(n);
    // 600 whole lines and the beginning of the next. A single call must take all the whole ones
    // and leave the piece, which "601\r\n" then completes to "Data: 00601".
    rig.board->sendUnprompted(burst + "Data: 00");
    w.Receive_Data();
    QCOMPARE(boxLines(w), numberedTexts(1, 600));
    // No mode was activated here, so it was Receive_Data() itself that left the timer running.
    QVERIFY(w.T->isActive());

    // The rest of a line comes with a later tick.
    rig.board->sendUnprompted("601\r\n");
    w.Receive_Data();
    QCOMPARE(boxLines(w).last(), QStringLiteral("Data: 00601"));
    // Reading sent nothing.
    QCOMPARE(rig.board->received(), kHandshake);
}

void TestQR7580::dataLinesAreCountedWithTheirRate()
{
    RadioBench rig;
    rig.radio()->setDataRate(200);
    QR7580_top w;
    QCOMPARE(w.rxCountLabel->text(), QStringLiteral("Lines: 0"));
    chooseMode(w, QR7580_top::RxMode);
    w.pushButton_10->click();
    QTRY_VERIFY(w.receivedLines() >= 40);
    QCOMPARE(w.rxCountLabel->text(), QStringLiteral("Lines: %1").arg(w.receivedLines()));
    const QRegularExpression rate(QStringLiteral("^(\\d+\\.\\d) lines/s$"));
    // While the label does not match, captured(1) is empty and converts to 0, so the check keeps
    // waiting. The bound of 20 lies far below the radio's 200 lines a second, which allows for
    // slow machines.
    QTRY_VERIFY(rate.match(w.rxRateLabel->text()).captured(1).toDouble() > 20);

    // A new receive mode counts from nought; the box keeps what it shows.
    const int shown = boxLines(w).size();
    w.pushButton_8->click();
    w.pushButton_10->click();
    // The count stood at 40 or more, so a value below 5 shows that it started over. The box is
    // compared with its earlier size, since STOP and a new receive mode must not clear it.
    QVERIFY(w.receivedLines() < 5);
    QVERIFY(boxLines(w).size() >= shown);
}

void TestQR7580::burstLosesNoLineAmongRequests()
{
    RadioBench rig;
    RadioFirmware *radio = rig.radio();
    // 200 lines at 1000 a second last about a fifth of a second, time enough for requests to fall
    // among them.
    radio->setDataRate(1000);
    radio->setDataLineLimit(200);
    radio->setDataLineMaker(&numberedLine);
    // Each answer comes behind packet lines still in the radio's queue, so
    // the requests meet data lines between themselves and their answers.
    radio->setDataBeforeAnswers(2);
    radio->setEnergyLevel(0x3A);
    radio->setLinkQuality(0x7F);
    QR7580_top w;
    chooseMode(w, QR7580_top::RxMode);
    w.pushButton_10->click();

    int requests = 0;
    while (radio->dataLinesPrinted() < 200) {
        // Emptied on each round, so that an answer left from an earlier round cannot pass for the
        // new one.
        w.lineEdit_5->clear();
        w.lineEdit_6->clear();
        w.lineEdit_7->clear();
        // The three requests take turns, and each is checked in its own field right after its
        // click, so the answer must have been picked out from among the data lines by the time
        // click() returns.
        switch (requests++ % 3) {
        case 0:
            w.pushButton_25->click();
            QCOMPARE(w.lineEdit_7->text(), QStringLiteral("Clear"));
            break;
        case 1:
            w.pushButton_23->click();
            QCOMPARE(w.lineEdit_5->text(), QStringLiteral("3A"));
            break;
        default:
            w.pushButton_24->click();
            QCOMPARE(w.lineEdit_6->text(), QStringLiteral("7F"));
            break;
        }
        // Runs the event loop for a moment, so that the poll gets its ticks between the requests.
        QTest::qWait(1);
    }
    // Makes sure that each kind of request was sent at least twice while data was coming; with
    // fewer, the test would show little.
    QVERIFY(requests >= 6);
    QTRY_COMPARE(w.receivedLines(), qint64(200));
    // Compared as a whole list, so lines lost, doubled or out of order while a request was waiting
    // for its answer all fail.
    QCOMPARE(boxLines(w), numberedTexts(1, 200));
}

void TestQR7580::longLinesAreKeptWholeOrMarkedCut_data()
{
    QTest::addColumn<int>("bytes"); // the line as it arrives, CR LF included
    QTest::addColumn<int>("kept"); // what is kept of a cut line; 0: kept whole
    QTest::addColumn<QString>("count");
    QTest::newRow("5,000 bytes") << 5000 << 0 << "Lines: 3";
    QTest::newRow("64 KiB") << 64 * 1024 << 0 << "Lines: 3";
    // Longer than kMaxLongLine, so it is cut there. The cut line still counts among the three and
    // is named again in the brackets.
    QTest::newRow("200 KiB") << 200 * 1024 << kMaxLongLine << "Lines: 3 (1 cut)";
}

// A line too long to keep whole is kept cut and says so, in the box, in the
// count and in the file; the line after it comes whole.
void TestQR7580::longLinesAreKeptWholeOrMarkedCut()
{
    QFETCH(int, bytes);
    QFETCH(int, kept);
    QFETCH(QString, count);
    RadioBench rig;
    QR7580_top w;
    chooseMode(w, QR7580_top::RxMode);
    // The prompt the handshake left goes with the first line.
    rig.board->sendUnprompted("Data: first\r\n");
    QTRY_COMPARE(boxLines(w), QStringList {"Data: first"});
    const QByteArray line = longDataLine(bytes);
    rig.board->sendUnprompted(line + "Data: next\r\n");
    // A line kept whole loses just its CR LF, so 5000 bytes give 4998 characters. A cut line is
    // its first kMaxLongLine bytes, with the note about the cut added behind.
    QString text = QString::fromLatin1(line.left(kept ? kept : line.size() - 2));
    if (kept)
        text += QStringLiteral(" [line cut at %1 bytes]").arg(kept);
    const QStringList expected {"Data: first", text, "Data: next"};
    QTRY_COMPARE(boxLines(w), expected);
    // Three lines in all: the cut one is neither skipped nor split into several, and its remaining
    // bytes do not run into "Data: next".
    QCOMPARE(w.rxCountLabel->text(), count);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("received.txt"));
    filedialogs::presetAnswers({path});
    w.rxSaveButton->click();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Each line in the file ends with a single line feed, whatever ending it had on the link, and
    // the note about the cut is saved with it.
    QCOMPARE(QString::fromUtf8(file.readAll()), expected.join('\n') + '\n');
}

void TestQR7580::ccaReply_data()
{
    QTest::addColumn<QByteArray>("answer"); // empty: the radio keeps silent
    QTest::addColumn<QString>("shown");
    QTest::newRow("clear") << QByteArray("1") << "Clear";
    QTest::newRow("busy") << QByteArray("0") << "Busy";
    // The answer is searched for the digits and not read as a number: a 1 means Clear wherever it
    // stands, then a 0 means Busy, and text with neither is shown as it is.
    QTest::newRow("a 1 anywhere wins over a 0") << QByteArray("10") << "Clear";
    QTest::newRow("01") << QByteArray("01") << "Clear";
    QTest::newRow("in words") << QByteArray("CCA: 0") << "Busy";
    QTest::newRow("anything else as read") << QByteArray("ERROR: no") << "ERROR: no";
    QTest::newRow("NUL as blank") << QByteArray("a\0b", 3) << "a b";
    // Silence empties the field, whereas the ED and LQI fields keep their old text when no answer
    // comes.
    QTest::newRow("no answer clears") << QByteArray() << "";
}

void TestQR7580::ccaReply()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, shown);
    RadioBench rig;
    QR7580_top w;
    // A text that no answer gives, so that a cleared field can be told from one left alone.
    w.lineEdit_7->setText(QStringLiteral("before"));
    if (answer.isEmpty())
        rig.board->setSilent(true);
    else
        rig.radio()->setAnswer("getcca", answer);
    w.pushButton_25->click();
    QCOMPARE(w.lineEdit_7->text(), shown);
}

void TestQR7580::edAndLqiReplies_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<QByteArray>("answer"); // empty: the radio keeps silent
    QTest::addColumn<QString>("shown"); // the field held "before"

    QTest::newRow("ED") << "pushButton_23" << QByteArray("geted") << QByteArray("ED: 1F") << "1F";
    QTest::newRow("ED with NUL") << "pushButton_23" << QByteArray("geted")
                                 << QByteArray("ED: 1F\0", 7) << "1F ";
    // A repeated "ED: " is taken off each time it occurs, not just at the front.
    QTest::newRow("ED twice") << "pushButton_23" << QByteArray("geted") << QByteArray("ED: ED: 2")
                              << "2";
    // ED is recognised by "ED: " with its blank, so this line is no answer and the field keeps its
    // text. LQI differs, as its own row without the blank shows.
    QTest::newRow("ED without its blank")
        << "pushButton_23" << QByteArray("geted") << QByteArray("ED:1F") << "before";
    QTest::newRow("ED, other line")
        << "pushButton_23" << QByteArray("geted") << QByteArray("ERROR: x") << "before";
    QTest::newRow("ED, no answer")
        << "pushButton_23" << QByteArray("geted") << QByteArray() << "before";
    QTest::newRow("LQI") << "pushButton_24" << QByteArray("getlqi") << QByteArray("LQI: FF")
                         << "FF";
    // The literal is split after \0 because "\007" would be read as one octal escape. Together the
    // parts make 8 bytes: "LQI: ", the NUL and "07". The blank of the prefix goes, and the NUL
    // becomes the blank that is shown.
    QTest::newRow("LQI with NUL") << "pushButton_24" << QByteArray("getlqi")
                                  << QByteArray("LQI: \0"
                                                "07",
                                                8)
                                  << " 07";
    // Known by "LQI:", cut by "LQI: " with its blank.
    QTest::newRow("LQI without its blank")
        << "pushButton_24" << QByteArray("getlqi") << QByteArray("LQI:FF") << "LQI:FF";
    QTest::newRow("LQI, no answer")
        << "pushButton_24" << QByteArray("getlqi") << QByteArray() << "before";
}

void TestQR7580::edAndLqiReplies()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, word);
    QFETCH(QByteArray, answer);
    QFETCH(QString, shown);
    RadioBench rig;
    QR7580_top w;
    QLineEdit *field = word == "geted" ? w.lineEdit_5 : w.lineEdit_6;
    field->setText(QStringLiteral("before"));
    if (answer.isEmpty())
        rig.board->setSilent(true);
    else
        rig.radio()->setAnswer(word, answer);
    rig.clearLogs();
    w.findChild<QPushButton *>(button)->click();
    // The request goes out even when no usable answer follows, so a field left at "before" comes
    // from the reply and not from a command that was never sent.
    QCOMPARE(rig.board->received(), word + " \n");
    QCOMPARE(field->text(), shown);
}

void TestQR7580::promptsAndEchoesAreNoReply()
{
    RadioBench rig;
    QR7580_top w;
    // With the echo on, the radio repeats each command before it answers, so the first line to
    // come back is not the answer.
    rig.radio()->setEcho(true);
    // The handshake's second unknown-command answer is still waiting: it
    // is no answer to the first request.
    w.pushButton_25->click();
    QCOMPARE(w.lineEdit_7->text(), QStringLiteral("Clear"));
    // Each answer comes after the echo of its command and the prompt the
    // last command left.
    w.pushButton_4->click();
    w.pushButton_23->click();
    QCOMPARE(w.lineEdit_5->text(), QStringLiteral("1C"));
    w.pushButton_24->click();
    QCOMPARE(w.lineEdit_6->text(), QStringLiteral("FF"));
    w.pushButton_25->click();
    QCOMPARE(w.lineEdit_7->text(), QStringLiteral("Clear"));

    // A late answer to an earlier request is not the next one's.
    rig.board->setSilent(true);
    // The board is silent for this one request, so the request ends without an answer and the line
    // sent below can play the late one.
    w.pushButton_23->click();
    rig.board->setSilent(false);
    rig.board->sendUnprompted("LQI: 01\r\n");
    // The late "LQI: 01" holds a 1, which the CCA rule would show as Clear. With the channel set
    // busy, the right answer differs from the stale one and the two cannot be mixed up.
    rig.radio()->setChannelClear(false);
    w.pushButton_25->click();
    QCOMPARE(w.lineEdit_7->text(), QStringLiteral("Busy"));
}

void TestQR7580::dummyModeClearsCcaAndSendsNothing()
{
    Bench bench; // no board at all: the search finds nothing, Dummy Mode
    QR7580_top w;
    QVERIFY(!w.port->serial_flag());
    QCOMPARE(w.label_8->text(), QStringLiteral("Disconnected..."));
    w.lineEdit_7->setText(QStringLiteral("Clear"));
    w.lineEdit_5->setText(QStringLiteral("1C"));
    w.pushButton_25->click();
    w.pushButton_23->click();
    // The two fields part ways without a link just as they do with a silent radio: CCA is emptied,
    // ED keeps its text.
    QVERIFY(w.lineEdit_7->text().isEmpty());
    QCOMPARE(w.lineEdit_5->text(), QStringLiteral("1C"));
    chooseMode(w, QR7580_top::RxMode);
    w.pushButton_10->click();
    // Rx and Receive Mode are both chosen, then three intervals pass: without a board the poll has
    // nothing to show and must not put anything into the box.
    QTest::qWait(3 * w.T->interval());
    QVERIFY(w.textEdit->toPlainText().isEmpty());
}

void TestQR7580::boxKeepsTheLatestLinesAndTheFileAll()
{
    const int extra = 50;
    const int total = QR7580_top::kShownLines + extra;
    RadioBench rig;
    rig.radio()->setDataRate(20000);
    rig.radio()->setDataLineLimit(total);
    rig.radio()->setDataLineMaker(&numberedLine);
    QR7580_top w;
    chooseMode(w, QR7580_top::RxMode);
    w.pushButton_10->click();
    QTRY_COMPARE(w.receivedLines(), qint64(total));
    QCOMPARE(boxLines(w), numberedTexts(extra + 1, total));
    QCOMPARE(w.history().lines(), qint64(total));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("received.txt"));
    filedialogs::presetAnswers({path});
    w.rxSaveButton->click();
    // One dialog for one click, and it asks for a file to save, not to open.
    QCOMPARE(filedialogs::questions().size(), 1);
    QVERIFY(filedialogs::questions().first().save);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), numberedTexts(1, total).join('\n') + '\n');
    QVERIFY(w.rxFileLabel->text().startsWith(QStringLiteral("Saved %1 lines to ").arg(total)));

    // Lines that come later follow in the next file; the reset starts afresh.
    rig.board->sendUnprompted("Data: more\r\n");
    // Waits until the new line is in the history, so that the reset has something to forget and no
    // old line is still on its way.
    QTRY_COMPARE(w.history().lines(), qint64(total + 1));
    w.pushButton_2->click();
    QCOMPARE(w.history().lines(), qint64(0));
    rig.board->sendUnprompted("Data: after reset\r\n");
    QTRY_COMPARE(boxLines(w), QStringList {"Data: after reset"});
    filedialogs::presetAnswers({path});
    w.rxSaveButton->click();
    // The QFile is still open from the first read, and open() fails on a file that is already
    // open. Opening it anew also makes sure the second save is what gets read.
    file.close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("Data: after reset\n"));

    // No file chosen: nothing happens.
    filedialogs::presetAnswers({});
    w.rxSaveButton->click();
    // The label still tells of the save before, as a cancelled dialog leaves it alone. One line is
    // written as "1 line", without the plural s.
    QVERIFY(w.rxFileLabel->text().startsWith(QStringLiteral("Saved 1 line to ")));
}

void TestQR7580::failedSaveSaysSo()
{
    RadioBench rig;
    QR7580_top w;
    chooseMode(w, QR7580_top::RxMode);
    rig.board->sendUnprompted("Data: 1\r\n");
    QTRY_COMPARE(w.receivedLines(), qint64(1));
    QTemporaryDir dir;
    // The temporary directory has no "missing" folder and saving does not create one, so the file
    // cannot be opened.
    const QString path = dir.filePath(QStringLiteral("missing/received.txt"));
    filedialogs::presetAnswers({path});
    w.rxSaveButton->click();
    QVERIFY2(w.rxFileLabel->text().startsWith(QStringLiteral("Not saved: ")),
             qPrintable(w.rxFileLabel->text()));
    QVERIFY(!QFile::exists(path));
}

void TestQR7580::rateMeter_data()
{
    QTest::addColumn<QList<int>>("times"); // ms of each line, after a restart at 0
    QTest::addColumn<int>("now");
    QTest::addColumn<double>("rate");
    QTest::newRow("nothing") << QList<int> {} << 3000 << 0.0;
    // Three lines after 100 ms would be 30 a second if divided by the time passed. Anything under
    // a second counts as one second, so the rate is 3.0.
    QTest::newRow("first second counts as a whole second") << QList<int> {10, 20, 30} << 100 << 3.0;
    // Two seconds after the restart the five-second window is not yet full, so the divisor is the
    // time that has passed: 4 lines / 2 s = 2.0.
    QTest::newRow("over the time since the restart")
        << QList<int> {100, 200, 300, 400} << 2000 << 2.0;
    // At 8000 the window reaches back to 3000. The line at 100 is outside it, the other five are
    // inside: 5 lines / 5 s = 1.0.
    QTest::newRow("over the last five seconds")
        << QList<int> {100, 5500, 6000, 6500, 7000, 7500} << 8000 << 1.0;
    QTest::newRow("old lines are forgotten") << QList<int> {100, 200} << 60000 << 0.0;
}

void TestQR7580::rateMeter()
{
    QFETCH(QList<int>, times);
    QFETCH(int, now);
    QFETCH(double, rate);
    // A window of 5000 ms. The times are passed in by the test, so the results do not depend on a
    // clock.
    qr7580::RateMeter meter(5000);
    meter.restart(0);
    for (int t : times)
        meter.add(t, 1);
    QCOMPARE(meter.rate(now), rate);
}

void TestQR7580::closeStopsResetsAndReleases()
{
    RadioBench rig;
    rig.radio()->setDataRate(500);
    // Made with new because the window deletes itself after closing. The QPointer turns null when
    // that happens, so the test can watch for it without touching a dead object.
    QPointer<QR7580_top> w = new QR7580_top;
    chooseMode(*w, QR7580_top::RxMode);
    w->pushButton_10->click();
    QTRY_VERIFY(w->receivedLines() > 0);
    rig.clearLogs();
    QVERIFY(w->close());
    QCOMPARE(*rig.writes, QByteArrayList({"e \n", "reset \n"}));
    QCOMPARE(rig.radio()->mode(), RadioFirmware::Mode::Idle);
    // The port must be free as soon as close() returns, not just once the window has been deleted.
    QVERIFY(!rig.bench.hub.isHeld(kPort));
    // The deletion comes later, from the event loop, hence the waiting check.
    QTRY_VERIFY(w.isNull());
    QTest::qWait(20);
    // Read again after the deletion: destroying the window must not send STOP and reset a second
    // time.
    QCOMPARE(rig.board->received(), QByteArray("e \nreset \n"));
    QVERIFY(!rig.bench.hub.isHeld(kPort));
}

QTEST_MAIN(TestQR7580)
#include "test_qr7580.moc"
