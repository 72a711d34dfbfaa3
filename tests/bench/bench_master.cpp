// The one master against slow and faulty modules: the window and `ht08ctl read` against the
// simulator answering 0, 250, 650 and 1500 ms late (values right, empty or wrong, and the time
// per read), and `ht08ctl log` through split and spoiled replies with every cell checked
// against the simulator's own log of what it sent. Prints figures, asserts nothing.

#include "formsupport.h"
#include "frmmain_requests.h"
#include "programrun.h"
#include "registers.h"
#include "sentreplies.h"
#include "simwindow.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

const QList<int> kDelaysMs = {0, 250, 650, 1500};
constexpr int kWindowRounds = 2;
constexpr int kClickGapMs = 40;
constexpr int kCtlReads = 1;
constexpr int kLogRows = 30;
// A fault that breaks every reply makes each row try, recover and give up: a few rows tell.
constexpr int kBrokenLogRows = 2;
const char kLogInterval[] = "0.2";

// Five read buttons and the channel box each fills.
const QList<QPair<QString, QString>> kReads = {{"Command8", "CH1"},
                                               {"Command9", "CH2"},
                                               {"Command10", "CH3"},
                                               {"Command11", "CH4"},
                                               {"Command31", "CH5"}};

// Every channel held at its own level, so that a value shown in another channel's box shows.
QStringList HeldModule(int delayMs)
{
    QStringList args{"--seed", "5", "--delay", QString::number(delayMs)};
    for (int k = 1; k <= kChannelCount; ++k)
        args << "--level" << QStringLiteral("CH%1=%2").arg(k).arg(0.5 * k);
    return args;
}

struct Tally
{
    int right = 0;
    int empty = 0;
    int wrong = 0;
    double msPerRead = 0;
};

void PrintTally(const char *who, int delayMs, const Tally &t)
{
    std::printf("  %-14s --delay %4d   right %4d   empty %4d   wrong %4d   %8.0f ms per read\n",
                who, delayMs, t.right, t.empty, t.wrong, t.msPerRead);
}

// expected: what each of kReads' boxes must show, from a read of the module on time.
Tally WindowRun(int delayMs, const QStringList &expected)
{
    Tally t;
    SimWindow env;
    env.start(HeldModule(delayMs));
    if (QTest::currentTestFailed())
        return t;
    QElapsedTimer clock;
    clock.start();
    for (int round = 0; round < kWindowRounds; ++round) {
        for (const auto &[button, box] : kReads) {
            env.button(button)->click();
            QTest::qWait(kClickGapMs);
        }
        // Done when every request has gone and its exchange is over; a round that never ends
        // counts its boxes as they are.
        const bool settled = QTest::qWaitFor(
            [&] {
                const auto &q = env.w().requests()->queue();
                return !q.lineBusy() && q.waitingCount() == 0;
            },
            60000);
        if (!settled)
            std::printf("round %d: the line still busy after a minute\n", round);
        for (qsizetype k = 0; k < kReads.size(); ++k) {
            const QString shown = env.w().findChild<QLineEdit *>(kReads[k].second)->text();
            if (shown.trimmed().isEmpty())
                ++t.empty;
            else if (shown == expected[k])
                ++t.right;
            else
                ++t.wrong;
        }
    }
    t.msPerRead = double(clock.elapsed()) / double(kWindowRounds * kReads.size());
    return t;
}

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    qint64 ms = 0;
};

Run Ctl(const QStringList &args, const QString &device)
{
    const ProgramHome home;
    const ProgramRun run = RunProgram(QStringLiteral(HT08CTL), args,
                                      home.environment(QStringLiteral("COM1=") + device), 300000);
    Run r;
    r.ms = run.elapsedNs / 1'000'000;
    r.exitCode = run.exitCode;
    r.out = run.out;
    r.err = run.err;
    return r;
}

// A document as key -> value, without the module's drifting temperature.
void Flatten(const QJsonValue &v, const QString &key, QMap<QString, QJsonValue> &out)
{
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            Flatten(it.value(), key + u'.' + it.key(), out);
    } else if (v.isArray()) {
        const QJsonArray a = v.toArray();
        for (qsizetype i = 0; i < a.size(); ++i)
            Flatten(a[i], key + QStringLiteral("[%1]").arg(i), out);
    } else if (!key.endsWith(u".temperature")) {
        out.insert(key, v);
    }
}

Tally CtlRun(int delayMs, const QMap<QString, QJsonValue> &reference)
{
    Tally t;
    SimProcess sim;
    if (!sim.start(HeldModule(delayMs)))
        return t;
    qint64 total = 0;
    for (int i = 0; i < kCtlReads; ++i) {
        const Run r = Ctl({"read", "--port", "COM1", "--json"}, sim.device);
        total += r.ms;
        QMap<QString, QJsonValue> got;
        Flatten(QJsonDocument::fromJson(r.out).object(), QString(), got);
        for (auto it = reference.begin(); it != reference.end(); ++it) {
            const QJsonValue v = got.value(it.key());
            if (v.isUndefined() || v.isNull())
                ++t.empty;
            else if (v == it.value())
                ++t.right;
            else
                ++t.wrong;
        }
    }
    t.msPerRead = double(total) / kCtlReads;
    return t;
}

void LogSoak(const QString &name, const QStringList &faults, int rowCount = kLogRows)
{
    SimProcess sim;
    if (!sim.start(QStringList(faults) << "-v")) {
        std::printf("  %-34s simulator did not start\n", qPrintable(name));
        return;
    }
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("log.csv"));
    const Run r = Ctl({"log", "--port", "COM1", "--interval", kLogInterval, "--count",
                       QString::number(rowCount), "--csv", csv},
                      sim.device);
    QTest::qWait(300); // the simulator's last lines
    sim.stop();
    const SentCells sent = SentChannelCells(QString::fromLocal8Bit(sim.stderrText()));
    QFile f(csv);
    if (!f.open(QIODevice::ReadOnly)) {
        std::printf("  %-34s no CSV (exit %d)\n", qPrintable(name), r.exitCode);
        return;
    }
    QStringList rows = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    rows.removeFirst(); // the header
    const CellTally cells = CheckRows(rows, sent);
    const int lateWarnings = int(r.err.count("迟到的应答已丢弃"));
    std::printf("  %-34s rows %3lld  cells right %4d  empty %4d  wrong %4d  late replies %3d  "
                "%6.2f s\n",
                qPrintable(name), qlonglong(rows.size()), cells.right, cells.empty, cells.wrong,
                lateWarnings, double(r.ms) / 1000);
}

} // namespace

class BenchMaster : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        UseFormFont();
        UseTemporaryConfigHome();
    }

    void slowModule()
    {
        std::printf("\nFive read buttons clicked %d ms apart, %d rounds; `ht08ctl read --json` "
                    "%d times; default options (1000 ms time-out):\n",
                    kClickGapMs, kWindowRounds, kCtlReads);
        SimProcess reference;
        if (!reference.start(HeldModule(0)))
            QSKIP("the simulator did not start");
        const Run ref = Ctl({"read", "--port", "COM1", "--json"}, reference.device);
        QMap<QString, QJsonValue> expected;
        Flatten(QJsonDocument::fromJson(ref.out).object(), QString(), expected);
        reference.stop();
        QStringList boxes;
        const QJsonArray channels = QJsonDocument::fromJson(ref.out)[u"channels"].toArray();
        for (qsizetype k = 0; k < kReads.size(); ++k)
            boxes << QString::number(channels[k].toObject()[u"value"].toDouble());
        for (int delay : kDelaysMs) {
            PrintTally("window", delay, WindowRun(delay, boxes));
            PrintTally("ht08ctl read", delay, CtlRun(delay, expected));
        }
    }

    void logSoak()
    {
        std::printf("\n`ht08ctl log --interval %s --count %d`, every cell checked against the "
                    "replies the simulator logged:\n",
                    kLogInterval, kLogRows);
        LogSoak(QStringLiteral("clean"), {});
        // 2 ms between the halves: within the reply's wire time at 9600 bit/s.
        LogSoak(QStringLiteral("--split 2"), {"--split", "2"});
        LogSoak(QStringLiteral("--bad-crc 3"), {"--bad-crc", "3"});
        LogSoak(QStringLiteral("--delay 350"), {"--delay", "350"});
        LogSoak(QStringLiteral("--split 2 --bad-crc 4 --noise"),
                {"--split", "2", "--bad-crc", "4", "--noise"});
        // Halves 30 ms apart: past the reply's wire time, every reply is broken.
        LogSoak(QStringLiteral("--split 30"), {"--split", "30"}, kBrokenLogRows);
        LogSoak(QStringLiteral("--delay 1200 (past the time-out)"), {"--delay", "1200"},
                kBrokenLogRows);
    }
};

QTEST_MAIN(BenchMaster)
#include "bench_master.moc"
