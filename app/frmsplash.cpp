/*
 * Paints a prebuilt picture while the program starts and hands over to the main window through a
 * callback. The constructor sets up the form with the timer stopped; the first show or a window
 * activation starts it, provided SplashOn was set beforehand. The ticks then run the callback and
 * later close the window. The event filter handles the mouse over the frame and the link, while
 * the press and release handlers detect a click elsewhere.
 */
#include "frmsplash.h"

#include "formsupport.h"
#include "modopenfile.h"
#include "splashpicture.h"
#include "timer.h"
#include "ui_frmsplash.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QResource>
#include <QScreen>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

bool SplashOn = false;

namespace {
// The picture as the build rendered it in the texts' language, read in place from the
// program's data.
QImage builtInPicture()
{
    const QResource pixels(SplashPictureTranslated() ? QStringLiteral(":/splash/splash_en.rgb32")
                                                     : QStringLiteral(":/splash/splash.rgb32"));
    const qsizetype rowBytes = kSplashPictureSize.width() * 4;
    // QImage cannot check the length of the buffer, so it must match exactly: 800 * 4 = 3200 bytes
    // a row, times 641 rows, is 2051200. A resource that is not found has size 0 and gives a null
    // image.
    if (pixels.compressionAlgorithm() != QResource::NoCompression ||
        pixels.size() != rowBytes * kSplashPictureSize.height())
        return QImage();
    return QImage(pixels.data(), kSplashPictureSize.width(), kSplashPictureSize.height(), rowBytes,
                  kSplashPictureFormat);
}
} // namespace

FrmSplash::FrmSplash(std::function<void()> showMainWindow, QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), ui(new Ui::frmSplash),
      Timer1(new Timer(this)), m_showMainWindow(std::move(showMainWindow))
{
    UseFormFont();
    ui->setupUi(this);
    ApplyFormProperties(this);
    setFixedSize(801, 712);
    m_picture = builtInPicture();
    // paintEvent covers every pixel once: no background fill under the picture first.
    setAttribute(Qt::WA_OpaquePaintEvent);

    Timer1->setInterval(100);
    Timer1->setEnabled(false);
    connect(Timer1, &Timer::tick, this, &FrmSplash::Timer1_Timer);

    ui->Frame1->installEventFilter(this);
    ui->labURL->installEventFilter(this);
    Form_Load();
}

FrmSplash::~FrmSplash()
{
    delete ui;
    // The picture's pages were read in from the program file to be drawn; once the splash is
    // gone nothing reads them again, so they leave the resident set (the kernel would read
    // them back from the file, never lose them).
    const uchar *bits = m_picture.constBits();
    const qsizetype size = m_picture.sizeInBytes();
    m_picture = QImage();
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    // The range is rounded inwards to whole pages, leaving alone any data that shares the first or
    // last one. With 4096-byte pages, bits at 0x1100 and a size of 0x5000 give first 0x2000 and
    // end 0x6000.
    const std::uintptr_t first = (std::uintptr_t(bits) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (std::uintptr_t(bits) + std::uintptr_t(size)) & ~(page - 1);
    if (bits && end > first)
        madvise(reinterpret_cast<void *>(first), end - first, MADV_DONTNEED);
}

QString FrmSplash::TitleText()
{
    return tr("HT08 温度变送模块调试软件 %1 V1.0").arg(QStringLiteral(HT08_COMPANY_NAME));
}

QString FrmSplash::MakerUrl()
{
    return QStringLiteral(HT08_MAKER_URL);
}

void FrmSplash::Form_Load()
{
    ui->Label1->setText(TitleText());
    ui->labURL->setText(MakerUrl());
    // The label's rect is what eventFilter tests for a click, so it has to follow the text.
    ui->labURL->adjustSize();
    setLinkColour(Qt::black);
}

void FrmSplash::Form_Activate()
{
    if (Timer1->isEnabled() != SplashOn)
        Timer1->setEnabled(SplashOn);
}

void FrmSplash::Timer1_Timer()
{
    ++SplashTicks;
    // At 100 ms a tick this comes 1.5 s after the timer starts and the close at 2 s, so the splash
    // stays up while the main window is being created.
    if (SplashTicks == 15) {
        SplashOn = false;
        if (m_showMainWindow)
            m_showMainWindow();
    } else if (SplashTicks == 20) {
        Timer1->setEnabled(false);
        SplashTicks = 0;
        close();
    }
}

void FrmSplash::Form_Click()
{
    Timer1->setEnabled(false);
    close();
}

void FrmSplash::labURL_Click()
{
    OpenWithShell(ui->labURL->text(), QString(), 4);
}

void FrmSplash::setLinkColour(const QColor &colour)
{
    QPalette pal = ui->labURL->palette();
    pal.setColor(QPalette::WindowText, colour);
    ui->labURL->setPalette(pal);
}

bool FrmSplash::onPicture(const QPoint &pos) const
{
    // The whole window outside Frame1 counts, including the strip that the image does not reach.
    return rect().contains(pos) && !ui->Frame1->geometry().contains(pos);
}

bool FrmSplash::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate)
        Form_Activate();
    return QWidget::event(e);
}

bool FrmSplash::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == ui->labURL) {
        if (e->type() == QEvent::MouseMove) {
            setLinkColour(QColor(0, 0, 255));
            return true;
        }
        // A pressed label keeps getting the mouse until the release, so the position may lie
        // outside it; letting go there is no click.
        if (e->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton &&
            ui->labURL->rect().contains(static_cast<QMouseEvent *>(e)->position().toPoint())) {
            labURL_Click();
            return true;
        }
    } else if (watched == ui->Frame1 && e->type() == QEvent::MouseMove) {
        // Moves over Label1 reach the frame too; only the frame's own area counts.
        const QPoint pos = static_cast<QMouseEvent *>(e)->position().toPoint();
        if (!ui->Frame1->childAt(pos))
            setLinkColour(Qt::black);
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

void FrmSplash::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (!m_centred) {
        m_centred = true;
        if (QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen()) {
            QRect r = frameGeometry();
            r.moveCenter(s->availableGeometry().center());
            move(r.topLeft());
        }
        activateWindow();
        // Without a window manager no activation may ever come; the first show counts as one.
        Form_Activate();
    }
}

void FrmSplash::paintEvent(QPaintEvent *e)
{
    QPainter p(this);
    p.drawImage(0, 0, m_picture);
    // The window is 801 x 712 and the picture 800 x 641, which leaves one column at the right and
    // 71 rows at the bottom. A null picture subtracts nothing, so the whole exposed area is
    // filled.
    for (const QRect &r : QRegion(e->rect()) - QRect(QPoint(0, 0), m_picture.size()))
        p.fillRect(r, palette().window());
}

void FrmSplash::mousePressEvent(QMouseEvent *e)
{
    // Pressing another button in between clears the flag, so the release that follows is not taken
    // as a click.
    m_pressOnPicture = e->button() == Qt::LeftButton && onPicture(e->position().toPoint());
}

void FrmSplash::mouseReleaseEvent(QMouseEvent *e)
{
    const bool click =
        m_pressOnPicture && e->button() == Qt::LeftButton && onPicture(e->position().toPoint());
    m_pressOnPicture = false;
    if (click)
        Form_Click();
}
