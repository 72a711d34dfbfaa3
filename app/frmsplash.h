#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

class Timer;

namespace Ui {
class frmSplash;
}

// The splash timer may run: true from start-up until the splash shows the main window.
extern bool SplashOn;

// The borderless start-up window: picture, title and the maker's web address. Its 100 ms
// timer shows the main window at tick 15 and closes the splash at tick 20; a click on the
// picture closes it at once.
class FrmSplash : public QWidget
{
    Q_OBJECT
public:
    // showMainWindow creates and shows the main window; it is called once, at tick 15.
    explicit FrmSplash(std::function<void()> showMainWindow, QWidget *parent = nullptr);
    ~FrmSplash() override;

    Ui::frmSplash *const ui;
    Timer *const Timer1;
    // Ticks of Timer1 so far.
    int SplashTicks = 0;

    // "HT08 温度变送模块调试软件 " + the maker's company name + " V1.0".
    static QString TitleText();
    static QString MakerUrl();

    void Timer1_Timer();
    void Form_Activate();
    void Form_Click();
    void labURL_Click();

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    void Form_Load();
    void setLinkColour(const QColor &colour);
    bool onPicture(const QPoint &pos) const;

    std::function<void()> m_showMainWindow;
    QImage m_picture;
    bool m_pressOnPicture = false;
    bool m_centred = false;
};
