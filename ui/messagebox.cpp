#include "messagebox.h"

#include "settings.h"

#include <QAbstractButton>
#include <QCheckBox>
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
    MessageBoxRequest request;
    request.text = text;
    request.icon = icon;
    request.title = title;
    request.buttons = buttons;
    return ShowMessageBox(request, parent);
}

QMessageBox::StandardButton ShowMessageBox(const MessageBoxRequest &request, QWidget *parent)
{
    if (handler())
        return handler()(request);
    QMessageBox box(request.icon, request.title, request.text, request.buttons, parent);
    if (request.defaultButton != QMessageBox::NoButton) {
        box.setDefaultButton(request.defaultButton);
        if (QAbstractButton *b = box.button(request.defaultButton))
            b->setFocus();
    }
    if (request.escapeButton != QMessageBox::NoButton)
        box.setEscapeButton(request.escapeButton);
    auto *check = request.checkBoxText.isEmpty() ? nullptr : new QCheckBox(request.checkBoxText);
    if (check)
        box.setCheckBox(check); // owned by the box
    const auto answer = QMessageBox::StandardButton(box.exec());
    if (check && request.checkBoxChecked)
        *request.checkBoxChecked = check->isChecked();
    return answer;
}

MessageBoxRequest CautiousQuestion(const QString &text)
{
    MessageBoxRequest r;
    r.text = text;
    r.icon = QMessageBox::Question;
    r.title = ProgramTitle();
    r.buttons = QMessageBox::Yes | QMessageBox::No;
    r.defaultButton = QMessageBox::No;
    r.escapeButton = QMessageBox::No;
    return r;
}

QMessageBox::StandardButton AskCautiously(const QString &text, QWidget *parent)
{
    return ShowMessageBox(CautiousQuestion(text), parent);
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
