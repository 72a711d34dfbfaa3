#include "messagebox.h"

#include "settings.h"

#include <QCoreApplication>

namespace {
MessageBoxHandler &handler()
{
    static MessageBoxHandler h;
    return h;
}
} // namespace

QMessageBox::StandardButton ShowMessageBox(const QString &text, QMessageBox::Icon icon,
                                           const QString &title,
                                           QMessageBox::StandardButtons buttons, QWidget *parent)
{
    if (handler())
        return handler()(MessageBoxRequest{text, icon, title, buttons});
    QMessageBox box(icon, title, text, buttons, parent);
    return QMessageBox::StandardButton(box.exec());
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler h)
{
    std::swap(handler(), h);
    return h;
}

QString ProgramTitle()
{
    // The settings' folder keeps its name in every language.
    return QCoreApplication::translate("MessageBox", "HT08 调试软件 V1.1");
}
