/*
 * Sends both kinds of file question through one function, which opens the Qt dialog or, once
 * answers have been preset, records the question and takes the next answer from the list.
 */
#include "filedialogs.h"

#include <QDir>
#include <QFileDialog>

namespace filedialogs {

namespace {

QStringList g_answers;
QList<Question> g_questions;
bool g_preset = false;

QString ask(bool save, QWidget *parent, const QString &caption, const QString &filter)
{
    if (g_preset) {
        g_questions << Question {save, caption, startDirectory(), filter};
        // Presetting stays on for the rest of the run: when the answers are used up, a question
        // gets an empty name, which callers take as a closed dialog.
        return g_answers.isEmpty() ? QString() : g_answers.takeFirst();
    }
    return save ? QFileDialog::getSaveFileName(parent, caption, startDirectory(), filter)
                : QFileDialog::getOpenFileName(parent, caption, startDirectory(), filter);
}

} // namespace

QString startDirectory()
{
    return QStringLiteral(".") + QDir::separator();
}

QString getSaveFileName(QWidget *parent, const QString &caption, const QString &filter)
{
    return ask(true, parent, caption, filter);
}

QString getOpenFileName(QWidget *parent, const QString &caption, const QString &filter)
{
    return ask(false, parent, caption, filter);
}

void presetAnswers(const QStringList &answers)
{
    g_preset = true;
    g_answers = answers;
    g_questions.clear();
}

QList<Question> questions()
{
    return g_questions;
}

} // namespace filedialogs
