#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

// One message box as the tool asks for it.
struct MessageBoxRequest
{
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton; // Qt's choice if none
};

// Answers a request in place of a real box (tests record and answer them this way).
using MessageBoxHandler = std::function<QMessageBox::StandardButton(const MessageBoxRequest &)>;

// Every message box of the tool goes through here. Without a handler it shows a modal
// QMessageBox over `parent` and returns the button pressed.
QMessageBox::StandardButton
ShowMessageBox(const QString &text, QMessageBox::Icon icon, const QString &title,
               QMessageBox::StandardButtons buttons = QMessageBox::Ok, QWidget *parent = nullptr,
               QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// Installs a handler (an empty one restores the real boxes); returns the one it replaces.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// The title of boxes that name none: the program's own name.
QString ProgramTitle();
