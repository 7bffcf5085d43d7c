/*
 * Serves option texts as rows of a flat list and calls the generator only when a view or text()
 * asks for one.
 */
#include "optionlistmodel.h"

OptionListModel::OptionListModel(int count, Generator text, QObject *parent)
    : QAbstractListModel(parent), m_count(qMax(0, count)), m_text(std::move(text))
{ }

// The lambda captures the list by value, so the model does not depend on the caller's list staying
// alive.
OptionListModel::OptionListModel(const QStringList &texts, QObject *parent)
    : OptionListModel(
        texts.size(), [texts](int index) { return texts.at(index); }, parent)
{ }

QString OptionListModel::text(int index) const
{
    return index >= 0 && index < m_count ? m_text(index) : QString();
}

int OptionListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count;
}

QVariant OptionListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() != 0 || index.row() >= m_count)
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return m_text(index.row());
    return {};
}
