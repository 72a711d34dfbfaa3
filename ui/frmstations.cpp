/*
 * Walks a range of station addresses with one probe at a time on the main window's request queue
 * and lists the modules found in a table. Start sets up a StationScan and SendStep sends its
 * current step; the reply comes back through a callback to StepEnded, which hands it to the scan
 * and calls SendStep again until no step is left. m_running says whether a walk is on, m_pending
 * whether a probe is still out, and m_generation which walk a probe belongs to.
 */
#include "frmstations.h"

#include "ccomm.h"
#include "formsupport.h"
#include "frmmain.h"
#include "replytimeout.h"
#include "ui_frmstations.h"

#include <QCloseEvent>
#include <QLoggingCategory>
#include <QPointer>
#include <QTableWidgetItem>

Q_LOGGING_CATEGORY(lcStations, "ht08.stations")

ProbeEnd ProbeEndOf(FrmMainRequests::ProbeResult::Outcome outcome)
{
    using Outcome = FrmMainRequests::ProbeResult::Outcome;
    // Broadcast counts as silence, like NoReply. Cancelled would fall to Other, but StepEnded ends
    // the walk on it before calling this.
    switch (outcome) {
    case Outcome::Answered:
        return ProbeEnd::Answered;
    case Outcome::Refused:
        return ProbeEnd::Refused;
    case Outcome::NoReply:
    case Outcome::Broadcast:
        return ProbeEnd::NoReply;
    case Outcome::Garbled:
        return ProbeEnd::Garbled;
    default:
        return ProbeEnd::Other;
    }
}

FrmStations::FrmStations(FrmMain &form, QWidget *parent)
    : QWidget(parent, Qt::Window), m_form(form), m_ui(new Ui::frmStations)
{
    m_ui->setupUi(this);
    pressFocusedButtonOnEnter(this);
    m_ui->cmdStop->setEnabled(false);
    connect(m_ui->cmdStop, &QPushButton::clicked, this, &FrmStations::Stop);
    connect(m_ui->cmdRescan, &QPushButton::clicked, this,
            [this] { Start(m_port, m_first, m_last); });
    // The station is read from column 0's user data, where ShowModule puts it; the row number says
    // nothing about the station.
    connect(m_ui->tblModules, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (const QTableWidgetItem *item = m_ui->tblModules->item(row, 0))
            emit StationChosen(item->data(Qt::UserRole).toInt());
    });
}

FrmStations::~FrmStations()
{
    delete m_ui;
}

void FrmStations::Start(const QString &port, int first, int last)
{
    m_port = port;
    m_first = first;
    m_last = last;
    setWindowTitle(tr("线上模块 — %1").arg(port));
    // Marks probes sent earlier as belonging to an old walk: one sent under generation 1 finds 2
    // here when it ends, so its result is not fed to the new scan.
    ++m_generation;
    m_scan = std::make_unique<StationScan>(first, last);
    m_ui->tblModules->setRowCount(0);
    m_ui->progress->setRange(0, m_scan->stationCount());
    if (!m_form.oComm() || !m_form.oComm()->PortOpen()) {
        m_running = false;
        m_ui->labStation->setText(tr("串口未打开!"));
        m_ui->cmdStop->setEnabled(false);
        return;
    }
    m_running = true;
    m_ui->cmdStop->setEnabled(true);
    m_ui->cmdRescan->setEnabled(false);
    ShowProgress();
    // A probe of the last walk still on the line sends the first one as it ends.
    if (!m_pending)
        SendStep();
}

// Does not withdraw a probe already out; its callback still clears m_pending, and StepEnded then
// drops the result. The scan is kept, so FoundStations still gives what was found so far.
void FrmStations::Stop()
{
    if (!m_running)
        return;
    Finish(tr("已停止: 站 %1 / %2").arg(m_scan->station()).arg(m_scan->last()));
}

void FrmStations::Finish(const QString &why)
{
    m_running = false;
    m_ui->cmdStop->setEnabled(false);
    m_ui->cmdRescan->setEnabled(true);
    m_ui->labStation->setText(why);
}

QList<int> FrmStations::FoundStations() const
{
    QList<int> out;
    if (m_scan)
        for (const StationScan::Module &m : m_scan->modules())
            out << m.station;
    return out;
}

void FrmStations::closeEvent(QCloseEvent *event)
{
    Stop();
    QWidget::closeEvent(event);
}

void FrmStations::SendStep()
{
    const std::optional<StationScan::Step> step = m_scan->current();
    if (!step) {
        ShowProgress();
        Finish(tr("找到 %1 个模块 (站 %2-%3)")
                   .arg(m_scan->modules().size())
                   .arg(m_scan->first())
                   .arg(m_scan->last()));
        return;
    }
    FrmMainRequests *requests = m_form.requests();
    const int timeoutMs = ProbeTimeoutMs(requests->ShownLine());
    // The reply may arrive after this window is destroyed, so the callback holds a guarded pointer
    // and tests it before touching a member.
    const QPointer<FrmStations> self(this);
    const int generation = m_generation;
    const bool sent =
        requests->Probe(QString::fromLatin1(kProbeSource), step->frame, timeoutMs,
                        [self, generation](const FrmMainRequests::ProbeResult &result) {
                            if (!self)
                                return;
                            // Cleared before the next send, because SendStep sets it again for the
                            // probe it queues.
                            self->m_pending = false;
                            const bool cancelled =
                                result.outcome == FrmMainRequests::ProbeResult::Outcome::Cancelled;
                            // A late result of an earlier walk is dropped, but it starts the new
                            // walk's first probe, which Start held back. A cancellation is let
                            // through whatever its generation and ends the walk now running.
                            if (generation != self->m_generation && !cancelled) {
                                if (self->m_running)
                                    self->SendStep();
                                return;
                            }
                            self->StepEnded(result);
                        });
    if (!sent) {
        qCInfo(lcStations) << "probe of station" << step->station << "refused";
        // A port scan has the ports to itself.
        Finish(m_form.Scanning() ? tr("自动查找正在进行, 请等它结束") : tr("串口未打开!"));
        return;
    }
    m_pending = true;
}

void FrmStations::StepEnded(const FrmMainRequests::ProbeResult &result)
{
    if (!m_running)
        return;
    if (result.outcome == FrmMainRequests::ProbeResult::Outcome::Cancelled) {
        Finish(tr("已停止: 串口已关闭"));
        return;
    }
    // Count and station are taken before ended(), which may change both.
    const qsizetype found = m_scan->modules().size();
    const int station = m_scan->station();
    m_scan->ended(ProbeEndOf(result.outcome), result.frame);
    // Shows a newly added module, or refreshes the last one when this probe was for its station:
    // with two modules before and after, the second at station 5, a further probe of 5 rewrites
    // that row.
    if (m_scan->modules().size() > found ||
        (!m_scan->modules().isEmpty() && m_scan->modules().last().station == station))
        ShowModule(m_scan->modules().last());
    ShowProgress();
    SendStep();
}

void FrmStations::ShowProgress()
{
    m_ui->progress->setValue(m_scan->probed());
    const int shown = std::min(m_scan->station(), m_scan->last());
    m_ui->labStation->setText(tr("站 %1 / %2").arg(shown).arg(m_scan->last()));
}

void FrmStations::ShowModule(const StationScan::Module &m)
{
    QTableWidget *table = m_ui->tblModules;
    // Only the last row is compared, so a module's updates must come before the next module is
    // added. An empty table gives row -1, and the short-circuit keeps item() from being
    // dereferenced.
    int row = table->rowCount() - 1;
    if (row < 0 || table->item(row, 0)->data(Qt::UserRole).toInt() != m.station) {
        row = table->rowCount();
        table->insertRow(row);
    }
    const QStringList cells{QString::number(m.station), m.id, m.temperature, m.sensorType};
    for (int c = 0; c < cells.size(); ++c) {
        auto *item = new QTableWidgetItem(cells[c]);
        if (c == 0)
            item->setData(Qt::UserRole, m.station);
        // The table takes ownership of the item and deletes the one it replaces.
        table->setItem(row, c, item);
    }
}
