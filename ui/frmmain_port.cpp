// The port controls: open, close, their enabled states and the saved port and rate choice.
#include "frmmain.h"

#include "ccomm.h"
#include "frmmain_requests.h"
#include "frmmain_scan.h"
#include "frmmain_watch.h"
#include "messagebox.h"
#include "rates.h"
#include "settings.h"
#include "textfit.h"
#include "ui_frmmain.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QSettings>
#include <QStandardItemModel>
#include <climits>
#include <optional>

namespace {
const QString kComPortKey = QStringLiteral("Config/ComPort");
// The chosen entry's name: the position alone points elsewhere once the set of ports changes.
const QString kComPortNameKey = QStringLiteral("Config/ComPortName");
const QString kBaudrateKey = QStringLiteral("Config/Baudrate");

// A saved value as the tool writes it: decimal text of a whole number within [lo, hi].
// Anything else counts as not saved.
std::optional<int> savedNumber(QSettings &settings, const QString &key, int lo, int hi)
{
    const QVariant v = settings.value(key);
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    const int n = v.toString().toInt(&ok, 10);
    if (!ok || n < lo || n > hi)
        return std::nullopt;
    return n;
}

void showWarning(QWidget *parent, const QString &text)
{
    ShowMessageBox(text, QMessageBox::Information, FrmMain::tr("警告"), QMessageBox::Ok, parent);
}

// A port's tooltip: its device, why it would not open, and what sysfs and udev say about
// the adapter.
QString portToolTip(const PortInfo &info, const OpenError &state)
{
    QStringList lines{info.device};
    if (state.cause != OpenCause::None)
        lines << OpenCauseText(state);
    if (!info.description.isEmpty())
        lines << info.description;
    if (!info.byId.isEmpty())
        lines << info.byId;
    return lines.join(u'\n');
}

// The key and mouse presses that open a combo box's list.
bool opensPopup(const QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress)
        return true;
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<const QKeyEvent *>(event);
    return key->key() == Qt::Key_F4 || key->key() == Qt::Key_Space ||
           ((key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) &&
            key->modifiers().testFlag(Qt::AltModifier));
}
} // namespace

void FrmMain::SetButtonState()
{
    // While a serial device server is connected to, the close button gives the connect up.
    const bool open = (m_oComm && m_oComm->PortOpen()) || Connecting();
    // A port button that turns itself off hands the keyboard focus to its counterpart rather
    // than to the next text box, whose caret would then blink all session long.
    // (The window's focus child: the window need not be active.)
    const QWidget *focused = focusWidget();
    const bool focusOnButtons = focused == m_ui->cmdOpenPort || focused == m_ui->cmdClosePort;
    QPushButton *const enabled = open ? m_ui->cmdClosePort : m_ui->cmdOpenPort;
    enabled->setEnabled(true);
    if (focusOnButtons)
        enabled->setFocus();
    m_ui->ComboPort->setEnabled(!open);
    m_ui->cmdOpenPort->setEnabled(!open);
    m_ui->cmdClosePort->setEnabled(open);
}

void FrmMain::UpdateLineToolTips()
{
    QWidget *const controls[] = {m_ui->Combt, m_ui->StopBit, m_ui->Parity};
    if (m_lineToolTips.isEmpty())
        for (QWidget *w : controls)
            m_lineToolTips << w->toolTip();
    const QString entry = m_ui->ComboPort->currentText();
    const PortKind kind =
        !entry.isEmpty() && m_oComm ? m_oComm->KindOf(PortOfEntry(entry)) : PortKind::Device;
    const QString fixedText =
        kind == PortKind::ModbusTcp
            ? tr("Modbus TCP 网关: 网关的串口设置需在网关上修改, 这里的选择只用于计算超时")
            : tr("原始 TCP 端口: 波特率和数据格式由串口服务器设定, 这里的选择只用于计算超时");
    for (int i = 0; i < int(std::size(controls)); ++i)
        controls[i]->setToolTip(LineFixedAtServer(kind) ? fixedText : m_lineToolTips.value(i));
}

void FrmMain::SetLineSettingsEnabled(bool enabled)
{
    m_ui->Command1->setEnabled(enabled);
    m_ui->Combt->setEnabled(enabled);
    m_ui->StopBit->setEnabled(enabled);
    m_ui->Parity->setEnabled(enabled);
}

int FrmMain::RefreshPortList()
{
    QVector<int> ports;
    const int n = m_oComm->GetComPortList(ports);
    const QSet<int> present(ports.begin(), ports.begin() + n);
    const QString chosen = m_ui->ComboPort->currentText();
    // Map entries that are no serial device (a file, FIFO or folder, a path that is missing)
    // are listed as well, with the reason and not to be chosen: a mistyped map says so.
    struct Entry
    {
        int port;
        QString text;
        bool usable;
        OpenError state;
    };
    QList<Entry> entries;
    for (int port = 1; port <= kLastComPort; ++port) {
        if (present.contains(port)) {
            entries.append({port, PortEntry(port), true, m_serialLibrary.checkPort(port)});
        } else if (!m_serialLibrary.portInfo(port).device.isEmpty()) {
            OpenError why = m_serialLibrary.checkPort(port);
            if (why.cause == OpenCause::None)
                why = OpenError{OpenCause::Gone};
            entries.append(
                {port, tr("%1 (%2)").arg(PortEntry(port), OpenCauseText(why)), false, why});
        }
    }
    QStringList texts;
    for (const Entry &e : entries)
        texts << e.text;
    QStringList listed;
    for (int i = 0; i < m_ui->ComboPort->count(); ++i)
        listed << m_ui->ComboPort->itemText(i);
    if (texts != listed) {
        const QSignalBlocker quiet(m_ui->ComboPort);
        m_ui->ComboPort->clear();
        m_ui->ComboPort->addItems(texts);
        if (auto *model = qobject_cast<QStandardItemModel *>(m_ui->ComboPort->model()))
            for (int i = 0; i < entries.size(); ++i)
                if (!entries[i].usable)
                    model->item(i)->setEnabled(false);
        m_ui->ComboPort->setCurrentIndex(m_ui->ComboPort->findText(chosen));
    }
    for (int i = 0; i < entries.size(); ++i)
        m_ui->ComboPort->setItemData(
            i, portToolTip(m_serialLibrary.portInfo(entries[i].port), entries[i].state),
            Qt::ToolTipRole);
    UpdateLineToolTips();
    return n;
}

bool FrmMain::PortEntryUsable(int index) const
{
    const auto *model = qobject_cast<const QStandardItemModel *>(m_ui->ComboPort->model());
    const QStandardItem *item = model && index >= 0 ? model->item(index) : nullptr;
    return item && item->isEnabled();
}

bool FrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->ComboPort && m_ui->ComboPort->isEnabled() && opensPopup(event))
        RefreshPortList();
    return QWidget::eventFilter(watched, event);
}

void FrmMain::RestoreSavedChoices(QSettings &settings, bool portsFound)
{
    // The saved name wins while that port is listed; files with only a position still work.
    const int byName = m_ui->ComboPort->findText(settings.value(kComPortNameKey).toString());
    if (portsFound && byName >= 0) {
        m_ui->ComboPort->setCurrentIndex(byName);
    } else if (portsFound) {
        // The saved position chooses that entry; one past the list chooses none.
        const int s = savedNumber(settings, kComPortKey, 0, INT_MAX).value_or(0);
        m_ui->ComboPort->setCurrentIndex(s < m_ui->ComboPort->count() ? s : -1);
    }
    // A remembered port that is gone, or not to be used, leaves no choice behind: the first
    // port that can be opened stands in, and the monitor says so.
    if (portsFound && !PortEntryUsable(m_ui->ComboPort->currentIndex())) {
        const QString remembered = settings.value(kComPortNameKey).toString();
        for (int i = 0; i < m_ui->ComboPort->count(); ++i) {
            if (!PortEntryUsable(i))
                continue;
            m_ui->ComboPort->setCurrentIndex(i);
            AppendMonitor(remembered.isEmpty()
                              ? tr("上次使用的串口不在端口列表中, 已选择 %1")
                                    .arg(m_ui->ComboPort->itemText(i))
                              : tr("上次使用的串口 %1 不在端口列表中或无法使用, 已选择 %2")
                                    .arg(remembered, m_ui->ComboPort->itemText(i)));
            break;
        }
    }
    // The rate is kept by its code in the rate table, which is its old position in the list.
    const auto code = savedNumber(settings, kBaudrateKey, 0, INT_MAX);
    m_ui->Combt->setCurrentIndex(code ? CombtPositionOfSavedCode(*code).value_or(0) : 0);
}

void FrmMain::cmdOpenPort_Click()
{
    if (Connecting())
        return;
    const QString entry = m_ui->ComboPort->currentText();
    if (!PortEntryUsable(m_ui->ComboPort->currentIndex())) {
        // Nothing to open: say why rather than do nothing.
        const QString why = m_ui->ComboPort->count() == 0 ? tr("未发现串口!")
                            : entry.isEmpty()             ? tr("请先选择串口")
                                                          : tr("%1 无法打开").arg(entry);
        QMetaObject::invokeMethod(
            this, [this, why] { showWarning(this, why); }, Qt::QueuedConnection);
        return;
    }
    const int port = PortOfEntry(entry);
    const int rate = m_ui->Combt->currentText().toInt();
    // The console, a getty's or a shell's terminal, a port another program has open: opened
    // only when the user says so, and only for this open (a scan never asks).
    const OpenError use = m_serialLibrary.checkPort(port);
    if (use.mayBeForced()) {
        const QString text =
            tr("%1 (%2): %3。\n打开它会干扰正在使用它的程序。仍要打开吗？")
                .arg(entry, m_serialLibrary.portInfo(port).device, OpenCauseText(use));
        if (AskCautiously(text, this) != QMessageBox::Yes)
            return;
        m_serialLibrary.setInUseAllowed(port, true);
    }
    const cComm::OpenResult result =
        m_oComm->BeginOpen(port, rate, m_ui->StopBit->currentIndex(), m_ui->Parity->currentIndex());
    m_serialLibrary.setInUseAllowed(port, false); // a device has opened (or not) by now
    if (result == cComm::Pending) {
        m_connecting = Connect{entry, m_ui->cmdOpenPort->text(), true, false};
        ShowConnecting(true);
        return;
    }
    OpenEnded(result, entry);
}

void FrmMain::ShowConnecting(bool busyCursor)
{
    m_ui->ComboPort->setEnabled(false);
    SetLineSettingsEnabled(false);
    m_ui->cmdOpenPort->setText(tr("连接中…"));
    FitShownText(m_ui->cmdOpenPort);
    if (busyCursor)
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    SetButtonState();
}

void FrmMain::EndConnecting()
{
    if (!m_connecting)
        return;
    if (m_connecting->busyCursor)
        QGuiApplication::restoreOverrideCursor();
    m_ui->cmdOpenPort->setText(m_connecting->caption);
    FitShownText(m_ui->cmdOpenPort);
    m_connecting.reset();
}

void FrmMain::oComm_OpenFinished(int result)
{
    if (!m_connecting)
        return; // a scan's trial
    const Connect ended = *m_connecting;
    EndConnecting();
    if (ended.reopen)
        ReopenEnded(ended.entry);
    else
        OpenEnded(result, ended.entry);
}

void FrmMain::SaveChoices(const QString &entry)
{
    auto settings = userSettings();
    if (SettingsWritable(*settings)) {
        settings->setValue(kComPortKey, QString::number(m_ui->ComboPort->currentIndex()));
        settings->setValue(kComPortNameKey, entry);
        if (const auto code = SavedCodeOfCombtPosition(m_ui->Combt->currentIndex()))
            settings->setValue(kBaudrateKey, QString::number(*code));
        settings->sync();
    }
    TellSettingsProblem(*settings);
}

void FrmMain::OpenEnded(int result, const QString &entry)
{
    SetButtonState();
    SaveChoices(entry);
    const bool open = m_oComm->PortOpen();
    SetLineSettingsEnabled(!open);
    if (open) {
        TellParts(PortEvent::Opened);
        return;
    }
    // says why: busy, no permission, gone, or the system's message; and of which port
    const QString why = result == cComm::RateUnsupported ? tr("不支持该波特率!")
                                                         : OpenCauseText(m_oComm->LastOpenError());
    const QString device = m_serialLibrary.portInfo(PortOfEntry(entry)).device;
    const QString text =
        device.isEmpty() ? tr("%1: %2").arg(entry, why) : tr("%1 (%2): %3").arg(entry, device, why);
    // Shown once the handler (a click, the port object's signal) has returned.
    QMetaObject::invokeMethod(
        this, [this, text] { showWarning(this, text); }, Qt::QueuedConnection);
}

void FrmMain::cmdClosePort_Click()
{
    // A connect under way is given up; it was an open attempt all the same.
    const std::optional<Connect> given = m_connecting;
    EndConnecting();
    m_oComm->CloseComm();
    if (given && !given->reopen)
        SaveChoices(given->entry);
    TellParts(PortEvent::Closed);
    SetButtonState();
    SetLineSettingsEnabled(true);
}

void FrmMain::ReopenPort(int port)
{
    if (Connecting())
        return;
    RefreshPortList();
    const int entry = m_ui->ComboPort->findText(PortEntry(port));
    if (entry < 0) {
        qCDebug(lcWatch) << PortEntry(port) << "is back but not in the port list";
        return;
    }
    m_ui->ComboPort->setCurrentIndex(entry);
    const cComm::OpenResult result =
        m_oComm->BeginOpen(port, m_ui->Combt->currentText().toInt(), m_ui->StopBit->currentIndex(),
                           m_ui->Parity->currentIndex());
    if (result == cComm::Pending) {
        // No busy cursor: the user goes on working meanwhile.
        m_connecting = Connect{PortEntry(port), m_ui->cmdOpenPort->text(), false, true};
        ShowConnecting(false);
        return;
    }
    ReopenEnded(PortEntry(port));
}

void FrmMain::ReopenEnded(const QString &entry)
{
    const bool open = m_oComm->PortOpen();
    SetButtonState();
    SetLineSettingsEnabled(!open);
    if (open) {
        TellParts(PortEvent::Reconnected);
        return;
    }
    // Looked for again at the watch part's next check.
    qCDebug(lcWatch) << entry
                     << "is back but does not open yet:" << OpenCauseText(m_oComm->LastOpenError());
}

bool FrmMain::TellParts(PortEvent event, const QString &cause)
{
    switch (event) {
    case PortEvent::Opened:
        // Opened by the open button: the watch part notes the port and the trend records again.
        if (m_watch)
            m_watch->PortOpened();
        return true;
    case PortEvent::Reconnected:
        // A lost port reopened by the watch part's search: the watch part alone, which waits
        // for it to prove usable and polls again if it polled. The request part's queue was
        // emptied at the loss, so that poll is the first request on the line.
        if (m_watch)
            m_watch->PortReconnected();
        return true;
    case PortEvent::Closed:
        // Closed by hand: the request part drops what waits and ends the exchange on the line
        // (a read-all's end is a missed reading for the watch part), then the watch part stops
        // polling for good.
        if (m_requests)
            m_requests->ClearQueue();
        if (m_watch)
            m_watch->PortClosed();
        return true;
    case PortEvent::Lost: {
        // The watch part first: it notes whether it polled and stops the schedule before the
        // exchange on the line ends, so that the end of that exchange sends no poll to the
        // closed port. Then the request part drops what waits.
        const bool newLoss = !m_watch || m_watch->PortLost(cause);
        if (m_requests)
            m_requests->ClearQueue();
        return newLoss;
    }
    }
    return true;
}

void FrmMain::oComm_OnPortLost()
{
    const int port = m_oComm->settings().PortNo;
    // A serial device server that went away says so in its own words (with what it wrote
    // before closing, when it wrote a line).
    OpenError why = m_serialLibrary.lastOpenError(port);
    if (why.cause != OpenCause::ServerClosed)
        why = OpenError{OpenCause::ServerClosed};
    const bool device = m_oComm->KindOf(port) == PortKind::Device;
    const QString cause = device ? QString() : OpenCauseText(why);
    const bool newLoss = TellParts(PortEvent::Lost, cause);
    SetButtonState();
    // During a scan the trial reports the loss in the monitor and the scan goes on; the
    // controls follow when it ends.
    if (Scanning())
        return;
    SetLineSettingsEnabled(true);
    // One box for a loss, none for a port that came back and went again before it proved
    // usable, nor while the box of an earlier loss is still up: the monitor has each.
    if (!newLoss || m_lossBoxUp)
        return;
    m_lossBoxUp = true;
    const QString text = device ? tr("串口已断开!") : cause;
    // Shown after the port object's poll tick has returned, not inside it.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            showWarning(this, text);
            m_lossBoxUp = false;
        },
        Qt::QueuedConnection);
}
