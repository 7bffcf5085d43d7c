/*
 * Drives the QM4250 motor window against a simulated board and checks both ends: what the controls
 * show, and which commands and pin states reach the board. Most tests build a window on a verified
 * board, move some controls, clear the board's log, do one more action and compare the log with an
 * exact list. That list is ordered, so a missing, repeated or swapped command fails. Later tests
 * cover the stand-alone announcement, reconnecting, a lost port, a window without a usable board,
 * and closing. The window deletes itself on close, so tests that end it watch a guarded pointer
 * turn null.
 */
#include "bench.h"
#include "framechecks.h"
#include "modalanswerer.h"
#include "timing.h"
#include "top_QM4250.h"
#include "windowdriving.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

namespace {

// The commands that choosing Digital sends. In these lists a space separates the fields; on the
// wire each argument ends with a newline, so "F 6 0" travels as F6, newline, 0, newline.
const QStringList kDigitalSetUp = {"F 6 0", "G 6 1 1", "F 3 0", "I 3", "J 3", "G 3 1 1"};
// What the board hears on every reset after start-up: the whole start-up set-up.
const QStringList kResetSetUp
    = {"F 2 0", "F 4 0", "F 3 0",   "F 6 0", "F 9 0",  "F 10 0", "G 2 0 0", "G 4 0 1",
       "I 3",   "J 3",   "G 6 1 1", "L 9 3", "M 9 38", "L 10 3", "M 10 38"};

// A window on a verified board on ttyACM0.
struct Rig
{
    // The member order matters: the bench and its board must exist before the window, because the
    // window's constructor already performs the handshake and sends the set-up.
    Bench bench;
    std::shared_ptr<sim::VirtualBoard> board = bench.addBoard();
    // Guarded because the window may delete itself when closed. The pointer then reads null
    // instead of dangling.
    QPointer<QM4250_top> w = new QM4250_top;

    // Runs before the members are destroyed, so the window goes while the board and the bench
    // still exist. If the window has already closed itself, this deletes null, which does nothing.
    ~Rig() { delete w.data(); }
    sim::PinState pin(int n) const { return board->firmware<sim::InterfaceFirmware>()->pin(n); }
};

// Moves every control a reset puts back away from its start-up choice:
// input type, S/B, FWD/REV, STIME and mode.
void leaveStartUpState(QM4250_top *w)
{
    // The input type must come first: choosing Analog unchecks S/B, so a click on that box before
    // this line would be undone.
    choose(w->comboBox, 1);
    w->checkBox->click();
    w->checkBox_2->click();
    // Both lists start at item 1, so items 3 and 0 are real changes. They leave duty 100 on pin 9
    // and duty 0 on pin 10.
    choose(w->comboBox_2, 3);
    choose(w->comboBox_4, 0);
}

// Lets a tooltip be compared by its words alone, whatever markup surrounds them.
QString plainText(const QString &richText)
{
    QTextDocument doc;
    doc.setHtml(richText);
    return doc.toPlainText();
}

// A board that is already in stand-alone operation: its line follows the
// handshake's answer.
class StandAloneFirmware : public sim::InterfaceFirmware
{
public:
    // The base class handles the byte first, so its own answer to the handshake goes out before
    // the extra line. The lock is held across both steps.
    void receive(char byte) override
    {
        const sim::FirmwareLock lock(mutex());
        sim::InterfaceFirmware::receive(byte);
        if (byte == 'A')
            reply("StandAlone\r\n");
    }
};

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row with a fresh window.
class TestQM4250 : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void startUpSendsTheSetUpAndShowsItsState();
    void form();
    void helpEntriesOpenTheQM4250Documents_data();
    void helpEntriesOpenTheQM4250Documents();
    void windowIconComesFromTheParentFolder();

    void checkBoxesDriveTheirPins_data();
    void checkBoxesDriveTheirPins();
    void listsSendTheirDutyOnEveryChoice_data();
    void listsSendTheirDutyOnEveryChoice();
    void dutyEntry_data();
    void dutyEntry();
    void frequencyEntryGoesAsTyped_data();
    void frequencyEntryGoesAsTyped();
    void sliderSteps_data();
    void sliderSteps();
    void analogReleasesEverythingInOrder();
    void digitalSendsTheWholeSetUp_data();
    void digitalSendsTheWholeSetUp();

    void standAloneLineResetsWarnsAndCloses_data();
    void standAloneLineResetsWarnsAndCloses();
    void standAloneBoxHoldsThePoll_data();
    void standAloneBoxHoldsThePoll();
    void boardAlreadyStandAloneAtStart();
    void otherLinesAndSilenceChangeNothing_data();
    void otherLinesAndSilenceChangeNothing();

    void fileConnectResetsPanelAndBoardAlike();
    void lostPortResetsThePanel();
    void dummyModeWindowWorksAndSendsNothing();
    void exitReleasesThePortAndEndsThePoll();
    void destroyingWithAFocusedFieldSendsNothing_data();
    void destroyingWithAFocusedFieldSendsNothing();
};

void TestQM4250::initTestCase()
{
    // Runs once, ahead of the first test, so that every window is built with the short timings.
    // Tests that need the poll interval read it from Timing::current() rather than assuming a
    // number.
    installFastTiming();
}

void TestQM4250::startUpSendsTheSetUpAndShowsItsState()
{
    Rig rig;
    // Compares raw bytes, so the handshake letter, the order and the newline after each argument
    // are all fixed. The same commands without the leading A are listed in kResetSetUp; a change
    // to the start-up sequence has to be made in both places.
    QCOMPARE(rig.board->received(),
             QByteArray("A"
                        "F2\n0\nF4\n0\nF3\n0\nF6\n0\nF9\n0\nF10\n0\n"
                        "G2\n0\n0\n"
                        "G4\n0\n1\n"
                        "I3\nJ3\n"
                        "G6\n1\n1\n"
                        "L9\n3\nM9\n38\n"
                        "L10\n3\nM10\n38\n"));
    QM4250_top *w = rig.w;
    QCOMPARE(w->comboBox->currentText(), QStringLiteral("Digital"));
    QCOMPARE(w->stackedWidget->currentIndex(), 0);
    QVERIFY(!w->checkBox->isChecked());
    QCOMPARE(w->checkBox->text(), QStringLiteral("Brake"));
    QVERIFY(!w->checkBox_2->isChecked());
    QVERIFY(!w->checkBox_3->isChecked());
    QCOMPARE(w->lineEdit->text(), QStringLiteral("1000"));
    QCOMPARE(w->lineEdit_2->text(), QStringLiteral("0"));
    QCOMPARE(w->horizontalSlider->value(), 0);
    QCOMPARE(w->comboBox_2->currentText(), QStringLiteral("1.5 us"));
    QCOMPARE(w->comboBox_4->currentText(), QStringLiteral("Power Save OFF, Sync Rect. ON"));
    QVERIFY(w->T->isActive());
    QCOMPARE(w->T->interval(), Timing::current().ms(standalone::Poll));
    // The text with nine dots comes from the form itself. The text with four dots is what the
    // window shows after a lost port or a failed File > Connect, so the two strings are not
    // interchangeable.
    QCOMPARE(w->label_21->text(), QStringLiteral("Disconnected........."));
    QVERIFY(w->testAttribute(Qt::WA_DeleteOnClose));

    // What the board now holds.
    QVERIFY(rig.pin(2).level); // released S/B: high, brake
    // Pins 2 and 4 were both sent 0 as their second field, yet pin 2 reads high and pin 4 low.
    // Their last fields differ: G 2 0 0 against G 4 0 1.
    QVERIFY(!rig.pin(4).level);
    QVERIFY(rig.pin(6).level);
    // 38 is the duty of list item 1, which both STIME and Mode show at start. It arrives as M 9 38
    // and M 10 38, after the L commands that set the prescaler code to 3.
    QCOMPARE(rig.pin(9).timerDuty, 38u);
    QCOMPARE(rig.pin(10).timerDuty, 38u);
    QCOMPARE(rig.pin(10).prescalerCode, 3);
}

// Checks the fixed look of the window: texts, fonts, ranges and list contents. No board is added,
// since none of this depends on one.
void TestQM4250::form()
{
    Bench bench;
    QM4250_top w;
    QCOMPARE(w.windowTitle(), QStringLiteral("QM4250"));
    QCOMPARE(w.size(), QSize(591, 327));

    auto *group = w.findChild<QGroupBox *>("groupBox");
    QCOMPARE(group->title(), QStringLiteral("Hardware Control"));
    QCOMPARE(group->font().pointSize(), 10);
    QVERIFY(group->font().bold());
    QCOMPARE(w.label_21->text(), QStringLiteral("Disconnected........."));
    QCOMPARE(w.label_21->font().pointSize(), 12);
    QVERIFY(w.label_21->font().bold() && w.label_21->font().italic());
    QLayout *central = w.centralWidget()->layout();
    // A smaller layout index means the group box comes ahead of the status label.
    QVERIFY(central->indexOf(group) < central->indexOf(w.label_21));

    QCOMPARE(w.findChild<QLabel *>("label")->text(), QStringLiteral("Speed Input Type:"));
    QCOMPARE(itemTexts(w.comboBox), QStringList({"Digital", "Analog"}));
    QCOMPARE(w.checkBox_2->text(), QStringLiteral("FWD/REV"));
    QCOMPARE(plainText(w.checkBox_2->toolTip()),
             QStringLiteral("F/R: Rotational Direction of the Motor Forward/Reverse."));
    QCOMPARE(w.findChild<QLabel *>("label_2")->text(), QStringLiteral("S/B\n(Enable):"));
    QTextDocument sbTip;
    sbTip.setHtml(w.checkBox->toolTip());
    QStringList sbLines;
    // Reads the tooltip paragraph by paragraph, so the empty paragraphs between the lines are
    // checked too. Trimming ignores spaces at either end of a paragraph.
    for (QTextBlock block = sbTip.begin(); block.isValid(); block = block.next())
        sbLines << block.text().trimmed();
    QCOMPARE(sbLines,
             QStringList({"S/B: Start/Brake selector pin.", "", "NOTE: This is a Active LOW pin.",
                          "", "High or OPEN: Short brake", "Low: Start"}));
    // The red colour is lost once the tooltip is turned into text, so it is looked up in the raw
    // markup.
    QVERIFY(w.checkBox->toolTip().contains("color:#ff0000;\">NOTE: This is a Active LOW pin."));

    QCOMPARE(w.checkBox_3->text(), QStringLiteral("PWM\nON/OFF"));
    QCOMPARE(w.findChild<QLabel *>("label_3")->text(), QStringLiteral("PWM\nFreq(Hz): "));
    auto *speed = w.findChild<QGroupBox *>("groupBox_2");
    QCOMPARE(speed->title(), QStringLiteral("Speed Control"));
    QCOMPARE(speed->alignment(), int(Qt::AlignCenter));
    QCOMPARE(w.findChild<QLabel *>("label_4")->text(), QStringLiteral("Inverted Duty(%): "));
    QCOMPARE(w.lineEdit_2->maximumWidth(), 40);
    // These limits are also what duty entries are held to: 150 ends as 100 and -5 as 0.
    QCOMPARE(w.horizontalSlider->minimum(), 0);
    QCOMPARE(w.horizontalSlider->maximum(), 100);
    QCOMPARE(w.horizontalSlider->tickPosition(), QSlider::TicksAbove);
    QVERIFY(w.horizontalSlider->minimumWidth() >= 190);
    QCOMPARE(w.stackedWidget->count(), 2);
    QCOMPARE(w.textBrowser->toPlainText(),
             QStringLiteral("Turn potentiometer on the EVAL board to adjust speed of the motor."));

    QCOMPARE(w.findChild<QLabel *>("label_5")->text(), QStringLiteral("STIME:\n(Deadtime)"));
    // The order is part of the behaviour, because the duty sent depends on the item's position:
    // 2.0 us sends 0, 1.5 us sends 38, 1.0 us sends 67 and 0.5 us sends 100.
    QCOMPARE(itemTexts(w.comboBox_2), QStringList({"2.0 us", "1.5 us", "1.0 us", "0.5 us"}));
    QCOMPARE(w.findChild<QLabel *>("label_6")->text(), QStringLiteral("Mode: "));
    QCOMPARE(itemTexts(w.comboBox_4),
             QStringList({"Power Save ON, Sync Rect. ON", "Power Save OFF, Sync Rect. ON",
                          "Power Save OFF, Sync Rect. OFF", "Power Save ON, Sync Rect. OFF"}));
    QCOMPARE(w.comboBox_4->font().pointSize(), 9);
    QCOMPARE(w.comboBox_4->sizeAdjustPolicy(), QComboBox::AdjustToContents);

    QCOMPARE(menuLayout(w), kStandardMenuLayout);
    QVERIFY(!w.actionAppNote->isEnabled());
}

void TestQM4250::helpEntriesOpenTheQM4250Documents_data()
{
    // The shared helper supplies the columns entry and relative, which the test fetches by those
    // names.
    addDocumentRows(QStringLiteral("QM4250"));
}

void TestQM4250::helpEntriesOpenTheQM4250Documents()
{
    QFETCH(QString, entry);
    QFETCH(QString, relative);
    Bench bench;
    QM4250_top w;
    DocumentRecorder documents;
    // Comparing with a list of one path also fails if the menu entry opens a second document.
    QCOMPARE(documents.trigger(w, entry), QStringList {DocumentRecorder::expectedPath(relative)});
}

// Makes a temporary folder with a subfolder "run" and works from inside it, so a file placed in
// the upper folder is in the parent of the current one.
void TestQM4250::windowIconComesFromTheParentFolder()
{
    QTemporaryDir top;
    QVERIFY(top.isValid());
    QVERIFY(QDir(top.path()).mkdir("run"));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(top.filePath("run")));
    Bench bench;

    // Built before the picture exists, to show that a missing file leaves the icon null. The
    // second window, built after the save, must find it.
    QM4250_top withoutIcon;
    QVERIFY(withoutIcon.windowIcon().isNull());

    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    QVERIFY(image.save(top.filePath("Velbrook_Icon.png")));
    QM4250_top withIcon;
    QVERIFY(!withIcon.windowIcon().isNull());

    // The current folder belongs to the whole process, so it is put back for the tests that follow
    // and before the temporary folder is removed.
    QDir::setCurrent(previous);
}

void TestQM4250::checkBoxesDriveTheirPins_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("check");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("text");
    // The check column is the state after the last click. S/B sends the pair 1 0 or 0 0 and also
    // changes its own caption, while the other two boxes keep theirs.
    QTest::newRow("S/B start") << "checkBox" << true << QStringList {"G 2 1 0"} << "Start";
    QTest::newRow("S/B brake") << "checkBox" << false << QStringList {"G 2 0 0"} << "Brake";
    QTest::newRow("FWD/REV on") << "checkBox_2" << true << QStringList {"G 4 1 1"} << "FWD/REV";
    QTest::newRow("FWD/REV off") << "checkBox_2" << false << QStringList {"G 4 0 1"} << "FWD/REV";
    // Turning the PWM on sends pin 3, the frequency field's 1000 and the slider's 0. Turning it
    // off uses a G command on the same pin instead.
    QTest::newRow("PWM on") << "checkBox_3" << true << QStringList {"K 3 1000 0 0"}
                            << "PWM\nON/OFF";
    QTest::newRow("PWM off") << "checkBox_3" << false << QStringList {"G 3 0 0"} << "PWM\nON/OFF";
}

void TestQM4250::checkBoxesDriveTheirPins()
{
    QFETCH(QString, box);
    QFETCH(bool, check);
    QFETCH(QStringList, sent);
    QFETCH(QString, text);
    Rig rig;
    auto *checkBox = rig.w->findChild<QCheckBox *>(box);
    // Boxes start unchecked, so a row that tests unchecking needs one click beforehand. The log is
    // cleared after it, which leaves just the second click to be compared.
    if (!check)
        checkBox->click();
    rig.board->clearLog();
    checkBox->click();
    QCOMPARE(checkBox->isChecked(), check);
    QCOMPARE(rig.board->commandTexts(), sent);
    QCOMPARE(checkBox->text(), text);
}

void TestQM4250::listsSendTheirDutyOnEveryChoice_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("sent");
    // Indexed by list position and shared by both lists; only the pin differs, 9 for STIME and 10
    // for Mode.
    const int duties[] = {0, 38, 67, 100};
    for (int item = 0; item < 4; ++item) {
        QTest::addRow("STIME item %d", item)
            << "comboBox_2" << item << QStringLiteral("M 9 %1").arg(duties[item]);
        QTest::addRow("Mode item %d", item)
            << "comboBox_4" << item << QStringLiteral("M 10 %1").arg(duties[item]);
    }
}

// Item 1 is already shown at start, and choosing it still sends.
void TestQM4250::listsSendTheirDutyOnEveryChoice()
{
    QFETCH(QString, list);
    QFETCH(int, item);
    QFETCH(QString, sent);
    Rig rig;
    auto *combo = rig.w->findChild<QComboBox *>(list);
    rig.board->clearLog();
    choose(combo, item);
    QCOMPARE(combo->currentIndex(), item);
    QCOMPARE(rig.board->commandTexts(), QStringList {sent});
    // Chooses the item that is already current. A handler that reacted to index changes alone
    // would stay quiet here, and the log would hold one command instead of two.
    choose(combo, item);
    QCOMPARE(rig.board->commandTexts(), QStringList({sent, sent}));
}

void TestQM4250::dutyEntry_data()
{
    QTest::addColumn<bool>("pwmOn");
    QTest::addColumn<int>("sliderBefore");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("slider");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("sent");
    // Builds the expected command for one duty: k(55) gives "K 3 1000 55 0". The 1000 is the
    // untouched frequency field.
    const auto k = [](int duty) {
        return QStringLiteral("K 3 1000 %1 0").arg(duty);
    };
    // The slider moves first, which sends, then the entry sends again.
    QTest::newRow("150, PWM on") << true << 40 << "150" << 100 << "100"
                                 << QStringList {k(100), k(100)};
    QTest::newRow("in range, PWM on")
        << true << 40 << "55" << 55 << "55" << QStringList {k(55), k(55)};
    // Typing 40 with the slider at 40 does not move it, so the slider sends nothing and just the
    // entry's own command remains.
    QTest::newRow("slider already there")
        << true << 40 << "40" << 40 << "40" << QStringList {k(40)};
    // Raised to 0, the slider's lower limit. The slider moves from 40 to 0, so the command is sent
    // twice.
    QTest::newRow("negative, PWM on") << true << 40 << "-5" << 0 << "0" << QStringList {k(0), k(0)};
    // 150 is cut to 100, where the slider already stands, so there is one command and not two.
    QTest::newRow("150 with the slider at 100")
        << true << 100 << "150" << 100 << "100" << QStringList {k(100)};
    // With the PWM off the slider and the text still follow the entry, including the cut to 100 in
    // the next row, but nothing is sent.
    QTest::newRow("PWM off") << false << 40 << "70" << 70 << "70" << QStringList {};
    QTest::newRow("150, PWM off") << false << 40 << "150" << 100 << "100" << QStringList {};
    // Text that is not a whole number is left in the field as typed. The slider keeps its 40 and
    // nothing is sent; the same goes for 12.5 and for an empty field.
    QTest::newRow("not a number") << true << 40 << "fast" << 40 << "fast" << QStringList {};
    QTest::newRow("fraction") << true << 40 << "12.5" << 40 << "12.5" << QStringList {};
    QTest::newRow("empty") << true << 40 << "" << 40 << "" << QStringList {};
}

void TestQM4250::dutyEntry()
{
    QFETCH(bool, pwmOn);
    QFETCH(int, sliderBefore);
    QFETCH(QString, typed);
    QFETCH(int, slider);
    QFETCH(QString, text);
    QFETCH(QStringList, sent);
    Rig rig;
    // Set while the PWM is still off, so the slider position is in place before the box is
    // clicked. The clearing below then removes the command that the click sends.
    rig.w->horizontalSlider->setValue(sliderBefore);
    if (pwmOn)
        rig.w->checkBox_3->click();
    rig.board->clearLog();
    typeInto(rig.w->lineEdit_2, typed);
    QCOMPARE(rig.w->horizontalSlider->value(), slider);
    QCOMPARE(rig.w->lineEdit_2->text(), text);
    QCOMPARE(rig.board->commandTexts(), sent);
}

void TestQM4250::frequencyEntryGoesAsTyped_data()
{
    QTest::addColumn<bool>("pwmOn");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("number") << true << "20000" << QByteArray("K3\n20000\n40\n0\n");
    // The frequency is passed on as text without being checked, so "20k" reaches the board
    // unchanged. The duty field, by contrast, ignores text that is not a whole number.
    QTest::newRow("not a number") << true << "20k" << QByteArray("K3\n20k\n40\n0\n");
    QTest::newRow("PWM off") << false << "20000" << QByteArray();
}

void TestQM4250::frequencyEntryGoesAsTyped()
{
    QFETCH(bool, pwmOn);
    QFETCH(QString, typed);
    QFETCH(QByteArray, sent);
    Rig rig;
    rig.w->horizontalSlider->setValue(40);
    if (pwmOn)
        rig.w->checkBox_3->click();
    rig.board->clearLog();
    typeInto(rig.w->lineEdit, typed);
    // Compares raw bytes rather than split commands, to show the typed characters exactly as they
    // were sent. The 40 is the slider position set above.
    QCOMPARE(rig.board->received(), sent);
    QCOMPARE(rig.w->lineEdit->text(), typed);
}

void TestQM4250::sliderSteps_data()
{
    QTest::addColumn<bool>("pwmOn");
    QTest::addColumn<QStringList>("sent");
    QTest::newRow("PWM on") << true
                            << QStringList({"K 3 1000 1 0", "K 3 1000 2 0", "K 3 1000 3 0"});
    QTest::newRow("PWM off") << false << QStringList();
}

void TestQM4250::sliderSteps()
{
    QFETCH(bool, pwmOn);
    QFETCH(QStringList, sent);
    Rig rig;
    if (pwmOn)
        rig.w->checkBox_3->click();
    rig.board->clearLog();
    // Three key presses take the slider from 0 to 1, 2 and 3. Each step sends its own command, and
    // the duty field ends at 3.
    for (int step = 0; step < 3; ++step)
        QTest::keyClick(rig.w->horizontalSlider, Qt::Key_Right);
    QCOMPARE(rig.w->lineEdit_2->text(), QStringLiteral("3"));
    QCOMPARE(rig.board->commandTexts(), sent);
}

void TestQM4250::analogReleasesEverythingInOrder()
{
    Rig rig;
    // PWM and S/B are switched on first so that choosing Analog has something to release. A box
    // that is already unchecked adds no command.
    rig.w->checkBox_3->click();
    rig.w->checkBox->click();
    rig.board->clearLog();
    choose(rig.w->comboBox, 1);
    // The order is the point of this test: the motor is braked, the PWM stopped, pin 6 turned into
    // an input, and pin 3 driven low last.
    QCOMPARE(rig.board->commandTexts(), QStringList({"G 2 0 0", "G 3 0 0", "F 6 1", "G 3 0 1"}));
    QCOMPARE(rig.w->stackedWidget->currentWidget(), rig.w->page_2);
    QVERIFY(!rig.w->checkBox->isChecked());
    QCOMPARE(rig.w->checkBox->text(), QStringLiteral("Brake"));
    QVERIFY(!rig.w->checkBox_3->isChecked());
    QCOMPARE(rig.pin(6).mode, sim::PinMode::Input);
    QVERIFY(!rig.pin(3).level);
}

void TestQM4250::digitalSendsTheWholeSetUp_data()
{
    QTest::addColumn<bool>("fromAnalog");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QStringList>("sent");
    // Choosing Digital while it is already shown sends the full set-up again, just as a change
    // from Analog does.
    QTest::newRow("already digital") << false << false << kDigitalSetUp;
    QTest::newRow("from analog") << true << false << kDigitalSetUp;
    // The set-up stops the PWM, so its box is unchecked rather than left on.
    QTest::newRow("PWM and start on")
        << false << true << QStringList({"G 2 0 0", "G 3 0 0"}) + kDigitalSetUp;
}

void TestQM4250::digitalSendsTheWholeSetUp()
{
    QFETCH(bool, fromAnalog);
    QFETCH(bool, running);
    QFETCH(QStringList, sent);
    Rig rig;
    if (fromAnalog)
        choose(rig.w->comboBox, 1);
    if (running) {
        // The boxes are clicked PWM first, yet the expected release is S/B first: the order comes
        // from the window, not from the order of use.
        rig.w->checkBox_3->click();
        rig.w->checkBox->click();
    }
    rig.board->clearLog();
    choose(rig.w->comboBox, 0);
    QCOMPARE(rig.board->commandTexts(), sent);
    QCOMPARE(rig.w->stackedWidget->currentIndex(), 0);
    QVERIFY(!rig.w->checkBox->isChecked());
    QVERIFY(!rig.w->checkBox_3->isChecked());
    // F 6 0 makes pin 6 an output again after Analog had made it an input, and G 6 1 1 drives it
    // high. Pin 3 ends high from G 3 1 1, with no PWM running on it.
    QCOMPARE(rig.pin(6).mode, sim::PinMode::Output);
    QVERIFY(rig.pin(6).level);
    QVERIFY(rig.pin(3).level);
    QVERIFY(!rig.pin(3).pwmRunning);
}

void TestQM4250::standAloneLineResetsWarnsAndCloses_data()
{
    QTest::addColumn<bool>("used");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("sent");
    // The board now runs on its own: it hears only the unchecked boxes.
    QTest::newRow("idle window") << false << QByteArray("StandAlone\r\n") << QStringList();
    // leaveStartUpState leaves FWD/REV and S/B checked, so unchecking them sends these two
    // commands. The three lists go back to their start-up items without sending.
    QTest::newRow("after use") << true << QByteArray("StandAlone\r\n")
                               << QStringList({"G 4 0 1", "G 2 0 0"});
    QTest::newRow("among other words")
        << false << QByteArray("Switch: StandAlone mode\n") << QStringList();
}

void TestQM4250::standAloneLineResetsWarnsAndCloses()
{
    QFETCH(bool, used);
    QFETCH(QByteArray, line);
    QFETCH(QStringList, sent);
    Rig rig;
    if (used)
        leaveStartUpState(rig.w);
    rig.board->clearLog();
    // Set up before the line is sent, so that it is ready to press Close when the warning opens.
    ModalAnswerer answerer;
    answerer.clickInOrder({QStringLiteral("Close")});
    rig.board->sendUnprompted(line);
    // The wait runs the event loop, which lets the poll fire, read the line and show the warning.
    // The pointer turns null once the closed window has been deleted.
    QTRY_VERIFY_WITH_TIMEOUT(rig.w.isNull(), 5000);
    QCOMPARE(answerer.seen().size(), 1);
    const ModalAnswerer::Seen box = answerer.seen().first();
    QCOMPARE(box.title, QStringLiteral("StandAlone Mode Activated......"));
    QCOMPARE(box.text,
             QStringLiteral("Please change the standalone switch to GUI mode and Restart GUI."));
    QCOMPARE(box.buttons, QStringList({"Close"}));
    QCOMPARE(rig.board->commandTexts(), sent);
    QVERIFY(!rig.bench.hub.isHeld(QStringLiteral("ttyACM0")));
}

void TestQM4250::standAloneBoxHoldsThePoll_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Close") << false;
    QTest::newRow("Escape") << true;
}

// While the warning is up the window is already reset, its poll rests (a
// second line stays unread) and only the box's end closes the window.
void TestQM4250::standAloneBoxHoldsThePoll()
{
    QFETCH(bool, escape);
    Rig rig;
    // Changes two lists and no boxes. The reset therefore has something visible to put back but
    // nothing to send, which is why the log must still be empty when the warning appears.
    choose(rig.w->comboBox, 1);
    choose(rig.w->comboBox_2, 0);
    rig.board->clearLog();

    int boxes = 0;
    bool pollResting = false;
    bool secondLineUnread = false;
    bool resetBeforeBox = false;
    QStringList sentBeforeBox;
    QElapsedTimer shown;
    QTimer watcher;
    watcher.setInterval(5);
    // The test body sits in the wait further down while the warning is open, so a timer does the
    // looking and clicking. Results are kept in local variables and compared afterwards, because a
    // failed QVERIFY in here would leave just this callback.
    connect(&watcher, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // The first sight of the box records the state of the window and sends a second line.
        // Later ticks fall through to the waiting part below.
        if (!shown.isValid()) {
            shown.start();
            ++boxes;
            QVERIFY(box->icon() == QMessageBox::Warning);
            QVERIFY(box->windowFlags() & Qt::WindowStaysOnTopHint);
            resetBeforeBox = rig.w->stackedWidget->currentIndex() == 0
                && rig.w->comboBox->currentIndex() == 0 && rig.w->comboBox_2->currentIndex() == 1;
            sentBeforeBox = rig.board->commandTexts();
            rig.board->sendUnprompted("StandAlone\r\n");
            return;
        }
        // Six poll intervals are long enough for a running poll to have read the second line. If
        // its bytes are still waiting after that, the poll really was at rest.
        if (shown.elapsed() < 6 * Timing::current().ms(standalone::Poll))
            return;
        pollResting = !rig.w->T->isActive();
        secondLineUnread = rig.w->port->bytesWaiting() > 0;
        if (escape)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->buttons().first()->click();
        // Makes the next visible box count as a new one. If the unread line led to a second
        // warning, boxes would become 2 and the test would fail.
        shown.invalidate();
    });
    watcher.start();
    rig.board->sendUnprompted("StandAlone\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(rig.w.isNull(), 5000);
    QCOMPARE(boxes, 1);
    QVERIFY(resetBeforeBox);
    QCOMPARE(sentBeforeBox, QStringList());
    QVERIFY(pollResting);
    QVERIFY(secondLineUnread);
    QCOMPARE(rig.board->commandTexts(), QStringList());
}

// The board says so at once: the window warns and closes before it sends
// its set-up.
void TestQM4250::boardAlreadyStandAloneAtStart()
{
    Bench bench;
    auto board = bench.addBoard(QStringLiteral("ttyACM0"), QStringLiteral("Arduino Uno"),
                                std::make_unique<StandAloneFirmware>());
    // The warning appears while the constructor is still running, so the answerer has to exist
    // before the window is created.
    ModalAnswerer answerer;
    answerer.clickInOrder({QStringLiteral("Close")});
    QPointer<QM4250_top> w = new QM4250_top;
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().title, QStringLiteral("StandAlone Mode Activated......"));
    // On return from the constructor the window may already be deleted. If it is not, its poll
    // must have stopped.
    QVERIFY(w.isNull() || !w->T->isActive());
    QTRY_VERIFY(w.isNull());
    // The handshake letter is all the board hears; none of the set-up commands follow it.
    QCOMPARE(board->commandTexts(), QStringList({"A"}));
}

void TestQM4250::otherLinesAndSilenceChangeNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("left");
    QTest::newRow("other line") << QByteArray("Ready\r\n") << false << 0;
    QTest::newRow("garbled line") << QByteArray(sim::VirtualBoard::kGarbledLine) << false << 0;
    // Not a line yet: it waits for the rest, which may still make it one.
    QTest::newRow("half a line") << QByteArray("StandAl") << false << 7;
    // The word is matched with its capitals, so this line is read and dropped.
    QTest::newRow("lower case") << QByteArray("standalone\r\n") << false << 0;
    QTest::newRow("silent board") << QByteArray() << true << 0;
}

void TestQM4250::otherLinesAndSilenceChangeNothing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, silent);
    QFETCH(int, left);
    Rig rig;
    // Moves several controls away from their start-up values, so that an unwanted reset would show
    // up in the checks below.
    rig.w->checkBox_2->click();
    rig.w->checkBox_3->click();
    typeInto(rig.w->lineEdit_2, QStringLiteral("35"));
    choose(rig.w->comboBox_4, 3);
    rig.board->setSilent(silent);
    rig.board->clearLog();
    QSignalSpy polls(rig.w->T, &QTimer::timeout);
    if (!bytes.isEmpty())
        rig.board->sendUnprompted(bytes);
    // Waiting for at least four timeouts gives the poll several chances to read the bytes, or to
    // meet silence, before the state is compared.
    QTRY_VERIFY(polls.count() >= 4);
    QVERIFY(!rig.w.isNull());
    // Complete lines are consumed, which leaves 0. The unfinished "StandAl" stays in the buffer as
    // 7 bytes.
    QCOMPARE(rig.w->port->bytesWaiting(), qint64(left));
    QVERIFY(rig.w->T->isActive());
    QVERIFY(rig.w->checkBox_2->isChecked());
    QVERIFY(rig.w->checkBox_3->isChecked());
    QCOMPARE(rig.w->lineEdit_2->text(), QStringLiteral("35"));
    QCOMPARE(rig.w->horizontalSlider->value(), 35);
    QCOMPARE(rig.w->comboBox_4->currentIndex(), 3);
    QVERIFY(rig.board->commandTexts().isEmpty());
}

// After File > Connect the panel, the lists and the board agree again.
void TestQM4250::fileConnectResetsPanelAndBoardAlike()
{
    Rig rig;
    leaveStartUpState(rig.w);
    rig.board->clearLog();
    rig.w->actionConnect->trigger();
    // The handshake comes first, then the two checked boxes are released, then the whole set-up
    // follows. The set-up also restores what the lists had changed: pin 9 goes from 100 to 38 and
    // pin 10 from 0 to 38.
    QCOMPARE(rig.board->commandTexts(), QStringList({"A", "G 4 0 1", "G 2 0 0"}) + kResetSetUp);
    QCOMPARE(rig.w->label_21->text(), QStringLiteral("(ttyACM0) Connected...."));
    QCOMPARE(rig.w->comboBox->currentIndex(), 0);
    QCOMPARE(rig.w->stackedWidget->currentIndex(), 0);
    QCOMPARE(rig.w->comboBox_2->currentIndex(), 1);
    QCOMPARE(rig.w->comboBox_4->currentIndex(), 1);
    QCOMPARE(rig.w->checkBox->text(), QStringLiteral("Brake"));
    QCOMPARE(rig.pin(6).mode, sim::PinMode::Output);
    QVERIFY(rig.pin(6).level);
    QCOMPARE(rig.pin(9).timerDuty, 38u);
    QCOMPARE(rig.pin(10).timerDuty, 38u);
    QVERIFY(rig.w->T->isActive());
}

void TestQM4250::lostPortResetsThePanel()
{
    Rig rig;
    choose(rig.w->comboBox, 1);
    rig.w->checkBox_2->click();
    choose(rig.w->comboBox_2, 2);
    QSignalSpy disconnected(rig.w->port, &Connect::Disconnected);
    rig.board->clearLog();
    rig.bench.hub.vanish(QStringLiteral("ttyACM0"));
    // The panel is compared once the signal has arrived, so the checks depend on the loss being
    // noticed and not on a fixed delay.
    QVERIFY(disconnected.wait(5000));
    QCOMPARE(rig.w->label_21->text(), QStringLiteral("Disconnected...."));
    QCOMPARE(rig.w->stackedWidget->currentIndex(), 0);
    QCOMPARE(rig.w->comboBox->currentIndex(), 0);
    QVERIFY(!rig.w->checkBox_2->isChecked());
    QCOMPARE(rig.w->comboBox_2->currentIndex(), 1);
    // FWD/REV was checked, and with a port present its release would send G 4 0 1. With the port
    // gone the panel is reset without anything reaching the board.
    QVERIFY(rig.board->received().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(rig.bench.questions().size(), 1, 5000);
}

void TestQM4250::dummyModeWindowWorksAndSendsNothing()
{
    Bench bench;
    auto stranger = std::make_shared<sim::VirtualBoard>();
    // A port whose device never answers the handshake cannot be verified, and the window ends up
    // in dummy mode.
    stranger->setSilent(true);
    bench.hub.addPort(QStringLiteral("ttyUSB0"), QStringLiteral("FTDI"), QString(), stranger);
    QPointer<QM4250_top> w = new QM4250_top;
    QVERIFY(w->port->Dummy_Mode());
    w->checkBox->click();
    QCOMPARE(w->checkBox->text(), QStringLiteral("Start"));
    w->checkBox_3->click();
    typeInto(w->lineEdit_2, QStringLiteral("150"));
    QCOMPARE(w->horizontalSlider->value(), 100);
    choose(w->comboBox_2, 3);
    choose(w->comboBox, 1);
    QCOMPARE(w->stackedWidget->currentIndex(), 1);
    QSignalSpy polls(w->T, &QTimer::timeout);
    // The poll keeps running in dummy mode and has to cope with having no board to read from.
    QTRY_VERIFY(polls.count() >= 3);
    w->actionConnect->trigger();
    QCOMPARE(w->stackedWidget->currentIndex(), 0);
    QCOMPARE(w->label_21->text(), QStringLiteral("Disconnected...."));
    w->close();
    QTRY_VERIFY(w.isNull());
    // One A for each handshake attempt, at start-up and at File > Connect. None of the clicks,
    // entries or choices in between sent a byte.
    QCOMPARE(stranger->received(), QByteArray("AA"));
}

void TestQM4250::exitReleasesThePortAndEndsThePoll()
{
    Rig rig;
    rig.board->clearLog();
    // Kept separately so that the timer can be asked directly after the exit, before the deferred
    // deletion of the window takes place.
    QTimer *poll = rig.w->T;
    rig.w->show();
    rig.w->actionExit->trigger();
    QVERIFY(!poll->isActive());
    QTRY_VERIFY(rig.w.isNull());
    QVERIFY(!rig.bench.hub.isHeld(QStringLiteral("ttyACM0")));
    // Leaving sends no release commands; the board stays as it was last set.
    QVERIFY(rig.board->received().isEmpty());
}

void TestQM4250::destroyingWithAFocusedFieldSendsNothing_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("closeFirst");
    QTest::newRow("frequency, deleted") << "lineEdit" << false;
    QTest::newRow("duty, deleted") << "lineEdit_2" << false;
    QTest::newRow("duty, closed") << "lineEdit_2" << true;
}

// The focused field loses its focus while the window is being destroyed;
// its editingFinished must not run the PWM handler of a window half gone.
void TestQM4250::destroyingWithAFocusedFieldSendsNothing()
{
    QFETCH(QString, edit);
    QFETCH(bool, closeFirst);
    Rig rig;
    // With the PWM off an entry sends nothing in any case, so the box must be on for this test to
    // prove something.
    rig.w->checkBox_3->click();
    // The field must really hold the focus, otherwise destroying the window would not trigger the
    // focus loss being tested.
    QVERIFY(focusInActiveWindow(rig.w, rig.w->findChild<QLineEdit *>(edit)));
    rig.board->clearLog();
    // Closing goes through the window's normal close and a later deletion, while a direct delete
    // skips the close. Both ways must stay quiet and give the port back.
    if (closeFirst)
        QVERIFY(rig.w->close());
    else
        delete rig.w.data();
    QTRY_VERIFY(rig.w.isNull());
    QCOMPARE(rig.board->commandTexts(), QStringList());
    QVERIFY(!rig.bench.hub.isHeld(QStringLiteral("ttyACM0")));
}

QTEST_MAIN(TestQM4250)
#include "test_qm4250.moc"
