// Every window of the dispatch table at its default size: register names
// and bit cells fit their columns (or show whole in their tooltips where the
// form fixes the width), the bit-field views and the trend are high enough
// to read, displays read at normal contrast, and the window fits a
// 1366 x 768 screen and a 1920 x 1080 one at scale factor 2, keeping every
// name and lookup below it.

#include "RegMap_Table_SPI.h"
#include "bench.h"
#include "bitfieldeditor.h"
#include "dispatch.h"
#include "windowfit.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include <qwt_plot.h>

namespace {

constexpr double kMinimumContrast = 4.5;

QMainWindow *open(const QString &name)
{
    for (const DeviceEntry &entry : deviceDispatch()) {
        if (entry.name == name)
            return entry.create();
    }
    return nullptr;
}

// Brings the widget's tab pages to the front, outermost first.
void reveal(QWidget *widget)
{
    QList<QPair<QStackedWidget *, QWidget *>> pages;
    for (QWidget *child = widget; child && child->parentWidget(); child = child->parentWidget()) {
        if (auto *stack = qobject_cast<QStackedWidget *>(child->parentWidget()))
            pages.prepend({stack, child});
    }
    for (const auto &page : pages) {
        if (auto *tabs = qobject_cast<QTabWidget *>(page.first->parentWidget()))
            tabs->setCurrentWidget(page.second);
        else
            page.first->setCurrentWidget(page.second);
    }
    QCoreApplication::processEvents();
}

QString headerText(const QTableWidget *table, int column)
{
    const QTableWidgetItem *header = table->horizontalHeaderItem(column);
    return header ? header->text() : QString();
}

// The columns that hold register addresses, register names and field descriptors.
bool namesRegisters(const QString &header)
{
    return header == QLatin1String("Address") || header == QLatin1String("Register")
        || header == QLatin1String("Register Name");
}

} // namespace

class TestWindowFit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { installFastTiming(); }
    void contrastOfKnownColours();
    void windows_data();
    void windows();
};

void TestWindowFit::contrastOfKnownColours()
{
    QCOMPARE(windowfit::contrast(Qt::black, Qt::white), 21.0);
    QCOMPARE(windowfit::contrast(Qt::white, Qt::white), 1.0);
    // The light grey of a disabled field on white falls short of the mark.
    QVERIFY(windowfit::contrast(QColor(190, 190, 190), Qt::white) < kMinimumContrast);
}

void TestWindowFit::windows_data()
{
    QTest::addColumn<QString>("name");
    // The bit-field table that shows at least eight rows, the trend plot,
    // the disabled displays.
    QTest::addColumn<QString>("fieldTable");
    QTest::addColumn<QString>("plot");
    QTest::addColumn<QStringList>("displays");

    const QHash<QString, QStringList> displays {
        {"QM5360_EVB_v2_0", {"lineEdit_3", "lineEdit_4"}},
        {"QM5360_EVB_v1_0", {"lineEdit_3", "lineEdit_4"}},
        {"QP6470", {"tableWidget_2"}},
    };
    const QHash<QString, QString> fieldTables {{"QS8610", "tableWidget_2"},
                                               {"QS8620", "tableWidget_2"}};
    const QHash<QString, QString> plots {{"QP6470", "qwtPlot"}};
    for (const DeviceEntry &entry : deviceDispatch()) {
        QTest::newRow(qPrintable(entry.name))
            << entry.name << fieldTables.value(entry.name) << plots.value(entry.name)
            << displays.value(entry.name);
    }
}

void TestWindowFit::windows()
{
    QFETCH(QString, name);
    QFETCH(QString, fieldTable);
    QFETCH(QString, plot);
    QFETCH(QStringList, displays);

    Bench bench; // no board: the window opens in Dummy Mode
    QPointer<QMainWindow> w = open(name);
    QVERIFY(w);
    QWidget *form = w->centralWidget();
    // A window that scrolls at its own size has its form in the scroll area already.
    if (auto *scroll = qobject_cast<QScrollArea *>(form))
        form = scroll->widget();
    const QString formName = form->objectName();
    QList<QPair<QPushButton *, QTableWidget *>> rowButtons;
    for (QTableWidget *table : w->findChildren<QTableWidget *>()) {
        for (QPushButton *button : table->findChildren<QPushButton *>()) {
            if (RegMap::buttonTable(button) == table)
                rowButtons << qMakePair(button, table);
        }
    }

    // The stepper windows open at their forms' sizes though their bit-field
    // tables show eight rows: Qt would grow a window whose minimum is larger.
    const QHash<QString, QSize> opening {{"QS8610", QSize(796, 735)},
                                         {"QS8620", QSize(770, 596)}};
    if (opening.contains(name)) {
        QCOMPARE(w->size(), opening.value(name));
        const QSize minimum = w->minimumSizeHint();
        QVERIFY2(minimum.width() <= opening.value(name).width()
                     && minimum.height() <= opening.value(name).height(),
                 qPrintable(QStringLiteral("%1 needs %2 x %3")
                                .arg(name)
                                .arg(minimum.width())
                                .arg(minimum.height())));
    }

    // 1366 x 768, then 1920 x 1080 at scale factor 2: 960 x 540 to lay out in.
    for (const QSize area : {QSize(1366, 768), QSize(960, 540)}) {
        windowfit::fitTo(w, area);
        const QSize needed = w->minimumSizeHint() + windowfit::kFrameAllowance;
        QVERIFY2(needed.width() <= area.width() && needed.height() <= area.height(),
                 qPrintable(QStringLiteral("%1 needs %2 x %3")
                                .arg(name)
                                .arg(needed.width())
                                .arg(needed.height())));
    }
    // The form and everything below it as they were: names, layout, and
    // the row buttons' way to their tables.
    QCOMPARE(w->findChild<QWidget *>(formName), form);
    QVERIFY(form->layout());
    for (const auto &[button, table] : rowButtons)
        QCOMPARE(RegMap::buttonTable(button), table);
    if (w->centralWidget() != form)
        QCOMPARE(qobject_cast<QScrollArea *>(w->centralWidget())->widget(), form);

    // The offscreen screen is smaller than some windows: shown, they shrink
    // to it; back at the size they open at on a larger screen.
    const QSize given = w->size();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->resize(given);
    QCoreApplication::processEvents();

    for (QTableWidget *table : w->findChildren<QTableWidget *>()) {
        reveal(table);
        for (int column = 0; column < table->columnCount(); ++column) {
            if (table->isColumnHidden(column) || !namesRegisters(headerText(table, column)))
                continue;
            for (int row = 0; row < table->rowCount(); ++row) {
                const QTableWidgetItem *item = table->item(row, column);
                // Shown whole in its tooltip, or on the tooltip's first line.
                if (!item || item->toolTip().section(QLatin1Char('\n'), 0, 0) == item->text())
                    continue;
                QVERIFY2(windowfit::textWidth(table, row, column) <= table->columnWidth(column),
                         qPrintable(QStringLiteral("%1 %2: \"%3\" cut in a column of %4 px")
                                        .arg(name, table->objectName(), item->text())
                                        .arg(table->columnWidth(column))));
            }
        }
        for (BitStrip *strip : table->findChildren<BitStrip *>()) {
            const int needed = strip->cellCount() * strip->cellWidth() + 2 * strip->frameWidth();
            QVERIFY2(needed <= strip->width(),
                     qPrintable(QStringLiteral("%1 %2: %3 bit cells need %4 px, have %5")
                                    .arg(name, table->objectName())
                                    .arg(strip->cellCount())
                                    .arg(needed)
                                    .arg(strip->width())));
            const QFontMetrics metrics(strip->font());
            QVERIFY(metrics.horizontalAdvance(QLatin1Char('0')) + 2 <= strip->cellWidth());
        }
    }

    if (!fieldTable.isEmpty()) {
        auto *table = w->findChild<QTableWidget *>(fieldTable);
        reveal(table);
        QVERIFY2(windowfit::visibleRows(table) >= 8,
                 qPrintable(QString::number(windowfit::visibleRows(table))));
    }
    if (!plot.isEmpty()) {
        auto *trend = w->findChild<QwtPlot *>(plot);
        reveal(trend);
        QVERIFY2(trend->height() >= 150, qPrintable(QString::number(trend->height())));
    }
    for (const QString &display : displays) {
        auto *widget = w->findChild<QWidget *>(display);
        QVERIFY(widget);
        QVERIFY(!widget->isEnabled());
        QList<QPair<QWidget *, QPalette::ColorRole>> texts {{widget, QPalette::Base}};
        if (auto *table = qobject_cast<QTableWidget *>(widget))
            texts << qMakePair<QWidget *, QPalette::ColorRole>(table->horizontalHeader(),
                                                               QPalette::Button);
        for (const auto &[shown, background] : texts) {
            const QPalette palette = shown->palette();
            const QPalette::ColorRole text
                = background == QPalette::Base ? QPalette::Text : QPalette::ButtonText;
            const double ratio = windowfit::contrast(palette.color(QPalette::Disabled, text),
                                                     palette.color(QPalette::Disabled, background));
            QVERIFY2(ratio >= kMinimumContrast,
                     qPrintable(
                         QStringLiteral("%1 %2: %3:1").arg(name, shown->objectName()).arg(ratio)));
        }
    }
    w->close();
    QTRY_VERIFY(!w);
}

QTEST_MAIN(TestWindowFit)
#include "test_windowfit.moc"
