#pragma once

#include "framestyle.h"
#include "messagebox.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

// Records every message box while alive and answers each with OK (or its only button); a
// Yes/No question gets `answer`.
class MessageRecorder
{
public:
    MessageRecorder()
    {
        m_previous = SetMessageBoxHandler([this](const MessageBoxRequest &r) {
            boxes << r;
            if (r.buttons.testFlag(QMessageBox::Yes))
                return answer;
            return QMessageBox::Ok;
        });
    }
    ~MessageRecorder() { SetMessageBoxHandler(m_previous); }
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    QStringList texts() const
    {
        QStringList out;
        for (const auto &b : boxes)
            out << b.text;
        return out;
    }

    QList<MessageBoxRequest> boxes;
    QMessageBox::StandardButton answer = QMessageBox::Yes;

private:
    MessageBoxHandler m_previous;
};

// Points the per-user settings store at a fresh folder for the whole test run.
class TempSettingsStore
{
public:
    TempSettingsStore()
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// A pseudo-terminal pair: the tool opens the slave by path, the test reads and writes the
// master.
class Pty
{
public:
    Pty()
    {
        char name[128] = {};
        int slave = -1;
        if (openpty(&m_master, &slave, name, nullptr, nullptr) != 0)
            return;
        termios t{};
        tcgetattr(m_master, &t);
        cfmakeraw(&t);
        tcsetattr(m_master, TCSANOW, &t);
        m_slavePath = QString::fromLocal8Bit(name);
        m_slave = slave; // held so that the line stays up while the tool opens and closes it
    }
    ~Pty()
    {
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_master >= 0)
            ::close(m_master);
    }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    bool ok() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }

    // Reads until `count` bytes have come or `timeoutMs` has passed without more.
    QByteArray read(int count, int timeoutMs = 2000)
    {
        QByteArray out;
        while (out.size() < count) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0)
                break;
            char buf[256];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, int(n));
        }
        return out;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};

// The captions of a window that do not fit their control: group box titles, button and label
// texts, each as "name need>room" in pixels.
inline QStringList ClippedCaptions(const QWidget &window)
{
    QStringList clipped;
    for (QWidget *c : window.findChildren<QWidget *>()) {
        QString text;
        int room = c->width();
        if (auto *b = qobject_cast<QGroupBox *>(c))
            text = b->title(), room = FrameStyle::CaptionRoom(room);
        else if (auto *b = qobject_cast<QPushButton *>(c))
            text = b->text(), room -= 4;
        else if (auto *l = qobject_cast<QLabel *>(c))
            text = l->text();
        if (text.isEmpty())
            continue;
        const int need = QFontMetrics(c->font()).horizontalAdvance(text);
        if (need > room)
            clipped << QStringLiteral("%1 %2>%3").arg(c->objectName()).arg(need).arg(room);
    }
    return clipped;
}
