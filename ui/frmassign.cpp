/*
 * Runs an address assignment as a loop over the walk's steps. Begin makes the walk,
 * ModuleConnected starts the loop, Run sends the current step as a probe, and StepEnded hands the
 * result to the walk, refreshes the window and calls Run again until the walk has no step to give.
 * A Settle step sends nothing and waits for the timer instead. m_pending holds back a second probe
 * while one is out, and m_generation keeps the result of a stopped walk away from its successor.
 */
#include "frmassign.h"

#include "ccomm.h"
#include "formsupport.h"
#include "frmmain.h"
#include "frmstations.h"
#include "replytimeout.h"
#include "timer.h"
#include "ui_frmassign.h"

#include <QCloseEvent>
#include <QListWidgetItem>
#include <QPointer>

FrmAssign::FrmAssign(FrmMain &form, std::function<QSet<int>()> taken, QWidget *parent)
    : QWidget(parent, Qt::Window), m_form(form), m_ui(new Ui::frmAssign), m_taken(std::move(taken)),
      m_settle(new Timer(this))
{
    m_ui->setupUi(this);
    pressFocusedButtonOnEnter(this);
    m_settle->setInterval(AddressAssignment::kRestartSettleMs);
    // The timer is switched off at its first tick, so each wait ends once. The walk is told
    // NoReply because nothing was sent, and the phase test ignores a tick that no longer belongs
    // to a wait.
    connect(m_settle, &Timer::tick, this, [this] {
        m_settle->setEnabled(false);
        if (m_walk && m_walk->phase() == AddressAssignment::Phase::Settle) {
            m_walk->ended(ProbeEnd::NoReply);
            Show();
            Run();
        }
    });
    connect(m_ui->cmdStart, &QPushButton::clicked, this, &FrmAssign::Begin);
    connect(m_ui->cmdConnected, &QPushButton::clicked, this, &FrmAssign::ModuleConnected);
    connect(m_ui->cmdStop, &QPushButton::clicked, this, &FrmAssign::Stop);
}

FrmAssign::~FrmAssign()
{
    delete m_ui;
}

bool FrmAssign::Busy() const
{
    if (!m_walk)
        return false;
    const auto phase = m_walk->phase();
    // Waiting for the user to connect a module does not count as busy, so the line is free for
    // other work between two modules.
    return phase != AddressAssignment::Phase::WaitingForModule &&
           phase != AddressAssignment::Phase::Finished;
}

void FrmAssign::Begin()
{
    ++m_generation;
    m_settle->setEnabled(false);
    const int first = m_ui->spinFirst->value();
    // A last address below the first is raised to it: 20 and 5 give the range 20 to 20.
    const int last = std::max(first, m_ui->spinLast->value());
    m_walk = std::make_unique<AddressAssignment>(first, last, m_taken ? m_taken() : QSet<int>());
    m_ui->lstSteps->clear();
    m_shown.clear();
    m_ui->cmdStop->setEnabled(true);
    Show();
}

void FrmAssign::ModuleConnected()
{
    if (!m_walk)
        return;
    if (!m_form.oComm() || !m_form.oComm()->PortOpen()) {
        m_ui->lstSteps->addItem(tr("串口未打开!"));
        return;
    }
    m_walk->ModuleConnected();
    Show();
    Run();
}

void FrmAssign::Stop()
{
    ++m_generation;
    m_settle->setEnabled(false);
    m_walk.reset();
    m_ui->cmdConnected->setEnabled(false);
    m_ui->cmdStop->setEnabled(false);
    m_ui->cmdStart->setEnabled(true);
    m_ui->lstSteps->addItem(tr("已停止"));
}

void FrmAssign::closeEvent(QCloseEvent *event)
{
    if (m_walk)
        Stop();
    QWidget::closeEvent(event);
}

void FrmAssign::Run()
{
    if (!m_walk || m_pending)
        return;
    const std::optional<AddressAssignment::Step> step = m_walk->current();
    if (!step)
        return;
    if (step->phase == AddressAssignment::Phase::Settle) {
        m_settle->setEnabled(true);
        return;
    }
    // The reply may come after this window is gone, so the callback holds a QPointer and tests it
    // before it touches a member.
    const QPointer<FrmAssign> self(this);
    const int generation = m_generation;
    const bool sent =
        m_form.requests()->Probe(QString::fromLatin1(kProbeSource), step->frame,
                                 ProbeTimeoutMs(m_form.requests()->ShownLine()),
                                 [self, generation](const FrmMainRequests::ProbeResult &result) {
                                     if (!self)
                                         return;
                                     self->m_pending = false;
                                     // A result from before the last Begin or Stop clears
                                     // m_pending but does not move the present walk.
                                     if (generation == self->m_generation)
                                         self->StepEnded(result);
                                 });
    if (!sent) {
        m_ui->lstSteps->addItem(tr("串口未打开!"));
        Stop();
        return;
    }
    m_pending = true;
}

void FrmAssign::StepEnded(const FrmMainRequests::ProbeResult &result)
{
    if (!m_walk)
        return;
    // A cancelled probe says nothing about the module, so the walk is ended rather than given a
    // result.
    if (result.outcome == FrmMainRequests::ProbeResult::Outcome::Cancelled) {
        Stop();
        return;
    }
    m_walk->ended(ProbeEndOf(result.outcome), result.frame);
    Show();
    Run();
}

void FrmAssign::Show()
{
    const bool waiting = m_walk && m_walk->phase() == AddressAssignment::Phase::WaitingForModule;
    m_ui->cmdConnected->setEnabled(waiting);
    m_ui->cmdStart->setEnabled(!Busy());
    m_ui->spinFirst->setEnabled(!Busy());
    m_ui->spinLast->setEnabled(!Busy());
    if (waiting)
        m_ui->cmdConnected->setFocus(Qt::OtherFocusReason);
    if (!m_walk)
        return;
    m_ui->labStatus->setText(m_walk->status());
    // Show also runs when the status has not changed; the comparison keeps the same line from
    // being listed twice in a row.
    if (m_walk->status() == m_shown)
        return;
    m_shown = m_walk->status();
    auto *item = new QListWidgetItem(m_shown, m_ui->lstSteps);
    if (m_walk->failed())
        item->setForeground(Qt::red);
    m_ui->lstSteps->scrollToItem(item);
}
