// velbrook-cli reading all registers of the QM5360 from its demo board, which
// takes a 38400-baud line's wire time for every byte: the run's exchanges
// next to that wire time, and the process from start to exit. Then a
// script's job, 31 register reads, a field set and two field gets: through
// one "velbrook-cli run" (one open) and through 34 separate calls.
//
//   build/bench/bench_cli [rounds]
//
// The board's reset wait after opening the port is left out (--settle 0):
// it is the board's, not the program's. The bytes on the wire are counted
// from the run's traffic log (--trace), everything after the handshake.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kByteMs = 10.0 / 38400.0 * 1e3;

// "\r", "\n" and "\xNN" stand for one byte each in a log entry's bytes.
int byteCount(const QString &visible)
{
    int count = 0;
    for (int i = 0; i < visible.size(); ++i, ++count) {
        if (visible[i] != QLatin1Char('\\'))
            continue;
        i += visible.mid(i + 1, 1) == QLatin1String("x") ? 3 : 1;
    }
    return count;
}

struct Round
{
    double wallMs = 0;
    double handshakeMs = 0; // when the board was verified, on the log's clock
    double exchangeMs = 0; // first command after the handshake to the last reply
    int bytes = 0;
};

const QStringList kDemo {QStringLiteral("--demo"), QStringLiteral("--settle"), QStringLiteral("0"),
                         QStringLiteral("--chip"), QStringLiteral("QM5360_EVB_v2_0")};

bool runOnce(const QString &program, Round *round,
             const QStringList &command = {QStringLiteral("read"), QStringLiteral("all")})
{
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(program, kDemo + QStringList {QStringLiteral("--trace")} + command);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return false;
    round->wallMs = clock.nsecsElapsed() / 1e6;
    static const QRegularExpression entry(
        QStringLiteral("^\\s*(\\d+) ms  (out|in |-- )  (.*)  \\[(.*)\\]$"));
    bool verified = false;
    double first = -1;
    double last = 0;
    const QStringList lines = QString::fromUtf8(process.readAllStandardError()).split('\n');
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = entry.match(line);
        if (!m.hasMatch())
            continue;
        const double ms = m.captured(1).toDouble();
        if (!verified) {
            if (m.captured(3).startsWith(QLatin1String("verified"))) {
                verified = true;
                round->handshakeMs = ms;
            }
            continue;
        }
        if (first < 0)
            first = ms;
        last = ms;
        round->bytes += byteCount(m.captured(4));
    }
    round->exchangeMs = last - first;
    return verified;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(3, QByteArray(argv[1]).toInt()) : 7;
    const QString program = QStringLiteral(VELBROOK_CLI);
    QVector<Round> all;
    for (int i = 0; i < rounds; ++i) {
        Round r;
        if (!runOnce(program, &r)) {
            std::fprintf(stderr, "velbrook-cli failed\n");
            return 1;
        }
        all << r;
    }
    std::sort(all.begin(), all.end(),
              [](const Round &a, const Round &b) { return a.wallMs < b.wallMs; });
    const Round &best = all.first();
    const Round &median = all[all.size() / 2];
    const double wire = best.bytes * kByteMs;
    std::printf("velbrook-cli --demo --chip QM5360_EVB_v2_0 read all: %d bytes after the "
                "handshake, wire time %.1f ms\n",
                best.bytes, wire);
    const QPair<const char *, const Round *> shown[] = {{"best", &best}, {"median", &median}};
    for (const auto &[name, r] : shown) {
        const double beyond = r->wallMs - r->handshakeMs - wire;
        std::printf("  %-6s exchanges %.1f ms = %.3f x the wire time (target <= 1.01); start to "
                    "exit %.1f ms, handshake %.1f ms, the rest %.1f ms beyond the wire time "
                    "(target <= 50)\n",
                    name, r->exchangeMs, r->exchangeMs / wire, r->wallMs, r->handshakeMs, beyond);
    }

    // The script's job: its lines, and the same commands as separate calls.
    QProcess names;
    names.start(program,
                kDemo + QStringList {QStringLiteral("names"), QStringLiteral("registers")});
    if (!names.waitForFinished(60000) || names.exitCode() != 0) {
        std::fprintf(stderr, "velbrook-cli names registers failed\n");
        return 1;
    }
    QList<QStringList> job;
    for (const QString &reg :
         QString::fromUtf8(names.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        job << QStringList {QStringLiteral("read"), reg};
    job << QStringList {QStringLiteral("set"), QStringLiteral("MRCONF0.Direction"),
                        QStringLiteral("Reverse")}
        << QStringList {QStringLiteral("get"), QStringLiteral("MRCONF0.Direction")}
        << QStringList {QStringLiteral("get"), QStringLiteral("MRCONF2.DeadTime")};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("job.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    for (const QStringList &line : job)
        file.write(line.join(QLatin1Char(' ')).toUtf8() + '\n');
    file.close();

    QVector<Round> sessions;
    for (int i = 0; i < rounds; ++i) {
        Round r;
        if (!runOnce(program, &r, {QStringLiteral("run"), path})) {
            std::fprintf(stderr, "velbrook-cli run failed\n");
            return 1;
        }
        sessions << r;
    }
    std::sort(sessions.begin(), sessions.end(),
              [](const Round &a, const Round &b) { return a.wallMs < b.wallMs; });
    const Round &session = sessions[sessions.size() / 2];
    const double jobWire = session.bytes * kByteMs;
    // One open: what a single "read all" call takes beyond its wire time
    // (the process's start, the port, the handshake, the start-up, its exit).
    const double open = median.wallMs - wire;
    std::printf("the same job through velbrook-cli run (%d lines: %d reads, a set, two gets), "
                "median of %d: %d bytes after the handshake, wire time %.1f ms\n",
                int(job.size()), int(job.size()) - 3, rounds, session.bytes, jobWire);
    std::printf("  exchanges %.1f ms = %.3f x the wire time; start to exit %.1f ms = %.3f x the "
                "wire time plus one open of %.1f ms (target <= 1.02)\n",
                session.exchangeMs, session.exchangeMs / jobWire, session.wallMs,
                (session.wallMs - open) / jobWire, open);

    QElapsedTimer clock;
    clock.start();
    for (const QStringList &line : job) {
        Round r;
        if (!runOnce(program, &r, line)) {
            std::fprintf(stderr, "velbrook-cli %s failed\n", qPrintable(line.join(' ')));
            return 1;
        }
    }
    const double separate = clock.nsecsElapsed() / 1e6;
    std::printf("the same job as %d separate velbrook-cli calls: %.1f ms (%.1f x the session), "
                "without the board's reset wait after each open (2000 ms a call by default)\n",
                int(job.size()), separate, separate / session.wallMs);
    return 0;
}
