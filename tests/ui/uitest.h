#pragma once

#include "framestyle.h"
#include "messagebox.h"
#include "pseudoterminal.h"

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
