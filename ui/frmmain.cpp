#include "frmmain.h"

#include "ccomm.h"
#include "formsupport.h"
#include "frmmain_requests.h"
#include "frmmain_scan.h"
#include "lists.h"
#include "messagebox.h"
#include "programicon.h"
#include "settings.h"
#include "timer.h"
#include "ui_frmmain.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTextCursor>
#include <QUrl>

FrmMain::FrmMain(SerialLibrary &serialLibrary, Clock &clock, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      ui(new Ui::frmMain), Timer1(new Timer(this)), timerPCComm(new Timer(this)),
      m_serialLibrary(serialLibrary), m_clock(clock)
{
    InstallFontSubstitutes();
    ui->setupUi(this);
    ApplyFormProperties(this);
    CondenseCaptionsToFit(this);
    pressFocusedButtonOnEnter(this);
    setWindowTitle(WindowCaption());
    setWindowIcon(programIcon());
    setFixedSize(kWindowSize);
    CentreOnScreen(); // before Load, so that its message boxes sit over the window's place

    Timer1->setInterval(kReplyDelayMs);
    Timer1->setEnabled(false);
    timerPCComm->setInterval(0);
    timerPCComm->setEnabled(true);

    connect(ui->cmdOpenPort, &QPushButton::clicked, this, &FrmMain::cmdOpenPort_Click);
    connect(ui->cmdClosePort, &QPushButton::clicked, this, &FrmMain::cmdClosePort_Click);
    connect(ui->Command23, &QPushButton::clicked, this, &FrmMain::Command23_Click);
    // Whoever chooses the entry, the user or the reply decoder, the guard runs.
    connect(ui->bt, &QComboBox::currentIndexChanged, this, &FrmMain::bt_Guard);

    Form_Load();
}

FrmMain::~FrmMain()
{
    Form_Unload();
    delete ui;
}

namespace {
const QString kPortPrefix = QStringLiteral("COM");
} // namespace

QString FrmMain::PortEntry(int port)
{
    return kPortPrefix + QString::number(port);
}

int FrmMain::PortOfEntry(const QString &entry)
{
    return entry.mid(kPortPrefix.size()).toInt();
}

QString FrmMain::WindowCaption()
{
    const QString host = QUrl(QStringLiteral(HT08_MAKER_URL)).host().toUpper();
    return QStringLiteral("HT08 调试软件 ") + host + QStringLiteral(" V1.1");
}

void FrmMain::Form_Load()
{
    AllowMonitor = true;
    oComm = std::make_unique<cComm>(m_serialLibrary, m_clock);
    ui->StopBit->setCurrentIndex(0);
    ui->Parity->setCurrentIndex(0);
    oComm->InitObject(timerPCComm);
    connect(oComm.get(), &cComm::OnPortLost, this, &FrmMain::oComm_OnPortLost);
    SetButtonState();

    const int n = RefreshPortList();
    if (n <= 0)
        ShowMessageBox(QStringLiteral("未发现串口!"), QMessageBox::Information,
                       QStringLiteral("警告"), QMessageBox::Ok, this);
    // Adapters plugged in later appear when the list is opened.
    ui->ComboPort->installEventFilter(this);
    auto settings = userSettings();
    RestoreSavedChoices(*settings, n > 0);

    ui->txtMonitor->setFocus(Qt::OtherFocusReason);
    m_loaded = true;
    m_requests = std::make_unique<FrmMainRequests>(*this);
    m_scan = std::make_unique<FrmMainScan>(*this);
}

void FrmMain::Form_Unload()
{
    if (!m_loaded)
        return;
    m_loaded = false;
    oComm->CloseComm();
    m_scan.reset();
    m_requests.reset();
    oComm.reset();
}

void FrmMain::CentreOnScreen()
{
    if (QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        QRect r = frameGeometry();
        r.moveCenter(s->availableGeometry().center());
        move(r.topLeft());
    }
}

void FrmMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The frame is known only now; centre once more on the first show.
    if (!m_centred) {
        m_centred = true;
        CentreOnScreen();
    }
}

void FrmMain::closeEvent(QCloseEvent *event)
{
    Form_Unload();
    event->accept();
}

void FrmMain::AppendMonitor(const QString &text)
{
    QString line = text;
    line.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    line.replace(u'\r', u'\n');
    line += u'\n';
    QPlainTextEdit *monitor = ui->txtMonitor;
    QTextCursor cursor(monitor->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(line);
    monitor->setTextCursor(cursor);
    monitor->ensureCursorVisible();
}

QString FrmMain::MonitorText() const
{
    return ui->txtMonitor->toPlainText();
}

SendResult FrmMain::SendCommand(const QString &text)
{
    if (!oComm) // after Unload nothing goes out
        return SendResult::PortClosed;
    MonitorSink sink;
    if (AllowMonitor)
        sink = [this](const QString &line) { AppendMonitor(line); };
    const SendResult result = ::SendCommand(text, *oComm, sink);
    if (result == SendResult::PortClosed)
        ShowMessageBox(QStringLiteral("串口未打开!"), QMessageBox::Information, ProgramTitle(),
                       QMessageBox::Ok, this);
    return result;
}

void FrmMain::Command23_Click()
{
    ui->txtMonitor->setPlainText(QStringLiteral(" "));
}

void FrmMain::bt_Guard()
{
    if (ui->bt->currentIndex() == kBtPos43000)
        ui->bt->setCurrentIndex(kBtPos9600);
}
