#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

// What a run of a program printed and how it ended, as a script sees it.
struct ProgramRun
{
    int code = -1; // -1: it did not end within the time given
    QByteArray out;
    QByteArray err;
};

inline ProgramRun runProgram(const QString &program, const QStringList &arguments,
                             int timeoutMs = 30000,
                             const std::optional<QByteArray> &input = std::nullopt)
{
    QProcess process;
    process.start(program, arguments);
    // Standard input given whole and then closed, as a pipe from a file.
    if (input) {
        process.write(*input);
        process.closeWriteChannel();
    }
    ProgramRun r;
    if (!process.waitForFinished(timeoutMs))
        return r;
    r.code = process.exitCode();
    r.out = process.readAllStandardOutput();
    r.err = process.readAllStandardError();
    return r;
}
