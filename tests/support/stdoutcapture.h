/*
 * Points the standard output descriptor at a temporary file from construction until finish(),
 * which puts the old descriptor back and returns the file's contents as text.
 */
#pragma once

#include <QString>

#include <cstdio>
#include <unistd.h>

// Catches what the program writes to standard output meanwhile.
class StdoutCapture
{
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        m_file = std::tmpfile();
        m_saved = dup(STDOUT_FILENO);
        dup2(fileno(m_file), STDOUT_FILENO);
    }
    ~StdoutCapture() { finish(); }
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    QString finish()
    {
        // A null m_file means the capture has ended, so a later call, the destructor's included,
        // only returns the kept text.
        if (!m_file)
            return m_text;
        // Buffered text must reach the file before the descriptor is switched back.
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        std::rewind(m_file);
        QByteArray bytes;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            bytes.append(buffer, int(n));
        std::fclose(m_file);
        m_file = nullptr;
        m_text = QString::fromUtf8(bytes);
        return m_text;
    }

private:
    FILE *m_file = nullptr;
    int m_saved = -1;
    QString m_text;
};
