// velbrook-cli reading all registers of the QM5360 from its demo board, which
// takes a 38400-baud line's wire time for every byte: the run's exchanges
// next to that wire time, and the process from start to exit.
//
//   build/bench/bench_cli [rounds]
//
// The board's reset wait after opening the port is left out (--settle 0):
// it is the board's, not the program's. The bytes on the wire are counted
// from the run's traffic log (--trace), everything after the handshake.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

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

bool runOnce(const QString &program, Round *round)
{
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(program,
                  {QStringLiteral("--demo"), QStringLiteral("--settle"), QStringLiteral("0"),
                   QStringLiteral("--chip"), QStringLiteral("QM5360_EVB_v2_0"),
                   QStringLiteral("--trace"), QStringLiteral("read"), QStringLiteral("all")});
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
    return 0;
}
