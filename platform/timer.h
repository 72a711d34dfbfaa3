#pragma once

#include <QObject>
#include <QTimer>

// A window timer with the semantics the rest of the tool relies on:
// - ticks arrive on the GUI thread, to every connected holder, in connection order;
// - an interval of 0 never fires (a bare QTimer with interval 0 fires continuously);
// - turning it off and on again, or changing the interval while on, restarts the count.
class Timer : public QObject
{
    Q_OBJECT
public:
    explicit Timer(QObject *parent = nullptr);

    int interval() const { return m_interval; }
    void setInterval(int ms);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool on);

    // Delivers one tick now, as if the interval had run out. Lets unit tests drive
    // timer-driven logic without waiting; the tool itself never calls it.
    void fire() { emit tick(); }

signals:
    void tick();

private:
    void restart();

    QTimer m_timer;
    int m_interval = 0;
    bool m_enabled = false;
};
