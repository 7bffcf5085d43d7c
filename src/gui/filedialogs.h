#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

// How windows ask the user for a file name. Tests preset the answers
// instead of showing a dialog.
namespace filedialogs {

// The working directory, as the dialogs start in it.
QString startDirectory();

// An empty result means the dialog was closed without a file.
QString getSaveFileName(QWidget *parent, const QString &caption, const QString &filter);
QString getOpenFileName(QWidget *parent, const QString &caption, const QString &filter);

// For tests: the next answers, in order; while any are left no dialog is shown.
void presetAnswers(const QStringList &answers);
struct Question
{
    bool save;
    QString caption;
    QString directory;
    QString filter;
};
// Every question asked since the answers were last preset.
QList<Question> questions();

} // namespace filedialogs
