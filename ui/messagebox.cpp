#include "messagebox.h"

#include "settings.h"

namespace {
MessageBoxHandler &handler()
{
    static MessageBoxHandler h;
    return h;
}
} // namespace

QMessageBox::StandardButton ShowMessageBox(const QString &text, QMessageBox::Icon icon,
                                           const QString &title,
                                           QMessageBox::StandardButtons buttons, QWidget *parent,
                                           QMessageBox::StandardButton defaultButton)
{
    if (handler())
        return handler()(MessageBoxRequest{text, icon, title, buttons, defaultButton});
    QMessageBox box(icon, title, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton) {
        box.setDefaultButton(defaultButton);
        box.setEscapeButton(defaultButton);
    }
    return QMessageBox::StandardButton(box.exec());
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler h)
{
    std::swap(handler(), h);
    return h;
}

QString ProgramTitle()
{
    return applicationSettingsName();
}
