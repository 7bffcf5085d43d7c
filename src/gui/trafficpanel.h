#pragma once

#include <QDockWidget>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QTimer;
class TrafficLog;
class TrafficModel;

// The dockable panel that shows a link's traffic log: one row per entry,
// with its time in milliseconds since the window opened, its direction,
// what it was (the command decoded, the reply's text, a time-out, an error,
// the board verified or lost) and its raw bytes with line ends made
// visible. It can be paused, cleared, filtered by text and saved as text or
// CSV. The link records whether or not anybody looks; the panel only reads
// the log, and only while it is shown, so a hidden panel costs nothing.
class TrafficPanel : public QDockWidget
{
    Q_OBJECT
public:
    enum Column { TimeColumn, DirectionColumn, DecodedColumn, BytesColumn, ColumnCount };

    explicit TrafficPanel(TrafficLog *log, QWidget *parent = nullptr);
    ~TrafficPanel() override;

    // How often a shown panel takes up what the link recorded meanwhile.
    static constexpr int kRefreshMs = 100;

    // The table of entries; the panel's widgets are made when it is first
    // shown or looked at, so a window that never shows its log does not pay for them.
    QTableView *view();
    bool isPaused() const;
    // The rows as shown (after the filter), each the texts of its columns.
    QList<QStringList> shownRows() const;
    // Entries recorded since the panel was last cleared that it no longer
    // holds: pushed out of the log's ring or of the panel's own.
    quint64 dropped() const;

public Q_SLOTS:
    // Takes up what the link recorded since the last look, unless paused.
    void refresh();
    void setPaused(bool paused);
    // Empties the panel; the link's log is left as it is.
    void clear();
    void setFilterText(const QString &text);
    // Asks for a file name and writes the rows shown: CSV for a name ending
    // in ".csv", text otherwise. A file that cannot be written is reported;
    // a file already there then stays as it was. True when a file was written.
    bool save();

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void build();
    void updateStatus();

    QPointer<TrafficLog> m_log;
    TrafficModel *m_model = nullptr;
    QSortFilterProxyModel *m_filter = nullptr;
    QTableView *m_view = nullptr;
    QPushButton *m_pause = nullptr;
    QLineEdit *m_filterEdit = nullptr;
    QLabel *m_status = nullptr;
    QTimer *m_refresh = nullptr;
    bool m_paused = false;
    quint64 m_seen = 0; // the number of the newest entry taken up
    quint64 m_clearedAt = 0; // the newest entry when the panel was cleared
};
