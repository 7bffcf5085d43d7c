#pragma once

#include <QColor>
#include <QSize>

class QAbstractItemView;
class QMainWindow;
class QTableView;
class QTableWidget;
class QWidget;

// How the windows fit their screen and stay readable. Nothing here changes
// a text, an object name or what a window sends; where the form gives a
// column its width, the width stays and a clipped text shows whole in its
// tooltip.
namespace windowfit {

// The width a table cell's text needs: the text in the view's font (the
// item's own if it has one) and the item view's margins on both sides.
int textWidth(const QTableWidget *table, int row, int column);
// Widens the column to its header and its cells' texts; never narrows it.
void fitColumn(QTableWidget *table, int column);
// In a column of fixed width, a cell whose text does not fit shows it whole
// in its tooltip (above the tooltip a cell has of its own).
void tipClippedTexts(QTableWidget *table, int column);
void tipClippedTexts(QTableWidget *table, int row, int column);

// The layouts between the view and the window's central widget (not its
// own) give up their margins on those sides (Horizontal: left and right,
// Vertical: top and bottom), so a view of fixed columns or a plot gets the
// whole room the window's size leaves.
void giveRoom(QWidget *view, Qt::Orientations sides);
inline void widenToWindow(QWidget *view)
{
    giveRoom(view, Qt::Horizontal);
}

// The view is at least high enough for its header and this many rows of its
// default height.
void showRows(QTableView *table, int rows);
// How many whole rows the viewport shows from the top.
int visibleRows(const QTableView *table);

// A widget that is disabled only so that it cannot be edited (a display)
// keeps the text and base colours of an enabled one, so it reads at normal
// contrast; it stays disabled.
void keepTextDark(QWidget *display);
// The contrast ratio of two colours by their relative luminance (1 to 21).
double contrast(const QColor &a, const QColor &b);

// The room a window's frame (title bar, borders) takes on a desktop.
inline constexpr QSize kFrameAllowance {16, 40};
// A window whose form is larger than the area (less the frame allowance)
// gets a scroll area around its central widget: the scroll area becomes the
// central widget and holds the form's widget unchanged, so every object name
// and every lookup below it stays. Returns whether it did so now; a second
// call does nothing.
bool fitTo(QMainWindow *window, const QSize &area);
// The window keeps the size its form gave it, for a form that needs more:
// the form scrolls. Returns whether a scroll area was made now.
bool keepSize(QMainWindow *window);
// On the window's first show: fitTo the screen's available geometry; a
// window larger than that screen shrinks to it, else it keeps its size (as
// far as its form's minimum allows, as every Qt window does).
void fitOnShow(QMainWindow *window);

} // namespace windowfit
