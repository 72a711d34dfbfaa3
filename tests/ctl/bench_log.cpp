// `ht08ctl log --interval 0.2` against ht08-sim, clean and through noise, slow and spoiled
// replies: rows a second, cells right, empty and wrong (each row against the replies the
// simulator logged, in the order sent), and the longest gap between full rows. Prints figures,
// asserts nothing. HT08_BENCH_LOG_SECONDS sets each run's length (default 20 s).

#include "programrun.h"
#include "registers.h"
#include "simprocess.h"
#include "values.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>

namespace {

// Runs the logger as a child process against a simulator for a fixed time, stops both, and only
// then compares the CSV with the simulator's own log of what it sent. LogRun does this once per
// set of faults and returns the tallies; main prints them and sets the faulty runs against a run
// without those faults. The simulator has to stop after the logger, with a short pause between, so
// that its log covers the replies behind the last rows.
constexpr int kDefaultSeconds = 20;
const char kInterval[] = "0.2";
constexpr int kSimLogGraceMs = 300; // the simulator's last lines
constexpr int kStopWaitMs = 10000;

// Tallies of one run. A run that could not start keeps the zeros, and `seconds` at 0 makes both
// rates 0 instead of dividing by zero.
struct Figures
{
    int rows = 0;
    int fullRows = 0;
    int right = 0;
    int empty = 0;
    int wrong = 0;
    qint64 longestGapMs = 0;
    int notSent = 0; // stderr lines
    double seconds = 0;

    double rowsPerSecond() const { return seconds > 0 ? rows / seconds : 0; }
    double fullRowsPerSecond() const { return seconds > 0 ? fullRows / seconds : 0; }
};

// The channel values of every all-channels reply the simulator sent with a right CRC, in order.
QList<QStringList> SentChannelReplies(const QString &log)
{
    // Matches station 01, function 03 and a byte count of 0x10: 16 data bytes and two CRC bytes
    // make the 18 that follow. An optional note in brackets lands in the second capture.
    static const QRegularExpression tx(
        QStringLiteral(R"(^\S+ TX (01 03 10(?: [0-9A-F]{2}){18})(  \(.*\))?$)"));
    QList<QStringList> out;
    for (const QString &line : log.split(u'\n')) {
        const auto m = tx.match(line.trimmed());
        if (!m.hasMatch() || m.captured(2).contains(u"spoiled"))
            continue;
        const QByteArray f = QByteArray::fromHex(m.captured(1).toLatin1());
        QStringList values;
        for (int k = 0; k < kChannelCount; ++k) {
            // Registers are big-endian and signed: FF 9C becomes 0xFF9C, which is -100. The data
            // starts at byte 3, after station, function and byte count.
            const auto v =
                std::int16_t(std::uint8_t(f[3 + 2 * k]) << 8 | std::uint8_t(f[4 + 2 * k]));
            // Values are turned into the text expected in the CSV, so the comparison later is
            // between strings.
            values << (v == kChannelErrorCode ? QStringLiteral("error") : TenthsText(v));
        }
        out << values;
    }
    return out;
}

Figures LogRun(const QStringList &faults, int seconds)
{
    Figures f;
    SimProcess sim;
    if (!sim.start(QStringList(faults) << "--seed"
                                       << "3"
                                       << "-v"))
        return f;
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("log.csv"));
    QProcess ctl;
    ctl.setProcessEnvironment(ProgramEnvironment(dir.path(), QStringLiteral("COM1=") + sim.device));
    ctl.start(QStringLiteral(HT08CTL),
              {"log", "--port", "COM1", "--interval", kInterval, "--csv", csv});
    if (!ctl.waitForStarted(kLoadedWaitMs))
        return f;
    // The event loop takes both programs' stderr as it comes: a full pipe would stall them.
    QEventLoop running;
    QTimer::singleShot(std::chrono::seconds(seconds), &running, &QEventLoop::quit);
    running.exec();
    ::kill(pid_t(ctl.processId()), SIGINT);
    // SIGINT lets the logger end by itself; it is killed only if that takes longer than
    // kStopWaitMs.
    if (!ctl.waitForFinished(kStopWaitMs)) {
        ctl.kill();
        ctl.waitForFinished();
    }
    f.notSent = int(ctl.readAllStandardError().count("未发送"));
    QThread::msleep(kSimLogGraceMs);
    sim.stop();
    const QList<QStringList> sent = SentChannelReplies(QString::fromLocal8Bit(sim.stderrText()));

    QFile file(csv);
    if (!file.open(QIODevice::ReadOnly))
        return f;
    QStringList rows = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    if (!rows.isEmpty())
        rows.removeFirst(); // the header
    f.rows = int(rows.size());
    f.seconds = seconds;
    qsizetype next = 0; // replies are used in the order sent, each once
    QDateTime lastFull;
    for (const QString &row : rows) {
        const QStringList all = row.split(u',');
        const QStringList cells = all.mid(1);
        int filled = 0;
        for (const QString &c : cells)
            filled += c.isEmpty() ? 0 : 1;
        f.empty += int(cells.size()) - filled;
        // A row without values would match any reply and use one up, so it adds to the empty cells
        // only.
        if (filled == 0)
            continue;
        qsizetype match = -1;
        // Looks for the first unused reply that agrees with every filled cell; empty cells agree
        // with anything. Replies passed over on the way are not tried again: if the third of three
        // replies matches, `next` becomes 3.
        for (qsizetype j = next; j < sent.size() && match < 0; ++j) {
            bool same = true;
            for (qsizetype k = 0; k < cells.size() && same; ++k)
                same = cells[k].isEmpty() || cells[k] == sent[j][k];
            if (same)
                match = j;
        }
        if (match >= 0) {
            f.right += filled;
            next = match + 1;
        } else {
            // One differing cell makes all the filled cells of the row count as wrong. `next`
            // stays where it is, so a bad row does not use up replies that later rows need.
            f.wrong += filled;
        }
        // Gaps run from one full row to the next, across partial and empty rows. The time before
        // the first full row and after the last is not counted.
        if (filled == int(cells.size())) {
            ++f.fullRows;
            const QDateTime at = QDateTime::fromString(all[0], Qt::ISODateWithMs);
            if (lastFull.isValid())
                f.longestGapMs = qMax(f.longestGapMs, lastFull.msecsTo(at));
            lastFull = at;
        }
    }
    return f;
}

void Print(const char *name, const Figures &f)
{
    std::printf("  %-42s rows/s %5.2f  full rows/s %5.2f  cells right %6d  empty %5d  wrong %3d  "
                "longest gap %6lld ms  not sent %3d\n",
                name, f.rowsPerSecond(), f.fullRowsPerSecond(), f.right, f.empty, f.wrong,
                qlonglong(f.longestGapMs), f.notSent);
}

double Percent(double part, double whole)
{
    return whole > 0 ? 100 * part / whole : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A value that is not a number reads as 0, and qMax raises it to one second.
    const int seconds = qEnvironmentVariableIsSet("HT08_BENCH_LOG_SECONDS")
                            ? qMax(1, qEnvironmentVariableIntValue("HT08_BENCH_LOG_SECONDS"))
                            : kDefaultSeconds;
    std::printf("\n`ht08ctl log --interval %s` for %d s each, every cell checked against the "
                "replies the simulator logged:\n",
                kInterval, seconds);
    const Figures clean = LogRun({}, seconds);
    Print("clean", clean);
    const Figures noise = LogRun({"--noise"}, seconds);
    Print("--noise", noise);
    const Figures slow = LogRun({"--delay", "300"}, seconds);
    Print("--delay 300", slow);
    // The mix has the same delay as the run before it and is compared with that one, so its
    // percentage shows the cost of the other faults and not of the delay.
    const Figures mix =
        LogRun({"--noise", "--split", "2", "--bad-crc", "5", "--delay", "300"}, seconds);
    Print("--noise --split 2 --bad-crc 5 --delay 300", mix);
    std::printf("  --noise: %.0f %% of the clean rate (goal 90 %%), %d wrong cells (goal 0)\n",
                Percent(noise.fullRowsPerSecond(), clean.fullRowsPerSecond()), noise.wrong);
    std::printf("  the mix: %.0f %% of --delay 300's rate (goal 50 %%), %d wrong cells\n",
                Percent(mix.fullRowsPerSecond(), slow.fullRowsPerSecond()), mix.wrong);
    return 0;
}
