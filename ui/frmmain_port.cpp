// The port controls: open, close, their enabled states and the saved port and rate choice.
#include "frmmain.h"

#include "ccomm.h"
#include "messagebox.h"
#include "settings.h"
#include "ui_frmmain.h"

#include <QSettings>
#include <climits>
#include <optional>

namespace {
const QString kComPortKey = QStringLiteral("Config/ComPort");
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
    ShowMessageBox(text, QMessageBox::Information, QStringLiteral("警告"), QMessageBox::Ok, parent);
}
} // namespace

void FrmMain::SetButtonState()
{
    const bool open = oComm && oComm->PortOpen();
    ui->ComboPort->setEnabled(!open);
    ui->cmdOpenPort->setEnabled(!open);
    ui->cmdClosePort->setEnabled(open);
}

void FrmMain::SetLineSettingsEnabled(bool enabled)
{
    ui->Command1->setEnabled(enabled);
    ui->Combt->setEnabled(enabled);
    ui->StopBit->setEnabled(enabled);
    ui->Parity->setEnabled(enabled);
}

void FrmMain::RestoreSavedChoices(QSettings &settings, bool portsFound)
{
    if (portsFound) {
        // The saved position chooses that entry; one past the list chooses none.
        const int s = savedNumber(settings, kComPortKey, 0, INT_MAX).value_or(0);
        ui->ComboPort->setCurrentIndex(s < ui->ComboPort->count() ? s : -1);
    }
    ui->Combt->setCurrentIndex(
        savedNumber(settings, kBaudrateKey, 0, ui->Combt->count() - 1).value_or(0));
}

void FrmMain::cmdOpenPort_Click()
{
    const QString entry = ui->ComboPort->currentText();
    if (entry.isEmpty())
        return;
    const int port = PortOfEntry(entry);
    const int rate = ui->Combt->currentText().toInt();
    const cComm::OpenResult result =
        oComm->OpenComm(port, rate, ui->StopBit->currentIndex(), ui->Parity->currentIndex());
    SetButtonState();

    auto settings = userSettings();
    settings->setValue(kComPortKey, QString::number(ui->ComboPort->currentIndex()));
    settings->setValue(kBaudrateKey, QString::number(ui->Combt->currentIndex()));
    settings->sync();

    const bool open = oComm->PortOpen();
    SetLineSettingsEnabled(!open);
    if (open)
        return;
    if (result == cComm::RateUnsupported)
        showWarning(this, QStringLiteral("不支持该波特率!"));
    else
        showWarning(this, QStringLiteral("串口打开失败!"));
}

void FrmMain::cmdClosePort_Click()
{
    oComm->CloseComm();
    SetButtonState();
    SetLineSettingsEnabled(true);
}

void FrmMain::oComm_OnPortLost()
{
    SetButtonState();
    SetLineSettingsEnabled(true);
    // Shown after the port object's poll tick has returned, not inside it.
    QMetaObject::invokeMethod(
        this, [this] { showWarning(this, QStringLiteral("串口已断开!")); }, Qt::QueuedConnection);
}
