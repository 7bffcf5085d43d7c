#pragma once

#include <QAbstractListModel>
#include <QStringList>

#include <functional>

// The option texts of a bit-field combo box. Long lists (256 start-up times,
// 65,536 hexadecimal values) are made text by text as the view asks for
// them, so a combo box costs the same whatever its length; identical lists
// share one model.
class OptionListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using Generator = std::function<QString(int index)>;

    OptionListModel(int count, Generator text, QObject *parent = nullptr);
    explicit OptionListModel(const QStringList &texts, QObject *parent = nullptr);

    QString text(int index) const;
    int count() const { return m_count; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    int m_count = 0;
    Generator m_text;
};
