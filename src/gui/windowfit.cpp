#include "windowfit.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLayout>
#include <QMainWindow>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTableWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace windowfit {

namespace {

// The object name of the scroll area fitTo puts around a form.
const QString kScrollAreaName = QStringLiteral("windowfitScrollArea");

int itemMargin(const QWidget *view)
{
    // The item view draws a cell's text inside the focus frame margin on
    // each side, and one more pixel for the grid line.
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    return 2 * margin + 1;
}

double luminance(const QColor &colour)
{
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF())
        + 0.0722 * channel(colour.blueF());
}

class ShowWatch : public QObject
{
public:
    explicit ShowWatch(QMainWindow *window) : QObject(window), m_window(window)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Polish comes before the window's layout first takes its size, Show
        // after it; a window polished before this watch began is fitted on
        // its show.
        // The event's type first: a window being destroyed is no QMainWindow
        // any more when its children go, so it is not looked at as one then.
        if ((event->type() == QEvent::Polish || event->type() == QEvent::Show)
            && watched == m_window.data()) {
            m_window->removeEventFilter(this);
            fit();
            deleteLater();
        }
        return false;
    }

private:
    void fit()
    {
        QScreen *screen = m_window->windowHandle() ? m_window->windowHandle()->screen() : nullptr;
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const QSize available = screen->availableGeometry().size();
        const QSize size = m_window->size();
        const QSize room = (available - kFrameAllowance).expandedTo(QSize(1, 1));
        fitTo(m_window, available);
        if (size.width() > room.width() || size.height() > room.height())
            m_window->resize(size.boundedTo(room));
    }

    QPointer<QMainWindow> m_window;
};

} // namespace

int textWidth(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    if (!item || item->text().isEmpty())
        return 0;
    const QVariant font = item->data(Qt::FontRole);
    const QFontMetrics metrics(font.isValid() ? font.value<QFont>() : table->font());
    int width = 0;
    for (const QString &line : item->text().split(QLatin1Char('\n')))
        width = std::max(width, metrics.horizontalAdvance(line));
    return width + itemMargin(table);
}

void fitColumn(QTableWidget *table, int column)
{
    int width = table->columnWidth(column);
    if (table->horizontalHeader()->isVisible())
        width = std::max(width, table->horizontalHeader()->sectionSizeHint(column));
    for (int row = 0; row < table->rowCount(); ++row)
        width = std::max(width, textWidth(table, row, column));
    if (width > table->columnWidth(column))
        table->setColumnWidth(column, width);
}

void tipClippedTexts(QTableWidget *table, int row, int column)
{
    QTableWidgetItem *item = table->item(row, column);
    if (!item || textWidth(table, row, column) <= table->columnWidth(column))
        return;
    const QString tip = item->toolTip();
    if (tip == item->text() || tip.startsWith(item->text() + QLatin1Char('\n')))
        return;
    item->setToolTip(tip.isEmpty() ? item->text() : item->text() + QLatin1Char('\n') + tip);
}

void tipClippedTexts(QTableWidget *table, int column)
{
    for (int row = 0; row < table->rowCount(); ++row)
        tipClippedTexts(table, row, column);
}

void giveRoom(QWidget *view, Qt::Orientations sides)
{
    const QMainWindow *window = qobject_cast<QMainWindow *>(view->window());
    const QWidget *central = window ? window->centralWidget() : nullptr;
    for (QWidget *w = view->parentWidget(); w && w != central; w = w->parentWidget()) {
        if (QLayout *layout = w->layout()) {
            QMargins margins = layout->contentsMargins();
            if (sides & Qt::Horizontal) {
                margins.setLeft(0);
                margins.setRight(0);
            }
            if (sides & Qt::Vertical) {
                margins.setTop(0);
                margins.setBottom(0);
            }
            layout->setContentsMargins(margins);
        }
    }
}

void showRows(QTableView *table, int rows)
{
    const QHeaderView *header = table->horizontalHeader();
    const int headerHeight = header->isHidden() ? 0 : header->sizeHint().height();
    const int scrollBar = table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table);
    const int height = headerHeight + rows * table->verticalHeader()->defaultSectionSize()
        + 2 * table->frameWidth() + scrollBar;
    if (table->minimumHeight() < height)
        table->setMinimumHeight(height);
}

int visibleRows(const QTableView *table)
{
    const int viewport = table->viewport()->height();
    int shown = 0;
    int used = 0;
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        if (table->isRowHidden(row))
            continue;
        used += table->rowHeight(row);
        if (used > viewport)
            break;
        ++shown;
    }
    return shown;
}

void keepTextDark(QWidget *display)
{
    QPalette palette = display->palette();
    for (QPalette::ColorRole role :
         {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::Base}) {
        palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
    }
    display->setPalette(palette);
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

namespace {

// Puts the window's form into a scroll area that becomes the central widget.
bool scrollForm(QMainWindow *window)
{
    QWidget *form = window->centralWidget();
    if (!form || form->objectName() == kScrollAreaName)
        return false;
    // takeCentralWidget keeps the form: it moves into the scroll area as it is.
    window->takeCentralWidget();
    auto *scroll = new QScrollArea;
    scroll->setObjectName(kScrollAreaName);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(form);
    window->setCentralWidget(scroll);
    return true;
}

} // namespace

bool fitTo(QMainWindow *window, const QSize &area)
{
    QWidget *form = window->centralWidget();
    if (!form || form->objectName() == kScrollAreaName)
        return false;
    const QSize room = area - kFrameAllowance;
    const QSize needed = window->minimumSizeHint();
    if (needed.width() <= room.width() && needed.height() <= room.height())
        return false;
    return scrollForm(window);
}

// Measuring the form's minimum here would lay out every widget once more
// before the first show: the caller knows its form needs more than its size.
bool keepSize(QMainWindow *window)
{
    const QSize size = window->size();
    const bool wrapped = scrollForm(window);
    window->resize(size);
    return wrapped;
}

void fitOnShow(QMainWindow *window)
{
    new ShowWatch(window);
}

} // namespace windowfit
