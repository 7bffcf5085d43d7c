#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// What a run of a program printed and how it ended, as a script sees it.
struct ProgramRun
{
    int code = -1; // -1: it did not end within the time given
    QByteArray out;
    QByteArray err;
};

inline ProgramRun runProgram(const QString &program, const QStringList &arguments,
                             int timeoutMs = 30000)
{
    QProcess process;
    process.start(program, arguments);
    ProgramRun r;
    if (!process.waitForFinished(timeoutMs))
        return r;
    r.code = process.exitCode();
    r.out = process.readAllStandardOutput();
    r.err = process.readAllStandardError();
    return r;
}
