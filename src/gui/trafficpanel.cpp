/*
 * Shows the entries of a traffic log in a dock, with pausing, clearing, filtering and saving.
 * While the panel is visible, a timer asks the log for entries newer than m_seen; they become rows
 * of text in a bounded model, and a filter proxy decides which rows the view and the save see. The
 * model and the proxy exist from construction, but the widgets are made by build() on first need,
 * so methods that touch a widget call it first or check for null. m_seen and m_clearedAt are entry
 * numbers, and together with the row count they give the number of dropped entries.
 */
#include "trafficpanel.h"

#include "filedialogs.h"
#include "regfile.h"
#include "trafficlog.h"

#include <QAbstractTableModel>
#include <QBrush>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <deque>

namespace {

const QString kSaveCaption = QStringLiteral("Save Traffic Log");
const QString kSaveFilter = QStringLiteral("Text files (*.txt);;CSV files (*.csv)");

QStringList headers()
{
    return {QStringLiteral("Time (ms)"), QStringLiteral("Dir"), QStringLiteral("Decoded"),
            QStringLiteral("Bytes")};
}

// Columns lined up for reading: time right-aligned, the decoded text
// padded to the widest one (within reason), the bytes last.
QByteArray asText(const QList<QStringList> &rows, quint64 dropped)
{
    // The column starts at the heading's width and grows to at most 40. With decoded texts of 12
    // and 55 characters it becomes 40; the longer text is not cut, so only that row's bytes move
    // to the right.
    int width = headers().at(TrafficPanel::DecodedColumn).size();
    for (const QStringList &row : rows)
        width = qMax(width, qMin(40, row.at(TrafficPanel::DecodedColumn).size()));
    // Put together piece by piece: a reply's text may hold "%1" itself.
    const auto line = [width](const QStringList &row) {
        return row.at(TrafficPanel::TimeColumn).rightJustified(9) + QLatin1String("  ")
            + row.at(TrafficPanel::DirectionColumn).leftJustified(3) + QLatin1String("  ")
            + row.at(TrafficPanel::DecodedColumn).leftJustified(width) + QLatin1String("  ")
            + row.at(TrafficPanel::BytesColumn) + QLatin1Char('\n');
    };
    QString text;
    if (dropped > 0)
        text += QStringLiteral("(%1 older entries dropped)\n").arg(dropped);
    text += line(headers());
    for (const QStringList &row : rows)
        text += line(row);
    return text.toUtf8();
}

// Keeps the rows whose direction, decoded text or bytes hold the filter's
// text; the times would match any number typed.
class ContentFilter : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    // The scan starts after the time column. An empty pattern matches any text, so with no filter
    // set every row is kept.
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        const QRegularExpression &pattern = filterRegularExpression();
        for (int c = TrafficPanel::DirectionColumn; c < TrafficPanel::ColumnCount; ++c) {
            if (sourceModel()->index(row, c, parent).data().toString().contains(pattern))
                return true;
        }
        return false;
    }
};

} // namespace

// The rows the panel took from the log, as texts made once when taken up;
// at most the log's capacity.
class TrafficModel : public QAbstractTableModel
{
public:
    struct Row
    {
        // In column order, since data() indexes it with the column number; it must stay in step
        // with headers() and the panel's column constants.
        QStringList texts;
        TrafficLog::Kind kind;
    };

    explicit TrafficModel(int capacity, QObject *parent)
        : QAbstractTableModel(parent), m_capacity(capacity)
    { }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // The table is flat, so a valid parent, which is a cell, has no rows below it.
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : TrafficPanel::ColumnCount;
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return {};
        const Row &row = m_rows.at(size_t(index.row()));
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return row.texts.at(index.column());
        case Qt::TextAlignmentRole:
            return index.column() == TrafficPanel::TimeColumn
                ? int(Qt::AlignRight | Qt::AlignVCenter)
                : int(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::ForegroundRole:
            switch (row.kind) {
            case TrafficLog::Kind::Timeout:
                return QBrush(Qt::darkYellow);
            case TrafficLog::Kind::Error:
            case TrafficLog::Kind::Lost:
                return QBrush(Qt::red);
            case TrafficLog::Kind::Verified:
                return QBrush(Qt::darkGreen);
            default:
                return {};
            }
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return headers().value(section);
        return {};
    }

    void append(const TrafficLog &log, const QVector<TrafficLog::Entry> &entries)
    {
        if (entries.isEmpty())
            return;
        // Only the newest the panel can hold are worth making texts for.
        const int first = qMax(0, entries.size() - m_capacity);
        // With a capacity of 100, 90 rows held and 30 entries new, first is 0 and overflow 20,
        // which leaves 70 + 30 = 100. With 150 new, first is 50 and overflow 90, so every old row
        // goes. The overflow cannot exceed the rows held, because at most m_capacity entries are
        // added.
        const int overflow = int(m_rows.size()) + (entries.size() - first) - m_capacity;
        if (overflow > 0) {
            // The oldest rows go before the new ones come, so the model never exceeds its capacity
            // and the insert position below is taken from the shortened list. Both ranges given to
            // Qt include their last row.
            beginRemoveRows({}, 0, overflow - 1);
            m_rows.erase(m_rows.begin(), m_rows.begin() + overflow);
            endRemoveRows();
        }
        const int at = int(m_rows.size());
        beginInsertRows({}, at, at + entries.size() - first - 1);
        for (int i = first; i < entries.size(); ++i) {
            const TrafficLog::Entry &e = entries.at(i);
            m_rows.push_back({{QString::number(e.ms), TrafficLog::direction(e), log.describe(e),
                               TrafficLog::visible(e)},
                              e.kind});
        }
        endInsertRows();
    }

    void clear()
    {
        // A reset also works on an empty model, where a row removal would have no valid range to
        // announce.
        beginResetModel();
        m_rows.clear();
        endResetModel();
    }

private:
    int m_capacity;
    std::deque<Row> m_rows;
};

TrafficPanel::TrafficPanel(TrafficLog *log, QWidget *parent)
    : QDockWidget(tr("Traffic Log"), parent), m_log(log)
{
    setObjectName(QStringLiteral("trafficPanel"));

    // Without a log the model still needs a capacity, so the default is used and the panel simply
    // stays empty.
    m_model = new TrafficModel(log ? log->capacity() : TrafficLog::kDefaultCapacity, this);
    m_filter = new ContentFilter(this);
    m_filter->setSourceModel(m_model);
    m_filter->setFilterCaseSensitivity(Qt::CaseInsensitive);

    m_refresh = new QTimer(this);
    m_refresh->setInterval(kRefreshMs);
    connect(m_refresh, &QTimer::timeout, this, &TrafficPanel::refresh);
}

void TrafficPanel::build()
{
    // The view doubles as the sign that the widgets exist, which makes repeated calls harmless.
    if (m_view)
        return;
    auto *body = new QWidget(this);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 4, 4, 4);
    auto *bar = new QHBoxLayout;
    m_pause = new QPushButton(tr("Pause"), body);
    m_pause->setObjectName(QStringLiteral("trafficPause"));
    m_pause->setCheckable(true);
    auto *clearButton = new QPushButton(tr("Clear"), body);
    clearButton->setObjectName(QStringLiteral("trafficClear"));
    m_filterEdit = new QLineEdit(body);
    m_filterEdit->setObjectName(QStringLiteral("trafficFilter"));
    m_filterEdit->setPlaceholderText(tr("Filter"));
    auto *saveButton = new QPushButton(tr("Save..."), body);
    saveButton->setObjectName(QStringLiteral("trafficSave"));
    m_status = new QLabel(body);
    m_status->setObjectName(QStringLiteral("trafficStatus"));
    bar->addWidget(m_pause);
    bar->addWidget(clearButton);
    bar->addWidget(m_filterEdit, 1);
    bar->addWidget(saveButton);
    bar->addWidget(m_status);
    layout->addLayout(bar);

    m_view = new QTableView(body);
    m_view->setObjectName(QStringLiteral("trafficView"));
    m_view->setModel(m_filter);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setWordWrap(false);
    m_view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_view->verticalHeader()->hide();
    // Measured after the fixed font is set, since the row height depends on it: a font height of
    // 15 gives rows of 19 and a minimum view height of 152.
    const int rowHeight = m_view->fontMetrics().height() + 4;
    m_view->verticalHeader()->setDefaultSectionSize(rowHeight);
    // Room for a few lines of an exchange even below a tall form.
    m_view->setMinimumHeight(8 * rowHeight);
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_view->setColumnWidth(TimeColumn, 80);
    m_view->setColumnWidth(DirectionColumn, 40);
    m_view->setColumnWidth(DecodedColumn, 260);
    layout->addWidget(m_view);
    setWidget(body);

    connect(m_pause, &QPushButton::toggled, this, &TrafficPanel::setPaused);
    connect(clearButton, &QPushButton::clicked, this, &TrafficPanel::clear);
    connect(m_filterEdit, &QLineEdit::textChanged, this, &TrafficPanel::setFilterText);
    connect(saveButton, &QPushButton::clicked, this, &TrafficPanel::save);
    updateStatus();
}

QTableView *TrafficPanel::view()
{
    build();
    return m_view;
}

TrafficPanel::~TrafficPanel() = default;

bool TrafficPanel::isPaused() const
{
    return m_paused;
}

void TrafficPanel::refresh()
{
    // Pausing leaves m_seen where it is, so the first refresh afterwards picks up what arrived
    // meanwhile, as far as the log still holds it.
    if (!m_log || isPaused())
        return;
    build();
    const QVector<TrafficLog::Entry> entries = m_log->since(m_seen);
    if (entries.isEmpty())
        return;
    QScrollBar *bar = m_view->verticalScrollBar();
    // Must be read before the append, which can raise the maximum. A user who has scrolled up to
    // read is not pulled back down.
    const bool following = bar->value() == bar->maximum();
    m_model->append(*m_log, entries);
    m_seen = entries.last().number;
    if (following)
        m_view->scrollToBottom();
    updateStatus();
}

void TrafficPanel::setPaused(bool paused)
{
    build();
    // The button and m_paused are kept equal by routing a call from code through the button; the
    // nested call then does the work.
    if (m_pause->isChecked() != paused) {
        m_pause->setChecked(paused); // comes back here through toggled
        return;
    }
    if (m_paused == paused)
        return;
    // Set before refresh(), which returns at once while the panel is paused. The status is updated
    // separately because a refresh that finds no entries leaves the label alone.
    m_paused = paused;
    if (!paused)
        refresh();
    updateStatus();
}

void TrafficPanel::clear()
{
    // Entries not yet taken up are skipped too, including those that arrived during a pause.
    // Moving m_clearedAt to m_seen brings the dropped count back to zero along with the rows.
    m_model->clear();
    if (m_log)
        m_seen = m_log->lastNumber();
    m_clearedAt = m_seen;
    updateStatus();
}

void TrafficPanel::setFilterText(const QString &text)
{
    build();
    // The text is escaped before it becomes a pattern, so typing "." finds a dot and not any
    // character.
    if (m_filterEdit->text() != text)
        m_filterEdit->setText(text); // comes back here through textChanged
    else
        m_filter->setFilterRegularExpression(QRegularExpression(
            QRegularExpression::escape(text), QRegularExpression::CaseInsensitiveOption));
}

QList<QStringList> TrafficPanel::shownRows() const
{
    // Read through the proxy, so a saved file holds just the rows that pass the filter, in the
    // order shown. No widgets are needed.
    QList<QStringList> rows;
    for (int r = 0; r < m_filter->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < ColumnCount; ++c)
            row << m_filter->index(r, c).data().toString();
        rows << row;
    }
    return rows;
}

bool TrafficPanel::save()
{
    const QString path = filedialogs::getSaveFileName(this, kSaveCaption, kSaveFilter);
    if (path.isEmpty())
        return false;
    // Taken once the path is chosen, so rows added while the dialog was open are included.
    const QList<QStringList> rows = shownRows();
    QByteArray bytes;
    // The ending alone picks the format: "LOG.CSV" gives CSV, anything else the aligned text. Only
    // the text form mentions dropped entries.
    if (path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
        bytes = regfile::toCsv(QList<QStringList> {headers()} + rows);
    else
        bytes = asText(rows, dropped());
    QString error;
    if (!regfile::writeWhole(path, bytes, &error)) {
        // Both values go into one arg() call, so a "%2" within the path is not replaced by the
        // error. The promise about the old file rests on writeWhole() leaving it untouched when it
        // fails.
        QMessageBox::warning(this, kSaveCaption,
                             tr("The traffic log \"%1\" could not be written: %2\n"
                                "Nothing was saved; a file already there was left as it was.")
                                 .arg(path, error));
        return false;
    }
    return true;
}

quint64 TrafficPanel::dropped() const
{
    // Entries numbered since the last clear, less the rows still held: cleared at 200, seen up to
    // 1500 and 1000 rows give 300 dropped. This counts rows the model let go as well as entries
    // the log lost before a refresh. The arithmetic is unsigned, so m_seen must be brought up to
    // date after an append before this is asked.
    return m_seen - m_clearedAt - quint64(m_model->rowCount());
}

void TrafficPanel::updateStatus()
{
    if (!m_status)
        return;
    // Counts the model's rows, so the number does not change with the filter.
    const int rows = m_model->rowCount();
    QString text = rows == 1 ? tr("1 entry") : tr("%1 entries").arg(rows);
    if (dropped() > 0)
        text += tr(", %1 older dropped").arg(dropped());
    if (isPaused())
        text += tr(", paused");
    m_status->setText(text);
}

void TrafficPanel::setVisible(bool visible)
{
    // Made before showing, so that the widgets show with the panel.
    if (visible)
        build();
    QDockWidget::setVisible(visible);
}

void TrafficPanel::showEvent(QShowEvent *event)
{
    // Refreshing at once shows the backlog without waiting for the first timer interval.
    QDockWidget::showEvent(event);
    refresh();
    m_refresh->start();
}

void TrafficPanel::hideEvent(QHideEvent *event)
{
    // Nothing is polled while hidden; m_seen keeps the place for the next showing.
    m_refresh->stop();
    QDockWidget::hideEvent(event);
}
