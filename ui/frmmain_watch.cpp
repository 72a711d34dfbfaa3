#include "frmmain_watch.h"

#include "ccomm.h"
#include "decode.h"
#include "frmmain.h"
#include "frmmain_requests.h"
#include "frmmain_scan.h"
#include "lists.h"
#include "messagebox.h"
#include "monitortext.h"
#include "pollscheduler.h"
#include "reconnect.h"
#include "requests.h"
#include "settings.h"
#include "stationlist.h"
#include "timer.h"
#include "wallclock.h"

#include <QAction>
#include <QComboBox>
#include <QInputDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QShortcut>
#include <cmath>

Q_LOGGING_CATEGORY(lcWatch, "ht08.watch")

namespace {
const QString kPollIntervalKey = QStringLiteral("Config/PollInterval");
const QString kPollStationsKey = QStringLiteral("Config/PollStations");
// The stations a round may take.
constexpr StationList::Bounds kPolled{kFirstStationAddress, StationList::kMaxStations};
constexpr double kMsPerSecond = 1000.0;
constexpr int kIntervalDecimals = 1;
// The interval kept is shown once it is a tenth longer than asked, to 10 ms.
constexpr int kKeptShownRatioNum = 11;
constexpr int kKeptShownRatioDen = 10;
constexpr int kKeptRoundMs = 10;

QString ReadAllSource()
{
    return ButtonName(Button::Command12);
}

QString SecondsText(int ms)
{
    return QString::number(ms / kMsPerSecond, 'g', 6);
}
} // namespace

FrmMainWatch::FrmMainWatch(FrmMain &form, const Controls &controls)
    : QObject(nullptr), m_form(form), m_controls(controls),
      m_poller(new PollScheduler(new Timer(this), this)), m_reconnectTimer(new Timer(this)),
      m_settleTimer(new Timer(this)), m_wallClock(&WallClock::system())
{
    auto settings = userSettings();
    bool ok = false;
    const int saved = settings->value(kPollIntervalKey).toString().toInt(&ok);
    m_poller->setInterval(ok ? saved : PollScheduler::kDefaultIntervalMs);
    QString ignored;
    if (const auto stations =
            StationList::Parse(settings->value(kPollStationsKey).toString(), &ignored, kPolled))
        m_round.setStations(*stations);
    m_poller->setClock(m_form.clock());
    m_poller->setCanSend([this] { return !m_form.Scanning(); });
    m_poller->setBusy([this] {
        return m_round.running() ||
               (m_form.requests() && m_form.requests()->queue().holds(ReadAllSource()));
    });
    connect(m_poller, &PollScheduler::due, this, &FrmMainWatch::SendPoll);
    connect(m_poller, &PollScheduler::runningChanged, this, &FrmMainWatch::UpdateCaption);

    if (FrmMainRequests *requests = m_form.requests()) {
        connect(requests, &FrmMainRequests::RequestAnswered, this, &FrmMainWatch::RequestAnswered);
        connect(requests, &FrmMainRequests::RequestUnanswered, this,
                &FrmMainWatch::RequestUnanswered);
    }
    for (int k = 0; k < kChannelCount; ++k) {
        QLineEdit *box = Box(k);
        m_palettes[size_t(k)] = box->palette();
        // A value written by any reply is current again.
        connect(box, &QLineEdit::textChanged, this, [this, k](const QString &text) {
            if (!text.trimmed().isEmpty())
                SetStale(k, false);
        });
    }

    m_reconnectTimer->setInterval(kReconnectCheckMs);
    m_reconnectTimer->setEnabled(false);
    connect(m_reconnectTimer, &Timer::tick, this, &FrmMainWatch::ReconnectCheck);
    m_settleTimer->setInterval(kReconnectSettleMs);
    m_settleTimer->setEnabled(false);
    connect(m_settleTimer, &Timer::tick, this, [this] {
        m_settleTimer->setEnabled(false);
        if (m_returning && m_form.oComm() && m_form.oComm()->PortOpen())
            ConfirmReconnect();
    });

    auto *poll = new QShortcut(QKeySequence(Qt::Key_F5), &m_form);
    connect(poll, &QShortcut::activated, this, &FrmMainWatch::TogglePolling);
    auto *trend = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), &m_form);
    connect(trend, &QShortcut::activated, this, &FrmMainWatch::OpenTrendWindow);
    m_controls.Frame3->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_controls.Frame3, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) {
                CreateChannelMenu()->exec(m_controls.Frame3->mapToGlobal(pos));
            });
}

FrmMainWatch::~FrmMainWatch()
{
    m_poller->stop();
    delete m_trendWindow.data();
}

QLineEdit *FrmMainWatch::Box(int k) const
{
    return m_controls.CH[size_t(k)];
}

int FrmMainWatch::BoxStation() const
{
    bool ok = false;
    const int station = m_controls.Slaveaddr->text().trimmed().toInt(&ok);
    return ok ? station : 0;
}

void FrmMainWatch::TogglePolling()
{
    SetPolling(!Polling());
}

bool FrmMainWatch::Polling() const
{
    return m_poller->isRunning();
}

void FrmMainWatch::SetPolling(bool on)
{
    if (!on) {
        m_poller->stop();
        if (m_lost)
            m_lost->polling = false;
        return;
    }
    if (!m_form.oComm() || !m_form.oComm()->PortOpen()) {
        if (m_form.requests())
            m_form.requests()->Click(Button::Command12); // tells that the port is closed
        return;
    }
    m_poller->start();
}

void FrmMainWatch::SetPollInterval(int ms)
{
    m_poller->setInterval(ms);
    auto settings = userSettings();
    settings->setValue(kPollIntervalKey, QString::number(m_poller->interval()));
    settings->sync();
    UpdateCaption();
}

int FrmMainWatch::PollInterval() const
{
    return m_poller->interval();
}

void FrmMainWatch::AskPollInterval()
{
    bool ok = false;
    const double s = QInputDialog::getDouble(
        &m_form, tr("读取间隔"), tr("定时读取的间隔 (秒):"), PollInterval() / kMsPerSecond,
        PollScheduler::kMinIntervalMs / kMsPerSecond, PollScheduler::kMaxIntervalMs / kMsPerSecond,
        kIntervalDecimals, &ok);
    if (ok)
        SetPollInterval(int(std::lround(s * kMsPerSecond)));
}

void FrmMainWatch::SetStations(const QList<int> &stations)
{
    // Each station that can answer once, as a typed list has them.
    QList<int> kept;
    for (int station : stations) {
        if (station >= kFirstStationAddress && station <= kLastStationAddress &&
            !kept.contains(station) && kept.size() < StationList::kMaxStations)
            kept << station;
    }
    m_round.setStations(kept);
    auto settings = userSettings();
    settings->setValue(kPollStationsKey, StationList::Text(Stations()));
    settings->sync();
    if (m_trendWindow) {
        m_trendWindow->SetStations(Stations());
        m_trendWindow->SetSubject(Subject());
    }
}

void FrmMainWatch::AskStations()
{
    QString text = StationList::Text(Stations());
    for (;;) {
        bool ok = false;
        text = QInputDialog::getText(
            &m_form, tr("巡检站号"),
            tr("定时读取依次读取的站号, 例如 1-3,5,7 (空: 站地址框中的站号):"), QLineEdit::Normal,
            text, &ok);
        if (!ok)
            return;
        if (text.trimmed().isEmpty()) {
            SetStations({});
            return;
        }
        QString error;
        if (const auto stations = StationList::Parse(text, &error, kPolled)) {
            SetStations(*stations);
            return;
        }
        ShowMessageBox(error, QMessageBox::Warning, ProgramTitle(), QMessageBox::Ok, &m_form);
    }
}

std::unique_ptr<QMenu> FrmMainWatch::CreateChannelMenu()
{
    auto menu = std::make_unique<QMenu>();
    QAction *poll = menu->addAction(tr("定时读取"));
    poll->setCheckable(true);
    poll->setChecked(Polling());
    poll->setShortcut(QKeySequence(Qt::Key_F5));
    connect(poll, &QAction::triggered, this, &FrmMainWatch::SetPolling);
    menu->addAction(tr("读取间隔 (%1 秒)…").arg(SecondsText(PollInterval())), this,
                    &FrmMainWatch::AskPollInterval);
    menu->addAction(Stations().isEmpty() ? tr("巡检站号 (站地址框)…")
                                         : tr("巡检站号 (%1)…").arg(StationList::Text(Stations())),
                    this, &FrmMainWatch::AskStations);
    menu->addSeparator();
    QAction *trend = menu->addAction(tr("趋势图…"), this, &FrmMainWatch::OpenTrendWindow);
    trend->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    return menu;
}

void FrmMainWatch::UpdateCaption()
{
    const QString caption = FrmMain::WindowCaption();
    if (!Polling()) {
        m_form.setWindowTitle(caption);
        return;
    }
    // Slower than asked (a slow module or line): the interval kept is shown too.
    const int kept = m_poller->keptIntervalMs();
    const int asked = PollInterval();
    if (kept * kKeptShownRatioDen > asked * kKeptShownRatioNum) {
        const int rounded = (kept + kKeptRoundMs / 2) / kKeptRoundMs * kKeptRoundMs;
        m_form.setWindowTitle(tr("%1 — 定时读取 %2 秒 (实际 %3 秒)")
                                  .arg(caption, SecondsText(asked), SecondsText(rounded)));
        return;
    }
    m_form.setWindowTitle(tr("%1 — 定时读取 %2 秒").arg(caption, SecondsText(asked)));
}

void FrmMainWatch::SendPoll()
{
    const std::optional<int> first = m_round.begin();
    if (!PollStation(first))
        m_round.abort();
}

bool FrmMainWatch::PollStation(std::optional<int> station)
{
    FrmMainRequests *requests = m_form.requests();
    if (!requests || !m_form.oComm() || !m_form.oComm()->PortOpen()) {
        m_poller->stop(); // the port went away under the schedule
        return false;
    }
    // A scan begun within a round holds the rest of it back; the schedule waits for its end.
    if (m_form.Scanning())
        return false;
    requests->Poll(Button::Command12, station);
    UpdateCaption();
    // A read of all eight clicked by hand may wait already: it goes first, and this station's
    // is sent when it has ended.
    if (requests->queue().holds(ReadAllSource()))
        return true;
    // A full queue clears by itself (the round is dropped, the next one comes on time);
    // anything else (port closed, a bad station address, which the click has told) would fail
    // again at every poll.
    if (requests->queue().waitingCount() < RequestQueue::kMaxWaiting) {
        qCInfo(lcWatch) << "periodic reading stopped: the read-all request was not sent";
        m_poller->stop();
    }
    return false;
}

void FrmMainWatch::ShowStale(const Reading &reading)
{
    // A box the reply did not write keeps its earlier value, shown as old (a blanked box
    // shows nothing to be old).
    for (int k = 0; k < kChannelCount; ++k) {
        if (!Box(k)->text().trimmed().isEmpty())
            SetStale(k, !reading.channels[size_t(k)].said());
    }
}

void FrmMainWatch::SetStale(int k, bool stale)
{
    if (m_stale[size_t(k)] == stale)
        return;
    m_stale[size_t(k)] = stale;
    QLineEdit *box = Box(k);
    QPalette p = m_palettes[size_t(k)];
    if (stale) {
        const QColor grey = p.color(QPalette::Disabled, QPalette::Text);
        p.setColor(QPalette::Active, QPalette::Text, grey);
        p.setColor(QPalette::Inactive, QPalette::Text, grey);
    }
    box->setPalette(p);
    box->setProperty("stale", stale);
}

void FrmMainWatch::RequestAnswered(const QString &source)
{
    if (m_returning)
        ConfirmReconnect();
    const FrmMainRequests::Answer answer =
        m_form.requests() ? m_form.requests()->Answered() : FrmMainRequests::Answer{};
    if (source != ReadAllSource()) {
        TrackChannelSetting(source, answer.values);
        return;
    }
    // The reply's values in channel order, each with the reason when it has none.
    Reading reading;
    for (int k = 0; k < kChannelCount && k < answer.values.size(); ++k)
        reading.channels[size_t(k)] = answer.values[k];
    ReadAllEnded(reading, answer.firstByteTick);
}

void FrmMainWatch::RequestUnanswered(const QString &source)
{
    if (source != ReadAllSource())
        return;
    ReadAllEnded(Reading{}, std::nullopt);
}

void FrmMainWatch::ReadAllEnded(Reading reading, std::optional<std::uint32_t> tick)
{
    const std::optional<int> ended =
        m_form.requests() ? m_form.requests()->EndedStation() : std::nullopt;
    const int station = ended.value_or(BoxStation());
    // The boxes show Slaveaddr's station; another's reply filled none of them.
    if (station == BoxStation())
        ShowStale(reading);
    TakeReading(station, reading, tick);
    if (m_round.running() && m_round.current() == station) {
        if (const std::optional<int> next = m_round.take(reading)) {
            if (!PollStation(*next))
                m_round.abort();
            return;
        }
        TakeRound(m_round.completed());
    } else {
        TakeRound({StationReading{station, reading}});
        // A read of another station by hand came between the round's: the round goes on.
        if (const std::optional<int> current = m_round.current()) {
            if (!PollStation(*current))
                m_round.abort();
            return;
        }
    }
    m_poller->exchangeEnded();
}

void FrmMainWatch::TakeReading(int station, Reading &reading, std::optional<std::uint32_t> tick)
{
    // A reply is stamped when it began to arrive, not when it was applied.
    reading.timeMs = m_wallClock->nowMs();
    if (tick)
        reading.timeMs -= qint64(elapsedTicks(m_form.clock().tickCount(), *tick));
    m_trends.add(station, reading);
    if (station == BoxStation())
        emit ReadingTaken(reading);
}

void FrmMainWatch::TakeRound(const QList<StationReading> &round)
{
    if (m_trendWindow)
        m_trendWindow->AddRound(round);
    emit RoundTaken(round);
}

void FrmMainWatch::TrackChannelSetting(const QString &source, const QList<ChannelValue> &values)
{
    const int k = m_controls.CHx->currentIndex();
    if (k < 0 || k >= kChannelCount)
        return;
    const std::optional<Button> button = ButtonFromName(source);
    if (!button)
        return;
    // A click's request goes to the station in Slaveaddr.
    const int station = BoxStation();
    Limits &limits = m_limits[station];
    std::optional<std::int16_t> *limit = nullptr;
    if (*button == Button::Command51 || *button == Button::Command50)
        limit = &limits.upper[size_t(k)];
    else if (*button == Button::Command49 || *button == Button::Command48)
        limit = &limits.lower[size_t(k)];
    else
        return;
    // The limit read, or the write's echo: the limit now set.
    if (values.size() == 1 && values.front().state == ChannelValue::State::Value)
        *limit = values.front().tenths;
    if (limits.lower[size_t(k)] && limits.upper[size_t(k)])
        m_trends.store(station).setLimits(
            k, std::pair{*limits.lower[size_t(k)], *limits.upper[size_t(k)]});
}

QString FrmMainWatch::Subject() const
{
    const QString port = m_controls.ComboPort->currentText();
    if (Stations().size() > 1)
        return tr("%1, 站号 %2")
            .arg(port.isEmpty() ? tr("未连接") : port, StationList::Text(Stations()));
    return tr("%1, 站地址 %2")
        .arg(port.isEmpty() ? tr("未连接") : port, Stations().isEmpty()
                                                       ? m_controls.Slaveaddr->text().trimmed()
                                                       : QString::number(Stations().front()));
}

void FrmMainWatch::OpenTrendWindow()
{
    if (!m_trendWindow) {
        QString error;
        const TrendViewFactory make =
            m_trendFactory ? m_trendFactory : m_trendModule.factory(&error);
        if (!make) {
            ShowMessageBox(tr("无法打开趋势图, 趋势图模块未能加载: %1").arg(error),
                           QMessageBox::Warning, ProgramTitle(), QMessageBox::Ok, &m_form);
            return;
        }
        m_trendWindow = make(m_trends, &m_form);
        m_trendWindow->SetStations(Stations());
        // F5 works from the trend as well.
        auto *poll = new QShortcut(QKeySequence(Qt::Key_F5), m_trendWindow);
        connect(poll, &QShortcut::activated, this, &FrmMainWatch::TogglePolling);
        m_trendWindow->SetLinePaused(m_linePaused);
    }
    m_trendWindow->SetSubject(Subject());
    m_trendWindow->show();
    m_trendWindow->raise();
    m_trendWindow->activateWindow();
}

void FrmMainWatch::PortOpened()
{
    if (!m_form.oComm() || !m_form.oComm()->PortOpen())
        return;
    m_lost.reset();
    m_returning.reset();
    m_reconnectTimer->setEnabled(false);
    m_settleTimer->setEnabled(false);
    SetLinePaused(false);
    m_openInfo = m_form.serialLibrary().portInfo(m_form.oComm()->settings().PortNo);
    if (m_trendWindow)
        m_trendWindow->SetSubject(Subject());
}

void FrmMainWatch::PortClosed()
{
    m_poller->stop();
    m_round.abort();
    m_lost.reset();
    m_returning.reset();
    m_reconnectTimer->setEnabled(false);
    m_settleTimer->setEnabled(false);
    SetLinePaused(false);
}

bool FrmMainWatch::PortLost(const QString &cause)
{
    // Whether it polled is taken before anything ends the exchange on the line: the end of
    // a poll's exchange sends the next one, which must not go to the closed port.
    const bool polling = Polling();
    m_poller->stop();
    m_round.abort();
    for (int k = 0; k < kChannelCount; ++k) {
        if (!Box(k)->text().trimmed().isEmpty())
            SetStale(k, true);
    }
    m_settleTimer->setEnabled(false);
    SetLinePaused(true);
    // A port that came back but did not stay: the same loss goes on.
    const bool again = m_returning.has_value();
    m_returning.reset();
    if (!m_form.oComm())
        return !again;
    const int port = m_form.oComm()->settings().PortNo;
    PortInfo info = m_openInfo;
    if (info.device.isEmpty())
        info = m_form.serialLibrary().portInfo(port);
    // A scan's trial says so itself.
    if ((!again || cause != m_lostCause) && m_form.AllowMonitor() && !m_form.Scanning())
        m_form.AppendExchangeLine(PortLostMonitorText(
            FrmMain::PortEntry(port), info.byId.isEmpty() ? info.device : info.byId, cause));
    m_lostCause = cause;
    m_lost = LostPort{port, info, polling};
    m_reconnectTimer->setEnabled(true);
    qCInfo(lcWatch, "%s lost%s%s%s%s", qPrintable(FrmMain::PortEntry(port)), again ? " again" : "",
           polling ? " while polling" : "", cause.isEmpty() ? "" : ": ", qPrintable(cause));
    return !again;
}

void FrmMainWatch::ConfirmReconnect()
{
    if (!m_returning)
        return;
    const int port = *m_returning;
    m_returning.reset();
    m_settleTimer->setEnabled(false);
    SetLinePaused(false);
    const PortInfo &now = m_openInfo;
    if (m_form.AllowMonitor())
        m_form.AppendExchangeLine(ReconnectedMonitorText(
            FrmMain::PortEntry(port), now.byId.isEmpty() ? now.device : now.byId));
}

void FrmMainWatch::SetLinePaused(bool paused)
{
    m_linePaused = paused;
    if (m_trendWindow)
        m_trendWindow->SetLinePaused(paused);
}

void FrmMainWatch::ReconnectCheck()
{
    if (!m_lost || !m_form.oComm()) {
        m_reconnectTimer->setEnabled(false);
        return;
    }
    if (m_form.oComm()->PortOpen()) { // opened by hand meanwhile
        m_lost.reset();
        m_reconnectTimer->setEnabled(false);
        return;
    }
    // A scan has the ports to itself.
    if (m_form.Scanning())
        return;
    // The last attempt is still connecting to its serial device server.
    if (m_form.Connecting())
        return;
    const std::optional<int> port =
        FindReturnedPort(m_form.serialLibrary(), m_lost->port, m_lost->info);
    if (!port)
        return;
    // A serial device server's open ends later, without holding the window meanwhile; an open
    // port comes back as PortReconnected.
    m_form.ReopenPort(*port);
}

void FrmMainWatch::PortReconnected()
{
    if (!m_lost || !m_form.oComm() || !m_form.oComm()->PortOpen())
        return;
    const int port = m_form.oComm()->settings().PortNo;
    const LostPort lost = *m_lost;
    m_lost.reset();
    m_reconnectTimer->setEnabled(false);
    m_openInfo = m_form.serialLibrary().portInfo(port);
    // Announced once it proves usable: a reply, or kReconnectSettleMs open.
    m_returning = port;
    m_settleTimer->setEnabled(true);
    if (lost.polling)
        m_poller->start();
}
