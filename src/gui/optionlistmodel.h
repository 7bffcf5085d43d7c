#pragma once

#include "chip.h"

#include <QAbstractListModel>
#include <QStringList>

#include <functional>

// A setting's number as generated option lists print it: the shortest
// decimal text of the value rounded to 12 significant digits, ".0" added to
// a whole number, so that 3.2 - 0.2 reads 3.0 rather than 3 or
// 2.9999999999999996 (1.0ms, 2.4V).
using chips::optionNumber;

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
