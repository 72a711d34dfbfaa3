// The window's side of the port and baud-rate scan.
#include "frmmain_scan.h"

#include "cautocomm.h"
#include "ccomm.h"
#include "frmmain.h"
#include "module1.h"
#include "monitortext.h"
#include "registers.h"
#include "replytimeout.h"
#include "timer.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {
// A list entry read as a number: the leading digits after any blanks, 0 when there are none.
qint64 entryNumber(const QString &text)
{
    qint64 n = 0;
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && n < (qint64(1) << 40); ++i)
        n = n * 10 + (text[i].unicode() - u'0');
    return n;
}
} // namespace

FrmMainScan::FrmMainScan(FrmMain &form, const Controls &controls)
    : QObject(nullptr), m_form(form), m_controls(controls)
{
    connect(m_controls.Command1, &QPushButton::clicked, this, &FrmMainScan::Command1_Click);
}

FrmMainScan::~FrmMainScan()
{
    if (m_oAC) {
        // Released mid-scan: the engine leaves the port and the timer as they are. The window
        // closes the port while unloading; the timer is put back to its idle state here.
        ReleaseEngine();
        m_form.Timer1()->setEnabled(false);
        m_form.Timer1()->setInterval(kReplyDelayMs);
    }
}

cAutoComm *FrmMainScan::oAC() const
{
    return m_oAC;
}

QByteArray FrmMainScan::ProbeFrame()
{
    return BuildFrame(u"00 03 00 00 00 05").value_or(QByteArray());
}

// Destroys the engine at once. The engine copes with that inside its own tick (it stops at
// its next step), so a scan released mid-way never touches the port or the timer again.
void FrmMainScan::ReleaseEngine()
{
    cAutoComm *engine = m_oAC;
    m_oAC = nullptr;
    delete engine;
}

void FrmMainScan::Command1_Click()
{
    m_controls.CH1->setText(QStringLiteral(" "));
    m_controls.bt->setCurrentIndex(0);
    m_controls.just1->setText(QStringLiteral(" "));
    m_controls.fhGPRSaddr->setText(QStringLiteral(" "));

    const QByteArray probe = ProbeFrame();

    m_controls.Command1->setEnabled(false);
    m_found = false;

    ReleaseEngine();
    auto *engine = new cAutoComm(this);
    m_oAC = engine;
    // Direct connections: RecvData hands its arguments by reference.
    connect(engine, &cAutoComm::StartDetect, this, &FrmMainScan::oAC_StartDetect,
            Qt::DirectConnection);
    connect(
        engine, &cAutoComm::FixedLine, this,
        [this](int port) { m_form.AppendMonitor(ScanFixedLineMonitorText(port)); },
        Qt::DirectConnection);
    connect(
        engine, &cAutoComm::GatewayPort, this,
        [this](int port) { m_form.AppendMonitor(ScanGatewayMonitorText(port)); },
        Qt::DirectConnection);
    connect(engine, &cAutoComm::EndDetect, this, &FrmMainScan::oAC_EndDetect, Qt::DirectConnection);
    connect(
        engine, &cAutoComm::LateReply, this,
        [this](const QByteArray &reply) { m_form.AppendMonitor(LateReplyMonitorText(reply)); },
        Qt::DirectConnection);
    connect(engine, &cAutoComm::RecvData, this, &FrmMainScan::oAC_RecvData, Qt::DirectConnection);
    connect(engine, &cAutoComm::AllOK, this, &FrmMainScan::oAC_AllOK, Qt::DirectConnection);

    engine->InitComm(m_form.oComm(), m_form.Timer1(), probe);
    engine->StartAutoDetect();
}

void FrmMainScan::oAC_StartDetect(int CurCommPort, int CurBaudrate)
{
    // A trial at a parity names it; the usual no-parity trial reads as it always has.
    QString text = ScanStartMonitorText(CurCommPort, CurBaudrate);
    if (const int parity = m_oAC ? m_oAC->Parity() : 0)
        text += tr(", 校验 = %1").arg(m_controls.Parity->itemText(parity));
    m_form.AppendMonitor(text);
}

void FrmMainScan::oAC_EndDetect(int CurCommPort, int CurBaudrate, bool isOK)
{
    using Outcome = cAutoComm::TrialOutcome;
    const Outcome outcome = m_oAC ? m_oAC->LastOutcome() : Outcome::TimedOut;
    switch (outcome) {
    case Outcome::NotOpened:
        m_form.AppendMonitor(ScanEndMonitorText(CurCommPort, CurBaudrate,
                                                OpenCauseText(m_form.oComm()->LastOpenError())));
        break;
    case Outcome::RateRejected:
        m_form.AppendMonitor(ScanEndMonitorText(CurCommPort, CurBaudrate, ScanRateRejectedText()));
        break;
    case Outcome::PortLost:
        m_form.AppendMonitor(ScanEndMonitorText(CurCommPort, CurBaudrate, ScanPortLostText()));
        break;
    case Outcome::Replied:
    case Outcome::TimedOut:
        m_form.AppendMonitor(ScanEndMonitorText(CurCommPort, CurBaudrate, isOK));
        break;
    }
}

void FrmMainScan::oAC_RecvData(QByteArray &outData, bool &isContinue)
{
    m_form.AppendMonitor(ScanReplyMonitorText(outData));
    m_found = true;
    isContinue = false;
    if (!m_oAC)
        return;

    // The list holds only the ports that could be opened, so the entry is found by its name.
    const int portPos = m_controls.ComboPort->findText(FrmMain::PortEntry(m_oAC->ComPort()));
    if (portPos >= 0)
        m_controls.ComboPort->setCurrentIndex(portPos);
    // Over raw TCP the trial's rate is only a name: the server's rate stands.
    if (LineFixedAtServer(m_form.oComm()->KindOf(m_oAC->ComPort())))
        return;

    // The trials are made at one stop bit, at the parity the module answered.
    m_controls.StopBit->setCurrentIndex(0);
    m_controls.Parity->setCurrentIndex(m_oAC->Parity());
    const int rate = m_oAC->Baudrate();
    for (int i = 0; i < m_controls.Combt->count(); ++i) {
        if (entryNumber(m_controls.Combt->itemText(i)) == rate) {
            m_controls.Combt->setCurrentIndex(i);
            break;
        }
    }
}

void FrmMainScan::oAC_AllOK()
{
    if (!m_found)
        m_form.AppendMonitor(ScanNothingFoundMonitorText());
    m_form.AppendMonitor(ScanDoneMonitorText());
    // AllOK is raised inside the engine's own tick: it goes once that tick has returned.
    if (cAutoComm *engine = m_oAC) {
        m_oAC = nullptr;
        engine->deleteLater();
    }
    // The timer is off; back at the reply delay, so that replies in more than one burst are
    // still taken together by the requests that follow.
    m_form.Timer1()->setInterval(kReplyDelayMs);
    m_controls.Command1->setEnabled(true);
}
