/*
 * Runs the main window: it prepares the form, restores the saved settings, owns the cComm object
 * and the request, scan and watch parts, and writes the monitor. The constructor ends in
 * Form_Load, which builds the parts; closing and destruction both go through Form_Unload, which
 * takes them down in a fixed order and does nothing the second time. The parts get at the form's
 * controls through FormRequestsView or a Controls struct. Monitor lines of an exchange pass
 * through AppendExchangeLine, which puts date and time before them if stamps are on, and end in
 * AppendMonitor.
 */
#include "frmmain.h"

#include "ccomm.h"
#include "formsupport.h"
#include "frmassign.h"
#include "frmmain_requests.h"
#include "frmmain_scan.h"
#include "frmmain_watch.h"
#include "frmstations.h"
#include "lists.h"
#include "messagebox.h"
#include "monitorhistory.h"
#include "monitortext.h"
#include "programicon.h"
#include "replytimeout.h"
#include "settings.h"
#include "textfit.h"
#include "timer.h"
#include "ui_frmmain.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLoggingCategory>
#include <QMenu>
#include <QSaveFile>
#include <QScreen>
#include <QShortcut>
#include <QTextCursor>
#include <QTime>
#include <QUrl>
#include <algorithm>

Q_LOGGING_CATEGORY(lcMonitor, "ht08.monitor")

namespace {
// These keys are the names under which users' settings are already stored; a renamed key would be
// read as missing and the default would apply.
const QString kTimestampsKey = QStringLiteral("Config/MonitorTimestamps");
const QString kMonitorLinesKey = QStringLiteral("Config/MonitorLines");
const QString kResponseTimeoutKey = QStringLiteral("Config/ResponseTimeout");
const QKeySequence kStationsShortcut(Qt::CTRL | Qt::Key_L);
constexpr int kResponseTimeoutStepMs = 100;

// The request part's controls: the ones the request table names (read, blanked or filled) and
// the request buttons, looked up by their form names; its monitor lines and message boxes.
class FormRequestsView final : public RequestsView
{
public:
    FormRequestsView(FrmMain &form, const Ui::frmMain &ui) : m_form(form), m_ui(ui) {}

    void ConnectButtons(QObject *receiver, std::function<void(Button)> clicked) override
    {
        for (const Button button : AllButtons()) {
            if (auto *b = Control<QPushButton>(ButtonName(button)))
                QObject::connect(b, &QPushButton::clicked, receiver,
                                 [clicked, button] { clicked(button); });
        }
    }

    QString ButtonLabel(Button button) const override
    {
        auto *b = Control<QPushButton>(ButtonName(button));
        if (!b)
            return ButtonName(button);
        // Only a button placed directly in a group box gets the frame's title; one inside a
        // further container widget is named by its own text.
        if (auto *frame = qobject_cast<QGroupBox *>(b->parentWidget()))
            return frame->title() + u' ' + b->text();
        return b->text();
    }

    RequestInput ReadControls() const override
    {
        RequestInput in;
        in.Slaveaddr = m_ui.Slaveaddr->text();
        in.CHx = m_ui.CHx->currentIndex();
        in.fhGPRSaddr = m_ui.fhGPRSaddr->text();
        in.Conversion_H = m_ui.Conversion_H->text();
        in.Conversion_L = m_ui.Conversion_L->text();
        in.just1 = m_ui.just1->text();
        in.bt = m_ui.bt->currentIndex();
        in.usart_stop = m_ui.usart_stop->currentIndex();
        in.usart_PS = m_ui.usart_PS->currentIndex();
        // An editable drop-down stands for what it shows: typed text that is no entry is no
        // choice.
        in.Array_type = ChoiceOfShownText(u"Array_type", m_ui.Array_type->currentText());
        in.Analog_type1 = AnalogRange();
        in.CV_EN = ChoiceOfShownText(u"CV_EN", m_ui.CV_EN->currentText());
        in.Sensor_EN = ChoiceOfShownText(u"Sensor_EN", m_ui.Sensor_EN->currentText());
        return in;
    }

    LineFormat ShownLine() const override
    {
        // Each parity entry after the first counts as parity on, and only the second StopBit entry
        // means two stop bits. Rate text that is not a number gives 0.
        return LineFormat{m_ui.Combt->currentText().toInt(), m_ui.Parity->currentIndex() > 0,
                          m_ui.StopBit->currentIndex() == 1 ? 2 : 1};
    }

    int AnalogRange() const override
    {
        return ChoiceOfShownText(u"Analog_type1", m_ui.Analog_type1->currentText());
    }

    void Blank(const QStringList &boxes, const QStringList &lists) override
    {
        for (const QString &name : boxes) {
            if (auto *box = Control<QLineEdit>(name))
                box->setText(QStringLiteral(" "));
        }
        for (const QString &name : lists) {
            if (auto *list = Control<QComboBox>(name)) {
                // Clearing the choice also empties the edit field of an editable drop-down, so the
                // initial text has to be set after it.
                list->setCurrentIndex(-1);
                // An editable drop-down without a choice shows its initial text, as at the start.
                const QVariant initial = list->property("initialText");
                if (list->isEditable() && initial.isValid())
                    list->setEditText(initial.toString());
            }
        }
    }

    void Show(const QList<QPair<QString, QString>> &texts,
              const QList<QPair<QString, int>> &choices) override
    {
        // A box whose text stays is neither laid out nor drawn again.
        for (const auto &[name, text] : texts) {
            if (auto *box = Control<QLineEdit>(name); box && box->text() != text)
                box->setText(text);
        }
        // Setting an index can set off the handlers connected to the list: a choice for bt runs
        // FrmMain::bt_Guard, which may change it again.
        for (const auto &[name, pos] : choices) {
            if (auto *list = Control<QComboBox>(name))
                list->setCurrentIndex(pos);
        }
    }

    void SetMavCaption(const QString &caption) override { m_form.SetMavCaption(caption); }

    void AppendMonitor(const QString &text) override
    {
        if (m_form.AllowMonitor())
            m_form.AppendMonitor(text);
    }

    void AppendExchangeLine(const QString &text, std::optional<std::uint32_t> atTick) override
    {
        if (m_form.AllowMonitor())
            m_form.AppendExchangeLine(text, atTick);
    }

    QMessageBox::StandardButton Ask(const MessageBoxRequest &request) override
    {
        return ShowMessageBox(request, &m_form);
    }

private:
    // A control by its form name; null (and an assertion in debug builds) for a name the form
    // does not have.
    template <typename W> W *Control(const QString &name) const
    {
        W *w = m_form.findChild<W *>(name);
        Q_ASSERT_X(w, "FormRequestsView", qPrintable(name));
        return w;
    }

    // Both are references, so the view must go before the form's controls do; Form_Unload sees to
    // that before the destructor deletes m_ui.
    FrmMain &m_form;
    const Ui::frmMain &m_ui;
};
} // namespace

FrmMain::FrmMain(SerialLibrary &serialLibrary, Clock &clock, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_ui(new Ui::frmMain), m_timer1(new Timer(this)), m_timerPCComm(new Timer(this)),
      m_serialLibrary(serialLibrary), m_clock(clock)
{
    // The font comes before setupUi so that the controls are created and laid out with it.
    UseFormFont();
    m_ui->setupUi(this);
    ApplyFormProperties(this);
    // This measures texts with each control's present font, so it has to follow
    // ApplyFormProperties, which sets the exact sizes and styles.
    CondenseCaptionsToFit(this);
    pressFocusedButtonOnEnter(this);
    // Values, port names and list entries stay whole in their fixed-size boxes.
    // An editable drop-down's own line edit follows the drop-down's font.
    for (QWidget *w : findChildren<QWidget *>()) {
        if (qobject_cast<QComboBox *>(w) ||
            (qobject_cast<QLineEdit *>(w) && !qobject_cast<QComboBox *>(w->parentWidget())))
            KeepTextWhole(w);
    }
    setWindowTitle(WindowCaption());
    setWindowIcon(programIcon());
    setFixedSize(kWindowSize);
    CentreOnScreen(); // before Load, so that its message boxes sit over the window's place

    m_timer1->setInterval(kReplyDelayMs); // a scan borrows it and puts this back
    m_timer1->setEnabled(false);
    m_timerPCComm->setInterval(0);
    m_timerPCComm->setEnabled(true);

    connect(m_ui->cmdOpenPort, &QPushButton::clicked, this, &FrmMain::cmdOpenPort_Click);
    connect(m_ui->cmdClosePort, &QPushButton::clicked, this, &FrmMain::cmdClosePort_Click);
    connect(m_ui->Command23, &QPushButton::clicked, this, &FrmMain::Command23_Click);
    m_ui->txtMonitor->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_ui->txtMonitor, &QWidget::customContextMenuRequested, this,
            &FrmMain::txtMonitor_ContextMenu);
    // Whoever chooses the entry, the user or the reply decoder, the guard runs.
    connect(m_ui->bt, &QComboBox::currentIndexChanged, this, &FrmMain::bt_Guard);
    auto *stations = new QShortcut(kStationsShortcut, this);
    connect(stations, &QShortcut::activated, this, &FrmMain::OpenStations);

    Form_Load();
}

FrmMain::~FrmMain()
{
    // The parts hold pointers and references to the form's controls, so they are taken down before
    // m_ui is deleted. After a normal close this call returns at once.
    Form_Unload();
    delete m_ui;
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
    // The prefix is cut off by its length and not checked. "COM12" gives 12; an entry without a
    // whole number after its first three characters gives 0.
    return entry.mid(kPortPrefix.size()).toInt();
}

QString FrmMain::WindowCaption()
{
    // Only the host of the address goes into the title; scheme and path are dropped.
    const QString host = QUrl(QStringLiteral(HT08_MAKER_URL)).host().toUpper();
    return tr("HT08 调试软件 %1 V1.1").arg(host);
}

void FrmMain::Form_Load()
{
    m_allowMonitor = true;
    m_oComm = std::make_unique<cComm>(m_serialLibrary, m_clock);
    m_ui->StopBit->setCurrentIndex(0);
    m_ui->Parity->setCurrentIndex(0);
    m_oComm->InitObject(m_timerPCComm);
    connect(m_oComm.get(), &cComm::OnPortLost, this, &FrmMain::oComm_OnPortLost);
    connect(m_oComm.get(), &cComm::OpenFinished, this, &FrmMain::oComm_OpenFinished);
    SetButtonState();

    const int n = RefreshPortList();
    if (n <= 0)
        ShowMessageBox(tr("未发现串口!"), QMessageBox::Information, tr("警告"), QMessageBox::Ok,
                       this);
    // Adapters plugged in later appear when the list is opened.
    m_ui->ComboPort->installEventFilter(this);
    auto settings = userSettings();
    RestoreSavedChoices(*settings, n > 0);
    UpdateLineToolTips();
    // Connected only after the saved choices are restored, so restoring the port does not run the
    // slot; the direct call above fills the tool tips once.
    connect(m_ui->ComboPort, &QComboBox::currentIndexChanged, this, &FrmMain::UpdateLineToolTips);
    // Only the text "1" turns the stamps on; a missing key reads as empty and leaves them off.
    m_monitorTimestamps = settings->value(kTimestampsKey).toString() == u"1";
    m_ui->txtMonitor->setMaximumBlockCount(
        MonitorHistory::LinesOfSetting(settings->value(kMonitorLinesKey)));
    m_responseTimeoutMs = ResponseTimeoutOfSetting(settings->value(kResponseTimeoutKey));
    TellSettingsProblem(*settings);

    // The monitor draws its own frame: a new line repaints the monitor, not the window under it.
    m_ui->txtMonitor->setAutoFillBackground(true);
    m_ui->txtMonitor->setFocus(Qt::OtherFocusReason);
    // From here on OpenStations and OpenAssign do their work, and Form_Unload has something to
    // take down. Before this they return at once.
    m_loaded = true;
    // Each part gets the controls it touches, and no others.
    m_requestsView = std::make_unique<FormRequestsView>(*this, *m_ui);
    // The request part is given a reference to the view, so the view is made first and, in
    // Form_Unload, released after it.
    m_requests = std::make_unique<FrmMainRequests>(*this, *m_requestsView);
    m_scan = std::make_unique<FrmMainScan>(
        *this,
        FrmMainScan::Controls{m_ui->Command1, m_ui->CH1, m_ui->bt, m_ui->just1, m_ui->fhGPRSaddr,
                              m_ui->ComboPort, m_ui->Combt, m_ui->StopBit, m_ui->Parity});
    m_watch = std::make_unique<FrmMainWatch>(
        *this, FrmMainWatch::Controls{{m_ui->CH1, m_ui->CH2, m_ui->CH3, m_ui->CH4, m_ui->CH5,
                                       m_ui->CH6, m_ui->CH7, m_ui->CH8},
                                      m_ui->Frame3,
                                      m_ui->CHx,
                                      m_ui->ComboPort,
                                      m_ui->Slaveaddr});
}

void FrmMain::Form_Unload()
{
    if (!m_loaded)
        return;
    // Cleared before anything is taken down, so a second call, even one made during this one,
    // returns at the test above, and the line's windows cannot be opened again.
    m_loaded = false;
    // The line's windows send through the request part: they go before it.
    delete m_stations;
    // Deleting a null pointer does nothing, so a window that was not opened needs no test.
    delete m_assign;
    // A connect under way ends first: a reopen's report would go to the watch part.
    EndConnecting();
    m_oComm->CancelOpen();
    m_watch.reset();
    m_oComm->CloseComm();
    m_scan.reset();
    m_requests.reset();
    m_requestsView.reset();
    // The communication object goes last, after the parts that work with it. From then on
    // SendCommand answers PortClosed without a message box.
    m_oComm.reset();
}

FrmMain::LineActivity FrmMain::Activity() const
{
    // The first match wins, so the order is a ranking. The assignment window sends its steps
    // through the request part; were the queue tested first, such a step could be reported as a
    // plain Exchange. The null tests let this be called before the parts exist and after they are
    // gone.
    if (m_scan && m_scan->oAC())
        return LineActivity::Scan;
    if ((m_stations && m_stations->Scanning()) || (m_assign && m_assign->Busy()))
        return LineActivity::StationScan;
    if (m_requests && m_requests->queue().lineBusy())
        return LineActivity::Exchange;
    if (m_watch && m_watch->Polling())
        return LineActivity::Polling;
    return LineActivity::Idle;
}

void FrmMain::CentreOnScreen()
{
    if (QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        // move() places the corner of the frame, title bar included, so the frame's rectangle is
        // what gets centred. The available geometry leaves out the space of task bars and docks.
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
        // Set once and not reset, so a window shown again stays where the user has moved it.
        m_centred = true;
        CentreOnScreen();
    }
}

void FrmMain::closeEvent(QCloseEvent *event)
{
    // Gives up a connect to a serial device server as well.
    Form_Unload();
    event->accept();
}

void FrmMain::AppendMonitor(const QString &text)
{
    QString line = text;
    // The pair must be replaced before the single '\r'. With "a\r\nb" this gives one line break;
    // the other way round '\r' would become a second '\n' and leave an empty line between a and b.
    line.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    line.replace(u'\r', u'\n');
    line += u'\n';
    QPlainTextEdit *monitor = m_ui->txtMonitor;
    // A cursor of its own, moved to the end, keeps the insertion independent of where the user has
    // clicked or selected. Setting it on the monitor afterwards drops a selection and scrolls to
    // the new line.
    QTextCursor cursor(monitor->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(line);
    monitor->setTextCursor(cursor);
    monitor->ensureCursorVisible();
}

void FrmMain::AppendExchangeLine(const QString &text, std::optional<std::uint32_t> atTick)
{
    if (!m_monitorTimestamps) {
        AppendMonitor(text);
        return;
    }
    // A tick in the past (a reply's first byte) is placed that far back from now.
    QDateTime at = QDateTime::currentDateTime();
    // With the clock at 12:00:05.000 and a tick 200 ms old, the line is stamped 12:00:04.800. The
    // cast comes before the minus, so the count is negated as a signed number.
    if (atTick)
        at = at.addMSecs(-qint64(elapsedTicks(m_clock.tickCount(), *atTick)));
    // The date compared is the line's own, not today's: at 00:00:00.100 a tick 300 ms old still
    // belongs to the day before. A null m_lastStampDate differs from every real date, so the first
    // stamped line gets a date line.
    if (at.date() != m_lastStampDate) {
        m_lastStampDate = at.date();
        AppendMonitor(DateMonitorText(at.date()));
    }
    AppendMonitor(StampedMonitorText(text, at.time()));
}

void FrmMain::SetMonitorTimestamps(bool on)
{
    m_monitorTimestamps = on;
    m_lastStampDate = {}; // the date again before the next stamped line
    auto settings = userSettings();
    // The switch already holds for this session; settings that cannot be written only keep it from
    // being remembered.
    if (SettingsWritable(*settings)) {
        settings->setValue(kTimestampsKey, on ? QStringLiteral("1") : QStringLiteral("0"));
        settings->sync();
    }
    TellSettingsProblem(*settings);
}

void FrmMain::TellSettingsProblem(const QSettings &settings)
{
    const QString problem = SettingsProblemOnce(settings);
    if (!problem.isEmpty())
        AppendMonitor(problem);
}

bool FrmMain::SaveMonitor(const QString &path, QString *error) const
{
    // QSaveFile writes to a temporary file and puts it in place of the target at commit, so a
    // failed save leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        *error = file.errorString();
        return false;
    }
    file.write(MonitorText().toUtf8());
    // A failed write is remembered by the file and makes commit return false, so this one test
    // covers both.
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

void FrmMain::SaveMonitorTo(const QString &path)
{
    QString error;
    if (SaveMonitor(path, &error))
        return;
    qCWarning(lcMonitor) << "saving the monitor to" << path << "failed:" << error;
    ShowMessageBox(tr("保存失败: %1").arg(error), QMessageBox::Warning, ProgramTitle(),
                   QMessageBox::Ok, this);
}

void FrmMain::SaveMonitorAs()
{
    const QString name = QStringLiteral("HT08_") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss")) +
                         QStringLiteral(".txt");
    const QString path = QFileDialog::getSaveFileName(
        this, tr("保存记录"), QDir::home().filePath(name), tr("文本文件 (*.txt);;所有文件 (*)"));
    // The path is empty when the user cancels the dialog; nothing is saved then.
    if (!path.isEmpty())
        SaveMonitorTo(path);
}

std::unique_ptr<QMenu> FrmMain::CreateMonitorMenu()
{
    // createStandardContextMenu leaves the menu to its caller; the unique_ptr passes that
    // ownership on, and the added actions go with the menu.
    std::unique_ptr<QMenu> menu(m_ui->txtMonitor->createStandardContextMenu());
    menu->addSeparator();
    menu->addAction(tr("保存记录…"), this, &FrmMain::SaveMonitorAs);
    menu->addAction(tr("记录行数 (%1)…").arg(MonitorLines()), this, &FrmMain::AskMonitorLines);
    menu->addAction(tr("应答超时…"), this, &FrmMain::AskResponseTimeout);
    QAction *stations = menu->addAction(tr("线上模块…"), this, &FrmMain::OpenStations);
    stations->setShortcut(kStationsShortcut);
    menu->addAction(tr("分配站地址…"), this, &FrmMain::OpenAssign);
    QAction *stamps = menu->addAction(tr("时间戳"));
    stamps->setCheckable(true);
    // The check mark is set before toggled is connected. Otherwise opening the menu with stamps on
    // would call SetMonitorTimestamps, write the settings and forget the last date.
    stamps->setChecked(m_monitorTimestamps);
    connect(stamps, &QAction::toggled, this, &FrmMain::SetMonitorTimestamps);
    return menu;
}

int FrmMain::MonitorLines() const
{
    // The limit is kept in the text control itself, so there is no second copy to hold in step.
    return m_ui->txtMonitor->maximumBlockCount();
}

void FrmMain::SetMonitorLines(int lines)
{
    // The number goes through the same function as a stored setting, as text, so one rule decides
    // what is accepted from either source.
    const int n = MonitorHistory::LinesOfSetting(QString::number(lines));
    m_ui->txtMonitor->setMaximumBlockCount(n);
    auto settings = userSettings();
    settings->setValue(kMonitorLinesKey, QString::number(n));
    settings->sync();
}

int FrmMain::ResponseTimeoutOfSetting(const QVariant &value)
{
    bool ok = false;
    const int ms = value.toString().toInt(&ok);
    // A stored value that is no number or lies outside the range gives the default, not the
    // nearest limit. SetResponseTimeoutMs differs: it clamps, so a number just above the maximum
    // becomes the maximum.
    return ok && ms >= kMinResponseTimeoutMs && ms <= kMaxResponseTimeoutMs
               ? ms
               : kDefaultResponseTimeoutMs;
}

void FrmMain::SetResponseTimeoutMs(int ms)
{
    m_responseTimeoutMs = std::clamp(ms, kMinResponseTimeoutMs, kMaxResponseTimeoutMs);
    auto settings = userSettings();
    if (SettingsWritable(*settings)) {
        settings->setValue(kResponseTimeoutKey, QString::number(m_responseTimeoutMs));
        settings->sync();
    }
    TellSettingsProblem(*settings);
}

void FrmMain::AskResponseTimeout()
{
    bool ok = false;
    // Cancelling leaves ok false, and the timeout in use stays untouched.
    const int ms = QInputDialog::getInt(
        this, tr("应答超时"), tr("等待应答第一个字节的最长时间 (毫秒):"), m_responseTimeoutMs,
        kMinResponseTimeoutMs, kMaxResponseTimeoutMs, kResponseTimeoutStepMs, &ok);
    if (ok)
        SetResponseTimeoutMs(ms);
}

void FrmMain::AskMonitorLines()
{
    bool ok = false;
    const int n =
        QInputDialog::getInt(this, tr("记录行数"), tr("监视窗保留的最多行数:"), MonitorLines(),
                             MonitorHistory::kMinLines, MonitorHistory::kMaxLines, 1000, &ok);
    if (ok)
        SetMonitorLines(n);
}

void FrmMain::txtMonitor_ContextMenu(const QPoint &pos)
{
    // The position arrives in the coordinates of the viewport, not of the whole control, and is
    // mapped from there. The temporary menu lives until exec returns, which is when the user has
    // chosen or dismissed it.
    CreateMonitorMenu()->exec(m_ui->txtMonitor->viewport()->mapToGlobal(pos));
}

QString FrmMain::MonitorText() const
{
    return m_ui->txtMonitor->toPlainText();
}

SendResult FrmMain::SendCommand(const QByteArray &frame)
{
    if (!m_oComm) // after Unload nothing goes out
        return SendResult::PortClosed;
    // With the monitor off the sink stays an empty function, and that is what the free SendCommand
    // receives.
    MonitorSink sink;
    if (m_allowMonitor)
        sink = [this](const QString &line) { AppendExchangeLine(line); };
    // The leading :: selects the free function; without it the name would find this member, which
    // takes a frame only.
    const SendResult result = ::SendCommand(frame, *m_oComm, sink);
    if (result == SendResult::PortClosed)
        ShowMessageBox(tr("串口未打开!"), QMessageBox::Information, ProgramTitle(), QMessageBox::Ok,
                       this);
    return result;
}

void FrmMain::SetMavCaption(const QString &caption)
{
    m_ui->MAV->setText(caption);
    // The fit depends on the text shown, so it is done again after each new caption.
    FitShownText(m_ui->MAV);
}

void FrmMain::Command23_Click()
{
    m_ui->txtMonitor->setPlainText(QStringLiteral(" "));
    // The date line was wiped with the rest, so the next stamped line must bring it again, even on
    // the same day.
    m_lastStampDate = {};
}

FrmStations *FrmMain::stations() const
{
    return m_stations;
}

FrmAssign *FrmMain::assign() const
{
    return m_assign;
}

void FrmMain::OpenStations()
{
    if (!m_loaded)
        return;
    // The window is made at the first opening and reused afterwards, so StationChosen is connected
    // once; connecting at each opening would set the address several times per choice.
    if (!m_stations) {
        m_stations = new FrmStations(*this, this);
        connect(m_stations, &FrmStations::StationChosen, this,
                [this](int station) { m_ui->Slaveaddr->setText(QString::number(station)); });
    }
    m_stations->show();
    m_stations->raise();
    m_stations->activateWindow();
    // A scan under way is left to go on; otherwise each opening starts a new one on the port now
    // shown.
    if (!m_stations->Scanning())
        m_stations->Start(m_ui->ComboPort->currentText());
}

void FrmMain::OpenAssign()
{
    if (!m_loaded)
        return;
    if (!m_assign)
        m_assign = new FrmAssign(
            *this,
            [this] {
                // Worked out at each call, not when the window is made, so stations found in the
                // meantime count too. If the stations window has not been opened, the set is
                // empty.
                QSet<int> taken;
                if (m_stations)
                    for (const int station : m_stations->FoundStations())
                        taken.insert(station);
                return taken;
            },
            this);
    m_assign->show();
    m_assign->raise();
    m_assign->activateWindow();
}

void FrmMain::bt_Guard()
{
    // Setting the other entry sends currentIndexChanged again and re-enters this method; the test
    // then fails and the nested call ends.
    if (m_ui->bt->currentIndex() == kBtPos43000)
        m_ui->bt->setCurrentIndex(kBtPos9600);
}
