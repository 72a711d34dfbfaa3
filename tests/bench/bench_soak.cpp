// A night of watching, in short: the window polling with the trend open and recording to CSV,
// and `ht08ctl log --csv`, side by side, each against its own ht08-sim behind a link that
// HT08_PORTS maps to COM1, clean, with noise, with every fault at once, and with the line lost
// again and again (the simulator ended and started anew behind the same link). Every recorded
// cell is checked against the replies the simulator logged; the rate of rows, the longest time
// without a reading, and the growth of memory and descriptors are printed. Prints figures; fails
// only when it cannot run (a program does not start).
//
// HT08_SOAK_SECONDS: seconds of each run (default kDefaultRunSeconds; set 1800 or more for a
// night's figures). HT08_SOAK_LOSS_EVERY: seconds between losses of the line.
// HT08_SOAK_PROFILES (e.g. "noise,losses") and HT08_SOAK_INTERVALS (in ms, e.g. "200") run only
// those, so that long runs of several profiles can go side by side in processes of their own.

#include "ccomm.h"
#include "formsupport.h"
#include "frmmain.h"
#include "frmmain_watch.h"
#include "pollscheduler.h"
#include "posixserial.h"
#include "programrun.h"
#include "resident.h"
#include "sentreplies.h"
#include "trendwindow.h"
#include "ui_frmmain.h"
#include "uitest.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <memory>
#include <optional>

#include <signal.h>

namespace {

constexpr int kDefaultRunSeconds = 8;
// The interval besides the window's shortest one.
constexpr int kSlowIntervalMs = 1000;
// From this run length on, every profile also runs at 1 s and the line is lost less often.
constexpr int kLongRunSeconds = 60;
constexpr int kShortLossEverySeconds = 10;
constexpr int kLongLossEverySeconds = 60;
// A run with losses lasts at least this many loss periods: two losses and the way back.
constexpr double kLossRunPeriods = 2.5;
// The adapter stays away this long at each loss.
constexpr int kAwayMs = 1000;
constexpr int kStepMs = 100;
// Memory and descriptors are first read once the programs have settled.
constexpr int kSettleMs = 2000;
// ht08ctl that ended is started again after this pause.
constexpr int kCtlRestartPauseMs = 500;
const char kCtlReconnectSeconds[] = "2";
constexpr int kStartWaitMs = 30000;
constexpr int kStopWaitMs = 5000;
// What the simulators still write after the programs have stopped.
constexpr int kLastLinesMs = 300;
const char kPort[] = "COM1";

int EnvSeconds(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

// A comma-separated list; empty when unset.
QStringList EnvList(const char *name)
{
    return qEnvironmentVariable(name).split(u',', Qt::SkipEmptyParts);
}

struct Profile
{
    QString name;
    QStringList simArgs;
    bool losses = false;
};

// ht08-sim, verbose, behind `link`; its log is appended to a file, so that a long run keeps none
// of it in this process.
class Sim
{
public:
    ~Sim() { stop(); }

    bool start(const QStringList &args, const QString &link, const QString &logPath)
    {
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(
            ProgramEnvironment(QFileInfo(logPath).absolutePath(), QString()));
        m_process->setStandardErrorFile(logPath, QIODevice::Append);
        m_process->setStandardInputFile(QProcess::nullDevice());
        m_process->start(QStringLiteral(HT08_SIM), QStringList(args)
                                                       << QStringLiteral("-v")
                                                       << QStringLiteral("--link") << link);
        if (!m_process->waitForStarted(kStartWaitMs))
            return false;
        QElapsedTimer t;
        t.start();
        while (!m_process->canReadLine() && t.elapsed() < kStartWaitMs)
            m_process->waitForReadyRead(kStepMs);
        return QString::fromLocal8Bit(m_process->readLine()).trimmed().startsWith(u"/dev/");
    }

    // SIGTERM: the simulator removes its link and ends; its pseudo-terminal hangs up.
    void stop()
    {
        if (!m_process || m_process->state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process->processId()), SIGTERM);
        if (!m_process->waitForFinished(kStopWaitMs)) {
            m_process->kill();
            m_process->waitForFinished(kStopWaitMs);
        }
    }

private:
    std::unique_ptr<QProcess> m_process;
};

struct Sample
{
    long rssKiB = -1;
    int fds = -1;
};

Sample SampleOf(qint64 pid = 0)
{
    return {ResidentKiB(pid), OpenDescriptors(pid)};
}

// `ht08ctl log` kept running: with --reconnect when it has it, else started again whenever it
// ends (each start writes a file of its own).
class CtlLog
{
public:
    CtlLog(const QString &dir, const QString &link, int intervalMs, bool reconnect)
        : m_dir(dir), m_intervalMs(intervalMs), m_reconnect(reconnect)
    {
        m_env = ProgramEnvironment(dir, QStringLiteral("%1=%2").arg(kPort, link));
    }
    ~CtlLog() { stop(); }

    bool start()
    {
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(m_env);
        m_process->setStandardInputFile(QProcess::nullDevice());
        m_process->setStandardOutputFile(QProcess::nullDevice());
        m_process->setStandardErrorFile(m_dir + QStringLiteral("/ht08ctl.err"), QIODevice::Append);
        const QString csv = m_dir + QStringLiteral("/log-%1.csv").arg(m_files.size() + 1);
        m_files << csv;
        QStringList args{QStringLiteral("log"),
                         QStringLiteral("--port"),
                         kPort,
                         QStringLiteral("--interval"),
                         QString::number(m_intervalMs / 1000.0),
                         QStringLiteral("--csv"),
                         csv};
        if (m_reconnect)
            args << QStringLiteral("--reconnect") << kCtlReconnectSeconds;
        m_process->start(QStringLiteral(HT08CTL), args);
        m_ended.invalidate();
        return m_process->waitForStarted(kStartWaitMs);
    }

    // Starts it again a moment after it ended; false when it cannot be started at all.
    bool keepUp()
    {
        if (running())
            return true;
        if (!m_ended.isValid())
            m_ended.start();
        return m_ended.elapsed() < kCtlRestartPauseMs || start();
    }

    bool running() const { return m_process && m_process->state() == QProcess::Running; }
    qint64 pid() const { return running() ? m_process->processId() : 0; }

    // SIGTERM: it stops after the row under way, the file whole.
    void stop()
    {
        if (!running())
            return;
        ::kill(pid_t(m_process->processId()), SIGTERM);
        if (!m_process->waitForFinished(kStopWaitMs)) {
            m_process->kill();
            m_process->waitForFinished(kStopWaitMs);
        }
    }

    const QStringList &files() const { return m_files; }
    // The exit code of the one that ended last, -1 for a crash.
    int lastExit() const
    {
        return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
    }

private:
    QString m_dir;
    int m_intervalMs;
    bool m_reconnect;
    QProcessEnvironment m_env;
    std::unique_ptr<QProcess> m_process;
    QStringList m_files;
    QElapsedTimer m_ended;
};

// The window with its trend window open, recording, and polling; on the real serial library.
class Window
{
public:
    bool start(const QString &link, const QString &csv, int intervalMs, QString *error)
    {
        // The library takes its port map from HT08_PORTS when it is made.
        qputenv("HT08_PORTS", QStringLiteral("%1=%2").arg(kPort, link).toLocal8Bit());
        m_library = std::make_unique<PosixSerialLibrary>();
        m_form = std::make_unique<FrmMain>(*m_library);
        m_form->show();
        Ui::frmMain *ui = m_form->ui();
        ui->ComboPort->setCurrentIndex(ui->ComboPort->findText(kPort));
        ui->Combt->setCurrentIndex(ui->Combt->findText(QStringLiteral("9600")));
        ui->cmdOpenPort->click();
        if (!m_form->oComm()->PortOpen()) {
            *error = QStringLiteral("the window did not open %1: %2")
                         .arg(kPort, m_boxes.texts().join(QStringLiteral("; ")));
            return false;
        }
        ui->Slaveaddr->setText(QStringLiteral("1")); // the simulator's station
        FrmMainWatch *watch = m_form->watch();
        watch->SetTrendViewFactory(&TrendWindow::Create);
        watch->OpenTrendWindow();
        m_trend = qobject_cast<TrendWindow *>(watch->trendWindow());
        if (!m_trend) {
            *error = QStringLiteral("no trend window");
            return false;
        }
        if (!m_trend->StartRecording(csv, error))
            return false;
        watch->SetPollInterval(intervalMs);
        watch->SetPolling(true);
        return true;
    }

    // Whether it still polls, and if not, whether its port is open or it waits for the adapter.
    QString state() const
    {
        if (m_form->watch()->Polling())
            return QStringLiteral("polling");
        return m_form->oComm()->PortOpen()            ? QStringLiteral("not polling, port open")
               : m_form->watch()->AwaitingReconnect() ? QStringLiteral("not polling, awaiting port")
                                                      : QStringLiteral("not polling, port closed");
    }

    void stop()
    {
        if (!m_form)
            return;
        m_form->watch()->SetPolling(false);
        if (m_trend)
            m_trend->StopRecording();
        m_form.reset(); // closes the port before the simulator goes
    }

private:
    MessageRecorder m_boxes; // "串口已断开!" at each loss, answered at once
    std::unique_ptr<PosixSerialLibrary> m_library;
    std::unique_ptr<FrmMain> m_form;
    TrendWindow *m_trend = nullptr;
};

struct Figures
{
    qsizetype rows = 0;
    CellTally cells;
    qint64 longestGapMs = 0;
};

// The rows of CSV files (headers left out) against the simulator's log; the longest gap is the
// longest time without a row that holds a value, the run's start and end included.
Figures Check(const QStringList &csvFiles, const QString &simLog, qint64 fromMs, qint64 toMs)
{
    QStringList rows;
    for (const QString &path : csvFiles) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
        if (!lines.isEmpty() && lines.first().startsWith(u"time,"))
            lines.removeFirst();
        rows += lines;
    }
    QFile log(simLog);
    log.open(QIODevice::ReadOnly);
    Figures fig;
    fig.rows = rows.size();
    fig.cells = CheckRows(rows, SentChannelCells(QString::fromLocal8Bit(log.readAll())));
    qint64 last = fromMs;
    for (const QString &row : rows) {
        const QStringList cells = row.split(u',');
        bool any = false;
        for (qsizetype k = 1; k < cells.size(); ++k)
            any = any || !cells[k].isEmpty();
        if (!any)
            continue;
        const QDateTime at = QDateTime::fromString(cells.first(), Qt::ISODateWithMs);
        if (!at.isValid())
            continue;
        fig.longestGapMs = qMax(fig.longestGapMs, at.toMSecsSinceEpoch() - last);
        last = at.toMSecsSinceEpoch();
    }
    fig.longestGapMs = qMax(fig.longestGapMs, toMs - last);
    return fig;
}

void PrintHeader()
{
    std::printf("%-8s %-7s %5s %12s %6s %6s %6s %7s %22s %10s %6s %6s  %s\n", "program", "profile",
                "every", "rows/s(ask)", "rows", "wrong", "empty", "gap s", "RSS KiB start>end",
                "fds", "losses", "starts", "at end");
}

void PrintLine(const char *program, const Profile &p, int intervalMs, double seconds,
               const Figures &f, const Sample &first, const Sample &last, int losses, int starts,
               const QString &atEnd)
{
    const QString rss = QStringLiteral("%1>%2 (%3%4)")
                            .arg(first.rssKiB)
                            .arg(last.rssKiB)
                            .arg(last.rssKiB >= first.rssKiB ? "+" : "")
                            .arg(last.rssKiB - first.rssKiB);
    const QString fds = QStringLiteral("%1>%2").arg(first.fds).arg(last.fds);
    std::printf("%-8s %-7s %4.1fs %5.2f(%5.2f) %6lld %6d %6d %7.2f %22s %10s %6d %6d  %s\n",
                program, qPrintable(p.name), intervalMs / 1000.0, double(f.rows) / seconds,
                1000.0 / intervalMs, qlonglong(f.rows), f.cells.wrong, f.cells.empty,
                double(f.longestGapMs) / 1000, qPrintable(rss), qPrintable(fds), losses, starts,
                qPrintable(atEnd));
    std::fflush(stdout);
}

// One run: the window and ht08ctl at once, each on its own simulator. False when something
// could not be started.
bool Run(const Profile &p, int intervalMs, int runMs, int lossEveryMs, bool ctlReconnects)
{
    QTemporaryDir dir;
    const QString windowLink = dir.filePath(QStringLiteral("window-adapter"));
    const QString ctlLink = dir.filePath(QStringLiteral("ctl-adapter"));
    const QString windowLog = dir.filePath(QStringLiteral("window-sim.log"));
    const QString ctlLog = dir.filePath(QStringLiteral("ctl-sim.log"));
    const QString windowCsv = dir.filePath(QStringLiteral("window.csv"));
    Sim windowSim, ctlSim;
    auto startSims = [&] {
        return windowSim.start(p.simArgs, windowLink, windowLog) &&
               ctlSim.start(p.simArgs, ctlLink, ctlLog);
    };
    if (!startSims()) {
        std::printf("ht08-sim %s did not start\n", qPrintable(p.simArgs.join(u' ')));
        return false;
    }

    const qint64 fromMs = QDateTime::currentMSecsSinceEpoch();
    CtlLog ctl(dir.path(), ctlLink, intervalMs, ctlReconnects);
    if (!ctl.start()) {
        std::printf("ht08ctl did not start\n");
        return false;
    }
    int ctlStarts = 1;
    Window window;
    QString error;
    if (!window.start(windowLink, windowCsv, intervalMs, &error)) {
        std::printf("the window did not start: %s\n", qPrintable(error));
        return false;
    }

    QElapsedTimer clock;
    clock.start();
    std::optional<Sample> windowFirst, ctlFirst;
    int losses = 0;
    qint64 nextLossMs = lossEveryMs;
    while (clock.elapsed() < runMs) {
        QTest::qWait(kStepMs);
        if (p.losses && clock.elapsed() >= nextLossMs) {
            windowSim.stop();
            ctlSim.stop();
            QTest::qWait(kAwayMs);
            if (!startSims()) {
                std::printf("ht08-sim did not start again\n");
                return false;
            }
            ++losses;
            nextLossMs += lossEveryMs;
        }
        const bool wasRunning = ctl.running();
        if (!ctl.keepUp()) {
            std::printf("ht08ctl did not start again\n");
            return false;
        }
        if (!wasRunning && ctl.running())
            ++ctlStarts;
        if (clock.elapsed() >= kSettleMs) {
            if (!windowFirst)
                windowFirst = SampleOf();
            if (!ctlFirst && ctl.running())
                ctlFirst = SampleOf(ctl.pid());
        }
    }
    const Sample windowLast = SampleOf();
    const Sample ctlLast = ctl.running() ? SampleOf(ctl.pid()) : Sample{};
    const QString windowEnd = window.state();
    const QString ctlEnd = ctl.running() ? QStringLiteral("running")
                                         : QStringLiteral("ended, exit %1").arg(ctl.lastExit());
    const qint64 toMs = QDateTime::currentMSecsSinceEpoch();
    const double seconds = double(toMs - fromMs) / 1000;
    window.stop();
    ctl.stop();
    QTest::qWait(kLastLinesMs);
    windowSim.stop();
    ctlSim.stop();

    PrintLine("window", p, intervalMs, seconds, Check({windowCsv}, windowLog, fromMs, toMs),
              windowFirst.value_or(Sample{}), windowLast, losses, 1, windowEnd);
    PrintLine("ht08ctl", p, intervalMs, seconds, Check(ctl.files(), ctlLog, fromMs, toMs),
              ctlFirst.value_or(Sample{}), ctlLast, losses, ctlStarts, ctlEnd);
    return true;
}

bool CtlHasReconnect()
{
    const ProgramHome home;
    return RunProgram(QStringLiteral(HT08CTL), {QStringLiteral("log"), QStringLiteral("--help")},
                      home.environment(), kStartWaitMs)
        .out.contains("--reconnect");
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // No port of the machine, ever: each run maps COM1 to its simulator's link, nothing else.
    qputenv("HT08_PORTS", "");
    // Nothing of the user's: settings, data and caches go to a folder of the run's own.
    QTemporaryDir home;
    for (const char *name :
         {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(name, (home.path() + u'/' + QLatin1StringView(name)).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    UseFormFont();

    const int runSeconds = EnvSeconds("HT08_SOAK_SECONDS", kDefaultRunSeconds);
    const bool longRun = runSeconds >= kLongRunSeconds;
    const int lossEvery = EnvSeconds("HT08_SOAK_LOSS_EVERY",
                                     longRun ? kLongLossEverySeconds : kShortLossEverySeconds);
    const int lossRunSeconds = qMax(runSeconds, int(kLossRunPeriods * lossEvery));
    const bool ctlReconnects = CtlHasReconnect();
    const QList<Profile> profiles = {
        {QStringLiteral("clean"), {}},
        {QStringLiteral("noise"), {QStringLiteral("--noise")}},
        {QStringLiteral("faults"), {"--noise", "--split", "2", "--bad-crc", "5", "--delay", "300"}},
        {QStringLiteral("losses"), {}, true},
    };

    std::printf(
        "\nThe window (FrmMain in this process, offscreen, real serial library, trend window open\n"
        "and recording CSV, polling) and `ht08ctl log --csv` side by side, each against its own\n"
        "ht08-sim behind a link that HT08_PORTS maps to %s; ht08ctl %s.\n"
        "Each run %d s (HT08_SOAK_SECONDS), %d s with losses. Profiles (ht08-sim options):\n",
        kPort, ctlReconnects ? "with --reconnect 2" : "started again whenever it ends", runSeconds,
        lossRunSeconds);
    const QString lossText = QStringLiteral("the simulator ended and started anew behind the same "
                                            "link every %1 s\n          (HT08_SOAK_LOSS_EVERY), "
                                            "away %2 ms each time")
                                 .arg(lossEvery)
                                 .arg(kAwayMs);
    for (const Profile &p : profiles)
        std::printf("  %-7s %s\n", qPrintable(p.name),
                    qPrintable(p.losses              ? lossText
                               : p.simArgs.isEmpty() ? QStringLiteral("none")
                                                     : p.simArgs.join(u' ')));
    std::printf(
        "rows/s: rows recorded a second (the rate the interval asks for).\n"
        "wrong: filled cells the simulator's log does not show it sent for that channel (down\n"
        "  each column in the order sent, each value once); must be 0. empty: empty cells.\n"
        "gap s: the longest time without a row holding a value, the run's start and end included.\n"
        "RSS KiB, fds: resident memory (VmRSS) and open descriptors %d s after the start and at\n"
        "  the end; the window's are this process's (it also holds the simulators' and ht08ctl's\n"
        "  pipes), ht08ctl's those of the process running then.\n"
        "losses: of the line. starts: ht08ctl processes started.\n"
        "at end: whether the window still polls, whether ht08ctl still runs.\n\n",
        kSettleMs / 1000);
    const QStringList onlyProfiles = EnvList("HT08_SOAK_PROFILES");
    const QStringList onlyIntervals = EnvList("HT08_SOAK_INTERVALS");
    PrintHeader();
    for (const int intervalMs : {PollScheduler::kMinIntervalMs, kSlowIntervalMs}) {
        if (!onlyIntervals.isEmpty() && !onlyIntervals.contains(QString::number(intervalMs)))
            continue;
        for (const Profile &p : profiles) {
            if (!onlyProfiles.isEmpty() && !onlyProfiles.contains(p.name))
                continue;
            // At 1 s, a short run has time only for the clean line and the losses.
            if (intervalMs != PollScheduler::kMinIntervalMs && !longRun && !p.losses &&
                !p.simArgs.isEmpty() && onlyIntervals.isEmpty())
                continue;
            const int seconds = p.losses ? lossRunSeconds : runSeconds;
            if (!Run(p, intervalMs, seconds * 1000, lossEvery * 1000, ctlReconnects))
                return 1;
        }
    }
    return 0;
}
